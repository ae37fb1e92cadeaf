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
//
// Before the launch, run_app adds the system's preferred locales (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG) to the localisation state and installs the descriptor's catalogs, which chooses the
// locale; the title provider is asked after that, so it may resolve a message.
//
// The launch goes through the core's application model: lifecycle phases (WillLaunch, DidLaunch,
// WillTerminate, DidExit with the one exit summary), ambient size classes, the application menu,
// the open-file and open-URL queues, deep links (LUMO_DEEPLINK) and autodrive (LUMO_AUTODRIVE).

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "lumo/core/node_id.hpp"
#include "lumo/l10n/catalog.hpp"

namespace lumo {

// The application's descriptor.
struct WindowSpec {
  std::string title = "Lumo";
  std::optional<std::string> display_name;  // set to the title at launch when unset
  std::optional<std::string> version;
  double width = 480.0;
  double height = 640.0;
  // The application's message catalogs, installed before the title provider is asked and before
  // any window; unset: the framework's own catalog alone.
  struct Catalogs {
    std::span<const l10n::CatalogRecord>
        records;           // borrowed: a table that lives as long as the process
    std::string fallback;  // the locale that answers what the chosen one lacks
  };
  std::optional<Catalogs> catalogs;
  std::function<std::string()> title_provider;  // when set, its result replaces the title
  // The GTK application's reverse-DNS id (LUMO_APP_ID overrides it); empty: the framework's
  // default id, which every program that names none shares.
  std::string application_id;
};

// Mounts the application's root view under the main window's root node; called once, on the UI
// thread, after the element tree is installed, with the window's owner current.
using RootView = std::function<void(core::NodeId root)>;

// Runs the application until its main loop ends; then the process should exit with status 0.
void run_app(WindowSpec spec, RootView root_view);

// LUMO_WINDOW: "<width>x<height>", split at the first "x", each side trimmed and parsed as a
// number; only two numbers above 0 count. Any other text gives none (and the variable is ignored).
[[nodiscard]] std::optional<std::pair<double, double>> parse_window_size(std::string_view text);

}  // namespace lumo
