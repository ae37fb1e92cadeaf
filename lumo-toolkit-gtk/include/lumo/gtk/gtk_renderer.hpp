#pragma once
// The element tree's renderer on GTK: every native kind becomes its GTK or libadwaita widget
// through one table entry per kind (create, update, measure, attach, detach, unmount); updates
// change the existing widget in place; children sit in GtkFixed parents or LumoCells at the frames
// the layout computed. Other kinds come from the registered custom renderers; a kind without one
// shows a placeholder label "⟨kind⟩" after one warning per kind.

#include <memory>
#include <string_view>

#include "lumo/core/renderer.hpp"
#include "lumo/gtk/forward.hpp"

namespace lumo::gtk {

struct GtkHost;

// A tree widget: one strong reference to a GtkWidget (a floating reference is sunk).
class GtkWidgetRef final : public core::NativeWidget {
 public:
  explicit GtkWidgetRef(GtkWidget* widget);
  ~GtkWidgetRef() override;
  GtkWidgetRef(const GtkWidgetRef&) = delete;
  GtkWidgetRef& operator=(const GtkWidgetRef&) = delete;
  [[nodiscard]] GtkWidget* widget() const { return widget_; }
  [[nodiscard]] bool takes_style_classes() const override { return true; }
  // A CSS class of the widget.
  void add_style_class(std::string_view name) override;

 private:
  GtkWidget* widget_;
};

[[nodiscard]] core::WidgetRef wrap_widget(GtkWidget* widget);
// The GtkWidget of a tree widget, or null for a widget of another renderer.
[[nodiscard]] GtkWidget* gtk_widget_of(const core::WidgetRef& widget);

[[nodiscard]] std::unique_ptr<core::RendererServices> make_gtk_renderer(
    std::shared_ptr<GtkHost> host);

}  // namespace lumo::gtk
