#pragma once
// The framework's run entry: from the application's descriptor to the GTK main loop and back.
//
//   int main() {
//     lumo::WindowSpec spec;
//     spec.title = "Tickora";
//     spec.version = "0.1.7";
//     spec.width = 960;
//     spec.height = 640;
//     lumo::run_app(std::move(spec), [](lumo::core::NodeId root) { ... mount the root view ... });
//   }

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "lumo/core/node_id.hpp"

namespace lumo {

// The application's descriptor.
struct WindowSpec {
  std::string title = "Lumo";
  std::optional<std::string> display_name;  // set to the title at launch when unset
  std::optional<std::string> version;
  double width = 480.0;
  double height = 640.0;
  std::function<std::string()> title_provider;  // when set, its result replaces the title
};

// Mounts the application's root view under the main window's root node; called once, on the UI
// thread, after the element tree is installed, with the window's owner current.
using RootView = std::function<void(core::NodeId root)>;

// Runs the application until its main loop ends; then the process should exit with status 0.
void run_app(WindowSpec spec, RootView root_view);

// LUMO_WINDOW: "<width>x<height>", split at the first "x", each side trimmed and parsed as a
// number; only two numbers above 0 count. Any other text gives none (and the variable is ignored).
[[nodiscard]] std::optional<std::pair<double, double>> parse_window_size(std::string_view text);

// The window's size classes.
struct SizeClasses {
  std::uint8_t vertical = 0;    // height >= 900: 2, >= 480: 1, else 0
  std::uint8_t horizontal = 0;  // width >= 1600: 4, >= 1200: 3, >= 840: 2, >= 600: 1, else 0
  friend bool operator==(const SizeClasses&, const SizeClasses&) = default;
};
[[nodiscard]] SizeClasses size_classes(double width, double height);
// The main window's current classes (zero before the first window).
[[nodiscard]] SizeClasses current_size_classes();

// The exit summary line: "Clean exit for <name>[ v<version>] (release) after HH:MM:SS. Memory
// usage: <MB with two decimals> MB" (or "unknown").
[[nodiscard]] std::string exit_summary(std::string_view name,
                                       const std::optional<std::string>& version,
                                       std::optional<std::uint64_t> seconds,
                                       std::optional<std::uint64_t> resident_bytes);

}  // namespace lumo
