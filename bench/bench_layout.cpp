// The layout pass over a tree of 10 000 nodes: stacks of rows of labels, a grid and a flow, under
// one column in the window root. "full" lays everything out after invalidating every node (the
// cost of a first pass); "one_leaf" changes one label's natural width and lays out again, which
// must measure only the path from that label to the root. "measured" counts layout measure calls
// per iteration, "widgets" the native measurements, "allocations" the one-leaf case's heap
// allocations per change (a warm pass should need none). The one-leaf case prints its CPU time over
// the full pass's of the same run ("x_one_leaf_over_full") and its floor: the share of the full
// pass's measure calls that the change needs ("floor_measured_share"), which is what the ratio
// would be if a measure call were all a pass paid for.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/layout/flow_grid.hpp"
#include "lumo/core/layout/stack.hpp"
#include "lumo/core/node_tree.hpp"
#include "lumo/core/renderer.hpp"
#include "lumo/core/testing/null_renderer.hpp"
#include "ratio_reporter.hpp"

// Every heap allocation of the program, counted: the one-leaf case reads the count around its
// passes.
std::uint64_t g_allocations = 0;

// GCC takes the free() below for a mismatch; it frees what this operator new took from malloc.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

using namespace lumo::core;

std::uint64_t g_measured = 0;
std::uint64_t g_widget_measures = 0;

struct LabelWidget final : NativeWidget {
  Size natural;
};

// Labels get a widget that answers its natural size; containers are layout-only. Nothing else is
// recorded, so the figures are the pass's own.
class BenchRenderer final : public testing::NullRenderer {
 public:
  WidgetRef create_widget(std::string_view kind, const Props&, std::uint64_t node) override {
    if (kind != "lumo.label") return nullptr;
    auto w = std::make_shared<LabelWidget>();
    w->natural = {40.0 + static_cast<double>(node % 7) * 9.0, 18};
    labels[node] = w.get();
    return w;
  }
  std::unordered_map<std::uint64_t, LabelWidget*> labels;
  Size measure_widget(const WidgetRef& widget, std::string_view, Proposal) override {
    ++g_widget_measures;
    return static_cast<LabelWidget&>(*widget).natural;
  }
  std::optional<double> widget_baseline(const WidgetRef&, std::string_view, double,
                                        double) override {
    return 14.0;
  }
};

// Counts the measure calls that reach a layout object (cache misses).
class Counting final : public Layout {
 public:
  explicit Counting(std::shared_ptr<Layout> inner) : inner_(std::move(inner)) {}
  Size measure(LayoutProxy& ctx, const std::vector<NodeId>& children, Proposal p) override {
    ++g_measured;
    return inner_->measure(ctx, children, p);
  }
  void place(LayoutProxy& ctx, const std::vector<NodeId>& children, Rect bounds) override {
    inner_->place(ctx, children, bounds);
  }
  std::optional<double> baseline(LayoutProxy& ctx, const std::vector<NodeId>& children, double w,
                                 double h) override {
    return inner_->baseline(ctx, children, w, h);
  }

 private:
  std::shared_ptr<Layout> inner_;
};

struct World {
  std::unique_ptr<NodeTree> tree;
  BenchRenderer* renderer = nullptr;
  std::size_t nodes = 1;
  NodeId some_label;

  NodeId add(NodeId parent, std::string_view kind, std::shared_ptr<Layout> layout,
             LayoutHints hints = {}) {
    NodeId id = tree->create_node(kind, {}, std::make_shared<Counting>(std::move(layout)), hints,
                                  true, false, {});
    tree->append_child(parent, id);
    ++nodes;
    return id;
  }
  NodeId label(NodeId parent) {
    return add(parent, "lumo.label", std::make_shared<NativeLayout>());
  }

  World() {
    auto owned = std::make_unique<BenchRenderer>();
    renderer = owned.get();
    tree = std::make_unique<NodeTree>(std::move(owned), std::make_shared<LabelWidget>(), 1280, 800);
    NodeId root = tree->first_root();
    NodeId column =
        add(root, "lumo.layout",
            std::make_shared<StackLayout>(8, StackAlignment::Start, StackAxis::Vertical));
    // 10 stacks of 30 baseline rows of 10 labels: 3 310 nodes.
    for (int s = 0; s < 10; ++s) {
      NodeId stack =
          add(column, "lumo.layout",
              std::make_shared<StackLayout>(4, StackAlignment::Start, StackAxis::Vertical));
      for (int r = 0; r < 30; ++r) {
        NodeId row =
            add(stack, "lumo.layout",
                std::make_shared<StackLayout>(6, StackAlignment::Baseline, StackAxis::Horizontal));
        for (int l = 0; l < 10; ++l) {
          NodeId id = label(row);
          if (s == 5 && r == 15 && l == 5) some_label = id;
        }
      }
    }
    // A grid of 150 rows of 15 cells: 2 401 nodes.
    NodeId grid = add(column, "lumo.layout", std::make_shared<GridLayout>(4, 6, 0));
    for (int r = 0; r < 150; ++r) {
      NodeId row = add(grid, "lumo.layout", std::make_shared<TopLeadingLayout>(),
                       LayoutHints{.grid_row = true});
      for (int c = 0; c < 15; ++c) label(row);
    }
    // A flow filling up to 10 000 nodes.
    NodeId flow = add(column, "lumo.layout", std::make_shared<FlowLayout>(6, 4, 0, 0));
    while (nodes < 10000) label(flow);
    tree->layout_if_needed();
  }
};

void BM_LayoutFull(benchmark::State& state) {
  World w;
  std::uint64_t measured = 0, widgets = 0;
  for (auto _ : state) {
    w.tree->invalidate_all();
    g_measured = g_widget_measures = 0;
    w.tree->layout_if_needed();
    measured += g_measured;
    widgets += g_widget_measures;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["nodes"] = static_cast<double>(w.nodes);
  state.counters["measured"] = static_cast<double>(measured) / n;
  state.counters["widgets"] = static_cast<double>(widgets) / n;
}
BENCHMARK(BM_LayoutFull)->Unit(benchmark::kMicrosecond);  // one unit for the ratio

void BM_LayoutOneLeaf(benchmark::State& state) {
  World w;
  LabelWidget& widget = *w.renderer->labels.at(w.some_label.bits());
  w.tree->invalidate_all();
  g_measured = 0;
  w.tree->layout_if_needed();
  const std::uint64_t full_measured = g_measured;
  std::uint64_t measured = 0, widgets = 0;
  bool wide = false;
  const std::uint64_t allocations_before = g_allocations;
  for (auto _ : state) {
    wide = !wide;
    widget.natural.width = wide ? 77 : 44;
    g_measured = g_widget_measures = 0;
    w.tree->invalidate_measure(w.some_label);
    w.tree->layout_if_needed();
    measured += g_measured;
    widgets += g_widget_measures;
  }
  const std::uint64_t allocations = g_allocations - allocations_before;
  const double n = static_cast<double>(state.iterations());
  state.counters["nodes"] = static_cast<double>(w.nodes);
  state.counters["measured"] = static_cast<double>(measured) / n;
  state.counters["widgets"] = static_cast<double>(widgets) / n;
  state.counters["allocations"] = static_cast<double>(allocations) / n;
  state.counters["floor_measured_share"] =
      static_cast<double>(measured) / n / static_cast<double>(full_measured);
}
BENCHMARK(BM_LayoutOneLeaf)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // CPU time: the pass is single-threaded work, and a loaded machine's waits for a core would
  // otherwise weigh on the microsecond case far more than on the millisecond one.
  return lumo::bench::run_with_ratio(
      argc, argv, {"BM_LayoutOneLeaf", "BM_LayoutFull", "x_one_leaf_over_full", true});
}
