// Small text operations on SQL that the native half builds or runs.
// Pure functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vdb {

// `name` with every backtick doubled, ready to stand between backticks.
std::string escape_ident(std::string_view name);

// `name` between backticks with every backtick inside doubled.
std::string quote_ident(std::string_view name);

}  // namespace vdb
