// The program's fixed configuration: product facts and the two windows. Built
// once at start-up (on its own thread); immutable afterwards.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "types/result.h"

namespace vdb::shell {

struct WindowConfig {
  std::string label;
  std::string page;                  // path of the embedded page, e.g. "/index.html"
  std::optional<std::string> title;  // none: the toolkit's default title
  int width = 0;
  int height = 0;
  std::optional<int> min_width;
  std::optional<int> min_height;
  bool centered = false;
  bool resizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool visible = true;
};

struct AppContext {
  std::string product_name;
  std::string version;
  std::string identifier;
  std::vector<WindowConfig> windows;  // created in this order
};

// The configuration of this build. Fails when a window's page is not embedded.
Result<AppContext> build_app_context();

struct WindowSize {
  int width = 0;
  int height = 0;
};

// `size` shrunk, where it is larger, to a screen work area of `area`, so that a
// window opens whole on a small screen; an empty area (unknown) changes nothing.
WindowSize fit_to_work_area(WindowSize size, WindowSize area);

}  // namespace vdb::shell
