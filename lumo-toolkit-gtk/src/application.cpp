#include "lumo/gtk/application.hpp"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "app_fonts.hpp"
#include "icons.hpp"
#include "interface_language.hpp"
#include "lumo/base/int_sizes.hpp"
#include "lumo/base/log.hpp"
#include "lumo/base/text.hpp"
#include "lumo/core/app/ambient.hpp"
#include "lumo/core/app/appearance.hpp"
#include "lumo/core/app/lifecycle.hpp"
#include "lumo/core/app/window_description.hpp"
#include "lumo/core/model/documents.hpp"
#include "lumo/core/node_id.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/capture.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo/reactive/signal.hpp"
#include "lumo/support/app_fonts.hpp"
#include "shell/shell_internal.hpp"
#include "signal.hpp"
#include "structure/structure.hpp"
#include "widgets/widgets.hpp"

// GTK's X11 call, declared here: its header brings the X headers, whose macros (None, Status,
// Bool) clash with names in this file. Reached only on an X11 display.
extern "C" void gdk_x11_display_set_program_class(GdkDisplay* display, const char* program_class);

namespace lumo::gtk {
namespace {

constexpr double kFallbackHeaderHeight = 47.0;
constexpr guint kEscapeKey = 65307;  // GDK_KEY_Escape

// Taken by the first activation; every later activation finds it empty.
struct StartRecord {
  std::shared_ptr<GtkHost> host;
  MainWindowSpec spec;
  StartCallback start;
};

struct AppState {
  GtkApplication* app = nullptr;  // set while run_application runs
  GWeakRef main_window{};
  GtkWidget* main_root = nullptr;  // owned by the main window
  std::unique_ptr<StartRecord> start;
  OpenHandler on_open;
  AppState() { g_weak_ref_init(&main_window, nullptr); }
  ~AppState() { g_weak_ref_clear(&main_window); }
};

AppState& app_state() {
  thread_local AppState state;
  return state;
}

int natural_height(GtkWidget* widget) {
  int minimum = 0, natural = 0;
  gtk_widget_measure(widget, GTK_ORIENTATION_VERTICAL, -1, &minimum, &natural, nullptr, nullptr);
  return natural;
}

// Animations off for scripted runs and where motion is reduced; the desktop's later changes of the
// setting reach the core's reduced-motion answer.
void setup_animations() {
  const char* script = std::getenv("LUMO_SCRIPT");
  const bool reduced = core::motion::reduce_motion();
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  if ((script != nullptr && script[0] != '\0') || reduced) {
    g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
  }
}

// On X11 a window's class is the program name twice unless the display is given a class: the
// application's name is the class, as desktops match it ("tickora", "Tickora" once the run entry
// has named the program and the application; "lumo" twice for a program that names neither).
void set_window_class() {
  GdkDisplay* display = gdk_display_get_default();
  const GType x11 = g_type_from_name("GdkX11Display");
  const char* name = g_get_application_name();
  if (display == nullptr || x11 == 0 || name == nullptr || name[0] == '\0') return;
  if (G_TYPE_CHECK_INSTANCE_TYPE(display, x11)) gdk_x11_display_set_program_class(display, name);
}

void on_startup(GtkApplication*) {
  setup_animations();
  set_window_class();
  AdwStyleManager* style = adw_style_manager_get_default();
  // Light to dark and back: the tree learns the new style, and pictures drawn in the theme's
  // foreground are drawn again in the new one.
  connect<void(AdwStyleManager*, GParamSpec*)>(style, "notify::dark",
                                               [](AdwStyleManager*, GParamSpec*) {
                                                 core::appearance::refresh_dark();
                                                 widgets::retint_vector_pictures();
                                               });
  if (GtkSettings* settings = gtk_settings_get_default()) {
    connect<void(GtkSettings*, GParamSpec*)>(
        settings, "notify::gtk-enable-animations",
        [](GtkSettings*, GParamSpec*) { core::motion::set_platform_reduce_motion(); });
  }
  const char* theme = std::getenv("LUMO_THEME");
  if (theme != nullptr && std::string_view(theme) == "light") {
    adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_FORCE_LIGHT);
  } else if (theme != nullptr && std::string_view(theme) == "dark") {
    adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_FORCE_DARK);
  }
  if (GdkDisplay* display = gdk_display_get_default()) {
    const auto css = Ref<GtkCssProvider>::adopt(gtk_css_provider_new());
    // Scrolled content reads as a page, except in a sidebar column, whose rows sit on the
    // sidebar's own colour as libadwaita draws it.
    gtk_css_provider_load_from_string(css.get(),
                                      "viewport { background-color: @view_bg_color; }"
                                      ".sidebar-pane viewport { background-color: transparent; }");
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css.get()),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  }
  // The interface language sets the widgets' direction from the first window on, and turns it
  // whenever another language is chosen.
  follow_interface_language();
}

// With a capture scale the window is sized so that the content gets the whole spec height; once the
// header bar has its real height, the size follows it.
void size_for_capture(GtkWindow* window, GtkWidget* header_bar, const MainWindowSpec& spec) {
  int estimate = natural_height(header_bar);
  if (estimate <= 0) estimate = static_cast<int>(kFallbackHeaderHeight);
  gtk_window_set_default_size(window, round_i32(spec.width), round_i32(spec.height + estimate));
  auto weak = std::make_shared<shell::WeakObject>(window);
  auto bar = std::make_shared<shell::WeakObject>(header_bar);
  post_idle_job_at(kPriorityIdle, [weak, bar, estimate, width = spec.width, height = spec.height] {
    auto* w = static_cast<GtkWindow*>(weak->get());
    auto* b = static_cast<GtkWidget*>(bar->get());
    if (w == nullptr || b == nullptr) return;
    const int allocated = gtk_widget_get_height(b);
    if (allocated > 0 && allocated != estimate) {
      gtk_window_set_default_size(w, round_i32(width), round_i32(height + allocated));
    }
  });
}

void build_main_window(GtkApplication* app) {
  AppState& state = app_state();
  std::unique_ptr<StartRecord> record = std::move(state.start);
  if (!record) return;
  const MainWindowSpec& spec = record->spec;
  const shell::BuiltWindow shell = shell::build_window_shell(app, spec, core::kNoNodeBits);
  g_weak_ref_set(&state.main_window, shell.window);
  state.main_root = shell.root;
  if (const shell::WindowRecord* entry = shell::window_record(shell.window);
      entry != nullptr && entry->overlay_inset) {
    log::debug(shell::kTarget, "gtk: overlay title bar inset {}", *entry->overlay_inset);
    core::ambient::set_pending_safe_area({*entry->overlay_inset, 0, 0, 0});
  }
  const double header = shell::header_height(shell.window);
  const bool capture = capture_scale().has_value();
  if (capture && header > 0) size_for_capture(shell.window, shell.header_bar, spec);

  support::check_app_fonts(GTK_WIDGET(shell.window), bundled_font_files());
  setup_icon_theme(shell.window);
  // Escape dismisses the cover on top when that cover asks for it.
  GtkEventController* keys = gtk_event_controller_key_new();
  gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
  connect<gboolean(GtkEventControllerKey*, guint, guint, GdkModifierType)>(
      keys, "key-pressed",
      [](GtkEventControllerKey*, guint keyval, guint, GdkModifierType) -> gboolean {
        return keyval == kEscapeKey && structure::dismiss_top_cover_on_escape();
      });
  gtk_widget_add_controller(GTK_WIDGET(shell.window), keys);

  record->host->root_widget = shell.root;
  record->host->application = app;

  connect<gboolean(GtkWindow*)>(shell.window, "close-request", [](GtkWindow* window) -> gboolean {
    if (application_held()) {
      emit_event(core::kNoNodeBits, core::ev::CloseRequested{});
    } else if (GtkApplication* owner = gtk_window_get_application(window)) {
      g_application_quit(G_APPLICATION(owner));
    }
    return FALSE;
  });

  const double content_height =
      header <= 0 || capture ? spec.height : std::max(0.0, spec.height - kFallbackHeaderHeight);
  StartCallback start = std::move(record->start);
  start(record->host, shell.root, spec.width, content_height);
  // The tree exists now: it learns whether the desktop has animations off.
  core::motion::set_platform_reduce_motion();

  connect<void(GtkWindow*, GParamSpec*)>(
      shell.window, "notify::is-active", [](GtkWindow* window, GParamSpec*) {
        if (gtk_window_is_active(window)) set_last_active_window(window);
        GApplication* owner = G_APPLICATION(gtk_window_get_application(window));
        post_idle_job([owner] { update_application_activity(owner); });
      });
  gtk_window_present(shell.window);
}

}  // namespace

double header_bar_height(GtkWindow* window) {
  return window != nullptr ? shell::header_height(window) : 0.0;
}

GtkWindow* main_window() {
  // Borrowed: the application keeps its windows.
  return strong_ref<GtkWindow>(&app_state().main_window).get();
}

GtkWidget* main_root_widget() {
  return main_window() == nullptr ? nullptr : app_state().main_root;
}

void quit_application() {
  if (GtkApplication* app = app_state().app) g_application_quit(G_APPLICATION(app));
}

std::vector<std::string> gtk_arguments(const std::vector<std::string>& open_arguments) {
  std::vector<std::string> argv{"lumo"};
  if (!open_arguments.empty()) {
    argv.emplace_back("--");
    argv.insert(argv.end(), open_arguments.begin(), open_arguments.end());
  }
  return argv;
}

void run_application(std::shared_ptr<GtkHost> host, MainWindowSpec spec, StartCallback start,
                     std::vector<std::string> open_arguments, OpenHandler on_open,
                     std::string application_id) {
  register_font_files();

  const char* env_id = std::getenv("LUMO_APP_ID");
  const char* app_id = env_id != nullptr && g_utf8_validate(env_id, -1, nullptr) ? env_id
                       : !application_id.empty() ? application_id.c_str()
                                                 : kDefaultApplicationId;
  const auto owned_app = Ref<GtkApplication>::adopt(
      GTK_APPLICATION(g_object_new(ADW_TYPE_APPLICATION, "application-id", app_id, "flags",
                                   G_APPLICATION_HANDLES_OPEN, nullptr)));
  GtkApplication* app = owned_app.get();
  AppState& state = app_state();
  state.app = app;
  state.on_open = std::move(on_open);
  state.start = std::make_unique<StartRecord>(
      StartRecord{std::move(host), std::move(spec), std::move(start)});

  connect<void(GApplication*, GFile**, int, const char*)>(
      app, "open", [](GApplication* application, GFile** files, int count, const char*) {
        std::vector<std::string> uris;
        for (int i = 0; i < count; ++i) {
          const OwnedStr uri{g_file_get_uri(files[i])};
          uris.emplace_back(uri.get());
        }
        std::string shown = "[";
        for (std::size_t i = 0; i < uris.size(); ++i) {
          shown += (i == 0 ? "" : ", ") + text::debug_quoted(uris[i]);
        }
        shown += "]";
        log::debug("lumo_toolkit_gtk", "gtk: open request {}", shown);
        if (app_state().on_open) {
          app_state().on_open(std::move(uris));
        } else {
          core::documents::enqueue_open_requests(std::move(uris));
        }
        g_application_activate(application);
      });
  connect<void(GtkApplication*)>(app, "startup", [](GtkApplication* a) { on_startup(a); });

  // The application owns the action, so it outlives every activation: the handler borrows it.
  // (A reference held by the handler would make a cycle that keeps both alive for ever.)
  const auto quit = Ref<GSimpleAction>::adopt(g_simple_action_new("quit", nullptr));
  g_signal_connect(quit.get(), "activate",
                   G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
                     lumo::ffi_guard([&] { g_application_quit(G_APPLICATION(data)); });
                   }),
                   app);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit.get()));
  const char* quit_accels[] = {"<Primary>q", nullptr};
  gtk_application_set_accels_for_action(app, "app.quit", quit_accels);

  connect<void(GApplication*)>(app, "shutdown", [](GApplication*) {
    emit_event(core::kNoNodeBits, core::ev::Lifecycle{core::LifecyclePhase::WillTerminate});
  });
  connect<void(GtkApplication*)>(app, "activate", [](GtkApplication* a) { build_main_window(a); });

  std::vector<std::string> args = gtk_arguments(open_arguments);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  g_application_run(G_APPLICATION(app), static_cast<int>(args.size()), argv.data());

  state.start.reset();
  state.on_open = nullptr;
  state.main_root = nullptr;
  state.app = nullptr;
}

}  // namespace lumo::gtk
