// Watchlist rows in the real program's window under Xvfb, fed by documents of the data source
// (demo documents in an asset folder of the test): a price far outside any real one and a name
// with bidirectional overrides leave the row as a person would expect it, like a row of ordinary
// figures beside it.

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "lumo/core/tree.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/lists/scoped_key.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "pages/watchlist/watchlist.hpp"
#include "quotes/store.hpp"
#include "res/locales.hpp"
#include "state/scene.hpp"
#include "window_run.hpp"

namespace tickora {
namespace {

using lumo::pieces::window_test::capture;
using lumo::pieces::window_test::run_window;
using lumo::pieces::window_test::Step;
using lumo::pieces::window_test::widget_of_id;

// A demo document of two sessions whose last close is `price`, named by `name` (JSON text).
void write_document(const std::filesystem::path& folder, const std::string& symbol,
                    const std::string& name, const std::string& price) {
  std::filesystem::create_directories(folder / "demo");
  std::ofstream(folder / "demo" / (symbol + ".json"))
      << R"({"chart":{"error":null,"result":[{"meta":{"regularMarketPrice":)" << price
      << R"(,"shortName":)" << name
      << R"(},"timestamp":[1700000000,1700086400],"indicators":{"quote":[{"close":[100,)" << price
      << "]}]}}]}}";
}

GtkWidget* row_of(const std::string& symbol) {
  return widget_of_id(lumo::pieces::scoped_key(watchlist::ROW_ID, symbol).text);
}

GtkWidget* price_of(const std::string& symbol) {
  return widget_of_id(lumo::pieces::scoped_key(watchlist::PRICE_ID, symbol).text);
}

// The row's mapped label whose text contains `part`.
GtkWidget* label_in(GtkWidget* row, std::string_view part) {
  std::vector<GtkWidget*> labels;
  lumo::pieces::window_test::collect_labels(row, labels);
  for (GtkWidget* label : labels) {
    if (std::string_view(gtk_label_get_text(GTK_LABEL(label))).find(part) != std::string::npos) {
      return label;
    }
  }
  return nullptr;
}

bool loaded(const char* symbol) {
  return quotes::loaded_quote(quotes::quote_resource(symbol).state.get_untracked()) != nullptr;
}

TEST(WatchlistRowWindow, AHugePriceAndOverridesInTheNameKeepTheRowAsItIs) {
  lumo::testing::TempDir prefs("watchlist-row");
  lumo::testing::TempDir assets("watchlist-row-assets");
  write_document(assets.path(), "HUGE", R"("\u202EHuge Holdings \u2067Group")", "1.7e308");
  write_document(assets.path(), "CALM", R"("Calm Holdings Group")", "100.5");
  lumo::testing::ScopedEnv env{{"TICKORA_DEMO", "1"},
                               {"TICKORA_MOCK", std::nullopt},
                               {"LUMO_ASSET_ROOT", assets.path().string()},
                               {"LUMO_PREFS_DIR", prefs.path().string()},
                               {"LUMO_REDUCE_MOTION", "1"},
                               {"LUMO_LOCALE", "en"}};
  run_window(
      // Wide enough for an ordinary row's figures on one line each.
      720, 400,
      [](lumo::core::NodeId root) {
        res::locales::install();
        lumo::reactive::provide_context(lumo::reactive::Runtime::current_owner(), Scene::create());
        std::vector<lumo::pieces::PiecePtr> rows;
        rows.push_back(watchlist::symbol_row("HUGE"));
        rows.push_back(watchlist::symbol_row("CALM"));
        lumo::pieces::build_piece(lumo::pieces::Column{std::move(rows), 10}, root);
      },
      {
          Step{"both rows loaded",
               [] { return loaded("HUGE") && loaded("CALM") && row_of("HUGE") != nullptr; },
               [] {
                 capture("watchlist_row_huge.png");
                 GtkWidget* huge = row_of("HUGE");
                 GtkWidget* calm = row_of("CALM");
                 ASSERT_NE(calm, nullptr);
                 // The price is written short and sits inside the row.
                 GtkWidget* price = price_of("HUGE");
                 ASSERT_TRUE(GTK_IS_LABEL(price));
                 EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(price)), "1.70e+308");
                 graphene_rect_t at;
                 ASSERT_TRUE(gtk_widget_compute_bounds(price, huge, &at));
                 EXPECT_LE(at.origin.x + at.size.width, gtk_widget_get_width(huge));
                 EXPECT_LT(at.size.width, gtk_widget_get_width(huge) / 3.0);
                 // The name is shown without its controls, whole on one line, as the ordinary
                 // row's name is; the rows are equally high.
                 GtkWidget* name = label_in(huge, "Holdings");
                 GtkWidget* calm_name = label_in(calm, "Holdings");
                 ASSERT_NE(name, nullptr);
                 ASSERT_NE(calm_name, nullptr);
                 EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(name)), "Huge Holdings Group");
                 int natural_width = 0;
                 gtk_widget_measure(name, GTK_ORIENTATION_HORIZONTAL, -1, nullptr, &natural_width,
                                    nullptr, nullptr);
                 EXPECT_GE(gtk_widget_get_width(name), natural_width) << "the name is squeezed";
                 EXPECT_EQ(gtk_widget_get_height(name), gtk_widget_get_height(calm_name));
                 EXPECT_EQ(gtk_widget_get_height(huge), gtk_widget_get_height(calm));
               }},
      });
}

}  // namespace
}  // namespace tickora
