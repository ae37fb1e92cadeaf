#include "lumo/testing/finalized.hpp"

#include <glib-object.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>

namespace lumo::testing {
namespace {

// An object whose last reference goes on a later main-loop turn is waited for.
TEST(FinalizeWatch, WaitsForTheMainLoopToReleaseTheObject) {
  GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  FinalizeWatch watch(object);
  g_idle_add_once([](gpointer data) { g_object_unref(data); }, object);
  EXPECT_FALSE(watch.finalized());
  EXPECT_TRUE(expect_finalized(watch));
  EXPECT_TRUE(watch.finalized());
}

// An object that something still holds fails the test, naming its type; the watch never held it.
TEST(FinalizeWatch, ReportsAnObjectThatIsStillHeldByItsType) {
  GObject* object = G_OBJECT(g_object_new(G_TYPE_BINDING_GROUP, nullptr));
  {
    FinalizeWatch watch(object);
    EXPECT_EQ(watch.type_name(), "GBindingGroup");
    EXPECT_NONFATAL_FAILURE(EXPECT_FALSE(expect_finalized(watch, std::chrono::milliseconds(50))),
                            "a GBindingGroup was not finalized");
  }
  // The ended watch left no weak notification behind: the object finalizes normally now.
  FinalizeWatch again(object);
  g_object_unref(object);
  EXPECT_TRUE(again.finalized());
}

}  // namespace
}  // namespace lumo::testing
