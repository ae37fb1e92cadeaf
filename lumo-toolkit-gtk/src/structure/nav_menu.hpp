#pragma once
// The navigation menu: a GtkListBox of rows in a scrolled window, updated in place where a row's
// widgets fit its new content and rebuilt otherwise; selection by the program is silent.

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumo/core/props.hpp"

namespace lumo::gtk::structure {

struct NavMenuState {
  std::uint64_t node = 0;
  GtkListBox* list = nullptr;  // borrowed: the scrolled window owns it
  bool syncing = false;
  std::optional<std::int64_t> selected;  // the selection as last stored
  std::optional<std::int64_t> reported;  // the row last reported to the node
  std::vector<std::optional<std::string>> sections;
  std::vector<std::vector<core::MenuItem>> menus;  // each row's context menu as last applied
  std::size_t row_count = 0;
  std::uint64_t rebuilds = 0;  // full rebuilds, for tests and diagnostics
  // Bumped whenever rows are rebuilt or rewritten in place: a row's content, and so its size, may
  // have changed.
  std::uint64_t row_changes = 0;
  // The navigation description's menu flag as last sent (none: never). The GTK menu gives it no
  // visible effect and raises no menu flag request of its own; it is kept for inspection.
  std::optional<bool> flag;
};

[[nodiscard]] std::shared_ptr<NavMenuState> nav_menu_of(GtkWidget* outer);
// Rewrites row `index` in place; false when its widgets do not fit the content.
bool update_nav_menu_row(GtkListBox* list, std::size_t index, const core::NavMenuRow& row);
void sync_nav_menu_rows(NavMenuState& state, const core::NavMenuProps& props);
void sync_nav_menu_selection(NavMenuState& state, std::optional<std::int64_t> selected);

}  // namespace lumo::gtk::structure
