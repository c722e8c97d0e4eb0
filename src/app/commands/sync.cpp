// sync_objects: copies selected objects into a database of another saved
// connection. A task that checks the request, takes the current pool and the
// saved connection, then hands the two phases to db/sync.
#include <string>

#include "app/commands/commands.h"
#include "app/stores.h"
#include "db/sync/sync_job.h"

namespace vdb {

namespace {

Result<std::string> sync_objects(const Args& args, CallContext& ctx) {
  VDB_TRY(req, args.record<SyncRequest>("req", read_sync_request));
  if (req.tables.empty() && req.views.empty() && req.routines.empty()) return Error{"no objects selected"};
  VDB_TRY(source, current_pool(ctx.state));
  VDB_TRY(target, find_saved_connection(ctx.state, req.targetConn));
  ShellHost& host = ctx.host;
  SyncContext job{source, target, ctx.state.data_dir / "logs", ctx.state.sync_cancel,
                  [&host](const SyncProgress& p) { host.emit("sync-progress", to_compact(to_json(p))); }};
  VDB_TRY(result, run_sync(req, job));
  return json_answer(to_json(result));
}

}  // namespace

void register_sync_commands(Dispatcher& d) { d.add("sync_objects", RunKind::Task, sync_objects); }

}  // namespace vdb
