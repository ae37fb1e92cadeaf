// Building the element tree: appending rows of widgets under a list, as a long list of rows built
// while detached and then attached does.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "lumo/core/node_tree.hpp"
#include "lumo/core/testing/null_renderer.hpp"
#include "lumo/reactive/runtime.hpp"
#include "ratio_reporter.hpp"

namespace {

using namespace lumo::core;

using testing::NullRenderer;
using testing::NullWidget;

// Rows of 21 nodes (a logical row holding 20 widgets) appended one by one under a list widget;
// items are rows.
void BM_AppendRows(benchmark::State& state) {
  const auto rows = static_cast<int>(state.range(0));
  auto layout = std::make_shared<PassiveLayout>();
  const OwnerKey owner = lumo::reactive::Runtime::root_owner();
  for (auto _ : state) {
    state.PauseTiming();
    auto tree = std::make_unique<NodeTree>(std::make_unique<NullRenderer>(),
                                           std::make_shared<NullWidget>(), 800, 600);
    NodeId list = tree->create_node("lumo.list", {}, layout, {}, true, false, owner);
    tree->append_child(tree->first_root(), list);
    state.ResumeTiming();
    for (int r = 0; r < rows; ++r) {
      NodeId row = tree->create_node("lumo.layout", {}, layout, {}, false, false, owner);
      for (int i = 0; i < 20; ++i) {
        NodeId leaf = tree->create_node("lumo.label", {}, layout, {}, true, false, owner);
        tree->append_child(row, leaf);
      }
      tree->append_child(list, row);
    }
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_AppendRows)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond);

// One row of 21 nodes built while detached and then appended at the end of the list.
NodeId append_row(NodeTree& tree, NodeId list, const std::shared_ptr<Layout>& layout,
                  OwnerKey owner) {
  NodeId row = tree.create_node("lumo.layout", {}, layout, {}, false, false, owner);
  for (int i = 0; i < 20; ++i) {
    NodeId leaf = tree.create_node("lumo.label", {}, layout, {}, true, false, owner);
    tree.append_child(row, leaf);
  }
  tree.append_child(list, row);
  return row;
}

// The cost of one more row at the end of a list that already holds N rows: it must not grow with N.
// Only the append is timed; the row is removed again (untimed) so that every append meets N rows.
void BM_AppendRowAtEnd(benchmark::State& state) {
  const auto rows = static_cast<int>(state.range(0));
  auto layout = std::make_shared<PassiveLayout>();
  const OwnerKey owner = lumo::reactive::Runtime::root_owner();
  NodeTree tree(std::make_unique<NullRenderer>(), std::make_shared<NullWidget>(), 800, 600);
  NodeId list = tree.create_node("lumo.list", {}, layout, {}, true, false, owner);
  tree.append_child(tree.first_root(), list);
  for (int r = 0; r < rows; ++r) append_row(tree, list, layout, owner);
  tree.layout_if_needed();
  std::size_t appended = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    NodeId row = append_row(tree, list, layout, owner);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    tree.remove(row);
    // The removed widgets wait for a layout pass; let one release them now and then.
    if (++appended % 256 == 0) tree.layout_if_needed();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AppendRowAtEnd)->Arg(2000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// A first build of a fresh tree: the heap hands its freed pages back before each build, so every
// build meets untouched memory as the first one in a process does.
void BM_FirstBuild(benchmark::State& state) {
  const auto rows = static_cast<int>(state.range(0));
  auto layout = std::make_shared<PassiveLayout>();
  const OwnerKey owner = lumo::reactive::Runtime::root_owner();
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    state.ResumeTiming();
    auto tree = std::make_unique<NodeTree>(std::make_unique<NullRenderer>(),
                                           std::make_shared<NullWidget>(), 800, 600);
    NodeId list = tree->create_node("lumo.list", {}, layout, {}, true, false, owner);
    tree->append_child(tree->first_root(), list);
    for (int r = 0; r < rows; ++r) append_row(*tree, list, layout, owner);
    state.PauseTiming();
    tree.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_FirstBuild)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

// The heap bytes one node of such a build holds, from the heap in use before and after a build.
double bytes_per_node(int rows) {
  auto layout = std::make_shared<PassiveLayout>();
  const OwnerKey owner = lumo::reactive::Runtime::root_owner();
  malloc_trim(0);
  const std::size_t before = mallinfo2().uordblks;
  auto tree = std::make_unique<NodeTree>(std::make_unique<NullRenderer>(),
                                         std::make_shared<NullWidget>(), 800, 600);
  NodeId list = tree->create_node("lumo.list", {}, layout, {}, true, false, owner);
  tree->append_child(tree->first_root(), list);
  for (int r = 0; r < rows; ++r) append_row(*tree, list, layout, owner);
  const std::size_t after = mallinfo2().uordblks;
  return static_cast<double>(after - before) / (static_cast<double>(rows) * 21);
}

// The floor of a first build: the same heap memory taken as one block per node and written once,
// on freshly trimmed pages as the build meets them, and nothing else. A build that costs close to
// its floor is bound by the memory it holds per node, not by its work.
void BM_FirstBuildTouchFloor(benchmark::State& state) {
  const auto rows = static_cast<int>(state.range(0));
  const auto block = static_cast<std::size_t>(bytes_per_node(rows));
  const std::size_t nodes = static_cast<std::size_t>(rows) * 21;
  std::vector<void*> blocks(nodes);
  for (auto _ : state) {
    state.PauseTiming();
    malloc_trim(0);
    state.ResumeTiming();
    for (void*& b : blocks) {
      b = std::malloc(block);
      std::memset(b, 1, block);
    }
    benchmark::DoNotOptimize(blocks.data());
    state.PauseTiming();
    for (void* b : blocks) std::free(b);
    state.ResumeTiming();
  }
  state.counters["bytes_per_node"] = static_cast<double>(block);
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_FirstBuildTouchFloor)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return lumo::bench::run_with_ratio(argc, argv,
                                     {"BM_FirstBuild", "BM_FirstBuildTouchFloor", "x_over_floor"});
}
