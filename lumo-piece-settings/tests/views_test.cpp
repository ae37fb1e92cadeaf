/*
 * Checks the settings views at three levels: the stepper's number helpers by direct calls, pages
 * and groups built on a headless tree, and the installed settings opened in the framework's own
 * windows. The tree tests build a page, find its nodes by element id, dispatch events to them as a
 * user's input would, and read the effect from the bound signals or the widgets. Runtime::drain()
 * comes between a change and the checks that depend on the reactive updates it sets off.
 */
#include "lumo/settings/views.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "lumo/core/app/windows.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/label.hpp"

namespace lumo::settings {
namespace {

using core::testing::TreeHarness;
using reactive::Runtime;

// A step that would pass the bound stops on it: 5 + 2 is 7, held at 6, and 1 - 2 is -1, held at 0.
TEST(SettingsViews, StepperArithmeticAndText) {
  EXPECT_EQ(step_up(5, 2, 6), 6);
  EXPECT_EQ(step_down(1, 2, 0), 0);
  EXPECT_EQ(step_down(0, 2, 0), 0);  // at the bound "−" sets the bound again
  // A NaN bound sets no limit, so the plain result 3 - 1 stands.
  EXPECT_EQ(step_down(3, 1, std::nan("")), 2);
  // A NaN value has nothing to step from and lands on the bound, which gives the row a usable
  // number again.
  EXPECT_EQ(step_up(std::nan(""), 1, 4), 4);
  struct Case {
    double value;
    std::string_view text;
  };
  // The fraction is cut toward zero, so -2.9 reads "-2" and not "-3". NaN reads "0", and values
  // outside the signed 64-bit range stop at its ends, since converting them directly would be
  // undefined in C++.
  const Case cases[] = {
      {2.9, "2"},
      {-2.9, "-2"},
      {0, "0"},
      {std::nan(""), "0"},
      {1e300, "9223372036854775807"},
      {-1e300, "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(stepper_text(c.value), c.text);
  }
}

// Uses EXPECT because ASSERT works only in functions returning void. A missing id therefore
// records a failure and the test goes on with a default NodeId.
core::NodeId by_id(std::string_view id) {
  auto node = core::tree::find_by_element_id(id);
  EXPECT_TRUE(node.has_value()) << id;
  return node.value_or(core::NodeId());
}

TEST(SettingsViews, RowsBindTheirSignalsAndCarryTheirIds) {
  TreeHarness h;
  auto on = reactive::Signal<bool>::create(false);
  auto count = reactive::Signal<double>::create(5);
  auto text = reactive::Signal<std::string>::create("");
  int actions = 0;
  Page page =
      Page::create("data", "Data")
          .group(Group::titled("Hidden").row(Row::caption("x").visible([] { return false; })))
          .row(Row::toggle("Demo", on).id("demo_toggle"))
          .row(Row::stepper("Retries", count, 0, 6, 2).id("retries"))
          .row(Row::entry("Proxy", text).id("proxy_field"))
          .row(Row::action("Refresh", [&actions] { ++actions; }).id("refresh_all"));
  (void)pieces::build_boxed(page_view(page, true), h.root());
  Runtime::drain();
  EXPECT_TRUE(core::tree::find_by_element_id("prefs_group:data").has_value());

  core::dispatch_event(by_id("demo_toggle").bits(), core::ev::Toggled{true});
  Runtime::drain();
  EXPECT_TRUE(on.get_untracked());

  // The stepper's buttons have ids of their own, made from a prefix and the row's id "retries".
  const core::NodeId plus = by_id("pref_increment:retries");
  const core::NodeId minus = by_id("pref_decrement:retries");
  core::dispatch_event(plus.bits(), core::ev::Clicked{});
  Runtime::drain();
  EXPECT_EQ(count.get_untracked(), 6);  // 5 + 2 held at 6
  // At the upper bound only the plus button is disabled; minus must stay usable to leave the
  // bound.
  EXPECT_EQ(core::tree::node_value(plus)->enabled, 0);
  EXPECT_NE(core::tree::node_value(minus)->enabled, 0);

  core::dispatch_event(by_id("proxy_field").bits(), core::ev::TextChanged{"http://p"});
  Runtime::drain();
  EXPECT_EQ(text.get_untracked(), "http://p");

  core::dispatch_event(by_id("refresh_all").bits(), core::ev::Clicked{});
  // Read without a drain: the row's callback runs during the dispatch itself.
  EXPECT_EQ(actions, 1);
}

// An action row's style gives its button the destructive look or not; a choice row's picker is a
// drop-down for DropDown and linked buttons for any other style.
TEST(SettingsViews, RowStylesReachTheirControls) {
  TreeHarness h;
  auto selected = reactive::Signal<std::uint32_t>::create(0);
  struct ActionCase {
    const char* id;
    ActionStyle style;
    bool destructive;
  };
  const ActionCase actions[] = {
      {"plain_action", ActionStyle::Plain, false},
      {"destructive_action", ActionStyle::Destructive, true},
  };
  struct ChoiceCase {
    const char* id;
    PickerStyle style;
    PickerStyle shown;
  };
  const ChoiceCase choices[] = {
      {"drop_down", PickerStyle::DropDown, PickerStyle::DropDown},
      {"segmented", PickerStyle::Segmented, PickerStyle::Segmented},
      {"radio", PickerStyle::RadioButtons, PickerStyle::Segmented},
  };
  Page page = Page::create("styles", "Styles");
  for (const ActionCase& c : actions) {
    // Each round moves the page through row() and stores the result back, so the rows add up on
    // one page.
    page = std::move(page).row(Row::action(c.id, [] {}).style(c.style).id(c.id));
  }
  for (const ChoiceCase& c : choices) {
    page = std::move(page).row(Row::choice(c.id, {"a", "b"}, selected).style(c.style).id(c.id));
  }
  (void)pieces::build_boxed(page_view(page, true), h.root());
  Runtime::drain();
  for (const ActionCase& c : actions) {
    SCOPED_TRACE(c.id);
    const core::testing::FakeWidget* button = h.widget(by_id(c.id));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->style_classes.contains("destructive-action"), c.destructive);
  }
  for (const ChoiceCase& c : choices) {
    SCOPED_TRACE(c.id);
    const core::testing::FakeWidget* picker = h.widget(by_id(c.id));
    ASSERT_NE(picker, nullptr);
    const auto* props = picker->props_as<core::PickerProps>();
    // Null props mean that a different kind of control was built under this id, so the failure
    // prints the widget's kind.
    ASSERT_NE(props, nullptr) << picker->kind;
    EXPECT_EQ(props->style, c.shown);
  }
}

// A title alone does not keep a group: with its only row hidden, group_view returns an empty
// optional, and the same group with the row visible returns a view.
TEST(SettingsViews, GroupWithoutVisibleRowsIsLeftOut) {
  TreeHarness h;
  EXPECT_FALSE(group_view(Group::titled("T").row(Row::caption("x").visible([] {
                 return false;
               }))).has_value());
  EXPECT_TRUE(group_view(Group::titled("T").row(Row::caption("x"))).has_value());
}

}  // namespace
}  // namespace lumo::settings

namespace lumo::settings {
namespace {

TEST(SettingsViews, WithoutAPresenterOpenShowsTheFrameworkRootView) {
  core::testing::TreeHarness h;
  // Starts with no settings installed, whatever ran earlier in the process.
  uninstall();
  auto on = reactive::Signal<bool>::create(false);
  // Two visible pages are needed here, because with a single one the root view shows that page's
  // groups directly instead of a row that leads to it.
  auto settings =
      Preferences::create()
          .page(Page::create("general", "General").row(Row::caption("g")))
          .page(Page::create("data", "Data").row(Row::toggle("Demo", on).id("demo_toggle")))
          .about(About{}.custom_page(
              [] { return pieces::boxed(pieces::Label::plain("Custom about")); }))
          .install();
  ASSERT_TRUE(open_page("data"));
  Runtime::drain();
  // The framework's window shows the root view with the page pushed above its root.
  EXPECT_TRUE(core::windows::find_window("lumo.preferences").has_value());
  EXPECT_TRUE(core::tree::find_by_element_id("settings_stack").has_value());
  // The path lists only the pages pushed above the root, so the root itself has no entry.
  EXPECT_EQ(settings->path.get_untracked(), std::vector<PathEntry>{PathEntry("data")});
  EXPECT_TRUE(core::tree::find_by_element_id("demo_toggle").has_value());
  // A custom about page opens in the about window, not as the native dialog.
  EXPECT_TRUE(open_about());
  Runtime::drain();
  EXPECT_TRUE(core::windows::find_window("lumo.about").has_value());
  // The windows are torn down while the harness and the installed settings still exist; a key
  // without an open window is passed over.
  for (const char* key : {"lumo.about", "lumo.preferences"}) {
    if (auto window = core::windows::find_window(key)) core::windows::teardown_window(*window);
  }
  uninstall();
}

}  // namespace
}  // namespace lumo::settings
