// The window's notice of settings that cannot be saved, on a headless tree.
#include "pages/common/save_notice.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app_shell/settings_content.hpp"
#include "lumo/core/backend_types.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/prefs/file.hpp"
#include "lumo/settings/views.hpp"
#include "pages_fixture.hpp"

namespace tickora {
namespace {

namespace file = lumo::prefs::file;
using testing::PagesTest;
using testing::text_of;

class SaveNotice : public PagesTest {};

std::size_t count_of(const std::vector<std::string>& log, const std::string& line) {
  return static_cast<std::size_t>(std::ranges::count(log, line));
}

// A save refused on the writer thread shows the notice on the UI thread and says it to assistive
// technology once; a second refusal says nothing more; a save that then succeeds takes it away.
TEST_F(SaveNotice, RefusedSaveIsShownAndSaidOnceAndASuccessTakesItAway) {
  on_ui_thread([&](lumo::core::testing::TreeHarness& h) {
    watch_refused_saves();
    lumo::pieces::build_boxed(unsaved_settings_section(), h.root());
    settle(h);
    EXPECT_EQ(text_of("settings_unsaved_notice"), std::nullopt);
    std::filesystem::create_directory(store_file());
    (void)h.log().take();

    const std::string expected = "Settings cannot be saved: " + store_file().string() +
                                 " is a folder, not a file. Changes last until Tickora closes.";
    std::vector<std::string> log;
    for (const char* value : {"percent", "absolute"}) {
      ASSERT_TRUE(file::set_later("tickora.chip", value));
      file::flush();
      ASSERT_TRUE(pump_until(h, [] { return text_of("settings_unsaved_notice").has_value(); }));
      settle(h);
      EXPECT_EQ(text_of("settings_unsaved_notice"), expected);
      for (std::string& line : h.log().take()) log.push_back(std::move(line));
    }
    // Said as the catalog places the path: isolated from the sentence around it.
    const std::string said = "announce 1 Settings cannot be saved: \u2068" + store_file().string() +
                             "\u2069 is a folder, not a file. Changes last until Tickora closes.";
    EXPECT_EQ(count_of(log, said), 1u) << ::testing::PrintToString(log);

    std::filesystem::remove(store_file());
    ASSERT_TRUE(file::set_later("tickora.chip", "both"));
    file::flush();
    EXPECT_TRUE(pump_until(h, [] { return !text_of("settings_unsaved_notice").has_value(); }));
    file::set_save_watcher({});
  });
}

// The notices the tree holds.
std::size_t notices_shown() {
  return static_cast<std::size_t>(std::ranges::count_if(
      lumo::core::tree::all_nodes(),
      [](const lumo::core::NodeRecord& r) { return r.element_id == "settings_unsaved_notice"; }));
}

// Both settings pages open at once (as in two windows): each shows the notice while the store
// refuses saves, the refusal is said once in all, and a save that succeeds takes both away.
TEST_F(SaveNotice, EverySettingsPageShowsItAndItIsSaidOnce) {
  on_ui_thread([&](lumo::core::testing::TreeHarness& h) {
    watch_refused_saves();
    const std::vector<lumo::settings::Page> pages = settings_pages(settings_content());
    ASSERT_EQ(pages.size(), 2u);
    std::vector<lumo::pieces::PiecePtr> bodies;
    for (const lumo::settings::Page& page : pages) {
      bodies.push_back(lumo::settings::page_body(page));
    }
    lumo::pieces::build_boxed(lumo::pieces::boxed(lumo::pieces::Column{std::move(bodies), 0}),
                              h.root());
    settle(h);
    EXPECT_EQ(notices_shown(), 0u);
    std::filesystem::create_directory(store_file());
    (void)h.log().take();

    std::vector<std::string> log;
    for (const char* value : {"dark", "light"}) {
      ASSERT_TRUE(file::set_later("lumo.appearance", value));
      file::flush();
      ASSERT_TRUE(pump_until(h, [] { return notices_shown() == 2; }));
      settle(h);
      for (std::string& line : h.log().take()) log.push_back(std::move(line));
    }
    EXPECT_EQ(std::ranges::count_if(
                  log, [](const std::string& line) { return line.starts_with("announce "); }),
              1)
        << ::testing::PrintToString(log);

    std::filesystem::remove(store_file());
    ASSERT_TRUE(file::set_later("lumo.appearance", "system"));
    file::flush();
    EXPECT_TRUE(pump_until(h, [] { return notices_shown() == 0; }));
    file::set_save_watcher({});
  });
}

}  // namespace
}  // namespace tickora
