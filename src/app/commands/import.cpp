// The script importer's commands: import_sql_file runs one script into the
// connected server with import-progress events; cancel_import asks it to stop.
#include <chrono>

#include "app/commands/commands.h"
#include "db/import/executor.h"
#include "db/import/progress_throttle.h"

namespace vdb {

namespace {

// Arguments and pool are settled before the shared cancel flag is touched, so a call refused here
// cannot disturb an import that is running.
Result<std::string> import_sql_file_cmd(const Args& args, CallContext& ctx) {
  VDB_TRY(path, args.text("path"));
  VDB_TRY(db, args.opt_text("db"));
  VDB_TRY(to_mysql, args.flag("toMysql"));
  VDB_TRY(pool, current_pool(ctx.state));
  ImportRequest req;
  req.path = std::move(path);
  req.logs_dir = ctx.state.data_dir / "logs";
  req.cancel = ctx.state.import_cancel;
  // Clears what an earlier cancel_import left set; otherwise this run would start out already
  // cancelled.
  req.cancel->store(false);
  req.db = std::move(db);
  req.to_mysql = to_mysql;
  ImportProgressThrottle throttle(ImportProgressThrottle::Clock::now());
  ShellHost& host = ctx.host;
  // Captures the throttle and host by reference; both outlive the run, which finishes inside this
  // function.
  ImportProgressSink sink = [&](const ImportProgress& p) {
    if (throttle.pass(p.status, ImportProgressThrottle::Clock::now())) host.emit("import-progress", to_compact(to_json(p)));
  };
  VDB_TRY(result, run_import_executor(sink, pool, req));
  return json_answer(to_json(result));
}

// Sets the flag and answers null at once, without waiting for the import to stop.
Result<std::string> cancel_import_cmd(const Args&, CallContext& ctx) {
  ctx.state.import_cancel->store(true);
  return json_answer(Json());
}

}  // namespace

void register_import_commands(Dispatcher& d) {
  d.add("import_sql_file", RunKind::Task, import_sql_file_cmd);
  // Quick, so a cancel is never queued behind busy task workers.
  d.add("cancel_import", RunKind::Quick, cancel_import_cmd);
}

}  // namespace vdb
