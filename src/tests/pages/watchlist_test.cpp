// The watchlist page on a headless tree: chip and caption texts, the sections that an empty or a
// filled list shows, and the figures of the demo data checked against the demo documents read
// here on their own.

#include "pages/watchlist/watchlist.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "lumo/base/format.hpp"
#include "lumo/core/app/ambient.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/pieces/lists/scoped_key.hpp"
#include "lumo/pieces/piece.hpp"
#include "pages/common/pages.hpp"
#include "pages_fixture.hpp"
#include "quotes/quote.hpp"
#include "quotes/store.hpp"
#include "quotes/symbols.hpp"
#include "tests/demo_figures.hpp"

namespace tickora {
namespace {

using testing::PagesTest;
using testing::text_of;

quotes::Quote quote_of(double price, double previous_close) {
  quotes::Quote q;
  q.symbol = "T";
  q.price = price;
  q.previous_close = previous_close;
  return q;
}

TEST(ChangeText, WritesTheChipByMode) {
  struct Case {
    double price;
    double previous;
    quotes::ChipMode mode;
    const char* expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {101.23, 100.0, quotes::ChipMode::Both, "+1.23 (1.23%)"},
      {101.23, 100.0, quotes::ChipMode::Percent, "+1.23%"},
      {101.23, 100.0, quotes::ChipMode::Absolute, "+1.23"},
      {98.77, 100.0, quotes::ChipMode::Both, "\u22121.23 (1.23%)"},
      {98.77, 100.0, quotes::ChipMode::Percent, "\u22121.23%"},
      {50.0, 50.0, quotes::ChipMode::Both, "+0.00 (0.00%)"},
      {50.0, 50.0, quotes::ChipMode::Percent, "+0.00%"},
      // A previous close of 0 gives a percentage of 0.
      {5.0, 0.0, quotes::ChipMode::Both, "+5.00 (0.00%)"},
      // No digit grouping, "." whatever the locale.
      {110000.5, 100000.0, quotes::ChipMode::Absolute, "+10000.50"},
      // A move with no number to show: the dash alone, no sign or "%" around it.
      {nan, 10.0, quotes::ChipMode::Absolute, "\u2014"},
      {nan, 10.0, quotes::ChipMode::Both, "\u2014 (\u2014)"},
      // A huge price over a tiny previous close: the percentage overflows, the amount does not.
      {1e300, 1e-300, quotes::ChipMode::Percent, "\u2014"},
      {1e300, 1e-300, quotes::ChipMode::Both, "+1.00e+300 (\u2014)"},
      {-1e300, 1e-300, quotes::ChipMode::Both, "\u22121.00e+300 (\u2014)"},
      // Closes at both ends of the range: the amount overflows too.
      {1.7e308, -1.7e308, quotes::ChipMode::Absolute, "\u2014"},
      // From a trillion up, three significant digits and an exponent, never hundreds of digits.
      {1.7e308, 100.0, quotes::ChipMode::Absolute, "+1.70e+308"},
      {1.7e308, 100.0, quotes::ChipMode::Percent, "+1.70e+308%"},
      {-2.5e15, 0.0, quotes::ChipMode::Both, "\u22122.50e+15 (0.00%)"},
      {1e12 - 0.01, 0.0, quotes::ChipMode::Absolute, "+999999999999.99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(watchlist::change_text(quote_of(c.price, c.previous), c.mode), c.expected);
  }
}

TEST(ChangeText, BreadthCaptionsWriteAPlainSign) {
  EXPECT_EQ(watchlist::signed_percent(1.254), "+1.25%");
  EXPECT_EQ(watchlist::signed_percent(0.0), "+0.00%");
  EXPECT_EQ(watchlist::signed_percent(-0.714), "-0.71%");
  EXPECT_EQ(watchlist::signed_percent(std::numeric_limits<double>::infinity()), "\u2014");
  EXPECT_EQ(watchlist::signed_percent(-std::numeric_limits<double>::infinity()), "\u2014");
}

using demo_oracle::demo_figures;
using demo_oracle::DemoFigures;

bool all_loaded(const quotes::SymbolList& symbols) {
  for (const std::string& symbol : symbols) {
    const quotes::QuoteState state = quotes::quote_resource(symbol).state.get_untracked();
    if (std::holds_alternative<quotes::QuoteLoading>(state)) return false;
  }
  return true;
}

class WatchlistPage : public PagesTest {};

TEST_F(WatchlistPage, DemoRowsAndBreadthMatchTheDemoDocuments) {
  set_env("TICKORA_DEMO", "1");
  on_ui_thread([](lumo::core::testing::TreeHarness& h) {
    lumo::pieces::build_boxed(watchlist::header(), h.root());
    const quotes::SymbolList symbols = quotes::quote_store().symbols.get_untracked();
    ASSERT_EQ(symbols, quotes::default_symbols());
    ASSERT_TRUE(pump_until(h, [&] { return all_loaded(symbols); }));
    settle(h);

    std::uint64_t up = 0;
    std::uint64_t down = 0;
    std::string best;
    std::string worst;
    double best_pct = 0;
    double worst_pct = 0;
    for (const std::string& symbol : symbols) {
      SCOPED_TRACE(symbol);
      const DemoFigures f = demo_figures(symbol);
      const std::string key = lumo::pieces::scoped_key(watchlist::PRICE_ID, symbol).text;
      EXPECT_EQ(text_of(key), lumo::format("{:.2f}", f.price));
      const double diff = f.price - f.previous_close;
      const std::string sign = diff >= 0 ? "+" : "\u2212";
      EXPECT_EQ(text_of(lumo::pieces::scoped_key(watchlist::CHANGE_ID, symbol).text),
                lumo::format("{}{:.2f} ({:.2f}%)", sign, std::fabs(diff), std::fabs(f.pct())));
      const double pct = f.pct();
      (pct >= 0 ? up : down) += 1;
      if (best.empty() || pct > best_pct) best = symbol, best_pct = pct;
      if (worst.empty() || pct < worst_pct) worst = symbol, worst_pct = pct;
    }
    EXPECT_EQ(text_of("breadth_up"), std::to_string(up));
    EXPECT_EQ(text_of("breadth_down"), std::to_string(down));
    EXPECT_EQ(text_of("breadth_best"), best);
    EXPECT_EQ(text_of("breadth_worst"), worst);
    EXPECT_EQ(text_of("data_source"), "Cached demo data");
    EXPECT_EQ(text_of("demo_notice"), "Displaying cached demo data, chosen in Settings.");
    EXPECT_FALSE(text_of("watchlist_empty").has_value());
  });
}

TEST_F(WatchlistPage, AnEmptyListShowsOnlyTheEmptyCardBetweenTitleAndAttribution) {
  on_ui_thread([](lumo::core::testing::TreeHarness& h) {
    quotes::quote_store().symbols.set({});
    lumo::pieces::build_boxed(watchlist::header(), h.root());
    settle(h);
    EXPECT_EQ(text_of("watchlist_title"), "Watchlist");
    EXPECT_EQ(text_of("data_source"), "Live data");
    EXPECT_TRUE(lumo::core::tree::find_by_element_id("watchlist_empty").has_value());
    for (const char* absent : {"breadth", "sort_picker", "chip_mode", "demo_notice"}) {
      EXPECT_FALSE(lumo::core::tree::find_by_element_id(absent).has_value()) << absent;
    }
    // The first symbol removes the card and brings the strip, the sort row and its row.
    ASSERT_TRUE(quotes::add_symbol("ZZZ"));
    settle(h);
    EXPECT_FALSE(lumo::core::tree::find_by_element_id("watchlist_empty").has_value());
    EXPECT_TRUE(lumo::core::tree::find_by_element_id("breadth").has_value());
    EXPECT_TRUE(lumo::core::tree::find_by_element_id("sort_picker").has_value());
    EXPECT_TRUE(lumo::core::tree::find_by_element_id("wl_row:ZZZ").has_value());
  });
}

// Nothing loaded (every live load fails without a network or is still running): dashes in the
// tiles, the pending price and an empty chip.
TEST_F(WatchlistPage, WithNothingLoadedTheTilesShowDashes) {
  on_ui_thread([](lumo::core::testing::TreeHarness& h) {
    quotes::quote_store().symbols.set({"GC=F"});
    lumo::pieces::build_boxed(watchlist::header(), h.root());
    settle(h);
    EXPECT_EQ(text_of("breadth_up"), "\u2014");
    EXPECT_EQ(text_of("breadth_best"), "\u2014");
    EXPECT_EQ(text_of("wl_price:GC%3DF"), "\u2026");
    EXPECT_EQ(text_of("wl_chg:GC%3DF"), "");
    EXPECT_TRUE(lumo::core::tree::find_by_element_id("wl_row:GC%3DF").has_value());
  });
}

TEST_F(WatchlistPage, ChipModeAndSortOrderFollowTheStore) {
  set_env("TICKORA_DEMO", "1");
  on_ui_thread([](lumo::core::testing::TreeHarness& h) {
    quotes::quote_store().symbols.set({"TLT", "SPY", "GC=F"});
    lumo::pieces::build_boxed(watchlist::header(), h.root());
    ASSERT_TRUE(
        pump_until(h, [] { return all_loaded(quotes::quote_store().symbols.get_untracked()); }));
    settle(h);
    const std::string spy_chip = *text_of("wl_chg:SPY");
    EXPECT_THAT(spy_chip, ::testing::HasSubstr("%)"));
    const lumo::core::NodeId spy_row = *lumo::core::tree::find_by_element_id("wl_row:SPY");

    quotes::cycle_chip_mode();
    settle(h);
    EXPECT_EQ(text_of("chip_mode"), "Percent");
    EXPECT_THAT(*text_of("wl_chg:SPY"), ::testing::EndsWith("%"));
    EXPECT_THAT(*text_of("wl_chg:TLT"), ::testing::EndsWith("%"));

    // Rows in name order, then in change order, keep their nodes.
    auto y_of = [](const std::string& symbol) {
      lumo::core::tree::relayout();
      const std::string id = lumo::pieces::scoped_key(watchlist::ROW_ID, symbol).text;
      // Frames are relative to the parent: add them up to the root.
      double y = 0;
      for (std::optional<lumo::core::NodeId> at = lumo::core::tree::find_by_element_id(id); at;
           at = lumo::core::tree::parent_of(*at)) {
        if (auto frame = lumo::core::tree::node_frame(*at)) y += frame->y;
      }
      return y;
    };
    auto order = [&] {
      std::vector<std::string> symbols{"TLT", "SPY", "GC=F"};
      std::ranges::sort(
          symbols, [&](const std::string& a, const std::string& b) { return y_of(a) < y_of(b); });
      return symbols;
    };
    EXPECT_THAT(order(), ::testing::ElementsAre("TLT", "SPY", "GC=F"));
    quotes::set_sort_mode(quotes::SortMode::Name);
    settle(h);
    EXPECT_THAT(order(), ::testing::ElementsAre("GC=F", "SPY", "TLT"));
    quotes::set_sort_mode(quotes::SortMode::Change);
    settle(h);
    std::vector<std::string> by_change{"TLT", "SPY", "GC=F"};
    std::ranges::stable_sort(by_change, [](const std::string& a, const std::string& b) {
      return demo_figures(a).pct() > demo_figures(b).pct();
    });
    EXPECT_EQ(order(), by_change);
    EXPECT_EQ(*lumo::core::tree::find_by_element_id("wl_row:SPY"), spy_row);
  });
}

}  // namespace
}  // namespace tickora

namespace tickora {
namespace {

// Demo data that is missing (QQQ has no document) or cut short (SPY): those rows end failed and
// look pending, the breadth counts only the symbol that loaded, and the failure says why; a
// screen reader hears which symbols failed.
TEST_F(WatchlistPage, AMissingOrTruncatedDemoDocumentFailsOnlyItsRow) {
  lumo::testing::TempDir assets("tickora-assets");
  std::filesystem::create_directories(assets.path() / "demo");
  std::filesystem::copy_file(std::string(TICKORA_ASSET_DIR) + "/demo/DIA.json",
                             assets.path() / "demo" / "DIA.json");
  {
    std::ifstream in(std::string(TICKORA_ASSET_DIR) + "/demo/SPY.json");
    const std::string whole((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(assets.path() / "demo" / "SPY.json") << whole.substr(0, whole.size() / 2);
  }
  set_env("LUMO_ASSET_ROOT", assets.path().string());
  set_env("TICKORA_DEMO", "1");
  on_ui_thread([](lumo::core::testing::TreeHarness& h) {
    quotes::quote_store().symbols.set({"SPY", "DIA", "QQQ"});
    lumo::pieces::build_boxed(watchlist::header(), h.root());
    ASSERT_TRUE(pump_until(h, [] { return all_loaded({"SPY", "DIA", "QQQ"}); }));
    settle(h);
    std::vector<std::string> said;
    for (const std::string& line : h.log().take()) {
      if (line.starts_with("announce ")) said.push_back(lumo::l10n::strip_bidi_isolates(line));
    }
    EXPECT_THAT(
        said, ::testing::UnorderedElementsAre("announce 0 The quotes of SPY could not be loaded.",
                                              "announce 0 The quotes of QQQ could not be loaded."));
    const quotes::QuoteState spy = quotes::quote_resource("SPY").state.get_untracked();
    ASSERT_NE(quotes::failure_text(spy), nullptr);
    EXPECT_THAT(*quotes::failure_text(spy), ::testing::StartsWith("SPY: malformed response"));
    EXPECT_NE(quotes::failure_text(quotes::quote_resource("QQQ").state.get_untracked()), nullptr);
    for (const char* symbol : {"SPY", "QQQ"}) {
      SCOPED_TRACE(symbol);
      EXPECT_EQ(text_of(lumo::pieces::scoped_key(watchlist::PRICE_ID, symbol).text), "\u2026");
      EXPECT_EQ(text_of(lumo::pieces::scoped_key(watchlist::CHANGE_ID, symbol).text), "");
    }
    const double dia = demo_figures("DIA").pct();
    EXPECT_EQ(text_of("breadth_up"), dia >= 0 ? "1" : "0");
    EXPECT_EQ(text_of("breadth_down"), dia >= 0 ? "0" : "1");
    EXPECT_EQ(text_of("breadth_best"), "DIA");
    EXPECT_EQ(text_of("wl_price:DIA"), lumo::format("{:.2f}", demo_figures("DIA").price));
  });
}

}  // namespace
}  // namespace tickora

namespace tickora {
namespace {

// A new quote for one symbol updates that row's price and chip and the breadth texts; every other
// row's labels receive nothing, and no row is rebuilt.
TEST_F(WatchlistPage, ANewQuoteUpdatesOnlyItsRowAndTheSummary) {
  set_env("TICKORA_DEMO", "1");
  on_ui_thread([](lumo::core::testing::TreeHarness& h) {
    const quotes::SymbolList symbols = quotes::quote_store().symbols.get_untracked();
    lumo::pieces::build_boxed(watchlist::header(), h.root());
    ASSERT_TRUE(pump_until(h, [&] { return all_loaded(symbols); }));
    settle(h);
    auto node_of = [](const lumo::core::KeyedIdDeclaration& d, const std::string& s) {
      return *lumo::core::tree::find_by_element_id(lumo::pieces::scoped_key(d, s).text);
    };
    std::map<std::string, std::pair<std::size_t, std::size_t>> before;
    std::map<std::string, lumo::core::NodeId> rows;
    for (const std::string& s : symbols) {
      before[s] = {h.widget(node_of(watchlist::PRICE_ID, s))->props_applied,
                   h.widget(node_of(watchlist::CHANGE_ID, s))->props_applied};
      rows[s] = node_of(watchlist::ROW_ID, s);
    }
    const std::size_t worst_before =
        h.widget(*lumo::core::tree::find_by_element_id("breadth_worst"))->props_applied;

    // GC=F jumps to the top of the list's changes.
    const quotes::QuoteResource gold = quotes::quote_resource("GC=F");
    quotes::Quote moved = *quotes::loaded_quote(gold.state.get_untracked());
    moved.price = moved.previous_close * 1.5;
    gold.state.set(quotes::QuoteLoaded{std::make_shared<const quotes::Quote>(moved)});
    settle(h);

    for (const std::string& s : symbols) {
      SCOPED_TRACE(s);
      EXPECT_EQ(node_of(watchlist::ROW_ID, s), rows[s]) << "the row was rebuilt";
      const std::size_t price = h.widget(node_of(watchlist::PRICE_ID, s))->props_applied;
      const std::size_t chip = h.widget(node_of(watchlist::CHANGE_ID, s))->props_applied;
      if (s == "GC=F") {
        EXPECT_EQ(price, before[s].first + 1);
        EXPECT_EQ(chip, before[s].second + 1);
      } else {
        EXPECT_EQ(price, before[s].first);
        EXPECT_EQ(chip, before[s].second);
      }
    }
    EXPECT_EQ(text_of("breadth_best"), "GC=F");
    EXPECT_EQ(text_of("wl_price:GC%3DF"), lumo::format("{:.2f}", moved.price));
    // The worst symbol did not change: its label got nothing.
    EXPECT_EQ(h.widget(*lumo::core::tree::find_by_element_id("breadth_worst"))->props_applied,
              worst_before);
  });
}

// A figure keeps its characters and gains the left-to-right isolate only in a right-to-left
// layout, where a sign or bracket would otherwise be drawn at the far end.
TEST(LtrFigure, IsolatesOnlyInARightToLeftLanguage) {
  struct Case {
    bool rtl;
    std::string figure;
    std::string shown;
  };
  const std::vector<Case> cases{
      {false, "+2.58 (0.41%)", "+2.58 (0.41%)"},
      {false, "-0.71%", "-0.71%"},
      {true, "+2.58 (0.41%)", "\u2066+2.58 (0.41%)\u2069"},
      {true, "-0.71%", "\u2066-0.71%\u2069"},
      {true, "\u22121.23", "\u2066\u22121.23\u2069"},
      {true, "1234.50", "\u20661234.50\u2069"},
      {true, "", ""},
      {false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(lumo::format("{} {}", c.rtl ? "rtl" : "ltr", c.figure));
    lumo::testing::isolated([&] {
      lumo::l10n::set_locale_tag(c.rtl ? "ar" : "en");
      EXPECT_EQ(pages::ltr_figure(c.figure), c.shown);
    });
  }
}

// The chip's label carries the isolate in a right-to-left language and the bare text otherwise.
TEST_F(WatchlistPage, ChipTextIsIsolatedOnlyRightToLeft) {
  set_env("TICKORA_DEMO", "1");
  for (const bool rtl : {false, true}) {
    SCOPED_TRACE(rtl ? "rtl" : "ltr");
    on_ui_thread([rtl](lumo::core::testing::TreeHarness& h) {
      lumo::l10n::set_locale_tag(rtl ? "ar" : "en");
      quotes::quote_store().symbols.set({"SPY"});
      lumo::pieces::build_boxed(watchlist::header(), h.root());
      ASSERT_TRUE(pump_until(h, [] { return all_loaded({"SPY"}); }));
      settle(h);
      const DemoFigures f = demo_figures("SPY");
      const double diff = f.price - f.previous_close;
      const std::string chip = lumo::format("{}{:.2f} ({:.2f}%)", diff >= 0 ? "+" : "\u2212",
                                            std::fabs(diff), std::fabs(f.pct()));
      const auto node = lumo::core::tree::find_by_element_id(
          lumo::pieces::scoped_key(watchlist::CHANGE_ID, "SPY").text);
      ASSERT_TRUE(node.has_value());
      EXPECT_EQ(lumo::core::tree::node_value(*node)->text, rtl ? "\u2066" + chip + "\u2069" : chip);
    });
  }
}

}  // namespace
}  // namespace tickora
