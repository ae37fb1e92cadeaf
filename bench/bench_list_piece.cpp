// The list piece with 10 000 items: one item changed, and 100 items reordered, each followed by the
// native view rebinding its 30 visible cells.
#include <benchmark/benchmark.h>

#include <map>

#include "lumo/core/list/list.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/lists/list.hpp"

namespace {

using namespace lumo;
using Item = std::pair<std::string, int>;

class Host final : public core::CellHost {
 public:
  std::map<const core::NativeWidget*, core::RebindFn> cells;
  std::optional<ListBinding> list_cell_binding(core::NodeId, const core::WidgetRef& c,
                                               bool) override {
    auto it = cells.find(c.get());
    if (it == cells.end()) return std::nullopt;
    return ListBinding{it->second};
  }
  void mount_list_cell(core::NodeId, const core::WidgetRef& c, core::BuiltRow r, bool) override {
    cells[c.get()] = r.rebind;
  }
  double refresh_list_cell(core::NodeId, const core::WidgetRef&) override { return 44; }
  void mark_list_cell(core::NodeId, const core::WidgetRef&, double) override {}
  void set_list_cell_height(core::NodeId, const core::WidgetRef&, double) override {}
  std::optional<double> list_cell_height(core::NodeId, const core::WidgetRef&) override {
    return 44;
  }
  void list_cell_unbound(core::NodeId, const core::WidgetRef&) override {}
  void release_list_cell(core::NodeId, const core::WidgetRef&) override {}
  std::optional<core::RebindFn> tree_cell_binding(core::NodeId, const core::WidgetRef&) override {
    return std::nullopt;
  }
  void mount_tree_cell(core::NodeId, const core::WidgetRef&, core::BuiltRow) override {}
  void refresh_tree_cell(core::NodeId, const core::WidgetRef&) override {}
  void set_tree_cell_height(core::NodeId, const core::WidgetRef&, double) override {}
  void set_tree_cell_extent(core::NodeId, const core::WidgetRef&, double, double) override {}
  std::optional<double> tree_cell_height(core::NodeId, const core::WidgetRef&) override {
    return std::nullopt;
  }
  void request_tree_cell_layout(core::NodeId, const core::WidgetRef&) override {}
};

void run(benchmark::State& st, bool reorder) {
  core::testing::TreeHarness h;
  auto host = std::make_shared<Host>();
  core::list::install_cell_host(host);
  std::vector<Item> base;
  for (int i = 0; i < 10'000; ++i) base.emplace_back("k" + std::to_string(i), i);
  auto items = reactive::Signal<std::vector<Item>>::create(base);
  core::NodeId node =
      pieces::PieceBuilder(pieces::List<Item>([items] { return items.get(); },
                                              [](const Item& i) { return i.first; },
                                              [](pieces::RowItem<Item>) -> pieces::PiecePtr {
                                                return pieces::boxed(pieces::Spacer{});
                                              }))
          .build(h.root());
  core::ListDriver driver = core::list::make_driver(node, core::tree::list_state(node), nullptr);
  std::vector<core::WidgetRef> cells;
  for (int i = 0; i < 30; ++i) cells.push_back(h.log().make_widget("cell"));
  auto show = [&] {
    for (std::size_t i = 0; i < cells.size(); ++i) driver.bind_cell(i, cells[i]);
  };
  show();
  int round = 0;
  for (auto _ : st) {
    ++round;
    if (reorder) {
      items.update(
          [&](std::vector<Item>& v) { std::rotate(v.begin(), v.begin() + 1, v.begin() + 100); });
    } else {
      items.update([&](std::vector<Item>& v) { v[5].second = round; });
    }
    reactive::Runtime::drain();
    show();
    h.log().clear();
  }
  core::list::reset_thread_lists();
}

void BM_ListUpdateOneOf10000(benchmark::State& st) {
  run(st, false);
}
void BM_ListReorder100Of10000(benchmark::State& st) {
  run(st, true);
}
BENCHMARK(BM_ListUpdateOneOf10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListReorder100Of10000)->Unit(benchmark::kMicrosecond);

}  // namespace
