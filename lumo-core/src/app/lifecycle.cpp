// Lifecycle phases, contained handlers and the clean-exit summary.
#include "lumo/core/app/lifecycle.hpp"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <format>
#include <mutex>

#include "app/app_state.hpp"
#include "lumo/base/log.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/core/app/frames.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/layout/frame.hpp"
#include "lumo/core/tasks.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::core {

// Keeps the lifecycle handlers of each thread by phase and runs them when an event reaches
// dispatch, which adds the saving and shutdown work of termination and exit. A handler that throws
// is contained, so the rest still run. The exit steps run once per process, whether a DidExit
// event or the atexit handler comes first, and end with a logged summary. That summary draws on
// memory_profile and on what record_launch stored, so without an earlier record_launch the name
// and running time fall back to generic text.
std::string_view phase_name(LifecyclePhase phase) {
  // The entries must stay in the order of the enum's values, since the phase itself is the index.
  static constexpr std::string_view kNames[] = {"WillLaunch",
                                                "DidLaunch",
                                                "DidBecomeActive",
                                                "WillResignActive",
                                                "WillEnterForeground",
                                                "DidEnterBackground",
                                                "DidReceiveMemoryWarning",
                                                "WillTerminate",
                                                "DidExit"};
  const auto index = static_cast<std::size_t>(phase);
  return index < std::size(kNames) ? kNames[index] : "Unknown";
}

}  // namespace lumo::core

namespace lumo::core::lifecycle {
namespace {

constexpr std::string_view kTarget = "lumo_core::lifecycle";

struct LaunchRecord {
  std::string display_name;
  std::optional<std::string> version;
  // A steady clock, so that setting the system time during the run does not change the reported
  // duration.
  std::chrono::steady_clock::time_point started_at;
};

// Process-wide and never destroyed: the exit handler may run after static destructors began.
struct LaunchSlot {
  std::mutex mutex;
  std::optional<LaunchRecord> record;
};
LaunchSlot& launch_slot() {
  static LaunchSlot* slot = new LaunchSlot();
  return *slot;
}

// Shared by all threads: the first caller to set it performs the exit steps and later ones return
// at once.
std::atomic<bool> g_exited{false};

app_detail::LifecycleState& state() {
  return app_detail::app_state().lifecycle;
}

void exit_steps() {
  if (g_exited.exchange(true)) return;
  // The exit handler can run when this thread's state is gone or was never made. The try forms do
  // not create it; the handlers are then skipped, but the summary is still logged.
  if (try_thread_state() != nullptr && app_detail::try_app_state() != nullptr) {
    shutdown_tasks();
    run_handlers(LifecyclePhase::DidExit);
  }
  if (!log::enabled(log::Level::Info)) return;

  std::string name = "the app";
  std::optional<std::string> version;
  std::optional<std::uint64_t> seconds;
  // Tells a recorded but empty version from none at all. A record holding "" prints no version and
  // ignores the environment, while a record without a version falls back to LUMO_APP_VERSION.
  bool version_from_record = false;
  {
    LaunchSlot& slot = launch_slot();
    std::lock_guard lock(slot.mutex);
    if (slot.record) {
      if (!slot.record->display_name.empty()) name = slot.record->display_name;
      if (slot.record->version) {
        version_from_record = true;
        if (!slot.record->version->empty()) version = *slot.record->version;
      }
      seconds =
          static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                         std::chrono::steady_clock::now() - slot.record->started_at)
                                         .count());
    }
  }
  if (!version_from_record) {
    const char* env = std::getenv("LUMO_APP_VERSION");
    if (env != nullptr && *env != '\0') version = env;
  }
  const std::optional<std::uint64_t> resident = memory_profile::resident_bytes();
  const std::string memory =
      resident ? memory_profile::megabytes(resident) + " MB" : std::string("unknown");
  const std::string version_text = version ? " v" + *version : std::string();
  std::string summary = lumo::format("Clean exit for {}{} ({}) after {}. Memory usage: {}", name,
                                     version_text, "release", format_duration(seconds), memory);
  // The reading already taken for the summary also serves as the profile's final sample, so both
  // show the same end value.
  if (std::optional<std::string> profile = memory_profile::report(resident)) {
    summary += ". " + *profile;
  }
  log::info(kTarget, "{}", summary);
}

}  // namespace

// Handlers of one phase run in the order they were registered, and registering the same function
// twice makes it run twice.
void on_lifecycle(LifecyclePhase phase, std::function<void(LifecyclePhase)> handler) {
  auto handlers = state().handlers.borrow_mut();
  (*handlers)[phase].push_back(
      std::make_shared<const std::function<void(LifecyclePhase)>>(std::move(handler)));
}

// Returns a copy of the shared pointers, so the caller can run the handlers after the borrow has
// ended.
std::vector<Handler> handlers_for(LifecyclePhase phase) {
  auto handlers = state().handlers.borrow();
  auto it = handlers->find(phase);
  return it == handlers->end() ? std::vector<Handler>{} : it->second;
}

std::vector<LifecyclePhase> registered_phases() {
  std::vector<LifecyclePhase> out;
  auto handlers = state().handlers.borrow();
  for (const auto& [phase, list] : *handlers) out.push_back(phase);
  return out;
}

void check_registered_phases() {
  for (LifecyclePhase phase : registered_phases()) check_supported(phase);
}

// Warns at most once per phase on a thread, however many handlers are registered for it. With no
// tree installed to ask, the two background and foreground phases and the memory warning count as
// not delivered.
void check_supported(LifecyclePhase phase) {
  bool delivered;
  if (tree::is_installed()) {
    delivered = tree::supports_lifecycle_phase(phase);
  } else {
    delivered = phase != LifecyclePhase::WillEnterForeground &&
                phase != LifecyclePhase::DidEnterBackground &&
                phase != LifecyclePhase::DidReceiveMemoryWarning;
  }
  if (delivered) return;
  if (!state().warned.borrow_mut()->insert(phase).second) return;
  log::warn(kTarget,
            "an `on_lifecycle({})` handler was registered, but this backend never delivers that "
            "phase, so it will not run. Guard it with `lumo::lifecycle_supported(..)` or a "
            "`lumo::require_lifecycle!(..)` compile-time check (docs/lifecycle.md).",
            phase_name(phase));
}

// The frame's activity callbacks come before the handlers and run even when no handler is
// registered for the phase.
void run_handlers(LifecyclePhase phase) {
  if (phase == LifecyclePhase::DidBecomeActive || phase == LifecyclePhase::WillEnterForeground) {
    frame::run_activity_callbacks(0);
  } else if (phase == LifecyclePhase::DidEnterBackground) {
    frame::run_activity_callbacks(1);
  }
  // Working on a copy lets a handler register others while the loop runs; those added for this
  // phase wait until it is next run.
  std::vector<Handler> copy = handlers_for(phase);
  if (copy.empty()) return;
  bool failed = false;
  // One batch spans all the handlers, so dependents of the signals they write are updated together
  // and not after each handler.
  reactive::batch([&] {
    for (const Handler& handler : copy) {
      // The try is inside the loop: a throw ends that handler alone, and the next one still runs.
      try {
        (*handler)(phase);
      } catch (...) {
        failed = true;
        log::warn(kTarget,
                  "an on_lifecycle({}) handler panicked and was contained — the app "
                  "continues.",
                  phase_name(phase));
        if (RecoveryHook hook = recovery_hook()) hook();
      }
    }
  });
  // The reset waits until the batch has closed and happens once, however many handlers failed.
  if (failed) reactive::Runtime::reset();
}

void dispatch(LifecyclePhase phase) {
  switch (phase) {
    case LifecyclePhase::WillTerminate:
      // Frames are saved and tasks shut down before any handler runs, so what a handler does to
      // the windows cannot affect the saved frames.
      frames::save_all_frames();
      shutdown_tasks();
      run_handlers(phase);
      return;
    case LifecyclePhase::DidExit: exit_steps(); return;
    default: run_handlers(phase);
  }
}

// A second call replaces the record and restarts the measured running time; the memory profile,
// once started, carries on.
void record_launch(std::string display_name, std::optional<std::string> version) {
  memory_profile::start();
  LaunchSlot& slot = launch_slot();
  std::lock_guard lock(slot.mutex);
  slot.record =
      LaunchRecord{std::move(display_name), std::move(version), std::chrono::steady_clock::now()};
}

void on_process_exit() {
  dispatch(LifecyclePhase::DidExit);
}

void install_exit_handler() {
  // The static initialiser runs once even with concurrent callers, so repeated calls register a
  // single exit handler.
  static const bool installed = [] {
    std::atexit([] { on_process_exit(); });
    return true;
  }();
  (void)installed;
}

void install_event_hook() {
  thread_state().hooks.lifecycle = [](const EventPayload& payload) {
    if (const auto* event = payload.get_if<ev::Lifecycle>()) {
      // DidExit is the last phase, so a payload with a value beyond it is ignored.
      if (event->phase <= LifecyclePhase::DidExit) dispatch(event->phase);
    }
  };
}

// Hours are not wrapped into days: 3725 seconds give 01:02:05, and 360000 give 100:00:00.
std::string format_duration(std::optional<std::uint64_t> seconds) {
  if (!seconds) return "an unknown time";
  const std::uint64_t s = *seconds;
  return lumo::format("{:02}:{:02}:{:02}", s / 3600, (s / 60) % 60, s % 60);
}

}  // namespace lumo::core::lifecycle
