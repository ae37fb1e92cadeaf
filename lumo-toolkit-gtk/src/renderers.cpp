#include "lumo/gtk/renderers.hpp"

#include <gio/gio.h>

#include <cstdlib>
#include <string>

#include "controls/controls.hpp"
#include "lumo/base/log.hpp"
#include "lumo/core/model/assets.hpp"
#include "lumo/gtk/object_ref.hpp"

namespace lumo::gtk {

std::vector<RendererFactory>& renderer_table() {
  static std::vector<RendererFactory> table;
  return table;
}

const PieceRenderer* GtkHost::renderer_for(std::string_view kind) const {
  auto it = renderers.find(std::string(kind));
  return it == renderers.end() ? nullptr : &it->second;
}

namespace {

// Whether a registered resource (a bundle compiled into the program registers itself before main,
// as GTK applications' resources do) holds assets.
bool has_registered_assets() {
  gchar** names =
      g_resources_enumerate_children("/lumo/assets/", G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  const bool any = names != nullptr && names[0] != nullptr;
  g_strfreev(names);
  return any;
}

// The bundle LUMO_GRESOURCE names is registered after the program's own, so its assets come first.
void load_resource_bundle() {
  if (const char* path = std::getenv("LUMO_GRESOURCE");
      path != nullptr && g_utf8_validate(path, -1, nullptr)) {
    GError* error = nullptr;
    if (GResource* bundle = g_resource_load(path, &error)) {
      g_resources_register(bundle);
      g_resource_unref(bundle);  // the registration keeps it
    } else {
      g_clear_error(&error);
    }
  }
  // Assets (the demo documents among them) come from the resources first, the folders after.
  if (has_registered_assets()) (void)core::assets::install_asset_reader(&resource_asset_bytes);
}

}  // namespace

// The link-time table, then the toolkit's own custom controls.
std::shared_ptr<GtkHost> register_renderers() {
  std::vector<RendererFactory> factories = renderer_table();
  for (RendererFactory factory : control_renderer_factories()) factories.push_back(factory);
  return register_renderers(factories);
}

std::shared_ptr<GtkHost> register_renderers(const std::vector<RendererFactory>& factories) {
  load_resource_bundle();
  auto host = std::make_shared<GtkHost>();
  for (RendererFactory factory : factories) {
    PieceRenderer renderer = factory();
    std::string kind(renderer.kind);
    auto [it, inserted] = host->renderers.insert_or_assign(kind, std::move(renderer));
    if (!inserted) {
      log::warn("lumo_spec", "duplicate renderer for piece kind \"{}\" — later registration wins",
                kind);
    }
  }
  return host;
}

std::optional<core::assets::MappedBytes> resource_asset_bytes(std::string_view name) {
  const std::string path = "/lumo/assets/" + std::string(name);
  GError* error = nullptr;
  GBytes* bytes = g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error);
  if (bytes == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  gsize size = 0;
  const void* data = g_bytes_get_data(bytes, &size);
  // The view holds the reference it was given, so the resource's bytes outlive the look-up.
  std::shared_ptr<const void> owner(
      bytes, [](const void* b) { g_bytes_unref(static_cast<GBytes*>(const_cast<void*>(b))); });
  return core::assets::MappedBytes::from_owner(
      std::move(owner), std::span(static_cast<const std::byte*>(data), data == nullptr ? 0 : size));
}

std::optional<std::string> resource_asset(std::string_view name) {
  const std::string path = "/lumo/assets/" + std::string(name);
  GError* error = nullptr;
  const auto owned = Ref<GBytes>::adopt(
      g_resources_lookup_data(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &error));
  GBytes* bytes = owned.get();
  if (bytes == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  return data == nullptr ? std::string() : std::string(data, size);
}

}  // namespace lumo::gtk
