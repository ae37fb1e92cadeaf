// Lists: reloading a 100 000-row list with 1% of its rows changed, and binding 1 000 rows while
// scrolling through recycled cells. The work should follow the changed and visible rows.
//
// No peer is measured beside these: the figures are the list model's own diff and rebind work with
// a recording renderer, which no other library does in the same shape (GTK's list models leave
// diffing to their caller). Each case's anchor is the list's size: the reload must cost in
// proportion to the rows changed and the scroll to the rows bound, which the two sizes show.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>

#include "lumo/core/core_state.hpp"
#include "lumo/core/list/list.hpp"
#include "lumo/core/node_tree.hpp"
#include "lumo/core/testing/recording_renderer.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"

namespace {

using namespace lumo::core;

constexpr std::uint64_t kRows = 100'000;

// Remembers which rebind callback each recycled cell holds.
class Host final : public CellHost {
 public:
  std::optional<ListBinding> list_cell_binding(NodeId, const WidgetRef& cell,
                                               bool header) override {
    auto it = cells_.find(cell.get());
    if (it == cells_.end() || it->second.header != header) return std::nullopt;
    return ListBinding{it->second.rebind};
  }
  void mount_list_cell(NodeId, const WidgetRef& cell, BuiltRow content, bool header) override {
    cells_[cell.get()] = {header, content.rebind};
  }
  double refresh_list_cell(NodeId, const WidgetRef&) override { return 44; }
  void mark_list_cell(NodeId, const WidgetRef&, double) override {}
  void set_list_cell_height(NodeId, const WidgetRef&, double) override {}
  std::optional<double> list_cell_height(NodeId, const WidgetRef&) override { return 44; }
  void list_cell_unbound(NodeId, const WidgetRef&) override {}
  void release_list_cell(NodeId, const WidgetRef& cell) override { cells_.erase(cell.get()); }
  std::optional<RebindFn> tree_cell_binding(NodeId, const WidgetRef&) override { return {}; }
  void mount_tree_cell(NodeId, const WidgetRef&, BuiltRow) override {}
  void refresh_tree_cell(NodeId, const WidgetRef&) override {}
  void set_tree_cell_height(NodeId, const WidgetRef&, double) override {}
  void set_tree_cell_extent(NodeId, const WidgetRef&, double, double) override {}
  std::optional<double> tree_cell_height(NodeId, const WidgetRef&) override { return {}; }
  void request_tree_cell_layout(NodeId, const WidgetRef&) override {}

 private:
  struct Cell {
    bool header;
    RebindFn rebind;
  };
  std::map<const NativeWidget*, Cell> cells_;
};

struct Setup {
  std::shared_ptr<testing::RendererLog> log = std::make_shared<testing::RendererLog>();
  std::vector<std::uint64_t> keys;
  std::uint64_t shown = 0;  // the row the last rebind showed
  NodeId list;
  std::shared_ptr<ListDriver> driver;

  explicit Setup(bool sectioned) : keys(kRows) {
    reset_thread_state();
    list::reset_thread_lists();
    lumo::reactive::Runtime::reset();
    install_tree(std::make_unique<NodeTree>(std::make_unique<testing::RecordingRenderer>(log),
                                            log->make_widget("root"), 800, 600));
    list::install_cell_host(std::make_shared<Host>());
    // Sections of 100 rows.
    for (std::uint64_t i = 0; i < kRows; ++i) keys[i] = i / 100;
    auto config = std::make_shared<ListConfig>();
    config->row_count = [this] { return keys.size(); };
    config->row_id = [](std::uint64_t row) { return row; };
    auto rebind = std::make_shared<const std::function<void(std::uint64_t)>>(
        [this](std::uint64_t row) { shown = row; });
    config->build_row = [rebind](std::uint64_t) { return BuiltRow{.rebind = rebind}; };
    if (sectioned) {
      config->section_key = [this](std::uint64_t row) { return keys[row]; };
      config->build_header = [rebind](std::uint64_t) { return BuiltRow{.rebind = rebind}; };
    }
    list = tree::create_node("lumo.list", {}, std::make_shared<PassiveLayout>(), {}, false);
    tree::append_child(tree::first_root(), list);
    list::configure(list, config);
    driver = std::make_shared<ListDriver>(
        list::make_driver(list, tree::list_state(list), list::sections_of(list)));
    (void)driver->row_count();
  }
  ~Setup() {
    list::reset_thread_lists();
    reset_thread_state();
  }
};

// 1% of the rows change their section, the list is reloaded, and the view asks for its count and
// the identities of one screen of rows.
void reload(benchmark::State& state, bool sectioned) {
  Setup s(sectioned);
  std::uint64_t round = 0;
  for (auto _ : state) {
    for (std::uint64_t i = round % 100; i < kRows; i += 100) s.keys[i] ^= 1ULL << 40;
    ++round;
    list::reload_rows(s.list);
    benchmark::DoNotOptimize(s.driver->row_count());
    for (std::uint64_t p = 5000; p < 5020; ++p) benchmark::DoNotOptimize(s.driver->item_id(p));
    s.log->clear();
  }
  state.SetItemsProcessed(state.iterations() * (kRows / 100));
  state.counters["display_rows"] = static_cast<double>(s.driver->row_count());
}
void BM_ReloadPlainList(benchmark::State& state) {
  reload(state, false);
}
void BM_ReloadSectionedList(benchmark::State& state) {
  reload(state, true);
}
BENCHMARK(BM_ReloadPlainList)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReloadSectionedList)->Unit(benchmark::kMicrosecond);

// 1 000 rows bound into 24 recycled cells, as a scroll through the list does.
void scroll_bind(benchmark::State& state, bool sectioned) {
  Setup s(sectioned);
  std::vector<WidgetRef> cells;
  for (int i = 0; i < 24; ++i) cells.push_back(s.log->make_widget("cell"));
  std::uint64_t start = 0;
  for (auto _ : state) {
    for (std::uint64_t p = 0; p < 1000; ++p)
      s.driver->bind_cell(start + p, cells[p % cells.size()]);
    start = (start + 1000) % (kRows - 1000);
    s.log->clear();
  }
  benchmark::DoNotOptimize(s.shown);
  state.SetItemsProcessed(state.iterations() * 1000);
}
void BM_ScrollBind1000Plain(benchmark::State& state) {
  scroll_bind(state, false);
}
void BM_ScrollBind1000Sectioned(benchmark::State& state) {
  scroll_bind(state, true);
}
BENCHMARK(BM_ScrollBind1000Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScrollBind1000Sectioned)->Unit(benchmark::kMicrosecond);

}  // namespace
