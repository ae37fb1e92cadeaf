// The manage page's edits and status line on a headless tree, the ticker clean-up, and what a
// restart reads back from the preference file.

#include "pages/manage/manage.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "lumo/core/app/dialog.hpp"
#include "lumo/core/app/present.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/list/list.hpp"
#include "lumo/core/tasks.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/prefs/file.hpp"
#include "pages_fixture.hpp"
#include "quotes/store.hpp"

namespace tickora {
namespace {

using testing::PagesTest;
using testing::text_of;

TEST(CleanTicker, TrimsAndUpperCasesAsciiOnly) {
  struct Case {
    std::string typed;
    std::string expected;
  };
  const Case cases[] = {
      {" spy ", "SPY"},
      {"\u00a0\u2003gc=f\t\n", "GC=F"},  // Unicode White_Space at both ends
      {"brk.b", "BRK.B"},
      {"   ", ""},
      {"", ""},
      {"b tc", "B TC"},                      // inner blanks stay
      {"\u00e9tf\u00e9", "\u00e9TF\u00e9"},  // non-ASCII letters unchanged
      {"a,b", "A,B"},
      {std::string(200, 'x'), std::string(200, 'X')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    EXPECT_EQ(pages::clean_ticker(c.typed), c.expected);
  }
}

TEST(ManagePresets, LabelsNameEachPreset) {
  EXPECT_EQ(pages::preset_label("SPY"), "SPY \u2014 SPDR S&P 500 ETF");
  EXPECT_EQ(pages::preset_label("ZZZ"), "ZZZ \u2014 ZZZ");
  EXPECT_EQ(pages::MANAGE_PRESETS.size(), 12u);
}

class ManagePage : public PagesTest {};

// Presses a button through the tree's event path, as a click does.
void press(std::string_view id) {
  const std::optional<lumo::core::NodeId> node = lumo::core::tree::find_by_element_id(id);
  ASSERT_TRUE(node.has_value()) << id;
  lumo::core::dispatch_event(node->bits(), lumo::core::ev::Clicked{});
}

TEST_F(ManagePage, TheAddButtonReportsEachOutcome) {
  on_ui_thread([](lumo::core::testing::TreeHarness& h) {
    quotes::quote_store().symbols.set({"DIA"});
    const auto field = lumo::reactive::Signal<std::string>::create(std::string());
    const auto status =
        lumo::reactive::Signal<pages::ManageStatus>::create(pages::ManageStatus::None);
    struct Case {
      std::string typed;
      pages::ManageStatus status;
      std::string field_after;
      quotes::SymbolList list_after;
      std::string heard;  // what a screen reader hears
    };
    const Case cases[] = {
        {"  ", pages::ManageStatus::Empty, "  ", {"DIA"}, "Type a ticker first"},
        {" spy ", pages::ManageStatus::Added, "", {"DIA", "SPY"}, "Added SPY"},
        {"spy", pages::ManageStatus::Exists, "spy", {"DIA", "SPY"}, "SPY is already tracked"},
        {"xauusd", pages::ManageStatus::Added, "", {"DIA", "SPY", "XAUUSD"}, "Added XAUUSD"},
        // The saved list is comma-separated: such a ticker is refused and nothing changes.
        {"a,b",
         pages::ManageStatus::Invalid,
         "a,b",
         {"DIA", "SPY", "XAUUSD"},
         "Not a valid ticker"},
        // Longer than 32 characters, or holding a line break or a bidi control: refused alike.
        {std::string(33, 'q'),
         pages::ManageStatus::Invalid,
         std::string(33, 'q'),
         {"DIA", "SPY", "XAUUSD"},
         "Not a valid ticker"},
        {"ab\ncd",
         pages::ManageStatus::Invalid,
         "ab\ncd",
         {"DIA", "SPY", "XAUUSD"},
         "Not a valid ticker"},
        {"evil\u202e",
         pages::ManageStatus::Invalid,
         "evil\u202e",
         {"DIA", "SPY", "XAUUSD"},
         "Not a valid ticker"},
        // Blanks around 32 letters are trimmed before the length is counted.
        {" " + std::string(32, 'q') + " ",
         pages::ManageStatus::Added,
         "",
         {"DIA", "SPY", "XAUUSD", std::string(32, 'Q')},
         "Added " + std::string(32, 'Q')},
        {"\u00e9tf",
         pages::ManageStatus::Added,
         "",
         {"DIA", "SPY", "XAUUSD", std::string(32, 'Q'), "\u00e9TF"},
         "Added \u00e9TF"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.typed);
      field.set(c.typed);
      (void)h.log().take();
      pages::add_from_field(field, status);
      EXPECT_EQ(status.get_untracked(), c.status);
      EXPECT_EQ(field.get_untracked(), c.field_after);
      EXPECT_EQ(quotes::quote_store().symbols.get_untracked(), c.list_after);
      // Each outcome is said, politely, every time (the same outcome twice too), naming the
      // symbol it is about.
      std::vector<std::string> said;
      for (const std::string& line : h.log().take()) {
        said.push_back(lumo::l10n::strip_bidi_isolates(line));
      }
      EXPECT_THAT(said, ::testing::Contains("announce 0 " + c.heard));
    }
  });
}

// The add prompt takes 32 characters and, as the page does, refuses an answer the list cannot
// hold (one given whole by a script, or holding a bidi control): nothing is added and a screen
// reader hears why.
TEST_F(ManagePage, TheAddPromptRefusesWhatTheListCannotHold) {
  set_env("LUMO_TEST_DIALOGS", "scripted");
  on_ui_thread([](lumo::core::testing::TreeHarness& h) {
    quotes::quote_store().symbols.set({"DIA"});
    struct Case {
      std::string answer;
      quotes::SymbolList after;
      std::string heard;
    };
    const Case cases[] = {
        {std::string(33, 'z'), {"DIA"}, "Not a valid ticker"},
        {"x\u202ey", {"DIA"}, "Not a valid ticker"},
        {"ab\ncd", {"DIA"}, "Not a valid ticker"},
        {" " + std::string(32, 'z') + " ",
         {"DIA", std::string(32, 'Z')},
         "Added " + std::string(32, 'Z')},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::PrintToString(c.answer.substr(0, 8)));
      (void)h.log().take();
      (void)lumo::core::spawn_task(pages::add_symbol_dialog());
      h.loop().run_ready();
      const auto pending = lumo::core::present::pending_presentation();
      ASSERT_TRUE(pending);
      const auto* prompt = std::get_if<lumo::core::DialogSpec::Prompt>(&pending->second.value);
      ASSERT_NE(prompt, nullptr);
      EXPECT_EQ(prompt->max_chars, 32u);
      ASSERT_TRUE(lumo::core::present::respond(
          pending->first, {lumo::core::DialogResponse::TextEntered{c.answer}}));
      h.loop().run_ready();
      lumo::reactive::Runtime::drain();
      EXPECT_EQ(quotes::quote_store().symbols.get_untracked(), c.after);
      std::vector<std::string> said;
      for (const std::string& line : h.log().take()) {
        said.push_back(lumo::l10n::strip_bidi_isolates(line));
      }
      EXPECT_THAT(said, ::testing::Contains("announce 0 " + c.heard));
    }
  });
}

TEST_F(ManagePage, StatusLineAndListFollowThePageEdits) {
  on_ui_thread([](lumo::core::testing::TreeHarness& h) {
    quotes::quote_store().symbols.set({"DIA", "TLT"});
    lumo::pieces::build_boxed(pages::manage_page(), h.root());
    settle(h);
    EXPECT_EQ(text_of("sym_status"), "");
    EXPECT_FALSE(text_of("demo_notice").has_value());

    press("preset_add");  // the initial selection is SPY
    settle(h);
    EXPECT_EQ(text_of("sym_status"), "Added");
    EXPECT_EQ(quotes::quote_store().symbols.get_untracked(),
              (quotes::SymbolList{"DIA", "TLT", "SPY"}));
    press("preset_add");
    settle(h);
    EXPECT_EQ(text_of("sym_status"), "Already tracked");

    press("sym_add");  // an empty field
    settle(h);
    EXPECT_EQ(text_of("sym_status"), "Type a ticker first");

    // The list's own delete leaves the status as it was.
    quotes::remove_symbol_at(0);
    settle(h);
    EXPECT_EQ(text_of("sym_status"), "Type a ticker first");
    EXPECT_EQ(quotes::quote_store().symbols.get_untracked(), (quotes::SymbolList{"TLT", "SPY"}));
  });
}

TEST_F(ManagePage, EditsAreReadBackAfterARestart) {
  on_ui_thread([](lumo::core::testing::TreeHarness&) {
    quotes::quote_store().symbols.set({"DIA"});
    ASSERT_TRUE(quotes::add_symbol("SPY"));
    ASSERT_TRUE(quotes::add_symbol("XAUUSD"));
    quotes::move_symbol(2, 0);
    quotes::set_sort_mode(quotes::SortMode::Change);
    quotes::cycle_chip_mode();
  });
  // A fresh thread reads the store again, with the aliases applied.
  on_ui_thread([](lumo::core::testing::TreeHarness&) {
    const quotes::QuoteStore store = quotes::quote_store();
    EXPECT_EQ(store.symbols.get_untracked(), (quotes::SymbolList{"GC=F", "DIA", "SPY"}));
    EXPECT_EQ(store.sort.get_untracked(), quotes::SortMode::Change);
    EXPECT_EQ(store.chip.get_untracked(), quotes::ChipMode::Percent);
  });
}

// A row moved in the list (by a drag or by Alt+Up and Alt+Down, both through the list's move) is
// saved as the new order and said with the row's new place, each time.
TEST_F(ManagePage, AMovedRowIsSavedAndSaidWithItsNewPlace) {
  on_ui_thread([](lumo::core::testing::TreeHarness& h) {
    quotes::quote_store().symbols.set({"DIA", "TLT", "SPY"});
    lumo::pieces::build_boxed(pages::manage_page(), h.root());
    settle(h);
    const std::optional<lumo::core::NodeId> list = lumo::core::tree::find_by_element_id("sym_rows");
    ASSERT_TRUE(list.has_value());
    const lumo::core::ListDriver d = lumo::core::list::make_driver(
        *list, lumo::core::tree::list_state(*list), lumo::core::list::sections_of(*list));
    ASSERT_TRUE(d.reorder_commit);
    struct Case {
      std::uint64_t from, to;
      quotes::SymbolList after;
      std::string heard;
    };
    const Case cases[] = {
        {2, 0, {"SPY", "DIA", "TLT"}, "Moved SPY to position 1 of 3"},
        {0, 1, {"DIA", "SPY", "TLT"}, "Moved SPY to position 2 of 3"},
        {1, 2, {"DIA", "TLT", "SPY"}, "Moved SPY to position 3 of 3"},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.heard);
      (void)h.log().take();
      d.reorder_commit(c.from, c.to);
      settle(h);
      EXPECT_EQ(quotes::quote_store().symbols.get_untracked(), c.after);
      std::vector<std::string> said;
      for (const std::string& line : h.log().take()) {
        said.push_back(lumo::l10n::strip_bidi_isolates(line));
      }
      EXPECT_THAT(said, ::testing::Contains("announce 0 " + c.heard));
    }
    d.reorder_commit(2, 1);
  });
  on_ui_thread([](lumo::core::testing::TreeHarness&) {
    EXPECT_EQ(quotes::quote_store().symbols.get_untracked(),
              (quotes::SymbolList{"DIA", "SPY", "TLT"}));
  });
}

// A preference file with lines that cannot be read: the page works on its readable lines (the
// saved list), and the first save keeps the damaged file beside the store before replacing it.
TEST_F(ManagePage, ADamagedPreferenceFileKeepsItsReadableLinesAndACopy) {
  const std::filesystem::path file = store_file();
  const std::string before = "tickora.symbols=SPY\n\xff\xfe garbage without an equals sign \x01\n";
  std::ofstream(file, std::ios::binary) << before;
  on_ui_thread([](lumo::core::testing::TreeHarness& h) {
    lumo::pieces::build_boxed(pages::manage_page(), h.root());
    settle(h);
    EXPECT_EQ(quotes::quote_store().symbols.get_untracked(), (quotes::SymbolList{"SPY"}));
    (void)quotes::add_symbol("QQQ");
    settle(h);
    EXPECT_EQ(quotes::quote_store().symbols.get_untracked(), (quotes::SymbolList{"SPY", "QQQ"}));
  });
  lumo::prefs::file::flush();
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "tickora.symbols=SPY,QQQ\n");
  std::ifstream copy(file.string() + ".damaged", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), before);
}

}  // namespace
}  // namespace tickora
