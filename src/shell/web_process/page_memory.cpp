// The module WebKit loads into the web process that runs the page, from the
// directory the shell names (page_extension.h). Page scripts cannot reach it: it answers
// only messages the shell sends to the page. Web process main thread only.
//
// The page drops a large result by letting go of its references, but the
// engine collects its heap in full only when new allocations ask for it, so
// an idle window would keep a dropped million-row result for good. Asked by
// the shell, this collects at once and gives the freed pages back.
#include <JavaScriptCore/JSBase.h>
#include <dlfcn.h>
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include "shell/web_process/page_memory.h"

namespace {

using Collect = void (*)(JSContextRef);

// JSSynchronousGarbageCollectForDebugging: exported with C linkage by the
// engine's library, but declared only in a header the package does not
// install. Unlike the public JSGarbageCollect, which merely hints that a
// collection would be welcome some time later, it collects the whole heap and
// sweeps it before returning. Looked up, not linked, so that an engine
// without it still loads this module and gets the hint instead.
Collect full_collection() {
  static const Collect found =
      reinterpret_cast<Collect>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
  return found != nullptr ? found : &JSGarbageCollect;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
  if (g_strcmp0(webkit_user_message_get_name(message), vdb::shell::kReleaseMemoryMessage) != 0) return FALSE;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // The one public way from a frame to the engine's C context; its successor
  // (webkit_frame_get_js_context) offers no collection.
  JSGlobalContextRef js = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  // Every frame of the page shares the one heap of this thread.
  if (js != nullptr) full_collection()(js);
  // The engine's own allocator returns its free pages by itself within a
  // moment; the system allocator's (the page's images, text layout, IPC
  // buffers) only when told.
  malloc_trim(0);
  webkit_user_message_send_reply(message, webkit_user_message_new(vdb::shell::kReleaseMemoryMessage, nullptr));
  return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(+[](WebKitWebExtension*, WebKitWebPage* page, gpointer) {
                     g_signal_connect(page, "user-message-received", G_CALLBACK(&on_message), nullptr);
                   }),
                   nullptr);
}
