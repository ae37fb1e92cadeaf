#pragma once
// Navigation hosts: the four forms of a "lumo.nav" widget (tabs, sidebar, view stack, navigation
// view) and the pages attached to them.

#include <adwaita.h>
#include <gtk/gtk.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace lumo::gtk::structure {

enum class NavForm : std::uint8_t { Tabs = 0, Sidebar = 1, ViewStack = 2, Pushed = 3 };

// The three-column sidebar. `hidden` (the sidebar toggle) and `busy` suspend storing the sidebar
// width; `collapsed` follows the host's width with a margin, so that it does not flip back and
// forth at the threshold.
struct SidebarRecord {
  GtkWidget* root = nullptr;  // the LumoCell holding the outer divider
  GtkPaned* outer = nullptr;
  GtkPaned* inner = nullptr;
  std::array<GtkWidget*, 3> cells{};  // slot 0 sidebar, 1 middle column, 2 content
  int sidebar_width = 240;
  int middle_width = 300;
  bool hidden = false;
  bool busy = false;
  bool collapsed = false;
  bool middle_shown = false;
};

struct NavPageEntry {
  GtkWidget* page = nullptr;
  std::uint64_t node = 0;
  GtkWidget* cell = nullptr;  // the cell wrapping the page, where the form wraps it
  AdwNavigationPage* nav_page = nullptr;
  std::uint64_t position = 0;  // the entry position it was attached with (0: none)
};

// Widgets are borrowed: the widget tree owns them, and the host dies with its outer widget.
struct NavHost {
  NavForm form = NavForm::Sidebar;
  std::uint64_t node = 0;
  // The node's widget: a bin that holds the form's widget, so that the form can change under it.
  GtkWidget* outer = nullptr;
  GtkWidget* form_widget = nullptr;
  // The sidebar's middle column as created (its width; whether it shows), for a sidebar made later.
  std::optional<double> middle_width;
  bool middle_visible = true;
  std::vector<NavPageEntry> pages;
  // Set while the program itself changes the host, so that the host's handlers stay silent.
  bool syncing = false;
  // Tabs.
  AdwTabView* tab_view = nullptr;
  AdwTabBar* tab_bar = nullptr;
  GtkWidget* accessory = nullptr;
  std::unordered_map<GtkWidget*, std::string> tab_ids;  // tab cell -> tab id
  std::vector<std::string> ids, titles;
  // View stack.
  AdwViewStack* stack = nullptr;
  GtkWidget* switcher = nullptr;  // its buttons, one per shown page, are the tabs a person clicks
  std::vector<std::optional<std::string>> icons;
  // Navigation view.
  AdwNavigationView* nav_view = nullptr;
  // Sidebar.
  std::shared_ptr<SidebarRecord> sidebar;
};

[[nodiscard]] std::shared_ptr<NavHost> nav_host_of(GtkWidget* outer);

// The sidebar's collapse rule for a host width (true when the record changed).
bool sidebar_collapse_step(SidebarRecord& sidebar, int width);
// Shows the sidebar column exactly when it is neither hidden, busy nor collapsed.
void arrange_sidebar(SidebarRecord& sidebar);

}  // namespace lumo::gtk::structure
