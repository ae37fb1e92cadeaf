// Lists and trees under a real window: binding only what is visible, reloads keeping the wanted
// selection, the pinned header, the first visible row, scroll requests, silent tree selection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "lumo/core/list/list.hpp"
#include "lumo/core/list/tree_driver.hpp"
#include "lumo/core/structure_props.hpp"
#include "lumo/gtk/gtk_renderer.hpp"
#include "structure/list_host.hpp"
#include "structure/structure.hpp"
#include "structure/tree_host.hpp"
#include "structure_fixture.hpp"

namespace lumo::gtk::structure {
namespace {

constexpr std::uint64_t kListNode = 7;

// Puts a 30 px label "Row n" (or "Header n") into a row host.
void fill_cell(const core::WidgetRef& ref, const std::string& text) {
  GtkWidget* cell = gtk_widget_of(ref);
  GtkWidget* label = gtk_widget_get_first_child(cell);
  if (label == nullptr) {
    label = gtk_label_new("");
    gtk_widget_set_size_request(label, -1, 30);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_widget_set_parent(label, cell);
  }
  gtk_label_set_text(GTK_LABEL(label), text.c_str());
}

struct Rows {
  std::uint64_t count = 0;
  std::vector<std::uint64_t> first_visible;
  std::function<bool(std::uint64_t)> header;
  std::shared_ptr<core::ListDriver> driver() {
    auto d = std::make_shared<core::ListDriver>();
    d->row_count = [this] { return count; };
    d->bind_cell = [this](std::uint64_t p, const core::WidgetRef& cell) {
      fill_cell(cell, (header && header(p) ? "Header " : "Row ") + std::to_string(p));
    };
    d->first_visible = [this](std::uint64_t row) { first_visible.push_back(row); };
    if (header) d->is_header = header;
    return d;
  }
};

class ListTest : public StructureWindow {
 protected:
  GtkWidget* make(core::ListProps props, Rows& rows) {
    GtkWidget* outer = create(support::NativeKind::List, props, kListNode);
    host_ = list_host_of(outer);
    EXPECT_TRUE(apply(outer, core::Props(core::ListViewSetup{rows.driver()})));
    return outer;
  }
  GtkAdjustment* adjustment() { return gtk_scrolled_window_get_vadjustment(host_->scrolled); }
  void scroll(double value) {
    gtk_adjustment_set_value(adjustment(), value);
    settle();
  }
  std::shared_ptr<ListHost> host_;
};

TEST_F(ListTest, HundredThousandRowsBindOnlyTheVisibleOnes) {
  Rows rows{.count = 100000};
  GtkWidget* outer = make({.automatic_row_height = false, .row_height = 30}, rows);
  show(outer);
  pump_until([&] { return g_list_model_get_n_items(G_LIST_MODEL(host_->model)) == 100000; });
  settle();
  // About 14 rows fit in 400 px; GTK keeps a few more realized around them.
  EXPECT_GT(host_->binds, 10u);
  EXPECT_LT(host_->binds, 300u);
  const std::uint64_t before = host_->binds;
  scroll(1500000);
  EXPECT_LT(host_->binds - before, 300u);
  EXPECT_LE(host_->realized.size(), 300u);
  GdkPixbuf* png = snapshot("structure_list.png");
  ASSERT_NE(png, nullptr);
  EXPECT_GT(colours(png), 2u);
  g_object_unref(png);
}

// A list whose node the tree has not laid out yet sits in its parent's GtkFixed with no size
// request, and its rows ask for no width: GTK lays it out at its minimum size. The view realizes
// rows there and lays them out again on the next frames, and later takes the frame it is given.
TEST_F(ListTest, ListLaidOutBeforeItHasAFrameRealizesRowsAndThenTakesItsFrame) {
  for (const bool automatic : {true, false}) {
    SCOPED_TRACE(automatic ? "automatic row height" : "fixed row height");
    Rows rows{.count = 300};
    GtkWidget* fixed = gtk_fixed_new();
    show(fixed);
    GtkWidget* outer = make({.automatic_row_height = automatic, .row_height = 30}, rows);
    gtk_fixed_put(GTK_FIXED(fixed), outer, 0, 0);
    pump_until([&] { return !host_->realized.empty(); });
    settle();
    settle();
    EXPECT_GE(gtk_widget_get_width(GTK_WIDGET(host_->view)), 1);
    gtk_widget_set_size_request(outer, 300, 200);
    pump_until([&] { return gtk_widget_get_width(outer) == 300; });
    settle();
    EXPECT_EQ(gtk_widget_get_height(outer), 200);
    EXPECT_GT(host_->binds, 5u);
    gtk_fixed_remove(GTK_FIXED(fixed), outer);
    settle();
  }
}

TEST_F(ListTest, ReloadKeepsTheWantedSelectionSilently) {
  Rows rows{.count = 5};
  GtkWidget* outer = make({.selectable = true}, rows);
  show(outer);
  settle();
  EXPECT_EQ(gtk_single_selection_get_selected(host_->selection), GTK_INVALID_LIST_POSITION);
  apply(outer, core::Props(core::ListOp{core::ListOp::Value{4}}));
  settle();
  EXPECT_EQ(gtk_single_selection_get_selected(host_->selection), 4u);
  struct Case {
    std::uint64_t count;
    int wanted;
    guint selected;
  };
  const Case cases[] = {
      {3, 4, GTK_INVALID_LIST_POSITION},  // the wanted row is gone: nothing selected
      {0, 7, GTK_INVALID_LIST_POSITION},
      {5, 7, GTK_INVALID_LIST_POSITION},
      {10000, 7, 7},  // grown in one splice: the wanted row is back
      {0, 7, GTK_INVALID_LIST_POSITION},
      {10000, 7, 7},  // from an empty list straight to a long one
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    rows.count = c.count;
    host_->wanted = c.wanted;
    apply(outer, core::Props(core::ListOp{core::ListOp::Reload{}}));
    settle();
    EXPECT_EQ(g_list_model_get_n_items(G_LIST_MODEL(host_->model)), c.count);
    EXPECT_EQ(gtk_single_selection_get_selected(host_->selection), c.selected);
    EXPECT_FALSE(host_->suppress);
  }
  EXPECT_TRUE(events_of<core::ev::Selected>().empty());
  // The user's selection is reported.
  gtk_single_selection_set_selected(host_->selection, 2);
  ASSERT_EQ(events_of<core::ev::Selected>().size(), 1u);
  EXPECT_EQ(events_of<core::ev::Selected>()[0].second.selected, 2);
}

TEST_F(ListTest, ReloadRebindsOnlyRealizedRowsBelowTheNewCount) {
  Rows rows{.count = 5};
  GtkWidget* outer = make({}, rows);
  show(outer);
  settle();
  std::vector<std::uint64_t> bound;
  host_->driver->bind_cell = [&](std::uint64_t p, const core::WidgetRef&) { bound.push_back(p); };
  rows.count = 3;
  reload_list_rows(*host_);
  std::ranges::sort(bound);
  bound.erase(std::unique(bound.begin(), bound.end()), bound.end());
  EXPECT_EQ(bound, (std::vector<std::uint64_t>{0, 1, 2}));
}

TEST_F(ListTest, FirstVisibleRowFollowsTheScrollEstimate) {
  struct Case {
    double value, height;
    std::uint64_t count, row;
  };
  const Case cases[] = {
      {450, 44, 100, 10}, {-30, 44, 100, 0}, {10000, 44, 3, 2}, {0, 44, 0, 0}, {1e300, 1, 5, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(first_visible_estimate(c.value, c.height, c.count), c.row) << c.value;
  }
  Rows rows{.count = 1000};
  GtkWidget* outer = make({}, rows);
  // Configuring reports row 0 before any scrolling.
  EXPECT_EQ(rows.first_visible, (std::vector<std::uint64_t>{0}));
  show(outer);
  settle();
  scroll(450);
  EXPECT_EQ(rows.first_visible.back(), 10u);
}

TEST_F(ListTest, PinnedHeaderSlidesUpUnderTheNextHeader) {
  Rows rows{.count = 200, .header = [](std::uint64_t p) { return p % 10 == 0; }};
  GtkWidget* outer = make({.pinned_rows = true}, rows);
  show(outer);
  settle();
  const auto geometry = [&] { return pinned_header_geometry(host_); };
  // Header row 0 exactly at the top: nothing pinned.
  EXPECT_LT(geometry().row_host.y, 0);
  EXPECT_FALSE(host_->pinned->bound);
  // A few points down: header 0 is bound once, then pinned at the top.
  scroll(45);
  const std::uint64_t queued = host_->pinned->rebinds_queued;
  EXPECT_EQ(queued, 1u);
  EXPECT_EQ(host_->pinned->bound, 0u);
  EXPECT_EQ(geometry().row_host.y, 0);
  EXPECT_EQ(geometry().strip.height, 30);
  // Row 10, the next header, at y 15: the pinned row moves up by the overlap.
  scroll(285);
  EXPECT_EQ(geometry().row_host.y, -15);
  EXPECT_EQ(rows.first_visible.back(), 9u);
  // Past it, header 10 is bound in its turn.
  scroll(320);
  EXPECT_EQ(host_->pinned->bound, 10u);
  EXPECT_EQ(host_->pinned->rebinds_queued, queued + 1);
  GdkPixbuf* png = snapshot("structure_list_pinned.png");
  ASSERT_NE(png, nullptr);
  g_object_unref(png);
  // Header rows cannot be selected.
  EXPECT_EQ(pinned_header_height(*host_, 12), 30);
  EXPECT_EQ(pinned_header_height(*host_, 10), 0);
}

TEST_F(ListTest, ScrollToRowAimsAtTheRowBelowThePinnedHeader) {
  Rows rows{.count = 100};
  GtkWidget* outer = make({.automatic_row_height = false, .row_height = 30}, rows);
  show(outer);
  settle();
  GtkAdjustment* adj = adjustment();
  ASSERT_DOUBLE_EQ(gtk_adjustment_get_upper(adj), 3000);
  // Not realized: the estimate by proportion.
  EXPECT_DOUBLE_EQ(scroll_target(adj, 100, core::ListScrollMode::ToRow, 50, host_.get()), 1500);
  EXPECT_DOUBLE_EQ(scroll_target(adj, 100, core::ListScrollMode::ToEnd, 0, host_.get()),
                   3000 - gtk_adjustment_get_page_size(adj));
  EXPECT_DOUBLE_EQ(scroll_target(adj, 100, core::ListScrollMode::ToRow, 99, nullptr),
                   3000 - gtk_adjustment_get_page_size(adj));
  apply(outer, core::Props(core::ListScroll{.mode = core::ListScrollMode::ToRow, .position = 50}));
  pump_until([&] { return list_row_top(*host_, 50) == 0.0; });
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adj), 1500);
}

TEST_F(ListTest, ScrollRequestsWaitForRowsAndTheNewestOneWins) {
  Rows rows{.count = 0};
  GtkWidget* outer = make({.automatic_row_height = false, .row_height = 30}, rows);
  show(outer);
  settle();
  GtkAdjustment* adj = adjustment();
  // Asked while the list is empty: the request waits for the rows and their layout, then goes
  // to the end.
  apply(outer, core::Props(core::ListScroll{.mode = core::ListScrollMode::ToEnd}));
  rows.count = 100;
  apply(outer, core::Props(core::ListOp{core::ListOp::Reload{}}));
  pump_until([&] {
    return gtk_adjustment_get_upper(adj) == 3000 &&
           gtk_adjustment_get_value(adj) == 3000 - gtk_adjustment_get_page_size(adj);
  });
  // Two requests in one turn: only the second is carried out, the list never stops at row 20.
  std::vector<double> values;
  const gulong watch = g_signal_connect_swapped(
      adj, "value-changed", G_CALLBACK(+[](std::vector<double>* v, GtkAdjustment* a) {
        v->push_back(gtk_adjustment_get_value(a));
      }),
      &values);
  apply(outer, core::Props(core::ListScroll{.mode = core::ListScrollMode::ToRow, .position = 20}));
  apply(outer, core::Props(core::ListScroll{.mode = core::ListScrollMode::ToRow, .position = 40}));
  pump_until([&] { return list_row_top(*host_, 40) == 0.0; });
  settle();
  g_signal_handler_disconnect(adj, watch);
  EXPECT_DOUBLE_EQ(gtk_adjustment_get_value(adj), 1200);
  EXPECT_EQ(std::ranges::count(values, 600.0), 0) << "the superseded request ran";
}

// ---- trees -------------------------------------------------------------------------------------

class TreeTest : public StructureWindow {
 protected:
  // Items 1, 2, 3 at the root; 1 holds 11 and 12.
  GtkWidget* make(bool multiple) {
    auto d = std::make_shared<core::TreeDriver>();
    d->child_count = [](core::TreeConfig::Parent p) -> std::uint64_t {
      if (!p) return 3;
      return *p == 1 ? 2 : 0;
    };
    d->child_at = [](core::TreeConfig::Parent p, std::uint64_t i) -> std::uint64_t {
      return p ? *p * 10 + i + 1 : i + 1;
    };
    d->bind_cell = [](std::uint64_t id, const core::WidgetRef& cell) {
      fill_cell(cell, "Item " + std::to_string(id));
    };
    GtkWidget* outer = create(support::NativeKind::Tree, core::TreeProps{multiple}, kListNode);
    host_ = tree_host_of(outer);
    apply(outer, core::Props(core::TreeViewSetup{d}));
    return outer;
  }
  std::uint64_t rows() { return g_list_model_get_n_items(G_LIST_MODEL(host_->selection)); }
  std::shared_ptr<TreeHost> host_;
};

TEST(TreeIds, ParseDecimalWithOptionalPlus) {
  struct Case {
    std::string_view text;
    std::optional<std::uint64_t> id;
  };
  const Case cases[] = {{"12", 12},
                        {"+12", 12},
                        {"-1", std::nullopt},
                        {"", std::nullopt},
                        {"+", std::nullopt},
                        {"1a", std::nullopt},
                        {"18446744073709551615", 18446744073709551615u},
                        {"18446744073709551616", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parse_item_id(c.text), c.id) << c.text;
}

TEST_F(TreeTest, SelectionAndExpansionFromCodeAreSilentAndTheUsersAreReported) {
  GtkWidget* outer = make(true);
  show(outer);
  pump_until([&] { return host_->selection != nullptr; });
  EXPECT_EQ(rows(), 3u);
  apply(outer, core::Props(core::TreeOp{core::TreeOp::ItemFlag{1, core::ItemExpansion::Expanded}}));
  apply(outer, core::Props(core::TreeOp{core::TreeOp::Items{{12, 3}}}));
  settle();
  EXPECT_EQ(rows(), 5u);
  EXPECT_EQ(selected_tree_rows(host_->selection), (std::vector<std::uint64_t>{12, 3}));
  EXPECT_TRUE(events_.empty());
  GdkPixbuf* png = snapshot("structure_tree.png");
  ASSERT_NE(png, nullptr);
  EXPECT_GT(colours(png), 2u);
  g_object_unref(png);
  // The user selects row 0 (item 1) alone, then collapses it.
  gtk_selection_model_select_item(host_->selection, 0, TRUE);
  auto selected = events_of<core::ev::TreeSelected>();
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(selected[0].first, kListNode);
  EXPECT_EQ(selected[0].second.positions, (std::vector<std::uint64_t>{1}));
  auto* row = GTK_TREE_LIST_ROW(g_list_model_get_item(G_LIST_MODEL(host_->selection), 0));
  gtk_tree_list_row_set_expanded(row, FALSE);
  g_object_unref(row);
  auto expanded = events_of<core::ev::TreeRowExpanded>();
  ASSERT_EQ(expanded.size(), 1u);
  EXPECT_EQ(expanded[0].second, (core::ev::TreeRowExpanded{.item = 1, .expanded = false}));
  EXPECT_FALSE(host_->expanded.contains(1));
}

// Shared keys can put an id below itself: 7 lists itself twice and 8, and 8 lists 7. With both
// expanded, a row whose id is on its own path is shown but cannot be opened, also after a reload
// that adds another such child, so the tree stops at a few rows instead of unfolding for ever.
//
//   7            (opened)
//   +- 7, 7      (on their path: closed)
//   +- 8         (opened)
//      +- 7      (on its path: closed)
TEST_F(TreeTest, AnIdBelowItselfIsListedButNeverOpened) {
  auto d = std::make_shared<core::TreeDriver>();
  auto children = std::make_shared<std::map<std::uint64_t, std::vector<std::uint64_t>>>(
      std::map<std::uint64_t, std::vector<std::uint64_t>>{{0, {7}}, {7, {7, 7, 8}}, {8, {7}}});
  d->child_count = [children](core::TreeConfig::Parent p) -> std::uint64_t {
    auto it = children->find(p.value_or(0));
    return it != children->end() ? it->second.size() : 0;
  };
  d->child_at = [children](core::TreeConfig::Parent p, std::uint64_t i) -> std::uint64_t {
    return children->at(p.value_or(0)).at(i);
  };
  d->bind_cell = [](std::uint64_t id, const core::WidgetRef& cell) {
    fill_cell(cell, "Item " + std::to_string(id));
  };
  GtkWidget* outer = create(support::NativeKind::Tree, core::TreeProps{false}, kListNode);
  host_ = tree_host_of(outer);
  apply(outer, core::Props(core::TreeViewSetup{d}));
  show(outer);
  pump_until([&] { return host_->selection != nullptr; });
  for (std::uint64_t item : {7u, 8u}) {
    apply(outer,
          core::Props(core::TreeOp{core::TreeOp::ItemFlag{item, core::ItemExpansion::Expanded}}));
  }
  settle();
  auto shown = [&] {
    std::vector<std::pair<std::uint64_t, bool>> out;  // (id, can be opened)
    for (guint i = 0; i < rows(); ++i) {
      auto* row = GTK_TREE_LIST_ROW(g_list_model_get_item(G_LIST_MODEL(host_->selection), i));
      auto* item = GTK_STRING_OBJECT(gtk_tree_list_row_get_item(row));
      out.emplace_back(*parse_item_id(gtk_string_object_get_string(item)),
                       gtk_tree_list_row_is_expandable(row));
      g_object_unref(item);
      g_object_unref(row);
    }
    return out;
  };
  using Shown = std::vector<std::pair<std::uint64_t, bool>>;
  EXPECT_EQ(shown(), (Shown{{7, true}, {7, false}, {7, false}, {8, true}, {7, false}}));

  (*children)[8] = {7, 8};
  apply(outer, core::Props(core::TreeOp{core::TreeOp::Reload{}}));
  settle();
  EXPECT_EQ(shown(), (Shown{{7, true}, {7, false}, {7, false}, {8, true}, {7, false}, {8, false}}));
}

}  // namespace
}  // namespace lumo::gtk::structure
