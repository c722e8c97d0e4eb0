// End-to-end harness: runs the real program (real shell, embedded page and
// native core) inside the test process under a private Xvfb display, with a
// fresh data directory, and drives the page by script in the real webview.
// Single-threaded: every call runs on the GTK main thread (the test's thread)
// and pumps the main loop while it waits.
//
// A scenario is a gtest case:
//   Harness h;                                       // splash + hidden main window
//   ASSERT_TRUE(h.wait_for("document.querySelector('.welcome') !== null"));
//   h.answer_next_dialog("/tmp/out.csv");            // the next file dialog picks this
//   auto r = h.eval_js("document.querySelector('button.save').click(); return 1");
//   h.screenshot("welcome-dark");                    // PNG under the screenshot folder
#pragma once

#include <chrono>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "shell/app_shell.h"
#include "shell/shell_seam.h"
#include "types/json.h"
#include "types/result.h"

namespace vdb::test {

class Harness : public shell::ShellSeam {
 public:
  // Starts the program on `data_dir`, or on a fresh temporary one when empty
  // (removed by the destructor). With `real_dialogs` the native dialogs and
  // the desktop calls are the real ones (for the shell's own tests). Without
  // `page_policy` the pages are served without their content security policy
  // (to put a foreign frame into one).
  explicit Harness(std::filesystem::path data_dir = {}, bool real_dialogs = false, bool page_policy = true);
  ~Harness() override;
  Harness(const Harness&) = delete;
  Harness& operator=(const Harness&) = delete;

  // Ends the running program (as closing its windows would) and starts it
  // again on the same data directory.
  void restart();

  // Runs `body` as the body of an async function in the page of window
  // `label` and waits for it. Returns its JSON result (undefined -> null), or
  // the text of what it threw.
  Result<Json> eval_js(const std::string& body, const std::string& label = "main");

  // Calls window.__velmora.invoke(cmd, args) in the main page, as the page does.
  // Returns the resolved value or the rejection text.
  Result<Json> invoke(const std::string& cmd, const Json& args = Json::object());

  // Evaluates `condition` (a JS expression) until it is truthy. False when the
  // deadline passes first; the deadline guards against hangs, it is not a measurement.
  bool wait_for(const std::string& condition, const std::string& label = "main",
                std::chrono::milliseconds deadline = std::chrono::seconds(30));

  // Waits until the page of window `label` has no transition or finite
  // animation running. False when the deadline passes first.
  bool settle(const std::string& label = "main", std::chrono::milliseconds deadline = std::chrono::seconds(15));

  // Sends one real key press and release (a GDK key event, as a keyboard
  // would) to the webview of window `label`: the page sees a trusted event
  // with its key and code. False when the key has no keycode or there is no
  // such window.
  bool press_key(unsigned keyval, const std::string& label = "main");

  // Writes a PNG of the visible page of window `label` to the screenshot
  // folder as NAME.png, once its transitions have ended (see settle). Returns
  // the file's path or the error.
  Result<std::filesystem::path> screenshot(const std::string& name, const std::string& label = "main");
  // Writes a PNG of the whole X screen (every window, as a user would see it).
  Result<std::filesystem::path> screenshot_screen(const std::string& name);

  // Queues the answer of the next native dialog: a path (open/save), null
  // (cancelled) or a boolean (Yes/No box).
  void answer_next_dialog(Json answer);
  // Dialogs that were shown with no answer queued ("open", "save", "ask").
  const std::vector<std::string>& unanswered_dialogs() const { return unanswered_; }
  // "open_url URL" / "reveal_item_in_dir PATH" requests the page made.
  const std::vector<std::string>& desktop_requests() const { return desktop_requests_; }

  // True when window `label` exists and is shown.
  bool window_visible(const std::string& label) const;
  // Runs the main loop until `done()` or the deadline; returns done().
  bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds deadline = std::chrono::seconds(30));

  shell::AppShell& shell() { return *shell_; }
  const std::filesystem::path& data_dir() const { return data_dir_; }
  static std::filesystem::path screenshot_dir();

  // ShellSeam.
  Json answer_dialog(std::string_view op, const Json& args) override;
  std::string desktop_request(std::string_view op, const std::string& target) override;

 private:
  void start();
  void stop();

  std::filesystem::path data_dir_;
  bool owns_data_dir_ = false;
  bool real_dialogs_ = false;
  bool page_policy_ = true;
  std::unique_ptr<shell::AppShell> shell_;
  std::deque<Json> dialog_answers_;
  std::vector<std::string> unanswered_;
  std::vector<std::string> desktop_requests_;
};

}  // namespace vdb::test
