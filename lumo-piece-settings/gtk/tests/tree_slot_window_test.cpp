// Custom row pieces in the libadwaita dialog, built into the element tree of the real program's
// window: laid out at the row's width, and gone with the dialog, also after 200 rounds.
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "../../examples/demo_settings.hpp"
#include "lumo/reactive/diagnostics.hpp"
#include "lumo/settings/gtk/native.hpp"
#include "panel.hpp"
#include "root_view_helpers.hpp"
#include "store_fixture.hpp"
#include "window_run.hpp"

namespace lumo::settings {
namespace {

using pieces::window_test::capture;
using pieces::window_test::Step;

// The mapped label under `widget` that shows `text`.
GtkWidget* label_in(GtkWidget* widget, std::string_view text) {
  if (widget == nullptr) return nullptr;
  // Depth first: a child is tested before its own descendants, and the first match ends the
  // search.
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    if (GTK_IS_LABEL(c) && gtk_widget_get_mapped(c) && text == gtk_label_get_text(GTK_LABEL(c))) {
      return c;
    }
    if (GtkWidget* hit = label_in(c, text)) return hit;
  }
  return nullptr;
}

// Gives null while no dialog is open or the label is not mapped, which the layout condition below
// reads as not ready yet.
GtkWidget* usage_label() {
  AdwPreferencesDialog* dialog = gtk::open_settings_dialog();
  return dialog != nullptr ? label_in(GTK_WIDGET(dialog), "42 requests today") : nullptr;
}

// The AdwPreferencesRow that holds `widget`.
GtkWidget* row_of(GtkWidget* widget) {
  // The search starts at the widget itself and ends in null when no ancestor is a row, or when the
  // widget is null.
  while (widget != nullptr && !ADW_IS_PREFERENCES_ROW(widget))
    widget = gtk_widget_get_parent(widget);
  return widget;
}

class TreeSlotDialog : public prefs::testing::StoreTest {};

TEST_F(TreeSlotDialog, CustomRowPieceFollowsTheRowAndGoesWithTheDialog) {
  set_env("LUMO_THEME", "light");
  // The label is found by its English text, so the locale has to be fixed.
  set_env("LUMO_LOCALE", "en");
  auto counters = std::make_shared<demo::Counters>();
  // Shared because one step fills it and a later one reads it; the step functions capture by
  // value, so a plain record would not carry the counts across.
  auto before = std::make_shared<reactive::RuntimeInfo>();
  pieces::window_test::run_window(
      900, 1000,
      [counters](core::NodeId) {
        // Without animations the dialog opens and closes with no transition to wait for.
        g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
        gtk::install_native_presentation();
        gtk::set_custom_row_host(gtk::tree_slot_host());
        auto settings = demo::install(counters);
        settings->size = {560.0, 960.0};
      },
      {
          Step{"main window shown", nullptr, [] { ASSERT_TRUE(open_page("data")); }},
          Step{"custom row laid out",
               [] {
                 GtkWidget* label = usage_label();
                 // Being mapped is not enough: the width check waits until the label has been
                 // given real room in the row.
                 return label != nullptr && gtk_widget_get_width(label) > 200;
               },
               [] {
                 GtkWidget* label = usage_label();
                 GtkWidget* row = row_of(label);
                 ASSERT_NE(row, nullptr);
                 EXPECT_EQ(gtk::live_tree_slots(), 1u);
                 // Its placeholder is a slot node's own widget, not a plain container's.
                 EXPECT_EQ(gtk::live_slot_widgets(), 1u);
                 // The piece sits inside its row, as wide as the row less its margins.
                 auto at = pieces::window_test::origin_in(label, row);
                 ASSERT_TRUE(at.has_value());
                 EXPECT_GE(at->x, 0);
                 EXPECT_GE(at->y, 0);
                 EXPECT_LE(at->y + gtk_widget_get_height(label), gtk_widget_get_height(row));
                 // Allows 40 pixels for both margins together: in a row 500 wide the label must be
                 // at least 460 wide.
                 EXPECT_GE(gtk_widget_get_width(label), gtk_widget_get_width(row) - 40);
                 capture("tree_slot_dialog.png");
                 adw_dialog_force_close(ADW_DIALOG(gtk::open_settings_dialog()));
               }},
          Step{"dialog closed", [] { return gtk::live_tree_slots() == 0; },
               [before] {
                 *before = reactive::inspect_runtime();
                 for (int i = 0; i < 200; ++i) {
                   ASSERT_TRUE(open_page(i % 2 == 0 ? "data" : "general"));
                   // Exactly one slot right after opening also means that the dialog closed in the
                   // previous round no longer holds its own.
                   ASSERT_EQ(gtk::live_tree_slots(), 1u);
                   adw_dialog_force_close(ADW_DIALOG(gtk::open_settings_dialog()));
                 }
               }},
          Step{"every round gone", [] { return gtk::live_dialogs() == 0; },
               [before] {
                 EXPECT_EQ(gtk::live_tree_slots(), 0u);
                 EXPECT_EQ(gtk::live_slot_widgets(), 0u);
                 const reactive::RuntimeInfo after = reactive::inspect_runtime();
                 // Equal counts mean that 200 rounds, 100 on each page, left no reactive nodes or
                 // owners behind.
                 EXPECT_EQ(after.nodes, before->nodes);
                 EXPECT_EQ(after.owners, before->owners);
                 // Undoes the row host set at the start, which would otherwise outlast this test.
                 gtk::set_custom_row_host(nullptr);
                 uninstall();
               }},
      });
}

}  // namespace
}  // namespace lumo::settings
