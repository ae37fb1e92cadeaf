// Layout after small changes: a tree laid out again after a round of changes must get the frames a
// tree built afresh in the final state gets, node by node. The trees are random (stacks of every
// axis and alignment with spacers, filling, rest-list and transparent children, flows and grids)
// over labels whose size follows the proposed width, so that the measure caches and the stacks'
// memos see many proposals.

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lumo/core/layout/decorators.hpp"
#include "lumo/core/layout/environment.hpp"
#include "lumo/core/layout/flow_grid.hpp"
#include "lumo/core/layout/stack.hpp"
#include "lumo/core/node_tree.hpp"
#include "lumo/core/renderer.hpp"
#include "lumo/core/testing/null_renderer.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core {
namespace {

struct TextWidget final : NativeWidget {
  Size natural;
  std::optional<double> baseline;  // else 80 % of a line
};

// Labels wrap: proposed less than their natural width, they take the proposal (at least 10) and
// as many lines as the text needs. Their baseline sits at 80 % of a line unless set.
class WrappingRenderer final : public testing::NullRenderer {
 public:
  WidgetRef create_widget(std::string_view kind, const Props&, std::uint64_t) override {
    if (kind != "lumo.label") return nullptr;
    return std::make_shared<TextWidget>();
  }
  Size measure_widget(const WidgetRef& widget, std::string_view, Proposal proposal) override {
    const Size natural = static_cast<TextWidget&>(*widget).natural;
    if (!proposal.width || *proposal.width >= natural.width) return natural;
    const double width = std::fmax(*proposal.width, 10.0);
    return {width, natural.height * std::ceil(natural.width / width)};
  }
  std::optional<double> widget_baseline(const WidgetRef& widget, std::string_view, double,
                                        double) override {
    const TextWidget& text = static_cast<TextWidget&>(*widget);
    return text.baseline.value_or(text.natural.height * 0.8);
  }
};

enum class Kind : std::uint8_t { Label, Stack, Flow, Grid, GridRow, Group, Spacer };

// One node of the description both trees are built from; `parent` indexes the description, -1
// is the window root.
struct NodePlan {
  int parent = -1;
  Kind kind = Kind::Label;
  LayoutHints hints;
  Size natural;  // labels
  std::optional<double> baseline;
  double spacing = 0;
  StackAlignment alignment = StackAlignment::Start;
  StackAxis axis = StackAxis::Vertical;
  bool alive = true;
  bool boundary = false;  // a change inside does not change the node's size
};

struct Description {
  std::vector<NodePlan> nodes;
  double width = 600;
  double height = 400;
};

std::shared_ptr<Layout> layout_of(const NodePlan& plan) {
  switch (plan.kind) {
    case Kind::Stack: return std::make_shared<StackLayout>(plan.spacing, plan.alignment, plan.axis);
    case Kind::Flow: return std::make_shared<FlowLayout>(plan.spacing, 2, 0, 0);
    case Kind::Grid: return std::make_shared<GridLayout>(plan.spacing, 3, 0);
    case Kind::GridRow: return std::make_shared<TopLeadingLayout>();
    case Kind::Group: return std::make_shared<PassiveLayout>();
    case Kind::Spacer: return std::make_shared<PassiveLayout>();
    case Kind::Label: return std::make_shared<NativeLayout>();
  }
  return nullptr;
}

// A tree built from a description, with the description's indexes mapped to its nodes.
struct World {
  std::unique_ptr<NodeTree> tree;
  std::vector<NodeId> ids;

  explicit World(const Description& d) {
    tree = std::make_unique<NodeTree>(std::make_unique<WrappingRenderer>(),
                                      std::make_shared<TextWidget>(), d.width, d.height);
    for (std::size_t i = 0; i < d.nodes.size(); ++i) {
      ids.push_back(NodeId::null());
      if (d.nodes[i].alive) add(d, i);
    }
  }

  void add(const Description& d, std::size_t i) {
    const NodePlan& plan = d.nodes[i];
    ids.resize(std::max(ids.size(), i + 1), NodeId::null());
    const std::string_view kind = plan.kind == Kind::Label ? "lumo.label" : "lumo.layout";
    ids[i] = tree->create_node(kind, {}, layout_of(plan), plan.hints, plan.kind == Kind::Label,
                               plan.boundary, {});
    if (plan.kind == Kind::Label) set_natural(i, plan.natural, plan.baseline);
    tree->append_child(plan.parent < 0 ? tree->first_root() : ids[plan.parent], ids[i]);
  }

  void set_natural(std::size_t i, Size natural, std::optional<double> baseline = std::nullopt) {
    Node& node = tree->state().nodes.strict(ids[i]);
    TextWidget& text = static_cast<TextWidget&>(*node.widget);
    text.natural = natural;
    text.baseline = baseline;
  }

  [[nodiscard]] std::optional<Rect> frame(std::size_t i) {
    return tree->state().nodes.strict(ids[i]).frame;
  }
};

class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  Description tree() {
    Description d;
    d.width = pick(300, 900);
    d.height = pick(200, 700);
    container(d, -1, Kind::Stack, 0);
    return d;
  }

  // One round of changes, applied to the description and to the tree laid out incrementally.
  void change(Description& d, World& w) {
    for (int n = pick(1, 3); n > 0; --n) {
      if (auto i = any(d, Kind::Label)) {
        d.nodes[*i].natural = label_size();
        w.set_natural(*i, d.nodes[*i].natural);
        w.tree->invalidate_measure(w.ids[*i]);
      }
    }
    if (chance(30)) {
      const Kind into = chance(50) ? Kind::Stack : Kind::Flow;
      if (auto parent = any(d, into)) {
        d.nodes.push_back(NodePlan{.parent = static_cast<int>(*parent), .natural = label_size()});
        w.add(d, d.nodes.size() - 1);
      }
    }
    if (chance(20)) {
      if (auto i = any(d, Kind::Label)) {
        d.nodes[*i].alive = false;
        w.tree->remove(w.ids[*i]);
      }
    }
    if (chance(20)) {
      d.width = pick(300, 900);
      d.height = pick(200, 700);
      w.tree->set_root_size(d.width, d.height);
    }
  }

 private:
  int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }
  Size label_size() {
    return {static_cast<double>(pick(2, 30) * 5), static_cast<double>(pick(2, 4) * 6)};
  }

  std::optional<std::size_t> any(const Description& d, Kind kind) {
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < d.nodes.size(); ++i) {
      if (d.nodes[i].alive && d.nodes[i].kind == kind) found.push_back(i);
    }
    if (found.empty()) return std::nullopt;
    return found[static_cast<std::size_t>(pick(0, static_cast<int>(found.size()) - 1))];
  }

  std::size_t push(Description& d, NodePlan plan) {
    d.nodes.push_back(plan);
    return d.nodes.size() - 1;
  }

  void label(Description& d, int parent, LayoutHints hints = {}) {
    push(d, NodePlan{.parent = parent, .hints = hints, .natural = label_size()});
  }

  void container(Description& d, int parent, Kind kind, int depth, LayoutHints hints = {}) {
    NodePlan plan{.parent = parent, .kind = kind, .hints = hints};
    plan.spacing = pick(0, 3) * 2;
    plan.alignment = static_cast<StackAlignment>(pick(0, 3));
    plan.axis = chance(50) ? StackAxis::Horizontal : StackAxis::Vertical;
    const int self = static_cast<int>(push(d, plan));
    const bool vertical = plan.axis == StackAxis::Vertical;
    for (int n = pick(1, 6); n > 0; --n) {
      if (kind == Kind::Flow) {
        label(d, self);
      } else if (kind == Kind::Grid) {
        if (chance(20)) {
          label(d, self);
          continue;
        }
        const int row = static_cast<int>(
            push(d, NodePlan{.parent = self, .kind = Kind::GridRow, .hints = {.grid_row = true}}));
        for (int c = pick(1, 4); c > 0; --c) label(d, row);
      } else {
        child_of_stack(d, self, vertical, depth);
      }
    }
  }

  void child_of_stack(Description& d, int stack, bool vertical, int depth) {
    const int roll = pick(1, 100);
    LayoutHints hints;
    if (chance(15)) (chance(50) ? hints.fill_width : hints.fill_height) = true;
    if (vertical && chance(10)) hints.fill_rest = true;
    if (roll <= 8) {
      push(d, NodePlan{.parent = stack, .kind = Kind::Spacer, .hints = {.spacer = true}});
    } else if (roll <= 16) {
      const int group = static_cast<int>(
          push(d, NodePlan{.parent = stack, .kind = Kind::Group, .hints = {.flatten = true}}));
      for (int n = pick(1, 3); n > 0; --n) label(d, group);
    } else if (roll <= 55 || depth >= 4) {
      label(d, stack, hints);
    } else {
      const int what = pick(1, 10);
      const Kind kind = what <= 7 ? Kind::Stack : what <= 9 ? Kind::Flow : Kind::Grid;
      container(d, stack, kind, depth + 1, hints);
    }
  }

  std::mt19937 rng_;
};

// Installs a layout direction for one scope.
struct DirectionScope {
  explicit DirectionScope(LayoutEnvironment e) { set_layout_environment(std::move(e)); }
  ~DirectionScope() { set_layout_environment({}); }
  DirectionScope(const DirectionScope&) = delete;
  DirectionScope& operator=(const DirectionScope&) = delete;
};

std::string describe(const std::optional<Rect>& r) {
  if (!r) return "none";
  return std::to_string(r->x) + "," + std::to_string(r->y) + " " + std::to_string(r->width) + "x" +
         std::to_string(r->height);
}

// Lays out a fresh tree from `d` and fails for each live node (the first three) whose frame in
// `incremental` differs from the fresh one's; returns how many it reported.
int expect_frames_of_a_fresh_layout(World& incremental, const Description& d) {
  World fresh(d);
  fresh.tree->layout_if_needed();
  int mismatches = 0;
  for (std::size_t i = 0; i < d.nodes.size() && mismatches < 3; ++i) {
    if (!d.nodes[i].alive) continue;
    if (incremental.frame(i) == fresh.frame(i)) continue;
    ++mismatches;
    ADD_FAILURE() << "node " << i << ": " << describe(incremental.frame(i)) << " laid out again, "
                  << describe(fresh.frame(i)) << " afresh";
  }
  return mismatches;
}

TEST(IncrementalLayout, FramesMatchAFreshLayoutAfterEachRoundOfChanges) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    Generator gen(seed);
    Description d = gen.tree();
    World incremental(d);
    incremental.tree->layout_if_needed();
    for (int round = 0; round < 12; ++round) {
      SCOPED_TRACE("round " + std::to_string(round));
      gen.change(d, incremental);
      incremental.tree->layout_if_needed();
      if (expect_frames_of_a_fresh_layout(incremental, d) > 0) return;
    }
  }
}

// One leaf changes in a small page, laid out at two widths before and after the change (so that the
// stacks have answers for several proposals when it comes), left to right and right to left:
//
//   column                      (vertical, spacing 4)
//     heading  row  [a0, a1 fill_width, spacer, a2]      baseline aligned
//     details  col  [b0, b1, b2]                         centred
//     chips    row  [c0, c1, c2, c3]                     too wide for the narrow width: shrinks
//     body     label fill_rest                           takes the height left
//
// Every frame must be the one a tree built afresh in the final state gets.
TEST(IncrementalLayout, OneLeafChangesMatchAFreshLayout) {
  enum Leaf : std::size_t { A0 = 2, A1, A2 = 5, B0 = 7, B1, B2, C0 = 11, C1, C2, C3, Body };
  auto page = [] {
    Description d;
    d.width = 520;
    d.height = 400;
    auto push = [&](NodePlan plan) { d.nodes.push_back(plan); };
    auto label = [&](int parent, Size natural, LayoutHints hints = {}) {
      push({.parent = parent, .hints = hints, .natural = natural});
    };
    push({.parent = -1, .kind = Kind::Stack, .spacing = 4});  // 0
    push({.parent = 0,
          .kind = Kind::Stack,
          .spacing = 6,
          .alignment = StackAlignment::Baseline,
          .axis = StackAxis::Horizontal});  // 1
    label(1, {60, 18});
    label(1, {80, 12}, {.fill_width = true});
    push({.parent = 1, .kind = Kind::Spacer, .hints = {.spacer = true}});  // 4
    label(1, {40, 24});
    push({.parent = 0, .kind = Kind::Stack, .spacing = 2, .alignment = StackAlignment::Center});
    label(6, {90, 14});
    label(6, {120, 14});
    label(6, {70, 14});
    push({.parent = 0, .kind = Kind::Stack, .spacing = 3, .axis = StackAxis::Horizontal});  // 10
    for (int i = 0; i < 4; ++i) label(10, {110, 16});
    label(0, {200, 30}, {.fill_rest = true});
    return d;
  };
  struct Case {
    const char* name;
    std::size_t leaf;
    Size natural;
    std::optional<double> baseline;
  };
  // clang-format off
  const Case cases[] = {
      {"grow",          A0,   {140, 18}, std::nullopt},
      {"shrink",        B1,   {30, 14},  std::nullopt},
      {"hide",          C1,   {0, 0},    std::nullopt},
      {"wrap further",  C0,   {300, 16}, std::nullopt},
      {"shrunk child",  C3,   {110, 40}, std::nullopt},  // offered what is left, as before
      {"taller",        B0,   {90, 40},  std::nullopt},
      {"filling child", A1,   {200, 12}, std::nullopt},
      {"baseline only", A2,   {40, 24},  4.0},
      {"rest list",     Body, {260, 90}, std::nullopt},
  };
  // clang-format on
  for (const bool rtl : {false, true}) {
    const DirectionScope direction(LayoutEnvironment{.right_to_left = [rtl] { return rtl; }});
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (rtl ? ", right to left" : ""));
      Description d = page();
      World incremental(d);
      incremental.tree->layout_if_needed();
      const double wide = d.width;
      const double narrow = 300;
      incremental.tree->set_root_size(narrow, d.height);
      incremental.tree->layout_if_needed();

      d.nodes[c.leaf].natural = c.natural;
      d.nodes[c.leaf].baseline = c.baseline;
      incremental.set_natural(c.leaf, c.natural, c.baseline);
      incremental.tree->invalidate_measure(incremental.ids[c.leaf]);
      for (const double width : {narrow, wide}) {
        SCOPED_TRACE("width " + std::to_string(width));
        d.width = width;
        incremental.tree->set_root_size(width, d.height);
        incremental.tree->layout_if_needed();
        expect_frames_of_a_fresh_layout(incremental, d);
      }
    }
  }
}

// Changes that reach a stack's children between two passes other than one leaf at a time: several
// children of one stack, the same child twice, a whole subtree marked for measuring again. Each
// child that changed must be asked again:
//
//   column   (vertical)
//     row    (horizontal, baseline)  [r0, r1, r2]
//     col    (vertical, centred)     [k0, k1]
TEST(IncrementalLayout, SeveralChangesBetweenPassesMatchAFreshLayout) {
  enum Leaf : std::size_t { R0 = 2, R1, R2, K0 = 6, K1 };
  auto page = [] {
    Description d;
    d.width = 400;
    d.height = 300;
    d.nodes.push_back({.parent = -1, .kind = Kind::Stack, .spacing = 4});
    d.nodes.push_back({.parent = 0,
                       .kind = Kind::Stack,
                       .spacing = 6,
                       .alignment = StackAlignment::Baseline,
                       .axis = StackAxis::Horizontal});
    for (int i = 0; i < 3; ++i) d.nodes.push_back({.parent = 1, .natural = {60, 18}});
    d.nodes.push_back({.parent = 0, .kind = Kind::Stack, .alignment = StackAlignment::Center});
    for (int i = 0; i < 2; ++i) d.nodes.push_back({.parent = 5, .natural = {90, 14}});
    return d;
  };
  enum class Mark : std::uint8_t { EachLeaf, EachLeafTwice, Subtree };
  struct Case {
    const char* name;
    std::vector<std::pair<std::size_t, Size>> changes;
    Mark mark;
    std::size_t subtree = 0;
  };
  const Case cases[] = {
      {"two children of one row", {{R0, {120, 18}}, {R2, {20, 30}}}, Mark::EachLeaf},
      {"one child twice", {{R1, {150, 18}}}, Mark::EachLeafTwice},
      {"children of two stacks", {{R1, {10, 18}}, {K1, {200, 20}}}, Mark::EachLeaf},
      {"a row's subtree", {{R0, {130, 18}}, {R2, {30, 22}}}, Mark::Subtree, 1},
      {"a column's subtree", {{K0, {30, 40}}}, Mark::Subtree, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Description d = page();
    World incremental(d);
    incremental.tree->layout_if_needed();
    for (const auto& [leaf, natural] : c.changes) {
      d.nodes[leaf].natural = natural;
      incremental.set_natural(leaf, natural);
      if (c.mark == Mark::Subtree) continue;
      incremental.tree->invalidate_measure(incremental.ids[leaf]);
      if (c.mark == Mark::EachLeafTwice)
        incremental.tree->invalidate_measure(incremental.ids[leaf]);
    }
    if (c.mark == Mark::Subtree) {
      // The subtree's nodes forget their answers; the path above is marked as for any change.
      incremental.tree->invalidate_subtree_measure(incremental.ids[c.subtree]);
      incremental.tree->invalidate_measure(incremental.ids[c.subtree]);
    }
    incremental.tree->layout_if_needed();
    expect_frames_of_a_fresh_layout(incremental, d);
  }
}

// A change inside a size boundary measures up to the boundary only; the stacks above it still place
// the path down to the change again, each where it stands:
//
//   column   (vertical)
//     top    label
//     row    (horizontal)  [lead, box (boundary, vertical) [short, wide]]
//
// `short` stays narrower than `wide`, so the box keeps its size while `short`'s frame changes.
TEST(IncrementalLayout, ChangeInsideASizeBoundaryIsPlaced) {
  enum Index : std::size_t { Row = 2, Box = 4, Short, Wide };
  Description d;
  d.width = 400;
  d.height = 300;
  d.nodes.push_back({.parent = -1, .kind = Kind::Stack, .spacing = 4});
  d.nodes.push_back({.parent = 0, .natural = {80, 20}});
  d.nodes.push_back(
      {.parent = 0, .kind = Kind::Stack, .spacing = 6, .axis = StackAxis::Horizontal});
  d.nodes.push_back({.parent = Row, .natural = {50, 16}});
  d.nodes.push_back({.parent = Row, .kind = Kind::Stack, .boundary = true});
  d.nodes.push_back({.parent = Box, .natural = {40, 14}});
  d.nodes.push_back({.parent = Box, .natural = {100, 14}});

  World incremental(d);
  incremental.tree->layout_if_needed();
  for (const double width : {60.0, 90.0, 40.0}) {
    SCOPED_TRACE("short " + std::to_string(width));
    d.nodes[Short].natural.width = width;
    incremental.set_natural(Short, d.nodes[Short].natural);
    incremental.tree->invalidate_measure(incremental.ids[Short]);
    incremental.tree->layout_if_needed();
    expect_frames_of_a_fresh_layout(incremental, d);
  }
}

}  // namespace
}  // namespace lumo::core
