// The JSON reader and the record readers over arbitrary text: a value that
// parses is written and read back unchanged, a record that reads is written
// and read back unchanged, and the data-file and argument readers never crash.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/args.h"
#include "fuzz_check.h"
#include "types/json.h"
#include "types/record_reader.h"
#include "types/records.h"
#include "types/utf8.h"

namespace {

// Infinite numbers are written as null, so only finite documents round-trip.
bool all_finite(const vdb::Json& v) {
  // Only floats can be infinite or NaN; integers, strings, booleans and null fall through to true.
  if (v.is_number_float()) return std::isfinite(v.get<double>());
  if (v.is_structured()) {
    for (const vdb::Json& e : v) {
      if (!all_finite(e)) return false;
    }
  }
  return true;
}

// Reads a record, writes it and reads it again, comparing the two records by their JSON. The
// written form is not compared with `v`, so a reader may drop or fill in fields, but a second pass
// must change nothing. A refused value must carry an error text.
template <typename R>
void check_record(const vdb::Json& v, vdb::Result<R> (*read)(const vdb::Json&)) {
  vdb::Result<R> r = read(v);
  if (!r.ok()) {
    FUZZ_CHECK(!r.error().empty());
    return;
  }
  vdb::Json written = vdb::to_json(*r);
  vdb::Result<R> again = read(written);
  FUZZ_CHECK(again.ok());
  FUZZ_CHECK(vdb::to_json(*again) == written);
}

// The results are thrown away: each getter runs on each key whatever type the value has, and only
// a crash counts.
void check_args(const vdb::Json& v) {
  vdb::Args args("fuzz", v);
  std::vector<std::string> keys = {"sql", "cfg", "limit"};
  // The input's own first key makes at least one lookup hit: {"a":1} adds "a" to the three fixed
  // names.
  if (v.is_object() && !v.empty()) keys.push_back(v.begin().key());
  for (const std::string& k : keys) {
    (void)args.text(k);
    (void)args.opt_text(k);
    (void)args.integer(k);
    (void)args.opt_integer(k);
    (void)args.flag(k);
    (void)args.text_list(k);
    (void)args.record(k, &vdb::read_connection_config);
    (void)args.record_list(k, &vdb::read_routine);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string literal;
  vdb::append_json_string(literal, text);
  vdb::Result<vdb::Json> lit = vdb::parse_json(literal);
  FUZZ_CHECK(lit.ok() && lit->is_string());
  // Invalid UTF-8 must still give a literal that parses, but only valid text has to come back byte
  // for byte.
  if (vdb::is_valid_utf8(text)) FUZZ_CHECK(lit->get<std::string>() == text);

  std::vector<vdb::DuplicateKey> dups;
  vdb::Result<vdb::Json> noted = vdb::parse_json_noting_duplicates(text, dups);
  vdb::Result<vdb::Json> parsed = vdb::parse_json(text);
  // Both parsers must accept the same texts; the dereference of `noted` further down relies on
  // this.
  FUZZ_CHECK(noted.ok() == parsed.ok());
  (void)vdb::read_stored_connections_text(text);
  (void)vdb::read_app_settings_text(text);
  if (!parsed.ok()) {
    FUZZ_CHECK(!parsed.error().empty());
    return 0;
  }
  const vdb::Json& v = *parsed;
  FUZZ_CHECK(*noted == v);
  (void)vdb::describe_found(v);

  // One infinite number anywhere skips both round trips, since the null written for it would not
  // compare equal.
  if (all_finite(v)) {
    vdb::Result<vdb::Json> compact = vdb::parse_json(vdb::to_compact(v));
    FUZZ_CHECK(compact.ok() && *compact == v);
    vdb::Result<vdb::Json> pretty = vdb::parse_json(vdb::to_pretty(v));
    FUZZ_CHECK(pretty.ok() && *pretty == v);
  }

  check_record(v, &vdb::read_connection_config);
  check_record(v, &vdb::read_stored_connection);
  check_record(v, &vdb::read_app_settings);
  check_record(v, &vdb::read_routine);
  check_args(v);
  if (v.is_array()) {
    for (const vdb::Json& e : v) check_record(e, &vdb::read_connection_config);
  }
  return 0;
}
