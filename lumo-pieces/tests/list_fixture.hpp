#pragma once
// A headless list world: a tree harness, and a cell host that plays the native list view's part.
// `show(list, n)` binds the first n positions to cells as a list view does when it lays out,
// reusing the cells it already has, so a test sees which rows are built and which are only rebound.

#include <map>
#include <memory>
#include <vector>

#include "lumo/core/list/list.hpp"
#include "lumo/core/list/tree_driver.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/lists/row_item.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/owner.hpp"

namespace lumo::pieces::list_test {

using core::NodeId;

class CellsHost final : public core::CellHost {
 public:
  struct Cell {
    core::RebindFn rebind;
    reactive::OwnerKey owner;
    std::shared_ptr<void> content;
  };
  std::map<const core::NativeWidget*, Cell> cells;
  int mounted = 0;

  std::optional<ListBinding> list_cell_binding(NodeId, const core::WidgetRef& cell, bool) override {
    auto it = cells.find(cell.get());
    if (it == cells.end()) return std::nullopt;
    return ListBinding{it->second.rebind};
  }
  void mount_list_cell(NodeId, const core::WidgetRef& cell, core::BuiltRow row, bool) override {
    ++mounted;
    cells[cell.get()] = Cell{row.rebind, row.owner, row.content};
  }
  double refresh_list_cell(NodeId, const core::WidgetRef&) override { return 44; }
  void mark_list_cell(NodeId, const core::WidgetRef&, double) override {}
  void set_list_cell_height(NodeId, const core::WidgetRef&, double) override {}
  std::optional<double> list_cell_height(NodeId, const core::WidgetRef&) override { return 44; }
  void list_cell_unbound(NodeId, const core::WidgetRef&) override {}
  void release_list_cell(NodeId, const core::WidgetRef& cell) override {
    auto it = cells.find(cell.get());
    if (it == cells.end()) return;
    reactive::Owner::dispose(it->second.owner);
    cells.erase(it);
  }
  std::optional<core::RebindFn> tree_cell_binding(NodeId, const core::WidgetRef&) override {
    return std::nullopt;
  }
  void mount_tree_cell(NodeId, const core::WidgetRef&, core::BuiltRow) override {}
  void refresh_tree_cell(NodeId, const core::WidgetRef&) override {}
  void set_tree_cell_height(NodeId, const core::WidgetRef&, double) override {}
  void set_tree_cell_extent(NodeId, const core::WidgetRef&, double, double) override {}
  std::optional<double> tree_cell_height(NodeId, const core::WidgetRef&) override {
    return std::nullopt;
  }
  void request_tree_cell_layout(NodeId, const core::WidgetRef&) override {}
};

class ListWorld {
 public:
  ListWorld() : host(std::make_shared<CellsHost>()) { core::list::install_cell_host(host); }
  ~ListWorld() { core::list::reset_thread_lists(); }

  // The native view's side: binds positions 0..n-1 to cells (made on first use).
  void show(NodeId list, std::size_t n) {
    std::shared_ptr<core::ListConfig> config = core::tree::list_state(list);
    core::ListDriver driver = core::list::make_driver(list, config, nullptr);
    std::uint64_t count = driver.row_count();
    while (cell_widgets.size() < n) cell_widgets.push_back(h.log().make_widget("cell"));
    for (std::size_t i = 0; i < n && i < count; ++i) driver.bind_cell(i, cell_widgets[i]);
  }
  [[nodiscard]] core::ListDriver driver(NodeId list) {
    return core::list::make_driver(list, core::tree::list_state(list), nullptr);
  }
  // The last operation the list node's widget received, when it was a list operation.
  [[nodiscard]] std::optional<core::ListOp> last_op(NodeId node) {
    const auto* op = h.widget(node)->props_as<core::ListOp>();
    return op ? std::optional(*op) : std::nullopt;
  }
  [[nodiscard]] std::size_t applied(NodeId node) { return h.widget(node)->props_applied; }

  core::testing::TreeHarness h;
  std::shared_ptr<CellsHost> host;
  std::vector<core::WidgetRef> cell_widgets;
};

// Rows that record the value they show: each built row's effect writes its item's value under the
// row's serial, so a test sees how many rows were built and what each shows after rebinding.
struct ShownRows {
  std::shared_ptr<int> built = std::make_shared<int>(0);
  std::shared_ptr<std::map<int, int>> shown = std::make_shared<std::map<int, int>>();

  // A row factory for items of (key, value) pairs.
  template <class Item>
  [[nodiscard]] auto row_factory() const {
    return [built = built, shown = shown](RowItem<Item> row) -> PiecePtr {
      int serial = (*built)++;
      reactive::Effect::create([row, shown, serial] { (*shown)[serial] = row.get().second; });
      return boxed(Spacer{});
    };
  }
  // The values shown, by row serial.
  [[nodiscard]] std::vector<int> values() const {
    std::vector<int> v;
    for (const auto& [serial, value] : *shown) v.push_back(value);
    return v;
  }
};

}  // namespace lumo::pieces::list_test
