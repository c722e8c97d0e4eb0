// connect, connect_saved, test_connection and disconnect: the commands that
// fill, refill and empty the connection slot.
#include <optional>
#include <string>
#include <utility>

#include "app/commands/commands.h"
#include "app/stores.h"
#include "db/databases.h"
#include "db/pool.h"
#include "types/records.h"

namespace vdb {

namespace {

// Opens and proves a pool for `cfg`, then swaps it into the slot. The slot is
// touched only after the new pool answered, so a failed connect leaves the
// current server in place.
Result<std::string> connect_and_swap(AppState& state, const ConnectionConfig& cfg) {
  VDB_TRY(pool, create_pool(cfg));
  Result<std::vector<std::string>> names = show_databases(pool);
  if (!names.ok()) {
    pool.close();
    return names.take_error();
  }
  std::optional<Pool> previous;
  {
    std::lock_guard<std::mutex> lock(state.slot_mu);
    previous = std::exchange(state.slot, std::move(pool));
  }
  // The previous pool is let go, not closed: commands still holding a copy
  // finish on it, and its connections close when the last copy is gone.
  previous.reset();
  return json_answer(Json(*names));
}

Result<std::string> connect(const Args& args, CallContext& ctx) {
  VDB_TRY(cfg, args.record("cfg", connection_config_reader()));
  return connect_and_swap(ctx.state, cfg);
}

Result<std::string> connect_saved(const Args& args, CallContext& ctx) {
  VDB_TRY(name, args.text("name"));
  VDB_TRY(cfg, find_saved_connection(ctx.state, name));
  return connect_and_swap(ctx.state, cfg);
}

Result<std::string> test_connection(const Args& args, CallContext&) {
  VDB_TRY(cfg, args.record("cfg", connection_config_reader()));
  VDB_TRY(pool, create_pool(cfg));
  pool.close();
  return json_answer(nullptr);
}

Result<std::string> disconnect(const Args&, CallContext& ctx) {
  std::optional<Pool> pool;
  {
    std::lock_guard<std::mutex> lock(ctx.state.slot_mu);
    pool = std::exchange(ctx.state.slot, std::nullopt);
  }
  // Not waiting for the connections still in use: a call stuck on a server
  // that went silent would otherwise keep the user from connecting anywhere.
  // Each is closed when its call ends.
  if (pool.has_value()) pool->shut();
  return json_answer(nullptr);
}

}  // namespace

void register_connection_commands(Dispatcher& d) {
  d.add("connect", RunKind::Task, connect);
  d.add("connect_saved", RunKind::Task, connect_saved);
  d.add("test_connection", RunKind::Task, test_connection);
  d.add("disconnect", RunKind::Task, disconnect);
}

}  // namespace vdb
