// A small program on the framework's run entry that installs a settings description with every
// row kind, two pages, a subpage and an about description. The preferences window shows the
// native settings panel (libadwaita pages and rows, the custom row's piece in a slot of its own)
// and the about dialog the description; with --drawn the window shows the framework-drawn root view
// instead.
//
//   settings_example                      a window with Settings and About buttons
//   settings_example --drawn              the framework-drawn root view in the window
//   settings_example --drawn --adwaita-rows
//                                         the same, its rows drawn as libadwaita rows
//   settings_example --open=data          opens a route ("settings", "about" or a page id)
//   settings_example --open=data --shot=out.png
//                                         saves the window with the settings open as a PNG, then
//                                         quits

#include <adwaita.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "demo_settings.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/window_capture.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/button.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/run.hpp"
#include "lumo/settings/gtk/native.hpp"
#include "lumo/settings/views.hpp"

namespace {

struct Options {
  std::string open;
  std::string shot;
  bool drawn = false;
  bool adwaita_rows = false;
};

Options g_options;
std::shared_ptr<lumo::settings::demo::Counters> g_counters;

// Saves the window once the settings have been laid out, then quits.
gboolean save_shot(gpointer) {
  if (auto pixels = lumo::gtk::render_widget(GTK_WIDGET(lumo::gtk::main_window()))) {
    pixels->save_png(g_options.shot);
  }
  lumo::gtk::quit_application();
  return G_SOURCE_REMOVE;
}

// The Settings and About buttons, centred in the window.
lumo::pieces::PiecePtr buttons() {
  using namespace lumo::pieces;
  std::vector<PiecePtr> column;
  column.push_back(boxed(Button::make("Settings", [] { (void)lumo::settings::open(); })));
  column.push_back(boxed(Button::make("About", [] { (void)lumo::settings::open_about(); })));
  std::vector<PiecePtr> centred;
  centred.push_back(boxed(Column{std::move(column), 12, StackAlignment::Center}));
  return boxed(PieceBuilder(Column{std::move(centred), 0, StackAlignment::Center})
                   .fill(true, false)
                   .padding(240, 0, 0, 0)
                   .fill(true, true));
}

void root_view(lumo::core::NodeId root) {
  // A screenshot shows the settings as they settle, not halfway through an animation.
  if (!g_options.shot.empty()) {
    g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  }
  if (!g_options.drawn) lumo::settings::gtk::install_native_panel();
  if (g_options.adwaita_rows) lumo::settings::gtk::use_adwaita_rows();
  g_counters = std::make_shared<lumo::settings::demo::Counters>();
  auto settings = lumo::settings::demo::install(g_counters);
  if (g_options.drawn) {
    (void)lumo::pieces::build_boxed(lumo::settings::settings_root_view(settings, false), root);
  } else {
    (void)lumo::pieces::build_boxed(buttons(), root);
  }
  if (!g_options.open.empty()) {
    (void)lumo::gtk::post_main_idle(
        [] { lumo::ffi_guard([] { (void)lumo::core::nav::open_route(g_options.open); }); });
  }
  if (!g_options.shot.empty()) g_timeout_add(1200, save_shot, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.starts_with("--open=")) {
      g_options.open = arg.substr(7);
    } else if (arg.starts_with("--shot=")) {
      g_options.shot = arg.substr(7);
    } else if (arg == "--drawn") {
      g_options.drawn = true;
    } else if (arg == "--adwaita-rows") {
      g_options.adwaita_rows = true;
    }
  }
  lumo::WindowSpec spec;
  spec.title = "Tickora";
  spec.width = 900;
  spec.height = 720;
  lumo::run_app(std::move(spec), root_view);
  lumo::prefs::typed::flush();
  lumo::settings::uninstall();
  return 0;
}
