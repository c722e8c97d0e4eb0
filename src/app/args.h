// Taking a command's arguments out of its JSON payload by key, with the
// argument error text the page sees. Stateless apart from the payload it reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "types/json.h"
#include "types/record_reader.h"
#include "types/records.h"
#include "types/result.h"

namespace vdb {

class Args {
 public:
  // `payload` must outlive the Args; a payload that is not an object reads as
  // empty. `duplicates` are the keys its text gave twice (see
  // parse_json_noting_duplicates); they must outlive the Args too.
  Args(std::string_view command, const Json& payload, const std::vector<DuplicateKey>* duplicates = nullptr);

  // Each getter returns the value or the full argument error:
  // "invalid args `KEY` for command `NAME`: REASON".
  Result<std::string> text(std::string_view key) const;
  Result<std::optional<std::string>> opt_text(std::string_view key) const;
  Result<int64_t> integer(std::string_view key) const;
  Result<std::optional<int64_t>> opt_integer(std::string_view key) const;
  Result<bool> flag(std::string_view key) const;
  Result<std::vector<std::string>> text_list(std::string_view key) const;

  // A record argument read by `read` (object or array form); the reason is the
  // reader's own error text.
  template <typename T>
  Result<T> record(std::string_view key, Result<T> (*read)(const Json&)) const {
    const Json* v = find(key);
    if (v == nullptr) return fail(key, missing(key));
    Result<T> r = read(*v);
    if (!r.ok()) return fail(key, r.error());
    return r;
  }

  // A record argument read by `reader`, refused with the reader's "duplicate
  // field `x`" when the payload's text gave one of its members twice.
  template <typename T>
  Result<T> record(std::string_view key, const RecordReader<T>& reader) const {
    const Json* v = find(key);
    if (v == nullptr) return fail(key, missing(key));
    if (Status s = reader.check_duplicates(duplicates_under(key), 2); !s.ok()) return fail(key, s.error());
    Result<T> r = reader.read(*v);
    if (!r.ok()) return fail(key, r.error());
    return r;
  }

  // A list of records, each element read by `read`.
  template <typename T>
  Result<std::vector<T>> record_list(std::string_view key, Result<T> (*read)(const Json&)) const {
    const Json* v = find(key);
    if (v == nullptr) return fail(key, missing(key));
    if (!v->is_array()) return fail(key, invalid_type(*v, "a sequence"));
    std::vector<T> out;
    out.reserve(v->size());
    for (const Json& e : *v) {
      Result<T> r = read(e);
      if (!r.ok()) return fail(key, r.error());
      out.push_back(std::move(r).value());
    }
    return out;
  }

  const std::string& command() const { return command_; }

 private:
  const Json* find(std::string_view key) const;
  std::vector<DuplicateKey> duplicates_under(std::string_view key) const;
  std::string missing(std::string_view key) const;
  Error fail(std::string_view key, const std::string& reason) const;

  std::string command_;
  const Json& payload_;
  const std::vector<DuplicateKey>* duplicates_;
};

// Unwraps a Result into `var`, or returns its error from the enclosing function.
#define VDB_TRY(var, expr)                               \
  auto var##_result_ = (expr);                           \
  if (!var##_result_.ok()) return var##_result_.take_error(); \
  auto var = std::move(var##_result_).value()

}  // namespace vdb
