#pragma once
// Autodrive: a short script in LUMO_AUTODRIVE that drives a freshly started application through
// element ids, without the automation server.
//
//   "sort_picker:select:2;price_chart:tap;field:text:a:b;chart:drag:10:-5;shot:/tmp/a.png"
//
// Commands are cut at ";" (no trimming, empty ones skipped), each into at most three parts at ":"
// (further ":" stay in the third). "shot[:path]" writes a PNG of the main window; every other
// command is "id[:verb[:argument]]". Bad input never stops the program: unknown verbs and verbs
// missing their argument do nothing, unparsable numbers become 0.0, (0, 0) or -1.

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumo::core::autodrive {

struct Shot {
  std::string path;
  friend bool operator==(const Shot&, const Shot&) = default;
};
// Looks the element up and does nothing more (no verb, an unknown verb, or a verb whose required
// argument is missing).
struct Find {
  friend bool operator==(const Find&, const Find&) = default;
};
struct Tap {
  friend bool operator==(const Tap&, const Tap&) = default;
};
struct Press {
  friend bool operator==(const Press&, const Press&) = default;
};
struct Drag {
  double dx = 0, dy = 0;
  friend bool operator==(const Drag&, const Drag&) = default;
};
struct SetText {
  std::string text;
  friend bool operator==(const SetText&, const SetText&) = default;
};
struct SetValue {
  double value = 0;
  friend bool operator==(const SetValue&, const SetValue&) = default;
};
struct Toggle {
  bool on = false;
  friend bool operator==(const Toggle&, const Toggle&) = default;
};
struct Select {
  std::int64_t option = -1;
  friend bool operator==(const Select&, const Select&) = default;
};
using Action = std::variant<Find, Tap, Press, Drag, SetText, SetValue, Toggle, Select>;

struct ElementCommand {
  std::string id;
  Action action;
  friend bool operator==(const ElementCommand&, const ElementCommand&) = default;
};
using Command = std::variant<Shot, ElementCommand>;

[[nodiscard]] std::vector<Command> parse(std::string_view script);

// Captures the main window as PNG bytes, or the error text. The window layer installs it; without
// one a shot fails with "no window".
using Capture = std::function<std::expected<std::vector<std::uint8_t>, std::string>()>;
void set_capture(Capture capture);

// Calls `then` once the main window has drawn a frame showing the changes made so far (it may
// call from inside that frame: `then` takes the shot and leaves the rest of the script to a later
// turn of the main loop). The window layer installs it; without one a shot is taken at once.
using FrameWait = std::function<void(std::function<void()> then)>;
void set_frame_wait(FrameWait wait);

// Runs a script on the UI thread against the installed tree; each event is delivered, and its
// effects run, before the next command starts. A shot that follows an element command waits for
// the frame wait (when one is installed), and the rest of the script runs after the shot, posted
// to the main loop.
void run_autodrive(std::string_view script);

}  // namespace lumo::core::autodrive
