// The program's run function: builds the configuration on its own thread,
// starts the window shell and runs the GTK main loop. Main thread only.
#pragma once

namespace vdb::shell {

// Exit code of every fatal start-up error.
inline constexpr int kFatalExitCode = 101;

// Runs VelmoraDB until its last window closes. Returns the process exit code:
// 0, or 101 after a fatal error (already written to standard error).
int run();

}  // namespace vdb::shell
