// Proves the GUI test path: a libadwaita window is shown on the test display, rendered by GSK, and
// the pixel in the middle of the captured image has the colour the content painted.

#include <adwaita.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Ignores the size arguments because cairo_paint fills the whole clip, so the centre is red
// whatever size the area is given.
void paint_red(GtkDrawingArea*, cairo_t* cr, int, int, gpointer) {
  cairo_set_source_rgb(cr, 1.0, 0.0, 0.0);
  cairo_paint(cr);
}

// Each pass blocks until an event is dispatched, so the 2000 limit counts iterations, not time.
// Nothing reports whether done was met, so the caller has to check again.
void iterate_until(bool (*done)(GtkWidget*), GtkWidget* widget) {
  for (int i = 0; i < 2000 && !done(widget); ++i) g_main_context_iteration(nullptr, TRUE);
}

TEST(GtkSmoke, AdwWindowRendersUnderXvfb) {
  ASSERT_TRUE(gtk_init_check()) << "no display: run under xvfb-run";
  adw_init();

  GtkWidget* area = gtk_drawing_area_new();
  gtk_drawing_area_set_draw_func(GTK_DRAWING_AREA(area), paint_red, nullptr, nullptr);
  gtk_widget_set_size_request(area, 120, 80);
  GtkWidget* window = adw_window_new();
  adw_window_set_content(ADW_WINDOW(window), area);
  gtk_window_present(GTK_WINDOW(window));
  iterate_until(
      [](GtkWidget* w) -> bool { return gtk_widget_get_mapped(w) && gtk_widget_get_width(w) > 0; },
      area);
  ASSERT_TRUE(gtk_widget_get_mapped(area));

  GdkPaintable* paintable = gtk_widget_paintable_new(area);
  int width = gtk_widget_get_width(area);
  int height = gtk_widget_get_height(area);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(paintable, snapshot, width, height);
  // Consumes the snapshot, so only the node is left to release; the node is null if nothing was
  // drawn.
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  ASSERT_NE(node, nullptr);
  // The renderer is borrowed from the window's native and is not unreferenced here, so rendering
  // has to come before gtk_window_destroy.
  GskRenderer* renderer = gtk_native_get_renderer(gtk_widget_get_native(area));
  graphene_rect_t viewport =
      GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
  GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
  ASSERT_NE(texture, nullptr);

  // Four bytes per pixel and no row padding, matching the stride passed to the download.
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  gdk_texture_download(texture, pixels.data(), static_cast<gsize>(width) * 4);
  // Row offset plus column, times four: at 120 by 80 this is (40 * 120 + 60) * 4 = 19440.
  const std::uint8_t* centre =
      &pixels[(static_cast<std::size_t>(height / 2) * width + width / 2) * 4];
  // GDK_MEMORY_DEFAULT is B8G8R8A8 premultiplied.
  EXPECT_EQ(centre[0], 0);
  EXPECT_EQ(centre[1], 0);
  EXPECT_EQ(centre[2], 255);
  EXPECT_EQ(centre[3], 255);

  g_object_unref(texture);
  gsk_render_node_unref(node);
  g_object_unref(paintable);
  gtk_window_destroy(GTK_WINDOW(window));
}

}  // namespace
