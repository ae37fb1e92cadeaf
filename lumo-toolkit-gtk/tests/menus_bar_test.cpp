#include <adwaita.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "event_capture.hpp"
#include "lumo/core/first_paint.hpp"
#include "lumo/core/model/menu.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/menus.hpp"
#include "lumo/support/widget_hooks.hpp"
#include "lumo/testing/finalized.hpp"
#include "menus/header_bar.hpp"

namespace lumo::gtk {
namespace {

using core::MenuItem;
using testing::EventCapture;

MenuItem item(std::string label, std::uint64_t command,
              core::StandardAction role = core::StandardAction::None) {
  MenuItem m;
  m.label = std::move(label);
  m.command = command;
  m.role = role;
  return m;
}
MenuItem separator() {
  MenuItem m;
  m.kind = MenuItem::Kind::Separator;
  return m;
}

std::string attribute(GMenuModel* section, int index, const char* name) {
  char* value = nullptr;
  if (!g_menu_model_get_item_attribute(section, index, name, "s", &value)) return "<none>";
  std::string out = value;
  g_free(value);
  return out;
}

GMenuModel* section(GMenuModel* top, int index) {
  return g_menu_model_get_item_link(top, index, G_MENU_LINK_SECTION);
}

TEST(GtkMenus, SeparatorsMakeSectionsAndRolesLabelAndBindItems) {
  gtk_init();
  EventCapture capture;
  MenuItem checked = item("Live", 6);
  checked.check = 1;
  MenuItem copy = item("Copy quote", 0, core::StandardAction::Copy);
  MenuItem save = item("Save", 8);
  save.shortcut = core::MenuShortcut{.key = "S", .primary = true, .shift = true};
  MenuItem disabled = item("Off", 10);
  disabled.enabled = false;
  const std::vector<MenuItem> entries{
      separator(), item("", 5, core::StandardAction::About), separator(), separator(), checked,
      copy,        item("", 0, core::StandardAction::About), save,        disabled,    separator()};
  GSimpleActionGroup* group = g_simple_action_group_new();
  GMenuModel* top = build_menu_model(entries, group);
  ASSERT_EQ(g_menu_model_get_n_items(top), 2);
  GMenuModel* first = section(top, 0);
  GMenuModel* second = section(top, 1);
  ASSERT_EQ(g_menu_model_get_n_items(first), 1);
  EXPECT_EQ(attribute(first, 0, "label"), "About");
  EXPECT_EQ(attribute(first, 0, "action"), "lumomenu.a5");
  // The About role without a command is left out; the copy role binds the window's role action,
  // which copies from the focused text, and shows its shortcut.
  ASSERT_EQ(g_menu_model_get_n_items(second), 4);
  EXPECT_EQ(attribute(second, 1, "label"), "Copy quote");
  EXPECT_EQ(attribute(second, 1, "action"), "lumorole.copy");
  EXPECT_EQ(attribute(second, 1, "accel"), "<Control>c");
  EXPECT_EQ(attribute(second, 2, "accel"), "<Primary><Shift>s");
  EXPECT_FALSE(g_action_group_get_action_enabled(G_ACTION_GROUP(group), "a10"));

  // A checked item stays checked when chosen, and its command reaches the core.
  g_action_group_activate_action(G_ACTION_GROUP(group), "a6", nullptr);
  GVariant* state = g_action_group_get_action_state(G_ACTION_GROUP(group), "a6");
  EXPECT_TRUE(g_variant_get_boolean(state));
  g_variant_unref(state);
  EXPECT_EQ(capture.of<core::ev::Command>(), std::vector<core::ev::Command>{{6}});
  g_object_unref(first);
  g_object_unref(second);
  g_object_unref(top);
  g_object_unref(group);
}

// A menu none of whose items can be shown is left out instead of opening empty; the full-screen
// role is the window's own action with its shortcut.
TEST(GtkMenus, AMenuWithNothingToShowIsLeftOut) {
  gtk_init();
  MenuItem empty;
  empty.kind = MenuItem::Kind::Submenu;
  empty.label = "Help";
  empty.children = {item("", 0, core::StandardAction::About), separator()};
  MenuItem view;
  view.kind = MenuItem::Kind::Submenu;
  view.label = "View";
  view.children = {item("", 0, core::StandardAction::Fullscreen)};
  GSimpleActionGroup* group = g_simple_action_group_new();
  GMenuModel* top = build_menu_model({empty, view}, group);
  ASSERT_EQ(g_menu_model_get_n_items(top), 1);
  GMenuModel* menus = section(top, 0);
  ASSERT_EQ(g_menu_model_get_n_items(menus), 1);
  EXPECT_EQ(attribute(menus, 0, "label"), "View");
  GMenuModel* sub = g_menu_model_get_item_link(menus, 0, G_MENU_LINK_SUBMENU);
  GMenuModel* items = section(sub, 0);
  EXPECT_EQ(attribute(items, 0, "action"), "lumorole.fullscreen");
  EXPECT_EQ(attribute(items, 0, "accel"), "F11");
  g_object_unref(items);
  g_object_unref(sub);
  g_object_unref(menus);
  g_object_unref(top);
  g_object_unref(group);
}

TEST(GtkMenus, MenuBarRegistersAcceleratorsAndPreferencesAction) {
  gtk_init();
  GtkApplication* app = gtk_application_new("org.example.LumoMenuTest", G_APPLICATION_NON_UNIQUE);
  ASSERT_TRUE(g_application_register(G_APPLICATION(app), nullptr, nullptr));
  GtkWidget* window = gtk_application_window_new(app);
  GtkWidget* view = adw_toolbar_view_new();
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  adw_toolbar_view_set_content(ADW_TOOLBAR_VIEW(view), content);
  gtk_window_set_child(GTK_WINDOW(window), view);

  MenuItem file;
  file.kind = MenuItem::Kind::Submenu;
  file.label = "Quotes";
  MenuItem refresh = item("Refresh", 21);
  refresh.shortcut = core::MenuShortcut{.key = "R", .primary = true};
  MenuItem prefs_without = item("", 0, core::StandardAction::Preferences);
  MenuItem prefs = item("", 9, core::StandardAction::Preferences);
  file.children = {refresh, prefs_without, prefs};
  install_menubar(content, {}, {file});
  char** accels = gtk_application_get_accels_for_action(app, "lumomenu.a21");
  ASSERT_NE(accels[0], nullptr);
  EXPECT_STREQ(accels[0], "<Control>r");  // GTK stores <Primary> as <Control> here
  g_strfreev(accels);
  EXPECT_TRUE(g_action_map_lookup_action(G_ACTION_MAP(app), "preferences") != nullptr);
  GtkWidget* bar = installed_menu_bar();
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(GTK_IS_POPOVER_MENU_BAR(bar));
  install_menubar(content, {}, {file});
  EXPECT_NE(installed_menu_bar(), bar);  // replaced, not stacked

  EventCapture capture;
  g_action_group_activate_action(G_ACTION_GROUP(app), "preferences", nullptr);
  EXPECT_EQ(capture.of<core::ev::Command>(), std::vector<core::ev::Command>{{9}});
  gtk_window_destroy(GTK_WINDOW(window));
  g_object_unref(app);
}

// The model buttons under `widget`, with the text each shows.
std::vector<std::pair<GtkWidget*, std::string>> model_buttons(GtkWidget* widget) {
  std::vector<std::pair<GtkWidget*, std::string>> found;
  if (std::string_view(G_OBJECT_TYPE_NAME(widget)) == "GtkModelButton") {
    gchar* text = nullptr;
    g_object_get(widget, "text", &text, nullptr);
    found.emplace_back(widget, text != nullptr ? text : "");
    g_free(text);
  }
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    for (auto& entry : model_buttons(c)) found.push_back(std::move(entry));
  }
  return found;
}

// Each item is named, on the bus too, by the text it shows (its first label: "Save_As" shows as
// "SaveAs"), not through a relation to its inner labels.
void expect_named_by_shown_text(const std::vector<std::pair<GtkWidget*, std::string>>& items) {
  for (const auto& [button, text] : items) {
    SCOPED_TRACE(text);
    GtkWidget* label = gtk_widget_get_first_child(button);
    while (label != nullptr && !GTK_IS_LABEL(label)) label = gtk_widget_get_next_sibling(label);
    ASSERT_NE(label, nullptr);
    const std::string shown = gtk_label_get_text(GTK_LABEL(label));
    char* wrong = gtk_test_accessible_check_property(GTK_ACCESSIBLE(button),
                                                     GTK_ACCESSIBLE_PROPERTY_LABEL, shown.c_str());
    EXPECT_EQ(wrong, nullptr) << wrong;
    g_free(wrong);
    EXPECT_FALSE(gtk_test_accessible_has_relation(GTK_ACCESSIBLE(button),
                                                  GTK_ACCESSIBLE_RELATION_LABELLED_BY));
  }
}

// GTK names a menu item after inner labels that readers never get; the items are named by their
// shown text, and stay so once the window is shown (GTK points the name at the labels again when
// it fills in the shortcuts then).
TEST(GtkMenus, ItemsOfTheMenuBarAndOfContextMenusAreNamedByTheirText) {
  gtk_init();
  GtkApplication* app = gtk_application_new("org.example.LumoMenuNames", G_APPLICATION_NON_UNIQUE);
  ASSERT_TRUE(g_application_register(G_APPLICATION(app), nullptr, nullptr));
  GtkWidget* window = gtk_application_window_new(app);
  GtkWidget* view = adw_toolbar_view_new();
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  adw_toolbar_view_set_content(ADW_TOOLBAR_VIEW(view), content);
  gtk_window_set_child(GTK_WINDOW(window), view);

  MenuItem quotes;
  quotes.kind = MenuItem::Kind::Submenu;
  quotes.label = "Quotes";
  MenuItem refresh = item("Refresh", 21);
  refresh.shortcut = core::MenuShortcut{.key = "R", .primary = true};
  quotes.children = {refresh, item("Save_As", 22), item("", 0, core::StandardAction::Copy)};
  install_menubar(content, {}, {quotes});
  show_context_menu(content, {item("Open in New Window", 5)});
  gtk_window_present(GTK_WINDOW(window));
  while (!gtk_widget_get_mapped(window)) g_main_context_iteration(nullptr, TRUE);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }

  std::vector<std::pair<GtkWidget*, std::string>> items = model_buttons(installed_menu_bar());
  for (auto& entry : model_buttons(GTK_WIDGET(context_popover_of(content)))) {
    items.push_back(std::move(entry));
  }
  std::vector<std::string> texts;
  for (const auto& [button, text] : items) texts.push_back(text);
  EXPECT_THAT(texts, ::testing::IsSupersetOf({"Refresh", "SaveAs", "Copy", "Open in New Window"}));
  expect_named_by_shown_text(items);
  gtk_window_destroy(GTK_WINDOW(window));
  g_object_unref(app);
}

// The menu bar's menus are built after the window's first frame, yet a menu opened before then
// (by any way: the focus coming to the bar, as F10 does, or the menu shown) has its items, named;
// the shortcuts work from the start, and the bar's model reads whole once the menus are built.
struct LaterMenuCase {
  const char* name;
  void (*reach)(GtkWidget* bar);
};

void PrintTo(const LaterMenuCase& c, std::ostream* out) {
  *out << c.name;
}

class MenuBarBeforeTheFirstFrame : public ::testing::TestWithParam<LaterMenuCase> {};

TEST_P(MenuBarBeforeTheFirstFrame, MenusGetTheirItemsOnceNamedWhenFirstNeeded) {
  gtk_init();
  install_posters();
  GtkApplication* app = gtk_application_new("org.example.LumoLaterMenus", G_APPLICATION_NON_UNIQUE);
  ASSERT_TRUE(g_application_register(G_APPLICATION(app), nullptr, nullptr));
  GtkWidget* window = gtk_application_window_new(app);
  GtkWidget* view = adw_toolbar_view_new();
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  adw_toolbar_view_set_content(ADW_TOOLBAR_VIEW(view), content);
  gtk_window_set_child(GTK_WINDOW(window), view);

  core::first_paint::hold();
  MenuItem quotes;
  quotes.kind = MenuItem::Kind::Submenu;
  quotes.label = "_Quotes";
  MenuItem refresh = item("Refresh", 21);
  refresh.shortcut = core::MenuShortcut{.key = "R", .primary = true};
  MenuItem more;
  more.kind = MenuItem::Kind::Submenu;
  more.label = "More";
  more.children = {item("Save_As", 22)};
  quotes.children = {refresh, separator(), more, item("", 0, core::StandardAction::Copy)};
  install_menubar(content, {}, {quotes});
  gtk_window_present(GTK_WINDOW(window));
  while (!gtk_widget_get_mapped(window)) g_main_context_iteration(nullptr, TRUE);

  GtkWidget* bar = installed_menu_bar();
  ASSERT_NE(bar, nullptr);
  EXPECT_THAT(model_buttons(bar), ::testing::IsEmpty()) << "the menus were built at once";
  char** accels = gtk_application_get_accels_for_action(app, "lumomenu.a21");
  EXPECT_STREQ(accels[0], "<Control>r");
  g_strfreev(accels);

  GetParam().reach(bar);
  core::first_paint::release();
  while (core::first_paint::pending()) g_main_context_iteration(nullptr, TRUE);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  const std::vector<std::pair<GtkWidget*, std::string>> items = model_buttons(bar);
  std::vector<std::string> texts;
  for (const auto& [button, text] : items) texts.push_back(text);
  EXPECT_THAT(texts, ::testing::IsSupersetOf({"Refresh", "More", "SaveAs", "Copy"}));
  expect_named_by_shown_text(items);
  std::vector<std::string> labels;
  std::function<void(GMenuModel*)> collect = [&](GMenuModel* m) {
    for (int i = 0; i < g_menu_model_get_n_items(m); ++i) {
      labels.push_back(attribute(m, i, "label"));
      for (const char* link : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU}) {
        if (GMenuModel* inner = g_menu_model_get_item_link(m, i, link)) {
          collect(inner);
          g_object_unref(inner);
        }
      }
    }
  };
  collect(gtk_popover_menu_bar_get_menu_model(GTK_POPOVER_MENU_BAR(bar)));
  EXPECT_THAT(labels, ::testing::IsSupersetOf({"_Quotes", "Refresh", "More", "Save_As", "Copy"}));

  // Each item once, as a bar made now (past the first frame, built at once) has them: reaching
  // the bar before the release and the release itself build nothing twice.
  install_menubar(content, {}, {quotes});
  std::vector<std::string> at_once;
  for (const auto& [button, text] : model_buttons(installed_menu_bar())) at_once.push_back(text);
  EXPECT_THAT(texts, ::testing::UnorderedElementsAreArray(at_once));
  gtk_window_destroy(GTK_WINDOW(window));
  g_object_unref(app);
}

// The first popover under the bar: the first menu's.
GtkWidget* first_menu(GtkWidget* widget) {
  if (GTK_IS_POPOVER(widget)) return widget;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* found = first_menu(c)) return found;
  }
  return nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Ways, MenuBarBeforeTheFirstFrame,
    ::testing::Values(LaterMenuCase{"TheFirstFrameGoes", [](GtkWidget*) {}},
                      LaterMenuCase{
                          "TheFocusComesToTheBar",
                          [](GtkWidget* bar) {
                            ASSERT_TRUE(gtk_widget_grab_focus(gtk_widget_get_first_child(bar)));
                            EXPECT_THAT(model_buttons(bar), ::testing::Not(::testing::IsEmpty()));
                          }},
                      LaterMenuCase{"AMenuOpens",
                                    [](GtkWidget* bar) {
                                      GtkWidget* menu = first_menu(bar);
                                      ASSERT_NE(menu, nullptr);
                                      gtk_popover_popup(GTK_POPOVER(menu));
                                      EXPECT_THAT(model_buttons(menu),
                                                  ::testing::Not(::testing::IsEmpty()));
                                      while (!gtk_widget_get_mapped(menu))
                                        g_main_context_iteration(nullptr, TRUE);
                                    }}),
    [](const ::testing::TestParamInfo<LaterMenuCase>& info) {
      return std::string(info.param.name);
    });

TEST(GtkMenus, ContextMenuReplacedLeavesOnePopoverAndEmptyRemovesIt) {
  gtk_init();
  GtkWidget* box = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  auto popovers = [&] {
    int n = 0;
    for (GtkWidget* c = gtk_widget_get_first_child(box); c; c = gtk_widget_get_next_sibling(c)) {
      n += GTK_IS_POPOVER(c) ? 1 : 0;
    }
    return n;
  };
  show_context_menu(box, {item("One", 1)});
  GtkPopover* first = context_popover_of(box);
  const lumo::testing::FinalizeWatch first_watch(first);
  show_context_menu(box, {item("Two", 2)});
  // The first popover is finalized, not compared by address: a new one may reuse its memory.
  EXPECT_NE(context_popover_of(box), nullptr);
  EXPECT_EQ(popovers(), 1);
  lumo::testing::expect_finalized(first_watch);
  // The gestures and the menu keys of the first menu went with it: the second menu's are left.
  GListModel* controllers = gtk_widget_observe_controllers(box);
  EXPECT_EQ(g_list_model_get_n_items(controllers), 3u);
  g_object_unref(controllers);
  const lumo::testing::FinalizeWatch second_watch(context_popover_of(box));
  show_context_menu(box, {});
  EXPECT_EQ(context_popover_of(box), nullptr);
  EXPECT_EQ(popovers(), 0);
  lumo::testing::expect_finalized(second_watch);
  const lumo::testing::FinalizeWatch box_watch(box);
  g_object_unref(box);
  lumo::testing::expect_finalized(box_watch);
}

// What remove_widget does for an unmounted widget (the widget hooks) takes its context menus off
// it: the fixed popover, its gestures and a menu still open from a press, so that they go with the
// widget instead of outliving it as its children.
TEST(GtkMenus, UnmountedWidgetLetsGoOfItsContextMenus) {
  gtk_init();
  GtkWidget* window = gtk_window_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  GtkWidget* label = gtk_label_new("Quotes");
  gtk_box_append(GTK_BOX(box), label);
  gtk_window_set_child(GTK_WINDOW(window), box);
  gtk_window_present(GTK_WINDOW(window));
  ASSERT_TRUE(testing::run_until([&] { return gtk_widget_get_mapped(label); }));
  auto popovers_of = [](GtkWidget* widget) {
    int n = 0;
    for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
      n += GTK_IS_POPOVER(c) ? 1 : 0;
    }
    return n;
  };
  auto controllers_of = [](GtkWidget* widget) {
    GListModel* controllers = gtk_widget_observe_controllers(widget);
    const guint n = g_list_model_get_n_items(controllers);
    g_object_unref(controllers);
    return n;
  };
  const guint own_controllers = controllers_of(label);
  MenuItem sort;
  sort.kind = MenuItem::Kind::Submenu;
  sort.label = "Sort";
  sort.children = {item("By name", 3), item("By change", 4)};
  show_context_menu(label, {item("Refresh", 1), separator(), sort});
  GtkPopover* fixed = context_popover_of(label);
  ASSERT_NE(fixed, nullptr);
  // Two gestures and the menu keys.
  ASSERT_EQ(controllers_of(label), own_controllers + 3);
  const lumo::testing::FinalizeWatch fixed_watch(fixed);
  GtkPopover* point = show_point_context_menu(box, {item("Copy", 2)}, 4, 4);
  ASSERT_NE(point, nullptr);
  const lumo::testing::FinalizeWatch point_watch(point);
  const lumo::testing::FinalizeWatch label_watch(label);

  g_object_ref(label);
  gtk_box_remove(GTK_BOX(box), label);
  support::run_widget_hooks(label);
  support::run_widget_hooks(box);
  EXPECT_EQ(context_popover_of(label), nullptr);
  EXPECT_EQ(popovers_of(label), 0);
  EXPECT_EQ(popovers_of(box), 0);
  EXPECT_EQ(controllers_of(label), own_controllers);
  g_object_unref(label);
  // The fixed menu goes with its widget; the open one once GTK is done closing it.
  EXPECT_TRUE(label_watch.finalized());
  EXPECT_TRUE(fixed_watch.finalized());
  lumo::testing::expect_finalized(point_watch);
  const lumo::testing::FinalizeWatch window_watch(window);
  gtk_window_destroy(GTK_WINDOW(window));
  lumo::testing::expect_finalized(window_watch);
}

TEST(GtkMenus, PopoverPointSaturatesAndTruncates) {
  gtk_init();
  GtkWidget* window = gtk_window_new();
  GtkWidget* box = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
  gtk_window_set_child(GTK_WINDOW(window), box);
  gtk_window_present(GTK_WINDOW(window));
  // A context menu pops up over a widget that is on screen.
  ASSERT_TRUE(testing::run_until([&] { return gtk_widget_get_mapped(box); }));
  GtkWidget* popover = gtk_popover_new();
  // An autohiding popover with nothing focusable in it makes GTK look for a focus it cannot
  // find (a critical); the point is what this test is about.
  gtk_popover_set_autohide(GTK_POPOVER(popover), FALSE);
  gtk_widget_set_parent(popover, box);
  struct Case {
    double x, y;
    int px, py;
  };
  for (const Case& c : {Case{1e12, 3.9, 2147483647, 3}, Case{NAN, -2.5, 0, -2}}) {
    point_popover(GTK_POPOVER(popover), c.x, c.y);
    GdkRectangle rect{};
    ASSERT_TRUE(gtk_popover_get_pointing_to(GTK_POPOVER(popover), &rect));
    EXPECT_EQ(rect.x, c.px);
    EXPECT_EQ(rect.y, c.py);
    EXPECT_EQ(rect.width, 1);
    gtk_popover_popdown(GTK_POPOVER(popover));
  }
  gtk_widget_unparent(popover);
  gtk_window_destroy(GTK_WINDOW(window));
  g_object_unref(box);
}

// A window with a recorded header bar; items are placed through its content widget.
struct BarWindow {
  GtkWidget* window = gtk_window_new();
  GtkWidget* bar = adw_header_bar_new();
  GtkWidget* content = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  BarWindow() {
    gtk_window_set_titlebar(GTK_WINDOW(window), bar);
    gtk_window_set_child(GTK_WINDOW(window), content);
    set_window_header_bar(GTK_WINDOW(window), ADW_HEADER_BAR(bar));
  }
  ~BarWindow() { gtk_window_destroy(GTK_WINDOW(window)); }
};

core::ToolbarBarChange place(std::string id, std::size_t position, std::uint8_t placement,
                             core::ToolbarControl control = core::ToolbarButton{},
                             std::uint64_t command = 0) {
  core::ToolbarBarChange c;
  c.position = position;
  c.entry.id = std::move(id);
  c.entry.label = c.entry.id;
  c.entry.placement = static_cast<core::ToolbarPlacement>(placement);
  c.entry.control = std::move(control);
  c.entry.command = command;
  return c;
}

std::vector<std::string> box_labels(GtkWidget* any_item) {
  std::vector<std::string> out;
  GtkWidget* box = gtk_widget_get_parent(any_item);
  for (GtkWidget* c = gtk_widget_get_first_child(box); c; c = gtk_widget_get_next_sibling(c)) {
    out.emplace_back(gtk_widget_get_tooltip_text(c));
  }
  return out;
}

TEST(GtkHeaderBar, InsertionFollowsPositionsClampedPerSide) {
  gtk_init();
  BarWindow w;
  ASSERT_TRUE(pack_header_bar(w.content, {place("a", 0, 1), place("b", 1, 1)}));
  ASSERT_TRUE(pack_header_bar(w.content, {place("c", 1, 1)}));
  EXPECT_EQ(box_labels(toolbar_item_widget(w.content, "a")),
            (std::vector<std::string>{"a", "c", "b"}));
  // Past the end: clamped after the last same-side item; the first end item opens the end box.
  ASSERT_TRUE(pack_header_bar(w.content, {place("e", 50, 0), place("d", 5, 2)}));
  EXPECT_EQ(box_labels(toolbar_item_widget(w.content, "d")),
            (std::vector<std::string>{"a", "c", "b", "d"}));
  EXPECT_EQ(box_labels(toolbar_item_widget(w.content, "e")), std::vector<std::string>{"e"});

  GtkWidget* no_bar = gtk_window_new();
  GtkWidget* plain = gtk_label_new("x");
  gtk_window_set_child(GTK_WINDOW(no_bar), plain);
  EXPECT_FALSE(pack_header_bar(plain, {place("a", 0, 1)}));
  gtk_window_destroy(GTK_WINDOW(no_bar));
}

TEST(GtkHeaderBar, RemovingTheLastItemTakesTheBoxesOut) {
  gtk_init();
  BarWindow w;
  auto children = [&] {
    int n = 0;
    for (GtkWidget* c = gtk_widget_get_first_child(w.bar); c; c = gtk_widget_get_next_sibling(c)) {
      ++n;
    }
    return n;
  };
  const int bare = children();
  ASSERT_TRUE(pack_header_bar(w.content, {place("only", 0, 1)}));
  core::ToolbarBarChange remove;
  remove.op = core::ToolbarBarChange::Op::Remove;
  remove.id = "only";
  ASSERT_TRUE(pack_header_bar(w.content, {remove}));
  EXPECT_EQ(toolbar_item_widget(w.content, "only"), nullptr);
  EXPECT_EQ(children(), bare);
  ASSERT_TRUE(pack_header_bar(w.content, {place("again", 0, 0)}));
  EXPECT_NE(toolbar_item_widget(w.content, "again"), nullptr);
}

TEST(GtkHeaderBar, UpdatesAreNotEchoedButClicksAre) {
  gtk_init();
  BarWindow w;
  EventCapture capture;
  ASSERT_TRUE(pack_header_bar(w.content,
                              {place("live", 0, 1, core::ToolbarToggle{}, 31),
                               place("range", 1, 1, core::ToolbarChoice{{"1D", "1W", "1M"}, 2}, 32),
                               place("plain", 2, 1)}));
  GtkWidget* toggle = toolbar_item_widget(w.content, "live");
  GtkWidget* choice = toolbar_item_widget(w.content, "range");
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(gtk_widget_get_last_child(choice))));
  update_toolbar_item(w.content, {.id = "live", .kind = 2, .number = 1});
  update_toolbar_item(w.content, {.id = "range", .kind = 3, .number = 0});
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(toggle)));
  EXPECT_TRUE(gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(gtk_widget_get_first_child(choice))));
  EXPECT_TRUE(capture.events.empty());
  g_signal_emit_by_name(toolbar_item_widget(w.content, "plain"), "clicked");
  EXPECT_TRUE(capture.events.empty());  // no command id
  g_signal_emit_by_name(toggle, "clicked");
  const auto inputs = capture.of<core::ev::ToolbarInput>();
  ASSERT_EQ(inputs.size(), 1u);
  EXPECT_EQ(inputs[0].item, 31u);
  EXPECT_EQ(inputs[0].value, (core::ToolbarValue{core::ToolbarValue::Flag{false}}));
}

// The texts of the labels under `widget`, depth first, outside search entries (whose placeholder
// is a label of their own).
std::vector<std::string> label_texts(GtkWidget* widget) {
  std::vector<std::string> out;
  if (GTK_IS_SEARCH_ENTRY(widget)) return out;
  if (GTK_IS_LABEL(widget)) out.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    const std::vector<std::string> more = label_texts(c);
    out.insert(out.end(), more.begin(), more.end());
  }
  return out;
}

// The first search entry under `widget`, depth first (the widget itself included).
GtkWidget* search_entry_under(GtkWidget* widget) {
  if (GTK_IS_SEARCH_ENTRY(widget)) return widget;
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* found = search_entry_under(c)) return found;
  }
  return nullptr;
}

// A search field with a count and scope labels shows the scopes before the field and the count
// after it; updates change the count, the scopes, the text and the placeholder in place, and a
// search with neither is the field alone.
TEST(GtkHeaderBar, ASearchShowsItsScopesAndItsCountBesideTheField) {
  gtk_init();
  BarWindow w;
  EventCapture capture;
  ASSERT_TRUE(pack_header_bar(
      w.content,
      {place("find", 0, 0,
             core::ToolbarSearch{.text = "ap",
                                 .placeholder = "Find",
                                 .count = "3 results",
                                 .scopes = {"All", "Mine"}},
             41),
       place("plain", 1, 0, core::ToolbarSearch{.text = "", .placeholder = "Other"}, 42)}));
  GtkWidget* item = toolbar_item_widget(w.content, "find");
  ASSERT_TRUE(GTK_IS_BOX(item));
  GtkWidget* field = search_entry_under(item);
  ASSERT_NE(field, nullptr);
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field)), "ap");
  EXPECT_EQ(label_texts(item), (std::vector<std::string>{"All", "Mine", "3 results"}));
  EXPECT_TRUE(GTK_IS_SEARCH_ENTRY(toolbar_item_widget(w.content, "plain")));

  update_toolbar_item(w.content, {.id = "find", .kind = 8, .text = "1 result"});
  update_toolbar_item(w.content, {.id = "find", .kind = 9, .texts = {"Everything"}});
  EXPECT_EQ(label_texts(item), (std::vector<std::string>{"Everything", "1 result"}));
  EXPECT_EQ(search_entry_under(item), field) << "the field stays";
  update_toolbar_item(w.content, {.id = "find", .kind = 1, .text = "apple"});
  update_toolbar_item(w.content, {.id = "find", .kind = 7, .text = "Look up"});
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(field)), "apple");
  gchar* placeholder = nullptr;
  g_object_get(field, "placeholder-text", &placeholder, nullptr);
  EXPECT_STREQ(placeholder, "Look up");
  g_free(placeholder);
  EXPECT_TRUE(capture.events.empty()) << "updates are not echoed";
  // A count on the field alone has nowhere to go.
  update_toolbar_item(w.content, {.id = "plain", .kind = 8, .text = "2 results"});
  EXPECT_TRUE(label_texts(toolbar_item_widget(w.content, "plain")).empty());
  // Typing in the field still reports the text.
  gtk_editable_set_text(GTK_EDITABLE(field), "pear");
  const auto inputs = capture.of<core::ev::ToolbarInput>();
  ASSERT_FALSE(inputs.empty());
  EXPECT_EQ(inputs.back().item, 41u);
  EXPECT_EQ(inputs.back().value, (core::ToolbarValue{core::ToolbarValue::EditedText{"pear"}}));
}

}  // namespace
}  // namespace lumo::gtk
