// Helpers of the dump tests: reading rows as text from either test server,
// loading a dump with the mariadb client, and reading files whole.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/pool.h"
#include "types/records.h"

namespace vdb::test {

using TextRows = std::vector<std::vector<std::optional<std::string>>>;

// Every row of `sql` as the text protocol sends it, run on a connection of
// `pool` with `db` selected (none when empty). Fails the calling test on error.
TextRows text_rows(const Pool& pool, const std::string& db, const std::string& sql);

// Loads `file` into `db` on `server` with the mariadb command-line client,
// with `extra` options before the database name. Returns the exit status and
// what the client printed (both streams).
std::pair<int, std::string> load_with_client(const ConnectionConfig& server, const std::string& db,
                                             const std::filesystem::path& file, const std::string& extra = "");

// The whole file, or "" when it cannot be read.
std::string slurp(const std::filesystem::path& file);

// The names in `dir`, sorted.
std::vector<std::string> dir_names(const std::filesystem::path& dir);

}  // namespace vdb::test
