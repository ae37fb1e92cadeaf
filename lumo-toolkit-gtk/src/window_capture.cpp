/*
 * Turns a realized widget into straight-alpha RGBA bytes in memory, which can then be read pixel
 * by pixel or written out as a PNG. The widget is recorded as a render node, drawn to a texture by
 * its own window's renderer and downloaded; reading and saving both rely on the tightly packed
 * rows this leaves.
 */
#include "lumo/gtk/window_capture.hpp"

#include <gtk/gtk.h>

#include "lumo/gtk/object_ref.hpp"

namespace lumo::gtk {

WindowPixels::Rgba WindowPixels::at(int x, int y) const {
  // Rows run top to bottom, four bytes a pixel: with width 10, pixel (3, 2) starts at (2 * 10 + 3)
  // * 4 = 92. The caller keeps x and y inside the image, as nothing is checked here.
  const std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                         static_cast<std::size_t>(x)) *
                        4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

bool WindowPixels::save_png(const std::filesystem::path& path) const {
  const auto bytes = Ref<GBytes>::adopt(g_bytes_new(rgba.data(), rgba.size()));
  const auto texture = Ref<GdkTexture>::adopt(gdk_memory_texture_new(
      width, height, GDK_MEMORY_R8G8B8A8, bytes.get(), static_cast<gsize>(width) * 4));
  return gdk_texture_save_to_png(texture.get(), path.c_str());
}

std::optional<WindowPixels> render_widget(GtkWidget* widget) {
  GtkNative* native = gtk_widget_get_native(widget);
  if (native == nullptr || !gtk_widget_get_realized(widget)) return std::nullopt;
  GskRenderer* renderer = gtk_native_get_renderer(native);
  const int width = gtk_widget_get_width(widget);
  const int height = gtk_widget_get_height(widget);
  if (renderer == nullptr || width <= 0 || height <= 0) return std::nullopt;

  const auto paintable = Ref<GdkPaintable>::adopt(gtk_widget_paintable_new(widget));
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable.get(), snapshot, width, height);
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  // A widget that draws nothing yields no node, so the result is empty rather than a transparent
  // image.
  if (node == nullptr) return std::nullopt;
  const graphene_rect_t bounds =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  const auto owned_texture =
      Ref<GdkTexture>::adopt(gsk_renderer_render_texture(renderer, node, &bounds));
  GdkTexture* texture = owned_texture.get();
  gsk_render_node_unref(node);

  WindowPixels pixels;
  pixels.width = gdk_texture_get_width(texture);
  pixels.height = gdk_texture_get_height(texture);
  pixels.rgba.resize(static_cast<std::size_t>(pixels.width) *
                     static_cast<std::size_t>(pixels.height) * 4);
  // The downloader converts whatever format the renderer chose into the byte order that at and
  // save_png expect.
  GdkTextureDownloader* downloader = gdk_texture_downloader_new(texture);
  gdk_texture_downloader_set_format(downloader, GDK_MEMORY_R8G8B8A8);
  gdk_texture_downloader_download_into(downloader, pixels.rgba.data(),
                                       static_cast<gsize>(pixels.width) * 4);
  gdk_texture_downloader_free(downloader);
  return pixels;
}

}  // namespace lumo::gtk
