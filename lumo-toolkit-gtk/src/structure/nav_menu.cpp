// Navigation menu rows, their in-place updates, silent selection and section headers.
#include "structure/nav_menu.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "flag_scope.hpp"
#include "lumo/gtk/menus.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo/support/widget_hooks.hpp"
#include "signal.hpp"
#include "structure/list_row.hpp"
#include "structure/structure.hpp"

namespace lumo::gtk::structure {
namespace {

support::StateMap<std::shared_ptr<NavMenuState>>& nav_menus() {
  thread_local support::StateMap<std::shared_ptr<NavMenuState>> table;
  return table;
}

bool is_box_row(const core::NavMenuRow& row) {
  return row.icon || row.detail || row.trailing || row.progress;
}

GtkWidget* title_label(const std::string& title) {
  GtkWidget* label = gtk_label_new(title.c_str());
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
  gtk_widget_set_hexpand(label, TRUE);
  return label;
}

void fill_row_box(GtkWidget* box, const core::NavMenuRow& row) {
  if (row.icon) {
    GtkWidget* icon = gtk_image_new_from_icon_name(row.icon->c_str());
    gtk_widget_set_margin_start(icon, 2);
    gtk_box_append(GTK_BOX(box), icon);
  }
  gtk_box_append(GTK_BOX(box), title_label(row.title));
  if (row.detail) {
    GtkWidget* detail = gtk_label_new(row.detail->c_str());
    gtk_widget_add_css_class(detail, "dim-label");
    gtk_widget_add_css_class(detail, "numeric");
    gtk_widget_set_halign(detail, GTK_ALIGN_END);
    gtk_box_append(GTK_BOX(box), detail);
  }
  if (row.trailing) {
    GtkWidget* trailing = gtk_label_new(row.trailing->c_str());
    gtk_widget_set_halign(trailing, GTK_ALIGN_END);
    gtk_box_append(GTK_BOX(box), trailing);
  }
  if (row.progress) {
    GtkWidget* bar = gtk_progress_bar_new();
    gtk_progress_bar_set_fraction(GTK_PROGRESS_BAR(bar), std::clamp(*row.progress, 0.0, 1.0));
    gtk_widget_set_size_request(bar, 48, -1);
    gtk_widget_set_valign(bar, GTK_ALIGN_CENTER);
    gtk_widget_set_halign(bar, GTK_ALIGN_END);
    gtk_box_append(GTK_BOX(box), bar);
  }
}

GtkWidget* build_row(const core::NavMenuRow& row) {
  if (!is_box_row(row)) return title_label(row.title);
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
  fill_row_box(box, row);
  return box;
}

void select_row(NavMenuState& state, std::optional<std::int64_t> selected) {
  GtkListBoxRow* row = selected && *selected >= 0 && *selected <= G_MAXINT
                           ? gtk_list_box_get_row_at_index(state.list, static_cast<int>(*selected))
                           : nullptr;
  // With no row selected the list selects nothing by itself: a single-selection list box would
  // select the row that takes the focus when the window is shown, which is no choice of the
  // user's. Rows are then picked by activation (a click or Enter).
  gtk_list_box_set_selection_mode(state.list,
                                  row != nullptr ? GTK_SELECTION_SINGLE : GTK_SELECTION_NONE);
  if (selected) {
    if (row != nullptr) {
      gtk_list_box_select_row(state.list, row);
    } else {
      gtk_list_box_unselect_all(state.list);
    }
  } else {
    gtk_list_box_unselect_all(state.list);
  }
  // An index beyond the rows is still stored as selected.
  state.selected = selected;
}

// The row's context menu: its entries open at a secondary press or a long press on the row; an
// empty list removes the row's menu. Choosing an entry raises the entry's command.
void set_row_menu(GtkListBoxRow* row, const std::vector<core::MenuItem>& menu) {
  show_context_menu(GTK_WIDGET(row), menu);
}

void rebuild(NavMenuState& state, const core::NavMenuProps& props) {
  ++state.rebuilds;
  ++state.row_changes;
  while (GtkWidget* child = gtk_widget_get_first_child(GTK_WIDGET(state.list))) {
    if (GTK_IS_LIST_BOX_ROW(child)) set_row_menu(GTK_LIST_BOX_ROW(child), {});
    gtk_list_box_remove(state.list, child);
  }
  state.menus.clear();
  for (const core::NavMenuRow& row : props.rows) {
    // A sidebar may hold hundreds of rows: those scrolled out of view draw nothing.
    GtkWidget* row_widget = list_row_new(build_row(row));
    gtk_list_box_append(state.list, row_widget);
    // The menu table is keyed by the row: it forgets the row with it.
    forget_on_finalize(row_widget);
    // GTK names a list item by no content of its own: a reader hears the row's title.
    gtk_accessible_update_property(GTK_ACCESSIBLE(row_widget), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                   row.title.c_str(), -1);
    if (!row.menu.empty()) set_row_menu(GTK_LIST_BOX_ROW(row_widget), row.menu);
    state.menus.push_back(row.menu);
  }
  state.row_count = props.rows.size();
  state.sections = props.sections;
  // The row last reported was counted among the old rows: the same index may now be another row
  // (a row above it went), whose choice must not pass for a repeat.
  state.reported.reset();
  gtk_list_box_invalidate_headers(state.list);
}

void nav_menu_header(GtkListBoxRow* row, const NavMenuState& state) {
  const int i = gtk_list_box_row_get_index(row);
  if (i < 0 || static_cast<std::size_t>(i) >= state.sections.size() || !state.sections[i]) {
    gtk_list_box_row_set_header(row, nullptr);
    return;
  }
  const std::string& title = *state.sections[i];
  if (GtkWidget* header = gtk_list_box_row_get_header(row); header && GTK_IS_LABEL(header)) {
    if (title != gtk_label_get_text(GTK_LABEL(header))) {
      gtk_label_set_text(GTK_LABEL(header), title.c_str());
    }
    return;
  }
  GtkWidget* label = gtk_label_new(title.c_str());
  gtk_widget_add_css_class(label, "heading");
  gtk_widget_add_css_class(label, "dim-label");
  gtk_label_set_xalign(GTK_LABEL(label), 0);
  gtk_widget_set_margin_top(label, i == 0 ? 2 : 10);
  gtk_widget_set_margin_bottom(label, 2);
  gtk_widget_set_margin_start(label, 4);
  gtk_list_box_row_set_header(row, label);
}

// The cursor movement of a list key: the arrows by a row, Home and End to the ends, Page Up and
// Page Down by a page.
std::optional<std::pair<GtkMovementStep, int>> cursor_move(guint keyval) {
  switch (keyval) {
    case GDK_KEY_Up:
    case GDK_KEY_KP_Up: return std::pair{GTK_MOVEMENT_DISPLAY_LINES, -1};
    case GDK_KEY_Down:
    case GDK_KEY_KP_Down: return std::pair{GTK_MOVEMENT_DISPLAY_LINES, 1};
    case GDK_KEY_Home:
    case GDK_KEY_KP_Home: return std::pair{GTK_MOVEMENT_BUFFER_ENDS, -1};
    case GDK_KEY_End:
    case GDK_KEY_KP_End: return std::pair{GTK_MOVEMENT_BUFFER_ENDS, 1};
    case GDK_KEY_Page_Up:
    case GDK_KEY_KP_Page_Up: return std::pair{GTK_MOVEMENT_PAGES, -1};
    case GDK_KEY_Page_Down:
    case GDK_KEY_KP_Page_Down: return std::pair{GTK_MOVEMENT_PAGES, 1};
    default: return std::nullopt;
  }
}

// The arrows, Home, End and the page keys move between the rows without choosing one (a
// single-selection list box would choose the row it moves to, opening every page on the way).
// Tab and Shift+Tab leave the list for the next or previous control, as in GNOME's sidebars: the
// arrows move between the rows and Enter, Space or a click choose one. (A list box takes Tab to
// the next row, and a single-selection list selects the row its focus lands on, so Tab would
// open every page it passes.) While the list declines the focus, GTK's own Tab movement from the
// window skips it.
void leave_list_on_tab(GtkListBox* list) {
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
      keys, "key-pressed",
      [](GtkEventControllerKey* controller, guint keyval, guint,
         GdkModifierType state) -> gboolean {
        if ((state & (GDK_CONTROL_MASK | GDK_ALT_MASK)) != 0) return FALSE;
        GtkWidget* list = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(controller));
        if (const std::optional<std::pair<GtkMovementStep, int>> move = cursor_move(keyval)) {
          // The list's own cursor movement, as with Ctrl held: the focus moves, the choice stays.
          g_signal_emit_by_name(list, "move-cursor", move->first, move->second, FALSE, TRUE);
          return TRUE;
        }
        if (keyval != GDK_KEY_Tab && keyval != GDK_KEY_ISO_Left_Tab && keyval != GDK_KEY_KP_Tab) {
          return FALSE;
        }
        GtkRoot* root = gtk_widget_get_root(list);
        if (root == nullptr) return FALSE;
        const GtkDirectionType direction =
            keyval == GDK_KEY_ISO_Left_Tab || (state & GDK_SHIFT_MASK) != 0 ? GTK_DIR_TAB_BACKWARD
                                                                            : GTK_DIR_TAB_FORWARD;
        gtk_widget_set_can_focus(list, FALSE);
        if (!gtk_widget_child_focus(GTK_WIDGET(root), direction)) {
          // Past the last control: round again from the start, as the window does.
          gtk_root_set_focus(root, nullptr);
          gtk_widget_child_focus(GTK_WIDGET(root), direction);
        }
        gtk_widget_set_can_focus(list, TRUE);
        return TRUE;
      });
  gtk_widget_add_controller(GTK_WIDGET(list), keys);
}

}  // namespace

bool update_nav_menu_row(GtkListBox* list, std::size_t index, const core::NavMenuRow& row) {
  GtkListBoxRow* list_row =
      index <= G_MAXINT ? gtk_list_box_get_row_at_index(list, static_cast<int>(index)) : nullptr;
  if (list_row == nullptr) return false;
  GtkWidget* child = gtk_list_box_row_get_child(list_row);
  if (child == nullptr) return false;
  gtk_accessible_update_property(GTK_ACCESSIBLE(list_row), GTK_ACCESSIBLE_PROPERTY_LABEL,
                                 row.title.c_str(), -1);
  if (is_box_row(row) && GTK_IS_BOX(child) &&
      gtk_orientable_get_orientation(GTK_ORIENTABLE(child)) == GTK_ORIENTATION_HORIZONTAL) {
    while (GtkWidget* c = gtk_widget_get_first_child(child)) gtk_box_remove(GTK_BOX(child), c);
    fill_row_box(child, row);
    return true;
  }
  if (!is_box_row(row) && GTK_IS_LABEL(child)) {
    gtk_label_set_text(GTK_LABEL(child), row.title.c_str());
    return true;
  }
  return false;
}

void sync_nav_menu_rows(NavMenuState& state, const core::NavMenuProps& props) {
  const FlagScope syncing(state.syncing);
  bool in_place = false;
  if (props.changed) {
    in_place = true;
    ++state.row_changes;
    for (std::uint32_t index : *props.changed) {
      if (index >= props.rows.size() ||
          !update_nav_menu_row(state.list, index, props.rows[index])) {
        in_place = false;
        break;
      }
      // A row updated in place keeps its menu unless the menu changed too.
      const std::vector<core::MenuItem>& menu = props.rows[index].menu;
      if (index < state.menus.size() && state.menus[index] != menu) {
        GtkListBoxRow* row = gtk_list_box_get_row_at_index(state.list, static_cast<int>(index));
        set_row_menu(row, menu);
        state.menus[index] = menu;
      }
    }
    if (in_place && props.sections != state.sections) {
      state.sections = props.sections;
      gtk_list_box_invalidate_headers(state.list);
    }
  }
  if (!in_place) {
    rebuild(state, props);
    select_row(state, props.selected);
  }
}

void sync_nav_menu_selection(NavMenuState& state, std::optional<std::int64_t> selected) {
  const FlagScope syncing(state.syncing);
  select_row(state, selected);
}

std::shared_ptr<NavMenuState> nav_menu_of(GtkWidget* widget) {
  return nav_menus().get(widget).value_or(nullptr);
}

GtkWidget* create_nav_menu(const core::Props& props, std::uint64_t node) {
  const auto* p = std::any_cast<core::NavMenuProps>(&props);
  if (p == nullptr) return nullptr;
  auto state = std::make_shared<NavMenuState>();
  state->node = node;
  state->list = GTK_LIST_BOX(gtk_list_box_new());
  gtk_widget_add_css_class(GTK_WIDGET(state->list), "navigation-sidebar");
  gtk_widget_set_margin_top(GTK_WIDGET(state->list), 4);
  gtk_widget_set_margin_bottom(GTK_WIDGET(state->list), 4);
  gtk_list_box_set_selection_mode(state->list, GTK_SELECTION_SINGLE);
  std::weak_ptr<NavMenuState> weak = state;
  gtk_list_box_set_header_func(
      state->list,
      [](GtkListBoxRow* row, GtkListBoxRow*, gpointer data) {
        lumo::ffi_guard([&] {
          if (auto s = static_cast<std::weak_ptr<NavMenuState>*>(data)->lock()) {
            nav_menu_header(row, *s);
          }
        });
      },
      new std::weak_ptr<NavMenuState>(weak),
      [](gpointer data) { delete static_cast<std::weak_ptr<NavMenuState>*>(data); });
  connect<void(GtkListBox*, GtkListBoxRow*)>(
      state->list, "row-selected", [weak](GtkListBox*, GtkListBoxRow* row) {
        auto s = weak.lock();
        if (!s || s->syncing || row == nullptr) return;
        const std::int64_t index = gtk_list_box_row_get_index(row);
        // GTK re-selects the focused row when the window takes the focus: the stored selection
        // tells that apart from a choice.
        if (s->selected == index || s->reported == index) return;
        s->selected = index;
        s->reported = index;
        emit_event(s->node, core::ev::Selected{.selected = index});
      });
  connect<void(GtkListBox*, GtkListBoxRow*)>(
      state->list, "row-activated", [weak](GtkListBox* list, GtkListBoxRow* row) {
        auto s = weak.lock();
        if (!s || s->syncing || row == nullptr) return;
        if (gtk_list_box_get_selection_mode(list) != GTK_SELECTION_NONE) return;
        const std::int64_t index = gtk_list_box_row_get_index(row);
        s->reported = index;
        emit_event(s->node, core::ev::Selected{.selected = index});
      });
  // GTK activates a row only on the first press of a series: while rows are picked by activation
  // (no row selected), a press that GTK counts as the second of a double click (the row clicked
  // again soon after, say after going back from its page) would pick nothing. It picks the row
  // under the pointer as a first press does.
  GtkGesture* again = gtk_gesture_click_new();
  gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(again), GTK_PHASE_CAPTURE);
  connect<void(GtkGestureClick*, int, double, double)>(
      again, "released", [weak](GtkGestureClick*, int n_press, double, double y) {
        auto s = weak.lock();
        if (!s || s->syncing || n_press < 2) return;
        if (gtk_list_box_get_selection_mode(s->list) != GTK_SELECTION_NONE) return;
        GtkListBoxRow* row = gtk_list_box_get_row_at_y(s->list, static_cast<int>(y));
        if (row == nullptr) return;
        const std::int64_t index = gtk_list_box_row_get_index(row);
        s->reported = index;
        emit_event(s->node, core::ev::Selected{.selected = index});
      });
  gtk_widget_add_controller(GTK_WIDGET(state->list), GTK_EVENT_CONTROLLER(again));
  leave_list_on_tab(state->list);
  rebuild(*state, *p);
  state->rebuilds = 0;
  sync_nav_menu_selection(*state, p->selected);
  GtkWidget* scrolled = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), GTK_WIDGET(state->list));
  nav_menus().insert(scrolled, state);
  forget_on_finalize(scrolled);
  return scrolled;
}

bool apply_nav_menu(GtkWidget* widget, const core::Props& props) {
  std::shared_ptr<NavMenuState> state = nav_menu_of(widget);
  if (!state) return false;
  if (const auto* full = std::any_cast<core::NavMenuProps>(&props)) {
    sync_nav_menu_rows(*state, *full);
    return true;
  }
  if (const auto* change = std::any_cast<core::NavMenuChange>(&props)) {
    if (const auto* select = std::get_if<core::NavMenuChange::Select>(&change->value)) {
      sync_nav_menu_selection(*state, select->row);
    } else if (const auto* flag = std::get_if<core::NavMenuChange::Flag>(&change->value)) {
      state->flag = flag->on;
    }
    return true;
  }
  return false;
}

}  // namespace lumo::gtk::structure
