// Rewrites CREATE and ALTER statements written for other databases into DDL a
// MySQL server accepts. Pure text functions; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vdb {

// Returns `sql` rewritten for MySQL, or an unchanged copy when nothing applies.
// Never fails.
std::string convert_to_mysql(std::string_view sql);

}  // namespace vdb
