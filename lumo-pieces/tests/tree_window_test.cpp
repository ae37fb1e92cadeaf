// The tree piece as a sidebar in the real program's window under Xvfb: rows built by the sidebar
// row factory, a fixed row height, an indent step per depth and section roots drawn as headings,
// read back from GTK and saved as PNGs; then the row menu and the selection driven with real
// pointer input.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "lumo/core/tree.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/pieces/lists/tree_piece.hpp"
#include "lumo/pieces/nav/model.hpp"
#include "lumo/pieces/nav_row_factories.hpp"
#include "lumo/reactive/owner.hpp"
#include "window_run.hpp"
#include "x_input.hpp"

namespace lumo::pieces {
namespace {

using window_test::capture;
using window_test::Step;
using SideRow = NavRow<std::string>;

constexpr double kRowHeight = 32;
constexpr double kIndent = 24;

SideRow row(std::string key, std::optional<std::string> parent, std::string title,
            std::optional<std::string> badge = std::nullopt) {
  SideRow r;
  r.key = std::move(key);
  r.parent = std::move(parent);
  r.row_id = r.key;
  r.title = std::move(title);
  r.badge = std::move(badge);
  return r;
}

// Two sections; "Indexes" holds two symbols, so the tree goes three levels deep.
std::vector<SideRow> sidebar_rows() {
  return {row("markets", std::nullopt, "Markets"),
          row("indexes", "markets", "Indexes", "2"),
          row("spy", "indexes", "SPY"),
          row("qqq", "indexes", "QQQ"),
          row("crypto", std::nullopt, "Crypto"),
          row("btc", "crypto", "BTC")};
}

// What the user did through the tree.
struct Seen {
  std::vector<std::vector<std::string>> selections;
  std::vector<std::string> picked;  // menu entries chosen, as "<entry> <key>"
};

PiecePtr sidebar(Seen& seen) {
  auto expanded =
      reactive::Signal<reactive::KeySet>::create(reactive::KeySet{"markets", "indexes", "crypto"});
  return boxed(TreePiece<SideRow>(TreeSources<SideRow>{[] { return sidebar_rows(); },
                                                       [](const SideRow& r) { return r.key; },
                                                       [](const SideRow& r) { return r.parent; }},
                                  sidebar_tree_row_factory<SideRow>())
                   .row_height(RowHeight::fixed(kRowHeight))
                   .indent(kIndent)
                   .section_roots(true)
                   .expanded(reactive::AnySignal<reactive::KeySet>::create(expanded))
                   .on_select([&seen](const std::vector<std::string>& keys) {
                     seen.selections.push_back(keys);
                   })
                   .row_id([](const std::string& key) { return "tree_row:" + key; })
                   .row_menu([&seen](const std::string& key) {
                     return std::vector<MenuEntry>{
                         MenuEntry::item(TextValue("Pin " + key)).on_select([&seen, key] {
                           seen.picked.push_back("pin " + key);
                         }),
                         MenuEntry::item(TextValue("Remove " + key)).on_select([&seen, key] {
                           seen.picked.push_back("remove " + key);
                         })};
                   }));
}

GtkWidget* label_reading(const std::string& text) {
  std::vector<GtkWidget*> labels;
  window_test::collect_labels(GTK_WIDGET(gtk::main_window()), labels);
  for (GtkWidget* l : labels) {
    if (text == gtk_label_get_text(GTK_LABEL(l)) && gtk_widget_get_child_visible(l)) return l;
  }
  return nullptr;
}

std::optional<graphene_rect_t> bounds_of(GtkWidget* w) {
  graphene_rect_t r;
  if (w == nullptr || !gtk_widget_compute_bounds(w, GTK_WIDGET(gtk::main_window()), &r)) {
    return std::nullopt;
  }
  return r;
}

// The tree row (its GtkTreeExpander) that shows the label reading `text`.
GtkWidget* row_of(const std::string& text) {
  for (GtkWidget* w = label_reading(text); w != nullptr; w = gtk_widget_get_parent(w)) {
    if (GTK_IS_TREE_EXPANDER(w)) return w;
  }
  return nullptr;
}

// The darkest grey level in the box of the label reading `text`, 0 black to 255 white.
int darkest(const gtk::WindowPixels& shot, const std::string& text) {
  std::optional<graphene_rect_t> b = bounds_of(label_reading(text));
  if (!b) return 255;
  int least = 255;
  for (int y = static_cast<int>(b->origin.y); y < b->origin.y + b->size.height; ++y) {
    for (int x = static_cast<int>(b->origin.x); x < b->origin.x + b->size.width; ++x) {
      if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) continue;
      const gtk::WindowPixels::Rgba p = shot.at(x, y);
      least = std::min(least, (p.r + p.g + p.b) / 3);
    }
  }
  return least;
}

bool rows_shown() {
  for (const char* t : {"Markets", "Indexes", "SPY", "QQQ", "Crypto", "BTC"}) {
    std::optional<graphene_rect_t> b = bounds_of(label_reading(t));
    if (!b || b->size.width < 1) return false;
  }
  return true;
}

void run_sidebar(Seen& seen, std::vector<Step> steps) {
  const reactive::OwnerKey owner = reactive::Owner::new_root();
  window_test::run_window(
      420, 360,
      [&](core::NodeId root) {
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
        reactive::with_owner(owner, [&] { (void)build_boxed(sidebar(seen), root); });
      },
      std::move(steps));
  reactive::Owner::dispose(owner);
}

// Every row is the fixed height; each level starts the indent step further in, leaves and parents
// alike; section roots are headings and the other rows are not.
TEST(TreeWindow, RowsTakeTheHeightIndentAndSectionHeadersOfTheDescription) {
  gtk_init();
  Seen seen;
  run_sidebar(seen,
              {Step{"rows", [] { return rows_shown(); },
                    [] {
                      const gtk::WindowPixels shot = capture("tree_sidebar.png");
                      for (const char* t : {"Markets", "Indexes", "SPY", "BTC"}) {
                        SCOPED_TRACE(t);
                        GtkWidget* r = row_of(t);
                        ASSERT_NE(r, nullptr);
                        EXPECT_EQ(gtk_widget_get_height(r), kRowHeight);
                      }
                      auto x = [](const char* t) { return bounds_of(label_reading(t))->origin.x; };
                      auto y = [](const char* t) { return bounds_of(label_reading(t))->origin.y; };
                      EXPECT_NEAR(x("Indexes") - x("Markets"), kIndent, 0.5);
                      EXPECT_NEAR(x("SPY") - x("Indexes"), kIndent, 0.5);  // a leaf below a parent
                      EXPECT_NEAR(x("QQQ"), x("SPY"), 0.5);
                      EXPECT_NEAR(x("BTC"), x("Indexes"), 0.5);
                      // Rows follow each other at the fixed height.
                      EXPECT_NEAR(y("SPY") - y("Indexes"), kRowHeight, 1.0);
                      EXPECT_NEAR(y("QQQ") - y("SPY"), kRowHeight, 1.0);
                      // Headers are drawn dimmed: their darkest ink is lighter than a
                      // plain row's.
                      EXPECT_GT(darkest(shot, "Markets"), darkest(shot, "Indexes") + 40);
                      EXPECT_GT(darkest(shot, "Crypto"), darkest(shot, "BTC") + 40);
                      EXPECT_TRUE(gtk_widget_has_css_class(row_of("Markets"), "heading"));
                      EXPECT_TRUE(gtk_widget_has_css_class(row_of("Crypto"), "heading"));
                      EXPECT_FALSE(gtk_widget_has_css_class(row_of("Indexes"), "heading"));
                      // The badge stands after the title.
                      ASSERT_NE(label_reading("2"), nullptr);
                      EXPECT_GT(bounds_of(label_reading("2"))->origin.x, x("Indexes"));
                      // The rows carry their element ids.
                      EXPECT_TRUE(core::tree::find_by_element_id("tree_row:spy").has_value());
                    }}});
}

void click_on(gtk::testing::XInput& input, GtkWidget* widget, std::uint8_t button) {
  ASSERT_NE(widget, nullptr);
  input.move_to(widget, gtk_widget_get_width(widget) / 2.0, gtk_widget_get_height(widget) / 2.0);
  input.click(button);
}

// A secondary click on a row opens that row's menu; picking an entry runs it for that row. A click
// on a section header selects nothing; a click on a row selects it.
TEST(RealInputTreeWindow, RowMenuOpensPerRowAndHeadersAreNotSelected) {
  gtk_init();
  gtk::testing::XInput input;
  if (!input.usable()) GTEST_SKIP() << "no XTEST on this display";
  Seen seen;
  run_sidebar(
      seen,
      {Step{"rows", [] { return rows_shown(); }, [&] { click_on(input, label_reading("QQQ"), 3); }},
       Step{"QQQ's menu", [] { return label_reading("Pin qqq") != nullptr; },
            [&] {
              (void)capture("tree_row_menu.png");
              EXPECT_EQ(label_reading("Pin spy"), nullptr);
              click_on(input, label_reading("Remove qqq"), 1);
            }},
       Step{"entry ran",
            [&] { return !seen.picked.empty() && label_reading("Pin qqq") == nullptr; },
            [&] {
              EXPECT_EQ(seen.picked, std::vector<std::string>{"remove qqq"});
              click_on(input, label_reading("Crypto"), 1);
            }},
       Step{"header clicked", {}, [&] { click_on(input, label_reading("BTC"), 1); }},
       Step{"row selected", [&] { return !seen.selections.empty(); },
            [&] {
              (void)capture("tree_row_selected.png");
              EXPECT_EQ(seen.selections, (std::vector<std::vector<std::string>>{{"btc"}}));
            }}});
}

}  // namespace
}  // namespace lumo::pieces
