/*
 * Locates the web process module's directory and sends that module the request to release memory,
 * turning WebKit's asynchronous answer into one callback.
 */
#include "shell/page_extension.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "shell/web_process/page_memory.h"

namespace vdb::shell {

std::string page_extension_dir() {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A failed read_symlink yields an empty path, which would leave the relative "web-process"; the
  // ec test below rejects it.
  const fs::path beside = fs::read_symlink("/proc/self/exe", ec).parent_path() / "web-process";
  if (!ec && fs::is_directory(beside, ec)) return beside.string();
  const fs::path built = VDB_BUILT_PAGE_EXTENSION_DIR;
  if (fs::is_directory(built, ec)) return built.string();
  return {};
}

void release_page_memory(WebKitWebView* view, std::function<void(bool)> done) {
  // The C callback carries only a pointer, so the function moves to the heap and the callback
  // frees it.
  auto* held = new std::function<void(bool)>(std::move(done));
  webkit_web_view_send_message_to_page(
      view, webkit_user_message_new(kReleaseMemoryMessage, nullptr), nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
        GError* error = nullptr;
        WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, &error);
        // Only the pointer's nullness is used after this unref.
        if (reply != nullptr) g_object_unref(reply);
        if (error != nullptr) g_error_free(error);
        (*done)(reply != nullptr);
      },
      held);
}

}  // namespace vdb::shell
