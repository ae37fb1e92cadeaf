#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "dialogs/dialogs.hpp"
#include "event_capture.hpp"
#include "lumo/gtk/capture.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/testing/finalized.hpp"

namespace lumo::gtk {
namespace {

using testing::EventCapture;
using testing::run_until;

struct ParentWindow {
  GtkWidget* window = adw_window_new();
  ParentWindow() {
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 700);
    adw_window_set_content(ADW_WINDOW(window), gtk_label_new("quotes"));
    gtk_window_present(GTK_WINDOW(window));
  }
  ~ParentWindow() { gtk_window_destroy(GTK_WINDOW(window)); }
};

// Runs the main loop until every idle job posted so far has run.
void run_idle_jobs() {
  bool ran = false;
  post_idle_job([&] { ran = true; });
  run_until([&] { return ran; });
}

int natural_height(GtkWidget* widget) {
  int natural = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, -1, nullptr, &natural, nullptr, nullptr);
  return natural;
}

// A sheet shows its root widget under a header bar, on the next idle turn, at content width 640
// (the sheet asks for 300) and the header's height plus 200; its cell reports its size to the
// sheet's node. Closing it tells the sheet, then the parent, then asks the sheet's node to close.
TEST(GtkDialogs, SheetIsPresentedNextTurnSizedAndClosedWithItsEvents) {
  adw_init();
  ParentWindow parent;
  EventCapture capture;
  GtkWidget* content = gtk_label_new("Alert when AAPL crosses 200");
  auto sheet =
      std::make_shared<SheetRecord>("New alert", 42, content, GTK_WINDOW(parent.window), 300, 200);
  sheet->parent_node = 7;
  add_sheet(sheet);
  present_sheet_dialog(sheet);
  ASSERT_TRUE(sheet->dialog);
  AdwDialog* dialog = sheet->dialog.get();
  present_sheet_dialog(sheet);  // already built: the same dialog
  EXPECT_EQ(sheet->dialog.get(), dialog);
  EXPECT_FALSE(sheet->presented);
  EXPECT_STREQ(adw_dialog_get_title(dialog), "New alert");
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(content); }));
  EXPECT_TRUE(sheet->presented);
  EXPECT_TRUE(sheet->presented_at_us.has_value());
  EXPECT_TRUE(gtk_widget_is_ancestor(content, GTK_WIDGET(dialog)));
  EXPECT_EQ(sheet_of_root(content), sheet);

  GtkWidget* bar = find_header_bar(GTK_WIDGET(dialog));
  ASSERT_NE(bar, nullptr);
  const int header = natural_height(bar) > 0 ? natural_height(bar) : 47;
  EXPECT_EQ(adw_dialog_get_content_width(dialog), 640);
  EXPECT_EQ(adw_dialog_get_content_height(dialog), header + 200);
  const core::ev::WindowResized cell_size{.width = 640, .height = 200};
  EXPECT_TRUE(run_until([&] {
    const auto sizes = capture.of<core::ev::WindowResized>();
    return std::ranges::find(sizes, cell_size) != sizes.end();
  }));
  for (const auto& [node, payload] : capture.events) EXPECT_EQ(node, 42u);

  // What a person sees: the parent with the sheet over it, once its opening has settled.
  int frames = 0;
  gtk_widget_add_tick_callback(
      GTK_WIDGET(dialog),
      +[](GtkWidget*, GdkFrameClock*, gpointer n) -> gboolean {
        return ++*static_cast<int*>(n) < 40 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      },
      &frames, nullptr);
  run_until([&] { return frames >= 40; });
  if (auto png = capture_main_window(parent.window)) {
    std::filesystem::create_directories(LUMO_TEST_PNG_DIR);
    std::ofstream(std::string(LUMO_TEST_PNG_DIR) + "/sheet_dialog.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<long>(png->size()));
  }

  capture.events.clear();
  adw_dialog_close(dialog);
  ASSERT_TRUE(run_until([&] { return sheet->closing; }));
  struct Expected {
    std::uint64_t node;
    core::EventPayload payload;
  };
  const Expected expected[] = {
      {42, core::ev::ActiveChanged{.active = false}},
      {7, core::ev::ActiveChanged{.active = true}},
      {42, core::ev::CloseRequested{}},
  };
  ASSERT_EQ(capture.events.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(capture.events[i].first, expected[i].node);
    EXPECT_TRUE(capture.events[i].second == expected[i].payload);
  }
  EXPECT_EQ(sheet_of_root(content), nullptr);
  // Raising a closed sheet's root brings nothing back.
  ASSERT_TRUE(run_until([&] { return gtk_widget_get_root(GTK_WIDGET(dialog)) == nullptr; }));
  raise_window(content, {}, nullptr);
  run_idle_jobs();
  EXPECT_EQ(gtk_widget_get_root(GTK_WIDGET(dialog)), nullptr);
}

// The presentation waits for the next idle turn and holds the sheet weakly: a sheet dropped
// before then is never shown.
TEST(GtkDialogs, SheetDroppedBeforeItsTurnIsNotPresented) {
  adw_init();
  ParentWindow parent;
  auto sheet = std::make_shared<SheetRecord>("Gone", 9, gtk_label_new("x"),
                                             GTK_WINDOW(parent.window), 300, 200);
  present_sheet_dialog(sheet);
  const Ref<AdwDialog> dialog = sheet->dialog.share();
  sheet.reset();
  run_idle_jobs();
  EXPECT_EQ(gtk_widget_get_root(GTK_WIDGET(dialog.get())), nullptr);
}

// Raising a secondary window's root presents that window even when a sheet shares its parent; the
// main window's root presents the main window; an unknown widget changes nothing.
TEST(GtkDialogs, RaiseFindsTheWindowShowingARoot) {
  adw_init();
  GtkWidget* main_window = gtk_window_new();
  GtkWidget* main_root = gtk_label_new("main");
  gtk_window_set_child(GTK_WINDOW(main_window), main_root);
  GtkWidget* second = gtk_window_new();
  GtkWidget* second_root = gtk_label_new("second");
  gtk_window_set_child(GTK_WINDOW(second), second_root);
  auto sheet = std::make_shared<SheetRecord>("Sheet", 3, gtk_label_new("sheet"), GTK_WINDOW(second),
                                             300, 200);
  add_sheet(sheet);
  const std::vector<WindowEntry> windows{{GTK_WINDOW(second), second_root}};

  GtkWidget* stray = g_object_ref_sink(gtk_label_new("stray"));
  raise_window(stray, windows, main_root);
  g_object_unref(stray);
  EXPECT_FALSE(gtk_widget_get_visible(second));
  EXPECT_FALSE(gtk_widget_get_visible(main_window));
  raise_window(second_root, windows, main_root);
  EXPECT_TRUE(gtk_widget_get_visible(second));
  EXPECT_FALSE(gtk_widget_get_visible(main_window));
  raise_window(main_root, windows, main_root);
  EXPECT_TRUE(gtk_widget_get_visible(main_window));
  // The sheet was never presented: raising it shows nothing.
  raise_window(sheet->root.get(), windows, main_root);
  EXPECT_FALSE(sheet->dialog);

  gtk_window_destroy(GTK_WINDOW(second));
  gtk_window_destroy(GTK_WINDOW(main_window));
}

// One settings dialog per window, titled after the window; it is presented on the window, closes,
// can be shown again, and goes away with its window.
TEST(GtkDialogs, SettingsDialogIsOnePerWindowAndPresentsAndCloses) {
  adw_init();
  GtkWidget* window = adw_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "Tickora");
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 700);
  adw_window_set_content(ADW_WINDOW(window), gtk_label_new("quotes"));
  gtk_window_present(GTK_WINDOW(window));

  AdwPreferencesDialog* dialog = window_settings_dialog(window);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(window_settings_dialog(window), dialog);
  EXPECT_STREQ(adw_dialog_get_title(ADW_DIALOG(dialog)), "Tickora");
  EXPECT_EQ(window_settings_dialog(gtk_label_new("not a window")), nullptr);
  EXPECT_EQ(window_settings_dialog(nullptr), nullptr);

  int closed = 0;
  g_signal_connect_swapped(dialog, "closed", G_CALLBACK(+[](int* n) { ++*n; }), &closed);
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_EQ(present_settings_dialog(window), dialog);
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(dialog)); }));
    EXPECT_EQ(gtk_widget_get_root(GTK_WIDGET(dialog)), GTK_ROOT(window));
    adw_dialog_close(ADW_DIALOG(dialog));
    ASSERT_TRUE(run_until([&] { return closed == round; }));
    ASSERT_TRUE(run_until([&] { return gtk_widget_get_root(GTK_WIDGET(dialog)) == nullptr; }));
  }

  const lumo::testing::FinalizeWatch watch(dialog);
  gtk_window_destroy(GTK_WINDOW(window));
  lumo::testing::expect_finalized(watch);
}

}  // namespace
}  // namespace lumo::gtk
