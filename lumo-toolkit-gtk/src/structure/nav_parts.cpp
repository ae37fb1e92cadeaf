// Navigation parts: tab buttons and menu rows standing in for nodes, looked up when asked for.
#include "structure/nav_parts.hpp"

#include <adwaita.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lumo/base/panic.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/structure_props.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "structure/nav_host.hpp"
#include "structure/nav_menu.hpp"

namespace lumo::gtk::structure {
namespace {

// The parts bound to each host; a part leaves its list when it goes.
std::unordered_map<GtkWidget*, std::vector<NavPartRef*>>& bound_parts() {
  thread_local std::unordered_map<GtkWidget*, std::vector<NavPartRef*>> table;
  return table;
}

// What the sizes of a menu's rows follow, as seen after a painted frame: the list's size and
// whether it shows, the rows' contents, the selected row (a theme may draw it taller) and the
// toolkit's settings (fonts, their resolution, the theme). A row changes size only when one of
// these changed.
struct MenuLook {
  bool mapped = false;
  int width = 0;
  int height = 0;
  std::uint64_t row_changes = 0;
  std::size_t row_count = 0;
  std::int64_t selected = -1;
  std::uint64_t settings_changes = 0;
  bool operator==(const MenuLook&) const = default;
};

// How many times the settings of the widget's display have changed since they were first watched
// here.
std::uint64_t settings_changes(GtkWidget* widget) {
  thread_local std::uint64_t changes = 0;
  GtkSettings* settings = gtk_widget_get_settings(widget);
  if (settings != nullptr &&
      g_object_get_data(G_OBJECT(settings), "lumo-nav-parts-settings") == nullptr) {
    g_object_set_data(G_OBJECT(settings), "lumo-nav-parts-settings", GINT_TO_POINTER(1));
    g_signal_connect(settings, "notify",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) { ++changes; }), nullptr);
  }
  return changes;
}

MenuLook look_of(const NavMenuState& menu) {
  GtkWidget* list = GTK_WIDGET(menu.list);
  GtkListBoxRow* selected = gtk_list_box_get_selected_row(menu.list);
  return MenuLook{.mapped = gtk_widget_get_mapped(list) != 0,
                  .width = gtk_widget_get_width(list),
                  .height = gtk_widget_get_height(list),
                  .row_changes = menu.row_changes,
                  .row_count = menu.row_count,
                  .selected = selected != nullptr ? gtk_list_box_row_get_index(selected) : -1,
                  .settings_changes = settings_changes(list)};
}

// Per menu host: the look at the last report, and what the next frame looks at again. GTK may
// allocate a change a frame after it was made, so a change is looked at in two frames.
struct MenuReport {
  std::optional<MenuLook> last;
  bool all_again = false;          // the look changed: every row once more
  std::vector<std::int64_t> rows;  // the rows a selection moved between, once more
};

std::unordered_map<GtkWidget*, MenuReport>& menu_reports() {
  thread_local std::unordered_map<GtkWidget*, MenuReport> table;
  return table;
}

void forget_part(NavPartRef* part) {
  auto& table = bound_parts();
  for (auto it = table.begin(); it != table.end();) {
    std::erase(it->second, part);
    if (it->second.empty()) {
      menu_reports().erase(it->first);
      it = table.erase(it);
    } else {
      it = std::next(it);
    }
  }
}

// The rows of a navigation menu by index, in one walk over the list's children (a list box keeps
// its row widgets in row order; its headers are children too, and are skipped).
std::vector<GtkWidget*> menu_rows(const NavMenuState& menu) {
  std::vector<GtkWidget*> rows;
  rows.reserve(menu.row_count);
  for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(menu.list));
       c != nullptr && rows.size() < menu.row_count; c = gtk_widget_get_next_sibling(c)) {
    if (GTK_IS_LIST_BOX_ROW(c)) rows.push_back(c);
  }
  return rows;
}

// The menu rows whose parts a frame looks at: none when the menu looks as at the last report
// (`only` empty), the rows the selection left and reached when only it moved, else every row
// (`only` unset).
bool rows_to_report(GtkWidget* host, const NavMenuState& menu,
                    std::optional<std::vector<std::int64_t>>& only) {
  const MenuLook now = look_of(menu);
  MenuReport& report = menu_reports()[host];
  std::vector<std::int64_t> rows = std::exchange(report.rows, {});
  bool changed = !report.last;
  if (report.last) {
    MenuLook same_selection = now;
    same_selection.selected = report.last->selected;
    changed = same_selection != *report.last;
    if (now.selected != report.last->selected) {
      for (std::int64_t row : {report.last->selected, now.selected}) {
        if (row < 0) continue;
        rows.push_back(row);
        report.rows.push_back(row);
      }
    }
  }
  const bool all = changed || report.all_again;
  report.all_again = changed;
  report.last = now;
  if (all) return true;
  if (rows.empty()) return false;
  only = std::move(rows);
  return true;
}

void report_sizes(GdkFrameClock*, gpointer data) {
  auto* host = static_cast<GtkWidget*>(data);
  lumo::ffi_guard([&] {
    auto it = bound_parts().find(host);
    if (it == bound_parts().end()) return;
    // A menu's rows are looked at only when something their sizes follow changed: this runs
    // after every painted frame, and a sidebar may hold hundreds of rows.
    std::optional<std::vector<std::int64_t>> only;
    if (std::shared_ptr<NavMenuState> shown = nav_menu_of(host)) {
      if (!rows_to_report(host, *shown, only)) return;
    }
    // A copy: a report runs the tree, which may let parts go.
    const std::vector<NavPartRef*> parts = it->second;
    // The menu's rows are looked up once per frame rather than once per part. Until a report
    // reaches the tree the copy is current; after one, parts may have gone and the rows may have
    // changed, so each part is checked and the rows are looked up again.
    std::shared_ptr<NavMenuState> menu;
    std::vector<GtkWidget*> rows;
    bool looked_up = false;
    bool tree_ran = false;
    for (NavPartRef* part : parts) {
      // Once the tree ran, a part in the copy may be gone: checked before it is touched.
      if (tree_ran) {
        auto now = bound_parts().find(host);
        if (now == bound_parts().end()) return;
        if (std::ranges::find(now->second, part) == now->second.end()) continue;
      }
      const std::uint64_t index = part->index();
      if (only && std::ranges::find(*only, static_cast<std::int64_t>(index)) == only->end()) {
        continue;
      }
      bool reported = false;
      if (only) {
        reported = part->report_size();
      } else {
        if (!looked_up) {
          menu = nav_menu_of(host);
          rows = menu ? menu_rows(*menu) : std::vector<GtkWidget*>{};
          looked_up = true;
        }
        reported = menu ? part->report_size_of(index < rows.size() ? rows[index] : nullptr)
                        : part->report_size();
      }
      if (reported) {
        tree_ran = true;
        looked_up = false;
      }
    }
  });
}

void hook_clock(GtkWidget* host) {
  GdkFrameClock* clock = gtk_widget_get_frame_clock(host);
  if (clock == nullptr || g_object_get_data(G_OBJECT(host), "lumo-nav-parts") != nullptr) return;
  g_object_set_data(G_OBJECT(host), "lumo-nav-parts", host);
  // Disconnected when the host goes.
  g_signal_connect_object(clock, "after-paint", G_CALLBACK(report_sizes), host, G_CONNECT_DEFAULT);
}

// The buttons of a view switcher, in the order of its visible pages.
void collect_buttons(GtkWidget* widget, std::vector<GtkWidget*>& out) {
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    if (GTK_IS_BUTTON(c)) {
      out.push_back(c);
    } else {
      collect_buttons(c, out);
    }
  }
}

GtkWidget* switcher_button(const NavHost& host, std::uint64_t index) {
  if (host.stack == nullptr || host.switcher == nullptr) return nullptr;
  // The page of row `index` is named "p" + (index + 1); hidden pages have no button.
  const std::string name = "p" + std::to_string(index + 1);
  GtkWidget* child = adw_view_stack_get_child_by_name(host.stack, name.c_str());
  if (child == nullptr) return nullptr;
  std::size_t position = 0;
  bool found = false;
  for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(host.stack)); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    AdwViewStackPage* page = adw_view_stack_get_page(host.stack, c);
    if (page == nullptr) continue;
    if (c == child) {
      found = adw_view_stack_page_get_visible(page);
      break;
    }
    if (adw_view_stack_page_get_visible(page)) ++position;
  }
  if (!found) return nullptr;
  std::vector<GtkWidget*> buttons;
  collect_buttons(host.switcher, buttons);
  return position < buttons.size() ? buttons[position] : nullptr;
}

}  // namespace

NavPartRef::NavPartRef(std::uint64_t node, std::uint64_t index) : node_(node), index_(index) {
  g_weak_ref_init(&host_, nullptr);
}

NavPartRef::~NavPartRef() {
  forget_part(this);
  g_weak_ref_clear(&host_);
}

void NavPartRef::bind(GtkWidget* host) {
  forget_part(this);
  g_weak_ref_set(&host_, host);
  bound_parts()[host].push_back(this);
  // A new part has reported nothing yet: the next frame looks at every row.
  menu_reports().erase(host);
  if (gtk_widget_get_realized(host)) {
    hook_clock(host);
  } else if (g_object_get_data(G_OBJECT(host), "lumo-nav-parts-realize") == nullptr) {
    g_object_set_data(G_OBJECT(host), "lumo-nav-parts-realize", host);
    g_signal_connect(host, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) { hook_clock(w); }),
                     nullptr);
  }
}

GtkWidget* NavPartRef::resolve() const {
  auto* host = static_cast<GtkWidget*>(g_weak_ref_get(const_cast<GWeakRef*>(&host_)));
  if (host == nullptr) return nullptr;
  GtkWidget* found = nullptr;
  if (std::shared_ptr<NavMenuState> menu = nav_menu_of(host)) {
    if (index_ < menu->row_count && index_ <= G_MAXINT) {
      found = GTK_WIDGET(gtk_list_box_get_row_at_index(menu->list, static_cast<int>(index_)));
    }
  } else if (std::shared_ptr<NavHost> nav = nav_host_of(host)) {
    found = switcher_button(*nav, index_);
  }
  g_object_unref(host);
  return found;
}

bool NavPartRef::report_size() {
  return report_size_of(resolve());
}

bool NavPartRef::report_size_of(GtkWidget* widget) {
  const bool shown = widget != nullptr && gtk_widget_get_mapped(widget);
  const int width = shown ? gtk_widget_get_width(widget) : 0;
  const int height = shown ? gtk_widget_get_height(widget) : 0;
  if (width == last_width_ && height == last_height_) return false;
  last_width_ = width;
  last_height_ = height;
  emit_event(node_, core::ev::Resized{.width = static_cast<double>(width),
                                      .height = static_cast<double>(height)});
  return true;
}

core::WidgetRef make_nav_part(const core::Props& props, std::uint64_t node) {
  const auto* position = std::any_cast<core::NavPagePosition>(&props);
  if (position == nullptr) return nullptr;
  return std::make_shared<NavPartRef>(node, position->position);
}

NavPartRef* as_nav_part(const core::WidgetRef& widget) {
  return dynamic_cast<NavPartRef*>(widget.get());
}

}  // namespace lumo::gtk::structure
