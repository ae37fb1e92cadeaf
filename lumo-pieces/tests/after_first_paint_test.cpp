#include "lumo/pieces/after_first_paint.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "lumo/core/first_paint.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/core/tree_access.hpp"
#include "lumo/core/tree_backend.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "test_pieces.hpp"

namespace lumo::pieces {
namespace {

using core::testing::TreeHarness;
using test::Leaf;
using ::testing::ElementsAre;

// The pieces "a" and "b" as deferred content, noting each build of it in `log`.
AfterFirstPaint two_leaves(std::vector<std::string>* log) {
  return AfterFirstPaint([log] {
    std::vector<PiecePtr> rest;
    rest.push_back(boxed(Leaf{"a", log}));
    rest.push_back(boxed(Leaf{"b", log}));
    return rest;
  });
}

// The text of the slot's first child, "" without one.
std::string first_text(NodeId slot) {
  const std::optional<NodeId> child = core::tree::first_child(slot);
  if (!child) return {};
  return core::tree::node_value(*child).value_or(core::NodeValue{}).text;
}

TEST(AfterFirstPaint, WaitsForTheReleaseThenBuildsItsPiecesInOrderInItsSlot) {
  std::vector<std::string> log;
  TreeHarness h;
  core::first_paint::hold();
  const NodeId slot = two_leaves(&log).build(h.root());
  h.loop().run_ready();
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(core::tree::child_count(slot), 0u);

  EXPECT_TRUE(core::first_paint::pending());
  core::first_paint::release();
  EXPECT_TRUE(log.empty()) << "the content comes on a main-loop turn, not inside the frame";
  EXPECT_TRUE(core::first_paint::pending()) << "released content still to come";
  h.loop().run_ready();
  EXPECT_FALSE(core::first_paint::pending());
  EXPECT_THAT(log, ElementsAre("built a", "built b"));
  EXPECT_EQ(core::tree::child_count(slot), 2u);
  EXPECT_EQ(first_text(slot), "a");

  // Past the first frame the gate stays open: content builds at once.
  log.clear();
  const NodeId later = two_leaves(&log).build(h.root());
  EXPECT_THAT(log, ElementsAre("built a", "built b"));
  EXPECT_EQ(core::tree::child_count(later), 2u);
  EXPECT_FALSE(core::first_paint::held());
}

TEST(AfterFirstPaint, UnheldBuildsAtOnce) {
  std::vector<std::string> log;
  TreeHarness h;
  const NodeId slot = two_leaves(&log).build(h.root());
  EXPECT_THAT(log, ElementsAre("built a", "built b"));
  EXPECT_EQ(core::tree::child_count(slot), 2u);
}

// Content whose page went away before the first frame is never built, whether its owner was
// disposed or its slot removed.
TEST(AfterFirstPaint, ContentOfAPageGoneBeforeTheReleaseIsNotBuilt) {
  for (const bool dispose_owner : {true, false}) {
    SCOPED_TRACE(dispose_owner ? "owner disposed" : "slot removed");
    std::vector<std::string> log;
    TreeHarness h;
    core::first_paint::hold();
    const reactive::OwnerKey page = reactive::Owner::create();
    const NodeId slot =
        reactive::with_owner(page, [&] { return two_leaves(&log).build(h.root()); });
    if (dispose_owner) {
      reactive::Owner::dispose(page);
    } else {
      core::tree::remove(slot);
    }
    core::first_paint::release();
    h.loop().run_ready();
    EXPECT_TRUE(log.empty());
  }
}

// The content's owner is a child of the page's: disposing the page disposes it.
TEST(AfterFirstPaint, ContentIsDisposedWithThePage) {
  TreeHarness h;
  core::first_paint::hold();
  const reactive::OwnerKey page = reactive::Owner::create();
  bool disposed = false;
  (void)reactive::with_owner(page, [&] {
    return AfterFirstPaint([&disposed] {
             reactive::on_cleanup([&disposed] { disposed = true; });
             return std::vector<PiecePtr>{};
           })
        .build(h.root());
  });
  core::first_paint::release();
  h.loop().run_ready();
  EXPECT_FALSE(disposed);
  reactive::Owner::dispose(page);
  EXPECT_TRUE(disposed);
}

// The frame of `id`'s node. The slot is flattened into the column, so every child's frame is in
// the column's coordinates.
core::Rect placed(const std::string& id) {
  return core::tree::node_frame(*core::tree::find_by_element_id(id)).value_or(core::Rect{});
}

PiecePtr sized(const char* id, double height) {
  return boxed(piece(Leaf{id}).frame(Frame::of_size(100, height)).id(id));
}

// A column of "top", the deferred "a" and "b", and "bottom"; `gate` holds the first paint.
std::map<std::string, core::Rect> column_frames(bool gate,
                                                std::map<std::string, core::Rect>* before) {
  TreeHarness h;
  if (gate) core::first_paint::hold();
  std::vector<PiecePtr> children;
  children.push_back(sized("top", 30));
  children.push_back(boxed(AfterFirstPaint([] {
    std::vector<PiecePtr> rest;
    rest.push_back(sized("a", 40));
    rest.push_back(sized("b", 50));
    return rest;
  })));
  children.push_back(sized("bottom", 20));
  // The tree is laid out at turn ends, as in the program.
  static const bool layout_at_turn_end = [] {
    reactive::Runtime::add_turn_end_hook([] {
      core::tree::try_with_backend([](core::TreeBackend& tree) { tree.layout_if_needed(); });
    });
    return true;
  }();
  (void)layout_at_turn_end;
  (void)Column(std::move(children), 10.0).build(h.root());
  core::tree::relayout();
  if (before != nullptr) {
    (*before)["top"] = placed("top");
    (*before)["bottom"] = placed("bottom");
  }
  core::first_paint::release();
  h.loop().run_ready();
  std::map<std::string, core::Rect> frames;
  for (const char* id : {"top", "a", "b", "bottom"}) frames[id] = placed(id);
  return frames;
}

// Released content takes the places it would have had as the column's own children, spacing
// included, and an empty slot takes no spacing: what was above it stays where it was.
TEST(AfterFirstPaint, ReleasedContentTakesThePlacesOfAColumnsOwnChildren) {
  std::map<std::string, core::Rect> first;
  const std::map<std::string, core::Rect> released = column_frames(true, &first);
  const std::map<std::string, core::Rect> at_once = column_frames(false, nullptr);
  for (const char* id : {"top", "a", "b", "bottom"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(released.at(id), at_once.at(id));
  }
  EXPECT_EQ(first.at("top"), released.at("top"));
  EXPECT_EQ(first.at("bottom").y, 30 + 10) << "the empty slot took space";
  EXPECT_EQ(released.at("b").y, 30 + 10 + 40 + 10);
  EXPECT_EQ(released.at("bottom").y, 30 + 10 + 40 + 10 + 50 + 10);
}

}  // namespace
}  // namespace lumo::pieces
