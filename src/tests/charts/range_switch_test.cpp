// A range switch of the detail page's price chart and volume bars, animated as in the window: on a
// document of normal length the charts move to the new range over frames; on a valid document of
// 84 000 rows they show the new range at the first frame after the switch, starting no transition
// that would draw every frame again.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "chart_test_support.hpp"
#include "charts/price_chart.hpp"
#include "lumo/charts/chart_view.hpp"
#include "lumo/reactive/runtime.hpp"
#include "quotes/json_reader.hpp"
#include "quotes/quote.hpp"

namespace tickora::charts {
namespace {

using testing::chart_document;
using testing::in_english;

// A frame clock driven by the test.
class FakeClock : public lumo::charts::FrameClock {
 public:
  std::uint64_t add_frame_callback(std::function<bool(double)> cb) override {
    callbacks_[++next_] = std::move(cb);
    return next_;
  }
  void cancel_frame_callback(std::uint64_t id) override { callbacks_.erase(id); }
  std::size_t pending() const { return callbacks_.size(); }

 private:
  std::map<std::uint64_t, std::function<bool(double)>> callbacks_;
  std::uint64_t next_ = 0;
};

struct Charts {
  QuoteStateSignal state;
  lumo::reactive::Signal<std::uint32_t> range = lumo::reactive::Signal<std::uint32_t>::create(3);
  FakeClock clock;
  std::vector<std::pair<lumo::charts::ChartState, double>> charts;  // with their heights

  explicit Charts(quotes::Quote quote)
      : state(QuoteStateSignal::create(testing::loaded(std::move(quote)))) {
    auto animated = [this](lumo::charts::ChartDescription d) {
      lumo::charts::ChartState s = lumo::charts::ChartState::create(std::move(d));
      s.animation = lumo::charts::AnimationSpec{{lumo::charts::EasingCurve::Kind::EaseInOut}, 300};
      s.clock = &clock;
      return s;
    };
    charts.emplace_back(
        animated(price_chart_description(state, range, lumo::reactive::Signal<bool>::create(false),
                                         lumo::charts::ReadOutSignal::create(std::nullopt))),
        280);
    charts.emplace_back(animated(volume_chart_description(state, range)), 56);
    draw();
  }

  void draw() {
    lumo::reactive::Runtime::flush_now();
    for (auto& [chart, height] : charts) {
      lumo::charts::DrawList list;
      lumo::charts::chart_draw(chart, list, 900, height);
    }
  }
};

TEST(RangeSwitch, AHugeDocumentShowsTheNewRangeAtTheNextFrame) {
  in_english([] {
    struct Case {
      std::size_t rows;
      bool animated;
    };
    for (const Case c : {Case{500, true}, Case{84000, false}}) {
      SCOPED_TRACE(c.rows);
      const std::string document = chart_document(c.rows);
      ASSERT_LT(document.size(), quotes::detail::kMaxDocumentBytes);
      auto quote = quotes::parse_chart(document, "HUGE");
      ASSERT_TRUE(quote.has_value()) << quote.error();
      ASSERT_EQ(quote->closes.size(), c.rows);
      Charts page(std::move(*quote));
      // The price chart grows in when first shown (a year of sessions).
      EXPECT_EQ(page.clock.pending(), 1u);

      page.range.set(4);  // "All"
      page.draw();
      EXPECT_EQ(page.clock.pending(), c.animated ? 2u : 0u);
      for (const auto& [chart, height] : page.charts) {
        const lumo::charts::TransitionState& t = *chart.transition;
        ASSERT_TRUE(t.displayed && t.target);
        EXPECT_EQ(t.running.has_value(), c.animated);
        // What the frame shows: the new range's marks themselves, or the first frame of a move
        // towards them.
        EXPECT_EQ(t.displayed == t.target, !c.animated);
        // Every session, or what each drawn column shows of them: at most four a column.
        EXPECT_EQ(t.target->reduced, !c.animated);
        if (c.animated) {
          EXPECT_GE(t.target->marks.size(), c.rows);
        } else {
          EXPECT_LT(t.target->marks.size(), 4 * 900 / lumo::charts::kDrawColumn + 8);
        }
      }
    }
  });
}

}  // namespace
}  // namespace tickora::charts
