/*
 * Walks the native preferences dialog through three stops for each combination of colour scheme
 * and text direction, checking positions and pixels and taking a picture at each stop. Direction,
 * locale and stored theme are set before the settings are installed and the dialog opens. The walk
 * then runs in a fixed order: the data page, the subpage pushed from it, and the general page
 * after the pop. Waits between the stops let widgets get mapped before they are measured or
 * captured.
 */
#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "lumo/l10n/locale.hpp"
#include "native_fixture.hpp"

namespace lumo::settings::gtk {
namespace {

using testing::NativeSettingsTest;
using testing::settle;

// The horizontal centre of `widget` in `within`'s coordinates.
double centre_x(GtkWidget* widget, GtkWidget* within) {
  graphene_rect_t bounds;
  EXPECT_TRUE(gtk_widget_compute_bounds(widget, within, &bounds));
  return bounds.origin.x + bounds.size.width / 2.0;
}

GtkWidget* first_of_type(GtkWidget* root, GType type) {
  std::vector<GtkWidget*> found;
  testing::collect(
      root, [type](GtkWidget* w) { return G_TYPE_CHECK_INSTANCE_TYPE(w, type); }, found);
  return found.empty() ? nullptr : found.front();
}

// The label showing `text` below `root`.
GtkWidget* label_with(GtkWidget* root, std::string_view text) {
  std::vector<GtkWidget*> found;
  testing::collect(
      root,
      [text](GtkWidget* w) {
        // Unmapped labels are skipped, so the same text on a page that is not showing does not
        // count as a match.
        return GTK_IS_LABEL(w) && text == gtk_label_get_text(GTK_LABEL(w)) &&
               gtk_widget_get_mapped(w);
      },
      found);
  return found.empty() ? nullptr : found.front();
}

struct Look {
  const char* name;
  std::uint8_t scheme;  // 0 light, 1 dark
  const char* locale;
  const char* general;  // the general page's title in that locale
  bool rtl;
};

class SettingsScreens : public NativeSettingsTest, public ::testing::WithParamInterface<Look> {};

TEST_P(SettingsScreens, DataPageAndSubpage) {
  const Look look = GetParam();
  // The default direction is global to the process, so every case sets it explicitly; otherwise a
  // right-to-left case would carry over into the next one.
  gtk_widget_set_default_direction(look.rtl ? GTK_TEXT_DIR_RTL : GTK_TEXT_DIR_LTR);
  l10n::set_locale_tag(look.locale);
  // The stored theme is applied when the settings are installed.
  write_store(look.scheme == 1 ? "lumo.appearance=dark\n" : "lumo.appearance=light\n");
  install_demo();
  AdwPreferencesDialog* dialog = open_dialog("data");
  GtkWidget* d = GTK_WIDGET(dialog);
  ASSERT_TRUE(testing::settle_until([&] { return gtk_widget_get_mapped(named("demo_toggle")); }));
  EXPECT_EQ(adw_style_manager_get_dark(adw_style_manager_get_default()), look.scheme == 1);

  std::vector<GtkWidget*> pages = testing::pages_of(d);
  // An assertion rather than an expectation, because the next line indexes the list.
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_STREQ(adw_preferences_page_get_title(ADW_PREFERENCES_PAGE(pages[0])), look.general);

  // The switch stands at the row's end: right in a left-to-right locale, left in Arabic.
  GtkWidget* row = named("demo_toggle");
  GtkWidget* title = label_with(row, "Demo data");
  GtkWidget* toggle = first_of_type(row, GTK_TYPE_SWITCH);
  ASSERT_NE(title, nullptr);
  ASSERT_NE(toggle, nullptr);
  // Both sides are booleans: with the title centred at 80 and the switch at 500, the comparison is
  // false, which matches rtl == false.
  EXPECT_EQ(centre_x(toggle, row) < centre_x(title, row), look.rtl);
  GtkWidget* scale = named("refresh_interval");
  GtkWidget* value = named("pref_value:refresh_interval");
  EXPECT_EQ(centre_x(value, d) < centre_x(scale, d), look.rtl);

  auto pixels = shot(std::string("settings_data_") + look.name);
  ASSERT_TRUE(pixels.has_value());
  // The dialog's surface is light or dark as the scheme says.
  graphene_rect_t bounds;
  ASSERT_TRUE(gtk_widget_compute_bounds(d, window_, &bounds));
  // Samples 20 pixels in from the left and 20 up from the bottom: a dialog at (100, 50) with
  // height 600 is read at (120, 630).
  const auto px = pixels->at(static_cast<int>(bounds.origin.x + 20),
                             static_cast<int>(bounds.origin.y + bounds.size.height - 20));
  EXPECT_EQ((px.r + px.g + px.b) / 3 < 128, look.scheme == 1) << px.r << "," << px.g << "," << px.b;

  // The navigation row pushes its subpage.
  g_signal_emit_by_name(named("advanced"), "activated");
  ASSERT_TRUE(testing::settle_until([&] {
    // The lookup can give null until the subpage exists, so null counts as not ready yet.
    GtkWidget* info = named("info_build");
    return info != nullptr && gtk_widget_get_mapped(info);
  }));
  EXPECT_NE(label_with(d, "Diagnostics"), nullptr);
  shot(std::string("settings_subpage_") + look.name);

  // The page is switched while the subpage still covers it, so the pop uncovers the general page.
  adw_preferences_dialog_set_visible_page_name(dialog, "general");
  adw_preferences_dialog_pop_subpage(dialog);
  settle();
  ASSERT_TRUE(testing::settle_until([&] { return gtk_widget_get_mapped(named("theme_picker")); }));
  shot(std::string("settings_general_") + look.name);
}

INSTANTIATE_TEST_SUITE_P(Looks, SettingsScreens,
                         ::testing::Values(Look{"light_en", 0, "en", "General", false},
                                           Look{"dark_en", 1, "en", "General", false},
                                           Look{"light_ar", 0, "ar", "عام", true},
                                           Look{"dark_ar", 1, "ar", "عام", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lumo::settings::gtk
