// export_dump and cancel_export: the dump exporter's commands. export_dump is a
// task that takes its arguments and the current pool and hands the rest to
// db/dump; cancel_export is quick and only sets the flag the writer polls.
#include <string>

#include "app/commands/commands.h"
#include "db/dump/export_job.h"

namespace vdb {

namespace {

Result<std::string> export_dump_command(const Args& a, CallContext& ctx) {
  DumpRequest req;
  VDB_TRY(db, a.text("db"));
  VDB_TRY(path, a.text("path"));
  VDB_TRY(tables, a.text_list("tables"));
  VDB_TRY(views, a.text_list("views"));
  VDB_TRY(routines, a.record_list<Routine>("routines", read_routine));
  VDB_TRY(row_limit, a.opt_integer("rowLimit"));
  VDB_TRY(pool, current_pool(ctx.state));
  req.database = std::move(db);
  req.path = std::move(path);
  req.tables = std::move(tables);
  req.views = std::move(views);
  req.routines = std::move(routines);
  req.row_limit = row_limit;
  req.logs_dir = ctx.state.data_dir / "logs";
  ShellHost& host = ctx.host;
  VDB_TRY(result, run_export(pool, req, *ctx.state.export_cancel, [&host](const ExportProgress& p) {
            host.emit("export-progress", to_compact(to_json(p)));
          }));
  return json_answer(to_json(result));
}

Result<std::string> cancel_export_command(const Args&, CallContext& ctx) {
  ctx.state.export_cancel->store(true);
  return json_answer(nullptr);
}

}  // namespace

void register_export_commands(Dispatcher& d) {
  d.add("export_dump", RunKind::Task, export_dump_command);
  d.add("cancel_export", RunKind::Quick, cancel_export_command);
}

}  // namespace vdb
