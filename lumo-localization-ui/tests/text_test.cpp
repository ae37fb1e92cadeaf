/*
 * Checks localisable texts from catalog to label: each test body runs isolated where it touches
 * the locale or the tree, builds labels in a test tree and reads the text that reached the node.
 * Changes to the locale or to a signal argument take effect in the tree after Runtime::drain, so
 * the tests drain before they look. The last test covers the direction flag that installing
 * catalogs records.
 */
#include "lumo/localization_ui/text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>

#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/res/str.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/isolated.hpp"

namespace lumo::l10n_ui {
namespace {

using core::testing::TreeHarness;
using reactive::Runtime;

// "same" reads alike in every locale, which lets a test tell a changed text from a recomputed one.
// "greet" is missing from "ar".
constexpr std::array<l10n::CatalogRecord, 3> kCatalog{{
    {"ar", "watchlist_title = قائمة المتابعة\nsame = Tickora\n"},
    {"en", "watchlist_title = Watchlist\nsame = Tickora\ngreet = Hello { $symbol }\n"},
    {"fr", "watchlist_title = Liste de suivi\nsame = Tickora\ngreet = Bonjour { $symbol }\n"},
}};

core::NodeId label_of(TreeHarness& h, Text text) {
  return pieces::Label::plain(std::move(text).into_shared()).build(h.root());
}

TEST(LocalisableText, ALocaleSwitchUpdatesOnlyTheTextsThatChanged) {
  testing::isolated([] {
    // Set before the install, which reads the variable to choose the locale.
    testing::ScopedEnv env{{"LUMO_LOCALE", "en"}};
    install_catalogs("en", kCatalog);
    TreeHarness h;
    core::NodeId title = label_of(h, Text::message("watchlist_title"));
    core::NodeId same = label_of(h, Text::message("same"));
    // Building the labels already applied properties, so the test compares against these counts
    // and not against zero.
    const std::size_t title_built = h.widget(title)->props_applied;
    const std::size_t same_built = h.widget(same)->props_applied;
    EXPECT_EQ(core::tree::node_value(title)->text, "Watchlist");
    l10n::set_locale_tag("fr");
    Runtime::drain();
    EXPECT_EQ(h.widget(title)->props_applied, title_built + 1);
    EXPECT_EQ(h.widget(same)->props_applied, same_built) << "an unchanged text sends nothing";
    EXPECT_EQ(core::tree::node_value(title)->text, "Liste de suivi");
  });
}

TEST(LocalisableText, ASignalArgumentIsFollowedWithoutALocaleChange) {
  testing::isolated([] {
    testing::ScopedEnv env{{"LUMO_LOCALE", "en"}};
    install_catalogs("en", kCatalog);
    TreeHarness h;
    auto symbol = reactive::Signal<std::string>::create("AAPL");
    // Passes the signal itself, not its current value, so that resolving the text subscribes to
    // it.
    core::NodeId node = label_of(h, Text::message("greet").arg("symbol", symbol));
    // The bundle wraps a placeable that has text beside it in invisible isolate marks, so they are
    // stripped before comparing.
    EXPECT_EQ(l10n::strip_bidi_isolates(core::tree::node_value(node)->text), "Hello AAPL");
    symbol.set("MSFT");
    Runtime::drain();
    EXPECT_EQ(l10n::strip_bidi_isolates(core::tree::node_value(node)->text), "Hello MSFT");
  });
}

TEST(LocalisableText, AMissingMessageShowsThePlaceholder) {
  testing::isolated([] {
    // No catalog is installed here; the label must still build and show a text.
    TreeHarness h;
    core::NodeId node = label_of(h, Text::message("no_such_message"));
    EXPECT_EQ(core::tree::node_value(node)->text, l10n::missing_message_text("no_such_message"));
  });
}

TEST(LocalisableText, FrameworkAccessorsNameTheirMessages) {
  EXPECT_EQ(res::str::lumo_ok().id(), "lumo_ok");
  EXPECT_EQ(res::str::lumo_cancel().id(), "lumo_cancel");
}

TEST(InstallCatalogs, RecordsTheDirectionOfTheChosenLocale) {
  struct Case {
    const char* locale;
    bool rtl;
  };
  for (const Case& c : {Case{"ar", true}, Case{"fr", false}}) {
    SCOPED_TRACE(c.locale);
    testing::isolated([&] {
      testing::ScopedEnv env{{"LUMO_LOCALE", c.locale}};
      // Starts from the opposite value, so the check below passes only if the install really
      // writes the flag.
      set_locale_is_rtl(!c.rtl);
      install_catalogs("en", kCatalog);
      EXPECT_EQ(l10n::current_locale(), c.locale);
      EXPECT_EQ(locale_is_rtl(), c.rtl);
    });
  }
}

}  // namespace
}  // namespace lumo::l10n_ui
