#pragma once
// RendererServices: the toolkit operations the element tree calls in the same call as each tree
// change. The GTK renderer implements it; tests use testing::RecordingRenderer, which records every
// call. The tree owns its renderer and hands it nothing but widgets and values, so no operation
// here can reach back into the tree.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/props.hpp"
#include "lumo/core/widget.hpp"

namespace lumo::core {

class RendererServices {
 public:
  virtual ~RendererServices() = default;

  // Creates the widget of a new node by its piece kind and applies the initial props; its signals
  // carry `node` (the packed NodeId). Kinds without a widget answer nullptr.
  virtual WidgetRef create_widget(std::string_view kind, const Props& props,
                                  std::uint64_t node) = 0;
  // Updates a widget by piece kind; values of a type the kind does not know are left alone.
  virtual void apply_props(const WidgetRef& widget, std::string_view kind, const Props& props,
                           const TransitionRef& transition) = 0;
  // Mounts `child` under `parent` at a native position (counting the parent's native children).
  virtual void attach_child(const WidgetRef& parent, const WidgetRef& child, std::size_t index) = 0;
  virtual void detach_child(const WidgetRef& parent, const WidgetRef& child) = 0;
  // Removes the widget from its native parent and drops the renderer's reference.
  virtual void remove_widget(const WidgetRef& widget) = 0;
  // Runs the unmount operation of the custom renderer registered for the kind, if any.
  virtual void renderer_unmount(std::string_view kind, const WidgetRef& widget) = 0;
  virtual Size measure_widget(const WidgetRef& widget, std::string_view kind,
                              Proposal proposal) = 0;
  virtual void place_widget(const WidgetRef& widget, Rect rect,
                            const TransitionRef& transition) = 0;
  // Keeps the drawing commands for the canvas widget and queues a repaint.
  virtual void redraw(const WidgetRef& widget, const DrawListRef& commands, double width,
                      double height) = 0;
  virtual void apply_accessibility(const WidgetRef& widget, const AccessibilityRecord& record) = 0;
  // Adds the native recogniser of a gesture kind; its events carry `node`.
  virtual void install_gesture(const WidgetRef& widget, std::uint64_t node, GestureKind kind) = 0;
  virtual WidgetInspection inspect_widget(const WidgetRef& widget) = 0;
  // The baseline of a widget laid out at the given size, measured from its top; none when the
  // widget has no text baseline.
  virtual std::optional<double> widget_baseline(const WidgetRef& widget, std::string_view kind,
                                                double width, double height) = 0;

  // Layout, scrolling and animation.

  // Asks the widget for that minimum size (see clamp_size_request for the integer sides).
  virtual void request_widget_size(const WidgetRef& widget, double width, double height) = 0;
  // Scrolls a scrolled window by the least amount that shows the rectangle.
  virtual void scroll_widget_to_rect(const WidgetRef& widget, Rect rect, bool animated) = 0;
  // Animates to the opacity with the transition, or sets it at once without one.
  virtual void animate_widget_opacity(const WidgetRef& widget, const TransitionRef& transition,
                                      double opacity) = 0;
  virtual void animate_widget_transform(const WidgetRef& widget, const Transform& transform,
                                        const TransitionRef& transition, double width,
                                        double height) = 0;
  // A frame-clock tick callback (called with the frame time in seconds); cancel removes it.
  virtual std::unique_ptr<TickHandle> add_widget_tick_callback(
      const WidgetRef& widget, std::move_only_function<void(double)> callback) = 0;
  // Mode switches; a non-null answer is a replacement widget of another native class.
  virtual WidgetRef set_label_selectable(const WidgetRef& widget, bool flag) = 0;
  virtual WidgetRef set_entry_secure(const WidgetRef& widget, const TextFieldOptions& settings) = 0;
  virtual void set_widget_cursor(const WidgetRef& widget, const Cursor& cursor) = 0;
  // Makes the widget a region that moves its window when dragged with the primary button.
  virtual void set_drag_region(const WidgetRef& widget, bool flag) = 0;

  // The key under which lists and trees record the row a native cell shows: the same for the
  // same cell every time, never reused for another cell. None for a widget that cannot be a cell
  // (a renderer without native lists keeps this default).
  virtual std::optional<std::uint64_t> row_cell_key(const WidgetRef& /*cell*/) {
    return std::nullopt;
  }

  // Focus and context menus. A renderer without these (a measuring-only back end) keeps the
  // defaults, which leave the widget as it is.
  //
  // Focuses the widget (when it is not mapped yet, once it is) or, with `focus` false, clears the
  // window's focus when it is on the widget or inside it.
  virtual void focus_widget(const WidgetRef& /*widget*/, bool /*focus*/) {}
  // Makes the widget focusable or not; its focus changes are reported as focus events for `node`.
  virtual void set_widget_focusable(const WidgetRef& /*widget*/, bool /*focusable*/,
                                    std::uint64_t /*node*/) {}
  // A popover menu of `items` opened by the secondary button and by a long press.
  virtual void attach_context_menu(const WidgetRef& /*widget*/,
                                   const std::vector<MenuItem>& /*items*/) {}
  // The same with items made by `producer` each time the menu opens.
  virtual void attach_context_menu_fn(const WidgetRef& /*widget*/,
                                      const MenuProducer& /*producer*/) {}
  // An announcement to assistive technology on the main window's content widget (priority 0
  // medium, 1 high), where the toolkit and the accessibility bus offer it.
  virtual void announce(std::string_view /*text*/, std::uint8_t /*priority*/) {}
  // Installs the application menu bar; a toolkit renderer completes it with the standard menus
  // (menu::merge_standard_menus with its platform's convention).
  virtual void install_menu_bar(const std::vector<MenuItem>& /*entries*/) {}
  // Places and removes entries of the header bar of the window that shows `owner`'s toolbar
  // (model/toolbar.hpp); false when the bar was not changed.
  virtual bool apply_toolbar_changes(std::uint64_t /*owner*/,
                                     const std::vector<ToolbarBarChange>& /*changes*/) {
    return false;
  }
  // Changes one shown toolbar entry; false when it was not applied.
  virtual bool apply_toolbar_update(std::uint64_t /*owner*/, const ToolbarItemUpdate& /*update*/) {
    return false;
  }
};

// A size request side as the toolkit takes it: rounded, clamped to the i32 range, NaN as 0.
[[nodiscard]] std::int32_t clamp_size_request(double side);
// The toolkit name of a cursor: its custom name when set, else the named cursor of its code
// ("default" for an unknown code).
[[nodiscard]] std::string_view cursor_name(const Cursor& cursor);

}  // namespace lumo::core
