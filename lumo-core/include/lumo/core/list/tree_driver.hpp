#pragma once
// Trees: the description a tree piece hands to the element tree (`TreeConfig`), the callbacks the
// renderer's tree model calls (`TreeDriver`) and the tree operations of the application model,
// with the guarded move of the automation host. Items are opaque 64-bit identities.

#include <any>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumo/core/list/list.hpp"

namespace lumo::core {

struct TreeConfig {
  using Parent = std::optional<std::uint64_t>;
  struct Move {
    // True refuses the move.
    std::function<bool(std::uint64_t, Parent, std::optional<std::uint64_t>)> move_refused;
    std::function<void(std::uint64_t, Parent, std::optional<std::uint64_t>)> move_item;
  };

  std::uint64_t lead_word = 0;
  double lead_number = 0;
  std::function<std::uint64_t(Parent)> child_count;
  std::function<std::uint64_t(Parent, std::uint64_t)> child_at;
  std::function<std::any(std::uint64_t)> item_query_a;
  std::function<std::any(std::uint64_t)> item_query_b;
  std::function<bool(std::uint64_t)> item_flag;
  std::function<BuiltRow(std::uint64_t)> build_cell;
  std::function<std::string(std::uint64_t)> item_text;
  std::function<std::optional<std::uint64_t>(std::string_view)> find_item;
  std::function<std::any(std::uint64_t)> extra_query;  // empty when absent
  // The context menu of a row by item id; empty when rows have no menu.
  std::function<std::vector<MenuItem>(std::uint64_t)> row_menu;
  std::optional<Move> move;
};

struct TreeDriver {
  std::function<std::uint64_t(TreeConfig::Parent)> child_count;
  std::function<std::uint64_t(TreeConfig::Parent, std::uint64_t)> child_at;
  std::function<std::any(std::uint64_t)> item_query_a;
  std::function<std::any(std::uint64_t)> item_query_b;
  std::function<bool(std::uint64_t)> item_flag;
  std::function<std::string(std::uint64_t)> item_text;
  std::function<void(std::uint64_t, const WidgetRef&)> bind_cell;
  std::function<void(const WidgetRef&)> cell_layout_request;
  std::function<void(const WidgetRef&, double)> cell_height;
  std::function<void(const WidgetRef&, double, double)> cell_extent;
  std::function<double(const WidgetRef&)> recorded_height;
  std::function<std::any(std::uint64_t)> extra_query;
  std::function<std::vector<MenuItem>(std::uint64_t)> row_menu;  // empty: rows have no menu
  std::function<bool(std::uint64_t, TreeConfig::Parent, std::optional<std::uint64_t>)> move_refused;
  std::function<void(std::uint64_t, TreeConfig::Parent, std::optional<std::uint64_t>)> move_item;
};

// Props of kind "lumo.tree" that configure a tree view with its driver.
struct TreeViewSetup {
  std::shared_ptr<TreeDriver> driver;
};

namespace tree_piece {

void configure(NodeId node, std::shared_ptr<TreeConfig> config);
void reload(NodeId node);
void set_value(NodeId node, std::uint64_t value);
void set_items(NodeId node, std::vector<std::uint64_t> items);
void set_node_flag(NodeId node, std::uint64_t item, ItemExpansion expansion);
[[nodiscard]] TreeDriver make_driver(NodeId node, std::shared_ptr<TreeConfig> config);
[[nodiscard]] std::expected<void, std::string> move_item(NodeId node, std::uint64_t item,
                                                         TreeConfig::Parent new_parent,
                                                         std::optional<std::uint64_t> position);

}  // namespace tree_piece
}  // namespace lumo::core
