// The kind table and what every kind shares: the placeholder, the content widget of a parent,
// rounding, focus controllers and the muted cells of input widgets.
#include <array>

#include "controls/picker.hpp"
#include "controls/text_area.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "signal.hpp"
#include "size_request_scope.hpp"
#include "structure/structure.hpp"
#include "widgets/widgets.hpp"

namespace lumo::gtk::widgets {
namespace {

using K = support::NativeKind;

// Structural kinds are built by the structure hosts; a null widget means props of another type.
GtkWidget* create_structural(std::string_view kind, const core::Props& props, std::uint64_t node) {
  // The structure host gets the first try; the switch below only decides what takes the place of a
  // null answer.
  if (GtkWidget* w = structure::create(support::native_kind(kind), props, node)) return w;
  switch (support::native_kind(kind)) {
    case K::NavPage:
    case K::InspectorPane:
    case K::SplitPane: return gtk_fixed_new();
    case K::Cover: {
      GtkWidget* cover = gtk_fixed_new();
      // Hidden from the start, so that the empty widget does not lie over what is beneath it.
      gtk_widget_set_visible(cover, FALSE);
      return cover;
    }
    default: return placeholder_label(kind);
  }
}

bool update_structural(GtkWidget* widget, const core::Props& update) {
  return structure::apply(widget, update);
}

bool attach_structural(GtkWidget* parent, GtkWidget* child, std::size_t index) {
  return structure::attach(parent, child, index);
}

bool detach_structural(GtkWidget* parent, GtkWidget* child) {
  return structure::detach(parent, child);
}

GtkWidget* create_text_area_kind(std::string_view, const core::Props& props, std::uint64_t node) {
  return build_text_area(props, node);
}

bool update_text_area_kind(GtkWidget* widget, const core::Props& update) {
  gtk::update_text_area(widget, update);
  // Reports success whatever the update contained, as the picker's update below does.
  return true;
}

std::optional<core::Size> measure_text_area_kind(GtkWidget* widget, core::Proposal proposal) {
  // Only the proposed width is passed on; a proposed height has no influence on the result.
  auto [w, h] = gtk::measure_text_area(widget, proposal.width);
  return core::Size{w, h};
}

GtkWidget* create_picker_kind(std::string_view, const core::Props& props, std::uint64_t node) {
  return build_picker(props, node);
}

bool update_picker_kind(GtkWidget* widget, const core::Props& update) {
  gtk::update_picker(widget, update);
  return true;
}

std::optional<core::Size> measure_picker_kind(GtkWidget* widget, core::Proposal proposal) {
  auto [w, h] = gtk::measure_picker(widget, proposal.width);
  return core::Size{w, h};
}

// Lists and trees take the proposal; a navigation menu asks 220 wide and 36 per row + 8 high.
std::optional<core::Size> measure_nav_menu(GtkWidget* widget, core::Proposal proposal) {
  std::uint64_t rows = 0;
  if (GtkWidget* box = GTK_IS_SCROLLED_WINDOW(widget)
                           ? gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(widget))
                           : nullptr) {
    // A scrolled window wraps a child that cannot scroll by itself, such as a list box, in a
    // viewport, so the list box may sit one level deeper.
    if (GTK_IS_VIEWPORT(box)) box = gtk_viewport_get_child(GTK_VIEWPORT(box));
    if (box != nullptr && GTK_IS_LIST_BOX(box)) {
      // GTK answers null for the first index past the end, which ends the count.
      while (gtk_list_box_get_row_at_index(GTK_LIST_BOX(box), static_cast<int>(rows)) != nullptr) {
        ++rows;
      }
    }
  }
  // Each proposed dimension wins on its own. With a width of 300, no height and three rows the
  // answer is 300 by 116 (36 * 3 + 8); without rows, or when no list box is found, the height is
  // 8.
  return core::Size{proposal.width.value_or(220),
                    proposal.height.value_or(36.0 * static_cast<double>(rows) + 8)};
}

// No measure function here; the table adds one afterwards for the kinds that need it.
constexpr KindOps kStructural{.create = create_structural,
                              .update = update_structural,
                              .attach = attach_structural,
                              .detach = detach_structural};

// Built once, on first use, and indexed by the numeric value of the kind. Each kind assigned here
// must therefore be below 25, as the array access is unchecked; a new kind beyond that needs a
// larger array.
const std::array<KindOps, 25>& table() {
  static const std::array<KindOps, 25> ops = [] {
    std::array<KindOps, 25> t{};
    auto at = [&t](K kind) -> KindOps& { return t[static_cast<std::size_t>(kind)]; };
    at(K::Container) = {.create = create_container, .update = update_container};
    at(K::Label) = {.create = create_label, .update = update_label, .measure = measure_label};
    at(K::Button) = {.create = create_button, .update = update_button};
    at(K::Toggle) = {.create = create_toggle, .update = update_toggle};
    at(K::Slider) = {.create = create_slider, .update = update_slider, .measure = measure_field};
    at(K::TextField) = {
        .create = create_text_field, .update = update_text_field, .measure = measure_field};
    at(K::TextArea) = {.create = create_text_area_kind,
                       .update = update_text_area_kind,
                       .measure = measure_text_area_kind};
    at(K::Picker) = {
        .create = create_picker_kind, .update = update_picker_kind, .measure = measure_picker_kind};
    // Operations not named, such as the update of a divider or a scroll, keep the default of
    // KindOps.
    at(K::Divider) = {.create = create_divider, .measure = measure_divider};
    at(K::Scroll) = {.create = create_scroll};
    at(K::Image) = {.create = create_image, .update = update_image};
    at(K::Progress) = {
        .create = create_progress, .update = update_progress, .measure = measure_progress};
    at(K::Canvas) = {.create = create_canvas, .measure = measure_proposed};
    for (K kind : {K::Nav, K::NavPage, K::NavMenu, K::List, K::Tree, K::Cover, K::Inspector,
                   K::InspectorPane, K::Split, K::SplitPane, K::ListItem}) {
      at(kind) = kStructural;
    }
    // These have to follow the loop, which assigns the whole record and would wipe out a measure
    // function set earlier.
    at(K::NavMenu).measure = measure_nav_menu;
    at(K::List).measure = measure_proposed;
    at(K::Tree).measure = measure_proposed;
    return t;
  }();
  return ops;
}

}  // namespace

// The returned reference stays valid for the whole run, since both the table and the empty record
// are static. A list cell and a code outside the table get the empty record, so callers have to
// check an operation before using it.
const KindOps& kind_ops(support::NativeKind kind) {
  static constexpr KindOps kNone{};
  const auto code = static_cast<std::size_t>(kind);
  if (kind == K::ListCell || code >= table().size()) return kNone;
  return table()[code];
}

support::StateMap<support::NativeKind>& widget_kinds() {
  // One map per thread, so a widget has to be looked up on the thread that recorded it.
  thread_local support::StateMap<support::NativeKind> kinds;
  return kinds;
}

// Declared ahead because factory_records uses it before its definition.
WidgetTable<Muted>& muted_cells();

// Adds up the records kept for a widget: each contains gives 0 or 1, and the leaf, media and
// surface counts are added. A result of 0 means that none of these tables knows the widget.
std::size_t factory_records(GtkWidget* widget) {
  return widget_kinds().contains(widget) + muted_cells().contains(widget) + leaf_records(widget) +
         media_records(widget) + surface_records(widget);
}

// Reports the kind through support::placeholder and shows its name in angle brackets, so the gap
// is visible in the window.
GtkWidget* placeholder_label(std::string_view kind) {
  support::placeholder(kind, "gtk");
  const std::string text = "\u27e8" + std::string(kind) + "\u27e9";
  return gtk_label_new(text.c_str());
}

// Finds the widget that really holds the children. A parent that is null or not a scrolled window
// is returned as it is, a viewport without a child is itself the answer, and an empty scrolled
// window gives null.
GtkWidget* content_widget(GtkWidget* parent) {
  if (parent == nullptr || !GTK_IS_SCROLLED_WINDOW(parent)) return parent;
  GtkWidget* child = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(parent));
  if (child != nullptr && GTK_IS_VIEWPORT(child)) {
    if (GtkWidget* inner = gtk_viewport_get_child(GTK_VIEWPORT(child))) return inner;
  }
  return child;
}

int natural_size(GtkWidget* widget, GtkOrientation orientation, int for_size) {
  // Named so that it lives until the function returns and thus spans the measure call; an unnamed
  // temporary would end on this line.
  const SizeRequestScope own(widget);
  int minimum = 0, natural = 0;
  gtk_widget_measure(widget, orientation, for_size, &minimum, &natural, nullptr, nullptr);
  return natural;
}

// The handlers capture only the node id, not the widget, so they hold no reference to it. GTK also
// sends enter and leave when focus moves into or out of a descendant, so a composite control
// reports focus as one unit.
void add_focus_controller(GtkWidget* widget, std::uint64_t node) {
  GtkEventController* focus = gtk_event_controller_focus_new();
  connect<void(GtkEventControllerFocus*)>(focus, "enter", [node](GtkEventControllerFocus*) {
    emit_event(node, core::ev::FocusChanged{true});
  });
  connect<void(GtkEventControllerFocus*)>(focus, "leave", [node](GtkEventControllerFocus*) {
    emit_event(node, core::ev::FocusChanged{false});
  });
  // The widget takes ownership of the controller, so there is no unref here.
  gtk_widget_add_controller(widget, focus);
}

WidgetTable<Muted>& muted_cells() {
  thread_local WidgetTable<Muted> cells;
  return cells;
}

const Muted& muted_cell(GtkWidget* widget) {
  Muted& cell = muted_cells().at(widget);
  // The flag is made on first request and starts as false. Later calls for the same widget find
  // the same shared flag, so a handler that keeps a copy of the pointer sees changes made through
  // any other copy.
  if (cell == nullptr) cell = std::make_shared<bool>(false);
  return cell;
}

}  // namespace lumo::gtk::widgets
