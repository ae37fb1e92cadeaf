// Ownership helpers of the toolkit: the one GObject/GVariant reference handle and the host flags'
// scope guard.

#include "lumo/gtk/object_ref.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <stdexcept>
#include <utility>

#include "flag_scope.hpp"
#include "lumo/testing/finalized.hpp"

namespace lumo::gtk {
namespace {

guint ref_count(gpointer object) {
  return G_OBJECT(object)->ref_count;
}

// adopt takes the caller's reference as it is, ref adds one, ref_sink takes a floating one; each
// handle drops exactly its own reference, and moves hand it on without touching the count.
TEST(ObjectRef, EachConstructorOwnsExactlyOneReference) {
  GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  const lumo::testing::FinalizeWatch watch(object);
  {
    auto adopted = Ref<GObject>::adopt(object);
    EXPECT_EQ(ref_count(object), 1u);
    {
      const auto borrowed = Ref<GObject>::ref(object);
      EXPECT_EQ(ref_count(object), 2u);
      const auto shared = borrowed.share();
      EXPECT_EQ(ref_count(object), 3u);
    }
    EXPECT_EQ(ref_count(object), 1u);
    Ref<GObject> moved = std::move(adopted);
    EXPECT_FALSE(adopted);  // NOLINT: the moved-from handle is empty by contract
    EXPECT_EQ(moved.get(), object);
    EXPECT_EQ(ref_count(object), 1u);
    GObject* released = moved.release();
    EXPECT_FALSE(moved);
    moved = Ref<GObject>::adopt(released);
    EXPECT_FALSE(watch.finalized());
  }
  EXPECT_TRUE(watch.finalized());
}

// A new widget is floating: ref_sink makes the handle its owner, and dropping the handle
// finalizes it. A getter's reference to a floating widget is never sunk by adopt.
TEST(ObjectRef, FloatingWidgetsAreSunkOnlyByRefSink) {
  gtk_init();
  GtkWidget* label = gtk_label_new("floating");
  const lumo::testing::FinalizeWatch watch(label);
  {
    const auto extra = Ref<GtkWidget>::adopt(GTK_WIDGET(g_object_ref(label)));
    EXPECT_TRUE(g_object_is_floating(label));
    const auto owner = Ref<GtkWidget>::ref_sink(label);
    EXPECT_FALSE(g_object_is_floating(label));
    EXPECT_EQ(ref_count(label), 2u);
  }
  EXPECT_TRUE(watch.finalized());
}

// GVariants follow their own rules: a new value is floating until sunk; ref adds a reference.
TEST(ObjectRef, VariantsAreSunkAndReleased) {
  auto value = Ref<GVariant>::ref_sink(g_variant_new_string("AAPL"));
  EXPECT_FALSE(g_variant_is_floating(value.get()));
  const auto second = Ref<GVariant>::ref(value.get());
  EXPECT_STREQ(g_variant_get_string(second.get(), nullptr), "AAPL");
  value.reset();
  EXPECT_STREQ(g_variant_get_string(second.get(), nullptr), "AAPL");
}

// A weak reference answers a strong one while the object lives and nothing after.
TEST(ObjectRef, WeakRefAnswersOnlyALiveObject) {
  GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
  WeakRef<GObject> weak(object);
  {
    const Ref<GObject> strong = weak.get();
    EXPECT_EQ(strong.get(), object);
    EXPECT_EQ(ref_count(object), 2u);
  }
  g_object_unref(object);
  EXPECT_FALSE(weak.get());
}

// The flag is up inside the scope and back to its earlier value after it, also when the scope
// ends by an exception (a contained panic) and when scopes nest.
TEST(FlagScope, RestoresTheEarlierValueHoweverTheScopeEnds) {
  bool syncing = false;
  {
    const FlagScope outer(syncing);
    EXPECT_TRUE(syncing);
    {
      const FlagScope inner(syncing);
      EXPECT_TRUE(syncing);
    }
    EXPECT_TRUE(syncing);  // the outer scope still holds it
  }
  EXPECT_FALSE(syncing);
  try {
    const FlagScope scope(syncing);
    throw std::runtime_error("handler failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(syncing);

  auto shared = std::make_shared<bool>(false);
  {
    const FlagScope scope(shared);
    EXPECT_TRUE(*shared);
  }
  EXPECT_FALSE(*shared);
}

}  // namespace
}  // namespace lumo::gtk
