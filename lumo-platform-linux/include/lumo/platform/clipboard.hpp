#pragma once
// Copying text to the desktop clipboard through the external tools wl-copy and xclip.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::platform::clipboard {

// The longest a tool may take to read the text and exit; then it is killed and reaped.
inline constexpr std::chrono::milliseconds kToolTimeLimit{2000};

// Runs the Wayland tool first when WAYLAND_DISPLAY is set, else the X11 tool, and the other one
// when the first fails. True when a tool took the text and exited with status 0. Blocks until the
// tool has ended, at most `kToolTimeLimit` per tool. A failed copy is logged once, with what went
// wrong with each tool.
bool copy_text(std::string_view text);

// Starts `program` (looked up on PATH) with `arguments`, writes `text` to its standard input,
// closes it and waits. True when it exited normally with status 0. A tool that has not taken the
// text and exited within `limit` is killed and reaped, and the attempt is false.
bool run_clipboard_tool(const std::string& program, const std::vector<std::string>& arguments,
                        std::string_view text, std::chrono::milliseconds limit = kToolTimeLimit);

}  // namespace lumo::platform::clipboard
