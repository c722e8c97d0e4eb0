/*
 * Looks up one argument at a time in a command's JSON payload, checks its type and returns a copy
 * of the value. Required getters refuse a missing key, while optional ones take a missing key or
 * null as no value. Failures go through fail(), which names the key and the command, so a handler
 * can return them unchanged.
 */
#include "app/args.h"

#include <limits>

namespace vdb {

namespace {
// Args stores a reference, so the object used in place of a non-object payload must outlive it; a
// local would dangle.
const Json& empty_object() {
  static const Json empty = Json::object();
  return empty;
}
}  // namespace

Args::Args(std::string_view command, const Json& payload, const std::vector<DuplicateKey>* duplicates)
    : command_(command), payload_(payload.is_object() ? payload : empty_object()), duplicates_(duplicates) {}

// Narrowed to one top-level key, so a member repeated inside one argument does not refuse another.
std::vector<DuplicateKey> Args::duplicates_under(std::string_view key) const {
  std::vector<DuplicateKey> out;
  if (duplicates_ == nullptr) return out;
  for (const DuplicateKey& d : *duplicates_) {
    if (d.top == key) out.push_back(d);
  }
  return out;
}

// Null means the key is absent. A JSON null is still found, so required getters report it as a
// wrong type, not as missing.
const Json* Args::find(std::string_view key) const {
  auto it = payload_.find(key);
  if (it == payload_.end()) return nullptr;
  return &*it;
}

std::string Args::missing(std::string_view key) const {
  return "command " + command_ + " missing required key " + std::string(key);
}

// For `db` missing from list_tables: "invalid args `db` for command `list_tables`: command
// list_tables missing required key db".
Error Args::fail(std::string_view key, const std::string& reason) const {
  return Error{"invalid args `" + std::string(key) + "` for command `" + command_ + "`: " + reason};
}

Result<std::string> Args::text(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr) return fail(key, missing(key));
  if (!v->is_string()) return fail(key, invalid_type(*v, "a string"));
  return v->get<std::string>();
}

Result<std::optional<std::string>> Args::opt_text(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr || v->is_null()) return std::optional<std::string>();
  if (!v->is_string()) return fail(key, invalid_type(*v, "a string"));
  return std::optional<std::string>(v->get<std::string>());
}

Result<int64_t> Args::integer(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr) return fail(key, missing(key));
  Result<int64_t> r = read_i64(*v);
  if (!r.ok()) return fail(key, r.error());
  return r;
}

Result<std::optional<int64_t>> Args::opt_integer(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr || v->is_null()) return std::optional<int64_t>();
  Result<int64_t> r = read_i64(*v);
  if (!r.ok()) return fail(key, r.error());
  return std::optional<int64_t>(*r);
}

Result<bool> Args::flag(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr) return fail(key, missing(key));
  if (!v->is_boolean()) return fail(key, invalid_type(*v, "a boolean"));
  return v->get<bool>();
}

Result<std::vector<std::string>> Args::text_list(std::string_view key) const {
  const Json* v = find(key);
  if (v == nullptr) return fail(key, missing(key));
  if (!v->is_array()) return fail(key, invalid_type(*v, "a sequence"));
  std::vector<std::string> out;
  out.reserve(v->size());
  // One element of the wrong type refuses the whole list; an empty array gives an empty list.
  for (const Json& e : *v) {
    if (!e.is_string()) return fail(key, invalid_type(e, "a string"));
    out.push_back(e.get<std::string>());
  }
  return out;
}

}  // namespace vdb
