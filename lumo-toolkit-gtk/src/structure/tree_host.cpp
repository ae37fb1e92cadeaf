// Trees: a GtkListView over a GtkTreeListModel of item ids, each row a GtkTreeExpander around a
// LumoCell that the tree driver fills. Selection and expansion made by the program are silent;
// the user's raise the tree's events.
#include "structure/tree_host.hpp"

#include <algorithm>
#include <any>
#include <charconv>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "flag_scope.hpp"
#include "lumo/core/list/tree_driver.hpp"
#include "lumo/core/structure_props.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/menus.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo/support/widget_hooks.hpp"
#include "lumo_cell.hpp"
#include "signal.hpp"
#include "structure/row_cells.hpp"
#include "structure/structure.hpp"

namespace lumo::gtk::structure {
namespace {

support::StateMap<std::shared_ptr<TreeHost>>& tree_hosts() {
  thread_local support::StateMap<std::shared_ptr<TreeHost>> table;
  return table;
}

std::vector<std::uint64_t> child_id_vector(const core::TreeDriver& driver,
                                           core::TreeConfig::Parent item) {
  std::vector<std::uint64_t> ids;
  const std::uint64_t count = driver.child_count ? driver.child_count(item) : 0;
  ids.reserve(count);
  for (std::uint64_t i = 0; i < count; ++i) ids.push_back(driver.child_at(item, i));
  return ids;
}

GListModel* child_ids(const core::TreeDriver& driver, core::TreeConfig::Parent item) {
  GtkStringList* list = gtk_string_list_new(nullptr);
  splice_item_ids(list, child_id_vector(driver, item));
  return G_LIST_MODEL(list);
}

// Every item of a child list carries the ids on its path: the list's parent and the parent's
// ancestors (root items carry none). A row whose id is on its own path is listed but never opened
// again, so shared keys that put an id below itself (an item that is its own parent, a parent
// cycle) give a bounded number of rows instead of a tree that unfolds for ever.
constexpr char kPathKey[] = "lumo-tree-path";

void tag_path(GtkStringList* list, const std::shared_ptr<const TreeIdPath>& path) {
  GListModel* model = G_LIST_MODEL(list);
  for (guint i = 0; i < g_list_model_get_n_items(model); ++i) {
    const auto item = Ref<GObject>::adopt(static_cast<GObject*>(g_list_model_get_item(model, i)));
    g_object_set_data_full(
        item.get(), kPathKey, new std::shared_ptr<const TreeIdPath>(path),
        [](gpointer box) { delete static_cast<std::shared_ptr<const TreeIdPath>*>(box); });
  }
}

const TreeIdPath* path_of(gpointer item) {
  auto* box =
      static_cast<std::shared_ptr<const TreeIdPath>*>(g_object_get_data(G_OBJECT(item), kPathKey));
  return box != nullptr ? box->get() : nullptr;
}

void release_parked(TreeHost& host);

// A reload of a tree whose model is installed: every id list it shows is brought up to date in
// place, then the rows in view are pointed at their items again (unchanged items notify nobody).
void refresh_model(TreeHost& host) {
  // Parked rows may show items that moved or went: they are built again when bound.
  release_parked(host);
  const auto driver = host.driver;
  splice_item_ids(host.root_ids.get(), child_id_vector(*driver, std::nullopt));
  for (auto it = host.child_lists.begin(); it != host.child_lists.end();) {
    const Ref<GtkStringList> list = it->second.list->get();
    if (!list) {
      it = host.child_lists.erase(it);
      continue;
    }
    splice_item_ids(list.get(), child_id_vector(*driver, it->first));
    tag_path(list.get(), it->second.path);
    ++it;
  }
  sync_tree_expansion(host);
  select_tree_rows(host);
  if (!driver->bind_cell) return;
  const auto rows = host.row_items;  // a copy: binding may change the table
  for (const auto& [cell, id] : rows) {
    auto ref = host.cell_refs.find(cell);
    if (ref == host.cell_refs.end()) continue;
    ++host.binds;
    driver->bind_cell(id, ref->second);
  }
}

std::optional<std::uint64_t> row_id(GtkTreeListRow* row) {
  const auto item = Ref<GObject>::adopt(static_cast<GObject*>(gtk_tree_list_row_get_item(row)));
  if (!item || !GTK_IS_STRING_OBJECT(item.get())) return std::nullopt;
  return parse_item_id(gtk_string_object_get_string(GTK_STRING_OBJECT(item.get())));
}

Ref<GtkTreeListRow> row_at(GListModel* model, guint position) {
  auto object = Ref<GObject>::adopt(static_cast<GObject*>(g_list_model_get_item(model, position)));
  if (!object || !GTK_IS_TREE_LIST_ROW(object.get())) return nullptr;
  return Ref<GtkTreeListRow>::adopt(GTK_TREE_LIST_ROW(object.release()));
}

const core::WidgetRef& cell_ref(TreeHost& host, GtkWidget* cell) {
  auto [it, inserted] = host.cell_refs.try_emplace(cell);
  if (inserted) it->second = wrap_widget(cell);
  return it->second;
}

void on_row_expanded(const std::weak_ptr<TreeHost>& weak, GtkTreeListRow* row) {
  auto host = weak.lock();
  if (!host || host->syncing) return;
  const std::optional<std::uint64_t> id = row_id(row);
  if (!id) return;
  const bool expanded = gtk_tree_list_row_get_expanded(row);
  // GTK may notify more than once for one change; the set says whether it is news.
  if (expanded == host->expanded.contains(*id)) return;
  if (expanded) {
    host->expanded.insert(*id);
  } else {
    host->expanded.erase(*id);
  }
  emit_event(host->node, core::ev::TreeRowExpanded{.item = *id, .expanded = expanded});
}

// A tree with a fixed row height gives each row exactly that height: the theme's row padding goes.
// Section headers show their texts dimmed, as sidebar headings are (the rule names the labels).
void install_tree_css() {
  thread_local bool installed = false;
  install_display_css(installed,
                      "listview.lumo-tree-fixed > row { padding-top: 0; padding-bottom: 0; }"
                      "treeexpander.lumo-tree-section label { opacity: 0.55; }");
}

// The row drag in progress on this thread: the tree it started in and the dragged item. A drop
// takes only a drag of its own tree.
struct TreeDrag {
  std::uint64_t node = 0;
  std::uint64_t item = 0;
};
std::optional<TreeDrag>& tree_drag() {
  thread_local std::optional<TreeDrag> drag;
  return drag;
}

std::optional<std::uint64_t> expander_item(const TreeHost& host, GtkWidget* expander) {
  GtkWidget* cell = gtk_tree_expander_get_child(GTK_TREE_EXPANDER(expander));
  auto it = host.row_items.find(cell);
  if (it == host.row_items.end()) return std::nullopt;
  return it->second;
}

// Rows can be dragged onto other rows: a drop moves the dragged item into the row's item, when
// the tree does not refuse it (the driver's check runs again at the drop).
void attach_tree_row_drag(const std::weak_ptr<TreeHost>& weak, GtkWidget* expander) {
  GtkDragSource* source = gtk_drag_source_new();
  gtk_drag_source_set_actions(source, GDK_ACTION_MOVE);
  connect<GdkContentProvider*(GtkDragSource*, double, double)>(
      source, "prepare", [weak, expander](GtkDragSource*, double, double) -> GdkContentProvider* {
        auto h = weak.lock();
        if (!h || !h->driver || !h->driver->move_item) return nullptr;
        const std::optional<std::uint64_t> item = expander_item(*h, expander);
        if (!item) return nullptr;
        tree_drag() = TreeDrag{.node = h->node, .item = *item};
        return gdk_content_provider_new_typed(G_TYPE_STRING, std::to_string(*item).c_str());
      });
  connect<void(GtkDragSource*, GdkDrag*, gboolean)>(
      source, "drag-end", [](GtkDragSource*, GdkDrag*, gboolean) { tree_drag().reset(); });
  gtk_widget_add_controller(expander, GTK_EVENT_CONTROLLER(source));

  GtkDropTarget* target = gtk_drop_target_new(G_TYPE_STRING, GDK_ACTION_MOVE);
  connect<gboolean(GtkDropTarget*, const GValue*, double, double)>(
      target, "drop", [weak, expander](GtkDropTarget*, const GValue*, double, double) -> gboolean {
        auto h = weak.lock();
        const std::optional<TreeDrag> drag = tree_drag();
        if (!h || !drag || drag->node != h->node || !h->driver || !h->driver->move_item) {
          return FALSE;
        }
        const std::optional<std::uint64_t> into = expander_item(*h, expander);
        if (!into) return FALSE;
        const auto driver = h->driver;
        if (driver->move_refused && driver->move_refused(drag->item, *into, std::nullopt)) {
          return FALSE;
        }
        driver->move_item(drag->item, *into, std::nullopt);
        return TRUE;
      });
  gtk_widget_add_controller(expander, GTK_EVENT_CONTROLLER(target));
}

// Installs the model and its selection; the rows then follow the expansion and selection sets.
void install_model(const std::shared_ptr<TreeHost>& host) {
  if (!host->driver) return;
  std::weak_ptr<TreeHost> weak = host;
  GListModel* root = child_ids(*host->driver, std::nullopt);  // the tree model takes it
  host->root_ids = Ref<GtkStringList>::ref(GTK_STRING_LIST(root));
  host->child_lists.clear();
  auto* weak_box = new std::weak_ptr<TreeHost>(weak);
  GtkTreeListModel* tree = gtk_tree_list_model_new(
      root, FALSE, FALSE,
      [](gpointer item, gpointer data) -> GListModel* {
        auto h = static_cast<std::weak_ptr<TreeHost>*>(data)->lock();
        if (!h || !h->driver || !GTK_IS_STRING_OBJECT(item)) return nullptr;
        const std::optional<std::uint64_t> id =
            parse_item_id(gtk_string_object_get_string(GTK_STRING_OBJECT(item)));
        if (!id || !h->driver->child_count || h->driver->child_count(*id) == 0) return nullptr;
        const TreeIdPath* above = path_of(item);
        if (above != nullptr && std::ranges::find(*above, *id) != above->end()) return nullptr;
        auto path = std::make_shared<TreeIdPath>();
        if (above != nullptr) *path = *above;
        path->push_back(*id);
        GListModel* children = child_ids(*h->driver, *id);
        tag_path(GTK_STRING_LIST(children), path);
        h->child_lists.insert_or_assign(
            *id, TreeHost::ChildList{
                     std::make_unique<WeakRef<GtkStringList>>(GTK_STRING_LIST(children)), path});
        return children;
      },
      weak_box, [](gpointer data) { delete static_cast<std::weak_ptr<TreeHost>*>(data); });
  // The selection takes the tree model; the view holds the selection.
  Ref<GtkSelectionModel> owned;
  if (host->multiple) {
    owned = Ref<GtkSelectionModel>::adopt(
        GTK_SELECTION_MODEL(gtk_multi_selection_new(G_LIST_MODEL(tree))));
  } else {
    GtkSingleSelection* single = gtk_single_selection_new(G_LIST_MODEL(tree));
    gtk_single_selection_set_autoselect(single, FALSE);
    gtk_single_selection_set_can_unselect(single, TRUE);
    owned = Ref<GtkSelectionModel>::adopt(GTK_SELECTION_MODEL(single));
  }
  GtkSelectionModel* selection = owned.get();
  connect<void(GtkSelectionModel*, guint, guint)>(
      selection, "selection-changed", [weak](GtkSelectionModel* model, guint, guint) {
        auto h = weak.lock();
        if (!h || h->syncing) return;
        emit_event(h->node, core::ev::TreeSelected{.positions = selected_tree_rows(model)});
      });
  gtk_list_view_set_model(host->view, selection);
  host->selection = selection;
  sync_tree_expansion(*host);
  select_tree_rows(*host);
}

}  // namespace

void splice_item_ids(GtkStringList* list, const std::vector<std::uint64_t>& ids) {
  GListModel* model = G_LIST_MODEL(list);
  const std::size_t n = g_list_model_get_n_items(model);
  auto same = [&](std::size_t old_at, std::size_t new_at) {
    return parse_item_id(gtk_string_list_get_string(list, static_cast<guint>(old_at))) ==
           ids[new_at];
  };
  std::size_t head = 0;
  while (head < n && head < ids.size() && same(head, head)) ++head;
  std::size_t tail = 0;
  while (tail < n - head && tail < ids.size() - head && same(n - 1 - tail, ids.size() - 1 - tail)) {
    ++tail;
  }
  const std::size_t removed = n - head - tail;
  const std::size_t added = ids.size() - head - tail;
  if (removed == 0 && added == 0) return;
  std::vector<std::string> texts;
  texts.reserve(added);
  for (std::size_t i = head; i < head + added; ++i) texts.push_back(std::to_string(ids[i]));
  std::vector<const char*> additions;
  additions.reserve(added + 1);
  for (const std::string& t : texts) additions.push_back(t.c_str());
  additions.push_back(nullptr);
  gtk_string_list_splice(list, static_cast<guint>(head), static_cast<guint>(removed),
                         additions.data());
}

std::optional<std::uint64_t> parse_item_id(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::vector<std::uint64_t> selected_tree_rows(GtkSelectionModel* model) {
  std::vector<std::uint64_t> ids;
  GtkBitset* set = gtk_selection_model_get_selection(model);
  GtkBitsetIter iter;
  guint position = 0;
  for (bool ok = gtk_bitset_iter_init_first(&iter, set, &position); ok;
       ok = gtk_bitset_iter_next(&iter, &position)) {
    if (const Ref<GtkTreeListRow> row = row_at(G_LIST_MODEL(model), position)) {
      if (std::optional<std::uint64_t> id = row_id(row.get())) ids.push_back(*id);
    }
  }
  gtk_bitset_unref(set);
  return ids;
}

void sync_tree_expansion(TreeHost& host) {
  if (!host.selection) return;
  const FlagScope syncing(host.syncing);
  // Expanding a row inserts its children after it, so the count is read at every step.
  for (guint i = 0; i < g_list_model_get_n_items(G_LIST_MODEL(host.selection)); ++i) {
    const Ref<GtkTreeListRow> row = row_at(G_LIST_MODEL(host.selection), i);
    if (!row) continue;
    if (std::optional<std::uint64_t> id = row_id(row.get())) {
      const bool wanted = host.expanded.contains(*id);
      if (gtk_tree_list_row_is_expandable(row.get()) &&
          gtk_tree_list_row_get_expanded(row.get()) != wanted) {
        gtk_tree_list_row_set_expanded(row.get(), wanted);
      }
    }
  }
}

void select_tree_rows(TreeHost& host) {
  if (!host.selection) return;
  const FlagScope syncing(host.syncing);
  gtk_selection_model_unselect_all(host.selection);
  const std::set<std::uint64_t> wanted(host.selected.begin(), host.selected.end());
  for (guint i = 0; i < g_list_model_get_n_items(G_LIST_MODEL(host.selection)); ++i) {
    const Ref<GtkTreeListRow> row = row_at(G_LIST_MODEL(host.selection), i);
    if (!row) continue;
    if (std::optional<std::uint64_t> id = row_id(row.get()); id && wanted.contains(*id)) {
      gtk_selection_model_select_item(host.selection, i, FALSE);
    }
  }
}

void scroll_tree_to_item(TreeHost& host, std::uint64_t item) {
  if (!host.selection) return;
  GListModel* model = G_LIST_MODEL(host.selection);
  const guint n = g_list_model_get_n_items(model);
  for (guint i = 0; i < n; ++i) {
    const Ref<GtkTreeListRow> row = row_at(model, i);
    if (!row) continue;
    const std::optional<std::uint64_t> id = row_id(row.get());
    if (id != item) continue;
    GtkAdjustment* adj = gtk_scrolled_window_get_vadjustment(host.scrolled);
    const double upper = gtk_adjustment_get_upper(adj);
    const double end = std::max(upper - gtk_adjustment_get_page_size(adj), 0.0);
    gtk_adjustment_set_value(adj, std::min(upper * i / n, end));
    return;
  }
}

std::optional<std::uint64_t> tree_item_at(const TreeHost& host, GtkWidget* widget) {
  GtkWidget* view = GTK_WIDGET(host.view);
  for (GtkWidget* w = widget; w != nullptr && w != view; w = gtk_widget_get_parent(w)) {
    if (auto it = host.row_items.find(w); it != host.row_items.end()) return it->second;
    // The cell sits inside the row's expander; a press on the expander itself counts too.
    if (GTK_IS_TREE_EXPANDER(w)) {
      if (auto it = host.row_items.find(gtk_tree_expander_get_child(GTK_TREE_EXPANDER(w)));
          it != host.row_items.end()) {
        return it->second;
      }
    }
  }
  return std::nullopt;
}

GtkPopover* tree_row_press(TreeHost& host, double x, double y) {
  // Copies: the callback may replace the host's.
  std::function<std::vector<core::MenuItem>(std::uint64_t)> menu;
  if (host.driver && host.driver->row_menu) {
    menu = host.driver->row_menu;
  } else if (host.row_menu && *host.row_menu) {
    menu = *host.row_menu;
  }
  if (!menu) return nullptr;
  GtkWidget* view = GTK_WIDGET(host.view);
  const std::optional<std::uint64_t> item =
      tree_item_at(host, gtk_widget_pick(view, x, y, GTK_PICK_DEFAULT));
  if (!item) return nullptr;
  const std::vector<core::MenuItem> items = menu(*item);
  if (items.empty()) return nullptr;
  return show_point_context_menu(view, items, x, y);
}

namespace {

// The row host inside a row's expander.
GtkWidget* expander_cell(GtkWidget* expander) {
  return expander != nullptr && GTK_IS_TREE_EXPANDER(expander)
             ? gtk_tree_expander_get_child(GTK_TREE_EXPANDER(expander))
             : nullptr;
}

// A row host goes, and its row's content with it.
void release_row(TreeHost& host, GtkWidget* cell) {
  if (cell == nullptr) return;
  host.row_items.erase(cell);
  host.cell_refs.erase(cell);
  release_tree_cell(core::NodeId::from_bits(host.node), cell);
}

void release_parked(TreeHost& host) {
  const auto parked = std::exchange(host.parked, {});
  for (const auto& [id, expander] : parked) release_row(host, expander_cell(expander.get()));
}

// Parked rows that no item took back once the view has painted a frame in the window again (rows
// now out of view, or gone) are released, as GTK's teardown of their items would have.
void sweep_parked(const std::shared_ptr<TreeHost>& host) {
  if (host->parked.empty() || host->parked_sweep) return;
  host->parked_sweep =
      after_next_paint(GTK_WIDGET(host->view), [weak = std::weak_ptr<TreeHost>(host)] {
        auto h = weak.lock();
        if (!h) return;
        h->parked_sweep = false;
        if (gtk_widget_get_realized(GTK_WIDGET(h->view))) release_parked(*h);
      });
}

}  // namespace

std::shared_ptr<TreeHost> tree_host_of(GtkWidget* widget) {
  return tree_hosts().get(widget).value_or(nullptr);
}

GtkWidget* create_tree(const core::Props& props, std::uint64_t node) {
  const auto* p = std::any_cast<core::TreeProps>(&props);
  if (p == nullptr) return nullptr;
  auto host = std::make_shared<TreeHost>();
  host->node = node;
  host->multiple = p->multiple;
  host->row_menu = p->row_menu;
  if (!p->automatic_row_height && p->row_height > 0) host->row_height = p->row_height;
  if (p->indent && *p->indent >= 0) host->indent = p->indent;
  host->section_roots = p->section_roots;
  host->selectable = p->selectable;
  host->reorderable = p->reorderable;
  std::weak_ptr<TreeHost> weak = host;
  GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
  using FactorySig = void(GtkSignalListItemFactory*, GObject*);
  connect<FactorySig>(factory, "setup", [node, weak](GtkSignalListItemFactory*, GObject* o) {
    auto h = weak.lock();
    if (!h || !GTK_IS_LIST_ITEM(o)) return;
    GtkWidget* expander = gtk_tree_expander_new();
    // With an indent step of its own, the row's start margin indents it (set at each bind).
    if (h->indent) gtk_tree_expander_set_indent_for_depth(GTK_TREE_EXPANDER(expander), FALSE);
    GtkWidget* cell = lumo_cell_new_row();
    follow_row_layout(cell, core::NodeId::from_bits(node), true, h->row_height.value_or(28));
    if (h->row_height) {
      gtk_widget_set_size_request(cell, -1, static_cast<int>(std::lround(*h->row_height)));
    }
    if (h->reorderable) attach_tree_row_drag(weak, expander);
    // The cell asks for no width of its own: it takes what the expander leaves.
    gtk_widget_set_hexpand(cell, TRUE);
    gtk_tree_expander_set_child(GTK_TREE_EXPANDER(expander), cell);
    gtk_list_item_set_child(GTK_LIST_ITEM(o), expander);
    h->item_expanders.insert_or_assign(GTK_LIST_ITEM(o), Ref<GtkWidget>::ref(expander));
    sweep_parked(h);
  });
  connect<FactorySig>(factory, "bind", [weak](GtkSignalListItemFactory*, GObject* o) {
    auto h = weak.lock();
    if (!h || !GTK_IS_LIST_ITEM(o)) return;
    GtkListItem* item = GTK_LIST_ITEM(o);
    GObject* row = static_cast<GObject*>(gtk_list_item_get_item(item));
    GtkWidget* expander = gtk_list_item_get_child(item);
    if (row == nullptr || !GTK_IS_TREE_LIST_ROW(row) || expander == nullptr ||
        !GTK_IS_TREE_EXPANDER(expander)) {
      return;
    }
    const std::optional<std::uint64_t> id = row_id(GTK_TREE_LIST_ROW(row));
    // The row's parked expander, content and all, takes the place of the one made at setup (which
    // hands back a row it showed before, when the item was recycled).
    bool kept = false;
    if (auto parked = id ? h->parked.find(*id) : h->parked.end(); parked != h->parked.end()) {
      const Ref<GtkWidget> taken = std::move(parked->second);
      h->parked.erase(parked);
      release_row(*h, expander_cell(expander));
      gtk_list_item_set_child(item, taken.get());
      expander = taken.get();
      h->item_expanders.insert_or_assign(item, Ref<GtkWidget>::ref(expander));
      kept = true;
      sweep_parked(h);
    }
    gtk_tree_expander_set_list_row(GTK_TREE_EXPANDER(expander), GTK_TREE_LIST_ROW(row));
    if (!id) return;
    // Section roots are headings: never selected or activated.
    bool section_root = false;
    if (h->section_roots && h->driver && h->driver->item_query_b) {
      const std::any answer = h->driver->item_query_b(*id);
      const bool* flag = std::any_cast<bool>(&answer);
      section_root = flag != nullptr && *flag;
    }
    const bool selectable = h->selectable && !section_root;
    gtk_list_item_set_selectable(item, selectable);
    gtk_list_item_set_activatable(item, !section_root);
    if (section_root) {
      gtk_widget_add_css_class(expander, "heading");
      gtk_widget_add_css_class(expander, "lumo-tree-section");
    } else {
      gtk_widget_remove_css_class(expander, "heading");
      gtk_widget_remove_css_class(expander, "lumo-tree-section");
    }
    if (h->indent) {
      const double depth = gtk_tree_list_row_get_depth(GTK_TREE_LIST_ROW(row));
      gtk_widget_set_margin_start(expander, static_cast<int>(std::lround(depth * *h->indent)));
    }
    if (!h->expand_handlers.contains(row)) {
      h->expand_handlers.insert(row);
      connect<void(GObject*, GParamSpec*)>(
          row, "notify::expanded",
          [weak](GObject* r, GParamSpec*) { on_row_expanded(weak, GTK_TREE_LIST_ROW(r)); });
      g_object_weak_ref(
          row,
          [](gpointer data, GObject* gone) {
            if (auto h = static_cast<std::weak_ptr<TreeHost>*>(data)->lock()) {
              h->expand_handlers.erase(gone);
            }
            delete static_cast<std::weak_ptr<TreeHost>*>(data);
          },
          new std::weak_ptr<TreeHost>(weak));
    }
    GtkWidget* cell = gtk_tree_expander_get_child(GTK_TREE_EXPANDER(expander));
    if (cell != nullptr) h->row_items[cell] = *id;
    if (cell != nullptr && h->driver && !kept) {
      ++h->binds;
      const auto driver = h->driver;
      if (driver->bind_cell) driver->bind_cell(*id, cell_ref(*h, cell));
    }
  });
  // A row host that goes away takes its entries with it, so a later widget at its address
  // never shows another row's menu. GTK has taken the expander out of the item by now: it is the
  // one recorded at setup.
  connect<FactorySig>(factory, "teardown", [weak](GtkSignalListItemFactory*, GObject* o) {
    auto h = weak.lock();
    if (!h || !GTK_IS_LIST_ITEM(o)) return;
    auto recorded = h->item_expanders.find(GTK_LIST_ITEM(o));
    if (recorded == h->item_expanders.end()) return;
    const Ref<GtkWidget> expander = std::move(recorded->second);
    h->item_expanders.erase(recorded);
    GtkWidget* cell = expander_cell(expander.get());
    if (cell == nullptr) return;
    // The view leaves the window (it is unrealized, still in the window while its items go): the
    // row keeps its expander until it is bound again.
    if (auto shown = h->row_items.find(cell);
        shown != h->row_items.end() && leaves_window(h->view, GTK_WIDGET(h->view))) {
      const std::uint64_t id = shown->second;
      h->row_items.erase(shown);
      if (auto old = h->parked.find(id); old != h->parked.end()) {
        release_row(*h, expander_cell(old->second.get()));
      }
      h->parked[id] = Ref<GtkWidget>::ref(expander.get());
      return;
    }
    release_row(*h, cell);
  });
  host->view = GTK_LIST_VIEW(gtk_list_view_new(nullptr, factory));
  keep_list_view_wide(host->view);
  gtk_list_view_set_single_click_activate(host->view, FALSE);
  gtk_widget_add_css_class(GTK_WIDGET(host->view), "lumo-list");
  if (host->row_height || host->section_roots) install_tree_css();
  if (host->row_height) gtk_widget_add_css_class(GTK_WIDGET(host->view), "lumo-tree-fixed");
  connect<void(GtkListView*, guint)>(host->view, "activate", [weak](GtkListView*, guint position) {
    if (auto h = weak.lock()) emit_event(h->node, core::ev::Activated{.position = position});
  });
  // Row menus open at a secondary click and at a long press.
  GtkGesture* secondary = gtk_gesture_click_new();
  gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(secondary), GDK_BUTTON_SECONDARY);
  connect<void(GtkGestureClick*, int, double, double)>(
      secondary, "pressed", [weak](GtkGestureClick*, int, double x, double y) {
        if (auto h = weak.lock()) tree_row_press(*h, x, y);
      });
  gtk_widget_add_controller(GTK_WIDGET(host->view), GTK_EVENT_CONTROLLER(secondary));
  GtkGesture* long_press = gtk_gesture_long_press_new();
  connect<void(GtkGestureLongPress*, double, double)>(
      long_press, "pressed", [weak](GtkGestureLongPress*, double x, double y) {
        if (auto h = weak.lock()) tree_row_press(*h, x, y);
      });
  gtk_widget_add_controller(GTK_WIDGET(host->view), GTK_EVENT_CONTROLLER(long_press));
  host->scrolled = GTK_SCROLLED_WINDOW(gtk_scrolled_window_new());
  gtk_scrolled_window_set_policy(host->scrolled, GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
  gtk_scrolled_window_set_child(host->scrolled, GTK_WIDGET(host->view));
  gtk_widget_set_vexpand(GTK_WIDGET(host->scrolled), TRUE);
  GtkWidget* outer = GTK_WIDGET(host->scrolled);
  tree_hosts().insert(outer, host);
  forget_on_finalize(outer);
  return outer;
}

bool apply_tree(GtkWidget* widget, const core::Props& props) {
  std::shared_ptr<TreeHost> host = tree_host_of(widget);
  if (!host) return false;
  std::weak_ptr<TreeHost> weak = host;
  auto post = [weak](auto step) {
    post_idle_job([weak, step] {
      if (auto h = weak.lock()) step(h);
    });
  };
  if (const auto* setup = std::any_cast<core::TreeViewSetup>(&props)) {
    host->driver = setup->driver;
    post([](const std::shared_ptr<TreeHost>& h) { install_model(h); });
    return true;
  }
  const auto* op = std::any_cast<core::TreeOp>(&props);
  if (op == nullptr) return false;
  if (std::holds_alternative<core::TreeOp::Reload>(op->op)) {
    post([](const std::shared_ptr<TreeHost>& h) {
      if (h->selection != nullptr && h->root_ids != nullptr && h->driver) {
        refresh_model(*h);
      } else {
        install_model(h);
      }
    });
  } else if (const auto* flag = std::get_if<core::TreeOp::ItemFlag>(&op->op)) {
    if (flag->expansion == core::ItemExpansion::Expanded) {
      host->expanded.insert(flag->item);
    } else {
      host->expanded.erase(flag->item);
    }
    post([](const std::shared_ptr<TreeHost>& h) { sync_tree_expansion(*h); });
  } else if (const auto* items = std::get_if<core::TreeOp::Items>(&op->op)) {
    host->selected = items->items;
    post([](const std::shared_ptr<TreeHost>& h) { select_tree_rows(*h); });
  } else if (const auto* value = std::get_if<core::TreeOp::Value>(&op->op)) {
    post([item = value->value](const std::shared_ptr<TreeHost>& h) {
      scroll_tree_to_item(*h, item);
    });
  }
  return true;
}

}  // namespace lumo::gtk::structure
