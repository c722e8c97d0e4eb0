// The import executor: runs one SQL script against a server over a main
// connection, parallel data connections for INSERT batches and parallel DDL
// connections for table DDL, keeping each table's data behind its DDL, with
// progress through a sink, a failures log and cancelling. The table blocks of
// a dump (see table_blocks.h) are read and loaded several at once; everything
// else keeps script order behind them. One call runs one import to its end on
// the calling thread (which it blocks, with reader threads of its own); the
// sink is called from that thread only. Safe to run several imports at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "db/pool.h"
#include "types/json.h"
#include "types/result.h"

namespace vdb {

// The payload of import-progress.
struct ImportProgress {
  uint64_t done = 0;
  uint64_t failed = 0;
  uint64_t bytes_done = 0;
  uint64_t bytes_total = 0;
  std::string current;
  std::string status;  // start, executing, ok, error, finished, cancelled
  uint64_t rows = 0;
  std::string message;
};
Json to_json(const ImportProgress& p);

// The answer of import_sql_file.
struct ImportResult {
  uint64_t done = 0;
  uint64_t failed = 0;
  uint64_t total = 0;
  uint64_t rows_affected = 0;
  bool cancelled = false;
  std::optional<std::string> log_path;
};
Json to_json(const ImportResult& r);

// Receives every progress message the executor produces, in order.
using ImportProgressSink = std::function<void(const ImportProgress&)>;

struct ImportRequest {
  std::string path;                      // the script file
  std::filesystem::path logs_dir;        // where the failures log goes
  std::shared_ptr<std::atomic<bool>> cancel;
  std::optional<std::string> db;         // target database; none leaves it to the script's USE
  bool to_mysql = false;                 // convert DDL written for other databases
};

// Runs the script. Returns the counters (also when cancelled), or an error:
// the script cannot be opened (the system's text), the main connection or
// every data connection cannot be had (the client's text), or the script has
// a read error or invalid UTF-8 (the reader's text, after everything before it
// was run and committed).
Result<ImportResult> run_import_executor(const ImportProgressSink& sink, const Pool& pool, const ImportRequest& req);

}  // namespace vdb
