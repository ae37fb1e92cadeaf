// The price chart's hover read-out on a two-year daily series: it names the hovered session with
// its day and the close with its cents, and each average with its own value, under the names the
// legend beside the chart gives them in the language shown, each with its line's colour.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "chart_test_support.hpp"
#include "charts/price_chart.hpp"
#include "charts/ranges.hpp"
#include "lumo/charts/chart_value.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/testing/recording_renderer.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/l10n/format.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "pages/detail/detail_page.hpp"
#include "res/locales.hpp"
#include "state/scene.hpp"

namespace tickora::charts {
namespace {

using lumo::reactive::Runtime;

TEST(PriceReadOut, NamesTheSessionAndItsPriceInTheLanguageShown) {
  for (const char* locale : {"en", "fr", "zh-CN"}) {
    SCOPED_TRACE(locale);
    lumo::testing::TempDir prefs("read-out");
    lumo::testing::ScopedEnv env{{"LUMO_PREFS_DIR", prefs.path().string()}};
    lumo::testing::isolated([locale] {
      res::locales::install();
      lumo::l10n::set_locale_tag(locale);
      using lumo::l10n_ui::Text;
      const std::string price = Text::message("axis_price").resolve();
      const std::string sma20 = Text::message("overlay_sma20").resolve();
      const std::string sma50 = Text::message("overlay_sma50").resolve();
      if (std::string(locale) != "en") {
        EXPECT_NE(price, "Price");
        EXPECT_NE(sma20, "20-day");
      }
      lumo::core::testing::TreeHarness h(900, 400);
      const Scene scene = Scene::create();
      lumo::reactive::provide_context(Runtime::current_owner(), scene);
      scene.range.set(4);  // two years
      quotes::quote_store().overlay.set(true);
      // 500 sessions with cents, so that no axis step shows them.
      std::vector<double> closes;
      for (int i = 0; i < 500; ++i) closes.push_back(150 + 10 * std::sin(i / 30.0) + 0.37);
      const quotes::Quote quote = testing::quote_of(closes);
      const auto state = QuoteStateSignal::create(testing::loaded(quote));
      const auto hover =
          lumo::reactive::Signal<std::optional<lumo::charts::ReadOut>>::create(std::nullopt);
      lumo::pieces::build_boxed(price_chart_view(state, hover), h.root());
      lumo::core::tree::relayout();
      const lumo::core::NodeId canvas =
          *lumo::core::tree::native_node(*lumo::core::tree::find_by_element_id("price_chart"));
      lumo::core::dispatch_event(canvas.bits(), lumo::core::ev::Resized{900, 280});
      Runtime::drain();

      std::string previous_title;
      for (double x : {300.0, 500.0}) {
        lumo::core::testing::emit(
            *h.widget(canvas), lumo::core::ev::Hovered{x, 140, lumo::core::GesturePhase::Changed});
        Runtime::drain();
        const std::optional<lumo::charts::ReadOut> read = hover.get_untracked();
        ASSERT_TRUE(read.has_value());
        // The title is one session's date with its day.
        std::optional<std::size_t> session;
        for (std::size_t i = 0; i < quote.dates.size(); ++i) {
          const double t = *lumo::charts::parse_iso_date(quote.dates[i]);
          if (lumo::l10n::format_datetime(lumo::l10n::DateTimeStyle::YearMonthDay, t) ==
              read->title) {
            session = i;
          }
        }
        ASSERT_TRUE(session.has_value()) << read->title;
        EXPECT_NE(read->title, previous_title) << "the read-out follows the pointer";
        previous_title = read->title;
        std::map<std::string, std::string> rows;
        std::map<std::string, lumo::core::Color> colours;
        for (const auto& row : read->rows) {
          rows[row.label] = row.value_text;
          colours[row.label] = row.colour;
        }
        EXPECT_EQ(rows.size(), 3u) << ::testing::PrintToString(rows);
        EXPECT_EQ(rows[price], lumo::l10n::format_number(2, closes[*session]));
        EXPECT_EQ(rows[sma20],
                  lumo::l10n::format_number(2, *quotes::moving_average(closes, 20)[*session]));
        EXPECT_EQ(rows[sma50],
                  lumo::l10n::format_number(2, *quotes::moving_average(closes, 50)[*session]));
        // Each row's swatch is its line's colour: the close line in the trend's colour (the
        // window rises from its first close to its last), the averages in theirs.
        // The box draws the swatch opaque; a fading mark's alpha does not matter.
        const auto rgb = [](lumo::core::Color c) { return std::tuple{c.r, c.g, c.b}; };
        const bool rising = closes.back() >= closes.front();
        EXPECT_EQ(rgb(colours[price]), rgb(rising ? up() : down()));
        EXPECT_EQ(rgb(colours[sma20]), rgb(average20()));
        EXPECT_EQ(rgb(colours[sma50]), rgb(average50()));
      }
      lumo::core::testing::emit(*h.widget(canvas),
                                lumo::core::ev::Hovered{500, 140, lumo::core::GesturePhase::Ended});
      Runtime::drain();
      EXPECT_FALSE(hover.get_untracked().has_value());
    });
  }
}

// The daily moves panel's x-axis title follows a change of language while it is shown, as its
// other texts do: after French then English, the canvas draws the English title and no longer the
// French one.
TEST(DailyMovesPanel, AxisTitleFollowsALiveChangeOfLanguage) {
  lumo::testing::TempDir prefs("moves-title");
  lumo::testing::ScopedEnv env{{"LUMO_PREFS_DIR", prefs.path().string()}};
  lumo::testing::isolated([] {
    res::locales::install();
    lumo::l10n::set_locale_tag("fr");
    using lumo::l10n_ui::Text;
    const std::string french = Text::message("axis_return").resolve();
    lumo::core::testing::TreeHarness h(900, 400);
    const Scene scene = Scene::create();
    lumo::reactive::provide_context(Runtime::current_owner(), scene);
    const auto state =
        QuoteStateSignal::create(testing::loaded(testing::quote_of(testing::ramp(300))));
    const auto profile =
        lumo::reactive::Signal<std::optional<lumo::charts::ReadOut>>::create(std::nullopt);
    lumo::pieces::build_boxed(::tickora::detail_page::analysis_panel(
                                  state, profile, ::tickora::detail_page::Analysis::DailyMoves),
                              h.root());
    lumo::core::tree::relayout();
    const lumo::core::NodeId canvas =
        *lumo::core::tree::native_node(*lumo::core::tree::find_by_element_id("analysis_returns"));
    lumo::core::dispatch_event(canvas.bits(), lumo::core::ev::Resized{900, 200});
    Runtime::drain();
    auto drawn = [&h, canvas] {
      std::vector<std::string> out;
      const auto& list = h.widget(canvas)->drawing;
      if (!list) return out;
      for (const lumo::core::DrawCommand& c : *list) {
        if (const auto* t = c.get_if<lumo::core::DrawCommand::Text>()) {
          out.push_back(lumo::l10n::strip_bidi_isolates(t->text));
        }
      }
      return out;
    };
    ASSERT_TRUE(std::ranges::contains(drawn(), french)) << ::testing::PrintToString(drawn());
    lumo::l10n::set_locale_tag("en");
    Runtime::drain();
    lumo::core::tree::relayout();
    Runtime::drain();
    const std::vector<std::string> english = drawn();
    EXPECT_TRUE(std::ranges::contains(english, std::string("One-session move")))
        << ::testing::PrintToString(english);
    EXPECT_FALSE(std::ranges::contains(english, french)) << ::testing::PrintToString(english);
  });
}

}  // namespace
}  // namespace tickora::charts
