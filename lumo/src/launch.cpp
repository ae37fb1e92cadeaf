// run_app and the Linux launch: services that must exist before any window, the process-wide
// posters and hooks, the GTK application, and the exit summary once its main loop has ended.
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>

#include "launch_internal.hpp"
#include "lumo/base/log.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/base/text.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/tasks.hpp"
#include "lumo/gtk/application.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/gtk/renderers.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/run.hpp"

namespace lumo {
namespace {

struct LaunchRecord {
  std::mutex mutex;
  bool launched = false;
  std::string name;
  std::optional<std::string> version;
  std::chrono::steady_clock::time_point started{};
};

LaunchRecord& launch_record() {
  static LaunchRecord record;
  return record;
}

std::atomic<bool> g_exited{false};

std::optional<std::uint64_t> resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return std::nullopt;
  return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

void record_launch(const WindowSpec& spec) {
  LaunchRecord& record = launch_record();
  std::lock_guard lock(record.mutex);
  record.launched = true;
  record.name = spec.display_name.value_or("");
  record.version = spec.version;
  record.started = std::chrono::steady_clock::now();
}

// Delivered once per process, after the main loop or from the exit handler, whichever is first.
void did_exit() {
  if (g_exited.exchange(true)) return;
  if (log::max_level() < log::Level::Info) return;
  std::string name = "the app";
  std::optional<std::string> version;
  std::optional<std::uint64_t> seconds;
  {
    LaunchRecord& record = launch_record();
    std::lock_guard lock(record.mutex);
    if (record.launched) {
      if (!record.name.empty()) name = record.name;
      version = record.version;
      seconds = static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                               std::chrono::steady_clock::now() - record.started)
                                               .count());
    }
  }
  if (version && version->empty()) version.reset();
  if (!version) {
    if (const char* env = std::getenv("LUMO_APP_VERSION"); env != nullptr && env[0] != '\0') {
      version = env;
    }
  }
  log::info("lumo_core::lifecycle", "{}", exit_summary(name, version, seconds, resident_bytes()));
}

void apply_window_env(WindowSpec& spec) {
  const char* value = std::getenv("LUMO_WINDOW");
  if (value == nullptr || !g_utf8_validate(value, -1, nullptr)) return;
  if (auto size = parse_window_size(value)) {
    spec.width = size->first;
    spec.height = size->second;
  }
}

void install_runtime_hooks() {
  reactive::Runtime::set_flush_scheduler(
      [] { gtk::post_main_idle([] { core::run_or_defer([] { reactive::Runtime::drain(); }); }); });
  core::install_task_spawner();
}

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

std::string exit_summary(std::string_view name, const std::optional<std::string>& version,
                         std::optional<std::uint64_t> seconds,
                         std::optional<std::uint64_t> resident) {
  std::string duration = "an unknown time";
  if (seconds) {
    duration =
        lumo::format("{:02}:{:02}:{:02}", *seconds / 3600, (*seconds / 60) % 60, *seconds % 60);
  }
  std::string memory = "unknown";
  if (resident) memory = lumo::format("{:.2f} MB", static_cast<double>(*resident) / 1'000'000.0);
  return lumo::format("Clean exit for {}{} (release) after {}. Memory usage: {}", name,
                      version ? " v" + *version : std::string(), duration, memory);
}

void launch_linux_gtk(std::shared_ptr<gtk::GtkHost> registry, WindowSpec spec, RootView root_view) {
  log::init_logging();
  if (!spec.display_name && !spec.title.empty()) spec.display_name = spec.title;
  apply_window_env(spec);
  set_recovery_hook(&reactive::Runtime::reset);
  gtk::install_posters();
  install_runtime_hooks();
  std::atexit(did_exit);
  record_launch(spec);

  gtk::MainWindowSpec window{spec.title, spec.width, spec.height};
  gtk::run_application(
      std::move(registry), std::move(window),
      [root_view = std::move(root_view)](std::shared_ptr<gtk::GtkHost> host, GtkWidget* root,
                                         double width, double height) mutable {
        on_first_window(std::move(host), root, width, height, std::move(root_view));
      });
  did_exit();
}

void run_app(WindowSpec spec, RootView root_view) {
  auto registry = gtk::register_renderers();
  if (spec.title_provider) spec.title = spec.title_provider();
  launch_linux_gtk(std::move(registry), std::move(spec), std::move(root_view));
}

}  // namespace lumo
