// The window shell: the two windows with their webviews, the embedded page
// served under velmora://app/, the invoke channel from the page to the native
// core, events to the page, and the plugin operations. Everything here runs on
// the GTK main thread, except ShellHost::emit and the answers of task
// commands, which may come from any thread and are handed to the main loop.
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "app/core.h"
#include "app/shell_host.h"
#include "shell/app_context.h"
#include "shell/plugins.h"
#include "shell/shell_seam.h"
#include "types/result.h"

namespace vdb::shell {

// The private scheme the embedded page is served under.
inline constexpr const char* kScheme = "velmora";
inline constexpr const char* kOrigin = "velmora://app";
// The page may also POST a call {"cmd", "args"} here and read the answer as a
// stream: large results arrive faster than as a script message's reply.
inline constexpr const char* kInvokePath = "/__invoke";
// The page calls this after letting go of a large result: the memory the
// result held is given back to the system at once. Answers null.
inline constexpr const char* kReleaseMemoryCommand = "plugin:webview|release_memory";

// The colour the page paints its background with under `theme` (the stored
// setting), for the main webview to show before the page's first frame.
GdkRGBA page_background(const std::string& theme);

struct ShellOptions {
  std::filesystem::path data_dir;  // the program passes default_data_dir()
  ShellSeam* seam = nullptr;       // tests only: answers dialogs and opener calls
  // Called once when the last window has been destroyed. Default: leave gtk_main.
  std::function<void()> on_all_windows_closed;
  // Tests only: false serves the pages without their content security policy,
  // so a test can put a foreign frame into the app page and watch it be refused.
  bool page_policy = true;
};

// The content security policy of every page the shell serves: scripts,
// styles, fonts, images and connections from the page's own scheme only, no
// frames, plugins or form posts. Inline styles stay allowed: the component
// library writes its styles into the document as it draws.
extern const char* const kPagePolicy;

class AppShell : public ShellHost {
 public:
  // Runs the setup hook (the native core) and then creates the windows in the
  // context's order and loads their pages. GTK must be initialised. Fails with
  // the setup hook's error text ("init encryption key: ...").
  static Result<std::unique_ptr<AppShell>> create(const AppContext& ctx, ShellOptions options);
  ~AppShell() override;
  AppShell(const AppShell&) = delete;
  AppShell& operator=(const AppShell&) = delete;

  // ShellHost.
  void emit(std::string_view name, std::string payload_json) override;
  bool close_window(std::string_view label) override;
  bool show_window(std::string_view label) override;
  bool focus_window(std::string_view label) override;

  // The window and webview labelled `label`, or nullptr once it is gone.
  GtkWindow* window(std::string_view label) const;
  WebKitWebView* webview(std::string_view label) const;

  Core& core() { return *core_; }

 private:
  struct Window {
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
  };

  explicit AppShell(ShellOptions options);
  void create_window(const WindowConfig& config);
  void on_window_destroyed(const std::string& label);
  void on_invoke(JSCValue* message, WebKitScriptMessageReply* reply);
  void on_scheme_invoke(WebKitURISchemeRequest* request);
  bool from_app_page() const;
  // Keeps every window on the embedded pages: any other address is refused,
  // and http(s) ones are handed to the system's browser instead.
  bool decide_policy(WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
  // Opens an http(s) address in the system's browser; ignores any other.
  void hand_over(const std::string& uri);
  void route(const std::string& cmd, const Json& args, const Reply& answer);
  // Answers kReleaseMemoryCommand once the page's web process has collected.
  void release_memory(const Reply& answer);
  static void serve(WebKitURISchemeRequest* request, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                                    gpointer self);

  ShellOptions options_;
  std::unique_ptr<Core> core_;
  WebKitWebContext* web_context_ = nullptr;
  WebKitUserContentManager* main_scripts_ = nullptr;
  // Known only to the bridge script in the main window's top frame: a call
  // posted without it came from some other frame.
  std::string bridge_key_;
  std::unique_ptr<Plugins> plugins_;
  std::map<std::string, Window, std::less<>> windows_;
  // Main-loop callbacks queued before this shell was destroyed check it here.
  std::shared_ptr<AppShell*> self_;
};

}  // namespace vdb::shell
