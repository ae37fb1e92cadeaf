// Lists, trees, their rows and cells, drag and drop.
#include <cmath>

#include "layout/pass.hpp"
#include "lumo/core/list/list.hpp"
#include "lumo/core/list/tree_driver.hpp"
#include "lumo/core/node_tree.hpp"
#include "lumo/reactive/owner.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core {
namespace {

// Row heights that change by at most this much are not reported to the native list.
constexpr double kRowHeightSlack = 0.25;

// The cast is unchecked, so nothing but a RowGuard may be stored in the entry's guard field. The
// result is null for a list whose config has no row_rule, and callers test for that.
std::shared_ptr<list::RowGuard> guard_of(const ListStateEntry& entry) {
  return std::static_pointer_cast<list::RowGuard>(entry.guard);
}

// Rows that are not shown keep their element ids aside, so that lookups by id do not find them.
template <class F>
void for_subtree(NodeTree::State& s, NodeId root, F&& f) {
  std::vector<NodeId> stack{root};
  while (!stack.empty()) {
    NodeId id = stack.back();
    stack.pop_back();
    Node* node = s.nodes.get(id);
    if (node == nullptr) continue;
    f(*node);
    for (NodeId child : node->children) stack.push_back(child);
  }
}

// Null stands both for a node that is gone and for one without a widget.
WidgetRef widget_of(NodeTree::State& s, NodeId node) {
  Node* n = s.nodes.get(node);
  return n != nullptr ? n->widget : nullptr;
}

// Props for a node without a widget are dropped, not queued, so a caller that needs them to arrive
// must send them once the widget exists.
void send(NodeTree::State& s, NodeId node, std::string_view kind, Props props) {
  if (WidgetRef widget = widget_of(s, node)) {
    s.renderer->apply_props(widget, kind, props, nullptr);
  }
}

void send_list(NodeTree::State& s, NodeId list, ListOp op) {
  send(s, list, "lumo.list", Props(std::move(op)));
}

void send_tree(NodeTree::State& s, NodeId tree, TreeOp op) {
  send(s, tree, "lumo.tree", Props(std::move(op)));
}

// The width a row is measured at: its own, else the list's frame width, else the first root's.
double row_measure_width(NodeTree::State& s, NodeId list, std::optional<double> row_width) {
  // A row width that was set wins even if it is 0; only a missing one falls through to the list's
  // frame.
  if (row_width) return *row_width;
  if (Node* n = s.nodes.get(list); n != nullptr && n->frame) return n->frame->width;
  NodeId root = s.first_root();
  for (const RootEntry& entry : s.roots) {
    if (entry.node == root) return entry.width;
  }
  return 0;
}

// Measures a row's cell at a width; answers the height when it moved by more than the slack.
template <class Row>
std::optional<double> measure_row(NodeTree::State& s, Row& row, double width) {
  Node* cell = s.nodes.get(row.cell);
  if (cell == nullptr) return std::nullopt;
  Size size{};
  // A cell without a widget starts from height 0 and can only gain height from its layout's
  // minimum.
  if (cell->widget) {
    size = s.renderer->measure_widget(cell->widget, cell->kind, Proposal{width, std::nullopt});
  }
  double height = size.height;
  // A widget 30 high in a cell with a minimum of 44 counts as 44. Cells with another kind of
  // layout keep the widget's height.
  if (auto* layout = dynamic_cast<RowCellLayout*>(cell->layout.get())) {
    height = std::max(height, layout->min_height);
  }
  row.laid_out_width = width;
  std::optional<double> previous;
  // The field is chosen by row type: a type with a member named height, as list rows have, keeps
  // the result there, and others use laid_out_height. These are the fields that list_row_height
  // and tree_row_height read, so renaming one means changing both places.
  if constexpr (requires { row.height; }) {
    previous = row.height;
    row.height = height;
  } else {
    previous = row.laid_out_height;
    row.laid_out_height = height;
  }
  // The new height was stored above even if it is not reported, so the comparison is with the last
  // measurement, not the last report. Going from 44 to 44.2 answers nothing; from 44.2 to 44.6
  // answers 44.6. A first measurement has no previous height and is reported.
  if (!previous || std::abs(*previous - height) > kRowHeightSlack) return height;
  return std::nullopt;
}

// The height of a list row that was not measured: the list's fixed row height, else the
// minimum height of a list cell.
constexpr double kDefaultRowHeight = 44;

double default_row_height(const std::shared_ptr<ListConfig>& config) {
  // A lead_number counts as a fixed height only when lead_word is 0 and the number is positive: 60
  // gives 60, while 0 gives 44. The remeasure methods use the same test, so the conditions must
  // change together.
  if (config && config->lead_word == 0 && config->lead_number > 0) return config->lead_number;
  return kDefaultRowHeight;
}

// Callers treat a missing key as a cell that cannot hold a row, whether the widget is null or the
// renderer has no key for it.
std::optional<std::uint64_t> cell_key(NodeTree::State& s, const WidgetRef& cell) {
  if (!cell) return std::nullopt;
  return s.renderer->row_cell_key(cell);
}

// Built row content that has no cell to go to ends as a removed row does.
void drop_content(NodeTree& tree, NodeId content, const RowPayload& payload) {
  // The owner is disposed of first, while the row's nodes still exist; remove_list_row and
  // remove_tree_row keep the same order.
  reactive_link::dispose_owner(payload.owner);
  tree.remove(content);
}

// Row content is built detached; content that hangs somewhere already is a programming error,
// stopped before any row changes.
void check_detached(NodeTree::State& s, NodeId content) {
  // Content whose node is already gone passes this check; hang_content later leaves the cell empty
  // for it.
  if (const Node* node = s.nodes.get(content); node != nullptr && !node->parent.is_null()) {
    panic(lumo::format("lumo-core: row content {} already has the parent {}", content.debug(),
                       node->parent.debug()));
  }
}

// Hangs the content (when it is still there) under a new cell node.
void hang_content(NodeTree& tree, NodeTree::State& s, NodeId cell_node, NodeId content) {
  if (s.nodes.get(content) != nullptr) tree.append_child(cell_node, content);
}

// The node is not appended to the list's children. Its id is held by the binding and then by the
// row table, so whoever drops a row must also remove its cell node. Tree cells use this kind too.
NodeId new_cell_node(NodeTree::State& s, WidgetRef widget, std::shared_ptr<Layout> layout) {
  Node node;
  node.kind = s.intern("lumo.list_cell");
  node.layout = std::move(layout);
  node.owner = reactive::Owner::create();
  node.widget = std::move(widget);
  return s.nodes.insert(std::move(node));
}

}  // namespace

// Lists and tree pieces.

void NodeTree::configure_list(NodeId list, std::shared_ptr<ListConfig> config) {
  State& s = *s_;
  std::shared_ptr<list::RowGuard> guard;
  // Guard and sections exist only when the config asks for them; the other list methods must cope
  // with a null guard.
  if (config && config->row_rule) guard = list::new_row_guard(list, config);
  std::shared_ptr<ListSections> sections;
  if (config && config->section_key) sections = ListSections::create(list, config);
  ListStateEntry entry{.config = config, .rows = {}, .guard = guard, .sections = sections};
  if (auto it = s.list_states.find(list); it != s.list_states.end()) {
    // The old entry is moved out and the new one put in its place before any old row is torn down.
    // Code that runs during disposal or removal then finds the new, empty row table, and the loop
    // works on a local map that such code cannot change.
    ListStateEntry old = std::move(it->second);
    it->second = std::move(entry);
    for (auto& [key, row] : old.rows) {
      reactive_link::dispose_owner(row.payload.owner);
      remove(row.cell);
    }
  } else {
    s.list_states.emplace(list, std::move(entry));
  }
  // A null config still replaces the entry and drops the old rows, but no driver is sent to the
  // native list.
  if (!config) return;
  auto driver = std::make_shared<ListDriver>(list::make_driver(list, config, sections));
  // The setup goes out last, so a row request made while the native list handles it already finds
  // the config in the table.
  send(s, list, "lumo.list", Props(ListViewSetup{std::move(driver)}));
}

// Finds or makes the cell node for a row key. A row in the table is handed back with its content,
// so nothing needs building. Otherwise the binding has null content and a new node, which is not
// in the table until the caller passes it to bind_list_row.
std::shared_ptr<RowBinding> NodeTree::create_list_cell(NodeId list, std::uint64_t row_key,
                                                       WidgetRef cell, bool self_sizing) {
  State& s = *s_;
  auto it = s.list_states.find(list);
  if (it != s.list_states.end()) {
    auto row = it->second.rows.find(row_key);
    if (row != it->second.rows.end() && row->second.self_sizing == self_sizing) {
      row->second.bound = true;
      // A retired row can be shown again, but its element ids stay parked, so lookups by id do not
      // find it.
      if (!row->second.retired) restore_element_ids(row->second.cell);
      return std::make_shared<RowBinding>(row->second.payload.content, row->second.cell);
    }
    // The insets and minimum height depend on self_sizing, so a row made with the other setting is
    // removed and its cell built anew.
    if (row != it->second.rows.end()) remove_list_row(list, row_key);
  }
  double vertical = 0;
  double side = 0;
  double min_height = 0;
  // Insets apply only if the list has a native widget. All its cells get 12 at the side; those
  // that do not size themselves also get 8 as vertical inset and a minimum height of 44, the same
  // 44 that default_row_height falls back to.
  if (widget_of(s, list)) {
    side = 12;
    if (!self_sizing) {
      vertical = 8;
      min_height = 44;
    }
  }
  NodeId node = new_cell_node(
      s, std::move(cell), std::make_shared<RowCellLayout>(vertical, side, vertical, min_height));
  return std::make_shared<RowBinding>(nullptr, node);
}

// Replaces the whole row record, so width, measured height, header mark and retired state start
// afresh. It neither disposes of the previous owner nor removes the previous cell; a caller that
// reuses a key must call remove_list_row first, as mount_list_cell does.
void NodeTree::bind_list_row(NodeId list, std::uint64_t row_key, NodeId cell, RowPayload payload,
                             bool self_sizing) {
  State& s = *s_;
  auto it = s.list_states.find(list);
  if (it == s.list_states.end()) return;
  ListRow row{
      .cell = cell, .payload = std::move(payload), .bound = true, .self_sizing = self_sizing};
  it->second.rows.insert_or_assign(row_key, std::move(row));
}

void NodeTree::remeasure_list_row(NodeId list, std::uint64_t row_key) {
  State& s = *s_;
  ListRow* row = nullptr;
  if (auto it = s.list_states.find(list); it != s.list_states.end()) {
    if (auto r = it->second.rows.find(row_key); r != it->second.rows.end()) row = &r->second;
  }
  if (row == nullptr) return;
  double width = row_measure_width(s, list, row->width);
  // A cell with content is laid out by the element tree, which places the content's widgets in
  // the cell; a cell without content is measured through its widget.
  if (Node* cell = s.nodes.get(row->cell); cell != nullptr && !cell->children.empty()) {
    layout_pass::RowSizing sizing;
    // With a fixed height of 60 the layout pass is given 60 and told not to measure; in the other
    // cases it gets the default sizing.
    if (auto it = s.list_states.find(list); it != s.list_states.end() && it->second.config &&
                                            it->second.config->lead_word == 0 &&
                                            it->second.config->lead_number > 0) {
      sizing = {.measured = false, .fixed_height = it->second.config->lead_number};
    }
    layout_pass::layout_list_row(*this, list, row_key, width, sizing);
    return;
  }
  // The native list hears of a height only when measure_row answers one, so changes within the
  // slack send no message.
  if (std::optional<double> height = measure_row(s, *row, width)) {
    send_list(s, list, ListOp{ListOp::RowHeight{row_key, *height}});
  }
}

void NodeTree::set_list_row_width(NodeId list, std::uint64_t row_key, double width) {
  State& s = *s_;
  auto it = s.list_states.find(list);
  if (it == s.list_states.end()) return;
  auto row = it->second.rows.find(row_key);
  if (row == it->second.rows.end()) return;
  // The width stays with the row and takes precedence over the list's frame in later measurements,
  // until it is set again or the row is replaced.
  row->second.width = width;
  remeasure_list_row(list, row_key);
}

// Empty for an unbound row and for a bound one that has not been measured; refresh_list_cell then
// uses its fallback.
std::optional<double> NodeTree::list_row_height(NodeId list, std::uint64_t row_key) {
  State& s = *s_;
  auto it = s.list_states.find(list);
  if (it == s.list_states.end()) return std::nullopt;
  auto row = it->second.rows.find(row_key);
  if (row == it->second.rows.end() || !row->second.bound) return std::nullopt;
  return row->second.height;
}

// Keys come in the order of the row table, which need not be the order on screen.
std::vector<std::uint64_t> NodeTree::bound_list_rows(NodeId list) {
  std::vector<std::uint64_t> keys;
  auto it = s_->list_states.find(list);
  if (it == s_->list_states.end()) return keys;
  for (const auto& [key, row] : it->second.rows) {
    if (row.bound) keys.push_back(key);
  }
  return keys;
}

// The row keeps its content and cell node, so create_list_cell can hand them out again and restore
// the ids. Clearing the height makes the next measurement count as the first, so it is reported
// even if the value is unchanged.
void NodeTree::unbind_list_row(NodeId list, std::uint64_t row_key) {
  State& s = *s_;
  auto it = s.list_states.find(list);
  if (it == s.list_states.end()) return;
  auto row = it->second.rows.find(row_key);
  if (row == it->second.rows.end()) return;
  row->second.bound = false;
  row->second.height.reset();
  park_element_ids(row->second.cell);
}

void NodeTree::remove_list_row(NodeId list, std::uint64_t row_key) {
  State& s = *s_;
  auto it = s.list_states.find(list);
  if (it == s.list_states.end()) return;
  auto row = it->second.rows.find(row_key);
  if (row == it->second.rows.end()) return;
  // The row is moved out and erased before its owner and nodes go, so code that runs during the
  // teardown no longer finds the key, and the iterator is not used after other code had a chance
  // to change the table.
  ListRow taken = std::move(row->second);
  it->second.rows.erase(row);
  reactive_link::dispose_owner(taken.payload.owner);
  remove(taken.cell);
}

// Parks the ids for good as far as create_list_cell is concerned: it does not clear the mark. The
// row stays bound and keeps its height; a fresh record from bind_list_row ends the retired state.
void NodeTree::retire_list_row(NodeId list, std::uint64_t row_key) {
  State& s = *s_;
  auto it = s.list_states.find(list);
  if (it == s.list_states.end()) return;
  auto row = it->second.rows.find(row_key);
  if (row == it->second.rows.end()) return;
  row->second.retired = true;
  park_element_ids(row->second.cell);
}

void NodeTree::reload_list_rows(NodeId list) {
  State& s = *s_;
  if (auto it = s.list_states.find(list); it != s.list_states.end()) {
    // The guard is marked before the message goes out, so rows asked for during the reload already
    // meet the changed state.
    if (auto guard = guard_of(it->second)) guard->model_changed = true;
  }
  send_list(s, list, ListOp{ListOp::Reload{}});
}

void NodeTree::set_list_rows(NodeId list, std::vector<std::uint64_t> rows) {
  State& s = *s_;
  auto it = s.list_states.find(list);
  // Once any row is in the table, bound or not, the given keys are not sent and the native list is
  // told to reload instead. Only a list with an empty row table receives the keys.
  if (it != s.list_states.end() && !it->second.rows.empty()) {
    reload_list_rows(list);
    return;
  }
  send_list(s, list, ListOp{ListOp::Rows{std::move(rows)}});
}

void NodeTree::reserved_l() {}
void NodeTree::reserved_m() {}
std::uint64_t NodeTree::input_traits() {
  return 0;
}

void NodeTree::refresh_list_rows(NodeId list) {
  State& s = *s_;
  auto it = s.list_states.find(list);
  if (it == s.list_states.end() || !it->second.config) return;
  const ListConfig& config = *it->second.config;
  // A list without a row_count callback is treated like one with no rows: no refresh is sent.
  if (!config.row_count || config.row_count() == 0) return;
  send_list(s, list, ListOp{ListOp::Refresh{}});
}

void NodeTree::set_list_value(NodeId list, std::uint64_t index) {
  State& s = *s_;
  auto it = s.list_states.find(list);
  if (it == s.list_states.end() || !it->second.config) return;
  const ListConfig& config = *it->second.config;
  std::uint64_t count = config.row_count ? config.row_count() : 0;
  // Leaving at zero rows also protects the next line, where count - 1 would wrap around. With 10
  // rows, index 25 becomes 9.
  if (count == 0) return;
  index = std::min(index, count - 1);
  // The index is clamped first, while it still counts in the config's rows, and mapped afterwards.
  // One that the guard cannot map is sent as it is, whereas set_list_items leaves such items out.
  if (auto guard = guard_of(it->second)) {
    if (std::optional<std::uint64_t> mapped = list::map_value_index(*guard, index)) {
      index = *mapped;
    }
  }
  send_list(s, list, ListOp{ListOp::Value{index}});
}

void NodeTree::set_list_items(NodeId list, std::vector<std::uint64_t> items) {
  State& s = *s_;
  if (auto it = s.list_states.find(list); it != s.list_states.end()) {
    if (auto guard = guard_of(it->second)) {
      std::vector<std::uint64_t> mapped;
      mapped.reserve(items.size());
      // Unmapped items are skipped, so the native list may receive fewer items than the caller
      // gave. Without a guard the items go through unchanged, and no clamping is done in either
      // case.
      for (std::uint64_t item : items) {
        if (auto m = list::map_value_index(*guard, item)) mapped.push_back(*m);
      }
      items = std::move(mapped);
    }
  }
  send_list(s, list, ListOp{ListOp::Items{std::move(items)}});
}

void NodeTree::set_list_flag(NodeId list, bool flag) {
  send_list(*s_, list, ListOp{ListOp::Flag{flag}});
}

// Null means either that the list was not configured or that it was configured with a null config.
std::shared_ptr<ListConfig> NodeTree::list_state(NodeId list) {
  auto it = s_->list_states.find(list);
  return it != s_->list_states.end() ? it->second.config : nullptr;
}

void NodeTree::configure_tree(NodeId tree, std::shared_ptr<TreeConfig> config) {
  State& s = *s_;
  TreeStateEntry entry{.config = config, .rows = {}};
  if (auto it = s.tree_states.find(tree); it != s.tree_states.end()) {
    // As in configure_list, the new entry is in place before the old rows are torn down.
    TreeStateEntry old = std::move(it->second);
    it->second = std::move(entry);
    for (auto& [key, row] : old.rows) {
      reactive_link::dispose_owner(row.payload.owner);
      remove(row.cell);
    }
  } else {
    s.tree_states.emplace(tree, std::move(entry));
  }
  if (!config) return;
  auto driver = std::make_shared<TreeDriver>(tree_piece::make_driver(tree, config));
  send(s, tree, "lumo.tree", Props(TreeViewSetup{std::move(driver)}));
}

// Unlike list rows, tree rows have no sizing mode or retired state to check: a known key is reused
// and gets its ids back. A new cell has no insets and no minimum height, and must be passed to
// bind_tree_row to enter the table.
std::shared_ptr<RowBinding> NodeTree::create_tree_cell(NodeId tree, std::uint64_t row_key,
                                                       WidgetRef cell) {
  State& s = *s_;
  if (auto it = s.tree_states.find(tree); it != s.tree_states.end()) {
    if (auto row = it->second.rows.find(row_key); row != it->second.rows.end()) {
      restore_element_ids(row->second.cell);
      return std::make_shared<RowBinding>(row->second.payload.content, row->second.cell);
    }
  }
  NodeId node = new_cell_node(s, std::move(cell), std::make_shared<RowCellLayout>(0, 0, 0, 0));
  return std::make_shared<RowBinding>(nullptr, node);
}

// The record is replaced whole, including a width or explicit height set earlier; the old cell and
// owner are left to the caller.
void NodeTree::bind_tree_row(NodeId tree, std::uint64_t row_key, NodeId cell, RowPayload payload) {
  auto it = s_->tree_states.find(tree);
  if (it == s_->tree_states.end()) return;
  it->second.rows.insert_or_assign(row_key, TreeRow{.cell = cell, .payload = std::move(payload)});
}

void NodeTree::remeasure_tree_row(NodeId tree, std::uint64_t row_key) {
  State& s = *s_;
  auto it = s.tree_states.find(tree);
  if (it == s.tree_states.end()) return;
  auto row = it->second.rows.find(row_key);
  if (row == it->second.rows.end()) return;
  double width = row_measure_width(s, tree, row->second.width);
  if (Node* cell = s.nodes.get(row->second.cell); cell != nullptr && !cell->children.empty()) {
    layout_pass::RowSizing sizing;
    if (it->second.config && it->second.config->lead_word == 0 &&
        it->second.config->lead_number > 0) {
      sizing = {.measured = false, .fixed_height = it->second.config->lead_number};
    }
    layout_pass::layout_tree_row(*this, tree, row_key, width, sizing);
    return;
  }
  // The answer is not used: the height is only stored for tree_row_height, and no message goes to
  // the native tree as it does for lists.
  measure_row(s, row->second, width);
}

void NodeTree::set_tree_row_width(NodeId tree, std::uint64_t row_key, double width) {
  auto it = s_->tree_states.find(tree);
  if (it == s_->tree_states.end()) return;
  auto row = it->second.rows.find(row_key);
  if (row == it->second.rows.end()) return;
  row->second.width = width;
  remeasure_tree_row(tree, row_key);
}

void NodeTree::set_tree_row_size(NodeId tree, std::uint64_t row_key, double width, double height) {
  State& s = *s_;
  auto it = s.tree_states.find(tree);
  if (it == s.tree_states.end()) return;
  auto row = it->second.rows.find(row_key);
  if (row == it->second.rows.end()) return;
  // Stores the new height and takes the old one in one step. Measurements of the cell's subtree
  // are forgotten only if the height differs or was not set before; a second call with 40 after 40
  // keeps them. This must come before set_tree_row_width, which measures at once.
  std::optional<double> previous = std::exchange(row->second.explicit_height, height);
  if (!previous || *previous != height) {
    s.forget_subtree_measure(row->second.cell);
  }
  set_tree_row_width(tree, row_key, width);
}

// Empty from unbind_tree_row until the next measurement. An explicit height is not answered here
// unless the layout stored it.
std::optional<double> NodeTree::tree_row_height(NodeId tree, std::uint64_t row_key) {
  auto it = s_->tree_states.find(tree);
  if (it == s_->tree_states.end()) return std::nullopt;
  auto row = it->second.rows.find(row_key);
  if (row == it->second.rows.end()) return std::nullopt;
  return row->second.laid_out_height;
}

void NodeTree::unbind_tree_row(NodeId tree, std::uint64_t row_key) {
  State& s = *s_;
  auto it = s.tree_states.find(tree);
  if (it == s.tree_states.end()) return;
  auto row = it->second.rows.find(row_key);
  if (row == it->second.rows.end()) return;
  // The row and its content stay for create_tree_cell to reuse; only the height is forgotten and
  // the ids parked.
  row->second.laid_out_height.reset();
  park_element_ids(row->second.cell);
}

void NodeTree::remove_tree_row(NodeId tree, std::uint64_t row_key) {
  auto it = s_->tree_states.find(tree);
  if (it == s_->tree_states.end()) return;
  auto row = it->second.rows.find(row_key);
  if (row == it->second.rows.end()) return;
  // Same order as remove_list_row: out of the table first, then the owner, then the nodes.
  TreeRow taken = std::move(row->second);
  it->second.rows.erase(row);
  reactive_link::dispose_owner(taken.payload.owner);
  remove(taken.cell);
}

void NodeTree::reload_tree(NodeId tree) {
  send_tree(*s_, tree, TreeOp{TreeOp::Reload{}});
}
// The item goes to the native tree as given; the tree methods here do no clamping or mapping as
// the list ones do.
void NodeTree::set_tree_item_flag(NodeId tree, std::uint64_t item, ItemExpansion expansion) {
  send_tree(*s_, tree, TreeOp{TreeOp::ItemFlag{item, expansion}});
}
void NodeTree::set_tree_items(NodeId tree, std::vector<std::uint64_t> items) {
  send_tree(*s_, tree, TreeOp{TreeOp::Items{std::move(items)}});
}
void NodeTree::set_tree_value(NodeId tree, std::uint64_t value) {
  send_tree(*s_, tree, TreeOp{TreeOp::Value{value}});
}

std::shared_ptr<TreeConfig> NodeTree::tree_state(NodeId tree) {
  auto it = s_->tree_states.find(tree);
  return it != s_->tree_states.end() ? it->second.config : nullptr;
}

// Goes to the widget of this very node. No native view is searched for below it, unlike in
// set_cursor, so a node without its own widget gets no drag source and no warning.
void NodeTree::set_drag_source(NodeId node, std::shared_ptr<DragSource> source) {
  send(*s_, node, "lumo.drag_source", Props(std::move(source)));
}
void NodeTree::set_drop_target(NodeId node, std::shared_ptr<DropTarget> target) {
  send(*s_, node, "lumo.drop_target", Props(std::move(target)));
}

// Cells named by their native widget. The renderer keys each native cell once; the row tables are
// kept under that key, so a cell shows one row at a time.

void NodeTree::mount_list_cell(NodeId list, WidgetRef cell, NodeId content, RowPayload payload,
                               bool header) {
  State& s = *s_;
  check_detached(s, content);
  // The key must be read now, because the cell handle is moved into create_list_cell below.
  const std::optional<std::uint64_t> key = cell_key(s, cell);
  if (!key || !s.list_states.contains(list)) {
    drop_content(*this, content, payload);
    return;
  }
  // With the old row gone, create_list_cell finds no entry and makes a new node; otherwise it
  // could hand back the old row's cell with its old content.
  remove_list_row(list, *key);
  const NodeId cell_node = create_list_cell(list, *key, std::move(cell), false)->cell;
  hang_content(*this, s, cell_node, content);
  bind_list_row(list, *key, cell_node, std::move(payload), false);
  // The header mark is set after binding, since bind_list_row writes a new record that would
  // overwrite it.
  s.list_states[list].rows[*key].header = header;
}

double NodeTree::refresh_list_cell(NodeId list, const WidgetRef& cell) {
  State& s = *s_;
  auto it = s.list_states.find(list);
  // The fallback is worked out before anything is measured and answers for an unknown list, a cell
  // without a row, or a row with no height: 60 for a list with a fixed height of 60, else 44.
  const double fallback =
      it != s.list_states.end() ? default_row_height(it->second.config) : kDefaultRowHeight;
  const std::optional<std::uint64_t> key = cell_key(s, cell);
  if (it == s.list_states.end() || !key || !it->second.rows.contains(*key)) return fallback;
  remeasure_list_row(list, *key);
  // The row is looked up again by key, as the layout pass may have changed the table in the
  // meantime.
  return list_row_height(list, *key).value_or(fallback);
}

void NodeTree::mark_list_cell(NodeId list, const WidgetRef& cell, double height) {
  State& s = *s_;
  auto it = s.list_states.find(list);
  if (it == s.list_states.end()) return;
  const std::optional<std::uint64_t> key = cell_key(s, cell);
  if (!key) return;
  auto row = it->second.rows.find(*key);
  if (row == it->second.rows.end()) return;
  // The mark is kept apart from the measured height, so list_row_height does not answer it. The
  // native list is told at once, without the slack test.
  row->second.mark_height = height;
  send_list(s, list, ListOp{ListOp::RowHeight{*key, height}});
  s.layout_dirty = true;
}

void NodeTree::mount_tree_cell(NodeId tree, WidgetRef cell, NodeId content, RowPayload payload) {
  State& s = *s_;
  check_detached(s, content);
  const std::optional<std::uint64_t> key = cell_key(s, cell);
  if (!key || !s.tree_states.contains(tree)) {
    drop_content(*this, content, payload);
    return;
  }
  // As for lists, the old row must go first so that the cell gets a new node, and the content is
  // hung before the row is recorded.
  remove_tree_row(tree, *key);
  const NodeId cell_node = create_tree_cell(tree, *key, std::move(cell))->cell;
  hang_content(*this, s, cell_node, content);
  bind_tree_row(tree, *key, cell_node, std::move(payload));
}

}  // namespace lumo::core
