// Navigation hosts: tabs, a three-column sidebar, a view stack with a switcher and a navigation
// view; their pages, the host commands, the tab events and the page sizes.
#include "structure/nav_host.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "flag_scope.hpp"
#include "icons.hpp"
#include "lumo/base/int_sizes.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/core/structure_props.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo/support/widget_hooks.hpp"
#include "lumo_cell.hpp"
#include "signal.hpp"
#include "structure/structure.hpp"

namespace lumo::gtk::structure {
namespace {

bool theme_has(const char* icon) {
  GdkDisplay* display = gdk_display_get_default();
  return display != nullptr &&
         gtk_icon_theme_has_icon(gtk_icon_theme_get_for_display(display), icon) != 0;
}

// The icon of a switcher entry without one of its own: a transparent square in the private icon
// cache, so that the titles stay aligned and no "missing image" glyph is drawn. None when there
// is no cache to put it in.
constexpr const char* kBlank = "lumo-blank-symbolic";

const char* blank_symbolic_icon() {
  if (theme_has(kBlank)) return kBlank;
  const auto dir = icon_cache_dir();
  if (!dir) return nullptr;
  const auto pixbuf = Ref<GdkPixbuf>::adopt(gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, 16, 16));
  if (!pixbuf) return nullptr;
  gdk_pixbuf_fill(pixbuf.get(), 0);
  if (!save_png_atomically(pixbuf.get(), *dir / (std::string(kBlank) + ".symbolic.png"))) {
    return nullptr;
  }
  refresh_icon_theme();
  return theme_has(kBlank) ? kBlank : nullptr;
}

// A switcher entry's icon: the given one when the theme has it, else the blank one.
const char* stack_icon(const std::vector<std::optional<std::string>>& icons, std::size_t i) {
  if (i < icons.size() && icons[i] && theme_has(icons[i]->c_str())) return icons[i]->c_str();
  return blank_symbolic_icon();
}

// Hides the switcher's images that show the blank icon and shows the others: a hidden image takes
// no room, so a title without an icon stands in the middle of its button instead of beside an
// empty square.
void hide_blank_icons(GtkWidget* widget) {
  if (widget == nullptr) return;
  if (GTK_IS_IMAGE(widget) &&
      gtk_image_get_storage_type(GTK_IMAGE(widget)) == GTK_IMAGE_ICON_NAME) {
    const char* name = gtk_image_get_icon_name(GTK_IMAGE(widget));
    const bool shown = name == nullptr || std::string_view(name) != kBlank;
    gtk_widget_set_visible(widget, shown);
    // The switcher wraps the image with its badge dot (unused here); the wrapper would still take
    // the spacing beside the title.
    GtkWidget* parent = gtk_widget_get_parent(widget);
    if (parent != nullptr && std::string_view(gtk_widget_get_css_name(parent)) == "indicatorbin") {
      gtk_widget_set_visible(parent, shown);
    }
    return;
  }
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    hide_blank_icons(child);
  }
}

// A view stack shows each of its pages to assistive technologies as a tab panel holding the page's
// widget, but leaves that widget's own accessible parent and next sibling to the widget tree: its
// next sibling is then the stack's next child, and a panel seems to hold every page after its own
// one, the one on view among them. The cell is put under its panel, as the last of its children;
// a cell taken out of the stack is given back to the widget tree first.
void put_under_panel(AdwViewStackPage* page, GtkWidget* cell) {
  gtk_accessible_set_accessible_parent(GTK_ACCESSIBLE(cell), GTK_ACCESSIBLE(page), nullptr);
}

void leave_panel(GtkWidget* cell) {
  gtk_accessible_set_accessible_parent(GTK_ACCESSIBLE(cell), nullptr, nullptr);
}

struct PageInfo {
  std::uint64_t node = 0;
  std::string title = "Lumo";
  std::uint8_t column = 2;
  std::optional<std::uint64_t> position;
};

support::StateMap<std::shared_ptr<NavHost>>& nav_hosts() {
  thread_local support::StateMap<std::shared_ptr<NavHost>> table;
  return table;
}
support::StateMap<PageInfo>& nav_pages() {
  thread_local support::StateMap<PageInfo> table;
  return table;
}

int min_width(GtkWidget* widget) {
  int minimum = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_HORIZONTAL, -1, &minimum, nullptr, nullptr, nullptr);
  return minimum;
}

// The page entries of the host on a slot get the cell's size.
void emit_page_sizes(const std::weak_ptr<NavHost>& weak, std::uint8_t slot, int width, int height) {
  auto host = weak.lock();
  if (!host) return;
  std::vector<std::uint64_t> nodes;
  for (const NavPageEntry& entry : host->pages) {
    const std::uint8_t column = nav_pages().get(entry.page).value_or(PageInfo{}).column;
    if (column == slot) nodes.push_back(entry.node);
  }
  for (std::uint64_t node : nodes) {
    emit_event(node, core::ev::Resized{.width = static_cast<double>(width),
                                       .height = static_cast<double>(height)});
  }
}

// A cell wrapping one page: its sizes go to that page's node.
GtkWidget* page_cell(GtkWidget* page, std::uint64_t node) {
  GtkWidget* cell = lumo_cell_new_host();
  lumo_cell_add(cell, page);
  lumo_cell_set_host_callback(
      cell, dedup_size_callback([node](int width, int height) {
        emit_event(node, core::ev::Resized{.width = double(width), .height = double(height)});
      }));
  return cell;
}

// ---- forms ------------------------------------------------------------------------------------

GtkWidget* build_tabs(NavHost& host, const core::TabConfig& config,
                      const std::weak_ptr<NavHost>& weak) {
  host.form = NavForm::Tabs;
  host.tab_view = adw_tab_view_new();
  gtk_widget_set_vexpand(GTK_WIDGET(host.tab_view), TRUE);
  host.tab_bar = adw_tab_bar_new();
  adw_tab_bar_set_view(host.tab_bar, host.tab_view);
  adw_tab_bar_set_autohide(host.tab_bar, FALSE);
  host.accessory = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_widget_set_visible(host.accessory, FALSE);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(box), host.accessory);
  gtk_box_append(GTK_BOX(box), GTK_WIDGET(host.tab_bar));
  gtk_box_append(GTK_BOX(box), GTK_WIDGET(host.tab_view));
  if (config.allow_new) {
    GtkWidget* button = gtk_button_new_from_icon_name("list-add-symbolic");
    gtk_widget_set_tooltip_text(button, config.new_tab_text.c_str());
    gtk_accessible_update_property(GTK_ACCESSIBLE(button), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   config.new_tab_text.c_str(), -1);
    connect<void(GtkButton*)>(button, "clicked", [weak](GtkButton*) {
      if (auto h = weak.lock()) {
        emit_event(h->node, core::ev::Custom{.text = {}, .name = "lumo:tab-new", .value = 0});
      }
    });
    adw_tab_bar_set_end_action_widget(host.tab_bar, button);
  }
  connect<gboolean(AdwTabView*, AdwTabPage*)>(
      host.tab_view, "close-page", [weak](AdwTabView* view, AdwTabPage* page) {
        auto h = weak.lock();
        if (!h || h->syncing) return gboolean(FALSE);
        // The user asked: the core decides, and closes the page by detaching it.
        adw_tab_view_close_page_finish(view, page, FALSE);
        auto it = h->tab_ids.find(adw_tab_page_get_child(page));
        if (it != h->tab_ids.end()) {
          emit_event(h->node,
                     core::ev::Custom{.text = it->second, .name = "lumo:tab-close", .value = 0});
        }
        return gboolean(TRUE);
      });
  connect<void(AdwTabView*, AdwTabPage*, int)>(
      host.tab_view, "page-reordered", [weak](AdwTabView*, AdwTabPage* page, int position) {
        auto h = weak.lock();
        if (!h || h->syncing) return;
        auto it = h->tab_ids.find(adw_tab_page_get_child(page));
        if (it == h->tab_ids.end()) return;
        emit_event(h->node, core::ev::Custom{.text = it->second,
                                             .name = "lumo:tab-move",
                                             .value = static_cast<double>(position)});
      });
  connect<void(GObject*, GParamSpec*)>(
      host.tab_view, "notify::selected-page", [weak](GObject* view, GParamSpec*) {
        auto h = weak.lock();
        if (!h || h->syncing) return;
        AdwTabPage* page = adw_tab_view_get_selected_page(ADW_TAB_VIEW(view));
        if (page == nullptr) return;
        emit_event(h->node, core::ev::Selected{.selected = adw_tab_view_get_page_position(
                                                   ADW_TAB_VIEW(view), page)});
      });
  return box;
}

GtkWidget* build_view_stack(NavHost& host, const std::weak_ptr<NavHost>& weak) {
  host.form = NavForm::ViewStack;
  host.stack = ADW_VIEW_STACK(adw_view_stack_new());
  gtk_widget_set_vexpand(GTK_WIDGET(host.stack), TRUE);
  GtkWidget* switcher = adw_view_switcher_new();
  adw_view_switcher_set_policy(ADW_VIEW_SWITCHER(switcher), ADW_VIEW_SWITCHER_POLICY_WIDE);
  adw_view_switcher_set_stack(ADW_VIEW_SWITCHER(switcher), host.stack);
  host.switcher = switcher;
  gtk_widget_set_halign(switcher, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_top(switcher, 6);
  gtk_widget_set_margin_bottom(switcher, 6);
  // Many pages scroll the switcher sideways instead of widening the window: the window's width
  // chooses the presentation, so the presentation must not choose the window's width.
  GtkWidget* strip = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(strip), GTK_POLICY_AUTOMATIC,
                                 GTK_POLICY_NEVER);
  gtk_scrolled_window_set_propagate_natural_height(GTK_SCROLLED_WINDOW(strip), TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(strip), switcher);
  // The viewport gives the switcher its natural width, so that titles are not cut short.
  if (GtkWidget* viewport = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(strip));
      GTK_IS_SCROLLABLE(viewport)) {
    gtk_scrollable_set_hscroll_policy(GTK_SCROLLABLE(viewport), GTK_SCROLL_NATURAL);
  }
  // The switcher makes a button when a page comes; this handler, connected after the switcher's
  // own, finds it made.
  const auto pages = Ref<GtkSelectionModel>::adopt(adw_view_stack_get_pages(host.stack));
  connect<void(GListModel*, guint, guint, guint)>(
      pages.get(), "items-changed",
      [switcher](GListModel*, guint, guint, guint) { hide_blank_icons(switcher); });
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_append(GTK_BOX(box), strip);
  gtk_box_append(GTK_BOX(box), GTK_WIDGET(host.stack));
  connect<void(GObject*, GParamSpec*)>(
      host.stack, "notify::visible-child-name", [weak](GObject* stack, GParamSpec*) {
        auto h = weak.lock();
        if (!h || h->syncing) return;
        const char* name = adw_view_stack_get_visible_child_name(ADW_VIEW_STACK(stack));
        if (name == nullptr || name[0] != 'p') return;
        std::string_view digits(name + 1);
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        std::uint64_t n = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
        if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size() ||
            n < 1) {
          return;
        }
        emit_event(h->node, core::ev::Selected{.selected = static_cast<std::int64_t>(n - 1)});
      });
  return box;
}

// Inside a dialog whose content has a header of its own (a window presented as a dialog), a
// pushed page's header, with its back button and the dialog's close button, takes the place of the
// dialog's header: one header at a time. The root page keeps the dialog's.
void sync_dialog_header(AdwNavigationView* view) {
  GtkWidget* dialog = gtk_widget_get_ancestor(GTK_WIDGET(view), ADW_TYPE_DIALOG);
  if (dialog == nullptr) return;
  GtkWidget* content = adw_dialog_get_child(ADW_DIALOG(dialog));
  if (content == nullptr || !ADW_IS_TOOLBAR_VIEW(content)) return;
  GListModel* stack = adw_navigation_view_get_navigation_stack(view);
  const bool pushed = g_list_model_get_n_items(stack) > 1;
  g_object_unref(stack);
  if (adw_toolbar_view_get_reveal_top_bars(ADW_TOOLBAR_VIEW(content)) == pushed) {
    adw_toolbar_view_set_reveal_top_bars(ADW_TOOLBAR_VIEW(content), !pushed);
  }
}

// Escape, Alt+Left and the Back key pop the shown view's pushed page wherever the focus is in the
// window, as its header's back button does (the view's own keys act only while the focus is
// inside it, and after a push the focus is often elsewhere, on a tab or on no control). They run
// after the focused control's own handling, so an entry or a popover keeps its Escape.
gboolean pop_shown_view(GtkWidget* widget, GVariant*, gpointer) {
  return lumo::ffi_guard(gboolean{FALSE}, [&]() -> gboolean {
    auto* view = ADW_NAVIGATION_VIEW(widget);
    if (!gtk_widget_get_mapped(widget)) return FALSE;
    AdwNavigationPage* top = adw_navigation_view_get_visible_page(view);
    if (top == nullptr || adw_navigation_view_get_previous_page(view, top) == nullptr ||
        !adw_navigation_page_get_can_pop(top)) {
      return FALSE;
    }
    return adw_navigation_view_pop(view);
  });
}

void add_back_keys(AdwNavigationView* view) {
  GtkEventController* shortcuts = gtk_shortcut_controller_new();
  gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(shortcuts), GTK_SHORTCUT_SCOPE_GLOBAL);
  const std::pair<guint, GdkModifierType> keys[] = {{GDK_KEY_Escape, GdkModifierType(0)},
                                                    {GDK_KEY_Left, GDK_ALT_MASK},
                                                    {GDK_KEY_Back, GdkModifierType(0)}};
  for (const auto& [key, modifiers] : keys) {
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(shortcuts),
        gtk_shortcut_new(gtk_keyval_trigger_new(key, modifiers),
                         gtk_callback_action_new(pop_shown_view, nullptr, nullptr)));
  }
  gtk_widget_add_controller(GTK_WIDGET(view), shortcuts);
}

GtkWidget* build_nav_view(NavHost& host, const std::weak_ptr<NavHost>& weak) {
  host.form = NavForm::Pushed;
  host.nav_view = ADW_NAVIGATION_VIEW(adw_navigation_view_new());
  add_back_keys(host.nav_view);
  connect<void(AdwNavigationView*, GParamSpec*)>(
      host.nav_view, "notify::visible-page",
      [](AdwNavigationView* view, GParamSpec*) { sync_dialog_header(view); });
  connect<void(GtkWidget*)>(GTK_WIDGET(host.nav_view), "map",
                            [](GtkWidget* view) { sync_dialog_header(ADW_NAVIGATION_VIEW(view)); });
  connect<void(AdwNavigationView*, AdwNavigationPage*)>(
      host.nav_view, "popped", [weak](AdwNavigationView*, AdwNavigationPage* page) {
        auto h = weak.lock();
        if (!h) return;
        // A pushed page leaves the view by itself once popped, and its cell goes with it: the
        // entry forgets both, so that detaching the page later touches neither.
        for (NavPageEntry& entry : h->pages) {
          if (entry.nav_page == page) {
            entry.nav_page = nullptr;
            entry.cell = nullptr;
          }
        }
        if (h->syncing) return;
        emit_event(h->node, core::ev::BackRequested{.source = core::BackSource::Popped});
      });
  return GTK_WIDGET(host.nav_view);
}

// F6 and Shift+F6 move the focus to the next or previous pane that shows (the sidebar, the middle
// column, the content; or a view stack's switcher and its page), into its first control (the
// sidebar's list puts it on its chosen row, the switcher on its chosen page's button), as in
// GNOME's applications. The controller runs before the dividers' own F6, which would cycle between
// their two children only.
struct PaneCycle {
  std::function<std::vector<GtkWidget*>(GtkWidget*)> panes;  // those that show, in order
  bool backward = false;
};

// Puts the focus in `pane`: on a switcher's chosen button, else on the pane's first control.
void focus_pane(GtkWidget* pane) {
  for (GtkWidget* w = pane; w != nullptr;) {
    if (ADW_IS_VIEW_SWITCHER(w)) {
      for (GtkWidget* b = gtk_widget_get_first_child(w); b; b = gtk_widget_get_next_sibling(b)) {
        if (GTK_IS_TOGGLE_BUTTON(b) && gtk_widget_get_mapped(b) &&
            gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b)) && gtk_widget_grab_focus(b)) {
          return;
        }
      }
      break;
    }
    w = gtk_widget_get_first_child(w);
  }
  gtk_widget_child_focus(pane, GTK_DIR_TAB_FORWARD);
}

gboolean cycle_pane_focus(GtkWidget* widget, GVariant*, gpointer data) {
  return lumo::ffi_guard(gboolean{FALSE}, [&]() -> gboolean {
    const auto* cycle = static_cast<PaneCycle*>(data);
    GtkRoot* root = gtk_widget_get_root(widget);
    if (root == nullptr || !gtk_widget_get_mapped(widget)) return FALSE;
    const std::vector<GtkWidget*> panes = cycle->panes(widget);
    if (panes.empty()) return FALSE;
    GtkWidget* focus = gtk_root_get_focus(root);
    std::size_t at = panes.size();
    for (std::size_t i = 0; i < panes.size(); ++i) {
      if (focus != nullptr && (focus == panes[i] || gtk_widget_is_ancestor(focus, panes[i])))
        at = i;
    }
    const std::size_t n = panes.size();
    const std::size_t next = at == n ? (cycle->backward ? n - 1 : 0)
                                     : (cycle->backward ? (at + n - 1) % n : (at + 1) % n);
    focus_pane(panes[next]);
    return TRUE;
  });
}

// Whether a pane shows, with room for its controls.
bool pane_shows(GtkWidget* pane) {
  return pane != nullptr && gtk_widget_get_mapped(pane) && gtk_widget_get_width(pane) > 0;
}

void add_pane_cycling(GtkWidget* root, std::function<std::vector<GtkWidget*>(GtkWidget*)> panes) {
  GtkEventController* shortcuts = gtk_shortcut_controller_new();
  // Anywhere in the window: after a dialog closes the focus may be on no control at all.
  gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(shortcuts), GTK_SHORTCUT_SCOPE_GLOBAL);
  gtk_event_controller_set_propagation_phase(shortcuts, GTK_PHASE_CAPTURE);
  for (GdkModifierType modifiers : {GdkModifierType(0), GDK_SHIFT_MASK}) {
    gtk_shortcut_controller_add_shortcut(
        GTK_SHORTCUT_CONTROLLER(shortcuts),
        gtk_shortcut_new(
            gtk_keyval_trigger_new(GDK_KEY_F6, modifiers),
            gtk_callback_action_new(cycle_pane_focus, new PaneCycle{panes, modifiers != 0},
                                    [](gpointer data) { delete static_cast<PaneCycle*>(data); })));
  }
  gtk_widget_add_controller(root, shortcuts);
}

void post_sidebar_position(GtkPaned* paned, int position) {
  post_idle_job_at(kPriorityDefault, [ref = std::make_unique<WeakRef<GtkPaned>>(paned), position] {
    if (const auto p = ref->get()) gtk_paned_set_position(p.get(), position);
  });
}

// The sizes of a sidebar column go to its pages' nodes, once per new size from now on.
void report_slot_sizes(const std::weak_ptr<NavHost>& weak, SidebarRecord& sidebar,
                       std::uint8_t slot) {
  lumo_cell_set_host_callback(sidebar.cells[slot],
                              dedup_size_callback([weak, slot](int width, int height) {
                                emit_page_sizes(weak, slot, width, height);
                              }));
}

GtkWidget* build_sidebar(NavHost& host, const std::weak_ptr<NavHost>& weak) {
  host.form = NavForm::Sidebar;
  auto sidebar = std::make_shared<SidebarRecord>();
  const std::optional<double> w = host.middle_width;
  const bool visible = host.middle_visible;
  for (GtkWidget*& cell : sidebar->cells) cell = lumo_cell_new_host();
  gtk_widget_add_css_class(sidebar->cells[0], "sidebar-pane");
  gtk_widget_set_size_request(sidebar->cells[0], 160, -1);
  gtk_widget_set_size_request(sidebar->cells[1], w ? truncate_i32(std::fmin(*w, 220)) : 220, -1);
  sidebar->middle_shown = w.has_value() && visible;
  gtk_widget_set_visible(sidebar->cells[1], sidebar->middle_shown);
  gtk_widget_set_size_request(sidebar->cells[2], 200, -1);
  sidebar->inner = GTK_PANED(gtk_paned_new(GTK_ORIENTATION_HORIZONTAL));
  sidebar->outer = GTK_PANED(gtk_paned_new(GTK_ORIENTATION_HORIZONTAL));
  sidebar->middle_width = w ? truncate_i32(*w) : 300;
  gtk_paned_set_start_child(sidebar->inner, sidebar->cells[1]);
  gtk_paned_set_end_child(sidebar->inner, sidebar->cells[2]);
  gtk_paned_set_start_child(sidebar->outer, sidebar->cells[0]);
  gtk_paned_set_end_child(sidebar->outer, GTK_WIDGET(sidebar->inner));
  for (GtkPaned* paned : {sidebar->inner, sidebar->outer}) {
    gtk_paned_set_resize_start_child(paned, FALSE);
    gtk_paned_set_resize_end_child(paned, TRUE);
    gtk_paned_set_shrink_start_child(paned, FALSE);
    gtk_paned_set_shrink_end_child(paned, FALSE);
  }
  gtk_paned_set_position(sidebar->inner, sidebar->middle_width);
  gtk_paned_set_position(sidebar->outer, 240);
  sidebar->root = lumo_cell_new_host();
  lumo_cell_add(sidebar->root, GTK_WIDGET(sidebar->outer));
  std::weak_ptr<SidebarRecord> weak_sidebar = sidebar;
  lumo_cell_set_host_callback(
      sidebar->root, std::make_shared<const CellHostCallback>([weak_sidebar](int width, int) {
        auto s = weak_sidebar.lock();
        if (s && sidebar_collapse_step(*s, width)) {
          post_idle_job([weak_sidebar] {
            if (auto r = weak_sidebar.lock()) arrange_sidebar(*r);
          });
        }
      }));
  for (std::uint8_t slot = 0; slot < 3; ++slot) report_slot_sizes(weak, *sidebar, slot);
  connect<void(GObject*, GParamSpec*)>(
      sidebar->outer, "notify::position", [weak_sidebar](GObject*, GParamSpec*) {
        auto s = weak_sidebar.lock();
        if (!s) return;
        const int p = gtk_paned_get_position(s->outer);
        if (p > 400) {
          post_sidebar_position(s->outer, 400);
        } else if (p >= 160 && !s->hidden && !s->busy && !s->collapsed) {
          const int m = min_width(GTK_WIDGET(s->inner));
          if (p + m + 1 < gtk_widget_get_width(GTK_WIDGET(s->outer))) s->sidebar_width = p;
        }
      });
  connect<void(GObject*, GParamSpec*)>(
      sidebar->inner, "notify::position", [weak_sidebar](GObject*, GParamSpec*) {
        auto s = weak_sidebar.lock();
        if (!s) return;
        const int p = gtk_paned_get_position(s->inner);
        const int limit = std::max(s->middle_width, 560);
        if (p > limit) {
          post_sidebar_position(s->inner, limit);
        } else if (p >= 220 && s->middle_shown) {
          const int m = min_width(s->cells[2]);
          if (p + m + 1 < gtk_widget_get_width(GTK_WIDGET(s->inner))) s->middle_width = p;
        }
      });
  add_pane_cycling(sidebar->root, [weak_sidebar](GtkWidget*) {
    std::vector<GtkWidget*> panes;
    if (auto s = weak_sidebar.lock()) {
      for (GtkWidget* cell : s->cells) {
        if (pane_shows(cell)) panes.push_back(cell);
      }
    }
    return panes;
  });
  host.sidebar = sidebar;
  return sidebar->root;
}

void select_page(NavHost& host, std::uint64_t index) {
  const FlagScope syncing(host.syncing);
  if (host.form == NavForm::Tabs) {
    if (index < static_cast<std::uint64_t>(adw_tab_view_get_n_pages(host.tab_view))) {
      adw_tab_view_set_selected_page(
          host.tab_view, adw_tab_view_get_nth_page(host.tab_view, static_cast<int>(index)));
    }
  } else if (host.form == NavForm::ViewStack) {
    const std::string name = "p" + std::to_string(index + 1);
    if (adw_view_stack_get_child_by_name(host.stack, name.c_str()) != nullptr) {
      adw_view_stack_set_visible_child_name(host.stack, name.c_str());
    }
  }
}

void apply_titles(NavHost& host, const core::NavCommand::Titles& titles) {
  host.ids = titles.ids;
  host.titles = titles.titles;
  host.icons = titles.icons;
  if (host.form == NavForm::Tabs) {
    const int n = adw_tab_view_get_n_pages(host.tab_view);
    for (int i = 0; i < n; ++i) {
      AdwTabPage* page = adw_tab_view_get_nth_page(host.tab_view, i);
      auto it = host.tab_ids.find(adw_tab_page_get_child(page));
      if (it == host.tab_ids.end()) continue;
      auto key = std::ranges::find(host.ids, it->second);
      const auto j = static_cast<std::size_t>(key - host.ids.begin());
      if (key != host.ids.end() && j < host.titles.size()) {
        adw_tab_page_set_title(page, host.titles[j].c_str());
      }
    }
  } else if (host.form == NavForm::ViewStack) {
    for (std::size_t i = 0; i < host.titles.size(); ++i) {
      const std::string name = "p" + std::to_string(i + 1);
      GtkWidget* child = adw_view_stack_get_child_by_name(host.stack, name.c_str());
      if (child == nullptr) continue;
      AdwViewStackPage* page = adw_view_stack_get_page(host.stack, child);
      adw_view_stack_page_set_title(page, host.titles[i].c_str());
      adw_view_stack_page_set_icon_name(page, stack_icon(host.icons, i));
    }
    hide_blank_icons(host.switcher);
  }
}

// The view stack's pages in the order of the host's entries: the k-th shown page is named
// "p" + (k + 1) again, so that a selection by index and the switcher's order follow the entries.
// The pages already named after their place keep it; from the first one that is not on, the pages
// are taken out and put back whole, in order (a stack adds at the end), so that removing the last
// page or the pages from the last one back renames nothing. The visible one stays visible.
void rename_view_stack(NavHost& host) {
  const FlagScope syncing(host.syncing);
  GtkWidget* visible = adw_view_stack_get_visible_child(host.stack);
  std::vector<GtkWidget*> cells;
  std::size_t kept = 0;
  for (const NavPageEntry& entry : host.pages) {
    if (entry.cell == nullptr) continue;
    AdwViewStackPage* page = adw_view_stack_get_page(host.stack, entry.cell);
    if (page == nullptr || !adw_view_stack_page_get_visible(page)) continue;
    if (cells.empty()) {
      const char* name = adw_view_stack_page_get_name(page);
      if (name != nullptr && name == "p" + std::to_string(kept + 1)) {
        ++kept;
        continue;
      }
    }
    cells.push_back(GTK_WIDGET(g_object_ref(entry.cell)));
    leave_panel(entry.cell);
    adw_view_stack_remove(host.stack, entry.cell);
  }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    const std::size_t k = kept + i;
    const std::string name = "p" + std::to_string(k + 1);
    AdwViewStackPage* page = adw_view_stack_add_named(host.stack, cells[i], name.c_str());
    put_under_panel(page, cells[i]);
    const PageInfo info = [&] {
      for (const NavPageEntry& entry : host.pages) {
        if (entry.cell == cells[i]) return nav_pages().get(entry.page).value_or(PageInfo{});
      }
      return PageInfo{};
    }();
    adw_view_stack_page_set_title(
        page, k < host.titles.size() ? host.titles[k].c_str() : info.title.c_str());
    adw_view_stack_page_set_icon_name(page, stack_icon(host.icons, k));
  }
  if (visible != nullptr && gtk_widget_get_parent(visible) == GTK_WIDGET(host.stack)) {
    adw_view_stack_set_visible_child(host.stack, visible);
  }
  for (GtkWidget* cell : cells) g_object_unref(cell);
  hide_blank_icons(host.switcher);
}

void reorder_pages(NavHost& host, const std::vector<std::uint64_t>& order) {
  std::vector<NavPageEntry> pages;
  for (std::uint64_t index : order) {
    if (index < host.pages.size()) pages.push_back(host.pages[index]);
  }
  host.pages = std::move(pages);
  if (host.form == NavForm::ViewStack) {
    rename_view_stack(host);
    return;
  }
  if (host.form != NavForm::Tabs) return;
  const FlagScope syncing(host.syncing);
  for (std::size_t i = 0; i < host.pages.size(); ++i) {
    if (host.pages[i].cell == nullptr) continue;
    AdwTabPage* page = adw_tab_view_get_page(host.tab_view, host.pages[i].cell);
    if (page != nullptr) adw_tab_view_reorder_page(host.tab_view, page, static_cast<int>(i));
  }
}

void toggle_sidebar(SidebarRecord& sidebar) {
  sidebar.hidden = !sidebar.hidden;
  sidebar.busy = false;
  arrange_sidebar(sidebar);
}

}  // namespace

bool sidebar_collapse_step(SidebarRecord& sidebar, int width) {
  if (width < 1 || sidebar.busy) return false;
  const int b = min_width(GTK_WIDGET(sidebar.inner));
  bool collapsed = sidebar.collapsed;
  if (sidebar.collapsed) {
    if (width >= b + sidebar.sidebar_width + 25) collapsed = false;
  } else if (width < b + min_width(sidebar.cells[0]) + 1) {
    collapsed = true;
  }
  if (collapsed == sidebar.collapsed) return false;
  sidebar.collapsed = collapsed;
  return true;
}

void arrange_sidebar(SidebarRecord& sidebar) {
  const bool visible = !sidebar.hidden && !sidebar.busy && !sidebar.collapsed;
  if (gtk_widget_get_visible(sidebar.cells[0]) != visible) {
    gtk_widget_set_visible(sidebar.cells[0], visible);
  }
  if (visible) gtk_paned_set_position(sidebar.outer, sidebar.sidebar_width);
}

std::shared_ptr<NavHost> nav_host_of(GtkWidget* widget) {
  return nav_hosts().get(widget).value_or(nullptr);
}

namespace {

// The form's widget for a presentation, made under the host's bin in place of the one before.
void build_form(NavHost& host, core::NavPresentation presentation,
                const std::optional<core::TabConfig>& tabs) {
  const std::weak_ptr<NavHost> weak = nav_hosts().get(host.outer).value_or(nullptr);
  host.tab_view = nullptr;
  host.tab_bar = nullptr;
  host.accessory = nullptr;
  host.stack = nullptr;
  host.switcher = nullptr;
  host.nav_view = nullptr;
  host.sidebar.reset();
  GtkWidget* form = nullptr;
  if (tabs) {
    form = build_tabs(host, *tabs, weak);
  } else if (presentation >= core::NavPresentation::Tabs) {
    form = build_view_stack(host, weak);
    // The switcher's strip and the page on view are the panes (the form's box holds both).
    add_pane_cycling(form, [](GtkWidget* box) {
      std::vector<GtkWidget*> panes;
      for (GtkWidget* c = gtk_widget_get_first_child(box); c; c = gtk_widget_get_next_sibling(c)) {
        GtkWidget* pane =
            ADW_IS_VIEW_STACK(c) ? adw_view_stack_get_visible_child(ADW_VIEW_STACK(c)) : c;
        if (pane_shows(pane)) panes.push_back(pane);
      }
      return panes;
    });
  } else if (presentation == core::NavPresentation::Stack) {
    form = build_nav_view(host, weak);
  } else {
    form = build_sidebar(host, weak);
  }
  host.form_widget = form;
  adw_bin_set_child(ADW_BIN(host.outer), form);
}

bool attach_entry(NavHost& host, GtkWidget* page, std::uint64_t fallback_position);

// Takes a page widget out of whatever holds it in the form (a cell, the tab view's accessory box).
void take_out(GtkWidget* page) {
  GtkWidget* parent = gtk_widget_get_parent(page);
  if (parent == nullptr) return;
  if (is_lumo_cell(parent)) {
    lumo_cell_remove_child(parent, page);
  } else if (GTK_IS_BOX(parent)) {
    gtk_box_remove(GTK_BOX(parent), page);
  } else {
    gtk_widget_unparent(page);
  }
}

// The widget with the window's focus when it is on one of the pages, or none.
Ref<GtkWidget> focus_on_pages(const NavHost& host, const std::vector<NavPageEntry>& entries) {
  GtkRoot* root = gtk_widget_get_root(host.outer);
  GtkWidget* focus = root != nullptr ? gtk_root_get_focus(root) : nullptr;
  if (focus == nullptr) return nullptr;
  for (const NavPageEntry& entry : entries) {
    if (focus == entry.page || gtk_widget_is_ancestor(focus, entry.page)) {
      return Ref<GtkWidget>::ref(focus);
    }
  }
  return nullptr;
}

// The host in another form, its pages kept: each page widget (with everything in it, the text a
// person typed and the rows of its lists included) leaves the old form and is attached to the new
// one in the entries' order; a navigation view puts the sidebar's page at its root. The focus,
// which GTK drops when its widget leaves the window, goes back where it was. A tab view stays as
// it is.
void reform(NavHost& host, core::NavPresentation presentation) {
  if (host.form == NavForm::Tabs) return;
  std::vector<NavPageEntry> entries = std::move(host.pages);
  host.pages.clear();
  const Ref<GtkWidget> focus = focus_on_pages(host, entries);
  GtkRoot* root = gtk_widget_get_root(host.outer);
  for (const NavPageEntry& entry : entries) {
    g_object_ref(entry.page);
    take_out(entry.page);
  }
  if (presentation == core::NavPresentation::Stack) {
    std::ranges::stable_partition(entries, [](const NavPageEntry& entry) {
      return nav_pages().get(entry.page).value_or(PageInfo{}).column == 0;
    });
  }
  {
    const FlagScope syncing(host.syncing);
    build_form(host, presentation, std::nullopt);
  }
  for (const NavPageEntry& entry : entries) {
    (void)attach_entry(host, entry.page, entry.position);
    g_object_unref(entry.page);
  }
  if (!focus || root == nullptr) return;
  // GTK moves the focus on from a widget that was unmapped at the window's next layout, to the
  // first widget that takes it: it comes back once that frame is painted.
  auto give_back = [focus = std::make_shared<Ref<GtkWidget>>(Ref<GtkWidget>::ref(focus.get())),
                    root] {
    GtkWidget* widget = focus->get();
    if (gtk_widget_get_root(widget) == root && gtk_root_get_focus(root) != widget) {
      gtk_widget_grab_focus(widget);
    }
  };
  give_back();
  (void)after_next_paint(host.outer, std::move(give_back));
}

}  // namespace

GtkWidget* create_nav(const core::Props& props, std::uint64_t node) {
  const auto* p = std::any_cast<core::NavProps>(&props);
  auto host = std::make_shared<NavHost>();
  host->node = node;
  if (p != nullptr) {
    host->middle_width = p->sidebar_width;
    host->middle_visible = p->sidebar_visible;
  }
  host->outer = adw_bin_new();
  nav_hosts().insert(host->outer, host);
  forget_on_finalize(host->outer);
  build_form(*host, p != nullptr ? p->presentation : core::NavPresentation::Sidebar,
             p != nullptr ? p->tabs : std::nullopt);
  return host->outer;
}

GtkWidget* create_nav_page(const core::Props& props, std::uint64_t node) {
  PageInfo info{.node = node};
  if (const auto* p = std::any_cast<core::NavPageProps>(&props)) {
    if (!p->title.empty()) info.title = p->title;
    info.column = std::min<std::uint8_t>(std::to_underlying(p->role), 2);
  }
  GtkWidget* page = gtk_fixed_new();
  nav_pages().insert(page, std::move(info));
  forget_on_finalize(page);
  return page;
}

// A new title for a page already made: kept for a later attachment, and given to the navigation
// page, view stack page or tab that shows the page now.
bool retitle_nav_page(GtkWidget* widget, const core::NavPageProps& props) {
  std::optional<PageInfo> info = nav_pages().get(widget);
  if (!info) return false;
  info->title = props.title;
  nav_pages().insert(widget, std::move(*info));
  for (GtkWidget* w = widget; w != nullptr; w = gtk_widget_get_parent(w)) {
    if (ADW_IS_NAVIGATION_PAGE(w)) {
      adw_navigation_page_set_title(ADW_NAVIGATION_PAGE(w), props.title.c_str());
      break;
    }
    GtkWidget* parent = gtk_widget_get_parent(w);
    if (parent != nullptr && ADW_IS_VIEW_STACK(parent)) {
      if (AdwViewStackPage* page = adw_view_stack_get_page(ADW_VIEW_STACK(parent), w)) {
        adw_view_stack_page_set_title(page, props.title.c_str());
      }
      break;
    }
  }
  return true;
}

bool apply_nav_page(GtkWidget* widget, const core::Props& props) {
  if (const auto* title = std::any_cast<core::NavPageProps>(&props)) {
    return retitle_nav_page(widget, *title);
  }
  const auto* position = std::any_cast<core::NavPagePosition>(&props);
  if (position == nullptr) return false;
  std::optional<PageInfo> info = nav_pages().get(widget);
  if (!info) return false;
  info->position = position->position;
  nav_pages().insert(widget, std::move(*info));
  return true;
}

bool attach_nav_page(GtkWidget* widget, GtkWidget* page, std::uint64_t fallback_position) {
  std::shared_ptr<NavHost> host = nav_host_of(widget);
  if (!host) return false;
  return attach_entry(*host, page, fallback_position);
}

namespace {

bool attach_entry(NavHost& host_ref, GtkWidget* page, std::uint64_t fallback_position) {
  NavHost* host = &host_ref;
  const PageInfo info = nav_pages().get(page).value_or(PageInfo{});
  const std::uint64_t position = info.position.value_or(fallback_position);
  NavPageEntry entry{.page = page, .node = info.node, .position = position};
  switch (host->form) {
    case NavForm::Tabs: {
      if (position == 0) {
        gtk_box_append(GTK_BOX(host->accessory), page);
        gtk_widget_set_visible(host->accessory, TRUE);
        return true;
      }
      entry.cell = page_cell(page, info.node);
      {
        const FlagScope syncing(host->syncing);
        AdwTabPage* tab = adw_tab_view_append(host->tab_view, entry.cell);
        if (position - 1 < host->ids.size()) host->tab_ids[entry.cell] = host->ids[position - 1];
        if (position - 1 < host->titles.size()) {
          adw_tab_page_set_title(tab, host->titles[position - 1].c_str());
        } else {
          adw_tab_page_set_title(tab, info.title.c_str());
        }
      }
      break;
    }
    case NavForm::ViewStack: {
      entry.cell = page_cell(page, info.node);
      // A shown page is named after its place among the shown pages ("p1" first), which a
      // selection by index and the switcher's order follow.
      std::uint64_t place = 1;
      for (const NavPageEntry& other : host->pages) {
        if (other.cell == nullptr) continue;
        AdwViewStackPage* shown = adw_view_stack_get_page(host->stack, other.cell);
        if (shown != nullptr && adw_view_stack_page_get_visible(shown)) ++place;
      }
      const std::string name = "p" + std::to_string(position >= 1 ? place : 0);
      // The first page added becomes the visible one by itself: no choice of the user's.
      AdwViewStackPage* stack_page = nullptr;
      {
        const FlagScope syncing(host->syncing);
        stack_page = adw_view_stack_add_named(host->stack, entry.cell, name.c_str());
      }
      put_under_panel(stack_page, entry.cell);
      if (position >= 1) {
        const std::size_t i = position - 1;
        adw_view_stack_page_set_title(
            stack_page, i < host->titles.size() ? host->titles[i].c_str() : info.title.c_str());
        adw_view_stack_page_set_icon_name(stack_page, stack_icon(host->icons, i));
        hide_blank_icons(host->switcher);
        if (adw_view_stack_get_visible_child(host->stack) == nullptr) {
          const FlagScope syncing(host->syncing);
          adw_view_stack_set_visible_child(host->stack, entry.cell);
        }
      } else {
        adw_view_stack_page_set_visible(stack_page, FALSE);
        gtk_widget_set_visible(entry.cell, FALSE);
      }
      break;
    }
    case NavForm::Pushed: {
      // The sidebar's page of a host that shows pages already goes to the root: the view is made
      // again with every page in its place.
      if (info.column == 0 && !host->pages.empty()) {
        host->pages.push_back(entry);
        reform(*host, core::NavPresentation::Stack);
        return true;
      }
      // Every page sits in a cell that reports its size to the page's node, the root page too.
      entry.cell = page_cell(page, info.node);
      GtkWidget* child = entry.cell;
      if (!host->pages.empty()) {
        GtkWidget* toolbar = adw_toolbar_view_new();
        GtkWidget* header = adw_header_bar_new();
        adw_header_bar_set_show_start_title_buttons(ADW_HEADER_BAR(header), FALSE);
        // In a dialog this header stands in for the dialog's, close button included.
        adw_header_bar_set_show_end_title_buttons(
            ADW_HEADER_BAR(header),
            gtk_widget_get_ancestor(GTK_WIDGET(host->nav_view), ADW_TYPE_DIALOG) != nullptr);
        adw_toolbar_view_add_top_bar(ADW_TOOLBAR_VIEW(toolbar), header);
        adw_toolbar_view_set_content(ADW_TOOLBAR_VIEW(toolbar), entry.cell);
        child = toolbar;
      }
      entry.nav_page = adw_navigation_page_new(child, info.title.c_str());
      {
        const FlagScope syncing(host->syncing);
        adw_navigation_view_push(host->nav_view, entry.nav_page);
      }
      break;
    }
    case NavForm::Sidebar: {
      GtkWidget* cell = host->sidebar->cells[info.column];
      lumo_cell_add(cell, page);
      // The column reports its size again at its next allocation, so that a page that comes
      // after the column has its size is told it too.
      report_slot_sizes(nav_hosts().get(host->outer).value_or(nullptr), *host->sidebar,
                        info.column);
      gtk_widget_queue_resize(cell);
      break;
    }
  }
  host->pages.push_back(entry);
  return true;
}

}  // namespace

bool detach_nav_page(GtkWidget* widget, GtkWidget* page) {
  std::shared_ptr<NavHost> host = nav_host_of(widget);
  if (!host) return false;
  if (host->form == NavForm::Tabs && gtk_widget_get_parent(page) == host->accessory) {
    gtk_box_remove(GTK_BOX(host->accessory), page);
    return true;
  }
  auto it = std::ranges::find(host->pages, page, &NavPageEntry::page);
  if (it == host->pages.end()) return true;
  const NavPageEntry entry = *it;
  host->pages.erase(it);
  const FlagScope syncing(host->syncing);
  switch (host->form) {
    // The page leaves its cell first: closing the tab or stack page disposes of the cell.
    case NavForm::Tabs:
      lumo_cell_remove_child(entry.cell, page);
      host->tab_ids.erase(entry.cell);
      if (AdwTabPage* tab = adw_tab_view_get_page(host->tab_view, entry.cell)) {
        adw_tab_view_close_page(host->tab_view, tab);
      }
      break;
    case NavForm::ViewStack:
      lumo_cell_remove_child(entry.cell, page);
      leave_panel(entry.cell);
      adw_view_stack_remove(host->stack, entry.cell);
      // The pages after it take the names of their new places.
      rename_view_stack(*host);
      break;
    case NavForm::Pushed:
      if (entry.cell != nullptr) lumo_cell_remove_child(entry.cell, page);
      if (entry.nav_page != nullptr) {
        adw_navigation_view_remove(host->nav_view, entry.nav_page);
      }
      break;
    case NavForm::Sidebar:
      if (GtkWidget* parent = gtk_widget_get_parent(page); is_lumo_cell(parent)) {
        lumo_cell_remove_child(parent, page);
      }
      break;
  }
  return true;
}

bool apply_nav(GtkWidget* widget, const core::Props& props) {
  std::shared_ptr<NavHost> host = nav_host_of(widget);
  if (!host) return false;
  const auto* command = std::any_cast<core::NavCommand>(&props);
  if (command == nullptr) return false;
  using C = core::NavCommand;
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, C::ShowTabBar>) {
          if (host->tab_bar != nullptr) gtk_widget_set_visible(GTK_WIDGET(host->tab_bar), c.shown);
        } else if constexpr (std::is_same_v<T, C::Reorder>) {
          reorder_pages(*host, c.order);
        } else if constexpr (std::is_same_v<T, C::Select>) {
          select_page(*host, c.index);
        } else if constexpr (std::is_same_v<T, C::Pop>) {
          if (host->nav_view != nullptr) {
            const FlagScope syncing(host->syncing);
            adw_navigation_view_pop(host->nav_view);
          }
        } else if constexpr (std::is_same_v<T, C::CanPop>) {
          if (host->nav_view != nullptr && !host->pages.empty() && host->pages.back().nav_page) {
            adw_navigation_page_set_can_pop(host->pages.back().nav_page, !c.blocked);
          }
        } else if constexpr (std::is_same_v<T, C::MiddleColumn>) {
          if (auto& s = host->sidebar) {
            s->middle_shown = c.shown;
            gtk_widget_set_visible(s->cells[1], c.shown);
            if (c.shown) gtk_paned_set_position(s->inner, s->middle_width);
          }
        } else if constexpr (std::is_same_v<T, C::Titles>) {
          apply_titles(*host, c);
        } else if constexpr (std::is_same_v<T, C::ToggleSidebar>) {
          if (host->sidebar) toggle_sidebar(*host->sidebar);
        } else if constexpr (std::is_same_v<T, C::Presentation>) {
          reform(*host, c.presentation);
        }
      },
      command->value);
  return true;
}

}  // namespace lumo::gtk::structure
