// run_app and the Linux launch: services that must exist before any window, the process-wide
// posters and hooks, the launch record and WillLaunch, the GTK application, and DidExit once its
// main loop has ended.
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "launch_internal.hpp"
#include "lumo/base/log.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/base/text.hpp"
#include "lumo/core/app/lifecycle.hpp"
#include "lumo/core/app/platform.hpp"
#include "lumo/core/app/window_description.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/flush.hpp"
#include "lumo/core/layout/frame.hpp"
#include "lumo/core/model/documents.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/tasks.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/renderers.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/localization_ui/text.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/prefs/file.hpp"
#include "lumo/prefs/route_store.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/run.hpp"
#include "lumo/script/host.hpp"
#include "lumo/support/markdown.hpp"

namespace lumo {
namespace {

void apply_window_env(WindowSpec& spec) {
  const char* value = std::getenv("LUMO_WINDOW");
  if (value == nullptr || !g_utf8_validate(value, -1, nullptr)) return;
  if (auto size = parse_window_size(value)) {
    spec.width = size->first;
    spec.height = size->second;
  }
}

// GTK names the program after argv[0], which is "lumo" for every program of the framework, unless
// a name is set first. An application with an id of its own is named after the id's last part in
// lower case ("dev.tickora.Tickora": "tickora"), which names its window class ("tickora",
// "Tickora"); its display name is the application name an assistive technology reads.
void set_program_identity(const WindowSpec& spec) {
  const std::string& id = spec.application_id;
  const std::string last = id.substr(id.rfind('.') == std::string::npos ? 0 : id.rfind('.') + 1);
  if (!last.empty() && g_utf8_validate(last.c_str(), -1, nullptr)) {
    char* lower = g_utf8_strdown(last.c_str(), -1);
    g_set_prgname(lower);
    g_free(lower);
  }
  // GLib takes the application name once per process (a second run in the process keeps it).
  static bool named = false;
  if (!named && spec.display_name && !spec.display_name->empty()) {
    g_set_application_name(spec.display_name->c_str());
    named = true;
  }
}

// The main window's description, which later windows of the application take too.
core::WindowSpec app_window_spec(const WindowSpec& spec) {
  core::WindowSpec window;
  window.title = spec.title;
  window.width = spec.width;
  window.height = spec.height;
  return window;
}

// Drains scheduled outside a flush run as idle jobs, never inside a tree operation; tasks are
// polled on this thread; nodes that animate get frame-clock ticks through the tree.
void install_runtime_hooks() {
  reactive::Runtime::set_flush_scheduler(
      [] { gtk::post_main_idle([] { core::run_or_defer([] { reactive::Runtime::drain(); }); }); });
  core::install_task_spawner();
  core::frame::install_scheduler(core::frame::tree_tick_scheduler());
}

core::Font run_font(const support::TextFont& font) {
  core::Font out;
  out.style = core::TextStyle{.code = static_cast<core::TextStyleCode>(font.kind),
                              .size = font.size,
                              .family = font.family};
  out.scale = font.scale;
  out.italic = font.italic;
  out.tabular_digits = font.tabular;
  out.monospace = font.monospace;
  out.weight = static_cast<core::FontWeight>(font.weight);
  return out;
}

// Labels with markdown show styled runs made by the support package's inline renderer.
pieces::StyledText markdown_runs(std::string_view markdown, const core::TextStyle& style) {
  support::TextFont base;
  base.kind = core::text_style_byte(style.code);
  base.size = style.size;
  base.family = style.family;
  support::MarkdownText rendered = support::render_markdown(markdown, base);
  pieces::StyledText out{std::move(rendered.text), {}};
  out.runs.reserve(rendered.runs.size());
  for (support::TextRun& run : rendered.runs) {
    out.runs.push_back(core::TextRun{.foreground = run.foreground,
                                     .background = run.background,
                                     .font = run_font(run.font),
                                     .link = std::move(run.link),
                                     .start = run.start,
                                     .end = run.end,
                                     .strikethrough = run.strikethrough,
                                     .underline = run.underline});
  }
  return out;
}

// SIGTERM (logout, a service manager), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal it
// runs in closed) end the program through the normal quit, so the shutdown phases run, queued
// preference saves are written and the exit line is logged, instead of the process dying where it
// stands. GLib delivers them on the main
// loop, where quitting is safe; a second signal while quitting asks again, which changes nothing.
class QuitOnSignals {
 public:
  QuitOnSignals() {
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
      sources_.push_back(g_unix_signal_add(signal, &on_signal, nullptr));
  }
  ~QuitOnSignals() {
    for (guint source : sources_) g_source_remove(source);
  }
  QuitOnSignals(const QuitOnSignals&) = delete;
  QuitOnSignals& operator=(const QuitOnSignals&) = delete;

 private:
  static gboolean on_signal(gpointer) {
    lumo::ffi_guard([] {
      log::info("lumo", "quitting on a termination signal");
      gtk::quit_application();
    });
    return G_SOURCE_CONTINUE;
  }

  std::vector<guint> sources_;
};

}  // namespace

std::optional<std::pair<double, double>> parse_window_size(std::string_view text) {
  const auto x = text.find('x');
  if (x == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view side) -> std::optional<double> {
    const std::string trimmed(text::trim_unicode(side));
    if (trimmed.empty()) return std::nullopt;
    char* end = nullptr;
    const double value = g_ascii_strtod(trimmed.c_str(), &end);
    if (end != trimmed.c_str() + trimmed.size()) return std::nullopt;
    if (!(value > 0) || std::isinf(value)) return std::nullopt;
    return value;
  };
  auto width = number(text.substr(0, x));
  auto height = number(text.substr(x + 1));
  if (!width || !height) return std::nullopt;
  return std::pair{*width, *height};
}

void launch_linux_gtk(std::shared_ptr<gtk::GtkHost> registry, WindowSpec spec, RootView root_view) {
  log::init_logging();
  core::set_platform_names("linux-gtk", "gtk");
  if (!spec.display_name && !spec.title.empty()) spec.display_name = spec.title;
  set_program_identity(spec);
  apply_window_env(spec);
  core::WindowSpec window = app_window_spec(spec);
  core::windows::set_app_window_spec(window);
  set_recovery_hook(&reactive::Runtime::reset);
  gtk::install_posters();
  install_runtime_hooks();
  if (core::toolkit_name() != "mock") core::lifecycle::install_exit_handler();
  core::lifecycle::record_launch(spec.display_name.value_or(std::string()), spec.version);
  core::lifecycle::dispatch(core::LifecyclePhase::WillLaunch);

  {
    const QuitOnSignals quit_on_signals;
    gtk::run_application(
        std::move(registry), std::move(window),
        [root_view = std::move(root_view)](std::shared_ptr<gtk::GtkHost> host, GtkWidget* root,
                                           double width, double height) mutable {
          // ICU's locale data for the first dates on screen loads beside the window's making,
          // once GTK's start-up (whose renderer may keep every core busy) is done.
          l10n::prepare_locale_data(l10n::current_locale());
          on_first_window(std::move(host), root, width, height, std::move(root_view));
        },
        core::documents::launch_arguments(), {}, std::move(spec.application_id));
  }
  // The preference saves still queued on the store's writer thread reach the file before the exit
  // line says the program ended cleanly; another process holding the store's lock delays the quit
  // a few seconds at most (what it kept from being saved is logged).
  (void)prefs::file::flush_at_quit();
  core::lifecycle::dispatch(core::LifecyclePhase::DidExit);
}

void run_app(WindowSpec spec, RootView root_view) {
  // The automation host starts first, so a driver can connect while the application launches;
  // its steps wait for the first window.
  script::start_script_server();
  auto registry = gtk::register_renderers();
  pieces::set_markdown_renderer(&markdown_runs);
  // Navigations with a persistence key restore and save their routes in the preference file,
  // unless a store of another kind is installed already.
  // The user's preferred locales come first, so that installing the catalogs can choose among
  // them (LUMO_LOCALE still overrides both).
  const std::vector<std::string> system_locales = l10n::read_system_locales();
  l10n::add_system_locales(system_locales);
  core::nav::install_default_route_store(prefs::PreferenceRouteStore{});
  if (spec.catalogs) l10n_ui::install_catalogs(spec.catalogs->fallback, spec.catalogs->records);
  if (spec.title_provider) spec.title = spec.title_provider();
  launch_linux_gtk(std::move(registry), std::move(spec), std::move(root_view));
}

}  // namespace lumo
