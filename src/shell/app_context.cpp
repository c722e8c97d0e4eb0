/*
 * Fills in the fixed settings of both windows and refuses them if a page is not embedded; a
 * separate helper caps a window's size to the screen.
 */
#include "shell/app_context.h"

#include <algorithm>

#include "app/core.h"
#include "shell/embedded_files.h"

namespace vdb::shell {

Result<AppContext> build_app_context() {
  AppContext ctx;
  ctx.product_name = "VelmoraDB";
  ctx.version = kAppVersion;
  ctx.identifier = kAppIdentifier;

  WindowConfig main;
  main.label = "main";
  main.page = "/index.html";
  main.title = "VelmoraDB";
  main.width = 1280;
  main.height = 820;
  main.min_width = 900;
  main.min_height = 560;
  main.visible = false;  // shown by close_splashscreen once the page is ready
  ctx.windows.push_back(main);

  // Keeps the default visible = true, so it shows while the main window is still hidden.
  WindowConfig splash;
  splash.label = "splashscreen";
  splash.page = "/splashscreen.html";
  splash.width = 440;
  splash.height = 280;
  splash.centered = true;
  splash.resizable = false;
  splash.decorations = false;
  splash.always_on_top = true;
  ctx.windows.push_back(splash);

  // Runs after both windows are added, so neither escapes the check.
  for (const WindowConfig& w : ctx.windows) {
    if (find_embedded(w.page) == nullptr) return Error{"page " + w.page + " is not embedded"};
  }
  return ctx;
}

WindowSize fit_to_work_area(WindowSize size, WindowSize area) {
  // One unusable side is enough to leave both unchanged.
  if (area.width <= 0 || area.height <= 0) return size;
  // Sides are capped separately, so proportions can change: 1280x820 in 1366x768 gives 1280x768.
  return WindowSize{std::min(size.width, area.width), std::min(size.height, area.height)};
}

}  // namespace vdb::shell
