// The native settings panel and the slot placeholders: see panel.hpp. Everything here runs on the
// GTK main thread; the panel and slot tables are per thread.

#include "panel.hpp"

#include <adwaita.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <unordered_map>

#include "dialogs/dialogs.hpp"
#include "lumo/base/int_sizes.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/layout.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo/reactive/owner.hpp"
#include "signal.hpp"
#include "slot_host.hpp"
#include "widgets/widgets.hpp"

namespace lumo::settings::gtk {
namespace {

// A view stack shows each of its pages to assistive technologies as a tab panel holding the page,
// but leaves the page's accessible parent and next sibling to the widget tree: its next sibling is
// then the stack's next page, so the first panel seemed to hold every page after it, the one on
// view among them (a reader met every Data row of the Preferences twice). Each page is put under
// its own panel; a page leaving the stack is given back to the widget tree first.
void put_under_panel(GtkWidget* page) {
  GtkWidget* stack = gtk_widget_get_parent(page);
  if (stack == nullptr || !ADW_IS_VIEW_STACK(stack)) return;
  if (AdwViewStackPage* panel = adw_view_stack_get_page(ADW_VIEW_STACK(stack), page)) {
    gtk_accessible_set_accessible_parent(GTK_ACCESSIBLE(page), GTK_ACCESSIBLE(panel), nullptr);
  }
}

void leave_panel(GtkWidget* page) {
  gtk_accessible_set_accessible_parent(GTK_ACCESSIBLE(page), nullptr, nullptr);
}

using lumo::round_i32;
using lumo::gtk::connect;

// Placement of a slot's placeholder.
enum class Placement : std::uint8_t { Suffix = 0, Host = 1 };

struct SlotEntry {
  std::uint64_t slot = 0;
  Placement placement = Placement::Suffix;
  GtkWidget* target = nullptr;  // the AdwActionRow or the LumoSettingsSlotHost
};

struct PanelRecord {
  std::uint32_t mode = 1;          // 1: a view stack of its own; 0: pages in a preferences dialog
  GtkWidget* container = nullptr;  // AdwViewStack or AdwPreferencesDialog (a reference held)
  GtkWidget* root = nullptr;       // the panel's GtkFixed (borrowed)
  GtkWidget* switcher = nullptr;   // mode 1 with two or more pages: the view switcher (borrowed)
  std::map<std::string, AdwPreferencesPage*> pages;
  std::vector<std::string> page_order;  // names in display order
  std::unordered_map<std::uint64_t, AdwPreferencesGroup*> groups;
  std::unordered_map<std::uint64_t, AdwActionRow*> action_rows;
  std::unordered_map<std::uint64_t, AdwPreferencesRow*> slot_rows;
  std::unordered_map<std::uint64_t, GtkLabel*> captions;
  std::uint64_t node = 0;
  std::vector<SlotEntry> pending;
  bool programmatic = false;
  gulong page_handler = 0;

  PanelRecord() = default;
  PanelRecord(const PanelRecord&) = delete;
  PanelRecord& operator=(const PanelRecord&) = delete;
  ~PanelRecord() {
    if (container != nullptr) g_object_unref(container);
  }
};

using PanelPtr = std::shared_ptr<PanelRecord>;

// The panel that subpages are pushed into: set by the panel piece when it mounts.
struct CurrentPanel {
  core::NodeId node;
  reactive::OwnerKey owner;
  SlotList slots;
  PanelPtr record;
};

struct SettingsGtkState {
  std::uint64_t next_key = 0;
  std::unordered_map<GtkWidget*, PanelPtr> panels_by_widget;
  std::unordered_map<std::uint64_t, PanelPtr> panels_by_node;
  std::optional<CurrentPanel> current;
  // The widgets of host nodes noted for the next panel rendered with that host.
  std::unordered_map<std::uint64_t, std::unique_ptr<GWeakRef, void (*)(GWeakRef*)>> host_widgets;
  std::unordered_map<std::uint64_t, GtkWidget*> slot_widgets;
  std::unordered_map<GtkWidget*, std::uint64_t> slot_ids_by_widget;
  std::unordered_map<std::uint64_t, double> slot_widths;
};

SettingsGtkState& state() {
  thread_local SettingsGtkState s;
  return s;
}

void emit_custom(std::uint64_t node, std::string text, std::string_view name) {
  lumo::gtk::emit_event(node, core::ev::Custom{.text = std::move(text), .name = name, .value = 0});
}

std::optional<std::string> visible_page_name(const PanelRecord& record) {
  const char* name = nullptr;
  if (record.mode == 1) {
    name = adw_view_stack_get_visible_child_name(ADW_VIEW_STACK(record.container));
  } else {
    name = adw_preferences_dialog_get_visible_page_name(ADW_PREFERENCES_DIALOG(record.container));
  }
  if (name == nullptr) return std::nullopt;
  return std::string(name);
}

GtkWidget* find_scrolled_window(GtkWidget* widget) {
  if (GTK_IS_SCROLLED_WINDOW(widget)) return widget;
  for (GtkWidget* child = gtk_widget_get_first_child(widget); child != nullptr;
       child = gtk_widget_get_next_sibling(child)) {
    if (GtkWidget* hit = find_scrolled_window(child)) return hit;
  }
  return nullptr;
}

int content_height(GtkWidget* widget, int width) {
  GtkWidget* scrolled = find_scrolled_window(widget);
  if (scrolled == nullptr) return 0;
  GtkWidget* child = gtk_scrolled_window_get_child(GTK_SCROLLED_WINDOW(scrolled));
  if (child == nullptr) return 0;
  int minimum = 0, natural = 0;
  gtk_widget_measure(child, GTK_ORIENTATION_VERTICAL, width, &minimum, &natural, nullptr, nullptr);
  return natural;
}

// Records the width a placed slot's host reports; a change is announced to the panel node from an
// idle callback, never from inside GTK's size allocation. The callback runs at the default
// priority: at the idle priority a window that redraws every frame (an animation, a busy
// indicator) would hold it back, and the slot would never be laid out at its row's width.
SlotWidthHook fill_hook(std::uint64_t slot, std::uint64_t node) {
  return std::make_shared<std::function<void(int)>>([slot, node](int width) {
    auto& widths = state().slot_widths;
    const double value = width;
    auto it = widths.find(slot);
    if (it != widths.end() && it->second == value) return;
    widths.insert_or_assign(slot, value);
    (void)lumo::gtk::post_idle_job_at(lumo::gtk::kPriorityDefault, [slot, node] {
      emit_custom(node, std::to_string(slot), kFillEvent);
    });
  });
}

// Moves the placeholders that have reached the panel's root into their rows; the others wait.
void place_pending_slots(PanelRecord& record) {
  auto& s = state();
  std::vector<SlotEntry> waiting;
  for (const SlotEntry& entry : record.pending) {
    auto it = s.slot_widgets.find(entry.slot);
    if (it == s.slot_widgets.end() || gtk_widget_get_parent(it->second) != record.root) {
      waiting.push_back(entry);
      continue;
    }
    GtkWidget* widget = it->second;
    g_object_ref(widget);
    gtk_fixed_remove(GTK_FIXED(record.root), widget);
    if (entry.placement == Placement::Host) {
      gtk_widget_set_parent(widget, entry.target);
      slot_host_set_width_hook(entry.target, fill_hook(entry.slot, record.node));
    } else {
      gtk_widget_set_valign(widget, GTK_ALIGN_CENTER);
      adw_action_row_add_suffix(ADW_ACTION_ROW(entry.target), widget);
    }
    g_object_unref(widget);
  }
  record.pending = std::move(waiting);
}

GtkWidget* new_slot_host(bool child_sized) {
  GtkWidget* host = slot_host_new();
  slot_host_set_child_sized(host, child_sized);
  gtk_widget_set_hexpand(host, TRUE);
  return host;
}

GtkWidget* build_action_row(const ShellRow& row, std::uint64_t node) {
  GtkWidget* w = adw_action_row_new();
  adw_preferences_row_set_use_markup(ADW_PREFERENCES_ROW(w), FALSE);
  adw_preferences_row_set_title(ADW_PREFERENCES_ROW(w), row.title.c_str());
  adw_action_row_set_title_lines(ADW_ACTION_ROW(w), 1);
  adw_action_row_set_subtitle_lines(ADW_ACTION_ROW(w), 2);
  if (!row.subtitle.empty()) adw_action_row_set_subtitle(ADW_ACTION_ROW(w), row.subtitle.c_str());
  gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(w), row.activatable);
  // A row that does nothing itself is no stop of its own: Tab goes to its control, which is
  // named by the row's title (a second stop heard as the same title did nothing).
  if (!row.activatable) gtk_widget_set_focusable(w, FALSE);
  gtk_widget_set_sensitive(w, row.sensitive);
  if (row.error) gtk_widget_add_css_class(w, "error");
  if (row.suffix_icon) {
    GtkWidget* icon = gtk_image_new_from_icon_name(row.suffix_icon->c_str());
    gtk_widget_add_css_class(icon, "dim-label");
    adw_action_row_add_suffix(ADW_ACTION_ROW(w), icon);
  }
  if (row.activatable) {
    const std::uint64_t key = row.key;
    connect<void(AdwActionRow*)>(w, "activated", [node, key](AdwActionRow*) {
      emit_custom(node, std::to_string(key), kRowEvent);
    });
  }
  return w;
}

// The preferences dialog of the host node's window, when the node is shown in one. The panel is
// rendered inside a tree operation, where the tree cannot be asked: the panel piece notes the host
// node's widget before it mounts the panel.
AdwPreferencesDialog* host_dialog(std::optional<std::uint64_t> host) {
  if (!host) return nullptr;
  auto& hosts = state().host_widgets;
  auto it = hosts.find(*host);
  if (it == hosts.end()) return nullptr;
  GtkWidget* widget = static_cast<GtkWidget*>(g_weak_ref_get(it->second.get()));
  hosts.erase(it);
  if (widget == nullptr) return nullptr;
  GtkRoot* root = gtk_widget_get_root(widget);
  g_object_unref(widget);
  if (root == nullptr || !GTK_IS_WINDOW(root)) return nullptr;
  return lumo::gtk::window_settings_dialog(GTK_WIDGET(root));
}

void show_page(PanelRecord& record, const std::string& name) {
  if (record.mode == 1) {
    adw_view_stack_set_visible_child_name(ADW_VIEW_STACK(record.container), name.c_str());
  } else {
    adw_preferences_dialog_set_visible_page_name(ADW_PREFERENCES_DIALOG(record.container),
                                                 name.c_str());
  }
}

template <class Map>
auto find_in(const Map& map, const typename Map::key_type& key) -> typename Map::mapped_type {
  auto it = map.find(key);
  return it == map.end() ? nullptr : it->second;
}

void apply_patch(PanelRecord& record, const PanelPatch& p) {
  std::visit(
      [&](const auto& v) {
        using P = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<P, patch::SelectPage>) {
          if (!record.pages.contains(v.name) || visible_page_name(record) == v.name) return;
          record.programmatic = true;
          show_page(record, v.name);
          record.programmatic = false;
        } else if constexpr (std::is_same_v<P, patch::PageTitle>) {
          AdwPreferencesPage* page = find_in(record.pages, v.page);
          if (page == nullptr) return;
          adw_preferences_page_set_title(page, v.title.c_str());
          if (record.mode == 1) {
            AdwViewStackPage* stack_page =
                adw_view_stack_get_page(ADW_VIEW_STACK(record.container), GTK_WIDGET(page));
            if (stack_page != nullptr) adw_view_stack_page_set_title(stack_page, v.title.c_str());
          }
        } else if constexpr (std::is_same_v<P, patch::GroupTitle>) {
          if (AdwPreferencesGroup* g = find_in(record.groups, v.group)) {
            adw_preferences_group_set_title(g, v.title.c_str());
          }
        } else if constexpr (std::is_same_v<P, patch::GroupDescription>) {
          if (AdwPreferencesGroup* g = find_in(record.groups, v.group)) {
            adw_preferences_group_set_description(
                g, v.description.empty() ? nullptr : v.description.c_str());
          }
        } else if constexpr (std::is_same_v<P, patch::RowTitle>) {
          if (AdwActionRow* r = find_in(record.action_rows, v.row)) {
            adw_preferences_row_set_title(ADW_PREFERENCES_ROW(r), v.title.c_str());
          }
        } else if constexpr (std::is_same_v<P, patch::RowSubtitle>) {
          if (AdwActionRow* r = find_in(record.action_rows, v.row)) {
            adw_action_row_set_subtitle(r, v.subtitle.c_str());
          }
        } else if constexpr (std::is_same_v<P, patch::RowSensitive>) {
          if (AdwActionRow* r = find_in(record.action_rows, v.row)) {
            gtk_widget_set_sensitive(GTK_WIDGET(r), v.sensitive);
          }
          if (AdwPreferencesRow* r = find_in(record.slot_rows, v.row)) {
            gtk_widget_set_sensitive(GTK_WIDGET(r), v.sensitive);
          }
        } else if constexpr (std::is_same_v<P, patch::CaptionText>) {
          if (GtkLabel* label = find_in(record.captions, v.row)) {
            gtk_label_set_text(label, v.text.c_str());
          }
        }
      },
      p);
}

PanelPtr record_of(GtkWidget* widget) {
  return find_in(state().panels_by_widget, widget);
}

}  // namespace

std::uint64_t next_settings_key() {
  return ++state().next_key;
}

GtkWidget* render_panel(const ShellProps& props, std::uint64_t node) {
  auto record = std::make_shared<PanelRecord>();
  record->node = node;
  std::vector<SlotEntry> suffixes, hosts;
  for (const ShellPage& entry : props.pages) {
    auto* page = ADW_PREFERENCES_PAGE(adw_preferences_page_new());
    adw_preferences_page_set_title(page, entry.title.c_str());
    adw_preferences_page_set_name(page, entry.id.c_str());
    if (entry.icon) adw_preferences_page_set_icon_name(page, entry.icon->c_str());
    for (const ShellGroup& g : entry.groups) {
      auto* group = ADW_PREFERENCES_GROUP(adw_preferences_group_new());
      if (!g.title.empty()) adw_preferences_group_set_title(group, g.title.c_str());
      if (!g.description.empty())
        adw_preferences_group_set_description(group, g.description.c_str());
      for (const ShellRow& row : g.rows) {
        switch (row.kind) {
          case ShellRowKind::Action:
          case ShellRowKind::ActionWithSlot: {
            GtkWidget* w = build_action_row(row, node);
            if (row.kind == ShellRowKind::ActionWithSlot) {
              suffixes.push_back({row.slot, Placement::Suffix, w});
            }
            adw_preferences_group_add(group, w);
            record->action_rows.insert_or_assign(row.key, ADW_ACTION_ROW(w));
            break;
          }
          case ShellRowKind::Slot: {
            GtkWidget* w = adw_preferences_row_new();
            gtk_list_box_row_set_activatable(GTK_LIST_BOX_ROW(w), FALSE);
            gtk_widget_set_focusable(w, FALSE);
            gtk_widget_set_sensitive(w, row.sensitive);
            GtkWidget* host = new_slot_host(true);
            gtk_widget_set_margin_start(host, 12);
            gtk_widget_set_margin_end(host, 12);
            gtk_widget_set_margin_top(host, 6);
            gtk_widget_set_margin_bottom(host, 6);
            gtk_list_box_row_set_child(GTK_LIST_BOX_ROW(w), host);
            hosts.push_back({row.slot, Placement::Host, host});
            adw_preferences_group_add(group, w);
            record->slot_rows.insert_or_assign(row.key, ADW_PREFERENCES_ROW(w));
            break;
          }
          case ShellRowKind::Caption: {
            GtkWidget* label = gtk_label_new(row.title.c_str());
            gtk_label_set_wrap(GTK_LABEL(label), TRUE);
            gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
            gtk_widget_add_css_class(label, "dim-label");
            gtk_widget_add_css_class(label, "caption");
            adw_preferences_group_add(group, label);
            record->captions.insert_or_assign(row.key, GTK_LABEL(label));
            break;
          }
        }
      }
      adw_preferences_page_add(page, group);
      record->groups.insert_or_assign(g.key, group);
    }
    if (entry.footer_slot) {
      auto* footer = ADW_PREFERENCES_GROUP(adw_preferences_group_new());
      GtkWidget* host = new_slot_host(true);
      adw_preferences_group_add(footer, host);
      hosts.push_back({*entry.footer_slot, Placement::Host, host});
      adw_preferences_page_add(page, footer);
    }
    if (GtkWidget* scrolled = find_scrolled_window(GTK_WIDGET(page))) {
      gtk_widget_set_vexpand(scrolled, TRUE);
    }
    // A later page with the same id takes the earlier one's place; the earlier one is dropped.
    if (AdwPreferencesPage* earlier = find_in(record->pages, entry.id)) {
      g_object_ref_sink(earlier);
      g_object_unref(earlier);
    } else {
      record->page_order.push_back(entry.id);
    }
    record->pages.insert_or_assign(entry.id, page);
  }
  record->pending = std::move(suffixes);
  record->pending.insert(record->pending.end(), hosts.begin(), hosts.end());

  GtkWidget* root = gtk_fixed_new();
  gtk_widget_set_overflow(root, GTK_OVERFLOW_HIDDEN);
  record->root = root;

  if (AdwPreferencesDialog* dialog = host_dialog(props.host)) {
    record->mode = 0;
    record->container = GTK_WIDGET(g_object_ref(dialog));
    for (const std::string& name : record->page_order) {
      adw_preferences_dialog_add(dialog, record->pages.at(name));
      put_under_panel(GTK_WIDGET(record->pages.at(name)));
    }
    adw_preferences_dialog_set_search_enabled(dialog, record->pages.size() >= 2);
    if (record->pages.contains(props.visible_page)) {
      adw_preferences_dialog_set_visible_page_name(dialog, props.visible_page.c_str());
    }
  } else {
    record->mode = 1;
    GtkWidget* stack = adw_view_stack_new();
    record->container = GTK_WIDGET(g_object_ref(stack));
    for (const std::string& name : record->page_order) {
      AdwPreferencesPage* page = record->pages.at(name);
      AdwViewStackPage* stack_page =
          adw_view_stack_add_titled(ADW_VIEW_STACK(stack), GTK_WIDGET(page), name.c_str(),
                                    adw_preferences_page_get_title(page));
      if (const char* icon = adw_preferences_page_get_icon_name(page)) {
        adw_view_stack_page_set_icon_name(stack_page, icon);
      }
      put_under_panel(GTK_WIDGET(page));
    }
    if (record->pages.contains(props.visible_page)) {
      adw_view_stack_set_visible_child_name(ADW_VIEW_STACK(stack), props.visible_page.c_str());
    }
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (record->pages.size() >= 2) {
      GtkWidget* switcher = adw_view_switcher_new();
      adw_view_switcher_set_policy(ADW_VIEW_SWITCHER(switcher), ADW_VIEW_SWITCHER_POLICY_WIDE);
      adw_view_switcher_set_stack(ADW_VIEW_SWITCHER(switcher), ADW_VIEW_STACK(stack));
      gtk_widget_set_margin_top(switcher, 6);
      gtk_widget_set_margin_bottom(switcher, 6);
      gtk_box_append(GTK_BOX(box), switcher);
      record->switcher = switcher;
    }
    gtk_widget_set_vexpand(stack, TRUE);
    gtk_box_append(GTK_BOX(box), stack);
    GtkWidget* host = slot_host_new();
    gtk_widget_set_parent(box, host);
    gtk_fixed_put(GTK_FIXED(root), host, 0, 0);
    g_object_bind_property(root, "width-request", host, "width-request", G_BINDING_SYNC_CREATE);
    g_object_bind_property(root, "height-request", host, "height-request", G_BINDING_SYNC_CREATE);
  }

  std::weak_ptr<PanelRecord> weak = record;
  record->page_handler = connect<void(GObject*, GParamSpec*)>(
      record->container, record->mode == 1 ? "notify::visible-child-name" : "notify::visible-page",
      [weak](GObject*, GParamSpec*) {
        PanelPtr live = weak.lock();
        if (!live || live->programmatic) return;
        if (std::optional<std::string> name = visible_page_name(*live)) {
          emit_custom(live->node, std::move(*name), kSelectEvent);
        }
      });

  auto& s = state();
  s.panels_by_widget.insert_or_assign(root, record);
  s.panels_by_node.insert_or_assign(node, record);
  return root;
}

void update_panel(GtkWidget* widget, const PanelPatch& patch) {
  PanelPtr record = record_of(widget);
  if (!record) return;
  if (GTK_IS_FIXED(widget)) place_pending_slots(*record);
  apply_patch(*record, patch);
}

std::pair<double, double> measure_panel(GtkWidget* widget, std::optional<double> width) {
  PanelPtr record = record_of(widget);
  if (!record) return {width.value_or(0), 0};
  if (GTK_IS_FIXED(widget)) place_pending_slots(*record);
  int natural_width = 0;
  for (const auto& [name, page] : record->pages) {
    int minimum = 0, natural = 0;
    gtk_widget_measure(GTK_WIDGET(page), GTK_ORIENTATION_HORIZONTAL, -1, &minimum, &natural,
                       nullptr, nullptr);
    natural_width = std::max(natural_width, natural);
  }
  const int at = width ? round_i32(*width) : -1;
  int height = 0;
  for (const auto& [name, page] : record->pages) {
    height = std::max(height, content_height(GTK_WIDGET(page), at));
  }
  // The column of a panel in a stack of its own starts with the switcher bar: the pages get what
  // is left below it, so the bar counts towards the panel's height.
  if (record->switcher != nullptr) {
    int minimum = 0, natural = 0;
    gtk_widget_measure(record->switcher, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, nullptr,
                       nullptr);
    height += natural;
  }
  return {width.value_or(natural_width), height};
}

void unmount_panel(GtkWidget* widget) {
  auto& s = state();
  auto it = s.panels_by_widget.find(widget);
  if (it == s.panels_by_widget.end()) return;
  PanelPtr record = it->second;
  s.panels_by_widget.erase(it);
  if (auto n = s.panels_by_node.find(record->node);
      n != s.panels_by_node.end() && n->second == record) {
    s.panels_by_node.erase(n);
  }
  if (s.current && s.current->record == record) s.current.reset();
  if (record->page_handler != 0)
    g_signal_handler_disconnect(record->container, record->page_handler);
  record->page_handler = 0;
  // The window's dialog outlives the panel: its pages leave with the panel, or a panel built again
  // would add a second set next to them.
  if (record->mode == 0) {
    for (const auto& [name, page] : record->pages) {
      leave_panel(GTK_WIDGET(page));
      adw_preferences_dialog_remove(ADW_PREFERENCES_DIALOG(record->container), page);
    }
  }
}

void note_host_widget(core::NodeId host) {
  if (!core::tree::contains(host)) return;
  std::optional<core::WidgetRef> ref = core::tree::native_widget(host);
  GtkWidget* widget = ref ? lumo::gtk::gtk_widget_of(*ref) : nullptr;
  if (widget == nullptr) return;
  std::unique_ptr<GWeakRef, void (*)(GWeakRef*)> weak(new GWeakRef, [](GWeakRef* r) {
    g_weak_ref_clear(r);
    delete r;
  });
  g_weak_ref_init(weak.get(), widget);
  state().host_widgets.insert_or_assign(host.bits(), std::move(weak));
}

void set_current_panel(core::NodeId node, reactive::OwnerKey owner, SlotList slots) {
  auto& s = state();
  PanelPtr record = find_in(s.panels_by_node, node.bits());
  if (!record) return;
  s.current = CurrentPanel{node, owner, std::move(slots), std::move(record)};
}

std::optional<core::NodeId> current_panel() {
  const auto& current = state().current;
  if (!current) return std::nullopt;
  return current->node;
}

namespace {

// The position of a navigation page in the stack of the navigation view it is shown in; none when
// its parent is no navigation view or the page is not on the stack.
std::optional<guint> navigation_page_position(GtkWidget* page) {
  GtkWidget* parent = gtk_widget_get_parent(page);
  if (parent == nullptr || !ADW_IS_NAVIGATION_VIEW(parent)) return std::nullopt;
  GListModel* stack = adw_navigation_view_get_navigation_stack(ADW_NAVIGATION_VIEW(parent));
  std::optional<guint> position;
  const guint n = g_list_model_get_n_items(stack);
  for (guint i = 0; i < n && !position; ++i) {
    gpointer item = g_list_model_get_item(stack, i);
    if (item == page) position = i;
    g_object_unref(item);
  }
  g_object_unref(stack);
  return position;
}

}  // namespace

bool render_subpage(const std::shared_ptr<Installed>& settings, const std::string& title,
                    const PieceFn& content) {
  auto& s = state();
  if (!settings || settings->in_app || !s.current) return false;
  const CurrentPanel current = *s.current;
  if (current.record->mode != 0 || !core::tree::contains(current.node)) return false;

  GtkWidget* host = new_slot_host(true);
  GtkWidget* clamp = adw_clamp_new();
  adw_clamp_set_maximum_size(ADW_CLAMP(clamp), 600);
  adw_clamp_set_tightening_threshold(ADW_CLAMP(clamp), 400);
  gtk_widget_set_margin_start(clamp, 12);
  gtk_widget_set_margin_end(clamp, 12);
  gtk_widget_set_margin_top(clamp, 24);
  gtk_widget_set_margin_bottom(clamp, 24);
  adw_clamp_set_child(ADW_CLAMP(clamp), host);
  GtkWidget* scrolled = gtk_scrolled_window_new();
  gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_NEVER,
                                 GTK_POLICY_AUTOMATIC);
  gtk_widget_set_vexpand(scrolled, TRUE);
  gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scrolled), clamp);
  GtkWidget* view = adw_toolbar_view_new();
  adw_toolbar_view_add_top_bar(ADW_TOOLBAR_VIEW(view), adw_header_bar_new());
  adw_toolbar_view_set_content(ADW_TOOLBAR_VIEW(view), scrolled);
  AdwNavigationPage* page = adw_navigation_page_new(view, title.c_str());

  auto record = std::make_shared<SlotRecord>();
  record->slot = next_settings_key();
  record->mode = kSlotFill;
  current.slots->push_back(record);
  current.record->pending.push_back({record->slot, Placement::Host, host});

  const reactive::OwnerKey owner = reactive::Owner::new_child_of(current.owner);
  reactive::with_owner(owner, [&] {
    (void)build_slot(current.node, record, std::nullopt, content ? content() : nullptr,
                     std::nullopt);
  });
  core::run_pending_flush();

  adw_preferences_dialog_push_subpage(ADW_PREFERENCES_DIALOG(current.record->container), page);

  // Hidden because another page was pushed over it: it stays. Hidden because it left the stack:
  // its owner, slot record, recorded width and slot node go, once.
  auto done = std::make_shared<bool>(false);
  SlotList slots = current.slots;
  connect<void(AdwNavigationPage*)>(
      GTK_WIDGET(page), "hidden", [done, owner, record, slots](AdwNavigationPage* hidden) {
        if (*done || navigation_page_position(GTK_WIDGET(hidden))) return;
        *done = true;
        reactive::Owner::dispose(owner);
        std::erase(*slots, record);
        state().slot_widths.erase(record->slot);
        if (!record->node.is_null() && core::tree::contains(record->node)) {
          core::tree::remove_and_invalidate_layout(record->node);
        }
      });
  return true;
}

std::optional<std::string> panel_visible_page(std::uint64_t node) {
  PanelPtr record = find_in(state().panels_by_node, node);
  if (!record) return std::nullopt;
  return visible_page_name(*record);
}

GtkWidget* panel_widget(std::uint64_t node) {
  PanelPtr record = find_in(state().panels_by_node, node);
  return record ? record->root : nullptr;
}

std::size_t live_panels() {
  return state().panels_by_widget.size();
}

GtkWidget* create_slot(const SlotProps& props) {
  GtkWidget* w = gtk_fixed_new();
  if (props.mode == kSlotHidden) {
    gtk_widget_set_visible(w, FALSE);
    gtk_widget_set_can_target(w, FALSE);
    gtk_widget_set_can_focus(w, FALSE);
  }
  auto& s = state();
  s.slot_widgets.insert_or_assign(props.slot, w);
  s.slot_ids_by_widget.insert_or_assign(w, props.slot);
  return w;
}

void unmount_slot(GtkWidget* widget) {
  auto& s = state();
  auto it = s.slot_ids_by_widget.find(widget);
  if (it == s.slot_ids_by_widget.end()) return;
  s.slot_widgets.erase(it->second);
  s.slot_ids_by_widget.erase(it);
}

std::optional<double> slot_width(std::uint64_t slot) {
  auto& widths = state().slot_widths;
  auto it = widths.find(slot);
  if (it == widths.end()) return std::nullopt;
  return it->second;
}

std::size_t live_slot_widgets() {
  return state().slot_widgets.size();
}

namespace {

// The panel node's layout: its slot children keep their own sizes at the origin (the renderer
// moves their widgets into the rows); the panel is as wide as proposed and as tall as its
// tallest page at that width, never taller than proposed.
class PanelLayout final : public core::Layout {
 public:
  core::Size measure(core::LayoutProxy& ctx, const std::vector<core::NodeId>& children,
                     core::Proposal proposal) override {
    for (core::NodeId child : children) (void)ctx.measure_child(child, core::Proposal{});
    const core::Size native = ctx.native_size(proposal);
    double height = native.height;
    if (proposal.height)
      height = std::isnan(height) ? *proposal.height : std::min(height, *proposal.height);
    return {proposal.width.value_or(native.width), height};
  }
  void place(core::LayoutProxy& ctx, const std::vector<core::NodeId>& children,
             core::Rect) override {
    for (core::NodeId child : children) {
      const core::Size size = ctx.measure_child(child, core::Proposal{});
      ctx.place_child_unmirrored(child, core::Rect{0, 0, size.width, size.height});
    }
  }
};

}  // namespace

namespace {

class SlotLayout final : public core::Layout {
 public:
  explicit SlotLayout(SlotRecordPtr record) : record_(std::move(record)) {}

  core::Size measure(core::LayoutProxy& ctx, const std::vector<core::NodeId>& children,
                     core::Proposal proposal) override {
    if (children.empty()) return {1.0, 1.0};
    if (record_->mode == kSlotFill) {
      const std::optional<double> width = record_->width ? record_->width : proposal.width;
      const core::Size content =
          ctx.measure_child(children.front(), core::Proposal{width, std::nullopt});
      return {record_->width.value_or(content.width), content.height};
    }
    return ctx.measure_child(children.front(), core::Proposal{});
  }
  // At the slot's origin with the slot's size; a slot that is a layout root of its own (a custom
  // row's host in the dialog) may be given less height than its content takes at its width, and
  // its content then keeps that height.
  void place(core::LayoutProxy& ctx, const std::vector<core::NodeId>& children,
             core::Rect bounds) override {
    if (children.empty()) return;
    double height = bounds.height;
    if (record_->mode == kSlotFill) {
      height = std::max(height, measure(ctx, children, core::Proposal{bounds.width, {}}).height);
    }
    ctx.place_child(children.front(), core::Rect{0, 0, bounds.width, height});
  }

 private:
  SlotRecordPtr record_;
};

}  // namespace

std::shared_ptr<core::Layout> slot_layout(SlotRecordPtr record) {
  return std::make_shared<SlotLayout>(std::move(record));
}

std::shared_ptr<core::Layout> panel_layout() {
  return std::make_shared<PanelLayout>();
}

lumo::gtk::PieceRenderer make_panel_renderer() {
  return {
      .kind = kPanelKind,
      .create = [](lumo::gtk::GtkHost&, const core::Props& props,
                   std::uint64_t node) -> GtkWidget* {
        const auto* p = std::any_cast<ShellProps>(&props);
        if (p == nullptr) panic("lumo renderer: props are not ShellProps");
        return render_panel(*p, node);
      },
      .update =
          [](GtkWidget* widget, const core::Props& props) {
            if (const auto* p = std::any_cast<PanelPatch>(&props)) update_panel(widget, *p);
          },
      .measure = [](GtkWidget* widget,
                    std::optional<double> width) { return measure_panel(widget, width); },
      .unmount = [](GtkWidget* widget) { unmount_panel(widget); },
  };
}

lumo::gtk::PieceRenderer make_slot_renderer() {
  return {
      .kind = kSlotKind,
      .create = [](lumo::gtk::GtkHost&, const core::Props& props, std::uint64_t) -> GtkWidget* {
        const auto* p = std::any_cast<SlotProps>(&props);
        if (p == nullptr) panic("lumo renderer: props are not SlotProps");
        return create_slot(*p);
      },
      .update = [](GtkWidget*, const core::Props&) {},
      .measure = [](GtkWidget*, std::optional<double> width) -> std::pair<double, double> {
        return {width.value_or(0), 0};
      },
      .unmount = [](GtkWidget* widget) { unmount_slot(widget); },
  };
}

}  // namespace lumo::settings::gtk
