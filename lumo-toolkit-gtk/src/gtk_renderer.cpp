#include "lumo/gtk/gtk_renderer.hpp"

#include <gtk/gtk.h>

#include <cmath>
#include <limits>
#include <string>

#include "lumo/base/panic.hpp"
#include "lumo/gtk/input.hpp"
#include "lumo/gtk/menus.hpp"
#include "lumo/gtk/motion.hpp"
#include "lumo/gtk/renderers.hpp"
#include "lumo/support/native_kind.hpp"
#include "lumo/support/widget_hooks.hpp"
#include "structure/structure.hpp"

namespace lumo::gtk {

GtkWidgetRef::GtkWidgetRef(GtkWidget* widget) : widget_(widget) {
  if (widget_ != nullptr) g_object_ref_sink(widget_);
}

GtkWidgetRef::~GtkWidgetRef() {
  if (widget_ != nullptr) g_object_unref(widget_);
}

core::WidgetRef wrap_widget(GtkWidget* widget) {
  return std::make_shared<GtkWidgetRef>(widget);
}

GtkWidget* gtk_widget_of(const core::WidgetRef& widget) {
  auto* ref = dynamic_cast<GtkWidgetRef*>(widget.get());
  return ref == nullptr ? nullptr : ref->widget();
}

namespace {

int to_px(double value) {
  if (std::isnan(value) || value <= 0) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  return static_cast<int>(std::lround(value));
}

class GtkRenderer final : public core::RendererServices {
 public:
  explicit GtkRenderer(std::shared_ptr<GtkHost> host) : host_(std::move(host)) {}

  core::WidgetRef create_widget(std::string_view kind, const core::Props& props,
                                std::uint64_t node) override {
    if (GtkWidget* w = structure::create(support::native_kind(kind), props, node)) {
      return wrap_widget(w);
    }
    switch (support::native_kind(kind)) {
      case support::NativeKind::Container:
      case support::NativeKind::NavPage:
      case support::NativeKind::InspectorPane:
      case support::NativeKind::SplitPane: return wrap_widget(gtk_fixed_new());
      case support::NativeKind::Cover: {
        GtkWidget* cover = gtk_fixed_new();
        gtk_widget_set_visible(cover, FALSE);
        return wrap_widget(cover);
      }
      default: break;
    }
    if (const PieceRenderer* renderer = host_->renderer_for(kind); renderer && renderer->create) {
      return wrap_widget(renderer->create(*host_, props, node));
    }
    support::placeholder(kind, "gtk");
    const std::string text = "\u27e8" + std::string(kind) + "\u27e9";
    return wrap_widget(gtk_label_new(text.c_str()));
  }

  void apply_props(const core::WidgetRef& widget, std::string_view kind, const core::Props& props,
                   const core::TransitionRef&) override {
    if (GtkWidget* w = gtk_widget_of(widget); w != nullptr && structure::apply(w, props)) return;
    if (const PieceRenderer* renderer = host_->renderer_for(kind); renderer && renderer->update) {
      if (GtkWidget* w = gtk_widget_of(widget)) renderer->update(w, props);
    }
  }

  void attach_child(const core::WidgetRef& parent, const core::WidgetRef& child,
                    std::size_t index) override {
    GtkWidget* p = gtk_widget_of(parent);
    GtkWidget* c = gtk_widget_of(child);
    if (p == nullptr || c == nullptr || gtk_widget_get_parent(c) != nullptr) return;
    if (structure::attach(p, c, index)) return;
    if (GTK_IS_FIXED(p)) gtk_fixed_put(GTK_FIXED(p), c, 0, 0);
  }

  void detach_child(const core::WidgetRef& parent, const core::WidgetRef& child) override {
    GtkWidget* p = gtk_widget_of(parent);
    GtkWidget* c = gtk_widget_of(child);
    if (p == nullptr || c == nullptr) return;
    if (structure::detach(p, c)) return;
    if (gtk_widget_get_parent(c) != p) return;
    if (GTK_IS_FIXED(p)) gtk_fixed_remove(GTK_FIXED(p), c);
  }

  void remove_widget(const core::WidgetRef& widget) override {
    GtkWidget* w = gtk_widget_of(widget);
    if (w == nullptr) return;
    if (GtkWidget* parent = gtk_widget_get_parent(w)) {
      if (GTK_IS_FIXED(parent)) {
        gtk_fixed_remove(GTK_FIXED(parent), w);
      } else {
        gtk_widget_unparent(w);
      }
    }
    support::run_widget_hooks(w);
  }

  void renderer_unmount(std::string_view kind, const core::WidgetRef& widget) override {
    if (const PieceRenderer* renderer = host_->renderer_for(kind); renderer && renderer->unmount) {
      if (GtkWidget* w = gtk_widget_of(widget)) renderer->unmount(w);
    }
  }

  core::Size measure_widget(const core::WidgetRef& widget, std::string_view kind,
                            core::Proposal proposal) override {
    GtkWidget* w = gtk_widget_of(widget);
    if (w == nullptr) return {};
    if (const PieceRenderer* renderer = host_->renderer_for(kind); renderer && renderer->measure) {
      auto [width, height] = renderer->measure(w, proposal.width);
      return {width, height};
    }
    int min_w = 0, nat_w = 0, min_h = 0, nat_h = 0;
    gtk_widget_measure(w, GTK_ORIENTATION_HORIZONTAL, -1, &min_w, &nat_w, nullptr, nullptr);
    const int for_width = proposal.width ? std::max(to_px(*proposal.width), min_w) : -1;
    gtk_widget_measure(w, GTK_ORIENTATION_VERTICAL, for_width, &min_h, &nat_h, nullptr, nullptr);
    return {static_cast<double>(nat_w), static_cast<double>(nat_h)};
  }

  void place_widget(const core::WidgetRef& widget, core::Rect rect,
                    const core::TransitionRef&) override {
    GtkWidget* w = gtk_widget_of(widget);
    if (w == nullptr) return;
    gtk_widget_set_size_request(w, to_px(rect.width), to_px(rect.height));
    if (GtkWidget* parent = gtk_widget_get_parent(w); parent != nullptr && GTK_IS_FIXED(parent)) {
      gtk_fixed_move(GTK_FIXED(parent), w, std::isnan(rect.x) ? 0 : rect.x,
                     std::isnan(rect.y) ? 0 : rect.y);
    }
  }

  void redraw(const core::WidgetRef& widget, const core::DrawListRef&, double, double) override {
    if (GtkWidget* w = gtk_widget_of(widget)) gtk_widget_queue_draw(w);
  }

  void apply_accessibility(const core::WidgetRef&, const core::AccessibilityRecord&) override {}
  void install_gesture(const core::WidgetRef& widget, std::uint64_t node,
                       core::GestureKind kind) override {
    if (GtkWidget* w = gtk_widget_of(widget)) add_gesture(w, node, static_cast<std::uint8_t>(kind));
  }

  void focus_widget(const core::WidgetRef& widget, bool focus) override {
    if (GtkWidget* w = gtk_widget_of(widget)) gtk::focus_widget(w, focus);
  }

  void set_widget_focusable(const core::WidgetRef& widget, bool focusable,
                            std::uint64_t node) override {
    if (GtkWidget* w = gtk_widget_of(widget)) set_focusable(w, node, focusable);
  }

  void attach_context_menu(const core::WidgetRef& widget,
                           const std::vector<core::MenuItem>& items) override {
    if (GtkWidget* w = gtk_widget_of(widget)) show_context_menu(w, items);
  }

  void attach_context_menu_fn(const core::WidgetRef& widget,
                              const core::MenuProducer& producer) override {
    if (GtkWidget* w = gtk_widget_of(widget)) set_context_menu_producer(w, producer);
  }

  std::optional<double> widget_baseline(const core::WidgetRef& widget, std::string_view kind,
                                        double width, double) override {
    GtkWidget* w = gtk_widget_of(widget);
    if (w == nullptr || !support::kind_has_text_baseline(kind)) return std::nullopt;
    int minimum = 0, natural = 0, min_baseline = -1, nat_baseline = -1;
    gtk_widget_measure(w, GTK_ORIENTATION_VERTICAL, std::isnan(width) ? -1 : to_px(width), &minimum,
                       &natural, &min_baseline, &nat_baseline);
    if (nat_baseline < 0) return std::nullopt;
    return static_cast<double>(nat_baseline);
  }

  void request_widget_size(const core::WidgetRef& widget, double width, double height) override {
    if (GtkWidget* w = gtk_widget_of(widget)) {
      gtk_widget_set_size_request(w, core::clamp_size_request(width),
                                  core::clamp_size_request(height));
    }
  }

  // Scrolled views arrive with the widget factory; until then nothing scrolls.
  void scroll_widget_to_rect(const core::WidgetRef&, core::Rect, bool) override {}

  // The transition's curve and duration drive the animation; with none in force, or with the
  // desktop's animations off, the value is set at once.
  void animate_widget_opacity(const core::WidgetRef& widget, const core::TransitionRef& transition,
                              double opacity) override {
    GtkWidget* w = gtk_widget_of(widget);
    if (w == nullptr) return;
    animate_opacity(w, reduced_motion() ? std::nullopt : animation_spec_of(transition), opacity);
  }

  void animate_widget_transform(const core::WidgetRef& widget, const core::Transform& transform,
                                const core::TransitionRef& transition, double width,
                                double height) override {
    GtkWidget* w = gtk_widget_of(widget);
    if (w == nullptr) return;
    animate_transform(w, transform, reduced_motion() ? std::nullopt : animation_spec_of(transition),
                      width, height);
  }

  std::unique_ptr<core::TickHandle> add_widget_tick_callback(
      const core::WidgetRef& widget, std::move_only_function<void(double)> callback) override {
    return add_frame_callback(gtk_widget_of(widget), std::move(callback));
  }

  core::WidgetRef set_label_selectable(const core::WidgetRef& widget, bool flag) override {
    if (GtkWidget* w = gtk_widget_of(widget); w != nullptr && GTK_IS_LABEL(w)) {
      gtk_label_set_selectable(GTK_LABEL(w), flag);
    }
    return nullptr;
  }

  core::WidgetRef set_entry_secure(const core::WidgetRef& widget,
                                   const core::TextFieldOptions& settings) override {
    if (GtkWidget* w = gtk_widget_of(widget)) configure_entry(w, settings);
    return nullptr;
  }

  void set_widget_cursor(const core::WidgetRef& widget, const core::Cursor& cursor) override {
    if (GtkWidget* w = gtk_widget_of(widget)) {
      const std::string name(core::cursor_name(cursor));
      gtk_widget_set_cursor_from_name(w, name.c_str());
    }
  }

  // Window drag regions arrive with the window shell's drag handling.
  void set_drag_region(const core::WidgetRef&, bool) override {}

  core::WidgetInspection inspect_widget(const core::WidgetRef& widget) override {
    core::WidgetInspection out;
    if (GtkWidget* w = gtk_widget_of(widget)) {
      out.visible = gtk_widget_get_visible(w);
      out.mapped = gtk_widget_get_mapped(w);
      out.sensitive = gtk_widget_get_sensitive(w);
    }
    return out;
  }

 private:
  std::shared_ptr<GtkHost> host_;
};

}  // namespace

std::unique_ptr<core::RendererServices> make_gtk_renderer(std::shared_ptr<GtkHost> host) {
  return std::make_unique<GtkRenderer>(std::move(host));
}

}  // namespace lumo::gtk
