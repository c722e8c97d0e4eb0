// The database sync: the selected objects of one database written into a
// temporary dump by the dump writer, then replayed into a database of another
// server by the import executor, each phase reporting as sync-progress.
// run_sync blocks its caller until both phases are over; safe to run several
// at once (they share only the cancel flag they are given).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/dump/write_dump.h"
#include "db/import/executor.h"
#include "db/pool.h"
#include "db/sync/sync_request.h"
#include "types/json.h"
#include "types/records.h"
#include "types/result.h"

namespace vdb {

// The payload of sync-progress.
struct SyncProgress {
  std::string phase;  // "export" or "import"
  uint64_t done = 0;
  uint64_t total = 0;
  std::string current;
  std::string kind;
  std::string status;
  std::string message;
};
Json to_json(const SyncProgress& p);

// The answer of sync_objects.
struct SyncResult {
  uint64_t exported = 0;
  uint64_t exportFailed = 0;
  uint64_t imported = 0;
  uint64_t importFailed = 0;
  bool cancelled = false;
  std::optional<std::string> exportLogPath;
  std::optional<std::string> importLogPath;
};
Json to_json(const SyncResult& r);

// Lets a phase's messages through at a limited rate: statuses of the
// always-pass set go at once and leave the window alone; any other passes
// when `interval` has gone by since the last one that did. The first passes
// (the window starts one second back). Safe from any thread.
class SyncProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  SyncProgressThrottle(std::chrono::milliseconds interval, std::vector<std::string_view> always, Clock::time_point now);
  // True when a message of `status` at `now` is to be emitted.
  bool pass(std::string_view status, Clock::time_point now);

 private:
  std::chrono::milliseconds interval_;
  std::vector<std::string_view> always_;
  std::mutex mu_;
  Clock::time_point last_;
};

// The export phase's message for one writer message.
SyncProgress sync_export_progress(const ExportProgress& p);
// The import phase's message for one executor message.
SyncProgress sync_import_progress(const ImportProgress& p);

// What a sync needs besides its request.
struct SyncContext {
  Pool source;
  ConnectionConfig target;                    // the saved connection, password opened
  std::filesystem::path logs_dir;
  std::shared_ptr<std::atomic<bool>> cancel;  // cleared by run_sync before it opens the target
  std::function<void(const SyncProgress&)> emit;
  std::function<SyncProgressThrottle::Clock::time_point()> now = [] { return SyncProgressThrottle::Clock::now(); };
};

// "CREATE DATABASE IF NOT EXISTS `db`" with the source's character set and
// collation (each only when known; the collation only with a character set).
std::string create_target_sql(std::string_view target_db, std::string_view charset, std::string_view collation);

// Runs the sync of `req` (already checked to hold objects). Fails with
// "connect target `NAME`: ...", the refusal of a target that is the source
// itself, "export phase failed: ...", "create target database `DB`: ..." or
// "import phase failed: ...". The temporary dump, in a folder only the user
// can read, is gone on every outcome.
Result<SyncResult> run_sync(const SyncRequest& req, SyncContext& ctx);

}  // namespace vdb
