// Dispatch of the structural kinds, and what every host shares.
#include "structure/structure.hpp"

#include <utility>

#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/support/widget_hooks.hpp"
#include "lumo_cell.hpp"
#include "signal.hpp"

namespace lumo::gtk::structure {

// Null can also mean that the props do not fit the kind: create_tree, for one, returns null unless
// it is given TreeProps.
GtkWidget* create(support::NativeKind kind, const core::Props& props, std::uint64_t node) {
  using K = support::NativeKind;
  switch (kind) {
    case K::Nav: return create_nav(props, node);
    case K::NavPage: return create_nav_page(props, node);
    case K::NavMenu: return create_nav_menu(props, node);
    case K::List: return create_list(props, node);
    case K::Tree: return create_tree(props, node);
    case K::Cover: return create_cover(props, node);
    case K::Inspector: return create_inspector(props, node);
    case K::InspectorPane: return create_pane(props, node, true);
    case K::Split: return create_split(props, node);
    case K::SplitPane: return create_pane(props, node, false);
    case K::ListItem: return create_list_item(props);
    default: return nullptr;
  }
}

bool apply(GtkWidget* widget, const core::Props& props) {
  // The first handler that accepts ends the chain, so a handler has to return false for widgets it
  // does not own; apply_tree does so when the widget has no TreeHost, before it queues any work.
  return apply_list(widget, props) || apply_tree(widget, props) || apply_nav(widget, props) ||
         apply_nav_page(widget, props) || apply_nav_menu(widget, props) ||
         apply_panes(widget, props) || apply_cover(widget, props) || apply_list_item(widget, props);
}

bool attach(GtkWidget* parent, GtkWidget* child, std::size_t index) {
  // Page positions run one ahead of child indexes: child 0 is attached at position 1.
  if (attach_nav_page(parent, child, index + 1)) return true;
  if (attach_pane(parent, child, index)) return true;
  // A cell takes no index, because the element tree places its children at layout.
  if (is_lumo_cell(parent)) {
    lumo_cell_add(parent, child);
    return true;
  }
  return false;
}

bool detach(GtkWidget* parent, GtkWidget* child) {
  if (detach_nav_page(parent, child)) return true;
  if (detach_pane(parent, child)) return true;
  if (is_lumo_cell(parent)) {
    lumo_cell_remove_child(parent, child);
    return true;
  }
  return false;
}

void keep_list_view_wide(GtkListView* view) {
  // The -1 leaves the height unrequested, so only the width gets a minimum.
  gtk_widget_set_size_request(GTK_WIDGET(view), 1, -1);
}

bool leaves_window(GtkListView* view, GtkWidget* child) {
  // An unrealized view alone is not enough, since a view that was never shown is unrealized too;
  // the root shows that the widget is still in a window. Rows dropped from a live view fail the
  // first test.
  return !gtk_widget_get_realized(GTK_WIDGET(view)) && gtk_widget_get_root(child) != nullptr;
}

bool after_next_paint(GtkWidget* widget, std::function<void()> job) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(widget);
  if (clock == nullptr) return false;
  // The handler's id is known only once connect returns, after the closure is built, so both share
  // it through this box.
  auto handler = std::make_shared<gulong>(0);
  *handler = connect<void(GdkFrameClock*)>(clock, "after-paint",
                                           [handler, job = std::move(job)](GdkFrameClock* c) {
                                             // Disconnecting makes this run once; otherwise every
                                             // later frame would post the job again.
                                             g_signal_handler_disconnect(c, *handler);
                                             post_idle_job(job);
                                           });
  return true;
}

void install_display_css(bool& installed, const char* css) {
  GdkDisplay* display = gdk_display_get_default();
  if (installed || display == nullptr) return;
  installed = true;
  const auto provider = Ref<GtkCssProvider>::adopt(gtk_css_provider_new());
  gtk_css_provider_load_from_string(provider.get(), css);
  // The display holds its own reference to the provider, so the sheet outlives the local one.
  gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider.get()),
                                             GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

void forget_on_finalize(GtkWidget* widget) {
  // Each call adds another notification, so calling twice for one widget would run its hooks
  // twice.
  g_object_weak_ref(
      G_OBJECT(widget), [](gpointer, GObject* gone) { support::run_widget_hooks(gone); }, nullptr);
}

}  // namespace lumo::gtk::structure
