// Scripts the shell injects at document start into every page of the main
// window. Constant texts; safe from any thread.
#pragma once

namespace vdb::shell {

// Name of the script message handler that carries invoke calls.
inline constexpr const char* kInvokeHandler = "velmoraInvoke";

// Defines window.__velmora: invoke(cmd, args) and listen(event, handler).
// Invoke answers arrive as the text {"ok":true,"value":V} or {"ok":false,"error":"TEXT"}.
extern const char* const kBridgeScript;

// Hands suitable link clicks to the system's default handler.
extern const char* const kLinkClickScript;

}  // namespace vdb::shell
