// Toolbar scopes: the stack pages push while they build, and what it means for the entries
// declared meanwhile (their owner, their byte, their visibility).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "lumo/base/panic.hpp"
#include "lumo/core/model/menu.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::core::toolbar {
namespace {

using ::testing::ElementsAre;
using testing::TreeHarness;

ToolbarEntry named_entry(std::string id) {
  ToolbarEntry e;
  e.id = std::move(id);
  // Reads the id from the entry, because the parameter has already been moved from.
  e.label = e.id;
  return e;
}

// A visibility is a shared pointer, so two of them are equal only if they are the same object. A
// null one stands for no predicate.
Visibility predicate(std::function<bool()> f) {
  return std::make_shared<const std::function<bool()>>(std::move(f));
}

// The ids and scope bytes of an owner's bar, as "id:byte".
std::vector<std::string> bar_of(NodeId owner) {
  for (const OwnerBar& bar : bars()) {
    if (bar.owner != owner) continue;
    std::vector<std::string> out;
    for (const ToolbarEntry& e : bar.entries) {
      // Prints the scope as its number, so an entry declared under Page reads "detail:3" and one
      // outside any scope reads "window:0".
      out.push_back(e.id + ":" + std::to_string(std::to_underlying(e.scope)));
    }
    return out;
  }
  // An owner without a bar gives an empty list, so callers cannot tell it from a bar without
  // entries.
  return {};
}

class ToolbarScopes : public ::testing::Test {
 protected:
  // Entries and scopes are kept outside the fixture. An unbalanced push in one test would
  // otherwise change the owner of entries in the next.
  void SetUp() override {
    reset_toolbar_state();
    menu::reset_menu_state();
  }
  void TearDown() override { SetUp(); }
  // As a member the tree exists before SetUp and is destroyed only after TearDown has cleared the
  // entries that name its nodes.
  TreeHarness h;
};

TEST_F(ToolbarScopes, ReadsFollowTheInnermostScope) {
  const NodeId outer = h.add_logical(h.root());
  const NodeId inner = h.add_logical(outer);
  const Visibility outer_active = predicate([] { return true; });
  struct Expect {
    std::size_t depth;
    bool scoped;
    NodeId owner;
    Visibility active;
    ToolbarScopeItem item;
  };
  // Compares everything that can be read about the current scope in one go, so each step also
  // shows that the other values did not drift.
  auto check = [&](const char* when, const Expect& e) {
    SCOPED_TRACE(when);
    EXPECT_EQ(scope_depth(), e.depth);
    EXPECT_EQ(scope_owner().scoped, e.scoped);
    EXPECT_EQ(scope_owner().node, e.owner);
    // The window is the root in each step, because the scopes are pushed with it and the fallback
    // without a scope is the current window.
    EXPECT_EQ(scope_window(), h.root());
    EXPECT_EQ(current_scope(), e.active);
    EXPECT_EQ(scope_item(), e.item);
  };
  check("none open: the current window", {0, false, h.root(), nullptr, ToolbarScopeItem::None});
  push_scope(outer, h.root(), outer_active, ToolbarScopeItem::Detail);
  check("outer", {1, true, outer, outer_active, ToolbarScopeItem::Detail});
  push_scope(inner, h.root(), nullptr, ToolbarScopeItem::Page);
  // The inner scope has no predicate and does not inherit the one of the outer scope.
  check("inner, without predicate", {2, true, inner, nullptr, ToolbarScopeItem::Page});
  pop_scope();
  check("outer again", {1, true, outer, outer_active, ToolbarScopeItem::Detail});
  pop_scope();
  check("all popped", {0, false, h.root(), nullptr, ToolbarScopeItem::None});
  // One pop more than there were pushes. It must leave the stack as it is and not fail.
  pop_scope();
  check("pop on an empty stack does nothing",
        {0, false, h.root(), nullptr, ToolbarScopeItem::None});
}

// A capture that reports its release, and reads the scope stack as it goes the way a predicate
// holding page state might.
struct ReleaseProbe {
  // Both pointers refer to locals of the test, which must outlive the last reference to the probe.
  int* released;
  std::size_t* depth_seen;
  ReleaseProbe(int* r, std::size_t* d) : released(r), depth_seen(d) {}
  // A copy would report its own release and spoil the count, so the probe can only be shared by
  // pointer.
  ReleaseProbe(const ReleaseProbe&) = delete;
  ReleaseProbe& operator=(const ReleaseProbe&) = delete;
  ~ReleaseProbe() {
    ++*released;
    *depth_seen = scope_depth();
  }
};

TEST_F(ToolbarScopes, PopReleasesThePredicateOnceWithTheStackFree) {
  int released = 0;
  // A depth that cannot occur here, so the later check for 0 shows that the probe really wrote its
  // value.
  std::size_t depth_seen = 99;
  {
    // The local reference ends with this block. After it the predicate held by the open scope is
    // all that keeps the probe alive.
    auto probe = std::make_shared<ReleaseProbe>(&released, &depth_seen);
    push_scope(h.root(), h.root(), predicate([probe] { return probe != nullptr; }),
               ToolbarScopeItem::SidebarPage);
  }
  EXPECT_EQ(released, 0) << "the open scope holds its predicate";
  pop_scope();
  EXPECT_EQ(released, 1);
  // If pop_scope destroyed the predicate while its entry was still on the stack, the probe would
  // see a depth of 1.
  EXPECT_EQ(depth_seen, 0u) << "released after the pop, when the stack can be read";
  pop_scope();
  EXPECT_EQ(released, 1);

  // A reference taken with current_scope keeps the predicate past the pop; it goes with that.
  auto probe = std::make_shared<ReleaseProbe>(&released, &depth_seen);
  push_scope(h.root(), h.root(), predicate([probe] { return true; }),
             ToolbarScopeItem::SidebarPage);
  // Gives up the reference of the test, so that the release depends on the predicate alone.
  probe.reset();
  Visibility kept = current_scope();
  pop_scope();
  // Popping removed the scope, but the copy taken before it still holds the predicate. The count
  // therefore stays at 1 until that copy is reset.
  EXPECT_EQ(released, 1);
  kept.reset();
  EXPECT_EQ(released, 2);
}

TEST_F(ToolbarScopes, WithScopePopsAlsoWhenTheBuildThrows) {
  // An outer scope is opened first, to show that the exception removes only the scope that
  // with_scope itself pushed.
  push_scope(h.add_logical(h.root()), h.root(), nullptr, ToolbarScopeItem::SidebarPage);
  const NodeId page = h.add_logical(h.root());
  int released = 0;
  std::size_t depth_seen = 0;
  auto probe = std::make_shared<ReleaseProbe>(&released, &depth_seen);
  Visibility active = predicate([probe] { return true; });
  probe.reset();
  // The predicate is moved in and the probe was reset above, so the test keeps no reference. The
  // release counted below must come from unwinding the scope.
  EXPECT_THROW(with_scope(page, h.root(), std::move(active), ToolbarScopeItem::Page,
                          [&] {
                            EXPECT_EQ(scope_owner().node, page);
                            EXPECT_EQ(scope_item(), ToolbarScopeItem::Page);
                            panic("build failed");
                          }),
               Panic);
  EXPECT_EQ(scope_depth(), 1u);
  EXPECT_EQ(scope_item(), ToolbarScopeItem::SidebarPage) << "the outer scope applies again";
  EXPECT_EQ(released, 1);
  // This scope was pushed by hand and has to be popped by hand.
  pop_scope();
}

TEST_F(ToolbarScopes, EntriesBelongToTheInnermostOwnerAndCarryItsByte) {
  const NodeId nav = h.add_logical(h.root());
  const NodeId detail = h.add_logical(nav);
  const NodeId anchor = h.add_logical(h.root());
  (void)register_items(std::nullopt, {named_entry("window")});
  (void)register_items(anchor, {named_entry("anchored")});
  // An entry registered here with an explicit anchor still goes to nav: an open scope takes
  // precedence over the anchor.
  with_scope(nav, h.root(), nullptr, ToolbarScopeItem::Detail, [&] {
    (void)register_items(anchor, {named_entry("nav")});
    with_scope(detail, h.root(), nullptr, ToolbarScopeItem::Page,
               [&] { (void)register_items({}, {named_entry("detail")}); });
    (void)register_items({}, {named_entry("nav-after")});
  });
  EXPECT_THAT(bar_of(h.root()), ElementsAre("window:0"));
  EXPECT_THAT(bar_of(anchor), ElementsAre("anchored:0")) << "the anchor owns outside any scope";
  // The second entry was declared after the nested scope had closed, so it belongs to nav again
  // and carries the Detail byte.
  EXPECT_THAT(bar_of(nav), ElementsAre("nav:2", "nav-after:2"));
  EXPECT_THAT(bar_of(detail), ElementsAre("detail:3"));
}

TEST_F(ToolbarScopes, ReplacedEntriesKeepTheByteOfTheScopeTheyWereDeclaredIn) {
  const NodeId page = h.add_logical(h.root());
  std::uint64_t scoped = 0;
  // Registers an empty group only to obtain its id. The group remembers the owner and the byte of
  // the scope, which is what the later replacement uses.
  with_scope(page, h.root(), nullptr, ToolbarScopeItem::Page,
             [&] { scoped = register_items({}, {}); });
  const std::uint64_t plain = register_items({}, {});
  // Rebuilt later, outside the scope, as a toolbar from a callable is.
  replace_items(scoped, {named_entry("a"), named_entry("b")});
  ToolbarEntry foreign = named_entry("c");
  // The entry arrives with a byte of its own. The group was declared outside any scope, so the
  // byte is overwritten and reads 0 below.
  foreign.scope = ToolbarScopeItem::Detail;
  replace_items(plain, {foreign});
  EXPECT_THAT(bar_of(page), ElementsAre("a:3", "b:3"));
  EXPECT_THAT(bar_of(h.root()), ElementsAre("c:0"));
}

TEST_F(ToolbarScopes, AScopePredicateHidesEntriesAndIsReadUntracked) {
  const NodeId page = h.add_logical(h.root());
  auto shown = reactive::Signal<bool>::create(true);
  // The scope does not hide entries by itself here: its predicate is passed on as the visibility
  // of the registered entry through current_scope.
  with_scope(page, h.root(), predicate([shown] { return shown.get(); }), ToolbarScopeItem::Detail,
             [&] { (void)register_items({}, {named_entry("edit")}, current_scope()); });
  EXPECT_THAT(bar_of(page), ElementsAre("edit:2"));

  // A collection run by an effect must not subscribe it to what the predicate reads.
  int runs = 0;
  (void)reactive::Effect::create([&] {
    ++runs;
    collect_items();
  });
  // The drain gives the effect its chance to rerun. Had the collection subscribed it to the
  // signal, the count would be 2.
  shown.set(false);
  reactive::Runtime::drain();
  EXPECT_EQ(runs, 1);
  EXPECT_THAT(bar_of(page), ElementsAre("edit:2")) << "nothing asked for a collection yet";
  request_rebuild();
  // The rebuild asks the predicate again, gets false and leaves the entry out. The registration
  // itself remains, which is why the entry returns once the signal is true.
  EXPECT_TRUE(bar_of(page).empty());
  shown.set(true);
  request_rebuild();
  EXPECT_THAT(bar_of(page), ElementsAre("edit:2"));
}

TEST_F(ToolbarScopes, RemovingAnOwnersEntriesLeavesOtherOwnersInTheWindow) {
  const NodeId nav = h.add_logical(h.root());
  const NodeId detail = h.add_logical(nav);
  with_scope(nav, h.root(), nullptr, ToolbarScopeItem::Detail, [&] {
    (void)register_items({}, {named_entry("a")});
    (void)register_items({}, {named_entry("b")});
  });
  with_scope(detail, h.root(), nullptr, ToolbarScopeItem::Page,
             [&] { (void)register_items({}, {named_entry("c")}); });
  (void)register_items({}, {named_entry("w")});
  const std::uint64_t before = collection_count();
  remove_owner_entries(nav);
  // Both groups of the owner go in a single collection, so the count rises by one and not by two.
  EXPECT_EQ(collection_count(), before + 1);
  EXPECT_TRUE(bar_of(nav).empty());
  // Detail lies below nav in the tree, yet its entry stays: removal goes by the exact owner and
  // not by the subtree.
  EXPECT_THAT(bar_of(detail), ElementsAre("c:3"));
  EXPECT_THAT(bar_of(h.root()), ElementsAre("w:0"));
  remove_owner_entries(nav);
  EXPECT_EQ(collection_count(), before + 1) << "nothing removed, nothing collected";
}

}  // namespace
}  // namespace lumo::core::toolbar
