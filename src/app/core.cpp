/*
 * Builds the application's parts in dependency order and turns a command name with JSON text into
 * a call. The dispatcher keeps references to the state, the host and the thread pool, so the host
 * must outlive the Core. Commands are all registered before start() hands the Core out, and the
 * table is only read from then on. run_command is a blocking wrapper around dispatch.
 */
#include "app/core.h"

#include <cstdlib>
#include <future>
#include <system_error>

#include "app/commands/commands.h"
#include "app/stores.h"
#include "crypto/secret_cipher.h"
#include "types/file_io.h"

namespace vdb {

// A variable that is set but empty counts as unset. The fallback "." comes back without the
// application identifier.
std::filesystem::path default_data_dir() {
  std::filesystem::path base;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && xdg[0] != '\0') {
    base = xdg;
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    base = std::filesystem::path(home) / ".local" / "share";
  } else {
    return ".";
  }
  return base / kAppIdentifier;
}

Result<std::unique_ptr<Core>> Core::start(const std::filesystem::path& data_dir, ShellHost& host,
                                          size_t task_threads) {
  // The key comes first: without it no state can be built, and on a first run this step also
  // creates the data directory.
  Result<SecretCipher> cipher = load_or_create_key(data_dir);
  if (!cipher.ok()) return Error{"init encryption key: " + cipher.error()};
  remove_stale_temp_files(data_dir);

  std::unique_ptr<Core> core(new Core());
  core->state_ = std::make_unique<AppState>(data_dir, std::move(cipher).value());
  core->runtime_ = std::make_unique<ThreadPool>(task_threads);
  core->dispatcher_ = std::make_unique<Dispatcher>(*core->state_, host, *core->runtime_);
  Dispatcher& d = *core->dispatcher_;
  register_startup_commands(d);
  register_store_commands(d);
  register_connection_commands(d);
  register_query_commands(d);
  register_catalog_commands(d);
  register_ai_commands(d);
  register_export_commands(d);
  register_import_commands(d);
  register_sync_commands(d);
  return core;
}

// Queued jobs hold pointers into the dispatcher. Default destruction runs in reverse member order
// and would free the dispatcher before the pool had drained.
Core::~Core() {
  // Workers finish their queued calls before the state they use goes away.
  runtime_.reset();
}

bool Core::dispatch(std::string_view name, std::string_view payload_json, Reply reply) {
  // Tested before parsing, so an unknown name gives false even with a broken payload. A known name
  // with a broken payload is answered through `reply` and gives true.
  if (!dispatcher_->has(name)) return false;
  Json payload = Json::object();
  std::vector<DuplicateKey> duplicates;
  if (!payload_json.empty()) {
    Result<Json> parsed = parse_json_noting_duplicates(payload_json, duplicates);
    if (!parsed.ok()) {
      reply(false, "invalid payload: " + parsed.error());
      return true;
    }
    payload = std::move(parsed).value();
  }
  return dispatcher_->dispatch(name, std::move(payload), std::move(duplicates), std::move(reply));
}

Result<std::string> Core::run_command(std::string_view name, std::string_view payload_json) {
  // Shared because std::function needs a copyable callable and a promise can only be moved.
  auto promise = std::make_shared<std::promise<Result<std::string>>>();
  std::future<Result<std::string>> answer = promise->get_future();
  bool handled = dispatch(name, payload_json, [promise](bool ok, std::string body) {
    if (ok) {
      promise->set_value(std::move(body));
    } else {
      promise->set_value(Error{std::move(body)});
    }
  });
  // Must come before get(): the reply was never called, so waiting would never end.
  if (!handled) return Error{command_not_found(name)};
  return answer.get();
}

}  // namespace vdb
