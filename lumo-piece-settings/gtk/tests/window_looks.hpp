#pragma once
// The looks the settings window tests run in (light and dark, left to right and right to left),
// and the store fixture that puts the window in one.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "lumo/gtk/window_capture.hpp"
#include "store_fixture.hpp"

namespace lumo::settings::looks {

struct Look {
  const char* name;
  const char* theme;
  const char* locale;
  const char* general;  // the general page's title in that locale
  bool rtl;
  [[nodiscard]] bool dark() const { return std::string(theme) == "dark"; }
};

inline const Look kLooks[] = {
    {"light_en", "light", "en", "General", false},
    {"dark_en", "dark", "en", "General", false},
    {"light_ar", "light", "ar", "عام", true},
    {"dark_ar", "dark", "ar", "عام", true},
};

// A case reads as its look's name in the test's name and messages.
inline void PrintTo(const Look& look, std::ostream* os) {
  *os << look.name;
}
inline std::string look_name(const ::testing::TestParamInfo<Look>& info) {
  return info.param.name;
}

// A private store, with the theme and locale of the test's look.
class LookTest : public prefs::testing::StoreTest, public ::testing::WithParamInterface<Look> {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    set_env("LUMO_THEME", GetParam().theme);
    set_env("LUMO_LOCALE", GetParam().locale);
  }
};

// Whether a captured pixel belongs to a dark surface.
inline bool reads_dark(const ::lumo::gtk::WindowPixels::Rgba& px) {
  return (px.r + px.g + px.b) / 3 < 128;
}

}  // namespace lumo::settings::looks
