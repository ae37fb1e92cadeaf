#include "lumo/gtk/gtk_renderer.hpp"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <cmath>
#include <limits>
#include <string>

#include "accessibility.hpp"
#include "input/input.hpp"
#include "input/motion.hpp"
#include "lumo/base/int_sizes.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/gtk/menus.hpp"
#include "lumo/gtk/renderers.hpp"
#include "lumo/support/draw_ops.hpp"
#include "lumo/support/native_kind.hpp"
#include "lumo/support/widget_hooks.hpp"
#include "lumo_cell.hpp"
#include "scrolling.hpp"
#include "shell/shell_internal.hpp"
#include "structure/entry_points.hpp"
#include "structure/nav_parts.hpp"
#include "structure/row_cells.hpp"
#include "transfer.hpp"
#include "widget_records.hpp"
#include "widgets/widgets.hpp"

namespace lumo::gtk {

GtkWidgetRef::GtkWidgetRef(GtkWidget* widget) : widget_(widget) {
  if (widget_ != nullptr) g_object_ref_sink(widget_);
}

GtkWidgetRef::~GtkWidgetRef() {
  if (widget_ != nullptr) g_object_unref(widget_);
}

void GtkWidgetRef::add_style_class(std::string_view name) {
  if (widget_ != nullptr) gtk_widget_add_css_class(widget_, std::string(name).c_str());
}

core::WidgetRef wrap_widget(GtkWidget* widget) {
  return std::make_shared<GtkWidgetRef>(widget);
}

GtkWidget* gtk_widget_of(const core::WidgetRef& widget) {
  if (const structure::NavPartRef* part = structure::as_nav_part(widget)) return part->resolve();
  auto* ref = dynamic_cast<GtkWidgetRef*>(widget.get());
  return ref == nullptr ? nullptr : ref->widget();
}

namespace {

// The widget the tree's handle owns: none for a navigation part, whose widget belongs to its
// host. The renderer changes only widgets of this kind; what GTK shows is read through
// gtk_widget_of.
GtkWidget* own_widget(const core::WidgetRef& widget) {
  auto* ref = dynamic_cast<GtkWidgetRef*>(widget.get());
  return ref == nullptr ? nullptr : ref->widget();
}

int to_px(double value) {
  return std::isnan(value) || value <= 0 ? 0 : round_i32(value);
}

class GtkRenderer final : public core::RendererServices {
 public:
  explicit GtkRenderer(std::shared_ptr<GtkHost> host) : host_(std::move(host)) {}

  // Native kinds through their table entry; list cells and other kinds through the renderer
  // table, else the placeholder.
  core::WidgetRef create_widget(std::string_view kind, const core::Props& props,
                                std::uint64_t node) override {
    if (kind == structure::kNavPartKind) {
      if (core::WidgetRef part = structure::make_nav_part(props, node)) return part;
    }
    const support::NativeKind code = support::native_kind(kind);
    GtkWidget* w = nullptr;
    if (const widgets::KindOps& ops = widgets::kind_ops(code); ops.create != nullptr) {
      w = ops.create(kind, props, node);
    } else if (const PieceRenderer* renderer = host_->renderer_for(kind);
               renderer != nullptr && renderer->create) {
      w = renderer->create(*host_, props, node);
    }
    if (w == nullptr) w = widgets::placeholder_label(kind);
    core::WidgetRef ref = wrap_widget(w);
    widgets::widget_kinds().insert(w, code);
    return ref;
  }

  void apply_props(const core::WidgetRef& widget, std::string_view kind, const core::Props& props,
                   const core::TransitionRef&) override {
    // A navigation part learns the widget of its host.
    if (structure::NavPartRef* part = structure::as_nav_part(widget)) {
      if (const auto* host = std::any_cast<std::weak_ptr<core::NativeWidget>>(&props)) {
        if (const core::WidgetRef ref = host->lock(); GtkWidget* h = own_widget(ref)) part->bind(h);
      }
      return;
    }
    GtkWidget* w = own_widget(widget);
    if (w == nullptr) return;
    // A node's drag source or drop target: a GTK controller on its widget.
    if (const auto* source = std::any_cast<std::shared_ptr<core::DragSource>>(&props)) {
      connect_node_drag_source(w, *source);
      return;
    }
    if (const auto* target = std::any_cast<std::shared_ptr<core::DropTarget>>(&props)) {
      connect_node_drop_target(w, *target);
      return;
    }
    if (const widgets::KindOps& ops = widgets::kind_ops(support::native_kind(kind));
        ops.update != nullptr) {
      ops.update(w, props);
      return;
    }
    if (const PieceRenderer* renderer = host_->renderer_for(kind); renderer && renderer->update) {
      renderer->update(w, props);
    }
  }

  // The parent's own kind decides first (pages into navigation hosts, panes into splits); any
  // other parent hands the child to its content widget, a GtkFixed or a LumoCell.
  void attach_child(const core::WidgetRef& parent, const core::WidgetRef& child,
                    std::size_t index) override {
    GtkWidget* p = own_widget(parent);
    GtkWidget* c = own_widget(child);
    if (p == nullptr || c == nullptr || gtk_widget_get_parent(c) != nullptr) return;
    // A window shown as a dialog appears with its first content.
    shell::present_sheet_for_content(p);
    if (const widgets::KindOps& ops = parent_ops(p); ops.attach && ops.attach(p, c, index)) return;
    GtkWidget* content = widgets::content_widget(p);
    if (content == nullptr) return;
    if (GTK_IS_FIXED(content)) {
      gtk_fixed_put(GTK_FIXED(content), c, 0, 0);
    } else if (is_lumo_cell(content)) {
      lumo_cell_add(content, c);
    }
  }

  void detach_child(const core::WidgetRef& parent, const core::WidgetRef& child) override {
    GtkWidget* p = own_widget(parent);
    GtkWidget* c = own_widget(child);
    if (p == nullptr || c == nullptr) return;
    if (const widgets::KindOps& ops = parent_ops(p); ops.detach && ops.detach(p, c)) return;
    GtkWidget* content = widgets::content_widget(p);
    if (content == nullptr || gtk_widget_get_parent(c) != content) return;
    if (GTK_IS_FIXED(content)) {
      gtk_fixed_remove(GTK_FIXED(content), c);
    } else if (is_lumo_cell(content)) {
      lumo_cell_remove_child(content, c);
    }
  }

  // Every per-widget table forgets the widget (the hooks), then its native parent lets go of it;
  // the caller's reference goes with the tree's handle.
  void remove_widget(const core::WidgetRef& widget) override {
    GtkWidget* w = own_widget(widget);
    if (w == nullptr) return;
    if (std::optional<support::NativeKind> kind = widgets::widget_kinds().get(w)) {
      if (const widgets::KindOps& ops = widgets::kind_ops(*kind); ops.unmount) ops.unmount(w);
    }
    // A window's root goes with its window: nothing else would ever take it out of the window.
    shell::forget_window_root(w);
    support::run_widget_hooks(w);
    if (GtkWidget* parent = gtk_widget_get_parent(w)) {
      if (ADW_IS_VIEW_STACK(parent)) {
        adw_view_stack_remove(ADW_VIEW_STACK(parent), w);
      } else if (GTK_IS_FIXED(parent)) {
        gtk_fixed_remove(GTK_FIXED(parent), w);
      } else if (is_lumo_cell(parent)) {
        lumo_cell_remove_child(parent, w);
      }
    }
  }

  void renderer_unmount(std::string_view kind, const core::WidgetRef& widget) override {
    if (const PieceRenderer* renderer = host_->renderer_for(kind); renderer && renderer->unmount) {
      if (GtkWidget* w = own_widget(widget)) renderer->unmount(w);
    }
  }

  core::Size measure_widget(const core::WidgetRef& widget, std::string_view kind,
                            core::Proposal proposal) override {
    GtkWidget* w = own_widget(widget);
    if (w == nullptr) return {};
    if (const widgets::KindOps& ops = widgets::kind_ops(support::native_kind(kind)); ops.measure) {
      if (std::optional<core::Size> size = ops.measure(w, proposal)) return *size;
    } else if (const PieceRenderer* renderer = host_->renderer_for(kind);
               renderer && renderer->measure) {
      auto [width, height] = renderer->measure(w, proposal.width);
      return {width, height};
    }
    // GTK's natural size, unconstrained, with the widget's own size request out of the way.
    const int width = widgets::natural_size(w, GTK_ORIENTATION_HORIZONTAL);
    const int height = widgets::natural_size(w, GTK_ORIENTATION_VERTICAL);
    return {static_cast<double>(width), static_cast<double>(height)};
  }

  // A child of a LumoCell gets its frame in the cell (the cell's allocation sizes it; a host cell
  // stretches its child, so pages keep the size their host gives them). Any other widget is moved
  // in its GtkFixed and gets the frame's size as its size request.
  void place_widget(const core::WidgetRef& widget, core::Rect rect,
                    const core::TransitionRef&) override {
    GtkWidget* w = own_widget(widget);
    if (w == nullptr) return;
    GtkWidget* parent = gtk_widget_get_parent(w);
    const double x = std::isnan(rect.x) ? 0 : rect.x;
    const double y = std::isnan(rect.y) ? 0 : rect.y;
    if (is_lumo_cell(parent)) {
      if (!lumo_cell_is_host(parent)) {
        record_cell_origin(w, static_cast<float>(x), static_cast<float>(y));
        lumo_cell_set_child_frame(parent, w, {rect.x, rect.y, rect.width, rect.height});
      }
      return;
    }
    if (parent != nullptr && GTK_IS_FIXED(parent)) {
      // A transformed child keeps its transform about its new origin; the move alone would drop it.
      record_cell_origin(w, static_cast<float>(x), static_cast<float>(y));
      gtk_fixed_move(GTK_FIXED(parent), w, x, y);
      if (std::optional<core::Transform> transform = current_transform(w);
          transform && !transform->is_identity()) {
        apply_widget_transform(parent, w, *transform, rect.width, rect.height);
      }
    }
    // A negative side would be refused by GTK; it asks for nothing instead.
    gtk_widget_set_size_request(w, std::max(0, round_i32(rect.width)),
                                std::max(0, round_i32(rect.height)));
  }

  void redraw(const core::WidgetRef& widget, const core::DrawListRef& commands, double,
              double) override {
    GtkWidget* w = own_widget(widget);
    if (w == nullptr) return;
    if (commands != nullptr && GTK_IS_DRAWING_AREA(w)) {
      widgets::redraw_canvas(w, support::render_drawing_list(*commands));
    } else {
      gtk_widget_queue_draw(w);
    }
  }

  void apply_accessibility(const core::WidgetRef& widget,
                           const core::AccessibilityRecord& record) override {
    if (GtkWidget* w = gtk_widget_of(widget)) apply_accessible_record(w, record);
  }
  void announce(std::string_view text, std::uint8_t priority) override {
    announce_on(announcement_target(), text, priority);
  }
  void install_gesture(const core::WidgetRef& widget, std::uint64_t node,
                       core::GestureKind kind) override {
    if (GtkWidget* w = own_widget(widget)) add_gesture(w, node, static_cast<std::uint8_t>(kind));
  }

  // The row hosts of lists and trees carry their key; a widget gets one on first asking.
  std::optional<std::uint64_t> row_cell_key(const core::WidgetRef& cell) override {
    GtkWidget* w = own_widget(cell);
    if (w == nullptr) return std::nullopt;
    return structure::claim_row_cell_key(w);
  }

  void focus_widget(const core::WidgetRef& widget, bool focus) override {
    if (GtkWidget* w = own_widget(widget)) gtk::focus_widget(w, focus);
  }

  void set_widget_focusable(const core::WidgetRef& widget, bool focusable,
                            std::uint64_t node) override {
    if (GtkWidget* w = own_widget(widget)) set_focusable(w, node, focusable);
  }

  void attach_context_menu(const core::WidgetRef& widget,
                           const std::vector<core::MenuItem>& items) override {
    if (GtkWidget* w = own_widget(widget)) show_context_menu(w, items);
  }

  void attach_context_menu_fn(const core::WidgetRef& widget,
                              const core::MenuProducer& producer) override {
    if (GtkWidget* w = own_widget(widget)) set_context_menu_producer(w, producer);
  }

  std::optional<double> widget_baseline(const core::WidgetRef& widget, std::string_view kind,
                                        double width, double) override {
    GtkWidget* w = own_widget(widget);
    if (w == nullptr || !support::kind_has_text_baseline(kind)) return std::nullopt;
    int minimum = 0, natural = 0, min_baseline = -1, nat_baseline = -1;
    // Without a width above 0 the height is asked for no particular width.
    gtk_widget_measure(w, GTK_ORIENTATION_VERTICAL, width > 0 ? to_px(width) : -1, &minimum,
                       &natural, &min_baseline, &nat_baseline);
    if (nat_baseline < 0) return std::nullopt;
    return static_cast<double>(nat_baseline);
  }

  // The layout asks a scroll view for the size of its content: the content grows and the view
  // scrolls over it. Other widgets keep the size their frame gives them.
  void request_widget_size(const core::WidgetRef& widget, double width, double height) override {
    if (GtkWidget* w = own_widget(widget)) structure::set_content_size(w, width, height);
  }

  void scroll_widget_to_rect(const core::WidgetRef& widget, core::Rect rect,
                             bool animated) override {
    if (GtkWidget* w = own_widget(widget)) scroll_to_rect(w, rect, animated);
  }

  // The transition's curve and duration drive the animation; with none in force, or with the
  // desktop's animations off, the value is set at once.
  void animate_widget_opacity(const core::WidgetRef& widget, const core::TransitionRef& transition,
                              double opacity) override {
    GtkWidget* w = own_widget(widget);
    if (w == nullptr) return;
    animate_opacity(w, reduced_motion() ? std::nullopt : animation_spec_of(transition), opacity);
  }

  void animate_widget_transform(const core::WidgetRef& widget, const core::Transform& transform,
                                const core::TransitionRef& transition, double width,
                                double height) override {
    GtkWidget* w = own_widget(widget);
    if (w == nullptr) return;
    animate_transform(w, transform, reduced_motion() ? std::nullopt : animation_spec_of(transition),
                      width, height);
  }

  std::unique_ptr<core::TickHandle> add_widget_tick_callback(
      const core::WidgetRef& widget, std::move_only_function<void(double)> callback) override {
    return add_frame_callback(own_widget(widget), std::move(callback));
  }

  core::WidgetRef set_label_selectable(const core::WidgetRef& widget, bool flag) override {
    if (GtkWidget* w = own_widget(widget); w != nullptr && GTK_IS_LABEL(w)) {
      gtk_label_set_selectable(GTK_LABEL(w), flag);
    }
    return nullptr;
  }

  core::WidgetRef set_entry_secure(const core::WidgetRef& widget,
                                   const core::TextFieldOptions& settings) override {
    if (GtkWidget* w = own_widget(widget)) configure_entry(w, settings);
    return nullptr;
  }

  void set_widget_cursor(const core::WidgetRef& widget, const core::Cursor& cursor) override {
    if (GtkWidget* w = own_widget(widget)) {
      const std::string name(core::cursor_name(cursor));
      gtk_widget_set_cursor_from_name(w, name.c_str());
    }
  }

  void set_drag_region(const core::WidgetRef& widget, bool flag) override {
    if (GtkWidget* w = own_widget(widget)) shell::set_drag_region(w, flag);
  }

  // What GTK shows of the widget: read from the widget itself, not from the node's props.
  core::WidgetInspection inspect_widget(const core::WidgetRef& widget) override {
    GtkWidget* w = gtk_widget_of(widget);
    return w != nullptr ? inspect_for_tree(w) : core::WidgetInspection{};
  }

 private:
  // Announcements are made on the main window (the window that shows the root content).
  GtkWidget* announcement_target() const {
    GtkWindow* main = shell::main_window_of(*host_);
    return main != nullptr ? GTK_WIDGET(main) : nullptr;
  }

  static const widgets::KindOps& parent_ops(GtkWidget* parent) {
    static constexpr widgets::KindOps kNone{};
    std::optional<support::NativeKind> kind = widgets::widget_kinds().get(parent);
    return kind ? widgets::kind_ops(*kind) : kNone;
  }

  std::shared_ptr<GtkHost> host_;
};

}  // namespace

std::unique_ptr<core::RendererServices> make_gtk_renderer(std::shared_ptr<GtkHost> host) {
  // The list and tree drivers mount their rows' content into the views' row hosts through it.
  core::list::install_cell_host(structure::make_row_cells());
  return std::make_unique<GtkRenderer>(std::move(host));
}

}  // namespace lumo::gtk
