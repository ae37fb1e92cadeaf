// The framework-drawn settings page in the real program's window (the run entry with the GTK
// renderer), in light and dark, left to right and right to left.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "../../examples/demo_settings.hpp"
#include "lumo/settings/views.hpp"
#include "store_fixture.hpp"
#include "window_run.hpp"

namespace lumo::settings {
namespace {

using pieces::window_test::capture;
using pieces::window_test::label_texts;
using pieces::window_test::origin_in;
using pieces::window_test::Step;
using pieces::window_test::widget_of_id;

struct Look {
  const char* name;
  const char* theme;
  const char* locale;
  bool rtl;
};

class DrawnSettings : public prefs::testing::StoreTest,
                      public ::testing::WithParamInterface<Look> {};

TEST_P(DrawnSettings, DataPage) {
  const Look look = GetParam();
  set_env("LUMO_THEME", look.theme);
  set_env("LUMO_LOCALE", look.locale);
  auto counters = std::make_shared<demo::Counters>();
  pieces::window_test::run_window(
      640, 900,
      [counters](core::NodeId root) {
        auto settings = demo::install(counters);
        (void)pieces::build_boxed(page_view(*settings->visible_page("data"), true), root);
      },
      {
          Step{"page shown",
               [] {
                 return widget_of_id("demo_toggle") != nullptr &&
                        gtk_widget_get_mapped(widget_of_id("demo_toggle"));
               },
               [look] {
                 GtkWidget* window = widget_of_id("prefs_group:data");
                 ASSERT_NE(window, nullptr);
                 const std::vector<std::string> texts = label_texts(window);
                 for (const char* text : {"Source", "Demo data", "Interval", "30 s", "Retries", "2",
                                          "42 requests today"}) {
                   EXPECT_NE(std::ranges::find(texts, text), texts.end()) << text;
                 }
                 // The switch sits at the row's end: right of the label left to right, left of
                 // it right to left.
                 auto toggle = origin_in(widget_of_id("demo_toggle"), window);
                 auto retries = origin_in(widget_of_id("pref_increment:retries"), window);
                 ASSERT_TRUE(toggle && retries);
                 EXPECT_EQ(toggle->x < gtk_widget_get_width(window) / 2.0, look.rtl);
                 EXPECT_EQ(retries->x < gtk_widget_get_width(window) / 2.0, look.rtl);
                 auto pixels = capture(std::string("drawn_data_") + look.name + ".png");
                 const auto px = pixels.at(pixels.width - 8, pixels.height - 8);
                 EXPECT_EQ((px.r + px.g + px.b) / 3 < 128, std::string(look.theme) == "dark");
               }},
          Step{"switch flipped", nullptr,
               [] {
                 GtkWidget* toggle = widget_of_id("demo_toggle");
                 ASSERT_TRUE(GTK_IS_SWITCH(toggle));
                 gtk_switch_set_active(GTK_SWITCH(toggle), TRUE);
               }},
          Step{"preference written", [] { return demo::kDemo.signal().get_untracked(); }, {}},
      });
  // The run entry names the application (and so its store file) after the process.
  prefs::typed::flush();
  const auto file = store().parent_path() /
                    ("dev.lumo.PiecesWindowTest.p" + std::to_string(::getpid()) + ".store");
  std::ifstream in(file);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "tickora.demo=true\n");
}

INSTANTIATE_TEST_SUITE_P(Looks, DrawnSettings,
                         ::testing::Values(Look{"light_en", "light", "en", false},
                                           Look{"dark_en", "dark", "en", false},
                                           Look{"light_ar", "light", "ar", true},
                                           Look{"dark_ar", "dark", "ar", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumo::settings
