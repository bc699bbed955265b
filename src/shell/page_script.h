#pragma once
// The script the shell puts into its own page at document start (the file
// page_script.js, embedded by the build): it defines
// `window.__QUORILO_IPC__` (invoke, transformCallback, unregisterCallback,
// runCallback) over the message handler "quorilo", and turns clicks on
// outside links into calls of "plugin:opener|open_url".

#include <string>
#include <string_view>

namespace quorilo {

inline constexpr std::string_view kMessageHandlerName = "quorilo";

// Every message carries `token`; a frame that did not get this script (a
// foreign origin, a sub-frame) cannot send it.
std::string page_script(std::string_view token);

}  // namespace quorilo
