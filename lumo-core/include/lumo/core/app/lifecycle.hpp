#pragma once
// Lifecycle phases from launch to process exit, the handlers registered for them, and the one
// "Clean exit for ..." summary line written when the process ends.
//
//   lifecycle::on_lifecycle(LifecyclePhase::WillTerminate, [](LifecyclePhase) { save(); });
//   lifecycle::dispatch(LifecyclePhase::WillTerminate);   // frames saved, tasks ended, handlers
//   run
//
// DidExit is delivered once per process, whichever of the main-loop path and the exit handler
// comes first.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::core {

enum class LifecyclePhase : std::uint8_t {
  WillLaunch = 0,
  DidLaunch = 1,
  DidBecomeActive = 2,
  WillResignActive = 3,
  WillEnterForeground = 4,
  DidEnterBackground = 5,
  DidReceiveMemoryWarning = 6,
  WillTerminate = 7,
  DidExit = 8,
};

[[nodiscard]] std::string_view phase_name(LifecyclePhase phase);

}  // namespace lumo::core

namespace lumo::core::lifecycle {

using Handler = std::shared_ptr<const std::function<void(LifecyclePhase)>>;

// Appends a handler to the phase's list; handlers of one phase run in registration order.
void on_lifecycle(LifecyclePhase phase, std::function<void(LifecyclePhase)> handler);
// Delivers one phase: WillTerminate saves the frames of the open windows and ends the pending
// tasks first; DidExit runs the exit steps (once per process).
void dispatch(LifecyclePhase phase);
// The per-phase framework work (frame ticking for activity changes), then the handlers, each
// contained: a handler that panics is logged and the runtime reset; the others still run.
void run_handlers(LifecyclePhase phase);
[[nodiscard]] std::vector<Handler> handlers_for(LifecyclePhase phase);
[[nodiscard]] std::vector<LifecyclePhase> registered_phases();
// Warns once per phase about registered handlers that the back end never delivers.
void check_registered_phases();
void check_supported(LifecyclePhase phase);
// Records the application's name, version and start instant for the exit summary, and starts the
// memory profiler when LUMO_MEMORY_PROFILE is exactly "1".
void record_launch(std::string display_name, std::optional<std::string> version);
// Registers on_process_exit with the C library's exit handlers (once).
void install_exit_handler();
void on_process_exit();
// Makes the event queue's lifecycle events (ev::Lifecycle) reach dispatch.
void install_event_hook();

// "HH:MM:SS" (hours may grow past 99), or "an unknown time".
[[nodiscard]] std::string format_duration(std::optional<std::uint64_t> seconds);

}  // namespace lumo::core::lifecycle

namespace lumo::core::memory_profile {

// The resident size of the process in bytes, from /proc/self/statm.
[[nodiscard]] std::optional<std::uint64_t> resident_bytes();
// The resident size that a statm text names with the given page size.
[[nodiscard]] std::optional<std::uint64_t> parse_statm(std::string_view text,
                                                       std::uint64_t page_size);
// Starts sampling once a second when LUMO_MEMORY_PROFILE is exactly "1" (once per process).
void start();
// The profile's one-line summary with `final_sample` as the last sample; none when the profiler
// never started. Later reports repeat the same figures.
[[nodiscard]] std::optional<std::string> report(std::optional<std::uint64_t> final_sample);
// Bytes as decimal megabytes with two decimals ("1.54"), or "unknown".
[[nodiscard]] std::string megabytes(std::optional<std::uint64_t> bytes);

}  // namespace lumo::core::memory_profile
