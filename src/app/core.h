// The native core behind one entry: start-up of the application state and the
// dispatcher, and running any command by name with a JSON payload. Used by the
// window shell, the tests and the benchmarks alike. Thread-safe after start().
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/dispatcher.h"
#include "app/shell_host.h"
#include "app/thread_pool.h"
#include "types/result.h"

namespace vdb {

// The program's version text.
inline constexpr const char* kAppVersion = "1.3.0";
// The application identifier; names the data directory.
inline constexpr const char* kAppIdentifier = "com.velmora.velmoradb";
// Task commands that may run at once. A database command can wait up to 120 s
// for one of the pool's 48 connections, so this leaves room beside a full pool
// for connects, disconnects and the long jobs.
inline constexpr size_t kMaxTaskThreads = 64;

// $XDG_DATA_HOME, else ~/.local/share, joined with the application identifier;
// "." when neither can be determined.
std::filesystem::path default_data_dir();

class Core {
 public:
  // The setup hook: creates `data_dir` (failures ignored), loads or creates the
  // key, builds the state and registers every command. Fails with
  // "init encryption key" and the key file's error text. At most
  // `task_threads` task commands run at once.
  static Result<std::unique_ptr<Core>> start(const std::filesystem::path& data_dir, ShellHost& host,
                                             size_t task_threads = kMaxTaskThreads);

  ~Core();

  // Hands one call to the dispatcher; `payload_json` is the call's argument
  // object as JSON text. False (reply never called) for an unknown name.
  bool dispatch(std::string_view name, std::string_view payload_json, Reply reply);

  // Runs one command and waits for its answer: the compact JSON result, or the
  // error text ("Command NAME not found" for an unknown name).
  Result<std::string> run_command(std::string_view name, std::string_view payload_json);

  AppState& state() { return *state_; }

 private:
  Core() = default;
  std::unique_ptr<AppState> state_;
  std::unique_ptr<ThreadPool> runtime_;
  std::unique_ptr<Dispatcher> dispatcher_;
};

}  // namespace vdb
