// The preference store standing behind the navigation layer's route store.
#include <gtest/gtest.h>

#include "lumo/core/model/nav.hpp"
#include "lumo/prefs/file.hpp"
#include "lumo/prefs/route_store.hpp"
#include "store_fixture.hpp"

namespace lumo::prefs {
namespace {

using NavRouteStore = testing::StoreTest;

TEST_F(NavRouteStore, SavedRoutesGoThroughThePreferenceStore) {
  // Installing a default leaves an already installed store in place, so the slot is emptied first;
  // otherwise a leftover store could receive the save below.
  core::nav::set_route_store(nullptr);
  core::nav::install_default_route_store(PreferenceRouteStore{});
  ASSERT_TRUE(core::nav::has_route_store());
  core::nav::save_route("main", "manage/AAPL?tab=chart");
  // Reading through the file layer pins the key: route name "main" is stored under
  // "lumo.nav.main".
  EXPECT_EQ(file::get("lumo.nav.main"), "manage/AAPL?tab=chart");
  EXPECT_EQ(core::nav::load_saved_route("main"), "manage/AAPL?tab=chart");

  // An installed store is kept.
  struct Other {
    // A fixed answer for any name makes a wrongful replacement show up as "other" below.
    std::optional<std::string> load(std::string_view) const { return "other"; }
    void save(std::string_view, std::string_view) const {}
  };
  core::nav::install_default_route_store(Other{});
  EXPECT_EQ(core::nav::load_saved_route("main"), "manage/AAPL?tab=chart");
  core::nav::set_route_store(nullptr);
}

}  // namespace
}  // namespace lumo::prefs
