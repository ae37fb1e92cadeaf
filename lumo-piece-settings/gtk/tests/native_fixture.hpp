#pragma once
// A presented parent window, the example's settings installed with the libadwaita presenter, a
// private preference store, and helpers that find the dialog's widgets by their element ids.

#include <adwaita.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../../examples/demo_settings.hpp"
#include "lumo/gtk/window_capture.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/settings/gtk/native.hpp"
#include "native_internal.hpp"
#include "store_fixture.hpp"

namespace lumo::settings::gtk::testing {

// Runs reactive work and GTK's pending events until both are idle.
inline void settle() {
  for (int round = 0; round < 4; ++round) {
    reactive::Runtime::drain();
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
}

// Waits (bounded, never sleeping) until `done` holds, running the loop.
inline bool settle_until(const std::function<bool()>& done) {
  const gint64 deadline = g_get_monotonic_time() + 20 * G_TIME_SPAN_SECOND;
  while (!done() && g_get_monotonic_time() < deadline) {
    reactive::Runtime::drain();
    g_main_context_iteration(nullptr, FALSE);
  }
  return done();
}

// The first widget at or below `root` with the given name (the row's element id).
inline GtkWidget* find_named(GtkWidget* root, std::string_view name) {
  if (root == nullptr) return nullptr;
  if (const char* n = gtk_widget_get_name(root); n != nullptr && name == n) return root;
  for (GtkWidget* c = gtk_widget_get_first_child(root); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    if (GtkWidget* found = find_named(c, name)) return found;
  }
  return nullptr;
}

template <class Pred>
inline void collect(GtkWidget* root, Pred pred, std::vector<GtkWidget*>& out) {
  if (pred(root)) out.push_back(root);
  for (GtkWidget* c = gtk_widget_get_first_child(root); c != nullptr;
       c = gtk_widget_get_next_sibling(c)) {
    collect(c, pred, out);
  }
}

// The dialog's own pages (named by their ids), without libadwaita's search page.
inline std::vector<GtkWidget*> pages_of(GtkWidget* dialog) {
  std::vector<GtkWidget*> pages;
  collect(
      dialog,
      [](GtkWidget* w) {
        return ADW_IS_PREFERENCES_PAGE(w) && adw_preferences_page_get_name(ADW_PREFERENCES_PAGE(w));
      },
      pages);
  return pages;
}

inline std::vector<std::string> titles_of(GtkWidget* root, GType type) {
  std::vector<GtkWidget*> rows;
  collect(root, [type](GtkWidget* w) { return G_TYPE_CHECK_INSTANCE_TYPE(w, type); }, rows);
  std::vector<std::string> out;
  for (GtkWidget* r : rows) out.emplace_back(adw_preferences_row_get_title(ADW_PREFERENCES_ROW(r)));
  return out;
}

class NativeSettingsTest : public prefs::testing::StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    adw_init();
    // Dialogs close without their animation, so a closed dialog is gone once the loop is idle.
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
    apply_color_scheme(2);
    window_ = adw_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 900, 720);
    adw_window_set_content(ADW_WINDOW(window_), gtk_label_new("Tickora"));
    gtk_window_present(GTK_WINDOW(window_));
    install_native_presentation();
    set_link_opener([this](const std::string& url) { opened_.push_back(url); });
    // Custom rows show a wrapping label named "custom_content", counted while it lives.
    set_custom_row_host([this](const PieceFn&) {
      GtkWidget* label = gtk_label_new(kCustomText);
      gtk_label_set_wrap(GTK_LABEL(label), TRUE);
      gtk_widget_set_name(label, "custom_content");
      ++live_custom_;
      g_object_weak_ref(
          G_OBJECT(label), [](gpointer n, GObject*) { --*static_cast<int*>(n); }, &live_custom_);
      return label;
    });
    settle();
  }
  void TearDown() override {
    if (AdwPreferencesDialog* d = open_settings_dialog()) adw_dialog_force_close(ADW_DIALOG(d));
    settle();
    uninstall();
    set_link_opener(nullptr);
    set_custom_row_host(nullptr);
    gtk_window_destroy(GTK_WINDOW(window_));
    settle();
    StoreTest::TearDown();
  }

  std::shared_ptr<Installed> install_demo() {
    settings_ = demo::install(counters_);
    return settings_;
  }
  void close_dialog() {
    if (AdwPreferencesDialog* d = open_settings_dialog()) adw_dialog_force_close(ADW_DIALOG(d));
    ASSERT_TRUE(testing::settle_until([] { return open_settings_dialog() == nullptr; }));
    settle();
  }
  AdwPreferencesDialog* open_dialog(std::string_view page = {}) {
    AdwPreferencesDialog* d = present_settings(settings_, page, window_);
    settle();
    return d;
  }
  AdwDialog* visible_dialog() { return adw_window_get_visible_dialog(ADW_WINDOW(window_)); }
  GtkWidget* named(std::string_view name) {
    return find_named(GTK_WIDGET(open_settings_dialog()), name);
  }
  // Saves the window as a PNG beside the test binary; returns the pixels.
  std::optional<lumo::gtk::WindowPixels> shot(const std::string& name) {
    settle();
    auto pixels = lumo::gtk::render_widget(window_);
    if (pixels) {
      std::filesystem::create_directories(LUMO_TEST_PNG_DIR);
      pixels->save_png(std::filesystem::path(LUMO_TEST_PNG_DIR) / (name + ".png"));
    }
    return pixels;
  }

  GtkWidget* window_ = nullptr;
  std::shared_ptr<demo::Counters> counters_ = std::make_shared<demo::Counters>();
  std::shared_ptr<Installed> settings_;
  std::vector<std::string> opened_;
  int live_custom_ = 0;
  static constexpr const char* kCustomText =
      "Forty-two requests today, twelve of them answered from the cache, none of them failed, "
      "and the next refresh in thirty seconds.";
};

}  // namespace lumo::settings::gtk::testing
