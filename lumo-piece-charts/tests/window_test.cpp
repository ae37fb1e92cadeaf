// The chart piece in the real program's window on GTK: its labels are measured by GTK's text
// layout, not by the estimate that charts fall back to when nothing can measure.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chart_fixtures.hpp"
#include "lumo/charts/chart_view.hpp"
#include "lumo/charts/piece.hpp"
#include "lumo/charts/text_measure.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/application.hpp"
#include "window_run.hpp"

namespace lumo::charts {
namespace {

using pieces::window_test::capture;
using pieces::window_test::run_window;
using pieces::window_test::Step;
using testing::num;
using testing::text;

// Bars over categories written in wide capitals: an estimate of 0.6 x the size per character
// takes each label for about two thirds of its real width.
ChartDescription wide_labels() {
  ChartDescription d(
      [] {
        std::vector<ChartSeries> marks;
        for (int i = 1; i <= 8; ++i) {
          const std::string label = "WMW" + std::to_string(i);
          marks.push_back(ChartSeries::bar({"quarter", ChartValue::of_text(label)},
                                           num("sales", 3 + (i * 7) % 5)));
        }
        return marks;
      },
      testing::palette_color);
  d.animation.reset();
  return d;
}

GtkWidget* find_drawing_area(GtkWidget* widget) {
  if (GTK_IS_DRAWING_AREA(widget)) return widget;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* found = find_drawing_area(c)) return found;
  }
  return nullptr;
}

// GTK's width of a text in the chart's font, through the tree's own measuring service.
double gtk_width(const std::string& label, const FontSpec& font) {
  core::FontSpec spec;
  spec.family = font.family.value_or("");
  spec.size = font.size;
  spec.weight = 400;
  std::optional<core::TextMetrics> m = core::tree::try_measure_text(label, spec);
  EXPECT_TRUE(m.has_value());
  return m ? m->logical.width : 0.0;
}

// At a narrow width the chart keeps only the x labels that fit; laid side by side at the widths
// GTK gives them, the kept labels do not overlap. With labels sized by the estimate they would.
TEST(ChartWindow, AxisLabelsMeasuredByGtkDoNotOverlapAtANarrowWidth) {
  const ChartDescription description = wide_labels();
  GtkWidget* area = nullptr;
  std::vector<Step> steps;
  steps.push_back({"the chart is painted",
                   [&] {
                     area = find_drawing_area(gtk::main_root_widget());
                     return area != nullptr && gtk_widget_get_width(area) > 100;
                   },
                   [&] {
                     const FontSpec font = description.font();
                     // The chart's own answers come from GTK: the cache holds only measured texts
                     // (an estimate is never cached), and a label's width is GTK's, not 0.6 x size
                     // x 4.
                     EXPECT_GT(text_measure_cache_size(), 0u);
                     EXPECT_DOUBLE_EQ(measure_text("WMW1", font).width, gtk_width("WMW1", font));
                     EXPECT_GT(gtk_width("WMW1", font),
                               estimate_text_metrics("WMW1", font.size).width + 4);

                     // The chart's draw at the canvas's size, as its redraw makes it on this
                     // thread.
                     DrawList list;
                     chart_draw_static(description, {}, list, false, gtk_widget_get_width(area),
                                       gtk_widget_get_height(area));
                     std::vector<std::pair<double, double>> spans;
                     for (const core::DrawCommand& c : list) {
                       const auto* t = c.get_if<core::DrawCommand::Text>();
                       if (t == nullptr || t->text.rfind("WMW", 0) != 0) continue;
                       const double w = gtk_width(t->text, font);
                       spans.emplace_back(t->x - w / 2, t->x + w / 2);
                     }
                     ASSERT_GE(spans.size(), 2u);
                     EXPECT_LT(spans.size(), 8u) << "at this width not every label fits";
                     std::ranges::sort(spans);
                     for (std::size_t i = 1; i < spans.size(); ++i) {
                       EXPECT_LE(spans[i - 1].second, spans[i].first)
                           << "labels " << i - 1 << " and " << i << " overlap";
                     }
                     capture("narrow_chart.png");
                   }});
  run_window(
      330, 260, [&](core::NodeId root) { (void)ChartPiece{description}.build(root); },
      std::move(steps));
}

}  // namespace
}  // namespace lumo::charts
