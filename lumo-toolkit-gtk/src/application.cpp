#include "lumo/gtk/application.hpp"

#include <adwaita.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <utility>

#include "lumo/base/log.hpp"
#include "lumo/base/text.hpp"
#include "lumo/core/model/documents.hpp"
#include "lumo/core/node_id.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/app_fonts.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/signal.hpp"
#include "lumo/gtk/toolkit_state.hpp"
#include "lumo/reactive/signal.hpp"
#include "widgets/widgets.hpp"
#include "window_host.hpp"

namespace lumo::gtk {
namespace {

constexpr double kFallbackHeaderHeight = 47.0;

// Taken by the first activation; every later activation finds it empty.
struct StartRecord {
  std::shared_ptr<GtkHost> host;
  MainWindowSpec spec;
  StartCallback start;
};

struct AppState {
  GtkApplication* app = nullptr;  // set while run_application runs
  GWeakRef main_window{};
  GtkWidget* main_header_bar = nullptr;  // owned by the main window
  GtkWidget* main_root = nullptr;        // owned by the main window
  std::unique_ptr<StartRecord> start;
  OpenHandler on_open;
  AppState() { g_weak_ref_init(&main_window, nullptr); }
  ~AppState() { g_weak_ref_clear(&main_window); }
};

AppState& app_state() {
  thread_local AppState state;
  return state;
}

int clamp_i32(double value) {
  if (std::isnan(value)) return 0;
  if (value >= static_cast<double>(std::numeric_limits<int>::max())) {
    return std::numeric_limits<int>::max();
  }
  if (value <= static_cast<double>(std::numeric_limits<int>::min())) {
    return std::numeric_limits<int>::min();
  }
  return static_cast<int>(value);
}

struct Shell {
  GtkWindow* window;
  GtkWidget* root;
  GtkWidget* header_bar;
};

// AdwApplicationWindow > AdwToolbarView (AdwHeaderBar on top) > LumoWindowHost > GtkFixed (root).
Shell build_window_shell(GtkApplication* app, const MainWindowSpec& spec) {
  GtkWidget* window = adw_application_window_new(app);
  gtk_window_set_title(GTK_WINDOW(window), spec.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), clamp_i32(spec.width), clamp_i32(spec.height));
  GtkWidget* root = gtk_fixed_new();
  GtkWidget* host = window_host_new(root, [](int width, int height) {
    // Reported after allocation has finished: the tree's answer moves and resizes widgets.
    post_idle_job_at(kPriorityDefault, [width, height] {
      emit_event(core::kNoNodeBits,
                 core::ev::WindowResized{static_cast<double>(width), static_cast<double>(height)});
    });
  });
  GtkWidget* header_bar = adw_header_bar_new();
  GtkWidget* toolbar_view = adw_toolbar_view_new();
  adw_toolbar_view_add_top_bar(ADW_TOOLBAR_VIEW(toolbar_view), header_bar);
  adw_toolbar_view_set_content(ADW_TOOLBAR_VIEW(toolbar_view), host);
  adw_application_window_set_content(ADW_APPLICATION_WINDOW(window), toolbar_view);
  return {GTK_WINDOW(window), root, header_bar};
}

void on_startup(GtkApplication*) {
  const char* script = std::getenv("LUMO_SCRIPT");
  GtkSettings* settings = gtk_settings_get_default();
  if (script != nullptr && script[0] != '\0' && settings != nullptr) {
    g_object_set(settings, "gtk-enable-animations", FALSE, nullptr);
  }
  const char* theme = std::getenv("LUMO_THEME");
  AdwStyleManager* style = adw_style_manager_get_default();
  if (theme != nullptr && std::string_view(theme) == "light") {
    adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_FORCE_LIGHT);
  } else if (theme != nullptr && std::string_view(theme) == "dark") {
    adw_style_manager_set_color_scheme(style, ADW_COLOR_SCHEME_FORCE_DARK);
  }
  // Light to dark and back: the tree learns the new style, and pictures drawn in the theme's
  // foreground are drawn again in the new one.
  connect<void(AdwStyleManager*, GParamSpec*)>(
      style, "notify::dark", [](AdwStyleManager*, GParamSpec*) {
        if (const std::uint8_t dark = core::tree::try_is_dark(); dark < 2) {
          core::tree::appearance_signal_init().set_if_changed(dark == 1);
        }
        widgets::retint_vector_pictures();
      });
  if (GdkDisplay* display = gdk_display_get_default()) {
    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_string(css, "viewport { background-color: @view_bg_color; }");
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(css),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
  }
}

void build_main_window(GtkApplication* app) {
  AppState& state = app_state();
  std::unique_ptr<StartRecord> record = std::move(state.start);
  if (!record) return;
  Shell shell = build_window_shell(app, record->spec);
  g_weak_ref_set(&state.main_window, shell.window);
  state.main_header_bar = shell.header_bar;
  state.main_root = shell.root;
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

  const double header = header_bar_height(shell.window);
  const double content_height = header <= 0
                                    ? record->spec.height
                                    : std::max(0.0, record->spec.height - kFallbackHeaderHeight);
  StartCallback start = std::move(record->start);
  start(record->host, shell.root, record->spec.width, content_height);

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
  AppState& state = app_state();
  if (window == nullptr || window != main_window() || state.main_header_bar == nullptr) return 0;
  int height = gtk_widget_get_height(state.main_header_bar);
  if (height <= 0) {
    int minimum = 0;
    gtk_widget_measure(state.main_header_bar, GTK_ORIENTATION_VERTICAL, -1, &minimum, &height,
                       nullptr, nullptr);
  }
  return height < 1 ? 0.0 : static_cast<double>(height);
}

GtkWindow* main_window() {
  auto* window = static_cast<GtkWindow*>(g_weak_ref_get(&app_state().main_window));
  if (window == nullptr) return nullptr;
  g_object_unref(window);  // borrowed: the application keeps its windows
  return window;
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
                     std::vector<std::string> open_arguments, OpenHandler on_open) {
  register_font_files();

  const char* env_id = std::getenv("LUMO_APP_ID");
  const char* app_id =
      env_id != nullptr && g_utf8_validate(env_id, -1, nullptr) ? env_id : kDefaultApplicationId;
  auto* app = GTK_APPLICATION(g_object_new(ADW_TYPE_APPLICATION, "application-id", app_id, "flags",
                                           G_APPLICATION_HANDLES_OPEN, nullptr));
  AppState& state = app_state();
  state.app = app;
  state.on_open = std::move(on_open);
  state.start = std::make_unique<StartRecord>(
      StartRecord{std::move(host), std::move(spec), std::move(start)});

  connect<void(GApplication*, GFile**, int, const char*)>(
      app, "open", [](GApplication* application, GFile** files, int count, const char*) {
        std::vector<std::string> uris;
        for (int i = 0; i < count; ++i) {
          char* uri = g_file_get_uri(files[i]);
          uris.emplace_back(uri);
          g_free(uri);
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

  GSimpleAction* quit = g_simple_action_new("quit", nullptr);
  g_object_ref(app);
  g_signal_connect_data(
      quit, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
        lumo::ffi_guard([&] { g_application_quit(G_APPLICATION(data)); });
      }),
      app, [](gpointer data, GClosure*) { g_object_unref(data); }, static_cast<GConnectFlags>(0));
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(quit));
  const char* quit_accels[] = {"<Primary>q", nullptr};
  gtk_application_set_accels_for_action(app, "app.quit", quit_accels);

  connect<void(GApplication*)>(app, "shutdown", [](GApplication*) {
    emit_event(core::kNoNodeBits, core::ev::Lifecycle{7});
  });
  connect<void(GtkApplication*)>(app, "activate", [](GtkApplication* a) { build_main_window(a); });

  std::vector<std::string> args = gtk_arguments(open_arguments);
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  g_application_run(G_APPLICATION(app), static_cast<int>(args.size()), argv.data());

  state.start.reset();
  state.on_open = nullptr;
  state.main_header_bar = nullptr;
  state.main_root = nullptr;
  state.app = nullptr;
  g_object_unref(quit);
  g_object_unref(app);
}

}  // namespace lumo::gtk
