#include "lumo/prefs/route_store.hpp"

#include <gtest/gtest.h>

#include "lumo/prefs/file.hpp"
#include "store_fixture.hpp"

namespace lumo::prefs {
namespace {

using RouteStore = testing::StoreTest;

TEST_F(RouteStore, SavesUnderTheNavigationPrefix) {
  PreferenceRouteStore store;
  EXPECT_EQ(store.load("main"), std::nullopt);
  store.save("main", "watchlist/GC=F?range=1Y");
  EXPECT_EQ(file::get("lumo.nav.main"), "watchlist/GC=F?range=1Y");
  EXPECT_EQ(store.load("main"), "watchlist/GC=F?range=1Y");
  EXPECT_EQ(read_store(), "lumo.nav.main=watchlist/GC\\eF?range\\e1Y\n");
}

}  // namespace
}  // namespace lumo::prefs
