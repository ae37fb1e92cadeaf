/*
 * Drives the settings dialog made of libadwaita widgets and checks both directions: stored or
 * installed values show in the widgets, and widget changes reach the store, the signals and the
 * counters. A typical test installs settings, opens the dialog, acts on widgets found by their
 * element ids, and calls settle() so that reactive work and GTK events are done before it looks at
 * results. The store file, the click counters, the list of opened links and the count of live
 * custom labels are the state the checks read. A store written before the install plays the part
 * of an earlier program run.
 */
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "lumo/core/model/nav.hpp"
#include "lumo/reactive/diagnostics.hpp"
#include "native_fixture.hpp"

namespace lumo::settings::gtk {
namespace {

using testing::collect;
using testing::NativeSettingsTest;
using testing::settle;
using testing::titles_of;

using SettingsDialog = NativeSettingsTest;

TEST_F(SettingsDialog, ShowsVisiblePagesGroupsAndRows) {
  install_demo();
  AdwPreferencesDialog* dialog = open_dialog("data");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(adw_preferences_dialog_get_search_enabled(dialog));
  EXPECT_STREQ(adw_preferences_dialog_get_visible_page_name(dialog), "data");
  // pages_of walks the widget tree depth first, so the indexes below follow the order of the
  // widgets in the dialog.
  std::vector<GtkWidget*> pages = testing::pages_of(GTK_WIDGET(dialog));
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_STREQ(adw_preferences_page_get_title(ADW_PREFERENCES_PAGE(pages[0])), "General");
  EXPECT_STREQ(adw_preferences_page_get_title(ADW_PREFERENCES_PAGE(pages[1])), "Data");
  // Rows in order, the custom row last.
  EXPECT_EQ(titles_of(pages[1], ADW_TYPE_PREFERENCES_ROW),
            (std::vector<std::string>{"Provider", "Demo data", "Proxy", "Interval", "Retries",
                                      "Refresh now", "Removes downloaded quotes", "Data provider",
                                      "Advanced", "Usage"}));
  std::vector<GtkWidget*> groups;
  collect(pages[1], [](GtkWidget* w) { return ADW_IS_PREFERENCES_GROUP(w); }, groups);
  // An ASSERT, not an EXPECT, because the lines below index into the vector and must not run when
  // it is shorter.
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_STREQ(adw_preferences_group_get_title(ADW_PREFERENCES_GROUP(groups[0])), "Source");
  EXPECT_STREQ(adw_preferences_group_get_description(ADW_PREFERENCES_GROUP(groups[0])),
               "Where quotes come from");
  // The theme row shows its options as linked buttons.
  GtkWidget* theme = named("theme_picker");
  ASSERT_NE(theme, nullptr);
  EXPECT_TRUE(gtk_widget_has_css_class(theme, "linked"));
  // The user's page change reaches the selected page; the program's change shows the page.
  adw_preferences_dialog_set_visible_page_name(dialog, "general");
  // The page change travels through signals in both directions, so each direction needs its own
  // settle() before the other side is read.
  settle();
  EXPECT_EQ(settings_->selected_page.get_untracked(), "general");
  settings_->selected_page.set("data");
  settle();
  EXPECT_STREQ(adw_preferences_dialog_get_visible_page_name(dialog), "data");
}

// Covers three ways to hide: a row, a group left with no visible row, and a page. Only page "a"
// with the row "kept" remains.
TEST_F(SettingsDialog, HiddenRowsGroupsAndPagesAreLeftOut) {
  settings_ = Preferences::create()
                  .page(Page::create("a", "A")
                            .group(Group::titled("Gone").row(
                                Row::caption("hidden").visible([] { return false; })))
                            .row(Row::caption("kept")))
                  .page(Page::create("b", "B").visible([] { return false; }))
                  .install();
  AdwPreferencesDialog* dialog = open_dialog();
  std::vector<GtkWidget*> pages = testing::pages_of(GTK_WIDGET(dialog)), groups;
  ASSERT_EQ(pages.size(), 1u);
  collect(pages[0], [](GtkWidget* w) { return ADW_IS_PREFERENCES_GROUP(w); }, groups);
  // The group "Gone" had just one row, and that row is hidden, so the group goes as well. The one
  // group left has an empty title and holds the row added straight to the page.
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_STREQ(adw_preferences_group_get_title(ADW_PREFERENCES_GROUP(groups[0])), "");
  // Search is off with this single visible row, while the demo settings in the test above have it
  // on.
  EXPECT_FALSE(adw_preferences_dialog_get_search_enabled(dialog));
}

TEST_F(SettingsDialog, EachRowKindWritesItsPreference) {
  install_demo();
  open_dialog("data");
  adw_switch_row_set_active(ADW_SWITCH_ROW(named("demo_toggle")), TRUE);
  // 62 lies between the steps 60 and 65 and is nearer to 60, so 60 is what the store and the value
  // label must show.
  gtk_range_set_value(GTK_RANGE(named("refresh_interval")), 62.0);  // snaps to the step of 5
  GtkWidget* proxy = named("proxy_field");
  gtk_editable_set_text(GTK_EDITABLE(proxy), "http://proxy:8080");
  settle();
  EXPECT_EQ(read_store(), "tickora.demo=true\ntickora.refresh=60\n");  // not applied yet
  // Setting the text only edits the entry. The row's "apply" signal, emitted here in place of the
  // user's confirmation, is what writes the proxy.
  g_signal_emit_by_name(proxy, "apply");
  // The provider's drop-down list.
  std::vector<GtkWidget*> combos;
  collect(
      GTK_WIDGET(open_settings_dialog()), [](GtkWidget* w) { return ADW_IS_COMBO_ROW(w); }, combos);
  ASSERT_EQ(combos.size(), 2u);  // language, provider
  // The row works with an index, but the store gets the option's name: index 1 is written as
  // "stooq".
  adw_combo_row_set_selected(ADW_COMBO_ROW(combos[1]), 1);
  settle();
  // The whole file is compared, so an extra or lost key fails too. Lines are ordered by key, not
  // by time of change: proxy was applied after refresh but stands before it.
  EXPECT_EQ(read_store(),
            "tickora.demo=true\ntickora.proxy=http://proxy:8080\ntickora.refresh=60\n"
            "tickora.source=stooq\n");
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(named("pref_value:refresh_interval"))), "60 s");
}

TEST_F(SettingsDialog, StepperStopsAtItsBounds) {
  install_demo();
  open_dialog("data");
  // The buttons are named by a prefix and the row's element id, while the bare id belongs to the
  // label that shows the value.
  GtkWidget* minus = named("pref_decrement:retries");
  GtkWidget* plus = named("pref_increment:retries");
  GtkWidget* label = named("retries");
  ASSERT_NE(minus, nullptr);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "2");
  // Three clicks take 2 to exactly 5, the upper bound. They come with no settle() between them, so
  // each must count from the value the last one left; counting from the label as first drawn would
  // end at 3.
  for (int i = 0; i < 3; ++i) g_signal_emit_by_name(plus, "clicked");
  settle();
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "5");
  EXPECT_FALSE(gtk_widget_get_sensitive(plus));
  EXPECT_TRUE(gtk_widget_get_sensitive(minus));
  // The key has one line holding the last value, with no trace of the steps 3 and 4.
  EXPECT_EQ(read_store(), "tickora.retries=5\n");
  // Five clicks take 5 down to 0, the lower bound, where minus turns insensitive.
  for (int i = 0; i < 5; ++i) g_signal_emit_by_name(minus, "clicked");
  settle();
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(label)), "0");
  EXPECT_FALSE(gtk_widget_get_sensitive(minus));
  EXPECT_EQ(read_store(), "tickora.retries=0\n");
}

TEST_F(SettingsDialog, ActionsLinksAndSubpages) {
  install_demo();
  AdwPreferencesDialog* dialog = open_dialog("data");
  g_signal_emit_by_name(named("refresh_all"), "clicked");
  // No settle() is needed here: GTK runs a signal's handlers before the emit call returns.
  EXPECT_EQ(counters_->refreshes, 1);
  // A confirmed action runs only once it is accepted.
  g_signal_emit_by_name(named("clear_cache"), "clicked");
  settle();
  EXPECT_EQ(counters_->cleared, 0);
  // The alert is presented over the settings dialog in the same window, and the window reports the
  // topmost dialog as the visible one.
  AdwDialog* alert = visible_dialog();
  ASSERT_TRUE(ADW_IS_ALERT_DIALOG(alert));
  EXPECT_STREQ(adw_alert_dialog_get_heading(ADW_ALERT_DIALOG(alert)), "Clear cache");
  EXPECT_STREQ(adw_alert_dialog_get_response_label(ADW_ALERT_DIALOG(alert), "ok"), "Clear");
  // Emitting "response" stands in for a button press. The forced close then takes the alert away,
  // so the second click on clear_cache is met by a new one.
  g_signal_emit_by_name(alert, "response", "cancel");
  adw_dialog_force_close(alert);
  settle();
  EXPECT_EQ(counters_->cleared, 0);
  g_signal_emit_by_name(named("clear_cache"), "clicked");
  settle();
  alert = visible_dialog();
  ASSERT_TRUE(ADW_IS_ALERT_DIALOG(alert));
  g_signal_emit_by_name(alert, "response", "ok");
  adw_dialog_force_close(alert);
  settle();
  EXPECT_EQ(counters_->cleared, 1);

  g_signal_emit_by_name(named("data_link"), "activated");
  // The fixture's link opener records the address instead of launching a browser.
  EXPECT_EQ(opened_, (std::vector<std::string>{"https://example.com/quotes"}));
  g_signal_emit_by_name(named("advanced"), "activated");
  settle();
  // The subpage is pushed inside the same dialog, so named() can find its widgets once the push
  // has settled.
  GtkWidget* build = named("info_build");
  ASSERT_NE(build, nullptr);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(build)), "0.1.7 (9)");
  (void)dialog;
}

TEST_F(SettingsDialog, StoredValuesShowWhenTheProgramStartsAgain) {
  // The file must be there before install_demo(), as it would be when the program starts.
  write_store(
      "lumo.appearance=dark\ntickora.demo=true\ntickora.proxy=socks5://p\ntickora.refresh=90\n"
      "tickora.retries=4\ntickora.source=demo\n");
  install_demo();
  open_dialog("data");
  EXPECT_TRUE(adw_switch_row_get_active(ADW_SWITCH_ROW(named("demo_toggle"))));
  EXPECT_STREQ(gtk_editable_get_text(GTK_EDITABLE(named("proxy_field"))), "socks5://p");
  EXPECT_EQ(gtk_range_get_value(GTK_RANGE(named("refresh_interval"))), 90.0);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(named("retries"))), "4");
  // The stored appearance reaches libadwaita's style manager, which styles the whole program, and
  // is not just shown in a row.
  EXPECT_TRUE(adw_style_manager_get_dark(adw_style_manager_get_default()));
}

TEST_F(SettingsDialog, ValuesThatDoNotFitShowDefaultsAndKeepTheFile) {
  // Each value fails in its own way: an unknown appearance, a negative interval, a retry count
  // above the stepper's bound of 5, and an unknown source.
  const std::string stored =
      "lumo.appearance=sepia\ntickora.refresh=-3\ntickora.retries=99\ntickora.source=nowhere\n";
  write_store(stored);
  install_demo();
  open_dialog("data");
  EXPECT_EQ(gtk_range_get_value(GTK_RANGE(named("refresh_interval"))), 30.0);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(named("retries"))), "2");
  std::vector<GtkWidget*> combos;
  collect(
      GTK_WIDGET(open_settings_dialog()), [](GtkWidget* w) { return ADW_IS_COMBO_ROW(w); }, combos);
  EXPECT_EQ(adw_combo_row_get_selected(ADW_COMBO_ROW(combos[1])), 0u);  // the default, yahoo
  settle();
  // Falling back to a default must not write it back. Reading after settle() gives such a write
  // the time to show up.
  EXPECT_EQ(read_store(), stored);
}

TEST_F(SettingsDialog, AFailedWriteKeepsTheChoiceWhileTheProgramRuns) {
  install_demo();
  open_dialog("data");
  // A store that is a folder cannot be replaced: every write fails.
  std::filesystem::create_directories(store());
  // The folder is created only after the settings were loaded and the dialog opened, so the
  // failure concerns this write and not the first read.
  adw_switch_row_set_active(ADW_SWITCH_ROW(named("demo_toggle")), TRUE);
  settle();
  prefs::typed::flush();
  EXPECT_TRUE(demo::kDemo.signal().get_untracked());
  EXPECT_TRUE(adw_switch_row_get_active(ADW_SWITCH_ROW(named("demo_toggle"))));
  // The key whose value could not be stored is listed as unsaved, though the signal and the switch
  // both keep the new value.
  EXPECT_EQ(prefs::typed::unsaved_keys().get_untracked(),
            (std::vector<std::string>{"tickora.demo"}));
}

TEST_F(SettingsDialog, AStoreThatIsNotUtf8ShowsDefaultsAndIsNeverReplaced) {
  // One stray byte makes the whole file unreadable, its valid lines too.
  const std::string stored = "tickora.demo=true\ntickora.refresh=90\ntickora.note=caf\xe9\n";
  // In UTF-8 the byte e9 opens a three-byte sequence, but a newline follows it here, so the text
  // is invalid.
  write_store(stored);
  install_demo();
  open_dialog("data");
  // The file's readable lines say true and 90, yet false and 30 are shown: nothing is taken from a
  // file that fails to decode.
  EXPECT_FALSE(adw_switch_row_get_active(ADW_SWITCH_ROW(named("demo_toggle"))));
  EXPECT_EQ(gtk_range_get_value(GTK_RANGE(named("refresh_interval"))), 30.0);
  EXPECT_STREQ(gtk_label_get_text(GTK_LABEL(named("retries"))), "2");
  // The user's change holds while the program runs, but the file keeps every byte.
  adw_switch_row_set_active(ADW_SWITCH_ROW(named("demo_toggle")), TRUE);
  settle();
  prefs::typed::flush();
  EXPECT_TRUE(demo::kDemo.signal().get_untracked());
  EXPECT_EQ(read_store(), stored);
  EXPECT_EQ(prefs::typed::unsaved_keys().get_untracked(),
            (std::vector<std::string>{"tickora.demo"}));
}

TEST_F(SettingsDialog, ACustomRowHostsItsContentAtTheRowsWidth) {
  install_demo();
  open_dialog("data");
  GtkWidget* content = named("custom_content");
  ASSERT_NE(content, nullptr);
  EXPECT_EQ(live_custom_, 1);
  GtkWidget* host = gtk_widget_get_parent(content);
  ASSERT_NE(host, nullptr);
  EXPECT_STREQ(G_OBJECT_TYPE_NAME(host), "LumoSettingsSlotHost");
  GtkWidget* row = gtk_widget_get_ancestor(host, ADW_TYPE_PREFERENCES_ROW);
  ASSERT_NE(row, nullptr);
  EXPECT_STREQ(adw_preferences_row_get_title(ADW_PREFERENCES_ROW(row)), "Usage");
  // The content gets the width the row allocated (less its margins) and the height its text needs
  // at that width: the row grows with it, and nothing is clipped.
  auto needed = [&] {
    // gtk_widget_measure counts the margins in its answer, while gtk_widget_get_height leaves them
    // out. Taking off the 12 pixels of vertical margin makes the two comparable. It is a lambda
    // because the height is needed again at the narrower width.
    int minimum = 0;
    int natural = 0;
    gtk_widget_measure(content, GTK_ORIENTATION_VERTICAL, gtk_widget_get_width(host), &minimum,
                       &natural, nullptr, nullptr);  // the width with the content's margins
    return minimum - 12;
  };
  // The width is 0 until the first layout, so the comparisons wait for it. A host 500 wide then
  // gives its content 476.
  ASSERT_TRUE(testing::settle_until([&] { return gtk_widget_get_width(host) > 0; }));
  EXPECT_EQ(gtk_widget_get_width(content), gtk_widget_get_width(host) - 24);
  EXPECT_EQ(gtk_widget_get_height(content), needed());
  EXPECT_GE(gtk_widget_get_height(row), needed() + 12);
  // Scrolled into view, the row shows its text: the content's area holds dark text pixels.
  GtkWidget* scroller = gtk_widget_get_ancestor(row, GTK_TYPE_SCROLLED_WINDOW);
  ASSERT_NE(scroller, nullptr);
  GtkAdjustment* v = gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller));
  graphene_rect_t box;
  // The scroll position is set again in each round because the upper limit can still grow during
  // layout. The adjustment clamps the value to the last full page. The predicate also fills `box`,
  // which the pixel loop uses.
  ASSERT_TRUE(testing::settle_until([&] {
    gtk_adjustment_set_value(v, gtk_adjustment_get_upper(v));
    return gtk_widget_compute_bounds(content, window_, &box) &&
           box.origin.y + box.size.height <= gtk_widget_get_height(window_);
  }));
  std::optional<lumo::gtk::WindowPixels> pixels;
  // Rendering may yield no pixels at first, so it is retried, and the assignment inside the
  // predicate keeps the successful image.
  ASSERT_TRUE(
      testing::settle_until([&] { return (pixels = shot("settings_custom_row")).has_value(); }));
  ASSERT_LE(box.origin.y + box.size.height, pixels->height);
  int dark = 0;
  for (int y = static_cast<int>(box.origin.y); y < static_cast<int>(box.origin.y + box.size.height);
       ++y) {
    for (int x = static_cast<int>(box.origin.x);
         x < static_cast<int>(box.origin.x + box.size.width); ++x) {
      const auto px = pixels->at(x, y);
      // A pixel counts when its channels average below 100: 90, 100 and 107 give 99 and count,
      // three times 100 does not.
      if ((px.r + px.g + px.b) / 3 < 100) ++dark;
    }
  }
  EXPECT_GT(dark, 200);
  // A narrower dialog lays the content out again at the narrower width.
  const int wide_width = gtk_widget_get_width(host);
  adw_dialog_set_content_width(ADW_DIALOG(open_settings_dialog()), 360);
  // Waits for the new width first, then settles, so that the height is compared after the text has
  // wrapped again.
  ASSERT_TRUE(testing::settle_until([&] { return gtk_widget_get_width(host) < wide_width; }));
  settle();
  EXPECT_EQ(gtk_widget_get_width(content), gtk_widget_get_width(host) - 24);
  EXPECT_EQ(gtk_widget_get_height(content), needed());
  EXPECT_GE(gtk_widget_get_height(row), needed() + 12);
  close_dialog();
  // The weak reference lowers the count when the label is disposed, so 0 shows that the content
  // went with the dialog.
  EXPECT_EQ(live_custom_, 0);
}

TEST_F(SettingsDialog, OpeningAndClosingTwoHundredTimesLeavesNothingBehind) {
  install_demo();
  // One round before the baseline lets objects that are created once, on first use, count as
  // already there.
  open_dialog("data");
  close_dialog();
  const reactive::RuntimeInfo before = reactive::inspect_runtime();
  const std::size_t widgets = live_widgets();
  for (int i = 0; i < 200; ++i) {
    ASSERT_NE(open_dialog(i % 2 == 0 ? "data" : "general"), nullptr);
    // Proves that the counter rises while a dialog is open; otherwise the equality after the loop
    // would say nothing.
    ASSERT_GT(live_widgets(), widgets);
    close_dialog();
  }
  EXPECT_EQ(open_settings_dialog(), nullptr);
  // GTK may drop its last reference to a closed dialog a frame later.
  EXPECT_TRUE(testing::settle_until([] { return live_dialogs() == 0; }));
  EXPECT_EQ(live_widgets(), widgets);
  EXPECT_EQ(live_custom_, 0);  // every custom row's content went with its dialog
  const reactive::RuntimeInfo after = reactive::inspect_runtime();
  EXPECT_EQ(after.nodes, before.nodes);
  EXPECT_EQ(after.owners, before.owners);
}

TEST_F(SettingsDialog, OpenersAndRoutesShowTheRightPlace) {
  install_demo();
  ASSERT_TRUE(core::nav::open_route("settings"));
  settle();
  AdwPreferencesDialog* dialog = open_settings_dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(core::nav::open_route("data"));
  settle();
  // The same pointer means that the route switched the page of the open dialog instead of
  // presenting another.
  EXPECT_EQ(open_settings_dialog(), dialog);
  EXPECT_STREQ(adw_preferences_dialog_get_visible_page_name(dialog), "data");
  ASSERT_TRUE(core::nav::open_route("general"));
  settle();
  EXPECT_STREQ(adw_preferences_dialog_get_visible_page_name(dialog), "general");
}

TEST_F(SettingsDialog, AboutDialogShowsTheDescription) {
  install_demo();
  AdwDialog* dialog = present_about(*settings_, window_);
  ASSERT_NE(dialog, nullptr);
  AdwAboutDialog* about = ADW_ABOUT_DIALOG(dialog);
  EXPECT_STREQ(adw_about_dialog_get_application_name(about), "Tickora");
  EXPECT_STREQ(adw_about_dialog_get_version(about), "0.1.7 (9)");
  EXPECT_STREQ(adw_about_dialog_get_comments(about), "Market quotes at a glance");
  EXPECT_STREQ(adw_about_dialog_get_website(about), "https://example.com/lumo");
  EXPECT_STREQ(adw_about_dialog_get_copyright(about), "© 2026 The Tickora developers");
  shot("about_dialog");
  adw_dialog_force_close(dialog);
  settle();
  EXPECT_EQ(visible_dialog(), nullptr);
  // The route opens it too; with a custom about page the native dialog is not used.
  ASSERT_TRUE(core::nav::open_route("about"));
  settle();
  EXPECT_TRUE(ADW_IS_ABOUT_DIALOG(visible_dialog()));
  adw_dialog_force_close(visible_dialog());
  settle();
  // Changes the installed settings in place: the description is moved through custom_page and the
  // result is stored back, so the next route call meets it without a new install.
  settings_->about = std::move(*settings_->about).custom_page([] {
    return pieces::boxed(pieces::Label::plain("Tickora"));
  });
  core::nav::open_route("about");
  settle();
  EXPECT_EQ(visible_dialog(), nullptr);
}

}  // namespace
}  // namespace lumo::settings::gtk
