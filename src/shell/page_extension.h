// The shell's side of the module WebKit loads into the web process that runs
// the page (web_process/page_memory.cpp, a library of its own): where the
// module lives, and asking it to give the page's freed memory back. Main
// thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>

namespace vdb::shell {

// The directory WebKit loads the module from: "web-process" beside the
// running program, else the one the build put it in (tests and benchmarks run
// from elsewhere in the build tree); "" when neither holds it.
std::string page_extension_dir();

// Asks the module in `view`'s web process to give back the memory the page no
// longer uses; `done` is called once, on the main thread, with true when the
// module did, false when it is not loaded or the page went away.
void release_page_memory(WebKitWebView* view, std::function<void(bool)> done);

}  // namespace vdb::shell
