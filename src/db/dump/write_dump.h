// The dump writer: one database's tables, routines and views into one SQL dump
// file, either one object after the other or, from four objects on, several at
// a time into part files that are then appended in list order. Reports each
// step to a progress sink and each failed object to a failures log.
// write_dump runs on its caller's thread and starts threads of its own for the
// part files; the sink is called from the caller's thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "db/dump/dump_object.h"
#include "db/pool.h"
#include "types/json.h"
#include "types/records.h"
#include "types/result.h"

namespace vdb {

// One progress message of an export.
struct ExportProgress {
  uint64_t done = 0;
  uint64_t total = 0;
  std::string current;  // the object's name; "" in messages about the whole job
  std::string kind;     // kind_label of the object; "" in messages about the whole job
  uint64_t rows = 0;    // rows of a finished table
  std::string status;   // exporting, done, error, merging, finished, cancelled
  std::string message;  // the error text of "error"
};

// The answer of an export.
struct ExportResult {
  uint64_t size = 0;  // bytes of the finished file, 0 when unknown
  uint64_t done = 0;
  uint64_t failed = 0;
  uint64_t total = 0;
  bool cancelled = false;
  std::optional<std::string> logPath;
};

Json to_json(const ExportProgress& p);
Json to_json(const ExportResult& r);

// Receives each progress message; must not block.
using ExportSink = std::function<void(const ExportProgress&)>;

struct DumpRequest {
  std::string database;
  std::string path;
  std::vector<std::string> tables;
  std::vector<std::string> views;
  std::vector<Routine> routines;
  std::optional<int64_t> row_limit;
  bool structure_only = false;
  std::filesystem::path logs_dir;
};

// Sequences among the tables (`table_is_sequence[i]` for req.tables[i]), then
// the other tables, each in the given order, then routines, then views ordered
// so that each comes after the views it uses (`view_uses[i]`: indexes into
// req.views that view i names). Never fails.
std::vector<DumpObject> export_list(const DumpRequest& req, const std::vector<std::vector<size_t>>& view_uses,
                                    const std::vector<bool>& table_is_sequence = {});

// The part jobs that run at once for `total` objects: 0 (no part files) below
// 4, then 4, 8 from 16 on and 12 from 64 on. Never fails.
size_t part_jobs_for(size_t total);

// Writes the dump described by `req` and returns the counts, the file's size
// and the failures log's path. Every table's rows are read inside one snapshot
// of the database (see db/dump/snapshot.h). The dump is written privately and
// renamed over `req.path` only when complete and not cancelled; otherwise the
// path keeps what it held and `size` is 0. Fails with the error that stopped
// it (the dump cannot be created, written or merged, or no snapshot could be
// opened); private and part files are gone either way. `cancel` is read
// between objects.
Result<ExportResult> write_dump(const Pool& pool, const DumpRequest& req, const std::atomic<bool>& cancel,
                                const ExportSink& sink);

}  // namespace vdb
