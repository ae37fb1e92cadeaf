/*
 * Checks the ready-made rows against a preference store file, and what installing does to pages,
 * routes and the presenter. The row tests set a row's signal, drain the runtime and then compare
 * the whole store text, so a stray write fails them as well. The opening tests install settings,
 * with a recording presenter where the calls matter, and finish with an uninstall. Stored values
 * are written before the isolated body runs, so they are in place when the rows are built.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lumo/core/model/nav.hpp"
#include "lumo/settings/settings.hpp"
#include "lumo/testing/isolated.hpp"
#include "store_fixture.hpp"

namespace lumo::settings {
namespace {

using lumo::testing::isolated;
using reactive::Runtime;

// The default is 30. The range of 5 to 120 belongs to the rows built on the key, not to the key
// itself.
inline constexpr prefs::PrefKey<double> kRefresh{"tickora.refresh", [] { return 30.0; }};

// Records what the settings asked to show.
class RecordingPresenter final : public Presenter {
 public:
  // One string for each call, in order, so a single comparison checks both what was shown and that
  // nothing else was.
  std::vector<std::string> calls;
  // Returning true reports the page as shown, which lets the openers succeed. The page is empty
  // when the settings were opened without naming one.
  bool present(const std::shared_ptr<Installed>&, std::string_view page) override {
    calls.push_back("settings:" + std::string(page));
    return true;
  }
  bool present_about(const std::shared_ptr<Installed>&) override {
    calls.emplace_back("about");
    return true;
  }
  bool push_subpage(const std::shared_ptr<Installed>&, const Page& page) override {
    calls.push_back("subpage:" + page.id());
    return true;
  }
  void apply_appearance(prefs::Appearance appearance) override {
    // Recorded as the number of the enumerator, so the default appearance appears as
    // "appearance:2" in the list compared below.
    calls.push_back("appearance:" + std::to_string(static_cast<int>(appearance)));
  }
};

using SettingsInstall = prefs::testing::StoreTest;

// The positions are light 0, dark 1 and system 2. System is the default, so choosing it empties
// the store and does not write a value.
TEST_F(SettingsInstall, ThemeRowMapsStoredAppearanceToPositionsAndBack) {
  write_store("lumo.appearance=dark\n");
  isolated([&] {
    Row row = theme_row();
    const auto& choice = std::get<Choice>(row.kind());
    EXPECT_EQ(row.id(), "theme_picker");
    EXPECT_EQ(choice.style, PickerStyle::Segmented);
    EXPECT_EQ(choice.options.size(), 3u);
    EXPECT_EQ(choice.selected.get_untracked(), 1u);  // dark is the second option
    choice.selected.set(2);
    // The drain has to come before the checks, so that the change has reached the preference and
    // the file.
    Runtime::drain();
    EXPECT_EQ(prefs::APPEARANCE.signal().get_untracked(), prefs::Appearance::System);
    EXPECT_EQ(read_store(), "");  // the default removes the key
    choice.selected.set(0);
    Runtime::drain();
    EXPECT_EQ(read_store(), "lumo.appearance=light\n");
    // A position outside the options writes nothing.
    choice.selected.set(7);
    Runtime::drain();
    EXPECT_EQ(read_store(), "lumo.appearance=light\n");
    // The preference changed elsewhere moves the row.
    prefs::APPEARANCE.signal().set(prefs::Appearance::Dark);
    Runtime::drain();
    EXPECT_EQ(choice.selected.get_untracked(), 1u);
  });
}

// Each stored value fails in its own way: "purple" is no appearance, "xx" is not among the offered
// languages, and 900 lies above the maximum of 120.
TEST_F(SettingsInstall, ValuesThatDoNotFitShowTheDefaultAndKeepTheFile) {
  const std::string stored = "lumo.appearance=purple\nlumo.locale=xx\ntickora.refresh=900\n";
  write_store(stored);
  isolated([&] {
    Row theme = theme_row();
    Row language = language_row({{"en", "English"}, {"ar", "العربية"}});
    Row refresh = slider_row("Refresh", kRefresh, 5.0, 120.0);
    Row stepper = stepper_row("Refresh", kRefresh, 5.0, 120.0, 5.0);
    // Draining before the comparison gives a write of the defaults the chance to happen, so the
    // unchanged file shows that building the rows causes none.
    Runtime::drain();
    EXPECT_EQ(std::get<Choice>(theme.kind()).selected.get_untracked(), 2u);     // system
    EXPECT_EQ(std::get<Choice>(language.kind()).selected.get_untracked(), 0u);  // follow system
    EXPECT_EQ(std::get<Slider>(refresh.kind()).value.get_untracked(), 30.0);
    EXPECT_EQ(std::get<Stepper>(stepper.kind()).value.get_untracked(), 30.0);
    EXPECT_EQ(read_store(), stored);
    // The user's change is written.
    std::get<Slider>(refresh.kind()).value.set(60.0);
    Runtime::drain();
    // Just the refresh entry changes; the two values that do not fit stay in the file as they
    // were.
    EXPECT_EQ(read_store(), "lumo.appearance=purple\nlumo.locale=xx\ntickora.refresh=60\n");
    // The slider and the stepper are built on the same key, so a change through one shows in the
    // other.
    EXPECT_EQ(std::get<Stepper>(stepper.kind()).value.get_untracked(), 60.0);
  });
}

TEST_F(SettingsInstall, LanguageRowStoresTheLocaleAndTheFirstOptionClearsIt) {
  isolated([&] {
    Row language = language_row({{"en", "English"}, {"ar", "العربية"}});
    EXPECT_EQ(language.id(), "language_picker");
    const auto& choice = std::get<Choice>(language.kind());
    // The option that follows the system comes first, so two languages make three options and "ar"
    // is at position 2. The assertion stops the body before options[2] could be read out of range.
    ASSERT_EQ(choice.options.size(), 3u);
    EXPECT_EQ(choice.options[2].get_untracked(), "العربية");
    choice.selected.set(2);
    Runtime::drain();
    EXPECT_EQ(read_store(), "lumo.locale=ar\n");
    choice.selected.set(0);
    Runtime::drain();
    EXPECT_EQ(read_store(), "");
  });
}

TEST_F(SettingsInstall, OpenBeforeInstallRefuses) {
  isolated([] {
    // Uninstalling first makes the result independent of what ran earlier on this thread.
    uninstall();
    EXPECT_FALSE(open());
    EXPECT_FALSE(open_page("general"));
    EXPECT_FALSE(open_about());
  });
}

TEST_F(SettingsInstall, OpenersAndRoutesReachThePresenter) {
  isolated([] {
    auto presenter = std::make_shared<RecordingPresenter>();
    set_presenter(presenter);
    auto settings = Preferences::create()
                        .page(Page::create("data", "Data").order(1))
                        .page(general_page({{"en", "English"}}))
                        .page(Page::create("hidden", "Hidden").visible([] { return false; }))
                        .about(About{}.name("Tickora"))
                        .install();
    std::vector<std::string> order;
    for (const Page& p : settings->pages) order.push_back(p.id());
    // "data" was added first but has order 1, so it sorts last. The hidden page is kept in the
    // list too: visibility matters when a page is opened, not when it is installed.
    EXPECT_EQ(order, (std::vector<std::string>{"general", "hidden", "data"}));

    EXPECT_TRUE(open());
    // What follows the slash does not affect which page is chosen: "data/anything" selects "data",
    // and "about/more" below opens the about view.
    EXPECT_TRUE(open_page("data/anything"));
    EXPECT_EQ(settings->selected_page.get_untracked(), "data");
    EXPECT_FALSE(open_page("hidden"));
    EXPECT_FALSE(open_page("nowhere"));
    EXPECT_TRUE(open_page("about/more"));
    EXPECT_TRUE(core::nav::open_route("settings"));
    EXPECT_TRUE(core::nav::open_route("about"));
    EXPECT_TRUE(core::nav::open_route("general"));
    EXPECT_FALSE(core::nav::open_route("hidden"));
    // Six opens succeed and make six entries after the appearance. The refused pages add none, so
    // a refusal never reaches the presenter.
    EXPECT_EQ(presenter->calls,
              (std::vector<std::string>{"appearance:2", "settings:", "settings:data", "about",
                                        "settings:", "about", "settings:general"}));
    uninstall();
    // Uninstalling also takes away the route handling, so the same route that opened the settings
    // above is now refused.
    EXPECT_FALSE(core::nav::open_route("settings"));
  });
}

TEST_F(SettingsInstall, ProvidersAddPagesUnlessSkippedOrDisabled) {
  isolated([] {
    int inits = 0;
    // Builds a provider that counts its initialisations. The counter is captured by reference,
    // which holds because `inits` outlives the installed settings in this body.
    auto provider = [&](std::string name, bool enabled, std::int32_t order) {
      return PageProvider{name, [enabled] { return enabled; },
                          [name] { return Page::create(name, name); },
                          SharedFn<void()>([&inits] { ++inits; }), order};
    };
    auto settings = Preferences::create()
                        .page(Page::create("own", "Own"))
                        .provider(provider("late", true, 5))
                        .provider(provider("early", true, -1))
                        .provider(provider("off", false, 0))
                        .provider(provider("skipped", true, 0))
                        .skip_provider("skipped")
                        .install();
    std::vector<std::string> order;
    for (const Page& p : settings->pages) order.push_back(p.id());
    // Order -1 puts "early" before the page without an order, and 5 puts "late" after it, although
    // "late" was added first.
    EXPECT_EQ(order, (std::vector<std::string>{"early", "own", "late"}));
    // Two of the four providers are initialised. The disabled and the skipped one give no page and
    // do not have their init function run either.
    EXPECT_EQ(inits, 2);
    uninstall();
  });
}

}  // namespace
}  // namespace lumo::settings
