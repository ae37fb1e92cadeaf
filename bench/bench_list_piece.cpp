// The list piece with 1 000 to 100 000 items: one item changed, and 100 items reordered, each
// followed by the native view rebinding its 30 visible cells. The items come from a source function
// that answers the whole vector, or from a `ListItems` store that hands the list its changes. And
// the list's first build: the piece mounted over its items and its visible rows built, as a page's
// first frame does.
//
// No peer is measured beside these: the list piece's reconciliation of a changed vector has no
// counterpart in another library of this program's stack. The anchor is the size: the same change
// at 1 000 and at 100 000 items must cost about the same, as the figures of one run show.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "lumo/core/list/list.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/lists/list.hpp"
#include "lumo/pieces/lists/list_items.hpp"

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

enum class Change : std::uint8_t { UpdateOne, Reorder100 };

// Runs rounds of one change on a list of `n` items, each followed by the view rebinding its
// visible cells. `List` is built by `make_list` from the items and the row factory.
template <class MakeList, class Edit>
void run(benchmark::State& st, MakeList make_list, Edit edit) {
  core::testing::TreeHarness h;
  auto host = std::make_shared<Host>();
  core::list::install_cell_host(host);
  core::NodeId node = pieces::PieceBuilder(make_list([](pieces::RowItem<Item>) -> pieces::PiecePtr {
                        return pieces::boxed(pieces::Spacer{});
                      })).build(h.root());
  core::ListDriver driver = core::list::make_driver(node, core::tree::list_state(node), nullptr);
  std::vector<core::WidgetRef> cells;
  for (int i = 0; i < 30; ++i) cells.push_back(h.log().make_widget("cell"));
  auto show = [&] {
    for (std::size_t i = 0; i < cells.size(); ++i) driver.bind_cell(i, cells[i]);
  };
  show();
  int round = 0;
  for (auto _ : st) {
    edit(++round);
    reactive::Runtime::drain();
    show();
    h.log().clear();
  }
  core::list::reset_thread_lists();
}

std::vector<Item> make_items(std::int64_t n) {
  std::vector<Item> items;
  for (int i = 0; i < n; ++i) items.emplace_back("k" + std::to_string(i), i);
  return items;
}

const auto key_of = [](const Item& i) { return i.first; };

// Items from a source function that answers the whole vector.
void BM_ListFromSource(benchmark::State& st, Change change) {
  auto items = reactive::Signal<std::vector<Item>>::create(make_items(st.range(0)));
  run(
      st,
      [&](auto factory) {
        return pieces::List<Item>([items] { return items.get(); }, key_of, factory);
      },
      [&](int round) {
        if (change == Change::Reorder100) {
          items.update(
              [](std::vector<Item>& v) { std::rotate(v.begin(), v.begin() + 1, v.begin() + 100); });
        } else {
          items.update([&](std::vector<Item>& v) { v[5].second = round; });
        }
      });
}

// Items from a store that hands the list its changes.
void BM_ListFromStore(benchmark::State& st, Change change) {
  pieces::ListItems<Item> items(make_items(st.range(0)));
  run(
      st, [&](auto factory) { return pieces::List<Item>(items, key_of, factory); },
      [&](int round) {
        if (change == Change::Reorder100) {
          items.edit(0, 100,
                     [](std::span<Item> v) { std::rotate(v.begin(), v.begin() + 1, v.end()); });
        } else {
          items.update(5, [&](Item& i) { i.second = round; });
        }
      });
}

// The first build: mounting the piece over `n` items (each copied and its key hashed) and building
// the 30 rows the view shows, each under an owner of its own. Items processed are the rows built,
// so the per-item time is the cost of a visible row with its share of the mount. A fresh tree per
// round, made and dropped outside the timing.
void BM_ListFirstBuild(benchmark::State& st) {
  constexpr std::size_t kVisible = 30;
  const auto items = std::make_shared<const std::vector<Item>>(make_items(st.range(0)));
  const std::size_t shown = std::min<std::size_t>(kVisible, items->size());
  auto host = std::make_shared<Host>();
  for (auto _ : st) {
    st.PauseTiming();
    auto h = std::make_unique<core::testing::TreeHarness>();
    core::list::install_cell_host(host);
    std::vector<core::WidgetRef> cells;
    for (std::size_t i = 0; i < shown; ++i) cells.push_back(h->log().make_widget("cell"));
    st.ResumeTiming();
    core::NodeId node =
        pieces::PieceBuilder(pieces::List<Item>([items] { return *items; }, key_of,
                                                [](pieces::RowItem<Item>) -> pieces::PiecePtr {
                                                  return pieces::boxed(pieces::Spacer{});
                                                }))
            .build(h->root());
    core::ListDriver driver = core::list::make_driver(node, core::tree::list_state(node), nullptr);
    for (std::size_t i = 0; i < shown; ++i) driver.bind_cell(i, cells[i]);
    st.PauseTiming();
    host->cells.clear();
    cells.clear();
    core::list::reset_thread_lists();
    h.reset();
    st.ResumeTiming();
  }
  st.SetItemsProcessed(st.iterations() * static_cast<std::int64_t>(shown));
}

BENCHMARK(BM_ListFirstBuild)->Arg(30)->Arg(1'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ListFromSource, UpdateOne, Change::UpdateOne)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ListFromSource, Reorder100, Change::Reorder100)
    ->Arg(10'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ListFromStore, UpdateOne, Change::UpdateOne)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ListFromStore, Reorder100, Change::Reorder100)
    ->Arg(10'000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
