// Reading records out of JSON by a table of fields: object form (members by
// exact name, others skipped) or array form (members in declared order), with
// the reader's error texts ("missing field `x`", "duplicate field `x`",
// "invalid type: ...", "invalid length N, expected ..."). A RecordReader is
// built once and is read-only afterwards; safe from any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "types/json.h"
#include "types/result.h"

namespace vdb {

// Value readers for the member types. Each gives the value or the type/value
// error text of the reader.
Result<std::string> read_text_value(const Json& v);               // expected "a string"
Result<uint16_t> read_port_value(const Json& v);                  // expected "u16"
Result<double> read_width_value(const Json& v);                   // expected "f64"; integers too
Result<bool> read_flag_value(const Json& v);                      // expected "a boolean"
Result<std::vector<std::string>> read_text_list_value(const Json& v);  // expected "a sequence"
// An integer within the signed 64-bit range ("invalid type: ..., expected i64" /
// "invalid value: integer `N`, expected i64").
Result<int64_t> read_i64(const Json& v);

// A list whose every element reads with `read`; the first bad element's text.
template <typename T>
Result<std::vector<T>> read_list_value(const Json& v, Result<T> (*read)(const Json&)) {
  if (!v.is_array()) return Error{invalid_type(v, "a sequence")};
  std::vector<T> out;
  out.reserve(v.size());
  for (const Json& e : v) {
    Result<T> r = read(e);
    if (!r.ok()) return r.take_error();
    out.push_back(std::move(r).value());
  }
  return out;
}

// What a member does when it is not given.
enum class Need {
  Required,         // missing fails the read, in both forms
  Default,          // missing takes the record's default, in both forms
  DefaultInObject,  // missing from an object takes the default; the array form must hold it
};

// A key given twice in one object of a parsed text, at `depth` nesting levels
// (1 for the members of the top-level object, 2 for those of objects in a
// top-level array, ...). `top` is the key of the top-level object's member it
// sits in ("" at depth 1 and under a top-level array).
struct DuplicateKey {
  int depth;
  std::string key;
  std::string top;
};

// Parses a whole JSON text like parse_json, also noting every key that occurs
// twice in one object (the parsed value keeps the last one).
Result<Json> parse_json_noting_duplicates(std::string_view text, std::vector<DuplicateKey>& duplicates);

template <typename R>
class RecordReader {
 public:
  // Sets a member from a present value (null included), or gives the error text.
  using FieldRead = std::function<Status(const Json&, R&)>;

  // `struct_name` names the record in errors, e.g. "struct ConnectionConfig".
  explicit RecordReader(std::string struct_name) : struct_name_(std::move(struct_name)) {}

  // A member read with a value reader into `member`.
  template <typename M>
  RecordReader& field(std::string name, Need need, M R::*member, Result<M> (*read)(const Json&)) {
    return custom(std::move(name), need, [member, read](const Json& v, R& r) -> Status {
      Result<M> got = read(v);
      if (!got.ok()) return got.take_error();
      r.*member = std::move(got).value();
      return {};
    });
  }

  // A member with its own reading rule.
  RecordReader& custom(std::string name, Need need, FieldRead read) {
    fields_.push_back(Field{std::move(name), need, std::move(read)});
    by_name_.clear();
    for (size_t i = 0; i < fields_.size(); ++i) by_name_.push_back(i);
    std::sort(by_name_.begin(), by_name_.end(),
              [this](size_t a, size_t b) { return fields_[a].name < fields_[b].name; });
    return *this;
  }

  // Reads a record from an object or an array, starting from `defaults`. The
  // members of an object are taken in the order of their names (the order in
  // which a parsed argument object holds them), so of two bad members the one
  // whose name sorts first is reported.
  Result<R> read(const Json& v, R defaults = R{}) const {
    if (v.is_object()) return read_object(v, std::move(defaults));
    if (v.is_array()) return read_array(v, std::move(defaults));
    return Error{invalid_type(v, struct_name_)};
  }

  // The "duplicate field `x`" error for the first duplicate at `depth` that is
  // one of this record's members, if any. Duplicates of other keys are skipped
  // like any unknown member.
  Status check_duplicates(const std::vector<DuplicateKey>& duplicates, int depth) const {
    for (const DuplicateKey& d : duplicates) {
      if (d.depth != depth) continue;
      for (const Field& f : fields_) {
        if (f.name == d.key) return Error{"duplicate field `" + d.key + "`"};
      }
    }
    return {};
  }

  const std::string& struct_name() const { return struct_name_; }

 private:
  struct Field {
    std::string name;
    Need need;
    FieldRead read;
  };

  Result<R> read_object(const Json& v, R r) const {
    for (size_t i : by_name_) {
      const Field& f = fields_[i];
      auto it = v.find(f.name);
      if (it == v.end()) continue;
      Status s = f.read(*it, r);
      if (!s.ok()) return s.take_error();
    }
    for (const Field& f : fields_) {
      if (f.need == Need::Required && !v.contains(f.name)) return Error{"missing field `" + f.name + "`"};
    }
    return r;
  }

  Result<R> read_array(const Json& v, R r) const {
    const size_t n = v.size();
    for (size_t i = 0; i < fields_.size(); ++i) {
      const Field& f = fields_[i];
      if (i >= n) {
        if (f.need == Need::Default) continue;
        return Error{"invalid length " + std::to_string(i) + ", expected " + struct_name_ + " with " +
                     std::to_string(fields_.size()) + " element" + (fields_.size() == 1 ? "" : "s")};
      }
      Status s = f.read(v[i], r);
      if (!s.ok()) return s.take_error();
    }
    if (n > fields_.size()) {
      return Error{"invalid length " + std::to_string(n) + ", expected fewer elements in array"};
    }
    return r;
  }

  std::string struct_name_;
  std::vector<Field> fields_;
  std::vector<size_t> by_name_;  // indexes into fields_, sorted by member name
};

}  // namespace vdb
