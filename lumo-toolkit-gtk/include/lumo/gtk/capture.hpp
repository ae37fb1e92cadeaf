#pragma once
// Screenshots for the automation host: a widget rendered through its window's own renderer into
// PNG bytes, the widget that stands for a window or a dialog, and the wait for a frame painted
// after a request, so that a screenshot never shows a stale frame.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumo/gtk/forward.hpp"

namespace lumo::gtk {

// PNG bytes, or a failure text ("zero-size window", "empty render node", "no native", ...).
using PngResult = std::expected<std::vector<std::uint8_t>, std::string>;
// Painted (true), not yet (false), or a failure text.
using FrameResult = std::expected<bool, std::string>;

// LUMO_CAPTURE_SCALE, read on every call: a finite number from 0.5 to 4 (white space around it
// allowed), else none.
[[nodiscard]] std::optional<double> capture_scale();

// The widget at its allocated size, rendered by its window's renderer. With a capture scale the
// image is scaled and laid on an opaque background of the current style.
[[nodiscard]] PngResult snapshot_widget_png(GtkWidget* widget);

// The first widget of the subtree (depth first, `widget` itself first) whose CSS name is "sheet".
[[nodiscard]] GtkWidget* find_sheet(GtkWidget* widget);

// What the window registry knows of a root widget shown as a dialog.
struct SheetView {
  GtkWidget* dialog = nullptr;                  // once it exists
  std::optional<std::int64_t> presented_at_us;  // monotonic time of the last presentation
};
// Finds the sheet record of a root widget; none when the root is not a dialog's.
using SheetLookup = std::function<std::optional<SheetView>(GtkWidget* root)>;

[[nodiscard]] PngResult capture_main_window(GtkWidget* main_window);

// Calls `then` once the window of `widget` has painted a frame begun after this call (a redraw is
// queued so that one comes): from that frame's after-paint, while the window's drawing is the one
// just painted, so `then` may capture it but must leave the widgets alone. After `limit_ms`
// without such a frame (a hidden window), or on the next turn without a widget or frame clock,
// it is called all the same.
void after_next_frame(GtkWidget* widget, std::function<void()> then, unsigned limit_ms = 2000);
[[nodiscard]] PngResult capture_dialog(GtkWidget* root, const SheetLookup& sheets);

// The per-widget state of a frame wait.
class CaptureSlot {
 public:
  enum class State : std::uint8_t { Waiting, Painted };
  // False (nothing changed) when this request is already being served; else re-arms.
  bool begin(std::uint32_t request);
  void deliver(std::uint32_t request);
  [[nodiscard]] bool poll() const { return state_ == State::Painted; }

 private:
  bool pending_ = false;
  std::uint32_t request_ = 0;
  State state_ = State::Waiting;
};

// The slot of a widget, made on first use. The entry goes when the widget is finalized, so that
// a new widget at the same address starts afresh.
[[nodiscard]] std::shared_ptr<CaptureSlot> capture_slot_for(GtkWidget* widget);

// Whether a frame has been painted for `request` since it was first asked for: `root` (a dialog's
// root widget, or none for the main window). Dialogs are waited on once presented 400 ms ago.
[[nodiscard]] FrameResult capture_after_frame(GtkWidget* main_window, GtkWidget* root,
                                              std::uint32_t request, const SheetLookup& sheets);

}  // namespace lumo::gtk
