#pragma once
// Copying text to the desktop clipboard through the external tools wl-copy and xclip.

#include <string>
#include <string_view>
#include <vector>

namespace lumo::platform::clipboard {

// Runs the Wayland tool first when WAYLAND_DISPLAY is set, else the X11 tool, and the other one
// when the first fails. True when a tool took the text and exited with status 0. Blocks until the
// tool has ended.
bool copy_text(std::string_view text);

// Starts `program` (looked up on PATH) with `arguments`, writes `text` to its standard input,
// closes it and waits. True when it exited normally with status 0.
bool run_clipboard_tool(const std::string& program, const std::vector<std::string>& arguments,
                        std::string_view text);

}  // namespace lumo::platform::clipboard
