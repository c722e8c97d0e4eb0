// The command dispatcher: finds a command by exact name, runs it at once
// (quick) or on the runtime (task), and answers exactly once. add() only during
// start-up; dispatch() from the shell's main thread or any test thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/app_state.h"
#include "app/args.h"
#include "app/shell_host.h"
#include "app/thread_pool.h"
#include "types/json.h"
#include "types/result.h"

namespace vdb {

enum class RunKind { Quick, Task };

// What a command body may use besides its arguments.
struct CallContext {
  AppState& state;
  ShellHost& host;
  ThreadPool& runtime;
};

// A command body: its result as compact JSON text, or one error text.
using Handler = std::function<Result<std::string>(const Args&, CallContext&)>;

// Receives the one answer of a call: ok with compact JSON text, or the error text.
using Reply = std::function<void(bool ok, std::string body)>;

class Dispatcher {
 public:
  Dispatcher(AppState& state, ShellHost& host, ThreadPool& runtime)
      : ctx_{state, host, runtime} {}

  // Registers a command; a second registration of one name replaces the first.
  void add(std::string name, RunKind kind, Handler handler);

  // Runs the command `name` with `payload`. Returns false (and never calls
  // `reply`) when no command has that name; otherwise `reply` is called once,
  // before return for quick commands and from a worker for task commands.
  bool dispatch(std::string_view name, Json payload, Reply reply);

  // As above, with the keys the payload's text gave twice, so that a record
  // argument can refuse a member given twice.
  bool dispatch(std::string_view name, Json payload, std::vector<DuplicateKey> duplicates, Reply reply);

  bool has(std::string_view name) const;

 private:
  struct Entry {
    RunKind kind;
    Handler handler;
  };
  static void run(const std::string& name, const Entry& entry, const Json& payload,
                  const std::vector<DuplicateKey>& duplicates, CallContext& ctx, const Reply& reply);
  std::unordered_map<std::string, Entry> table_;
  CallContext ctx_;
};

// The compact JSON text of `value`, as a command's answer.
Result<std::string> json_answer(const Json& value);

// The text "Command NAME not found".
std::string command_not_found(std::string_view name);

}  // namespace vdb
