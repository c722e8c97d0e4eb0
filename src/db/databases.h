// The database list of a server. Safe from any thread: each call takes its own
// connection from the pool.
#pragma once

#include <string>
#include <vector>

#include "db/pool.h"
#include "types/result.h"

namespace vdb {

// Runs "SHOW DATABASES" as a prepared statement and returns the names exactly
// as the server lists them (order kept, nothing filtered). Rows whose name is
// not readable as text (the strict read) are skipped. Fails with the client's error text.
Result<std::vector<std::string>> show_databases(const Pool& pool);

}  // namespace vdb
