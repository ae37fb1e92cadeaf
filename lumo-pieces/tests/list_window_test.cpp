// The list and tree pieces on GTK in the real program's window: ten thousand items and a tree
// of two thousand nodes show only the rows in view, scroll to their end and follow a change, an
// insertion and a removal of the application's items, with the rows counted.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <format>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumo/base/format.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/lists/list.hpp"
#include "lumo/pieces/lists/tree_piece.hpp"
#include "window_run.hpp"

namespace lumo::pieces {
namespace {

using window_test::label_texts;
using window_test::LabelChanges;
using window_test::scroll_to_end;
using window_test::scrolled_window_in;
using window_test::Step;
using window_test::widget_of_id;

struct Item {
  std::string key;
  int value = 0;
  friend bool operator==(const Item&, const Item&) = default;
};
using Items = std::vector<Item>;

std::string text_of(const Item& item) {
  return lumo::format("{} = {}", item.key, item.value);
}

// Whether `texts` are the texts of consecutive items, the first of them at some position.
bool consecutive_items(const std::vector<std::string>& texts, const Items& items) {
  if (texts.empty()) return false;
  auto first = std::ranges::find_if(items, [&](const Item& i) { return text_of(i) == texts[0]; });
  if (first == items.end()) return false;
  auto index = static_cast<std::size_t>(first - items.begin());
  for (std::size_t k = 0; k < texts.size(); ++k) {
    if (index + k >= items.size() || text_of(items[index + k]) != texts[k]) return false;
  }
  return true;
}

bool shows(const std::vector<std::string>& texts, const std::string& text) {
  return std::ranges::find(texts, text) != texts.end();
}

// What the rows of a piece did: how many were built, and how often their texts were computed.
struct RowCounts {
  int built = 0;
  int texts = 0;
};

// A row: one label whose text follows the row's item.
template <class T>
PiecePtr counted_row(RowItem<T> row, const std::shared_ptr<RowCounts>& counts) {
  ++counts->built;
  return boxed(Label::plain(SharedFn<std::string()>([row, counts] {
    ++counts->texts;
    return text_of(row.get());
  })));
}

// GTK's list view keeps up to about two hundred rows realized around the ones in view, whatever
// the number of items; each realized row is built once and then only re-pointed.
constexpr int kRealizedRows = 210;

Items numbered(int n) {
  Items items;
  items.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) items.push_back({lumo::format("row-{:05}", i), i});
  return items;
}

TEST(ListWindow, TenThousandItemsShowScrollAndUpdateOnlyTheRowsInView) {
  static std::optional<reactive::Signal<Items>> items;
  static auto counts = std::make_shared<RowCounts>();
  static GtkWidget* view = nullptr;
  static std::unique_ptr<LabelChanges> changes;
  static int built_at_top = 0;
  static int built_at_end = 0;
  static int texts_before_change = 0;
  static std::size_t rows_in_view = 0;
  auto items_now = [] { return items->get_untracked(); };
  auto texts = [] { return label_texts(view); };

  window_test::run_window(
      480, 640,
      [](core::NodeId root) {
        items = reactive::Signal<Items>::create(numbered(10000));
        PieceBuilder(List<Item>([s = *items] { return s.get(); },
                                [](const Item& i) { return i.key; },
                                [](RowItem<Item> row) { return counted_row(row, counts); })
                         .row_height(RowHeight::fixed(28)))
            .id("quotes")
            .build(root);
      },
      {
          Step{"first rows shown",
               [&] {
                 view = widget_of_id("quotes");
                 return view != nullptr && shows(texts(), "row-00000 = 0");
               },
               [&] {
                 window_test::capture("list_window_top.png");
                 const std::vector<std::string> shown = texts();
                 EXPECT_TRUE(consecutive_items(shown, items_now()));
                 // Only the rows the view realized were built, not ten thousand; a screenful of
                 // fixed 28-point rows shows.
                 EXPECT_LE(counts->built, kRealizedRows);
                 EXPECT_GE(static_cast<int>(shown.size()), 640 / 28 - 2);
                 EXPECT_LE(static_cast<int>(shown.size()), 640 / 28 + 2);
                 // The rows stand 28 points apart, each label inside its own row.
                 std::vector<GtkWidget*> labels;
                 window_test::collect_labels(view, labels);
                 ASSERT_GE(labels.size(), 3u);
                 auto top = [&](GtkWidget* l) { return window_test::origin_in(l, view)->y; };
                 EXPECT_NEAR(top(labels[1]) - top(labels[0]), 28, 0.5);
                 EXPECT_NEAR(top(labels[2]) - top(labels[1]), 28, 0.5);
                 EXPECT_GT(gtk_widget_get_width(labels[0]), 0);
                 built_at_top = counts->built;
                 scroll_to_end(scrolled_window_in(view));
               }},
          Step{"last row shown",
               [&] {
                 // The view learns its full height as it goes: keep asking for the end.
                 scroll_to_end(scrolled_window_in(view));
                 return shows(texts(), "row-09999 = 9999");
               },
               [&] {
                 window_test::capture("list_window_end.png");
                 const std::vector<std::string> shown = texts();
                 EXPECT_TRUE(consecutive_items(shown, items_now()));
                 EXPECT_EQ(shown.back(), "row-09999 = 9999");
                 // Scrolling through ten thousand items reused the rows it had.
                 EXPECT_LE(counts->built, built_at_top + 10);
                 built_at_end = counts->built;
                 texts_before_change = counts->texts;
                 rows_in_view = shown.size();

                 std::vector<GtkWidget*> labels;
                 window_test::collect_labels(view, labels);
                 changes = std::make_unique<LabelChanges>(labels);
                 Items next = items_now();
                 next[9995].value = -1;
                 items->set(std::move(next));
               }},
          Step{"changed item shown", [&] { return shows(texts(), "row-09995 = -1"); },
               [&] {
                 // No row was built for the change, and only the changed row's label changed.
                 EXPECT_EQ(counts->built, built_at_end);
                 EXPECT_EQ(changes->count, 1);
                 changes.reset();
                 // The rows in view were pointed at their items again; none of the others.
                 EXPECT_LE(counts->texts - texts_before_change, static_cast<int>(rows_in_view) * 2);
                 EXPECT_TRUE(consecutive_items(texts(), items_now()));

                 Items next = items_now();
                 next.erase(next.begin() + 9997);
                 next.insert(next.begin() + 9990, Item{"inserted", 42});
                 items->set(std::move(next));
               }},
          Step{"insertion and removal shown", [&] { return shows(texts(), "inserted = 42"); },
               [&] {
                 window_test::capture("list_window_edited.png");
                 const std::vector<std::string> shown = texts();
                 EXPECT_FALSE(shows(shown, "row-09997 = 9997"));
                 EXPECT_TRUE(consecutive_items(shown, items_now()));
                 EXPECT_EQ(items_now().size(), 10000u);
                 EXPECT_LE(counts->built, built_at_end + 2);
               }},
      });
}

// A tree of 40 groups of 49 members each: 2 000 nodes.
struct Node {
  std::string key;
  std::optional<std::string> parent;
  int value = 0;
  friend bool operator==(const Node&, const Node&) = default;
};
using Nodes = std::vector<Node>;

std::string text_of(const Node& node) {
  return lumo::format("{} = {}", node.key, node.value);
}

Nodes groups() {
  Nodes nodes;
  for (int g = 0; g < 40; ++g) {
    const std::string group = lumo::format("g{:02}", g);
    nodes.push_back({group, std::nullopt, g});
    for (int m = 0; m < 49; ++m) {
      nodes.push_back({lumo::format("{}/m{:02}", group, m), group, m});
    }
  }
  return nodes;
}

TEST(TreeWindow, TwoThousandNodesShowExpandScrollAndUpdate) {
  static std::optional<reactive::Signal<Nodes>> nodes;
  static std::optional<reactive::Signal<reactive::KeySet>> expanded;
  static auto counts = std::make_shared<RowCounts>();
  static GtkWidget* view = nullptr;
  static int built_expanded = 0;
  static int built_at_end = 0;
  auto texts = [] { return label_texts(view); };

  window_test::run_window(
      480, 640,
      [](core::NodeId root) {
        nodes = reactive::Signal<Nodes>::create(groups());
        expanded = reactive::Signal<reactive::KeySet>::create({});
        PieceBuilder(TreePiece<Node>(TreeSources<Node>{[s = *nodes] { return s.get(); },
                                                       [](const Node& n) { return n.key; },
                                                       [](const Node& n) { return n.parent; }},
                                     [](RowItem<Node> row) { return counted_row(row, counts); })
                         .expanded(reactive::AnySignal<reactive::KeySet>::create(*expanded)))
            .id("groups")
            .build(root);
      },
      {
          Step{"groups shown",
               [&] {
                 view = widget_of_id("groups");
                 return view != nullptr && shows(texts(), "g00 = 0");
               },
               [&] {
                 const std::vector<std::string> shown = texts();
                 // Collapsed: only groups, in order.
                 for (std::size_t i = 0; i < shown.size(); ++i) {
                   EXPECT_EQ(shown[i], lumo::format("g{:02} = {}", i, i));
                 }
                 EXPECT_LE(counts->built, 60);
                 reactive::KeySet all;
                 for (int g = 0; g < 40; ++g) all.insert(lumo::format("g{:02}", g));
                 expanded->set(std::move(all));
               }},
          Step{"members shown", [&] { return shows(texts(), "g00/m00 = 0"); },
               [&] {
                 window_test::capture("tree_window_top.png");
                 const std::vector<std::string> shown = texts();
                 ASSERT_GE(shown.size(), 3u);
                 EXPECT_EQ(shown[0], "g00 = 0");
                 EXPECT_EQ(shown[1], "g00/m00 = 0");
                 EXPECT_EQ(shown[2], "g00/m01 = 1");
                 EXPECT_LE(counts->built, kRealizedRows);
                 built_expanded = counts->built;
                 // Each row's label has room beside the expander, one row below the other.
                 std::vector<GtkWidget*> labels;
                 window_test::collect_labels(view, labels);
                 ASSERT_GE(labels.size(), 2u);
                 EXPECT_GT(gtk_widget_get_width(labels[1]), 40);
                 EXPECT_GT(window_test::origin_in(labels[1], view)->x,
                           window_test::origin_in(labels[0], view)->x);
                 EXPECT_GT(window_test::origin_in(labels[1], view)->y,
                           window_test::origin_in(labels[0], view)->y + 10);
                 scroll_to_end(scrolled_window_in(view));
               }},
          Step{"last member shown",
               [&] {
                 scroll_to_end(scrolled_window_in(view));
                 return shows(texts(), "g39/m48 = 48");
               },
               [&] {
                 window_test::capture("tree_window_end.png");
                 EXPECT_EQ(texts().back(), "g39/m48 = 48");
                 // Two thousand rows scrolled through, the realized ones reused.
                 EXPECT_LE(counts->built, built_expanded + 10);
                 built_at_end = counts->built;
                 Nodes next = nodes->get_untracked();
                 // One member changed, one inserted, one removed, all in view.
                 auto at = [&](const char* key) {
                   return std::ranges::find(next, std::string(key), &Node::key);
                 };
                 at("g39/m47")->value = -1;
                 next.erase(at("g39/m45"));
                 next.insert(at("g39/m40"), Node{"g39/new", "g39", 7});
                 nodes->set(std::move(next));
               }},
          Step{"tree edits shown",
               [&] {
                 const std::vector<std::string> shown = texts();
                 return shows(shown, "g39/m47 = -1") && shows(shown, "g39/new = 7");
               },
               [&] {
                 window_test::capture("tree_window_edited.png");
                 const std::vector<std::string> shown = texts();
                 EXPECT_FALSE(shows(shown, "g39/m45 = 45"));
                 auto pos = [&](const char* text) {
                   return std::ranges::find(shown, std::string(text)) - shown.begin();
                 };
                 EXPECT_LT(pos("g39/m39 = 39"), pos("g39/new = 7"));
                 EXPECT_LT(pos("g39/new = 7"), pos("g39/m40 = 40"));
                 // The tree's lists were spliced in place: a few rows about the splice are new,
                 // the other realized rows stay.
                 EXPECT_LE(counts->built, built_at_end + 6);
               }},
      });
}

}  // namespace
}  // namespace lumo::pieces
