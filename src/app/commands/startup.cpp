// app_version, close_splashscreen and cancel_sync: quick commands of start-up
// and the dispatcher itself.
#include "app/commands/commands.h"
#include "app/core.h"

namespace vdb {

namespace {

Result<std::string> app_version(const Args&, CallContext&) { return json_answer(kAppVersion); }

// Closing is queued by the shell; showing and focusing act at once. Every step
// is tried whatever the others did, and the page always gets null.
Result<std::string> close_splashscreen(const Args&, CallContext& ctx) {
  (void)ctx.host.close_window("splashscreen");
  (void)ctx.host.show_window("main");
  (void)ctx.host.focus_window("main");
  return json_answer(nullptr);
}

// The running sync job polls the flag; it clears the flag itself when it starts.
Result<std::string> cancel_sync(const Args&, CallContext& ctx) {
  ctx.state.sync_cancel->store(true);
  return json_answer(nullptr);
}

}  // namespace

void register_startup_commands(Dispatcher& d) {
  d.add("app_version", RunKind::Quick, app_version);
  d.add("close_splashscreen", RunKind::Quick, close_splashscreen);
  d.add("cancel_sync", RunKind::Quick, cancel_sync);
}

}  // namespace vdb
