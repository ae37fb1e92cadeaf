// The settings panel piece in the real program's window: the preferences window that `open_page`
// opens shows the installed settings as libadwaita pages and rows, their controls and custom
// content in slots; what the user does in it reaches the settings and what the program changes
// reaches it, without building it again. In a window's preferences dialog a navigation row pushes
// its subpage, which goes again when it is popped. The framework-drawn root view in the
// preferences window shows one header whether a page is pushed or not.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../../examples/demo_settings.hpp"
#include "dialogs/dialogs.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/prefs/typed.hpp"
#include "lumo/reactive/signal.hpp"
#include "lumo/settings/gtk/native.hpp"
#include "lumo/settings/views.hpp"
#include "panel.hpp"
#include "root_view_helpers.hpp"
#include "store_fixture.hpp"
#include "window_run.hpp"

namespace lumo::settings {
namespace {

using pieces::window_test::capture;
using pieces::window_test::Step;
using pieces::window_test::widget_of_id;
using root_test::find;

// The libadwaita row titled `title` under `from`.
GtkWidget* row_titled(GtkWidget* from, std::string_view title) {
  // Searches depth first and tests a widget before its children, so of two rows with the same
  // title the earlier one wins. A null start gives null, which lets step conditions pass
  // panel_root() before any panel exists.
  if (from == nullptr) return nullptr;
  if (ADW_IS_PREFERENCES_ROW(from) &&
      title == adw_preferences_row_get_title(ADW_PREFERENCES_ROW(from))) {
    return from;
  }
  for (GtkWidget* c = gtk_widget_get_first_child(from); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* hit = row_titled(c, title)) return hit;
  }
  return nullptr;
}

// The mapped label under `from` showing `text`.
GtkWidget* label_showing(GtkWidget* from, std::string_view text) {
  // An unmapped label never matches, so null also means that the text is not on screen now, for
  // example on a page that is not the visible one. The steps rely on this to tell when a subpage
  // has come or gone.
  if (from == nullptr) return nullptr;
  if (GTK_IS_LABEL(from) && gtk_widget_get_mapped(from) &&
      text == gtk_label_get_text(GTK_LABEL(from))) {
    return from;
  }
  for (GtkWidget* c = gtk_widget_get_first_child(from); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* hit = label_showing(c, text)) return hit;
  }
  return nullptr;
}

// Asks for the current panel at each call instead of keeping a pointer, since panels come and go
// between steps. Null when no panel is current.
GtkWidget* panel_root() {
  std::optional<core::NodeId> node = gtk::current_panel();
  return node ? gtk::panel_widget(node->bits()) : nullptr;
}

// Null when the panel has no view stack of its own, which is the case when a window's preferences
// dialog holds its pages.
AdwViewStack* panel_stack() {
  GtkWidget* stack = find(panel_root(), [](GtkWidget* w) -> bool { return ADW_IS_VIEW_STACK(w); });
  return stack != nullptr ? ADW_VIEW_STACK(stack) : nullptr;
}

// Gives an empty string when there is no stack, no page of that name or no title. An empty result
// also differs from "General", so a step that waits for the title to change must check shows() as
// well.
std::string stack_page_title(const char* name) {
  AdwViewStack* stack = panel_stack();
  if (stack == nullptr) return {};
  GtkWidget* child = adw_view_stack_get_child_by_name(stack, name);
  if (child == nullptr) return {};
  const char* title = adw_view_stack_page_get_title(adw_view_stack_get_page(stack, child));
  return title != nullptr ? title : "";
}

// False without a stack or a visible child. The names are compared as text, because comparing the
// two char pointers would compare addresses.
bool shows(const char* name) {
  AdwViewStack* stack = panel_stack();
  const char* visible = stack != nullptr ? adw_view_stack_get_visible_child_name(stack) : nullptr;
  return visible != nullptr && std::string_view(visible) == name;
}

// Header bars drawn under `from` now.
int shown_headers(GtkWidget* from) {
  // Returns at the first unmapped widget, so headers inside a hidden page are left out with their
  // whole subtree. A mapped header of height 0 does not count either: a dialog header squeezed to
  // nothing plus a drawn page header give 0 + 1 = 1.
  if (from == nullptr || !gtk_widget_get_mapped(from)) return 0;
  int count = ADW_IS_HEADER_BAR(from) && gtk_widget_get_height(from) > 0 ? 1 : 0;
  for (GtkWidget* c = gtk_widget_get_first_child(from); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    count += shown_headers(c);
  }
  return count;
}

// Adds nothing to the store fixture: the window comes from run_window, which each test calls with
// a size, a setup function and its steps.
class PanelPieceWindow : public prefs::testing::StoreTest {};

// Each step pairs a condition with an action that runs once the condition holds. What an action
// changes is therefore checked by the step after it, when the change has had time to travel
// through the signals and the layout.
TEST_F(PanelPieceWindow, PreferencesWindowShowsTheSettingsAndFollowsThem) {
  // A fixed theme and locale keep the captures alike and let the checks compare English titles
  // such as "General" on any machine.
  set_env("LUMO_THEME", "light");
  set_env("LUMO_LOCALE", "en");
  auto counters = std::make_shared<demo::Counters>();
  // A pointer to a pointer, because the step lambdas copy their captures before the setup function
  // has installed anything. They share the outer one and find the installed settings in it later.
  auto settings = std::make_shared<std::shared_ptr<Installed>>();
  pieces::window_test::run_window(
      900, 900,
      [counters, settings](core::NodeId) {
        // Without animations a page or dialog reaches its final state directly, so conditions do
        // not meet it halfway.
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
        gtk::install_native_panel();
        *settings = demo::install(counters);
        (*settings)->size = {620.0, 860.0};
      },
      {
          Step{"main window shown", nullptr, [] { ASSERT_TRUE(open_page("data")); }},
          Step{"panel shown",
               [] {
                 // The row must be mapped, not just exist, because the checks that follow look at
                 // what is on screen.
                 GtkWidget* row = row_titled(panel_root(), "Demo data");
                 return row != nullptr && gtk_widget_get_mapped(row);
               },
               [counters, settings] {
                 GtkWidget* root = panel_root();
                 // In the preferences window, in a view stack of its own behind a switcher.
                 EXPECT_NE(gtk_widget_get_ancestor(root, ADW_TYPE_DIALOG), nullptr);
                 EXPECT_NE(find(root, [](GtkWidget* w) -> bool { return ADW_IS_VIEW_SWITCHER(w); }),
                           nullptr);
                 EXPECT_TRUE(shows("data"));
                 EXPECT_EQ(stack_page_title("general"), "General");
                 // A group with its title and description.
                 GtkWidget* demo = row_titled(root, "Demo data");
                 GtkWidget* group = gtk_widget_get_ancestor(demo, ADW_TYPE_PREFERENCES_GROUP);
                 ASSERT_NE(group, nullptr);
                 EXPECT_STREQ(adw_preferences_group_get_title(ADW_PREFERENCES_GROUP(group)),
                              "Source");
                 EXPECT_STREQ(adw_preferences_group_get_description(ADW_PREFERENCES_GROUP(group)),
                              "Where quotes come from");
                 EXPECT_STREQ(adw_action_row_get_subtitle(ADW_ACTION_ROW(demo)),
                              "Made-up quotes, no network");
                 // Controls sit in their rows, found by the rows' element ids.
                 for (const auto& [id, title] :
                      {std::pair{"demo_toggle", "Demo data"}, std::pair{"proxy_field", "Proxy"},
                       std::pair{"retries", "Retries"}}) {
                   // Names the id in a failure message, since the same lines run for three
                   // controls.
                   SCOPED_TRACE(id);
                   GtkWidget* control = widget_of_id(id);
                   ASSERT_NE(control, nullptr);
                   // Compares widgets, not texts: the action row around the control must be the
                   // very row found by its title, which ties the element id to the right title.
                   EXPECT_EQ(gtk_widget_get_ancestor(control, ADW_TYPE_ACTION_ROW),
                             row_titled(root, title));
                   EXPECT_TRUE(gtk_widget_get_mapped(control));
                 }
                 // An action row with an id carries it on a hidden slot.
                 ASSERT_NE(widget_of_id("refresh_all"), nullptr);
                 EXPECT_FALSE(gtk_widget_get_visible(widget_of_id("refresh_all")));
                 // The custom row's piece fills a row that is no action row.
                 GtkWidget* usage = label_showing(root, "42 requests today");
                 ASSERT_NE(usage, nullptr);
                 GtkWidget* usage_row = gtk_widget_get_ancestor(usage, ADW_TYPE_PREFERENCES_ROW);
                 ASSERT_NE(usage_row, nullptr);
                 EXPECT_FALSE(ADW_IS_ACTION_ROW(usage_row));
                 capture("panel_piece_data.png");

                 // The user: rows activated, another page shown.
                 g_signal_emit_by_name(demo, "activated");
                 // Activating the row must run its action, though the element id of this row sits
                 // on a slot that is not visible.
                 g_signal_emit_by_name(row_titled(root, "Refresh now"), "activated");
                 adw_view_stack_set_visible_child_name(panel_stack(), "general");
                 (void)counters;
                 (void)settings;
               }},
          Step{"the user's changes reached the settings",
               [counters, settings] {
                 // One term for each of the three user actions above. The count must be exactly 1,
                 // so a row that ran its action twice does not pass.
                 return demo::kDemo.signal().get_untracked() && counters->refreshes == 1 &&
                        (*settings)->selected_page.get_untracked() == "general";
               },
               [settings] {
                 // The switch in the row shows the new value.
                 GtkWidget* toggle = widget_of_id("demo_toggle");
                 // The element id belongs to the control's slot, so the switch is searched for
                 // from there.
                 GtkWidget* sw =
                     find(toggle, [](GtkWidget* w) -> bool { return GTK_IS_SWITCH(w); });
                 ASSERT_NE(sw, nullptr);
                 EXPECT_TRUE(gtk_switch_get_active(GTK_SWITCH(sw)));
                 // The program: another page, another language.
                 (*settings)->selected_page.set("data");
                 prefs::LOCALE.signal().set("fr");
               }},
          Step{"the program's changes shown",
               [] { return shows("data") && stack_page_title("general") != "General"; },
               [counters] {
                 // The expected title is looked up in the current language, now French, so the
                 // test needs no French text of its own.
                 EXPECT_EQ(stack_page_title("general"), l10n::tr("lumo_settings_general"));
                 // The same panel: its rows were not built again.
                 GtkWidget* root = panel_root();
                 EXPECT_NE(row_titled(root, "Demo data"), nullptr);
                 // A second panel built for the new language and left beside the first would make
                 // this 2.
                 EXPECT_EQ(gtk::live_panels(), 1u);
                 // The custom row's content was laid out at the width its host reported.
                 GtkWidget* usage = label_showing(root, "42 requests today");
                 ASSERT_NE(usage, nullptr);
                 GtkWidget* row = gtk_widget_get_ancestor(usage, ADW_TYPE_PREFERENCES_ROW);
                 // Allows 40 pixels for the margins at both sides: in a row 560 wide the label
                 // must be at least 520 wide. A label kept at its natural width would fall short.
                 EXPECT_GE(gtk_widget_get_width(usage), gtk_widget_get_width(row) - 40);
                 capture("panel_piece_data_fr.png");
                 // The language change must not run the row's action again, so the count is still
                 // the one from the user's activation.
                 EXPECT_EQ(counters->refreshes, 1);
                 prefs::LOCALE.signal().set("");
                 // Only closes the window here; uninstall() waits for the next step. The panel
                 // must go because its window closed, not because the settings were taken away.
                 close_preferences_window();
               }},
          Step{"window closed", [] { return gtk::live_panels() == 0; },
               [] {
                 // The slots hold the controls and the custom content, so none may outlive the
                 // panel.
                 EXPECT_EQ(gtk::live_slot_widgets(), 0u);
                 EXPECT_FALSE(gtk::current_panel().has_value());
                 uninstall();
               }},
      });
}

TEST_F(PanelPieceWindow, NavigationRowPushesItsSubpageIntoTheDialog) {
  set_env("LUMO_THEME", "light");
  set_env("LUMO_LOCALE", "en");
  auto counters = std::make_shared<demo::Counters>();
  // Shared by three steps: one stores the number of slots before the push, and the later two
  // compare with it.
  auto slots_before = std::make_shared<std::size_t>(0);
  pieces::window_test::run_window(
      900, 900,
      [counters](core::NodeId) {
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
        // Selects the data page before the dialog exists, so that the "Advanced" row is on the
        // page shown first and can become mapped.
        demo::install(counters)->selected_page.set("data");
      },
      {
          Step{"main window shown", nullptr,
               [] {
                 // The panel of a node in the main window: its pages go into the window's
                 // preferences dialog.
                 const core::NodeId root = core::tree::first_root();
                 // Passing a node places the pages in the dialog of that node's window. The result
                 // is optional, so it is asserted before it is moved out.
                 std::optional<pieces::PiecePtr> panel = gtk::panel_piece(installed(), root);
                 ASSERT_TRUE(panel.has_value());
                 (void)pieces::build_boxed(std::move(*panel), root);
                 (void)lumo::gtk::present_settings_dialog(GTK_WIDGET(lumo::gtk::main_window()));
               }},
          Step{"dialog shown",
               [] {
                 // A libadwaita dialog lives in the widget tree of its window, so the search can
                 // start at the main window.
                 GtkWidget* row = row_titled(GTK_WIDGET(lumo::gtk::main_window()), "Advanced");
                 return row != nullptr && gtk_widget_get_mapped(row);
               },
               [slots_before] {
                 GtkWidget* window = GTK_WIDGET(lumo::gtk::main_window());
                 // No stack of its own: the dialog holds the pages.
                 EXPECT_EQ(panel_stack(), nullptr);
                 *slots_before = gtk::live_slot_widgets();
                 g_signal_emit_by_name(row_titled(window, "Advanced"), "activated");
               }},
          Step{"subpage shown",
               [] {
                 return label_showing(GTK_WIDGET(lumo::gtk::main_window()), "0.1.7 (9)") != nullptr;
               },
               [slots_before] {
                 GtkWidget* window = GTK_WIDGET(lumo::gtk::main_window());
                 GtkWidget* value = label_showing(window, "0.1.7 (9)");
                 // Going up from the label proves where the subpage landed: inside the preferences
                 // dialog and not in a window of its own.
                 AdwDialog* dialog = ADW_DIALOG(gtk_widget_get_ancestor(value, ADW_TYPE_DIALOG));
                 ASSERT_NE(dialog, nullptr);
                 EXPECT_TRUE(ADW_IS_PREFERENCES_DIALOG(dialog));
                 // The subpage brings a header, and the one of the page beneath must not be drawn
                 // with it.
                 EXPECT_EQ(shown_headers(GTK_WIDGET(dialog)), 1);
                 // The pushed subpage adds exactly one slot, and the next step waits until the pop
                 // has removed it again.
                 EXPECT_EQ(gtk::live_slot_widgets(), *slots_before + 1);
                 capture("panel_piece_subpage.png");
                 // Returns false when there is no subpage to pop, so this also confirms that it
                 // was pushed as one.
                 EXPECT_TRUE(adw_preferences_dialog_pop_subpage(ADW_PREFERENCES_DIALOG(dialog)));
               }},
          Step{"subpage gone", [slots_before] { return gtk::live_slot_widgets() == *slots_before; },
               [] {
                 EXPECT_EQ(label_showing(GTK_WIDGET(lumo::gtk::main_window()), "0.1.7 (9)"),
                           nullptr);
                 // Pushed again, it shows again: its slot took a new id.
                 g_signal_emit_by_name(row_titled(GTK_WIDGET(lumo::gtk::main_window()), "Advanced"),
                                       "activated");
               }},
          Step{"pushed again",
               [] {
                 // The same condition as for the first push. The test then uninstalls with the
                 // subpage still open.
                 return label_showing(GTK_WIDGET(lumo::gtk::main_window()), "0.1.7 (9)") != nullptr;
               },
               [] { uninstall(); }},
      });
}

// A panel in the main window's page, with a label below it: a row subtitle that grows to three
// lines makes the panel taller and pushes the label down; shrunk again, the panel gives the room
// back.
TEST_F(PanelPieceWindow, ARowWhoseSubtitleGrowsMakesThePanelTaller) {
  set_env("LUMO_THEME", "light");
  set_env("LUMO_LOCALE", "en");
  // Empty until the setup function creates the signal, and shared so that later steps can set it.
  auto subtitle = std::make_shared<std::optional<reactive::Signal<std::string>>>();
  auto first_y = std::make_shared<double>(0);
  // Gives 0 when the label does not exist or has no position yet. The first step requires a value
  // above 0, so in the last step, which waits for exactly that first value, an absent label cannot
  // pass as one moved back.
  auto label_y = [] {
    GtkWidget* below = widget_of_id("below_panel");
    auto at = below != nullptr
                  ? pieces::window_test::origin_in(below, GTK_WIDGET(lumo::gtk::main_window()))
                  : std::nullopt;
    return at ? static_cast<double>(at->y) : 0.0;
  };
  pieces::window_test::run_window(
      700, 900,
      [subtitle](core::NodeId root) {
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
        *subtitle = reactive::Signal<std::string>::create("One line");
        // The subtitle is a function that reads the signal with get(), which tracks the read, so
        // each set() below brings the new text into the row.
        auto settings = Preferences::create()
                            .page(Page::create("sync", "Sync")
                                      .group(Group::titled("Account").row(
                                          Row::action("Sync now", [] {})
                                              .subtitle(TextValue(SharedFn<std::string()>(
                                                  [s = **subtitle] { return s.get(); }))))))
                            .install();
        // No node is given, unlike in the navigation test, and the panel stays where its piece is
        // placed: in the column built below.
        std::optional<pieces::PiecePtr> panel = gtk::panel_piece(settings, std::nullopt);
        ASSERT_TRUE(panel.has_value());
        std::vector<pieces::PiecePtr> parts;
        // The panel goes in first and the label second, so the label's position depends on the
        // panel's height.
        parts.push_back(std::move(*panel));
        parts.push_back(pieces::boxed(
            pieces::PieceBuilder(pieces::Label::plain("Below")).element_id("below_panel")));
        (void)pieces::build_boxed(pieces::boxed(pieces::Column{std::move(parts), 0}), root);
      },
      {
          Step{"panel shown",
               [] {
                 GtkWidget* row = row_titled(panel_root(), "Sync now");
                 return row != nullptr && gtk_widget_get_mapped(row) &&
                        root_test::mapped("below_panel");
               },
               [subtitle, first_y, label_y] {
                 *first_y = label_y();
                 // Rules out the fallback of 0 before later steps compare with this position.
                 EXPECT_GT(*first_y, 0);
                 (*subtitle)->set("Three lines\nof text\nbelow the title");
               }},
          Step{"measured again", [first_y, label_y] { return label_y() > *first_y + 20; },
               [subtitle, label_y] {
                 // The label has moved down by more than 20 pixels by now, for example from 200 to
                 // beyond 220, which two more subtitle lines must cause.
                 GtkWidget* row = row_titled(panel_root(), "Sync now");
                 EXPECT_STREQ(adw_action_row_get_subtitle(ADW_ACTION_ROW(row)),
                              "Three lines\nof text\nbelow the title");
                 // The label sits below the grown row, not over it.
                 graphene_rect_t at;
                 // Measured relative to the main window, as label_y is, so the row's bottom edge
                 // and the label's top can be compared.
                 ASSERT_TRUE(
                     gtk_widget_compute_bounds(row, GTK_WIDGET(lumo::gtk::main_window()), &at));
                 EXPECT_LE(at.origin.y + at.size.height, label_y());
                 capture("panel_piece_grown_subtitle.png");
                 (*subtitle)->set("One line");
               }},
          Step{"shrunk again", [first_y, label_y] { return label_y() == *first_y; },
               [] { uninstall(); }},
      });
}

// The native panel is not installed here, so the framework's own root view fills the preferences
// window. Pages are then pushed by the framework inside a libadwaita dialog, where two headers
// could be drawn at once.
TEST_F(PanelPieceWindow, RootViewInThePreferencesWindowShowsOneHeader) {
  set_env("LUMO_THEME", "light");
  set_env("LUMO_LOCALE", "en");
  auto counters = std::make_shared<demo::Counters>();
  pieces::window_test::run_window(
      900, 900,
      [counters](core::NodeId) {
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
        auto settings = demo::install(counters);
        settings->size = {600.0, 800.0};
      },
      {
          Step{"main window shown", nullptr, [] { ASSERT_TRUE(open()); }},
          Step{"root shown", [] { return root_test::mapped("settings_root"); },
               [] {
                 // The dialog is looked up from a widget that is on screen, which also proves that
                 // the root view is inside a dialog.
                 GtkWidget* dialog =
                     gtk_widget_get_ancestor(widget_of_id("settings_root"), ADW_TYPE_DIALOG);
                 ASSERT_NE(dialog, nullptr);
                 EXPECT_EQ(shown_headers(dialog), 1);
                 // The row's element id is a prefix followed by the id of the page that it opens.
                 root_test::tap("prefs_group:data");
               }},
          Step{"page pushed",
               [] { return root_test::mapped("demo_toggle") && root_test::back_button(); },
               [] {
                 // Starts from a control of the pushed page, because the root view need not be
                 // mapped while that page covers it.
                 GtkWidget* dialog =
                     gtk_widget_get_ancestor(widget_of_id("demo_toggle"), ADW_TYPE_DIALOG);
                 ASSERT_NE(dialog, nullptr);
                 // The page's own header, with its back button, instead of the dialog's.
                 EXPECT_EQ(shown_headers(dialog), 1);
                 capture("root_view_sheet_pushed.png");
                 // Activates the back button itself, so the way back is the one a user would take.
                 gtk_widget_activate(root_test::back_button());
               }},
          Step{"back at the root",
               [] {
                 // Both terms are needed: the root must be shown and the pushed page gone, or the
                 // header count could be taken while both are up.
                 return root_test::mapped("settings_root") && !root_test::mapped("demo_toggle");
               },
               [] {
                 GtkWidget* dialog =
                     gtk_widget_get_ancestor(widget_of_id("settings_root"), ADW_TYPE_DIALOG);
                 // The dialog's header is back and the page's header is gone, so the count is 1
                 // again.
                 EXPECT_EQ(shown_headers(dialog), 1);
                 // The window closes before the settings it shows are uninstalled.
                 close_preferences_window();
                 uninstall();
               }},
      });
}

}  // namespace
}  // namespace lumo::settings
