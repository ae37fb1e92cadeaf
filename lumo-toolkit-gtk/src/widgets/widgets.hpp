#pragma once
// The widget factory's kind table: one entry per native kind with the operations the renderer
// dispatches to (create, update, measure, attach, detach, unmount), and the per-widget records of
// the leaf kinds. Every record lives in a StateMap, so the widget hooks run by remove_widget forget
// it.

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "lumo/core/layout.hpp"
#include "lumo/core/props.hpp"
#include "lumo/core/text_style.hpp"
#include "lumo/support/draw_ops.hpp"
#include "lumo/support/native_kind.hpp"
#include "lumo/support/widget_hooks.hpp"

namespace lumo::gtk::widgets {

// A per-widget table read and changed in place, for the records an update touches every time: no
// copy of the record on the way in or out. `find` answers a pointer into the table that stays
// valid until the widget's entry is erased (entries are nodes; other inserts never move them).
// Like support::StateMap it registers a forget hook, so remove_widget drops the entry.
template <class V>
class WidgetTable {
 public:
  WidgetTable() {
    support::register_widget_hook(std::make_shared<const std::function<void(support::WidgetKey)>>(
        [map = map_](support::WidgetKey widget) {
          // Out of the table first: the value's destructor may come back to it.
          auto node = map->extract(widget);
        }));
  }
  [[nodiscard]] V* find(support::WidgetKey widget) {
    auto it = map_->find(widget);
    return it == map_->end() ? nullptr : &it->second;
  }
  [[nodiscard]] const V* find(support::WidgetKey widget) const {
    auto it = map_->find(widget);
    return it == map_->end() ? nullptr : &it->second;
  }
  // The widget's entry, a default value when it had none.
  V& at(support::WidgetKey widget) { return (*map_)[widget]; }
  V& put(support::WidgetKey widget, V value) {
    return map_->insert_or_assign(widget, std::move(value)).first->second;
  }
  void erase(support::WidgetKey widget) { auto node = map_->extract(widget); }
  [[nodiscard]] bool contains(support::WidgetKey widget) const { return map_->contains(widget); }

 private:
  std::shared_ptr<std::unordered_map<support::WidgetKey, V>> map_ =
      std::make_shared<std::unordered_map<support::WidgetKey, V>>();
};

// The operations of one kind. Absent operations fall to the renderer's common path: no create
// (renderer table, then placeholder), no update (nothing changes), no measure (GTK's natural size),
// no attach or detach (the content widget as a GtkFixed or a LumoCell), no unmount.
struct KindOps {
  // A new widget (floating) for the props; never null for a kind that has this operation.
  GtkWidget* (*create)(std::string_view kind, const core::Props& props,
                       std::uint64_t node) = nullptr;
  // Applies an update in place; false when the record or the widget is not of this kind.
  bool (*update)(GtkWidget* widget, const core::Props& update) = nullptr;
  std::optional<core::Size> (*measure)(GtkWidget* widget, core::Proposal proposal) = nullptr;
  // Puts `child` under `parent` (a widget of this kind); false leaves it to the common path.
  bool (*attach)(GtkWidget* parent, GtkWidget* child, std::size_t index) = nullptr;
  bool (*detach)(GtkWidget* parent, GtkWidget* child) = nullptr;
  // Runs in remove_widget before the widget hooks.
  void (*unmount)(GtkWidget* widget) = nullptr;
};

// The entry of a native kind; codes 17 (list cells) and 255 have an empty entry.
[[nodiscard]] const KindOps& kind_ops(support::NativeKind kind);

// The kind each widget of the factory was built for.
[[nodiscard]] support::StateMap<support::NativeKind>& widget_kinds();

// A GtkLabel "⟨kind⟩" after the one warning per kind.
[[nodiscard]] GtkWidget* placeholder_label(std::string_view kind);

// The widget that receives a parent's children: the GtkFixed inside a scrolled window (and its
// viewport), the widget itself otherwise.
[[nodiscard]] GtkWidget* content_widget(GtkWidget* parent);

// ---- per kind (widgets/*.cpp) ------------------------------------------------------------------

GtkWidget* create_container(std::string_view kind, const core::Props& props, std::uint64_t node);
bool update_container(GtkWidget* widget, const core::Props& update);
GtkWidget* create_scroll(std::string_view kind, const core::Props& props, std::uint64_t node);
GtkWidget* create_divider(std::string_view kind, const core::Props& props, std::uint64_t node);
std::optional<core::Size> measure_divider(GtkWidget* widget, core::Proposal proposal);

// Background colour, corner radius and clipping through the widget's own style class
// "lumo-surface-<n>", shared by the widgets of the same rule (one provider per rule on the display,
// at priority 600, taken off when its last widget goes).
void apply_surface_style(GtkWidget* widget, const std::optional<core::Color>& background, bool clip,
                         double radius);
// The declarations of a surface rule: "background-color: rgba(255,0,0,0.5);border-radius: 8px;".
[[nodiscard]] std::string surface_declarations(const std::optional<core::Color>& background,
                                               double radius);

GtkWidget* create_label(std::string_view kind, const core::Props& props, std::uint64_t node);
bool update_label(GtkWidget* widget, const core::Props& update);
std::optional<core::Size> measure_label(GtkWidget* widget, core::Proposal proposal);

GtkWidget* create_button(std::string_view kind, const core::Props& props, std::uint64_t node);
bool update_button(GtkWidget* widget, const core::Props& update);
GtkWidget* create_toggle(std::string_view kind, const core::Props& props, std::uint64_t node);
bool update_toggle(GtkWidget* widget, const core::Props& update);
GtkWidget* create_slider(std::string_view kind, const core::Props& props, std::uint64_t node);
bool update_slider(GtkWidget* widget, const core::Props& update);
GtkWidget* create_text_field(std::string_view kind, const core::Props& props, std::uint64_t node);
bool update_text_field(GtkWidget* widget, const core::Props& update);
std::optional<core::Size> measure_field(GtkWidget* widget, core::Proposal proposal);

GtkWidget* create_progress(std::string_view kind, const core::Props& props, std::uint64_t node);
bool update_progress(GtkWidget* widget, const core::Props& update);
std::optional<core::Size> measure_progress(GtkWidget* widget, core::Proposal proposal);

GtkWidget* create_image(std::string_view kind, const core::Props& props, std::uint64_t node);
bool update_image(GtkWidget* widget, const core::Props& update);
// Shows every picture again whose SVG takes the theme's foreground, after the desktop changed
// between light and dark.
void retint_vector_pictures();

GtkWidget* create_canvas(std::string_view kind, const core::Props& props, std::uint64_t node);
std::optional<core::Size> measure_proposed(GtkWidget* widget, core::Proposal proposal);
// Stores the compiled drawing of a canvas and queues its redraw.
void redraw_canvas(GtkWidget* canvas, support::DrawOps ops);

// How many entries the factory's per-widget tables hold for the widget (diagnostics and tests).
[[nodiscard]] std::size_t factory_records(GtkWidget* widget);
[[nodiscard]] std::size_t leaf_records(GtkWidget* widget);
[[nodiscard]] std::size_t media_records(GtkWidget* widget);
[[nodiscard]] std::size_t surface_records(GtkWidget* widget);

// ---- shared helpers ---------------------------------------------------------------------------

// The theme's foreground: white in the dark style, a 26/255 grey in the light one.
[[nodiscard]] core::Color default_content_color();

// GTK's natural size of a widget in one orientation, unconstrained, and without the size request
// that its last placement left on it.
[[nodiscard]] int natural_size(GtkWidget* widget, GtkOrientation orientation, int for_size = -1);
// Adds a focus controller that reports focus changes of the node.
void add_focus_controller(GtkWidget* widget, std::uint64_t node);

// Set while the renderer itself changes a widget whose signals report user changes, so that the
// handlers stay silent. One cell per widget, shared with its handlers.
using Muted = std::shared_ptr<bool>;
[[nodiscard]] const Muted& muted_cell(GtkWidget* widget);

}  // namespace lumo::gtk::widgets
