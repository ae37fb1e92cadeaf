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

// A page switch hands its save to the writer thread and returns; switching back to a route that is
// stored already writes nothing.
TEST_F(RouteStore, SavesAreQueuedAndAnUnchangedRouteIsNotWritten) {
  PreferenceRouteStore store;
  store.save("main", "watchlist");
  EXPECT_EQ(store.load("main"), "watchlist") << "the queued route reads back at once";
  file::flush();
  const std::uint64_t saves = file::saves_written();
  for (int i = 0; i < 5; ++i) store.save("main", "watchlist");
  file::flush();
  EXPECT_EQ(file::saves_written(), saves);
  store.save("main", "manage");
  file::flush();
  EXPECT_EQ(file::saves_written(), saves + 1);
  EXPECT_EQ(read_store(), "lumo.nav.main=manage\n");
}

}  // namespace
}  // namespace lumo::prefs
