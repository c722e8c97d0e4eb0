/*
 * Copies a database from one server to another by dumping it to a temporary file and importing
 * that file into the target. run_sync drives the phases in order: open the target, refuse a copy
 * onto itself, export, create the target database if asked, import. Progress from both phases is
 * mapped to one SyncProgress shape and thinned by a SyncProgressThrottle before it is emitted.
 * Both phases watch the same cancel flag, and the pool and the dump folder are released by
 * destructors on every way out.
 */
#include "db/sync/sync_job.h"

#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "db/catalog_reads.h"
#include "db/sql_text.h"
#include "types/utf8.h"

namespace vdb {

namespace fs = std::filesystem;

Json to_json(const SyncProgress& p) {
  Json j = Json::object();
  j["phase"] = p.phase;
  j["done"] = p.done;
  j["total"] = p.total;
  j["current"] = p.current;
  j["kind"] = p.kind;
  j["status"] = p.status;
  j["message"] = p.message;
  return j;
}

Json to_json(const SyncResult& r) {
  Json j = Json::object();
  j["exported"] = r.exported;
  j["exportFailed"] = r.exportFailed;
  j["imported"] = r.imported;
  j["importFailed"] = r.importFailed;
  j["cancelled"] = r.cancelled;
  // Both log keys are written even without a path; the value is then a default Json.
  j["exportLogPath"] = r.exportLogPath ? Json(*r.exportLogPath) : Json();
  j["importLogPath"] = r.importLogPath ? Json(*r.importLogPath) : Json();
  return j;
}

// Starting one second in the past lets the first update through at once for any interval up to a
// second, such as the 60 and 40 ms used below. The views in `always` are kept, so their text must
// outlive the throttle; run_sync passes literals.
SyncProgressThrottle::SyncProgressThrottle(std::chrono::milliseconds interval, std::vector<std::string_view> always,
                                           Clock::time_point now)
    : interval_(interval), always_(std::move(always)), last_(now - std::chrono::seconds(1)) {}

// A status on the always list passes without touching last_, so it neither waits for nor delays
// the others. With 60 ms and a pass at 100, an update at 159 is dropped and one at 160 passes.
bool SyncProgressThrottle::pass(std::string_view status, Clock::time_point now) {
  for (std::string_view a : always_) {
    if (a == status) return true;
  }
  std::lock_guard<std::mutex> lock(mu_);
  if (now - last_ < interval_) return false;
  last_ = now;
  return true;
}

SyncProgress sync_export_progress(const ExportProgress& p) {
  return SyncProgress{"export", p.done, p.total, p.current, p.kind, p.status, p.message};
}

// The total is what has been handled so far, not a forecast: 7 done and 2 failed give 9.
SyncProgress sync_import_progress(const ImportProgress& p) {
  return SyncProgress{"import", p.done, p.done + p.failed, p.current, "", p.status, p.message};
}

// Only the database name is quoted; charset and collation are spliced in as they are and must be
// bare names. A collation without a charset is ignored, and a database that already exists keeps
// its own settings.
std::string create_target_sql(std::string_view target_db, std::string_view charset, std::string_view collation) {
  std::string sql = "CREATE DATABASE IF NOT EXISTS " + quote_ident(target_db);
  if (!charset.empty()) {
    sql += " CHARACTER SET ";
    sql += charset;
    if (!collation.empty()) {
      sql += " COLLATE ";
      sql += collation;
    }
  }
  return sql;
}

namespace {

// The temporary dump's private folder: created exclusively, readable by the
// user alone, removed with everything in it when the sync ends.
class PrivateDumpDir {
 public:
  PrivateDumpDir() {
    std::error_code ec;
    std::string tmpl = (fs::temp_directory_path(ec) / "vdb_sync_XXXXXX").string();
    if (ec) tmpl = "/tmp/vdb_sync_XXXXXX";
    // mkdtemp replaces the X's in tmpl in place, so tmpl holds the real path afterwards. On
    // failure dir_ stays empty, which ok() reports and the destructor takes as nothing to remove.
    if (::mkdtemp(tmpl.data()) != nullptr) dir_ = tmpl;
  }
  ~PrivateDumpDir() {
    if (dir_.empty()) return;
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    fs::remove_all(dir_, ec);
  }
  // A copy would delete the folder while the other object still uses it.
  PrivateDumpDir(const PrivateDumpDir&) = delete;
  PrivateDumpDir& operator=(const PrivateDumpDir&) = delete;

  bool ok() const { return !dir_.empty(); }
  // "vdb_sync_<pid>_<ms since 1970>.sql" inside the folder.
  fs::path dump_file() const {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return dir_ / ("vdb_sync_" + std::to_string(::getpid()) + "_" + std::to_string(ms < 0 ? 0 : ms) + ".sql");
  }

 private:
  fs::path dir_;
};

// Which server a pool reaches: its host, port and data folder. Two pools that
// answer the same reach one server.
struct ServerIdentity {
  std::string where;
  bool folds_names = false;  // lower_case_table_names is on: names compare without case
};

Result<ServerIdentity> server_identity(const Pool& pool) {
  Result<CatalogRows> rows = fetch_one(pool, "SELECT @@hostname, @@port, @@datadir, @@lower_case_table_names");
  if (!rows.ok()) return rows.take_error();
  ServerIdentity id;
  // The newline after each part keeps neighbouring values from running together: "db1" with "23"
  // differs from "db" with "123".
  for (int c = 0; c < 3; ++c) id.where += cell_text_at(*rows, 0, c) + "\n";
  // 0 means names compare by exact case; both 1 and 2 compare without it.
  id.folds_names = cell_text_at(*rows, 0, 3) != "0";
  return id;
}

bool same_database_name(std::string_view a, std::string_view b, bool fold_case) {
  if (!fold_case) return a == b;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::string path_text(const fs::path& p) {
  std::string out;
  append_utf8_lossy(out, p.string());
  return out;
}

}  // namespace

// An Error means a phase could not be carried out; single objects that fail are only counted, and
// the import still runs after them. A cancel is a normal result with `cancelled` set and the
// counts reached so far.
Result<SyncResult> run_sync(const SyncRequest& req, SyncContext& ctx) {
  // Cleared before the target opens, which can take minutes: a cancel sent
  // meanwhile must reach the export phase, not be wiped out after it.
  ctx.cancel->store(false);

  Result<Pool> opened = create_pool(ctx.target);
  if (!opened.ok()) return Error{"connect target `" + req.targetConn + "`: " + opened.error()};
  Pool target = std::move(opened).value();
  struct CloseTarget {
    Pool& pool;
    // Declared after `target`, so it is destroyed first and closes the pool while it still exists,
    // on every return below.
    ~CloseTarget() { pool.close(); }
  } close_target{target};

  // Copying a database onto itself would drop every object before reading it.
  Result<ServerIdentity> source_id = server_identity(ctx.source);
  Result<ServerIdentity> target_id = server_identity(target);
  if (source_id.ok() && target_id.ok() && source_id->where == target_id->where) {
    // Both pools reach one server here, so the source's case rule holds for the target name too.
    if (same_database_name(req.sourceDb, req.targetDb, source_id->folds_names)) {
      return Error{"the target is the source itself: `" + req.targetDb +
                   "` on the same server; choose another target database or server"};
    }
  }

  PrivateDumpDir dir;
  if (!dir.ok()) return Error{"export phase failed: cannot create a private folder for the temporary dump"};
  const fs::path dump = dir.dump_file();
  // The same text goes to the writer and the importer, so both open one file.
  const std::string dump_text = path_text(dump);

  ctx.emit(SyncProgress{"export", 0, req.tables.size() + req.views.size() + req.routines.size(), "", "", "preparing",
                        ""});

  DumpRequest dreq;
  dreq.database = req.sourceDb;
  dreq.path = dump_text;
  dreq.tables = req.tables;
  dreq.views = req.views;
  dreq.routines = req.routines;
  dreq.structure_only = req.structureOnly;
  if (!req.structureOnly) dreq.row_limit = req.rowLimit;
  dreq.logs_dir = ctx.logs_dir;
  SyncProgressThrottle export_throttle(std::chrono::milliseconds(60),
                                       {"start", "error", "merging", "finished", "cancelled"}, ctx.now());
  Result<ExportResult> exported = write_dump(ctx.source, dreq, *ctx.cancel, [&](const ExportProgress& p) {
    if (export_throttle.pass(p.status, ctx.now())) ctx.emit(sync_export_progress(p));
  });
  if (!exported.ok()) return Error{"export phase failed: " + exported.error()};

  SyncResult result;
  result.exported = exported->done;
  result.exportFailed = exported->failed;
  result.exportLogPath = exported->logPath;
  // Returning here leaves the target server unchanged: its database is neither created nor
  // imported into.
  if (exported->cancelled) {
    result.cancelled = true;
    return result;
  }

  if (req.createTarget) {
    std::string charset, collation;
    Result<CatalogRows> info = fetch_all(ctx.source,
                                         "SELECT DEFAULT_CHARACTER_SET_NAME, DEFAULT_COLLATION_NAME FROM "
                                         "information_schema.SCHEMATA WHERE SCHEMA_NAME = ?",
                                         {req.sourceDb});
    // A failed or empty lookup is not fatal: the names stay empty and the new database takes the
    // target server's defaults.
    if (info.ok() && !info->rows.empty()) {
      charset = strict_text_at(*info, 0, 0).value_or("");
      collation = strict_text_at(*info, 0, 1).value_or("");
    }
    Status created = run_plain_statement(target, create_target_sql(req.targetDb, charset, collation));
    if (!created.ok()) return Error{"create target database `" + req.targetDb + "`: " + created.error()};
  }

  ImportRequest ireq;
  ireq.path = dump_text;
  ireq.logs_dir = ctx.logs_dir;
  ireq.cancel = ctx.cancel;
  ireq.db = req.targetDb;
  ireq.to_mysql = true;
  SyncProgressThrottle import_throttle(std::chrono::milliseconds(40), {"start", "error", "finished", "cancelled"},
                                       ctx.now());
  Result<ImportResult> imported = run_import_executor(
      [&](const ImportProgress& p) {
        if (import_throttle.pass(p.status, ctx.now())) ctx.emit(sync_import_progress(p));
      },
      target, ireq);
  if (!imported.ok()) return Error{"import phase failed: " + imported.error()};
  result.imported = imported->done;
  result.importFailed = imported->failed;
  result.cancelled = imported->cancelled;
  result.importLogPath = imported->log_path;
  return result;
}

}  // namespace vdb
