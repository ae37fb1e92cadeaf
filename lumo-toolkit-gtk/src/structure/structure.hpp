#pragma once
// The structural widgets of the renderer: navigation hosts and pages, the navigation menu, lists,
// trees, splits and inspectors. The renderer hands them every node of these kinds; each host keeps
// its parts in a per-widget table that forgets the widget when it is unmounted.

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "lumo/core/props.hpp"
#include "lumo/support/native_kind.hpp"

namespace lumo::gtk::structure {

// The widget of a structural kind (floating), or null when `kind` is not one of them.
[[nodiscard]] GtkWidget* create(support::NativeKind kind, const core::Props& props,
                                std::uint64_t node);
// Applies an update to a structural widget; false when the widget is not one or the props are not
// one of its updates.
bool apply(GtkWidget* widget, const core::Props& props);
// Puts a child into a structural parent (a page into its host, content into a cell or pane);
// false when the parent is not structural.
bool attach(GtkWidget* parent, GtkWidget* child, std::size_t index);
bool detach(GtkWidget* parent, GtkWidget* child);

// Per kind (structure/*.cpp).
[[nodiscard]] GtkWidget* create_list(const core::Props& props, std::uint64_t node);
bool apply_list(GtkWidget* widget, const core::Props& props);
[[nodiscard]] GtkWidget* create_tree(const core::Props& props, std::uint64_t node);
bool apply_tree(GtkWidget* widget, const core::Props& props);
[[nodiscard]] GtkWidget* create_nav(const core::Props& props, std::uint64_t node);
[[nodiscard]] GtkWidget* create_nav_page(const core::Props& props, std::uint64_t node);
bool apply_nav(GtkWidget* widget, const core::Props& props);
bool apply_nav_page(GtkWidget* widget, const core::Props& props);
bool attach_nav_page(GtkWidget* host, GtkWidget* page, std::uint64_t position);
bool detach_nav_page(GtkWidget* host, GtkWidget* page);
[[nodiscard]] GtkWidget* create_nav_menu(const core::Props& props, std::uint64_t node);
bool apply_nav_menu(GtkWidget* widget, const core::Props& props);
[[nodiscard]] GtkWidget* create_split(const core::Props& props, std::uint64_t node);
[[nodiscard]] GtkWidget* create_inspector(const core::Props& props, std::uint64_t node);
// A pane node's widget; `inspector` picks the table it is registered in.
[[nodiscard]] GtkWidget* create_pane(const core::Props& props, std::uint64_t node, bool inspector);
bool apply_panes(GtkWidget* widget, const core::Props& props);
bool attach_pane(GtkWidget* host, GtkWidget* child, std::size_t index);
bool detach_pane(GtkWidget* host, GtkWidget* child);
[[nodiscard]] GtkWidget* create_cover(const core::Props& props, std::uint64_t node);
bool apply_cover(GtkWidget* widget, const core::Props& props);
// Escape on a window: when the cover shown on top is one that Escape dismisses, asks its node to go
// back (ev::BackRequested) and answers true; otherwise false and the key goes on.
bool dismiss_top_cover_on_escape();
[[nodiscard]] GtkWidget* create_list_item(const core::Props& props);
bool apply_list_item(GtkWidget* widget, const core::Props& props);

// Keeps a list view at least one pixel wide. GtkListView lays its rows out in tiles and, on every
// allocation, aborts unless the tiles' union starts at the top; tiles of width 0 are empty and
// left out of the union, so a view allocated 0 wide with rows of some height aborts once its rows
// are split into several tiles. Row hosts ask for no width, so a list that GTK lays out before
// the tree has given it a frame (a list built after the window's first frame, in a GtkFixed with
// no size request yet) would be allocated exactly that.
void keep_list_view_wide(GtkListView* view);

// Whether a list view's item is unbound or torn down because the view leaves the window, asked
// with a widget of the item that is still in the item (or with the view). GTK tears the items of a
// list view down when the view is unrooted and sets new ones up when it is rooted again; it
// unrealizes the view before, and does this while the item's widget is still in the view (items
// that a shrinking model drops leave the view first).
[[nodiscard]] bool leaves_window(GtkListView* view, GtkWidget* child);

// Runs `job` on the main loop once the frame clock of `widget` has painted its next frame; false,
// with nothing queued, when the widget has no frame clock (it is not in a realized window).
bool after_next_paint(GtkWidget* widget, std::function<void()> job);

// Adds a style sheet for the whole display at application priority, once per thread: `installed`
// is the caller's flag. Without a display it does nothing, and a later call tries again.
void install_display_css(bool& installed, const char* css);

// Runs the widget hooks for the widget when it is finalized, so that a table keyed by its address
// never hands a later widget the record of a dead one.
void forget_on_finalize(GtkWidget* widget);

}  // namespace lumo::gtk::structure
