#pragma once
// What the window tests of the settings root view share: finding its pages and their parts.

#include <adwaita.h>
#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>

#include "lumo/core/events.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/runtime.hpp"
#include "window_run.hpp"

namespace lumo::settings::root_test {

using pieces::window_test::widget_of_id;

inline bool mapped(std::string_view id) {
  GtkWidget* w = widget_of_id(id);
  return w != nullptr && gtk_widget_get_mapped(w);
}

inline void tap(std::string_view id) {
  auto node = core::tree::find_by_element_id(id);
  ASSERT_TRUE(node.has_value()) << id;
  core::dispatch_event(node->bits(), core::ev::TappedAt{1, 1});
  reactive::Runtime::drain();
}

inline bool contains(const std::vector<std::string>& texts, std::string_view text) {
  return std::ranges::find(texts, text) != texts.end();
}

inline AdwNavigationView* navigation_view() {
  GtkWidget* stack = widget_of_id("settings_stack");
  // The navigation's widget holds the form of its presentation (here a navigation view) in a bin.
  if (stack != nullptr && ADW_IS_BIN(stack)) stack = adw_bin_get_child(ADW_BIN(stack));
  return stack != nullptr && ADW_IS_NAVIGATION_VIEW(stack) ? ADW_NAVIGATION_VIEW(stack) : nullptr;
}

// The title the navigation view shows for its visible page.
inline std::string shown_title() {
  AdwNavigationView* view = navigation_view();
  AdwNavigationPage* page = view != nullptr ? adw_navigation_view_get_visible_page(view) : nullptr;
  return page != nullptr ? adw_navigation_page_get_title(page) : "";
}

// The child of the navigation view's visible page.
inline GtkWidget* shown_page() {
  AdwNavigationView* view = navigation_view();
  AdwNavigationPage* page = view != nullptr ? adw_navigation_view_get_visible_page(view) : nullptr;
  return page != nullptr ? adw_navigation_page_get_child(page) : nullptr;
}

// The first widget under `widget` that `match` accepts, depth first.
inline GtkWidget* find(GtkWidget* widget, const std::function<bool(GtkWidget*)>& match) {
  if (widget == nullptr) return nullptr;
  if (match(widget)) return widget;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* hit = find(c, match)) return hit;
  }
  return nullptr;
}

// The back button in the header of the navigation view's visible page.
inline GtkWidget* back_button() {
  AdwNavigationView* view = navigation_view();
  AdwNavigationPage* page = view != nullptr ? adw_navigation_view_get_visible_page(view) : nullptr;
  if (page == nullptr) return nullptr;
  return find(GTK_WIDGET(page), [](GtkWidget* w) {
    return GTK_IS_BUTTON(w) && gtk_widget_get_mapped(w) && gtk_widget_has_css_class(w, "back");
  });
}

}  // namespace lumo::settings::root_test
