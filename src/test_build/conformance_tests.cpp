// Tickora's conformance tests: what a person sees and does on each page, played through the
// automation host's steps against the running application. They expect the cached demo data
// (TICKORA_DEMO=1), the English texts and a fresh preference folder.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "lumo/script/conformance.hpp"

namespace {

namespace cc = lumo::core::conformance;
namespace c = lumo::script::conformance;
using lumo::Task;

// Runs the steps in order and stops at the first that fails (its failure is the test's).
Task<void> play(cc::StepContext& driver, std::vector<c::ConformanceStep> steps) {
  for (c::ConformanceStep& step : steps) {
    if (!co_await driver.require(std::move(step))) co_return;
  }
}

cc::TestRecord ui_test(std::vector<std::string> proves, Task<void> (*body)(cc::StepContext&)) {
  return cc::TestRecord{
      .kind = cc::TestKind::Gui,
      .claims = std::move(proves),
      .body = std::make_shared<const std::function<Task<void>(cc::StepContext&)>>(body)};
}

// The demo documents' last sessions: SPY closed at 629.15 after 626.57, DIA at 443.83.
Task<void> watchlist_demo(cc::StepContext& driver) {
  co_await play(
      driver,
      {c::Navigate{"watchlist"}, c::AssertText{"watchlist_title", "Watchlist"},
       c::AssertText{"data_source", "Cached demo data"},
       c::AssertText{"demo_notice", "Displaying cached demo data, chosen in Settings."},
       c::AssertText{"wl_price:SPY", "629.15"}, c::AssertText{"wl_chg:SPY", "+2.58 (0.41%)"},
       c::AssertText{"wl_price:DIA", "443.83"}, c::AssertVisible{"breadth"},
       c::AssertVisible{"performance_chart"}, c::Shot{"watchlist"}});
}

Task<void> symbol_detail(cc::StepContext& driver) {
  std::vector<c::ConformanceStep> steps{c::Navigate{"SPY"},
                                        c::AssertText{"detail_symbol", "SPY"},
                                        c::AssertText{"detail_price", "629.15"},
                                        c::AssertVisible{"price_chart"},
                                        c::AssertVisible{"range_day"},
                                        c::AssertVisible{"range_52w"}};
  // 1M, 3M, 6M, 1Y and All, each chosen and shown as chosen.
  for (std::uint64_t range = 0; range < 5; ++range) {
    steps.emplace_back(c::Select{"range_picker", range});
    steps.emplace_back(c::AssertNumber{"range_picker", static_cast<double>(range)});
  }
  steps.emplace_back(c::Shot{"detail"});
  co_await play(driver, std::move(steps));
}

Task<void> manage_add_remove(cc::StepContext& driver) {
  co_await play(
      driver,
      {c::Navigate{"manage"}, c::AssertMissing{"sym_row:QQQ"}, c::InputText{"sym_field", " qqq "},
       c::Tap{"sym_add"}, c::AssertText{"sym_status", "Added"}, c::AssertText{"sym_field", ""},
       c::AssertVisible{"sym_row:QQQ"}, c::Navigate{"watchlist"}, c::AssertVisible{"wl_row:QQQ"},
       c::Navigate{"manage"}, c::Tap{"sym_remove:QQQ"}, c::AssertText{"sym_status", "Removed"},
       c::AssertMissing{"sym_row:QQQ"}, c::Navigate{"watchlist"}, c::AssertMissing{"wl_row:QQQ"}});
}

// Light, Dark, System on the general settings page: the page's background follows the choice
// (libadwaita's window colours, #222226 and #fafafb).
Task<void> settings_theme(cc::StepContext& driver) {
  co_await play(driver, {c::Navigate{"settings/general"}, c::Select{"theme_picker", 1},
                         c::AssertNumber{"theme_picker", 1},
                         c::SamplePixel{"settings_stack", 0.5, 0.95, "#222226"}, c::Shot{"dark"},
                         c::Select{"theme_picker", 0}, c::AssertNumber{"theme_picker", 0},
                         c::SamplePixel{"settings_stack", 0.5, 0.95, "#fafafb"}, c::Shot{"light"}});
}

const cc::TestRegistrar kWatchlist{{"tickora::tests::watchlist_shows_the_demo_quotes", [] {
                                      return ui_test({"watchlist", "demo data"}, &watchlist_demo);
                                    }}};
const cc::TestRegistrar kDetail{{"tickora::tests::symbol_detail_and_its_ranges", [] {
                                   return ui_test({"detail page", "ranges"}, &symbol_detail);
                                 }}};
const cc::TestRegistrar kManage{{"tickora::tests::manage_adds_and_removes_a_symbol",
                                 [] { return ui_test({"manage page"}, &manage_add_remove); }}};
const cc::TestRegistrar kTheme{{"tickora::tests::settings_theme_changes_the_colours",
                                [] { return ui_test({"settings", "theme"}, &settings_theme); }}};

}  // namespace
