// The Symbols page of the real program's window under Xvfb, opened by its deep link, in four
// locales, light and dark, compact and wide: its controls in their order and their labels in the
// window's language.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/base/format.hpp"
#include "lumo/pieces/lists/scoped_key.hpp"
#include "tests/app/harness.hpp"

namespace tickora::manage_window {
namespace {

using namespace app_test;

std::vector<std::string> manage_ids() {
  std::vector<std::string> ids{"sym_rows",   "sym_field",  "sym_add",     "preset_picker",
                               "preset_add", "sym_status", "demo_notice", "nav"};
  for (const std::string& s : kDefaultSymbols) {
    ids.push_back(lumo::pieces::scoped_key(lumo::core::KeyedIdDeclaration{"sym_row"}, s).text);
  }
  return ids;
}

struct Look {
  const char* tag;
  const char* locale;
  const char* theme;
  const char* window;
  const char* add;         // the add button's label; none: not checked
  const char* preset_add;  // the suggestion's add button's label; none: not checked
  bool rtl;
};

class ManageWindow : public ::testing::TestWithParam<Look> {};

// The list, the field and its button, the suggestions and the status line, top to bottom; right
// to left the add button hugs the right side of its card.
TEST_P(ManageWindow, ShowsTheControlsInOrderInEveryLook) {
  const Look& look = GetParam();
  Seen s;
  std::vector<Stage> stages;
  stages.push_back(
      {quotes_settled,
       [&s, &look] { s = observe(manage_ids(), lumo::format("manage_{}.png", look.tag)); }, 5});
  ASSERT_TRUE(run_stages({.locale = look.locale,
                          .theme = look.theme,
                          .window = look.window,
                          .deeplink = "manage",
                          .reduce_motion = false},
                         std::move(stages)));
  EXPECT_EQ(s.texts.at("sym_status"), "");
  EXPECT_TRUE(s.frames.contains("sym_rows"));
  EXPECT_TRUE(s.frames.contains("sym_field"));
  // The add button sits below the field, the status line below everything.
  EXPECT_GT(s.frames.at("sym_add").y, s.frames.at("sym_field").y);
  EXPECT_GT(s.frames.at("sym_status").y, s.frames.at("preset_add").y);
  EXPECT_GT(s.frames.at("sym_field").y, s.frames.at("sym_rows").y);
  if (look.add != nullptr) {
    EXPECT_EQ(s.texts.at("sym_add"), look.add);
  }
  if (look.preset_add != nullptr) {
    EXPECT_EQ(s.texts.at("preset_add"), look.preset_add);
  }
  if (look.rtl) {
    EXPECT_GT(s.frames.at("sym_add").x, s.root_width / 2);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Looks, ManageWindow,
    ::testing::Values(
        Look{"en_light_wide", "en", "light", "1200x1000", "Add", "Add selected", false},
        Look{"ar_dark_compact", "ar", "dark", "420x1000", "إضافة", nullptr, true},
        Look{"fr_light_compact", "fr", "light", "420x1000", nullptr, "Ajouter la sélection", false},
        Look{"zh_dark_wide", "zh-CN", "dark", "1200x1000", "添加", nullptr, false}),
    [](const ::testing::TestParamInfo<Look>& info) { return std::string(info.param.tag); });

}  // namespace
}  // namespace tickora::manage_window
