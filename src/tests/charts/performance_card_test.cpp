// The performance card's read-out lines.

#include "charts/performance_card.hpp"

#include <gtest/gtest.h>

#include "chart_test_support.hpp"

namespace tickora::watchlist {
namespace {

using lumo::charts::ReadOut;
using lumo::charts::ReadOutRow;
using lumo::l10n_ui::Text;

// Expected strings are resolved from the same message keys under the same English locale, so the
// checks pin the key and its arguments, not the catalog's wording.
TEST(HoverReadout, NoneRecordAndEmptyRecord) {
  charts::testing::in_english([] {
    const Text none = Text::message("wl_risk_none");
    EXPECT_EQ(hover_readout(std::nullopt, none), Text::message("wl_risk_none").resolve());
    // A second key shows that the fallback is the caller's text, not one fixed message.
    EXPECT_EQ(hover_readout(std::nullopt, Text::message("wl_corr_none")),
              Text::message("wl_corr_none").resolve());

    ReadOut hovered;
    hovered.title = "18%";
    hovered.rows.push_back(ReadOutRow{"SPY", "12%", {}, 0, 0, 12});
    // The second row must leave no trace: the expected line takes symbol and return from the first
    // row, SPY at 12%, and the volatility from the title, 18%.
    hovered.rows.push_back(ReadOutRow{"QQQ", "30%", {}, 0, 0, 30});
    EXPECT_EQ(hover_readout(hovered, none), Text::message("wl_risk_readout")
                                                .arg("ret", "12%")
                                                .arg("symbol", "SPY")
                                                .arg("vol", "18%")
                                                .resolve());
    // A record without entries: empty symbol and return, the heading as the volatility.
    ReadOut bare;
    bare.title = "7%";
    EXPECT_EQ(hover_readout(bare, none), risk_readout_text("", "", "7%").resolve());
    // The arguments go in as ret, symbol, vol.
    const Text text = risk_readout_text("a", "b", "c");
    // ASSERT rather than EXPECT: a wrong count leaves the lambda before the indexing below could
    // run past the end.
    ASSERT_EQ(text.args().size(), 3u);
    EXPECT_EQ(text.args()[0].first, "ret");
    EXPECT_EQ(text.args()[1].first, "symbol");
    EXPECT_EQ(text.args()[2].first, "vol");
  });
}

}  // namespace
}  // namespace tickora::watchlist
