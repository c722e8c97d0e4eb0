// What the commands need of the window shell: events to the page and the two
// windows. The GTK shell implements it; tests and benchmarks use a recorder.
// emit() may be called from any thread; the window calls come on the thread
// that runs quick commands (the shell's main thread).
#pragma once

#include <string>
#include <string_view>

namespace vdb {

class ShellHost {
 public:
  virtual ~ShellHost() = default;
  // Sends event `name` with a compact JSON payload to the page.
  virtual void emit(std::string_view name, std::string payload_json) = 0;
  // Asks the window `label` to close (queued). False when there is no such window.
  virtual bool close_window(std::string_view label) = 0;
  // Shows the window `label`. False when there is no such window.
  virtual bool show_window(std::string_view label) = 0;
  // Gives the window `label` the keyboard focus. False when there is no such window.
  virtual bool focus_window(std::string_view label) = 0;
};

}  // namespace vdb
