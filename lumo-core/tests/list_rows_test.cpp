// Row bindings of lists and tree pieces in the element tree, and the operations sent for them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "list_fixture.hpp"
#include "lumo/base/format.hpp"
#include "lumo/core/layout/decorators.hpp"
#include "lumo/testing/isolated.hpp"
#include "node_tree_internal.hpp"

namespace lumo::core {
namespace {

using list_test::ListFixture;
using ::testing::ElementsAre;

// A list model that is only a number of rows, where each row's id is its index. row_count reads
// `count` through `this`, so changing the number later is seen by a list that is already
// configured.
struct Counted {
  std::uint64_t count = 3;
  std::shared_ptr<ListConfig> config(
      std::function<std::optional<std::uint64_t>(std::uint64_t)> rule = nullptr) {
    auto c = std::make_shared<ListConfig>();
    c->row_count = [this] { return count; };
    c->row_id = [](std::uint64_t row) { return row; };
    c->build_row = [](std::uint64_t) { return BuiltRow{}; };
    // Set only when a rule is given, because a list without a rule uses the indices as they are.
    if (rule) c->row_rule = std::make_shared<RowRule>(RowRule{std::move(rule)});
    return c;
  }
};

// Builds a row as the row lifecycle does: cell, content with an element id, binding.
// A row whose content is one label; a `native` label measures through its widget.
NodeId bind_row(ListFixture& f, NodeId list, std::uint64_t key, bool self_sizing,
                std::string id = "row-label", bool native = false) {
  std::shared_ptr<RowBinding> binding =
      f.tree->create_list_cell(list, key, f.cell_widget(), self_sizing);
  // A key that is new to the list has no content yet. The helper therefore expects a key that has
  // not been bound in this list before.
  EXPECT_EQ(binding->content, nullptr);
  std::shared_ptr<Layout> layout;
  // Only the native variant is measured through its widget and so adds to measured_widths. The
  // passive one suits tests that do not look at sizes.
  if (native) {
    layout = std::make_shared<NativeLayout>();
  } else {
    layout = std::make_shared<PassiveLayout>();
  }
  NodeId label =
      f.tree->create_node("lumo.label", LabelProps{"x"}, std::move(layout), {}, native, false, {});
  f.tree->append_child(binding->cell, label);
  f.tree->set_element_id(label, std::move(id));
  // Creating the cell does not bind the row; this call does. The payload gives the row an owner of
  // its own and the key as content, which a test can read back to recognise the row.
  f.tree->bind_list_row(list, key, binding->cell,
                        RowPayload{reactive::Owner::create(), std::make_shared<int>(int(key))},
                        self_sizing);
  // Returns the cell node and not the label, since the cell is what the list reuses, replaces or
  // removes.
  return binding->cell;
}

TEST(ListRows, CellsGetInsetsByListAndSizing) {
  ListFixture f;
  Counted model;
  NodeId shown = f.add("lumo.list");
  // The kind is registered before a node of it is created, so that the recording renderer already
  // treats it as having no widget.
  f.log->widgetless_kinds.insert("lumo.headless_list");
  NodeId hidden = f.add("lumo.headless_list");
  f.tree->configure_list(shown, model.config());
  f.tree->configure_list(hidden, model.config());
  struct Case {
    NodeId list;
    bool self_sizing;
    double top, side, bottom, min_height;
  };
  // In the list with a widget, a cell of fixed sizing gets 8 above and below, 12 at the sides and
  // a minimum height of 44. A self-sizing cell keeps only the 12 at the sides, and a list without
  // a widget adds nothing.
  for (Case c : {Case{shown, false, 8, 12, 8, 44}, Case{shown, true, 0, 12, 0, 0},
                 Case{hidden, false, 0, 0, 0, 0}, Case{hidden, true, 0, 0, 0, 0}}) {
    auto binding = f.tree->create_list_cell(c.list, 1, f.cell_widget(), c.self_sizing);
    Node& cell = f.tree->state().nodes.strict(binding->cell);
    EXPECT_EQ(cell.kind, "lumo.list_cell");
    // The cell belongs to the list's row table and is not a child of the list node, so walking the
    // children does not find it.
    EXPECT_TRUE(cell.parent.is_null());
    auto* layout = dynamic_cast<RowCellLayout*>(cell.layout.get());
    // Has to stop the test on failure, since the next check reads through this pointer.
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ((std::array{layout->top, layout->side, layout->bottom, layout->min_height}),
              (std::array{c.top, c.side, c.bottom, c.min_height}))
        << "self-sizing " << c.self_sizing;
    // The cases share the key 1, so the cell is removed to let the next case start without it.
    f.tree->remove(binding->cell);
  }
}

// Every cell node is made under an owner of its own; removing rows, reconfiguring a list or
// removing the list and the tree takes those owners with the cells.
TEST(ListRows, CellOwnersGoWithTheirCells) {
  ListFixture f;
  Counted model;
  NodeId list = f.add("lumo.list");
  NodeId tree = f.add("lumo.tree");
  f.tree->configure_list(list, model.config());
  f.tree->configure_tree(tree, std::make_shared<TreeConfig>());
  // Each round adds the list cell's owner first and the tree cell's second. Indices 0 and 1
  // therefore belong to key 1, index 2 to list row 2 and index 3 to tree row 2.
  std::vector<OwnerKey> owners;
  // The owner key is copied out while the cell exists, because the node can no longer be looked up
  // after its removal.
  auto owner_of = [&](NodeId cell) { owners.push_back(f.tree->state().nodes.get(cell)->owner); };
  for (std::uint64_t key = 1; key <= 3; ++key) {
    owner_of(bind_row(f, list, key, false));
    auto binding = f.tree->create_tree_cell(tree, key, f.cell_widget());
    owner_of(binding->cell);
    f.tree->bind_tree_row(tree, key, binding->cell,
                          RowPayload{reactive::Owner::create(), std::make_shared<int>(0)});
  }
  for (OwnerKey owner : owners) EXPECT_TRUE(reactive::Owner::is_alive(owner));
  f.tree->remove_list_row(list, 1);
  f.tree->remove_tree_row(tree, 1);
  EXPECT_FALSE(reactive::Owner::is_alive(owners[0]));
  EXPECT_FALSE(reactive::Owner::is_alive(owners[1]));
  // Configuring a list again drops the rows bound under the old configuration, even when the model
  // is the same. Index 2 is list row 2, which was not removed by hand.
  f.tree->configure_list(list, model.config());
  EXPECT_FALSE(reactive::Owner::is_alive(owners[2]));
  // The list is empty after the reconfiguration, so a new row is bound to give the removal of the
  // list a living cell to take along.
  owner_of(bind_row(f, list, 4, false));
  f.tree->remove(list);
  f.tree->remove(tree);
  for (OwnerKey owner : owners) EXPECT_FALSE(reactive::Owner::is_alive(owner));
}

TEST(ListRows, RebindingReusesTheCellUnlessTheSizingChanged) {
  ListFixture f;
  Counted model;
  NodeId list = f.add("lumo.list");
  f.tree->configure_list(list, model.config());
  NodeId cell = bind_row(f, list, 42, false);
  // Counted after the row is bound, so an equal number later means that the cell was reused and
  // not built a second time.
  std::size_t live = f.tree->state().nodes.live();

  // The key and the sizing decide about reuse. Passing a different native widget still returns the
  // same cell node with its content.
  auto again = f.tree->create_list_cell(list, 42, f.cell_widget(), false);
  EXPECT_EQ(again->cell, cell);
  // The content is stored without its type, so the cast must name the type that bind_row put in,
  // here an int holding the key 42.
  EXPECT_EQ(*std::static_pointer_cast<int>(again->content), 42);
  EXPECT_EQ(f.tree->state().nodes.live(), live) << "no node created";

  // A cell's insets depend on its sizing, so a request with the other sizing throws the old cell
  // away and starts one without content.
  auto other = f.tree->create_list_cell(list, 42, f.cell_widget(), true);
  EXPECT_NE(other->cell, cell);
  EXPECT_EQ(other->content, nullptr);
  EXPECT_FALSE(f.tree->contains(cell)) << "the old cell and its content are gone";
  // The replacement has been created but not bound, so the list reports no bound rows until
  // bind_list_row is called.
  EXPECT_TRUE(f.tree->bound_list_rows(list).empty());
}

TEST(ListRows, UnboundRowsHideTheirIdsUntilBoundAgain) {
  ListFixture f;
  Counted model;
  NodeId list = f.add("lumo.list");
  f.tree->configure_list(list, model.config());
  bind_row(f, list, 1, false, "quote-1");
  bind_row(f, list, 2, false, "quote-2");
  EXPECT_THAT(f.tree->bound_list_rows(list), ElementsAre(1, 2));
  ASSERT_TRUE(f.tree->find_by_element_id("quote-1"));

  // Unbinding takes the row's element ids out of the lookup but keeps its cell and content, so the
  // row can return without being built again.
  f.tree->unbind_list_row(list, 1);
  EXPECT_FALSE(f.tree->find_by_element_id("quote-1"));
  EXPECT_TRUE(f.tree->find_by_element_id("quote-2"));
  EXPECT_THAT(f.tree->bound_list_rows(list), ElementsAre(2));
  (void)f.tree->create_list_cell(list, 1, f.cell_widget(), false);
  // Asking for the cell of an unbound row is enough to bind it again: its ids return and the row
  // is listed as bound.
  EXPECT_TRUE(f.tree->find_by_element_id("quote-1"));
  EXPECT_THAT(f.tree->bound_list_rows(list), ElementsAre(1, 2));

  // Retiring goes further than unbinding. The same create_list_cell call that brought back row 1
  // does not bring back the ids of row 2.
  f.tree->retire_list_row(list, 2);
  (void)f.tree->create_list_cell(list, 2, f.cell_widget(), false);
  EXPECT_FALSE(f.tree->find_by_element_id("quote-2")) << "a retired row keeps its ids parked";

  // Called for the id of the existing cell, which is needed to check after the removal that the
  // node is gone.
  NodeId cell = f.tree->create_list_cell(list, 1, f.cell_widget(), false)->cell;
  f.tree->remove_list_row(list, 1);
  EXPECT_FALSE(f.tree->contains(cell));
  EXPECT_FALSE(f.tree->find_by_element_id("quote-1"));
}

TEST(ListRows, RowsAreMeasuredAtTheirWidthElseTheListsElseTheRoots) {
  ListFixture f(640, 480);
  Counted model;
  NodeId list = f.add("lumo.list");
  f.tree->configure_list(list, model.config());
  // The row is self-sizing and its label native, so each layout measures the widget once and
  // records the width it was offered.
  NodeId cell = bind_row(f, list, 1, true, "row-label", true);
  f.sent->list_ops.clear();
  f.sent->measured_widths.clear();

  // The row is laid out by the tree: its label is measured inside the cell's side insets of 12.
  f.tree->remeasure_list_row(list, 1);
  f.tree->remeasure_list_row(list, 99);  // no binding: nothing measured
  // The frame is set by hand because no layout pass has run. Until then the list has no width to
  // offer and the root's 640 is used.
  f.tree->state().nodes.strict(list).frame = Rect{0, 0, 300, 200};
  f.tree->remeasure_list_row(list, 1);
  f.tree->set_list_row_width(list, 1, 250);
  // The cell takes 12 from each side: 640 from the root leaves 616, the list's 300 leaves 276 and
  // the row's own 250 leaves 226. The unknown row 99 adds no entry.
  EXPECT_THAT(f.sent->measured_widths, ElementsAre(616, 276, 226));
  EXPECT_EQ(f.tree->list_row_height(list, 1), 30);
  EXPECT_TRUE(f.sent->list_ops.empty()) << "the view reads a new row's height when it binds it";

  // The content changes its height: the view hears of changes above 0.25 only.
  f.sent->row_height = 30.2;
  // Changing the record does not tell the tree anything. The subtree must be invalidated, so that
  // the next remeasure asks the widget for its height again.
  f.tree->invalidate_subtree_measure(cell);
  f.tree->remeasure_list_row(list, 1);
  // The height went from 30 to 30.2, and a difference of 0.2 is below the limit.
  EXPECT_TRUE(f.sent->list_ops.empty());
  f.sent->row_height = 31;
  f.tree->invalidate_subtree_measure(cell);
  f.tree->remeasure_list_row(list, 1);
  ASSERT_EQ(f.sent->list_ops.size(), 1u);
  // The step to 31 exceeds 0.25 whether it is measured from 30 or from 30.2, so one operation with
  // the row's key and its full new height is sent.
  EXPECT_EQ(f.sent->list_ops.back(), (ListOp{ListOp::RowHeight{1, 31}}));

  f.tree->unbind_list_row(list, 1);
  // The height is only reported for a bound row, even though an unbound row keeps its cell.
  EXPECT_EQ(f.tree->list_row_height(list, 1), std::nullopt);
}

TEST(ListRows, ChangesSentToTheListView) {
  ListFixture f;
  Counted model;
  NodeId list = f.add("lumo.list");
  NodeId mapped = f.add("lumo.list");
  f.tree->configure_list(list, model.config());
  // The rule translates an item index into the value sent to the view: 0 stays 0, 1 has no row at
  // all and 2 becomes 20.
  f.tree->configure_list(mapped, model.config([](std::uint64_t i) -> std::optional<std::uint64_t> {
    if (i == 1) return std::nullopt;
    return i * 10;
  }));
  // Clears the record, runs one change and returns a copy of what it sent, so each check sees the
  // operations of its own action alone.
  auto sent = [&](auto&& action) {
    f.sent->list_ops.clear();
    action();
    return f.sent->list_ops;
  };
  using Op = ListOp;
  // The model has 3 rows, so a selection of 7 is limited to the last index, 2.
  EXPECT_THAT(sent([&] { f.tree->set_list_value(list, 7); }), ElementsAre(Op{Op::Value{2}}));
  EXPECT_THAT(sent([&] { f.tree->set_list_value(mapped, 2); }), ElementsAre(Op{Op::Value{20}}));
  // Item 1 has no row under the rule and is left out, while 0 and 2 are sent as 0 and 20.
  EXPECT_THAT(sent([&] { f.tree->set_list_items(mapped, {0, 1, 2}); }),
              ElementsAre(Op{Op::Items{{0, 20}}}));
  // The rows are passed on unchanged, although both numbers lie beyond the count of 3.
  EXPECT_THAT(sent([&] { f.tree->set_list_rows(list, {5, 6}); }),
              ElementsAre(Op{Op::Rows{{5, 6}}}));
  EXPECT_THAT(sent([&] { f.tree->refresh_list_rows(list); }), ElementsAre(Op{Op::Refresh{}}));
  EXPECT_THAT(sent([&] { f.tree->set_list_flag(list, true); }), ElementsAre(Op{Op::Flag{true}}));
  bind_row(f, list, 8, false);
  EXPECT_THAT(sent([&] { f.tree->set_list_rows(list, {5, 6}); }), ElementsAre(Op{Op::Reload{}}))
      << "a list with rows reloads instead";

  // The configuration reads the count at each call, so the list counts as empty without being
  // configured again.
  model.count = 0;
  EXPECT_TRUE(sent([&] {
                f.tree->set_list_value(list, 0);
                f.tree->refresh_list_rows(list);
              }).empty())
      << "nothing to select or refresh in an empty list";
}

TEST(ListRows, ReloadMarksTheGuardAndReconfiguringDropsTheRows) {
  ListFixture f;
  Counted model;
  NodeId list = f.add("lumo.list");
  f.tree->configure_list(list, model.config([](std::uint64_t i) { return i; }));
  // The state holds the guard without its type, hence the cast. A name before `::` is looked up
  // among namespaces and types, so the local variable `list` does not hide the namespace here.
  auto guard = std::static_pointer_cast<list::RowGuard>(f.tree->state().list_states.at(list).guard);
  ASSERT_TRUE(guard);
  f.tree->reload_list_rows(list);
  // The flag is set on the guard object that was there before the reload, so code already holding
  // that guard learns of the change.
  EXPECT_TRUE(guard->model_changed);

  NodeId cell = bind_row(f, list, 3, false);
  auto config = model.config();
  f.tree->configure_list(list, config);
  EXPECT_EQ(f.tree->list_state(list), config);
  EXPECT_TRUE(f.tree->bound_list_rows(list).empty());
  EXPECT_FALSE(f.tree->contains(cell));
  // A node that was not configured as a list answers null and does not fail.
  EXPECT_EQ(f.tree->list_state(f.root), nullptr);
}

// A row whose cell went leaves the tree's row table with its owner and cell node, so its key finds
// nothing afterwards; the other rows stay.
// Built content for a cell: a label that measures 30 high through its widget, with an element id,
// under an owner whose end is counted.
struct BuiltContent {
  NodeId node;
  OwnerKey owner;
};
BuiltContent build_content(ListFixture& f, std::string id, int& ended) {
  // A new root owner is not a child of the fixture's scope. If the counter goes up, the code under
  // test must have disposed this owner itself.
  OwnerKey owner = reactive::Owner::new_root();
  // on_cleanup registers with the current owner, so it has to run inside with_owner. The counter
  // then goes up when this owner is disposed.
  reactive::with_owner(owner, [&] { reactive::on_cleanup([&ended] { ++ended; }); });
  NodeId label = f.tree->create_node("lumo.label", LabelProps{"x"},
                                     std::make_shared<NativeLayout>(), {}, true, false, owner);
  f.tree->set_element_id(label, std::move(id));
  return {label, owner};
}

// A native cell is known by its key: mounting into it replaces what it showed, refreshing lays its
// row out, marking tells the view the row's height.
TEST(ListCells, MountRefreshAndMarkWorkOnTheCellsRow) {
  ListFixture f;
  Counted model;
  NodeId list = f.add("lumo.list");
  f.tree->configure_list(list, model.config());
  const WidgetRef cell = f.cell_widget();
  // Mounting files the row under the id of the cell's native widget, so the test derives the same
  // number to find it in the table.
  const std::uint64_t key = static_cast<std::uint64_t>(testing::RendererLog::fake(cell)->id);
  // A reference to the live table and not a copy, so the checks after each mount see its current
  // rows.
  const auto& rows = f.tree->state().list_states.at(list).rows;
  int first_ended = 0;
  int second_ended = 0;

  const BuiltContent first = build_content(f, "first", first_ended);
  f.tree->mount_list_cell(list, cell, first.node, RowPayload{first.owner, nullptr}, false);
  ASSERT_EQ(rows.size(), 1u);
  const NodeId first_cell = rows.at(key).cell;
  EXPECT_EQ(f.tree->kind_of(first_cell), "lumo.list_cell");
  EXPECT_EQ(f.tree->native_widget(first_cell), cell);
  EXPECT_EQ(f.tree->first_child(first_cell), first.node);
  EXPECT_EQ(f.tree->bound_list_rows(list), std::vector<std::uint64_t>{key});
  EXPECT_EQ(f.tree->find_by_element_id("first"), first.node);

  // The same cell shows a header next: the row before goes with its owner and its cell node.
  const BuiltContent second = build_content(f, "second", second_ended);
  // The last argument marks the content as a header. The key stays the same because the widget
  // does, so the table still holds one row afterwards.
  f.tree->mount_list_cell(list, cell, second.node, RowPayload{second.owner, nullptr}, true);
  EXPECT_EQ(first_ended, 1);
  EXPECT_FALSE(f.tree->contains(first_cell));
  EXPECT_FALSE(f.tree->contains(first.node));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_TRUE(rows.at(key).header);
  EXPECT_EQ(f.tree->first_child(rows.at(key).cell), second.node);
  EXPECT_FALSE(f.tree->find_by_element_id("first"));

  // Refreshing lays the row out at the root's width: 30 for the label and 8 above and below.
  f.sent->measured_widths.clear();
  f.sent->list_ops.clear();
  // The sum 8 + 30 + 8 gives 46, which is above the cell's minimum of 44 and so is not raised.
  EXPECT_EQ(f.tree->refresh_list_cell(list, cell), 46);
  // The list has no frame yet, so the root's 800 counts, less 12 at each side.
  EXPECT_THAT(f.sent->measured_widths, ElementsAre(776));
  ASSERT_TRUE(f.tree->state().nodes.strict(second.node).frame);
  EXPECT_EQ(*f.tree->state().nodes.strict(second.node).frame, (Rect{12, 8, 776, 30}));

  // Cleared by hand, so that a set flag afterwards can only come from mark_list_cell.
  f.tree->state().layout_dirty = false;
  f.tree->mark_list_cell(list, cell, 46);
  EXPECT_EQ(rows.at(key).mark_height, 46);
  EXPECT_THAT(f.sent->list_ops, ElementsAre(ListOp{ListOp::RowHeight{key, 46}}));
  EXPECT_TRUE(f.tree->state().layout_dirty);

  // A cell without a row answers the default height and marks nothing.
  const WidgetRef stranger = f.cell_widget();
  f.sent->list_ops.clear();
  EXPECT_EQ(f.tree->refresh_list_cell(list, stranger), 44);
  f.tree->mark_list_cell(list, stranger, 50);
  EXPECT_TRUE(f.sent->list_ops.empty());
  auto fixed = model.config();
  // With lead_word at 0 and lead_number at 60, a cell without a row answers 60 in place of the
  // default 44.
  fixed->lead_word = 0;
  fixed->lead_number = 60;
  NodeId fixed_list = f.add("lumo.list");
  f.tree->configure_list(fixed_list, fixed);
  EXPECT_EQ(f.tree->refresh_list_cell(fixed_list, stranger), 60);
  // The header mounted second is still alive: neither refreshing and marking its cell nor the
  // calls for the unknown cell ended it.
  EXPECT_EQ(second_ended, 0);
}

// Content with nowhere to go (a node without list or tree state, a widget that is no cell) ends as
// a removed row does.
TEST(ListCells, ContentWithoutACellIsDisposed) {
  ListFixture f;
  NodeId plain = f.add("lumo.list");  // never configured
  NodeId list = f.add("lumo.list");
  f.tree->configure_list(list, Counted{}.config());
  NodeId tree = f.add("lumo.tree");
  f.tree->configure_tree(tree, std::make_shared<TreeConfig>());
  // One counter serves the three pieces of content, so it has to reach 3 in the end.
  int ended = 0;
  const BuiltContent a = build_content(f, "a", ended);
  f.tree->mount_list_cell(plain, f.cell_widget(), a.node, RowPayload{a.owner, nullptr}, false);
  const BuiltContent b = build_content(f, "b", ended);
  // There is no widget to take a key from, so the content cannot be filed under a row even though
  // the list is configured.
  f.tree->mount_list_cell(list, nullptr, b.node, RowPayload{b.owner, nullptr}, false);
  const BuiltContent c = build_content(f, "c", ended);
  // The node has no tree state, so this takes the same way out as the list mount on it.
  f.tree->mount_tree_cell(plain, f.cell_widget(), c.node, RowPayload{c.owner, nullptr});
  EXPECT_EQ(ended, 3);
  for (NodeId gone : {a.node, b.node, c.node}) EXPECT_FALSE(f.tree->contains(gone));
  // The configured list and tree must not keep a row for content that was turned away.
  EXPECT_TRUE(f.tree->state().list_states.at(list).rows.empty());
  EXPECT_TRUE(f.tree->state().tree_states.at(tree).rows.empty());
}

// Content that already hangs somewhere stops the mount before the cell's row changes; a row
// without a content node is still recorded, with an empty cell.
TEST(ListCells, AttachedContentStopsBeforeAnyChange) {
  ListFixture f;
  NodeId list = f.add("lumo.list");
  f.tree->configure_list(list, Counted{}.config());
  const WidgetRef cell = f.cell_widget();
  const std::uint64_t key = static_cast<std::uint64_t>(testing::RendererLog::fake(cell)->id);
  const auto& rows = f.tree->state().list_states.at(list).rows;
  int ended = 0;
  const BuiltContent shown = build_content(f, "shown", ended);
  f.tree->mount_list_cell(list, cell, shown.node, RowPayload{shown.owner, nullptr}, false);
  const BuiltContent attached = build_content(f, "attached", ended);
  // Gives the content a parent, which is the condition that the mount refuses.
  f.tree->append_child(f.root, attached.node);
  EXPECT_EQ(lumo::testing::panic_text([&] {
              f.tree->mount_list_cell(list, cell, attached.node,
                                      RowPayload{attached.owner, nullptr}, false);
            }),
            lumo::format("lumo-core: row content {} already has the parent {}",
                         attached.node.debug(), f.root.debug()));
  // Neither the content on display nor the refused one was disposed, so the check comes before the
  // old row is taken down.
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(f.tree->first_child(rows.at(key).cell), shown.node);

  // A null node with an empty payload still replaces the row: the owner of the content shown
  // before ends, which brings the counter to 1.
  f.tree->mount_list_cell(list, cell, NodeId::null(), RowPayload{}, false);
  EXPECT_EQ(ended, 1);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(f.tree->child_count(rows.at(key).cell), 0u);
}

TEST(TreeCells, MountingReplacesWhatTheCellShowed) {
  ListFixture f;
  NodeId tree = f.add("lumo.tree");
  f.tree->configure_tree(tree, std::make_shared<TreeConfig>());
  const WidgetRef cell = f.cell_widget();
  const std::uint64_t key = static_cast<std::uint64_t>(testing::RendererLog::fake(cell)->id);
  const auto& rows = f.tree->state().tree_states.at(tree).rows;
  int first_ended = 0;
  int second_ended = 0;
  const BuiltContent first = build_content(f, "item-1", first_ended);
  f.tree->mount_tree_cell(tree, cell, first.node, RowPayload{first.owner, nullptr});
  ASSERT_EQ(rows.size(), 1u);
  const NodeId first_cell = rows.at(key).cell;
  EXPECT_EQ(f.tree->first_child(first_cell), first.node);
  // An explicit size gives the row a height without measuring. The check after the second mount
  // needs a stored height that could be lost.
  f.tree->set_tree_row_size(tree, key, 200, 24);
  EXPECT_EQ(f.tree->tree_row_height(tree, key), 24);

  const BuiltContent second = build_content(f, "item-2", second_ended);
  f.tree->mount_tree_cell(tree, cell, second.node, RowPayload{second.owner, nullptr});
  EXPECT_EQ(first_ended, 1);
  EXPECT_FALSE(f.tree->contains(first_cell));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(f.tree->first_child(rows.at(key).cell), second.node);
  EXPECT_EQ(f.tree->tree_row_height(tree, key), std::nullopt) << "a new row is not measured yet";
  EXPECT_EQ(f.tree->find_by_element_id("item-2"), second.node);
  EXPECT_EQ(second_ended, 0);
}

TEST(TreeRows, ARemovedRowLeavesTheTable) {
  ListFixture f;
  NodeId tree = f.add("lumo.tree");
  f.tree->configure_tree(tree, std::make_shared<TreeConfig>());
  struct Bound {
    OwnerKey owner;
    NodeId cell;
  };
  // Does by hand what a row goes through: create the cell, attach content with an id, bind it with
  // an owner and give it a size. It returns what the checks need once the row is gone.
  auto bind = [&](std::uint64_t key) {
    auto binding = f.tree->create_tree_cell(tree, key, f.cell_widget());
    NodeId label = f.tree->create_node("lumo.label", LabelProps{"x"},
                                       std::make_shared<PassiveLayout>(), {}, false, false, {});
    f.tree->append_child(binding->cell, label);
    f.tree->set_element_id(label, "item-" + std::to_string(key));
    OwnerKey owner = reactive::Owner::new_root();
    f.tree->bind_tree_row(tree, key, binding->cell,
                          RowPayload{owner, std::make_shared<std::uint64_t>(key)});
    f.tree->set_tree_row_size(tree, key, 200, 24);
    return Bound{owner, binding->cell};
  };
  Bound gone = bind(5);
  Bound kept = bind(6);

  // Removes row 5 with its owner, cell, element id, height and table entry. Row 6 is bound in the
  // same way to show that a neighbour keeps its own.
  f.tree->remove_tree_row(tree, 5);
  EXPECT_FALSE(reactive::Owner::is_alive(gone.owner));
  EXPECT_FALSE(f.tree->contains(gone.cell));
  EXPECT_FALSE(f.tree->find_by_element_id("item-5"));
  EXPECT_EQ(f.tree->tree_row_height(tree, 5), std::nullopt);
  EXPECT_EQ(f.tree->state().tree_states.at(tree).rows.count(5), 0u);
  // The key answers a new cell without content.
  auto again = f.tree->create_tree_cell(tree, 5, f.cell_widget());
  // Were the table entry still there, the old cell and its content would be handed out again, as
  // happens for a row that was merely unbound.
  EXPECT_NE(again->cell, gone.cell);
  EXPECT_EQ(again->content, nullptr);

  EXPECT_TRUE(reactive::Owner::is_alive(kept.owner));
  EXPECT_TRUE(f.tree->contains(kept.cell));
  EXPECT_EQ(f.tree->tree_row_height(tree, 6), 24);
  // Removing a row that is not there, or on a node without a tree, changes nothing.
  f.tree->remove_tree_row(tree, 5);
  f.tree->remove_tree_row(f.add("lumo.tree"), 6);
  EXPECT_TRUE(f.tree->contains(kept.cell));
  // The owner is a root outside the fixture's scope and row 6 was not removed, so the test
  // disposes it here.
  reactive::Owner::dispose(kept.owner);
}

TEST(TreeRows, BindingsSizesAndOperations) {
  ListFixture f;
  NodeId tree = f.add("lumo.tree");
  auto config = std::make_shared<TreeConfig>();
  f.tree->configure_tree(tree, config);
  EXPECT_EQ(f.tree->tree_state(tree), config);
  ASSERT_TRUE(f.sent->tree_driver);

  auto binding = f.tree->create_tree_cell(tree, 5, f.cell_widget());
  NodeId label = f.tree->create_node("lumo.label", LabelProps{"x"},
                                     std::make_shared<PassiveLayout>(), {}, false, false, {});
  f.tree->append_child(binding->cell, label);
  f.tree->set_element_id(label, "item-5");
  // The payload has content but no owner, which a binding accepts.
  f.tree->bind_tree_row(tree, 5, binding->cell, RowPayload{{}, std::make_shared<int>(5)});
  // A row given its size is laid out at it: the explicit height wins over a measure.
  f.tree->set_tree_row_size(tree, 5, 210, 24);
  EXPECT_EQ(f.tree->tree_row_height(tree, 5), 24);
  ASSERT_TRUE(f.tree->state().nodes.strict(label).frame);
  // The label gets the full 210, so a tree cell has no side insets, unlike a list cell with its 12
  // on each side.
  EXPECT_EQ(f.tree->state().nodes.strict(label).frame->width, 210);
  f.tree->unbind_tree_row(tree, 5);
  EXPECT_FALSE(f.tree->find_by_element_id("item-5"));
  auto again = f.tree->create_tree_cell(tree, 5, f.cell_widget());
  // Unbinding kept the cell and its content. Asking for the key again returns the same node and
  // makes its id visible again.
  EXPECT_EQ(again->cell, binding->cell);
  EXPECT_TRUE(f.tree->find_by_element_id("item-5"));

  f.tree->reload_tree(tree);
  f.tree->set_tree_item_flag(tree, 9, ItemExpansion::Expanded);
  f.tree->set_tree_items(tree, {3, 4});
  f.tree->set_tree_value(tree, 4);
  using Op = TreeOp;
  // The record was not cleared in this test, so the exact match also shows that configuring,
  // binding and sizing a row sent no operation. The four changes arrive in call order and with
  // their values unaltered.
  EXPECT_THAT(f.sent->tree_ops,
              ElementsAre(Op{Op::Reload{}}, Op{Op::ItemFlag{9, ItemExpansion::Expanded}},
                          Op{Op::Items{{3, 4}}}, Op{Op::Value{4}}));
}

}  // namespace
}  // namespace lumo::core

namespace lumo::core {
namespace {

TEST(TreeDriver, BindsCellsAndForwardsOnlyWhatTheTreeOffers) {
  list_test::ListFixture f;
  NodeId tree = f.add("lumo.tree");
  std::vector<std::string> calls;
  auto config = std::make_shared<TreeConfig>();
  // A missing parent stands for the top level, so the driver must answer 5 there and 2 below an
  // item such as 3.
  config->child_count = [](TreeConfig::Parent parent) { return parent ? 2 : 5; };
  // The built row carries a rebind function. That is what lets the driver show another item in the
  // same cell without building again.
  config->build_cell = [&](std::uint64_t item) {
    calls.push_back(lumo::format("build {}", item));
    return BuiltRow{.rebind = std::make_shared<const std::function<void(std::uint64_t)>>(
                        [&](std::uint64_t i) { calls.push_back(lumo::format("rebind {}", i)); })};
  };
  tree_piece::configure(tree, config);
  TreeDriver& d = *f.sent->tree_driver;
  EXPECT_EQ(d.child_count(std::nullopt), 5u);
  EXPECT_EQ(d.child_count(3), 2u);
  // The configuration sets neither of these, so the driver leaves them empty and the view can tell
  // that the tree does not offer them.
  EXPECT_FALSE(d.extra_query);
  EXPECT_FALSE(d.move_item);

  WidgetRef cell = f.cell_widget();
  // The host has nothing for this cell yet, so the item is built and mounted. The next call finds
  // the stored rebind function and uses it for item 12.
  d.bind_cell(11, cell);
  d.bind_cell(12, cell);
  {
    // Holding this borrow imitates a tree call in progress. It is confined to the block, so the
    // tree is free again for the calls below.
    auto slot = thread_state().tree.borrow_mut();
    d.bind_cell(13, cell);  // a tree call is running: the cell stays as it was
  }
  EXPECT_THAT(calls, ElementsAre("build 11", "rebind 12"));
  // Each of the two binds that went through ends with a refresh, but only the first mounts. Item
  // 13 appears in neither list.
  EXPECT_THAT(f.host->calls, ElementsAre("mount item", "refresh", "refresh"));
  d.cell_extent(cell, 100, 28);
  // The height makes a round trip: the driver hands the extent to the cell host and later reads
  // the stored 28 back from it.
  EXPECT_EQ(d.recorded_height(cell), 28);
}

}  // namespace
}  // namespace lumo::core
