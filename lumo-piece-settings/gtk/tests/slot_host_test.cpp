/*
 * Tests a GTK widget that holds a child and keeps the child's size needs from its own parent,
 * except for the height when asked to pass it on. The tests measure and allocate the host
 * directly, without a window, so each result is there as soon as the call returns. Widths reported
 * through the hook collect in the fixture's list, whose order shows which allocations reached the
 * host.
 */
#include "slot_host.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "lumo/base/panic.hpp"

namespace lumo::settings::gtk {
namespace {

// Starts at -1, which no test expects, so a value that was never written cannot pass for a
// measured 0.
struct Size {
  int minimum = -1;
  int natural = -1;
};

Size measure(GtkWidget* w, GtkOrientation orientation, int for_size) {
  Size s;
  // The baselines start at 0 so that the -1 checked below, GTK's value for no baseline, must come
  // from the call.
  int min_baseline = 0;
  int nat_baseline = 0;
  gtk_widget_measure(w, orientation, for_size, &s.minimum, &s.natural, &min_baseline,
                     &nat_baseline);
  EXPECT_EQ(min_baseline, -1);
  EXPECT_EQ(nat_baseline, -1);
  return s;
}

// A wrapping label whose height depends on the width it gets.
GtkWidget* wrapping_label() {
  GtkWidget* label = gtk_label_new(
      "Forty-two requests today, twelve of them answered from the cache, none of them failed.");
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  return label;
}

class SlotHost : public ::testing::Test {
 protected:
  void SetUp() override {
    gtk_init();
    // Sinking the floating reference makes the fixture an owner, so the release in TearDown is
    // balanced.
    host_ = GTK_WIDGET(g_object_ref_sink(slot_host_new()));
  }
  void TearDown() override {
    // Null when a test has already released the host itself.
    if (host_ != nullptr) g_object_unref(host_);
  }
  // The hook writes into the fixture, so it must not run after the fixture is gone; TearDown drops
  // the host before that.
  SlotWidthHook recording_hook() {
    return std::make_shared<std::function<void(int)>>([this](int w) { widths_.push_back(w); });
  }
  GtkWidget* host_ = nullptr;
  std::vector<int> widths_;
};

TEST_F(SlotHost, IsARegisteredWidgetClass) {
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(host_), "LumoSettingsSlotHost");
  EXPECT_TRUE(is_slot_host(host_));
  GtkWidget* label = gtk_label_new("x");
  g_object_ref_sink(label);
  EXPECT_FALSE(is_slot_host(label));
  g_object_unref(label);
}

TEST_F(SlotHost, WithoutChildMeasuresNothingAndStillReportsItsWidth) {
  slot_host_set_child_sized(host_, true);
  slot_host_set_width_hook(host_, recording_hook());
  for (GtkOrientation o : {GTK_ORIENTATION_HORIZONTAL, GTK_ORIENTATION_VERTICAL}) {
    Size s = measure(host_, o, -1);
    EXPECT_EQ(s.minimum, 0);
    EXPECT_EQ(s.natural, 0);
  }
  gtk_widget_allocate(host_, 240, 30, -1, nullptr);
  // GTK skips an allocation that changes nothing, so without this request the second 240 would
  // never reach the host.
  gtk_widget_queue_allocate(host_);  // laid out again at the same width
  gtk_widget_allocate(host_, 240, 30, -1, nullptr);
  gtk_widget_allocate(host_, 180, 30, -1, nullptr);
  EXPECT_EQ(widths_, (std::vector<int>{240, 240, 180}));
}

TEST_F(SlotHost, AsksForTheChildsHeightOnlyWhenChildSized) {
  GtkWidget* label = wrapping_label();
  gtk_widget_set_parent(label, host_);
  // Measures the child directly, as the reference for what the host should pass on.
  auto child_height = [label](int width) {
    Size s;
    gtk_widget_measure(label, GTK_ORIENTATION_VERTICAL, width, &s.minimum, &s.natural, nullptr,
                       nullptr);
    return s;
  };
  // Flag clear: nothing in either direction, whatever the child needs.
  for (GtkOrientation o : {GTK_ORIENTATION_HORIZONTAL, GTK_ORIENTATION_VERTICAL}) {
    Size s = measure(host_, o, 120);
    EXPECT_EQ(s.minimum, 0);
    EXPECT_EQ(s.natural, 0);
  }
  // Flag set: the child's height at the width asked for, and still no width.
  slot_host_set_child_sized(host_, true);
  Size narrow = measure(host_, GTK_ORIENTATION_VERTICAL, 120);
  EXPECT_EQ(narrow.minimum, child_height(120).minimum);
  EXPECT_EQ(narrow.natural, child_height(120).natural);
  // A second width shows that the host forwards the width it is asked about and not a fixed one.
  Size wide = measure(host_, GTK_ORIENTATION_VERTICAL, 2000);
  EXPECT_EQ(wide.minimum, child_height(2000).minimum);
  EXPECT_EQ(wide.natural, child_height(2000).natural);
  EXPECT_GT(narrow.minimum, wide.minimum);  // the label wraps into more lines when narrow
  Size across = measure(host_, GTK_ORIENTATION_HORIZONTAL, -1);
  EXPECT_EQ(across.minimum, 0);
  EXPECT_EQ(across.natural, 0);
}

TEST_F(SlotHost, ChildGetsAtLeastItsMinimumAtTheOriginAndTheHookTheHostsWidth) {
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
  // The request makes the child's minimum 300 by 40, larger than the first allocation of 100 by
  // 20. Taking the larger value per axis gives the child 300 by 40, while the hook still hears
  // 100.
  gtk_widget_set_size_request(box, 300, 40);
  gtk_widget_set_parent(box, host_);
  slot_host_set_width_hook(host_, recording_hook());
  gtk_widget_allocate(host_, 100, 20, -1, nullptr);
  EXPECT_EQ(gtk_widget_get_width(box), 300);
  EXPECT_EQ(gtk_widget_get_height(box), 40);
  graphene_point_t origin;
  // An origin of (0, 0) means that an oversized child runs past the far edges and is not centred.
  ASSERT_TRUE(gtk_widget_compute_point(box, host_, graphene_point_zero(), &origin));
  EXPECT_EQ(origin.x, 0.0F);
  EXPECT_EQ(origin.y, 0.0F);
  EXPECT_EQ(widths_, (std::vector<int>{100}));
  // A larger host gives the child its own size.
  gtk_widget_allocate(host_, 400, 60, -1, nullptr);
  EXPECT_EQ(gtk_widget_get_width(box), 400);
  EXPECT_EQ(gtk_widget_get_height(box), 60);
  EXPECT_EQ(widths_, (std::vector<int>{100, 400}));
}

TEST_F(SlotHost, AHookMayReplaceItselfWhileItRuns) {
  auto calls = std::make_shared<int>(0);
  GtkWidget* host = host_;
  auto first = std::make_shared<std::function<void(int)>>();
  *first = [this, host, calls](int w) {
    ++*calls;
    // The negated width tells this hook's entry apart from those of its replacement: 50 is stored
    // as -50, then 60 as 60.
    widths_.push_back(-w);
    slot_host_set_width_hook(host, recording_hook());  // releases this hook's last host reference
  };
  std::weak_ptr<std::function<void(int)>> weak = first;
  // Moving gives up the test's own reference; if it were kept, the weak pointer could not expire
  // below.
  slot_host_set_width_hook(host_, std::move(first));
  gtk_widget_allocate(host_, 50, 10, -1, nullptr);
  EXPECT_TRUE(weak.expired());
  gtk_widget_allocate(host_, 60, 10, -1, nullptr);
  EXPECT_EQ(*calls, 1);
  EXPECT_EQ(widths_, (std::vector<int>{-50, 60}));
}

TEST_F(SlotHost, DisposeLeavesTheChildAliveWithoutParent) {
  GtkWidget* label = wrapping_label();
  g_object_ref(label);  // the element tree's reference to its placeholder
  // Parenting takes over the floating reference, so the host owns one reference and the test the
  // one added above.
  gtk_widget_set_parent(label, host_);
  bool host_gone = false;
  g_object_weak_ref(
      G_OBJECT(host_), [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; },
      &host_gone);
  g_object_unref(host_);
  // Cleared so that TearDown does not release the host a second time.
  host_ = nullptr;
  EXPECT_TRUE(host_gone);
  EXPECT_EQ(gtk_widget_get_parent(label), nullptr);
  EXPECT_TRUE(GTK_IS_LABEL(label));
  g_object_unref(label);
}

TEST(SlotHostMisuse, OtherWidgetsPanic) {
  gtk_init();
  GtkWidget* label = GTK_WIDGET(g_object_ref_sink(gtk_label_new("x")));
  // Caught by hand because the message is checked as well as the type.
  try {
    slot_host_set_child_sized(label, true);
    ADD_FAILURE() << "no panic";
  } catch (const lumo::Panic& p) {
    EXPECT_STREQ(p.what(), "lumo-piece-settings: not a LumoSettingsSlotHost");
  }
  g_object_unref(label);
}

}  // namespace
}  // namespace lumo::settings::gtk
