// Status items driven from item lists, seen on a private session bus.

#include "lumo/gtk/tray.hpp"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "bus_fixture.hpp"
#include "lumo/testing/environment.hpp"

namespace lumo::gtk {
namespace {

namespace pt = platform::testing;
using Kind = TrayMenuEntry::Kind;

// The entry is enabled and has no children. An empty checked value means it has no check mark at
// all, which differs from false, a mark that is off.
TrayMenuEntry item(std::string label, std::uint64_t command, std::string role = "",
                   std::optional<bool> checked = std::nullopt) {
  return {Kind::Item, std::move(label), command, true, checked, std::move(role), {}};
}
TrayMenuEntry separator() {
  return {Kind::Separator, "", 0, true, std::nullopt, "", {}};
}

TEST(TrayMenu, IdsDepthFirstAndSkippedEntriesUseTheirIds) {
  // The counter is passed by reference and advances with the build, so it decides the first id and
  // afterwards holds the next free one.
  std::int32_t counter = 1;
  CommandMap map;
  const auto nodes =
      build_tray_menu({item("Open", 5), separator(), item("Settings", 0, "lumo_preferences"),
                       item("", 0, "lumo_quit")},
                      counter, map);
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[0].id, 1);
  EXPECT_EQ(nodes[0].label, "Open");
  EXPECT_EQ(nodes[1].id, 2);
  EXPECT_TRUE(nodes[1].separator);
  // The preferences entry is left out of the result but still uses up id 3, so Quit gets 4.
  EXPECT_EQ(nodes[2].id, 4);
  // The entry was given no label; the text comes from its role.
  EXPECT_EQ(nodes[2].label, "Quit");
  // Only entries that can be chosen are in the map, so neither the separator nor the skipped entry
  // appears.
  EXPECT_EQ(map,
            (CommandMap{{1, {TrayCommand::Kind::Command, 5}}, {4, {TrayCommand::Kind::Quit, 0}}}));

  counter = 1;
  map.clear();
  TrayMenuEntry sub{Kind::Submenu,
                    "Range",
                    0,
                    true,
                    std::nullopt,
                    "",
                    {item("1D", 7, "", true), item("1W", 8, "", false)}};
  TrayMenuEntry disabled = item("Plain", 9);
  disabled.enabled = false;
  const auto nested = build_tray_menu({sub, disabled}, counter, map);
  ASSERT_EQ(nested.size(), 2u);
  // A submenu takes its id before its children: Range is 1, its two entries are 2 and 3, and Plain
  // follows with 4, which leaves the counter at 5.
  EXPECT_EQ(nested[0].id, 1);
  ASSERT_EQ(nested[0].children.size(), 2u);
  EXPECT_EQ(nested[0].children[0].id, 2);
  // The toggle value is 1 for checked, 2 for unchecked and 0 for an entry without a check mark.
  EXPECT_EQ(nested[0].children[0].toggle, 1);
  EXPECT_EQ(nested[0].children[1].id, 3);
  EXPECT_EQ(nested[0].children[1].toggle, 2);
  EXPECT_EQ(nested[1].id, 4);
  EXPECT_EQ(nested[1].toggle, 0);
  EXPECT_FALSE(nested[1].enabled);
  EXPECT_EQ(counter, 5);
}

TEST(TrayIcons, PixmapsAtFourSizesAndSymbolicRecolouring) {
  adw_init();
  // The style manager is shared by the whole process, so the scheme is fixed for this test and set
  // back to the default on its last line.
  adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_FORCE_LIGHT);
  const std::string svg =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"16\" height=\"8\">"
      "<rect width=\"16\" height=\"8\" fill=\"#ff0000\"/></svg>";
  TrayIconSources sources;
  // Both sources know symbol 3 alone; the symbol 9 used further down is found in neither and so
  // reaches the fallback.
  sources.symbol_theme_icon = [](std::uint32_t n) -> std::optional<std::string> {
    if (n == 3) return "starred-symbolic";
    return std::nullopt;
  };
  sources.symbol_svg = [&](std::uint32_t n) -> std::optional<std::string> {
    if (n == 3) return svg;
    return std::nullopt;
  };
  StatusItem with_symbol{.id = "a", .icon = std::uint32_t{3}};
  const TrayIcon icon = tray_icon(with_symbol, sources);
  EXPECT_EQ(icon.name, "starred-symbolic");
  ASSERT_EQ(icon.pixmaps.size(), 4u);
  // The size sets the longer side. The SVG is 16 by 8, so 22 gives a pixmap of 22 by 11 and 48 one
  // of 48 by 24.
  const int sizes[] = {16, 22, 32, 48};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(icon.pixmaps[i].width, sizes[i]);
    EXPECT_EQ(icon.pixmaps[i].height, sizes[i] / 2) << "aspect ratio kept";
    // Symbols are always recoloured to the light style's grey 26, alpha kept.
    EXPECT_EQ(icon.pixmaps[i].pixels[0], 0xff1a1a1au);
  }
  const auto plain = icon_pixmap({IconSource::Kind::SvgText, svg}, 16, false);
  ASSERT_TRUE(plain);
  // Pixels are packed as alpha, red, green, blue, so this is the SVG's own opaque red, not
  // recoloured.
  EXPECT_EQ(plain->pixels[0], 0xffff0000u);
  EXPECT_FALSE(icon_pixmap({IconSource::Kind::SvgText, "<svg"}, 16, false));
  EXPECT_FALSE(icon_pixmap({IconSource::Kind::File, "/nonexistent/icon.png"}, 16, false));

  lumo::testing::ScopedEnv env_icon{{"LUMO_ICON_NAME", "tickora"}};
  EXPECT_EQ(tray_icon(StatusItem{.id = "b"}, sources), (TrayIcon{"tickora", {}}));
  EXPECT_EQ(tray_icon(StatusItem{.id = "c", .icon = std::uint32_t{9}}, sources),
            (TrayIcon{"tickora", {}}))
      << "an unknown symbol falls back to the environment's icon name";
  EXPECT_EQ(tray_icon(StatusItem{.id = "d", .icon = std::string("missing")}, sources),
            (TrayIcon{"tickora", {}}));
  adw_style_manager_set_color_scheme(adw_style_manager_get_default(), ADW_COLOR_SCHEME_DEFAULT);
}

TEST(TrayProps, TitleFallsBackToTooltipAndMenuFlagFollowsActivate) {
  const auto menu_only =
      tray_item_props(StatusItem{.id = "q", .title = "", .tooltip = "AAPL 187"}, TrayIcon{});
  EXPECT_EQ(menu_only.title, "AAPL 187");
  // Without an activate command a click has nothing to run but the menu, so the flag is set;
  // giving command 3 clears it.
  EXPECT_TRUE(menu_only.item_is_menu);
  const auto clickable = tray_item_props(
      StatusItem{.id = "q", .title = "Quotes", .tooltip = "t", .activate_command = 3}, TrayIcon{});
  EXPECT_EQ(clickable.title, "Quotes");
  EXPECT_FALSE(clickable.item_is_menu);
  EXPECT_EQ(clickable.status, 0);
  EXPECT_EQ(clickable.category, 0);
}

// Keeps the three callbacks apart, so the test can tell which of them an event reached.
struct Recorded {
  int quits = 0;
  std::vector<std::uint64_t> dispatched;
  std::vector<std::uint64_t> queued;
};

TEST(Tray, StartTrayDiffsAgainstTheBus) {
  gtk_init();
  pt::PrivateBus bus;
  pt::Child monitor({"dbus-monitor", "--session",
                     "type='signal',interface='org.kde.StatusNotifierItem'",
                     "type='signal',interface='com.canonical.dbusmenu'"});
  // dbus-monitor gives up its bus name when it switches to monitoring, so this output shows that
  // it is listening. A tray started earlier could send signals that it misses.
  ASSERT_TRUE(monitor.wait_for_output("member=NameLost")) << monitor.output();

  Recorded seen;
  auto tray =
      Tray::create({[&] { ++seen.quits; }, [&](std::uint64_t c) { seen.dispatched.push_back(c); },
                    [&](std::uint64_t c) { seen.queued.push_back(c); }});
  StatusItem quotes{.id = "quotes",
                    .title = "",
                    .tooltip = "AAPL 187.20",
                    .menu = {item("Open", 5), item("", 0, "lumo_quit")},
                    .activate_command = 11};
  StatusItem alerts{
      .id = "alerts", .title = "Alerts", .tooltip = "none", .menu = {item("Mute", 6)}};
  tray->start_tray({quotes, alerts});
  ASSERT_EQ(tray->size(), 2u);
  const auto* q = tray->entry("quotes");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->service.state()->props_snapshot().id, "quotes");
  EXPECT_EQ(q->service.state()->props_snapshot().title, "AAPL 187.20");
  const auto first_name = q->service.owned_name();
  ASSERT_TRUE(first_name);
  const auto second_name = tray->entry("alerts")->service.owned_name();
  ASSERT_TRUE(second_name);
  // The number after the last dash is a counter. The second name's number less one must end the
  // first name, which shows that the items registered in list order.
  EXPECT_TRUE(first_name->ends_with(
      "-" + std::to_string(std::stoul(second_name->substr(second_name->rfind('-') + 1)) - 1)))
      << *first_name << " then " << *second_name;

  // The same list again changes nothing; then only the tooltip changes.
  tray->start_tray({quotes, alerts});
  StatusItem retitled = quotes;
  retitled.tooltip = "AAPL 188.00";
  tray->start_tray({retitled, alerts});
  // Messages from one connection arrive in order, so once the tooltip signal is here, whatever the
  // repeated list had sent would already be in the output. That lets the checks below prove an
  // absence without a fixed delay.
  ASSERT_TRUE(monitor.wait_for_output("member=NewToolTip")) << monitor.output();
  const std::string& out = monitor.output();
  for (const char* other : {"member=NewTitle", "member=NewIcon", "member=LayoutUpdated"}) {
    EXPECT_EQ(out.find(other), std::string::npos) << other << "\n" << out;
  }
  // The first and the last match are the same place, so the signal was sent once.
  EXPECT_EQ(out.find("member=NewToolTip"), out.rfind("member=NewToolTip"));
  // The title property keeps the old tooltip it showed.
  EXPECT_EQ(tray->entry("quotes")->service.state()->props_snapshot().title, "AAPL 187.20");
  EXPECT_EQ(tray->entry("quotes")->service.state()->props_snapshot().tooltip, "AAPL 188.00");

  // A menu change sends LayoutUpdated and raises the revision.
  StatusItem remenu = retitled;
  // Refresh takes id 2 and moves Quit to 3. The clicks below reach the right commands only if the
  // command map was rebuilt together with the menu.
  remenu.menu = {item("Open", 5), item("Refresh", 12), item("", 0, "lumo_quit")};
  tray->start_tray({remenu, alerts});
  ASSERT_TRUE(monitor.wait_for_output("member=LayoutUpdated")) << monitor.output();
  // The repeated list and the tooltip change left the revision alone; only this menu change raised
  // it.
  EXPECT_EQ(tray->entry("quotes")->service.state()->revision, 2u);

  // Events arrive through the reader thread and an idle job on the main loop.
  auto state = tray->entry("quotes")->service.state();
  state->post_event(platform::tray_event::MenuItemClicked{2});  // Refresh
  state->post_event(platform::tray_event::Scroll{1, false});
  state->post_event(platform::tray_event::ContextMenu{3, 4});
  state->post_event(platform::tray_event::Activate{1, 1});
  state->post_event(platform::tray_event::MenuItemClicked{3});  // Quit
  // No entry has id 42, so this event must end without a command.
  state->post_event(platform::tray_event::MenuItemClicked{42});
  while (seen.quits == 0) g_main_context_iteration(nullptr, true);
  // The loop above blocks until the quit has run. This one handles what is already pending without
  // blocking, so that an extra call would show in the counts.
  while (g_main_context_iteration(nullptr, false)) {
  }
  // The menu command 12 goes to the queueing callback and the activate command 11 to the
  // dispatching one, while the scroll and context menu events reach neither.
  EXPECT_EQ(seen.queued, (std::vector<std::uint64_t>{12}));
  EXPECT_EQ(seen.dispatched, (std::vector<std::uint64_t>{11}));
  EXPECT_EQ(seen.quits, 1);
  // Without an activate command a primary click does nothing here.
  EXPECT_FALSE(tray->find_tray_command("alerts", platform::tray_event::Activate{0, 0}));
  EXPECT_FALSE(tray->find_tray_command("gone", platform::tray_event::MenuItemClicked{1}));

  // An empty list unregisters every item: the names are released on the bus.
  auto observer = platform::connect_session_bus();
  ASSERT_TRUE(observer);
  EXPECT_TRUE(observer->name_has_owner(*first_name));
  tray->start_tray({});
  EXPECT_EQ(tray->size(), 0u);
  // Releasing a name takes effect on the bus some time after start_tray returns, so the check is
  // repeated until it holds.
  EXPECT_TRUE(pt::eventually([&] { return !observer->name_has_owner(*first_name); }));
  EXPECT_TRUE(pt::eventually([&] { return !observer->name_has_owner(*second_name); }));

  // A new item after removals takes the next counter value.
  tray->start_tray({alerts});
  const auto third_name = tray->entry("alerts")->service.owned_name();
  ASSERT_TRUE(third_name);
  // Emptying the list does not restart the counter, so the same item comes back under a name not
  // used before.
  EXPECT_NE(*third_name, *second_name);
}

TEST(Tray, EventDebugForms) {
  namespace te = platform::tray_event;
  // Negative values keep their sign and flags are written as words. A menu click is printed as
  // MenuItem, not under the name of its type.
  EXPECT_EQ(tray_event_text(te::Activate{1, -2}), "Activate { x: 1, y: -2 }");
  EXPECT_EQ(tray_event_text(te::Scroll{-3, true}), "Scroll { delta: -3, horizontal: true }");
  EXPECT_EQ(tray_event_text(te::MenuItemClicked{4}), "MenuItem { id: 4 }");
}

}  // namespace
}  // namespace lumo::gtk
