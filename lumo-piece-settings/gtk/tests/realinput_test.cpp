#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>

#include "native_fixture.hpp"
#include "x_input.hpp"

namespace lumo::settings::gtk {
namespace {

using testing::NativeSettingsTest;
using testing::settle;
using testing::settle_until;

// Real pointer and key input through the X server reaches the whole display: these tests run alone
// (RealInput*).
class RealInputSettings : public NativeSettingsTest {
 protected:
  void SetUp() override {
    NativeSettingsTest::SetUp();
    ASSERT_TRUE(input_.usable()) << "needs X11 with XTEST (run under Xvfb)";
    gtk_window_set_default_size(GTK_WINDOW(window_), 900, 1040);
    install_demo();
    settings_->size = {560.0, 1000.0};  // every row of the data page is on screen
  }

  // Clicks the middle of `widget` (or the point at `fx` of its width) once it is on screen.
  void click(GtkWidget* widget, double fx = 0.5) {
    ASSERT_NE(widget, nullptr);
    ASSERT_TRUE(settle_until([&] { return gtk_widget_get_mapped(widget); }));
    settle();
    input_.move_to(widget, gtk_widget_get_width(widget) * fx, gtk_widget_get_height(widget) / 2.0);
    input_.click(1);
    settle();
  }

  lumo::gtk::testing::XInput input_;
};

TEST_F(RealInputSettings, EachRowKindChangesItsValue) {
  open_dialog("data");
  // Toggle.
  GtkWidget* demo = named("demo_toggle");
  std::vector<GtkWidget*> switches;
  testing::collect(demo, [](GtkWidget* w) { return GTK_IS_SWITCH(w); }, switches);
  ASSERT_EQ(switches.size(), 1u);
  click(switches[0]);
  ASSERT_TRUE(settle_until([] { return demo::kDemo.signal().get_untracked(); }));
  // Stepper, up to its bound: the third "+" is refused.
  for (int i = 0; i < 4; ++i) click(named("pref_increment:retries"));
  ASSERT_TRUE(settle_until([] { return demo::kRetries.signal().get_untracked() == 5.0; }));
  EXPECT_FALSE(gtk_widget_get_sensitive(named("pref_increment:retries")));
  click(named("pref_decrement:retries"));
  ASSERT_TRUE(settle_until([] { return demo::kRetries.signal().get_untracked() == 4.0; }));
  // Slider: a click near the end of the trough moves it there, on a step of 5.
  click(named("refresh_interval"), 0.9);
  ASSERT_TRUE(settle_until([] { return demo::kRefresh.signal().get_untracked() > 90.0; }));
  const double refresh = demo::kRefresh.signal().get_untracked();
  EXPECT_EQ(std::fmod(refresh, 5.0), 0.0) << refresh;
  // Text entry: typed text reaches the preference only when applied with Enter.
  click(named("proxy_field"));
  for (guint key : {GDK_KEY_h, GDK_KEY_o, GDK_KEY_s, GDK_KEY_t}) input_.type(key);
  ASSERT_TRUE(settle_until([&] {
    return std::string_view(gtk_editable_get_text(GTK_EDITABLE(named("proxy_field")))) == "host";
  }));
  EXPECT_EQ(demo::kProxy.signal().get_untracked(), "");
  input_.type(GDK_KEY_Return);
  ASSERT_TRUE(settle_until([] { return demo::kProxy.signal().get_untracked() == "host"; }));
  // Action and link rows.
  click(named("refresh_all"));
  ASSERT_TRUE(settle_until([&] { return counters_->refreshes == 1; }));
  click(named("data_link"));
  ASSERT_TRUE(settle_until([&] { return opened_.size() == 1; }));
  EXPECT_EQ(opened_[0], "https://example.com/quotes");

  EXPECT_EQ(read_store(), lumo::format("tickora.demo=true\ntickora.proxy=host\ntickora.refresh={}\n"
                                       "tickora.retries=4\n",
                                       prefs::PrefCodec<double>::format(refresh)));

  // Navigation row: the subpage comes up.
  click(named("advanced"));
  ASSERT_TRUE(settle_until([&] {
    GtkWidget* info = named("info_build");
    return info != nullptr && gtk_widget_get_mapped(info);
  }));
}

TEST_F(RealInputSettings, ThemeButtonsWriteTheAppearance) {
  open_dialog("general");
  GtkWidget* picker = named("theme_picker");
  ASSERT_NE(picker, nullptr);
  GtkWidget* dark = gtk_widget_get_next_sibling(gtk_widget_get_first_child(picker));
  click(dark);
  ASSERT_TRUE(settle_until(
      [] { return prefs::APPEARANCE.signal().get_untracked() == prefs::Appearance::Dark; }));
  ASSERT_TRUE(
      settle_until([] { return adw_style_manager_get_dark(adw_style_manager_get_default()); }));
  EXPECT_EQ(read_store(), "lumo.appearance=dark\n");
}

TEST_F(RealInputSettings, EscapeClosesTheDialog) {
  open_dialog("data");
  GtkWidget* row = named("demo_toggle");
  ASSERT_TRUE(settle_until([&] { return gtk_widget_get_mapped(row); }));
  input_.move_to(row, 10, 10);
  settle();
  input_.type(GDK_KEY_Escape);
  ASSERT_TRUE(settle_until([] { return open_settings_dialog() == nullptr; }));
}

}  // namespace
}  // namespace lumo::settings::gtk
