// run_app and the Linux launch: services that must exist before any window, the process-wide
// posters and hooks, the launch record and WillLaunch, the GTK application, and DidExit once its
// main loop has ended.
#include <glib-unix.h>
#include <glib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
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
// stands. GLib delivers them on the main loop, where quitting is safe; a second signal while
// quitting asks again, which changes nothing.
//
// The main loop sees a signal only between two of its jobs, and one job may run for long (a page
// of thousands of rows built at once). A watch on a thread of its own sees the signal too: when
// the main loop has not taken the signal up `kQuitGraceMs` after it, the watch writes the queued
// preference saves and ends the process, so that a logout or a service manager never waits on a
// busy window. A main loop that took it up quits on its own path, whose waits are bounded.
class QuitOnSignals {
 public:
  QuitOnSignals() {
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
      sources_.push_back(g_unix_signal_add(signal, &on_signal, nullptr));
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      GSource* source = g_unix_signal_source_new(signal);
      g_source_set_callback(source, &on_signal_seen, this, nullptr);
      g_source_attach(source, context_);
      g_source_unref(source);
    }
    log::debug("lumo", "SIGTERM, SIGINT and SIGHUP quit the program");
    watch_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~QuitOnSignals() {
    for (guint source : sources_) g_source_remove(source);
    g_main_loop_quit(loop_);
    watch_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  QuitOnSignals(const QuitOnSignals&) = delete;
  QuitOnSignals& operator=(const QuitOnSignals&) = delete;

  // How long the main loop has to take up a termination signal before the watch ends the
  // process.
  static constexpr guint kQuitGraceMs = 3500;

 private:
  static gboolean on_signal(gpointer) {
    main_loop_quits().store(true, std::memory_order_release);
    lumo::ffi_guard([] {
      log::info("lumo", "quitting on a termination signal");
      gtk::quit_application();
    });
    return G_SOURCE_CONTINUE;
  }

  // On the watch's thread: the first signal starts the grace period.
  static gboolean on_signal_seen(gpointer data) {
    auto* self = static_cast<QuitOnSignals*>(data);
    if (!std::exchange(self->armed_, true)) {
      GSource* timeout = g_timeout_source_new(kQuitGraceMs);
      g_source_set_callback(timeout, &on_grace_over, nullptr, nullptr);
      g_source_attach(timeout, self->context_);
      g_source_unref(timeout);
    }
    return G_SOURCE_CONTINUE;
  }

  // Set on the main thread when its loop takes up a termination signal.
  static std::atomic<bool>& main_loop_quits() {
    static std::atomic<bool> quits{false};
    return quits;
  }

  // On the watch's thread, the main loop still busy with one job: the saves already queued are
  // written (the writer thread does that; another process's lock is waited for a second at most)
  // and the process ends without running the main thread's exit handlers, which that thread may
  // be running code beside.
  static gboolean on_grace_over(gpointer) {
    if (main_loop_quits().load(std::memory_order_acquire)) return G_SOURCE_REMOVE;
    lumo::ffi_guard([] {
      log::warn("lumo",
                "the main loop did not take up the termination signal within {} ms; ending the "
                "process once the queued settings are saved",
                kQuitGraceMs);
      (void)prefs::file::flush_at_quit(std::chrono::milliseconds(1000));
      log::info("lumo", "ended on a termination signal while the main loop was busy");
    });
    std::fflush(nullptr);
    std::_Exit(0);
  }

  std::vector<guint> sources_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  bool armed_ = false;  // the watch's thread only
  std::thread watch_;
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
