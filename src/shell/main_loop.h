// Handing work to the GTK main loop. WebKit and GTK objects may be touched only
// on the main thread; answers and events made on worker threads come through
// here. Safe from any thread.
#pragma once

#include <functional>

namespace vdb::shell {

// Runs `fn` on the main thread: at once when called from inside the main loop's
// dispatch, else queued on the default main context in call order. Never runs
// `fn` on the calling worker thread, even while nobody iterates the loop.
void run_on_main_loop(std::function<void()> fn);

}  // namespace vdb::shell
