// The tree driver and the tree-piece operations.
#include "lumo/core/list/tree_driver.hpp"

#include "lumo/core/flush.hpp"
#include "lumo/core/reactive_link.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/core/tree_backend.hpp"

namespace lumo::core::tree_piece {
// The config goes in first and the pending flush runs before this returns, as in set_items below.
// reload and set_value do not flush, so a caller that needs their effects at once has to flush
// itself.
void configure(NodeId node, std::shared_ptr<TreeConfig> config) {
  tree::configure_tree(node, std::move(config));
  run_pending_flush();
}

void reload(NodeId node) {
  tree::reload_tree(node);
}

void set_value(NodeId node, std::uint64_t value) {
  tree::set_tree_value(node, value);
}

void set_items(NodeId node, std::vector<std::uint64_t> items) {
  tree::set_tree_items(node, std::move(items));
  run_pending_flush();
}

void set_node_flag(NodeId node, std::uint64_t item, ItemExpansion expansion) {
  tree::with_backend([&](TreeBackend& t) { t.set_tree_item_flag(node, item, expansion); });
}

// Wraps the config in plain callbacks. Those that read the config hold a shared_ptr copy, so it
// lives as long as any of them does. The cell callbacks look up list::cell_host() on each call
// instead of storing it, so they follow the current host and do nothing when there is none.
TreeDriver make_driver(NodeId node, std::shared_ptr<TreeConfig> config) {
  TreeDriver d;
  d.child_count = [config](TreeConfig::Parent parent) { return config->child_count(parent); };
  d.child_at = [config](TreeConfig::Parent parent, std::uint64_t index) {
    return config->child_at(parent, index);
  };
  d.item_query_a = [config](std::uint64_t item) { return config->item_query_a(item); };
  d.item_query_b = [config](std::uint64_t item) { return config->item_query_b(item); };
  d.item_flag = [config](std::uint64_t item) { return config->item_flag(item); };
  d.item_text = [config](std::uint64_t item) { return config->item_text(item); };
  d.bind_cell = [node, config](std::uint64_t item, const WidgetRef& cell) {
    std::shared_ptr<CellHost> host = list::cell_host();
    // Returning here leaves the cell as it was; nothing in this callback tries again later.
    if (!host || !tree::is_free()) return;
    // The optional can be present and still hold an empty function, so both are tested. Either one
    // missing sends the cell down the build path.
    if (std::optional<RebindFn> rebind = host->tree_cell_binding(node, cell); rebind && *rebind) {
      (**rebind)(item);
    } else {
      host->mount_tree_cell(node, cell, config->build_cell(item));
      run_pending_flush();
    }
    // Both paths meet here: links are drained after the new content or item is in place, and the
    // cell is refreshed only after that. The last flush covers what the refresh itself leaves
    // pending.
    reactive_link::drain();
    tree::expect_installed();
    host->refresh_tree_cell(node, cell);
    run_pending_flush();
  };
  d.cell_layout_request = [node](const WidgetRef& cell) {
    if (auto host = list::cell_host()) host->request_tree_cell_layout(node, cell);
  };
  d.cell_height = [node](const WidgetRef& cell, double height) {
    if (auto host = list::cell_host()) host->set_tree_cell_height(node, cell, height);
  };
  d.cell_extent = [node](const WidgetRef& cell, double width, double height) {
    if (auto host = list::cell_host()) host->set_tree_cell_extent(node, cell, width, height);
  };
  d.recorded_height = [node](const WidgetRef& cell) {
    auto host = list::cell_host();
    // 0.0 stands both for no host and for no recorded height, so a caller cannot tell the two
    // apart.
    return host ? host->tree_cell_height(node, cell).value_or(0.0) : 0.0;
  };
  // The optional callbacks are set only when the config has the feature; otherwise the driver's
  // field stays an empty function and must be tested before a call.
  if (config->extra_query) {
    d.extra_query = [config](std::uint64_t item) { return config->extra_query(item); };
  }
  if (config->row_menu) {
    d.row_menu = [config](std::uint64_t item) { return config->row_menu(item); };
  }
  // The test is made once, while the driver is built, but both callbacks read config->move on each
  // call. It must therefore stay set for as long as the driver is in use.
  if (config->move) {
    d.move_refused = [config](std::uint64_t item, TreeConfig::Parent parent,
                              std::optional<std::uint64_t> position) {
      return config->move->move_refused(item, parent, position);
    };
    d.move_item = [config](std::uint64_t item, TreeConfig::Parent parent,
                           std::optional<std::uint64_t> position) {
      config->move->move_item(item, parent, position);
    };
  }
  return d;
}

// A move asked for by code rather than through the driver. It consults move_refused with the same
// arguments first, and success means only that move_item was called: nothing here reloads the
// tree.
std::expected<void, std::string> move_item(NodeId node, std::uint64_t item,
                                           TreeConfig::Parent new_parent,
                                           std::optional<std::uint64_t> position) {
  std::shared_ptr<TreeConfig> config = tree::tree_state(node);
  if (!config) return std::unexpected("no tree at this node");
  if (!config->move) return std::unexpected("tree is not movable");
  if (config->move->move_refused(item, new_parent, position)) {
    return std::unexpected("move denied by the guard");
  }
  config->move->move_item(item, new_parent, position);
  return {};
}

}  // namespace lumo::core::tree_piece
