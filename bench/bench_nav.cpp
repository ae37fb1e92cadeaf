// The navigation piece: switching the selected row of a 200-row sidebar, next to building the same
// page alone. Both run on the recording renderer and end with the tree laid out, so the difference
// is what the navigation adds around the page (the selection effect, the old page's teardown, the
// menu's selection). Each switch must build exactly one page: the `pages_per_switch` counter.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "lumo/core/app/ambient.hpp"
#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/nav/piece.hpp"
#include "lumo/pieces/nav/stack.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"

namespace {

using namespace lumo;
using pieces::PiecePtr;

constexpr int kRows = 200;

PiecePtr page_of(const std::string& id) {
  std::vector<PiecePtr> lines;
  lines.push_back(pieces::boxed(pieces::Label::plain(pieces::TextValue(id + " page"))));
  lines.push_back(pieces::boxed(pieces::Label::plain(pieces::TextValue("Row id: " + id))));
  return pieces::boxed(
      pieces::PieceBuilder(pieces::Column<std::vector<PiecePtr>>{std::move(lines), 8})
          .padding(16, 16, 16, 16)
          .fill(true, true));
}

std::string row_id(int i) {
  return "row" + std::to_string(i);
}

void BM_NavSwitchRow(benchmark::State& state) {
  core::testing::TreeHarness h(1000, 700);
  core::ambient::set(h.root(), core::SizeClass::Medium, core::SizeClass::Expanded);
  auto selection = reactive::Signal<std::string>::create(std::string());
  auto spec = pieces::NavSpec<std::string>::create(selection, pieces::NavPreference::Automatic);
  for (int i = 0; i < kRows; ++i) {
    const std::string id = row_id(i);
    spec = std::move(spec).row(id, id, pieces::PageBuilder([id] { return page_of(id); }));
  }
  (void)pieces::build_boxed(pieces::nav_piece(std::move(spec)), h.root());
  reactive::Runtime::drain();
  core::tree::relayout();
  const std::uint64_t built = pieces::nav_counters().pages_built;
  int next = 1;
  for (auto _ : state) {
    selection.set(row_id(next));
    reactive::Runtime::drain();
    core::tree::relayout();
    next = (next + 1) % kRows;
  }
  state.counters["pages_per_switch"] =
      static_cast<double>(pieces::nav_counters().pages_built - built) /
      static_cast<double>(state.iterations());
}
BENCHMARK(BM_NavSwitchRow);

// The same page built under a node that gives it the whole window, laid out and removed again.
void BM_NavPageAlone(benchmark::State& state) {
  core::testing::TreeHarness h(1000, 700);
  const core::NodeId slot = h.add_logical(h.root(), std::make_shared<core::FillAllLayout>());
  int next = 1;
  for (auto _ : state) {
    const reactive::OwnerKey owner = reactive::Owner::create();
    reactive::with_owner(owner, [&] { (void)pieces::build_boxed(page_of(row_id(next)), slot); });
    core::tree::relayout();
    reactive::Owner::dispose(owner);
    while (std::optional<core::NodeId> child = core::tree::first_child(slot)) {
      core::tree::remove(*child);
    }
    next = (next + 1) % kRows;
  }
}
BENCHMARK(BM_NavPageAlone);

// A symbols stack with a path of three symbols whose top page changes every iteration: one page
// popped and one pushed (the two below stay), laid out. `pages_per_change` must stay 1.
void BM_NavStackReplaceTop(benchmark::State& state) {
  core::testing::TreeHarness h(1000, 700);
  auto path = reactive::Signal<std::vector<std::string>>::create({});
  (void)pieces::build_boxed(
      pieces::nav_stack(pieces::NavStack::create(
                            path, [] { return pieces::boxed(pieces::Label::plain("Symbols")); })
                            .pages([](const std::string& s) { return page_of(s); })),
      h.root());
  path.set({"AAPL", "MSFT", row_id(0)});
  reactive::Runtime::drain();
  core::tree::relayout();
  const std::uint64_t built = pieces::nav_stack_counters().pages_built;
  int next = 1;
  for (auto _ : state) {
    path.set({"AAPL", "MSFT", row_id(next)});
    reactive::Runtime::drain();
    core::tree::relayout();
    next = (next + 1) % kRows;
  }
  state.counters["pages_per_change"] =
      static_cast<double>(pieces::nav_stack_counters().pages_built - built) /
      static_cast<double>(state.iterations());
}
BENCHMARK(BM_NavStackReplaceTop);

}  // namespace
