// Scripts the shell injects at document start into every page of the main
// window. Constant texts; safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace vdb::shell {

// Name of the script message handler that carries invoke calls.
inline constexpr const char* kInvokeHandler = "velmoraInvoke";

// The script that defines window.__velmora: invoke(cmd, args) and
// listen(event, handler). Every call it posts carries `key` as "key", which
// only this script (in the top frame) knows; a frame that posts to the
// handler itself cannot. Invoke answers arrive as the text
// {"ok":true,"value":V} or {"ok":false,"error":"TEXT"}.
std::string bridge_script(std::string_view key);

// Hands suitable link clicks to the system's default handler.
extern const char* const kLinkClickScript;

}  // namespace vdb::shell
