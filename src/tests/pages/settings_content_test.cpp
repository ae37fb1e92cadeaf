// The settings content: its rows in order with their ids and bindings, the language list in each
// language, and the two actions.

#include "app_shell/settings_content.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "pages_fixture.hpp"
#include "quotes/preferences.hpp"
#include "quotes/store.hpp"

namespace tickora {
namespace {

using testing::PagesTest;

// The expected rows are one flat table in page order. Each entry names its section, and the loop
// finds the row inside that section by counting.
TEST(SettingsContent, TheDataPageHoldsItsFourRowsInOrder) {
  const SettingsContent content = settings_content();
  const SettingsPageSpec& page = content.data_page;
  EXPECT_EQ(page.id, "data");
  EXPECT_EQ(page.title, "settings_data_section");
  EXPECT_EQ(page.icon, 8u);
  // ASSERT rather than EXPECT: a wrong count ends the test here, before sections 0 to 2 are
  // indexed below.
  ASSERT_EQ(page.sections.size(), 3u);
  EXPECT_EQ(page.sections[0].title, "settings_proxy_section");
  EXPECT_FALSE(page.sections[1].title.has_value());
  EXPECT_EQ(page.sections[0].footer, "settings_proxy_hint");
  EXPECT_EQ(page.sections[1].footer, "settings_demo_hint");
  EXPECT_EQ(page.sections[2].footer, "settings_refresh_hint");
  struct Row {
    std::size_t section;
    SettingsRowKind kind;
    const char* label;
    const char* id;
    std::optional<std::string_view> preference;
  };
  const Row expected[] = {
      {0, SettingsRowKind::Text, "settings_proxy_label", "proxy_field", "tickora.proxy"},
      {0, SettingsRowKind::Action, "settings_proxy_direct", "proxy_direct", std::nullopt},
      {1, SettingsRowKind::Switch, "settings_demo_label", "demo_toggle", "tickora.demo"},
      {2, SettingsRowKind::Action, "settings_refresh", "refresh_all", std::nullopt},
  };
  // Next unread row of each section. The second entry, proxy_direct, finds at[0] already at 1 and
  // so reads row 1 of section 0, while demo_toggle still starts at row 0 of section 1. A section
  // with too few rows makes rows.at() throw, which fails the test instead of reading past the end.
  std::size_t at[3] = {0, 0, 0};
  for (const Row& r : expected) {
    SCOPED_TRACE(r.id);
    const SettingsRowSpec& row = page.sections[r.section].rows.at(at[r.section]++);
    EXPECT_EQ(row.kind, r.kind);
    EXPECT_EQ(row.label, r.label);
    EXPECT_EQ(row.element_id, r.id);
    EXPECT_EQ(row.preference, r.preference);
    // Compared as booleans, so this fails both for an Action row without a callback and for a Text
    // or Switch row that has one. The placeholder check works the same way for Text rows.
    EXPECT_EQ(static_cast<bool>(row.action), r.kind == SettingsRowKind::Action);
    EXPECT_EQ(row.placeholder.has_value(), r.kind == SettingsRowKind::Text);
  }
  // Only the two ends are pinned, so the host in the sample can change without touching this test.
  EXPECT_THAT(std::string(PROXY_PLACEHOLDER), ::testing::StartsWith("https://"));
  EXPECT_THAT(std::string(PROXY_PLACEHOLDER), ::testing::EndsWith("/raw?url=%u"));
}

TEST(SettingsContent, LanguagesAreNamedInTheirOwnLanguage) {
  const SettingsContent content = settings_content();
  std::vector<std::pair<std::string, std::string>> got;
  for (const LanguageChoice& l : content.languages) got.emplace_back(l.code, l.name);
  // ElementsAre also fixes the order and the number of languages, so adding one means extending
  // this list.
  EXPECT_THAT(got, ::testing::ElementsAre(
                       ::testing::Pair("ar", "العربية"), ::testing::Pair("en", "English"),
                       ::testing::Pair("fr", "Français"), ::testing::Pair("zh-CN", "简体中文")));
}

class SettingsActions : public PagesTest {};

// "Fetch directly" empties the field's signal and removes the stored template.
TEST_F(SettingsActions, ProxyResetEmptiesTheFieldAndTheStore) {
  on_ui_thread([](lumo::core::testing::TreeHarness& h) {
    const auto proxy = quotes::PROXY_PREF.signal();
    proxy.set("https://proxy.example.com/raw?url=%u");
    settle(h);
    lumo::prefs::file::flush();
    // Proves the template reached the file. Otherwise the absence checked after the reset would
    // also hold if nothing had ever been stored.
    EXPECT_TRUE(lumo::prefs::file::load().contains("tickora.proxy"));
    reset_proxy();
    settle(h);
    lumo::prefs::file::flush();
    EXPECT_EQ(proxy.get_untracked(), "");
    // The key itself must be gone: a stored empty value would pass the signal check above but fail
    // here.
    EXPECT_FALSE(lumo::prefs::file::load().contains("tickora.proxy"));
  });
}

TEST_F(SettingsActions, RefreshAllRaisesTheGenerationEvenWithNoSymbols) {
  on_ui_thread([](lumo::core::testing::TreeHarness&) {
    const quotes::QuoteStore store = quotes::quote_store();
    // The list is emptied explicitly because a new store can start with the default symbols.
    store.symbols.set({});
    const std::uint64_t before = store.refresh_generation.get_untracked();
    refresh_all();
    EXPECT_EQ(store.refresh_generation.get_untracked(), before + 1);
    // The refresh is signalled by the counter alone and registers no quote resource of its own.
    EXPECT_EQ(quotes::registered_resources(), 0u);
  });
}

}  // namespace
}  // namespace tickora
