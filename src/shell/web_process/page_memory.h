// What the shell and the module it has WebKit load into the page's web
// process (page_memory.cpp) say to each other. Safe from any thread.
#pragma once

namespace vdb::shell {

// Sent by the shell to the main window's page: the module collects the page's
// whole script heap at once, hands the freed memory back to the system, and
// replies with a message of the same name.
inline constexpr const char* kReleaseMemoryMessage = "vdb-release-memory";

}  // namespace vdb::shell
