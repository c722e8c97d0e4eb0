#include "shell/main_loop.h"

#include <glib.h>

namespace vdb::shell {

void run_on_main_loop(std::function<void()> fn) {
  GMainContext* main = g_main_context_default();
  if (g_main_context_is_owner(main)) {
    fn();
    return;
  }
  // Not g_main_context_invoke: a worker thread that finds the context free (the
  // main thread between two iterations) would acquire it and run `fn` itself.
  auto* job = new std::function<void()>(std::move(fn));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      job, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
  g_source_attach(source, main);
  g_source_unref(source);
}

}  // namespace vdb::shell
