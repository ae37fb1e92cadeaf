#pragma once
// Custom renderers: piece kinds the back end does not build itself are built by renderers declared
// next to their pieces and collected into one table at link time (a static RendererRegistration in
// the declaring file). register_renderers builds the host's lookup table from it once at start.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lumo/core/model/assets.hpp"
#include "lumo/core/props.hpp"
#include "lumo/gtk/forward.hpp"

namespace lumo::gtk {

struct GtkHost;

struct PieceRenderer {
  std::string_view kind;
  // Builds the widget of a new node (a floating or new reference the caller sinks).
  std::function<GtkWidget*(GtkHost& host, const core::Props& props, std::uint64_t node)> create;
  std::function<void(GtkWidget* widget, const core::Props& props)> update;
  std::function<std::pair<double, double>(GtkWidget* widget, std::optional<double> width)> measure;
  std::function<void(GtkWidget* widget)> unmount;
};

using RendererFactory = PieceRenderer (*)();

// The link-time table, in registration order.
[[nodiscard]] std::vector<RendererFactory>& renderer_table();

// Appends a factory to the table during static initialisation:
//   static const lumo::gtk::RendererRegistration reg{&make_stepper_renderer};
struct RendererRegistration {
  explicit RendererRegistration(RendererFactory factory) { renderer_table().push_back(factory); }
};

// The toolkit's part of the element tree: the renderer table and the application's objects.
struct GtkHost {
  std::unordered_map<std::string, PieceRenderer> renderers;
  GtkWidget* root_widget = nullptr;       // the main window's root widget (owned by the window)
  GtkApplication* application = nullptr;  // borrowed; lives for the whole run

  [[nodiscard]] const PieceRenderer* renderer_for(std::string_view kind) const;
};

// Loads the GResource bundle named by LUMO_GRESOURCE (silently skipped when unset or unloadable;
// its assets come before those of a bundle compiled into the program) and, when the registered
// resources hold assets, installs their reader (core::assets::install_asset_reader); then builds
// the renderer table from `factories` (the link-time table by default). A kind declared twice
// warns "duplicate renderer for piece kind "<kind>" — later registration wins".
[[nodiscard]] std::shared_ptr<GtkHost> register_renderers();
[[nodiscard]] std::shared_ptr<GtkHost> register_renderers(
    const std::vector<RendererFactory>& factories);

// An asset from the registered resources under "/lumo/assets/<name>"; none when absent.
[[nodiscard]] std::optional<std::string> resource_asset(std::string_view name);
// The same, as a view that keeps the resource's bytes alive: the process's asset reader once a
// bundle was loaded.
[[nodiscard]] std::optional<core::assets::MappedBytes> resource_asset_bytes(std::string_view name);

}  // namespace lumo::gtk
