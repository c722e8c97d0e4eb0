#include "shell/run.h"

#include <gtk/gtk.h>
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/core.h"
#include "shell/app_context.h"
#include "shell/app_shell.h"

namespace vdb::shell {
namespace {

constexpr size_t kContextStackBytes = 8 * 1024 * 1024;

struct ContextJob {
  std::optional<Result<AppContext>> result;
};

// Builds the configuration on a thread of its own with a large stack, as the
// start-up contract asks; the main thread waits for it at once.
std::optional<Result<AppContext>> build_context_on_own_thread(bool& thread_started) {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackBytes);
  pthread_t thread;
  const int rc = pthread_create(
      &thread, &attr,
      [](void* data) -> void* {
        pthread_setname_np(pthread_self(), "gen-context");
        static_cast<ContextJob*>(data)->result = build_app_context();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  thread_started = rc == 0;
  if (!thread_started) return std::nullopt;
  pthread_join(thread, nullptr);
  return std::move(job.result);
}

}  // namespace

int run() {
  // A server that goes away mid-TLS-session makes OpenSSL write to a closed
  // socket; the write must fail with EPIPE rather than kill the program.
  std::signal(SIGPIPE, SIG_IGN);
  bool started = false;
  std::optional<Result<AppContext>> context = build_context_on_own_thread(started);
  if (!started) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
    return kFatalExitCode;
  }
  if (!context || !context->ok()) {
    std::fprintf(stderr, "the generated application context failed while it was being created%s%s\n",
                 context ? ": " : "", context ? context->error().c_str() : "");
    return kFatalExitCode;
  }

  // No arguments are handed to GTK: the program takes no options of its own.
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "error while running velmoradb: cannot open the display\n");
    return kFatalExitCode;
  }

  ShellOptions options;
  options.data_dir = default_data_dir();
  Result<std::unique_ptr<AppShell>> shell = AppShell::create(context->value(), std::move(options));
  if (!shell.ok()) {
    std::fprintf(stderr, "error while running velmoradb: %s\n", shell.error().c_str());
    return kFatalExitCode;
  }
  gtk_main();
  // The last window is gone: end now. Running task commands (a connect that
  // waits on a dead port, a long statement) would otherwise keep an invisible
  // process alive until they finish. The data files are written whole by quick
  // commands on this thread, so nothing is left half-written.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace vdb::shell
