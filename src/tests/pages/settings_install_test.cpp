// The settings as the root view installs them: the pages, groups and rows with their texts, ids and
// bindings, the about description, the two action rows on the virtual clock, the stored language
// applied at start, the application menu's Preferences and About entries, and the symbol page's
// context menu by the tree's window support.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app_shell/root_view.hpp"
#include "app_shell/settings_content.hpp"
#include "lumo/core/capability.hpp"
#include "lumo/core/model/menu.hpp"
#include "lumo/core/shell.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/settings/settings.hpp"
#include "pages/detail/detail_page.hpp"
#include "pages_fixture.hpp"
#include "quotes/preferences.hpp"
#include "quotes/store.hpp"

namespace tickora {
namespace {

using lumo::reactive::Runtime;
using lumo::settings::Installed;
using lumo::settings::Page;
using lumo::settings::Row;
using ::testing::ElementsAre;
using testing::PagesTest;

// The row with this element id on any installed page; fails the test when there is none.
const Row* row_of(const Installed& settings, std::string_view id) {
  for (const Page& page : settings.pages) {
    for (const lumo::settings::Group& group : page.groups()) {
      for (const Row& row : group.rows()) {
        if (row.id() == id) return &row;
      }
    }
  }
  ADD_FAILURE() << "no row " << id;
  return nullptr;
}

void activate(const Installed& settings, std::string_view id) {
  const Row* row = row_of(settings, id);
  ASSERT_NE(row, nullptr);
  const auto* action = std::get_if<lumo::settings::Action>(&row->kind());
  ASSERT_NE(action, nullptr) << id;
  action->on_activate();
}

std::string resolved(const std::optional<lumo::settings::TextValue>& text) {
  return text ? text->get_untracked() : std::string("<none>");
}

class InstalledSettings : public PagesTest {};

TEST_F(InstalledSettings, PagesGroupsAndRowsInOrderWithTheirTextsAndIds) {
  on_ui_thread([](lumo::core::testing::TreeHarness&) {
    const std::shared_ptr<Installed> settings = install_settings();
    ASSERT_EQ(settings, lumo::settings::installed());
    ASSERT_EQ(settings->pages.size(), 2u);
    const Page& general = settings->pages[0];
    const Page& data = settings->pages[1];
    EXPECT_EQ(general.id(), "general");
    EXPECT_EQ(general.title().get_untracked(), "General");
    EXPECT_EQ(general.icon(), lumo::settings::Icon(std::uint32_t{11}));
    EXPECT_EQ(data.id(), "data");
    EXPECT_EQ(data.title().get_untracked(), "Data");
    EXPECT_EQ(data.icon(), lumo::settings::Icon(std::uint32_t{8}));

    // The language choice: follow the environment first, then every language in its own name.
    const Row* language = row_of(*settings, "language_picker");
    ASSERT_NE(language, nullptr);
    std::vector<std::string> options;
    for (const auto& option : std::get<lumo::settings::Choice>(language->kind()).options) {
      options.push_back(option.get_untracked());
    }
    EXPECT_THAT(options, ElementsAre("System", "العربية", "English", "Français", "简体中文"));
    EXPECT_NE(row_of(*settings, "theme_picker"), nullptr);

    struct Group {
      std::string title;
      std::string footer;
      std::vector<std::string> rows;  // "id: title"
    };
    std::vector<Group> groups;
    for (const lumo::settings::Group& group : data.groups()) {
      Group seen{resolved(group.title()), resolved(group.description()), {}};
      for (const Row& row : group.rows()) {
        seen.rows.push_back(row.id().value_or("<no id>") + ": " + row.title().get_untracked());
      }
      groups.push_back(std::move(seen));
    }
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].title, "Network");
    EXPECT_THAT(groups[0].rows, ElementsAre("proxy_field: Proxy", "proxy_direct: Fetch directly"));
    EXPECT_EQ(groups[1].title, "<none>");
    EXPECT_THAT(groups[1].rows, ElementsAre("demo_toggle: Use cached demo data"));
    EXPECT_EQ(groups[2].title, "<none>");
    EXPECT_THAT(groups[2].rows, ElementsAre("refresh_all: Refresh all"));
    for (const Group& group : groups) EXPECT_NE(group.footer, "<none>");

    // Nothing stored: an empty field with the sample template as placeholder, the switch off.
    const auto& field = std::get<lumo::settings::Entry>(row_of(*settings, "proxy_field")->kind());
    EXPECT_EQ(field.value.get_untracked(), "");
    ASSERT_TRUE(field.placeholder.has_value());
    EXPECT_EQ(field.placeholder->get_untracked(), PROXY_PLACEHOLDER);
    const auto& demo = std::get<lumo::settings::Toggle>(row_of(*settings, "demo_toggle")->kind());
    EXPECT_FALSE(demo.value.get_untracked());
  });
}

TEST_F(InstalledSettings, TheRowsWriteTheirPreferences) {
  on_ui_thread([this](lumo::core::testing::TreeHarness& h) {
    const std::shared_ptr<Installed> settings = install_settings();
    std::get<lumo::settings::Toggle>(row_of(*settings, "demo_toggle")->kind()).value.set(true);
    std::get<lumo::settings::Entry>(row_of(*settings, "proxy_field")->kind())
        .value.set("https://relay.example.net/%p");
    settle(h);
    EXPECT_TRUE(quotes::DEMO_PREF.signal().get_untracked());
    lumo::prefs::file::flush();
    std::ifstream in(store_file());
    const std::string stored((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
    EXPECT_THAT(stored, ::testing::HasSubstr("tickora.demo=true"));
    EXPECT_THAT(stored, ::testing::HasSubstr("tickora.proxy=https://relay.example.net/%p"));
  });
}

TEST_F(InstalledSettings, AboutCarriesVersionBuildLogoAndTheTwoLinks) {
  on_ui_thread([](lumo::core::testing::TreeHarness&) {
    const std::shared_ptr<Installed> settings = install_settings();
    ASSERT_TRUE(settings->about.has_value());
    const lumo::settings::About& about = *settings->about;
    EXPECT_EQ(lumo::settings::about_name(about), "Tickora");
    EXPECT_EQ(lumo::l10n::strip_bidi_isolates(lumo::settings::version_text(about).value_or("")),
              "Version 0.1.7 (9)");
    EXPECT_EQ(resolved(about.icon_), "app_logo");
    ASSERT_EQ(about.links.size(), 2u);
    EXPECT_EQ(about.links[0].title.get_untracked(), "Website");
    EXPECT_EQ(about.links[1].title.get_untracked(), "Data source — Yahoo Finance");
    EXPECT_EQ(about.links[1].url, QUOTE_SERVICE_SITE);
    for (const auto& link : about.links) EXPECT_TRUE(link.url.starts_with("https://")) << link.url;
  });
}

// The reset counts as the last edit of the proxy text: one refresh, 800 ms after it, whether or
// not a template was typed shortly before.
TEST_F(InstalledSettings, FetchDirectlyRefreshesOnce800msAfterTheReset) {
  struct Case {
    const char* name;
    bool typed_first;
  };
  for (const Case c : {Case{"typed 500 ms before", true}, Case{"already empty", false}}) {
    SCOPED_TRACE(c.name);
    on_ui_thread([&](lumo::core::testing::TreeHarness& h) {
      const std::shared_ptr<Installed> settings = install_settings();
      lumo::reactive::with_owner(Runtime::root_owner(), [] { quotes::watch_source_settings(); });
      const auto generation = quotes::quote_store().refresh_generation;
      std::vector<std::uint64_t> refreshed_at;
      lumo::reactive::Effect::create([&] {
        if (generation.get() > 0) refreshed_at.push_back(h.loop().now_ms());
      });
      const auto field =
          std::get<lumo::settings::Entry>(row_of(*settings, "proxy_field")->kind()).value;
      if (c.typed_first) {
        field.set("https://relay.example.net/raw?url=%u");
        settle(h);
        h.loop().advance(500);
        settle(h);
      }
      activate(*settings, "proxy_direct");
      settle(h);
      const std::uint64_t reset_at = h.loop().now_ms();
      EXPECT_EQ(field.get_untracked(), "");
      lumo::prefs::file::flush();
      EXPECT_FALSE(lumo::prefs::file::load().contains("tickora.proxy"));
      h.loop().advance(799);
      settle(h);
      EXPECT_EQ(generation.get_untracked(), 0u);
      h.loop().advance(1);
      settle(h);
      h.loop().advance(5000);
      settle(h);
      EXPECT_EQ(generation.get_untracked(), 1u);
      EXPECT_THAT(refreshed_at, ElementsAre(reset_at + 800));
    });
  }
}

// A reload shows as a new quote in the symbol's state. The loading state in between is not
// counted: the mock's answer can come back before an effect sees it.
TEST_F(InstalledSettings, RefreshAllReloadsEveryTrackedSymbolOnce) {
  set_env("TICKORA_MOCK", "1");
  on_ui_thread([](lumo::core::testing::TreeHarness& h) {
    const std::shared_ptr<Installed> settings = install_settings();
    const quotes::QuoteStore store = quotes::quote_store();
    store.symbols.set({"SPY", "TLT"});
    const quotes::QuoteResource spy = quotes::quote_resource("SPY");
    const auto loaded = [&]() -> std::shared_ptr<const quotes::Quote> {
      const quotes::QuoteState state = spy.state.get_untracked();
      const auto* done = std::get_if<quotes::QuoteLoaded>(&state);
      return done != nullptr ? done->quote : nullptr;
    };
    ASSERT_TRUE(PagesTest::pump_until(h, [&] { return loaded() != nullptr; }));
    // Held, as every later quote is, so that no new quote can take its address.
    const std::shared_ptr<const quotes::Quote> first = loaded();
    std::vector<std::shared_ptr<const quotes::Quote>> reloads;
    lumo::reactive::Effect::create([&] {
      const quotes::QuoteState state = spy.state.get();
      const auto* done = std::get_if<quotes::QuoteLoaded>(&state);
      if (done == nullptr || done->quote == first) return;
      if (reloads.empty() || reloads.back() != done->quote) reloads.push_back(done->quote);
    });
    activate(*settings, "refresh_all");
    ASSERT_TRUE(PagesTest::pump_until(h, [&] { return !reloads.empty(); }));
    // A second load would have been started by now: run everything due in the next minute.
    h.loop().advance(60'000);
    settle(h);
    EXPECT_EQ(store.refresh_generation.get_untracked(), 1u);
    EXPECT_EQ(reloads.size(), 1u);
    EXPECT_EQ(quotes::registered_resources(), 1u);
  });
}

// A stored language is applied when the settings are installed; the environment's choice
// (LUMO_LOCALE) would win over it, so it is unset here.
TEST_F(InstalledSettings, TheStoredLanguageIsAppliedAtStart) {
  set_env("LUMO_LOCALE", std::nullopt);
  {
    std::ofstream out(store_file());
    out << "lumo.locale=fr\n";
  }
  on_ui_thread([](lumo::core::testing::TreeHarness&) {
    (void)install_settings();
    EXPECT_EQ(lumo::l10n::current_locale_signal().get_untracked(), "fr");
    EXPECT_EQ(lumo::settings::installed()->pages[1].title().get_untracked(), "Données");
  });
}

// Counts what the settings were asked to show.
struct RecordingPresenter final : lumo::settings::Presenter {
  int settings = 0;
  int about = 0;
  bool present(const std::shared_ptr<Installed>&, std::string_view) override {
    ++settings;
    return true;
  }
  bool present_about(const std::shared_ptr<Installed>&) override {
    ++about;
    return true;
  }
  bool push_subpage(const std::shared_ptr<Installed>&, const Page&) override { return false; }
  void apply_appearance(lumo::prefs::Appearance) override {}
};

TEST_F(InstalledSettings, TheMenusPreferencesAndAboutOpenTheSettings) {
  on_ui_thread([](lumo::core::testing::TreeHarness&) {
    namespace menu = lumo::core::menu;
    (void)install_settings();
    auto presenter = std::make_shared<RecordingPresenter>();
    lumo::settings::set_presenter(presenter);
    const menu::CommandId preferences =
        menu::framework_command(menu::FrameworkCommand::Preferences);
    const menu::CommandId about = menu::framework_command(menu::FrameworkCommand::About);
    ASSERT_NE(preferences, 0u);
    ASSERT_NE(about, 0u);
    menu::dispatch_command(preferences);
    EXPECT_EQ(presenter->settings, 1);
    EXPECT_EQ(presenter->about, 0);
    menu::dispatch_command(about);
    EXPECT_EQ(presenter->about, 1);
    // A second installation keeps the commands it found.
    (void)install_settings();
    EXPECT_EQ(menu::framework_command(menu::FrameworkCommand::Preferences), preferences);
    lumo::settings::uninstall();
  });
}

// A back end that cannot open further windows.
struct SingleWindowShell final : lumo::core::ShellServices {
  lumo::core::SupportLevel capability(lumo::core::Cap id) override {
    if (id == lumo::core::Cap::MultiWindow) return lumo::core::SupportLevel::Unsupported;
    return ShellServices::capability(id);
  }
};

// The entries of the context menu that a right click on the page's name label opens (the nearest
// menu on the label or its ancestors).
std::vector<std::string> menu_of_the_page() {
  std::vector<std::string> labels;
  const std::optional<lumo::core::NodeId> name =
      lumo::core::tree::find_by_element_id("detail_name");
  if (!name) return {"<no page>"};
  if (auto producer = lumo::core::tree::context_menu_of(*name)) {
    for (const lumo::core::MenuItem& item : (**producer)()) labels.push_back(item.label);
  }
  return labels;
}

TEST_F(InstalledSettings, TheSymbolPageOffersANewWindowWhereTheTreeHasSeveral) {
  struct Case {
    const char* name;
    bool several_windows;
    std::vector<std::string> menu;
  };
  const Case cases[] = {{"several windows", true, {"Open in New Window"}},
                        {"one window", false, {}}};
  set_env("TICKORA_DEMO", "1");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    on_ui_thread([&](lumo::core::testing::TreeHarness& h) {
      if (!c.several_windows) h.tree().set_shell(std::make_unique<SingleWindowShell>());
      quotes::quote_store().symbols.set({"SPY"});
      lumo::pieces::build_boxed(pages::symbol_page("SPY"), h.root());
      settle(h);
      EXPECT_EQ(menu_of_the_page(), c.menu);
    });
  }
}

}  // namespace
}  // namespace tickora
