// A compact text of a database's tables and columns for the AI prompts.
// Safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "db/pool.h"
#include "types/result.h"

namespace vdb {

// One line per table or view, "`t`(`col` type, ...)\n", in name order; reading
// stops once the text passes 8000 bytes (whole lines are never cut). Empty for
// a database without columns. Fails with the client's error text.
Result<std::string> schema_summary(const Pool& pool, std::string_view database);

}  // namespace vdb
