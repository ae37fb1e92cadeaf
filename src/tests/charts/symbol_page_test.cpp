// The symbol page: the detail page of a tracked symbol, nothing for any other text.

#include <gtest/gtest.h>

#include "chart_test_support.hpp"
#include "lumo/core/tasks.hpp"
#include "lumo/core/testing/manual_loop.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/prefs/file.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "pages/detail/detail_page.hpp"
#include "state/scene.hpp"

namespace tickora::pages {
namespace {

using lumo::reactive::Runtime;

TEST(SymbolPage, OnlyForATrackedSymbolByExactBytes) {
  struct Case {
    const char* symbol;
    bool page;
  };
  const Case cases[] = {{"SPY", true}, {"spy", false}, {"SPY ", false}, {"QQQ", false}};
  // Demo data and a preference store of the test's own: the page saves the averages flag.
  lumo::testing::TempDir prefs("symbol-page");
  lumo::testing::ScopedEnv env{{"TICKORA_DEMO", "1"},
                               {"TICKORA_MOCK", std::nullopt},
                               {"LUMO_ASSET_ROOT", TICKORA_ASSET_DIR},
                               {"LUMO_PREFS_DIR", prefs.path().string()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.symbol);
    charts::testing::in_english([&] {
      lumo::core::testing::ManualLoop loop;
      lumo::core::install_task_spawner();
      lumo::core::testing::TreeHarness h(900, 1200);
      lumo::reactive::provide_context(Runtime::current_owner(), Scene::create());
      quotes::quote_store().symbols.set({"SPY", "TLT"});
      lumo::pieces::build_boxed(symbol_page(c.symbol), h.root());
      Runtime::drain();
      EXPECT_EQ(lumo::core::tree::find_by_element_id("detail_name").has_value(), c.page);
      EXPECT_EQ(lumo::core::tree::find_by_element_id("price_chart").has_value(), c.page);
      // Only a page starts a load.
      EXPECT_EQ(quotes::registered_resources(), c.page ? 1u : 0u);
    });
    lumo::prefs::file::flush();
  }
}

}  // namespace
}  // namespace tickora::pages
