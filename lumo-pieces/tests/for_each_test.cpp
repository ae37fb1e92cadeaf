// Keyed inline rows and scoped element ids.
#include "lumo/pieces/lists/for_each.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "list_fixture.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/lists/scoped_key.hpp"
#include "lumo/pieces/menus.hpp"

namespace lumo::pieces {
namespace {

using ::testing::ElementsAre;
using Keys = std::vector<std::string>;

struct Inline {
  // The row source reads this signal inside its closure, so a later set followed by a drain
  // reconciles the rows.
  reactive::Signal<Keys> keys = reactive::Signal<Keys>::create(Keys{"a", "b", "c"});
  // The counters are shared pointers because the row builder copies them. Rows can then count into
  // them without depending on this struct's address.
  std::shared_ptr<int> built = std::make_shared<int>(0);
  std::shared_ptr<int> disposed = std::make_shared<int>(0);
  ForEach<std::string> piece() const {
    return ForEach<std::string>(
        [s = keys] { return s.get(); }, [](const std::string& k) { return k; },
        [built = built, disposed = disposed](RowItem<std::string> row) {
          ++*built;
          // Registered while the row is being built, so it runs when that row is disposed, not
          // when the whole list changes.
          reactive::on_cleanup([disposed] { ++*disposed; });
          return boxed(Label::plain(SharedFn<std::string()>([row] { return row.key(); })));
        });
  }
};

TEST(ForEach, ReconcilesChildrenByKeyKeepingRows) {
  list_test::ListWorld w;
  Inline m;
  NodeId column = w.h.add("lumo.container", w.h.root());
  (void)PieceBuilder(m.piece()).build(column);
  // The column's native children: the rows' label widgets, in order.
  auto children = [&] {
    std::vector<std::string> names;
    for (const auto& c : w.h.widget(column)->children) names.push_back(c->name());
    return names;
  };
  std::vector<std::string> first = children();
  ASSERT_EQ(first.size(), 3u);

  m.keys.set({"c", "b", "a"});  // reversed: the same nodes, reordered
  reactive::Runtime::drain();
  // The same three widget names are still there. With built at 3 and disposed at 0, this shows
  // that the rows were moved and not made anew.
  EXPECT_THAT(children(), ::testing::UnorderedElementsAreArray(first));
  EXPECT_EQ(*m.built, 3);
  EXPECT_EQ(*m.disposed, 0);

  m.keys.set({"c", "x", "a"});  // b removed, x inserted
  reactive::Runtime::drain();
  std::vector<std::string> now = children();
  // Only x is built, 3 + 1 = 4, and only b is disposed. The widgets of a and c, first[0] and
  // first[2], survive, and first[1] is gone.
  EXPECT_EQ(*m.built, 4);
  EXPECT_EQ(*m.disposed, 1);
  ASSERT_EQ(now.size(), 3u);
  EXPECT_THAT(now, ::testing::Contains(first[0]));
  EXPECT_THAT(now, ::testing::Contains(first[2]));
  EXPECT_THAT(now, ::testing::Not(::testing::Contains(first[1])));

  m.keys.set({"a", "a"});  // a duplicate key gets a row of its own
  reactive::Runtime::drain();
  EXPECT_EQ(children().size(), 2u);
  // One of the two equal keys keeps the existing row of a, so its widget is still among the
  // children.
  EXPECT_THAT(children(), ::testing::Contains(first[0]));
}

// Rows whose piece has a context menu: each row is an anchor node (under the ForEach node) around
// the label that the row's build answers. The anchors are the rows that are ordered and removed.
//
//   ForEach ── anchor ── label
//           ├─ anchor ── label
TEST(ForEach, RowsWithContextMenusAreTheirAnchors) {
  list_test::ListWorld w;
  auto keys = reactive::Signal<Keys>::create(Keys{"a", "b", "c"});
  // Collects each label as it is built, including rows that are removed later, so the end of the
  // test can check that none is left in the tree.
  auto labels = std::make_shared<std::vector<NodeId>>();
  auto piece = ForEach<std::string>(
      [keys] { return keys.get(); }, [](const std::string& k) { return k; },
      [labels](RowItem<std::string> row) {
        return boxed(
            PieceBuilder(Label::plain(SharedFn<std::string()>([row] { return row.key(); })))
                .hook([labels](NodeId label) { labels->push_back(label); })
                .context_menu(std::vector{MenuEntry::item("Copy").id("copy")}));
      });
  NodeId column = w.h.add("lumo.container", w.h.root());
  NodeId node = PieceBuilder(std::move(piece)).build(column);
  ASSERT_EQ(core::tree::child_count(node), 3u);

  std::vector<NodeId> anchors;
  auto expect_rows = [&](std::size_t rows) {
    SCOPED_TRACE(rows);
    EXPECT_EQ(core::tree::child_count(node), rows);
    for (NodeId label : *labels) {
      // Labels of removed rows stay in the vector and have no parent to look up.
      if (!core::tree::contains(label)) continue;
      std::optional<NodeId> anchor = core::tree::parent_of(label);
      ASSERT_TRUE(anchor.has_value());
      EXPECT_NE(*anchor, node);
      EXPECT_EQ(core::tree::parent_of(*anchor), std::optional(node));
      // An anchor that survives a step is found again and not added twice, so the vector's size
      // counts the distinct anchors over the whole test.
      if (std::ranges::find(anchors, *anchor) == anchors.end()) anchors.push_back(*anchor);
    }
  };
  expect_rows(3);
  // The steps remove b, bring it back and then empty the list. Bringing b back must build a new
  // row, since its old one was disposed.
  for (const Keys& step : {Keys{"a", "c"}, Keys{"a", "b", "c"}, Keys{}}) {
    keys.set(step);
    reactive::Runtime::drain();
    expect_rows(step.size());
  }
  EXPECT_EQ(anchors.size(), 4u);  // a, b, c, then b's new row
  for (NodeId anchor : anchors) EXPECT_FALSE(core::tree::contains(anchor));
  for (NodeId label : *labels) EXPECT_FALSE(core::tree::contains(label));
}

TEST(ScopedKey, EscapesEveryByteOutsideTheUnreservedSet) {
  // Static storage keeps the declaration's address valid, and the ids made below are compared by
  // that address.
  static constexpr core::KeyedIdDeclaration kWlRow{"wl_row"};
  static constexpr core::KeyedIdDeclaration kPref{"pref"};
  struct Case {
    const core::KeyedIdDeclaration* declaration;
    std::string key;
    std::string id;
  };
  // Escaping works on bytes, so the two-byte character \xC3\xA9 gives two escapes. The colon in a
  // key becomes %3A, which leaves the one after the prefix as the only separator. The percent sign
  // is escaped too, so "50%" and "50%25" cannot end up as the same id. An empty key still gives
  // the prefix and its colon.
  for (const Case& c :
       {Case{&kWlRow, "^GSPC", "wl_row:%5EGSPC"}, Case{&kWlRow, "EURUSD=X", "wl_row:EURUSD%3DX"},
        Case{&kWlRow, "BTC-USD", "wl_row:BTC-USD"},
        Case{&kPref, "tickora.proxy", "pref:tickora.proxy"},
        Case{&kSidebarRowId, "a b:c", "sidebar:a%20b%3Ac"}, Case{&kPref, "\xC3\xA9", "pref:%C3%A9"},
        Case{&kPref, "", "pref:"}, Case{&kPref, "50%", "pref:50%25"}}) {
    core::KeyedElementId made = scoped_key(*c.declaration, c.key);
    EXPECT_EQ(made.text, c.id);
    EXPECT_EQ(made.declaration, c.declaration);
  }
  // The sidebar helper has to give the same text as scoped_key with the sidebar's declaration.
  EXPECT_EQ(sidebar_row_id("a b:c").text, "sidebar:a%20b%3Ac");
}

}  // namespace
}  // namespace lumo::pieces
