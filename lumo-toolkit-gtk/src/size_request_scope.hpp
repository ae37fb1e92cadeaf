#pragma once
// A widget measured as itself: the size request that the renderer sets on a placed widget (the
// frame its parent gave it) is held off for the scope, so that a measure answers for the proposal
// alone and not for wherever the widget was put last.

#include <gtk/gtk.h>

namespace lumo::gtk {

class [[nodiscard]] SizeRequestScope {
 public:
  explicit SizeRequestScope(GtkWidget* widget) : widget_(widget) {
    gtk_widget_get_size_request(widget, &width_, &height_);
    if (held()) gtk_widget_set_size_request(widget, -1, -1);
  }
  ~SizeRequestScope() {
    if (held()) gtk_widget_set_size_request(widget_, width_, height_);
  }
  SizeRequestScope(const SizeRequestScope&) = delete;
  SizeRequestScope& operator=(const SizeRequestScope&) = delete;

 private:
  [[nodiscard]] bool held() const { return width_ >= 0 || height_ >= 0; }

  GtkWidget* widget_;
  int width_ = -1;
  int height_ = -1;
};

}  // namespace lumo::gtk
