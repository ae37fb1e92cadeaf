// A small program that installs a settings description with every row kind, two pages, a subpage
// and an about description, and shows it with the libadwaita presentation.
//
//   settings_example                      a window with Settings and About buttons
//   settings_example --open=data          opens a route ("settings", "about" or a page id)
//   settings_example --open=data --shot=out.png
//                                         saves the window with the dialog open as a PNG, then
//                                         quits

#include <adwaita.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "demo_settings.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/window_capture.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/settings/gtk/native.hpp"

namespace {

struct Options {
  std::string open;
  std::string shot;
};

Options g_options;
std::shared_ptr<lumo::settings::demo::Counters> g_counters;

void drain_soon() {
  (void)lumo::gtk::post_main_idle([] { lumo::reactive::Runtime::drain(); });
}

GtkWidget* button(const char* label, void (*on_click)()) {
  GtkWidget* b = gtk_button_new_with_label(label);
  g_signal_connect(b, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) {
                     lumo::ffi_guard([data] { reinterpret_cast<void (*)()>(data)(); });
                   }),
                   reinterpret_cast<gpointer>(on_click));
  return b;
}

// Saves the window once the dialog has been laid out, then quits.
gboolean save_shot(gpointer window) {
  if (auto pixels = lumo::gtk::render_widget(GTK_WIDGET(window))) pixels->save_png(g_options.shot);
  g_application_quit(g_application_get_default());
  return G_SOURCE_REMOVE;
}

void on_activate(GtkApplication* app) {
  // A screenshot shows the dialog as it settles, not halfway through its opening animation.
  if (!g_options.shot.empty()) {
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  }
  lumo::gtk::install_posters();
  lumo::reactive::Runtime::set_flush_scheduler(drain_soon);
  lumo::settings::gtk::install_native_presentation();
  g_counters = std::make_shared<lumo::settings::demo::Counters>();
  (void)lumo::settings::demo::install(g_counters);

  GtkWidget* window = adw_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), "Tickora");
  gtk_window_set_default_size(GTK_WINDOW(window), 900, 720);
  GtkWidget* view = adw_toolbar_view_new();
  adw_toolbar_view_add_top_bar(ADW_TOOLBAR_VIEW(view), adw_header_bar_new());
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(box), button("Settings", [] { (void)lumo::settings::open(); }));
  gtk_box_append(GTK_BOX(box), button("About", [] { (void)lumo::settings::open_about(); }));
  adw_toolbar_view_set_content(ADW_TOOLBAR_VIEW(view), box);
  adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), view);
  gtk_window_present(GTK_WINDOW(window));

  if (!g_options.open.empty()) {
    lumo::ffi_guard([] { (void)lumo::core::nav::open_route(g_options.open); });
  }
  if (!g_options.shot.empty()) g_timeout_add(800, save_shot, window);
}

}  // namespace

int main(int argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--open=")) {
      g_options.open = arg.substr(7);
    } else if (arg.starts_with("--shot=")) {
      g_options.shot = arg.substr(7);
    } else {
      argv[kept++] = argv[i];
    }
  }
  const char* id = g_getenv("LUMO_APP_ID");
  AdwApplication* app = adw_application_new(
      id != nullptr && *id != 0 ? id : "org.lumo.SettingsExample", G_APPLICATION_NON_UNIQUE);
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), nullptr);
  const int status = g_application_run(G_APPLICATION(app), kept, argv);
  lumo::prefs::typed::flush();
  lumo::settings::uninstall();
  g_object_unref(app);
  return status;
}
