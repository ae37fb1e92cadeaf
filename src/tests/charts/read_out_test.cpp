// The price chart's hover read-out on a two-year daily series: it names the hovered session with
// its day and the close with its cents, and each average with its own value.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "chart_test_support.hpp"
#include "charts/price_chart.hpp"
#include "lib/scene.hpp"
#include "lumo/charts/chart_value.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/testing/recording_renderer.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/l10n/format.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "pages/detail/detail_page.hpp"

namespace tickora::charts {
namespace {

using lumo::reactive::Runtime;

TEST(PriceReadOut, NamesTheSessionAndItsPrice) {
  lumo::testing::TempDir prefs("read-out");
  lumo::testing::ScopedEnv env{{"LUMO_PREFS_DIR", prefs.path().string()}};
  testing::in_english([] {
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
      lumo::core::testing::emit(*h.widget(canvas),
                                lumo::core::ev::Hovered{x, 140, lumo::core::GesturePhase::Changed});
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
      for (const auto& row : read->rows) rows[row.label] = row.value_text;
      EXPECT_EQ(rows["Price"], lumo::l10n::format_number(2, closes[*session]));
      EXPECT_EQ(rows["20-day"],
                lumo::l10n::format_number(2, *quotes::moving_average(closes, 20)[*session]));
      EXPECT_EQ(rows["50-day"],
                lumo::l10n::format_number(2, *quotes::moving_average(closes, 50)[*session]));
    }
    lumo::core::testing::emit(*h.widget(canvas),
                              lumo::core::ev::Hovered{500, 140, lumo::core::GesturePhase::Ended});
    Runtime::drain();
    EXPECT_FALSE(hover.get_untracked().has_value());
  });
}

}  // namespace
}  // namespace tickora::charts
