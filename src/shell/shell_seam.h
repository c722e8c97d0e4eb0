// Test seam of the window shell: a test executable hands one to AppShell to
// stand in for the user at native dialogs and for the desktop at opener calls.
// The shipped program never sets one. Called on the GTK main thread.
#pragma once

#include <string>
#include <string_view>

#include "types/json.h"

namespace vdb::shell {

class ShellSeam {
 public:
  virtual ~ShellSeam() = default;
  // The answer of dialog `op` ("open", "save" or "ask") called with `args`, as
  // the dialog itself answers: a path text or null, or a boolean.
  virtual Json answer_dialog(std::string_view op, const Json& args) = 0;
  // Receives `target` of `op` ("open_url" or "reveal_item_in_dir") instead of
  // the desktop. Returns the error text to reject with, or "" for success.
  virtual std::string desktop_request(std::string_view op, const std::string& target) = 0;
};

}  // namespace vdb::shell
