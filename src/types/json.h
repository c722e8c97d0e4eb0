// The one JSON reader and writer of the native half, over nlohmann's ordered_json
// (members keep their declared order). Pure functions; safe from any thread.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "types/result.h"

namespace vdb {

using Json = nlohmann::ordered_json;

// Compact form: no whitespace; non-ASCII text as raw UTF-8; floats shortest
// round-trip with ".0" kept on whole numbers; non-finite floats as null.
std::string to_compact(const Json& value);

// Pretty form for the data files: two-space indent, no trailing line break.
std::string to_pretty(const Json& value);

// Appends `text` as a JSON string literal (quotes included) with the escapes of
// the compact form. Invalid UTF-8 is written as U+FFFD. For streaming writers.
void append_json_string(std::string& out, std::string_view text);

// Parses a whole JSON text; anything but whitespace after the value fails.
// Returns the value or the reader's error text.
Result<Json> parse_json(std::string_view text);

// What a type error says was found, e.g. `string "abc"`, `integer `5``, `null`.
std::string describe_found(const Json& value);

// "invalid type: <found>, expected <wanted>".
std::string invalid_type(const Json& found, std::string_view wanted);

}  // namespace vdb
