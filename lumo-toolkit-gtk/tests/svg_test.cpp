/*
 * Renders SVG files to paintables and SVG text to pixbufs, and checks the sizes, the pixels and
 * the handling of input that cannot be used. The file tests write their SVG into a temporary
 * directory, load it with render_svg and release the paintable themselves. To look at pixels,
 * draw() records a paintable into a render node and paints that onto a cairo image surface, so no
 * window is needed. Bad input is expected to give null, and for files that fail to load also a
 * logged warning.
 */
#include "svg.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <fstream>

#include "lumo/base/log.hpp"
#include "lumo/testing/finalized.hpp"
#include "lumo/testing/temp_dir.hpp"

namespace lumo::gtk {
namespace {

using lumo::testing::TempDir;

// The stream is a temporary that is closed at the end of its statement, so the text is on disk
// before the path is returned. Writing to an existing name replaces the file.
std::string write(const TempDir& dir, const std::string& name, const std::string& text) {
  const auto p = dir.path() / name;
  std::ofstream(p) << text;
  return p.string();
}

// The square covers 2 to 8 of a 10 x 10 image, leaving a transparent border to test against.
const std::string kRedSquare =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
    "<rect x=\"2\" y=\"2\" width=\"6\" height=\"6\" fill=\"#ff0000\"/></svg>";

TEST(RenderSvg, SizesAndIntrinsicValues) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string svg;
    bool fit;
    double size;
    double width, height;
    int iw, ih;
    double aspect;
  };
  // With fit, the larger side becomes `size` and the other follows: 5 x 20 fitted to 10 is 2.5 x
  // 10. Without it `size` is ignored, as the 99 shows. Intrinsic sizes are whole pixels rounded
  // up, 2.5 to 3, while the aspect ratio comes from the exact lengths: 0.25, not 0.3.
  const std::vector<Case> cases = {
      {"fit 24x12 to 48", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"12\"/>",
       true, 48, 48, 24, 48, 24, 2.0},
      {"fit tall to 10", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"5\" height=\"20\"/>",
       true, 10, 2.5, 10, 3, 10, 0.25},
      {"no fit rounds up",
       "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"30.2\" height=\"10\"/>", false, 99, 30.2,
       10, 31, 10, 3.02},
      {"viewBox only", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 40 20\"/>", true,
       20, 20, 10, 20, 10, 2.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = write(dir, "a.svg", c.svg);
    LumoSvgPaintable* p = render_svg(path, std::nullopt, c.fit, c.size);
    ASSERT_NE(p, nullptr);
    EXPECT_FLOAT_EQ(svg_width(p), c.width);  // librsvg keeps lengths as floats
    EXPECT_FLOAT_EQ(svg_height(p), c.height);
    EXPECT_EQ(gdk_paintable_get_intrinsic_width(GDK_PAINTABLE(p)), c.iw);
    EXPECT_EQ(gdk_paintable_get_intrinsic_height(GDK_PAINTABLE(p)), c.ih);
    EXPECT_FLOAT_EQ(gdk_paintable_get_intrinsic_aspect_ratio(GDK_PAINTABLE(p)), c.aspect);
    // Only the size is declared constant; the contents are not, since a tint can change them
    // later.
    EXPECT_EQ(gdk_paintable_get_flags(GDK_PAINTABLE(p)), GDK_PAINTABLE_STATIC_SIZE);
    EXPECT_TRUE(svg_matches_path(p, path));
    EXPECT_FALSE(svg_matches_path(p, path + "x"));
    // The paintable must be finalized by this single unref, which shows that render_svg hands over
    // the sole reference.
    const lumo::testing::FinalizeWatch watch(p);
    g_object_unref(p);
    EXPECT_TRUE(watch.finalized());
  }
}

TEST(RenderSvg, RefusedInputGivesNoPaintable) {
  TempDir dir;
  log::Capture capture(log::Level::Warn);
  const std::string missing = (dir.path() / "missing.svg").string();
  EXPECT_EQ(render_svg(missing, std::nullopt, false, 0), nullptr);
  // The expected text stops after the colon, so the wording of the reason is left open.
  EXPECT_EQ(capture.count("SVG load failed for " + missing + ": "), 1u);

  const std::string garbage = write(dir, "bad.svg", "<svg <<< not xml");
  EXPECT_EQ(render_svg(garbage, std::nullopt, false, 0), nullptr);
  EXPECT_EQ(capture.count("SVG load failed for " + garbage + ": "), 1u);

  // Both of these are well-formed XML but give no area to draw: one has no width, height or
  // viewBox, the other has a width of 0.
  const std::string sizeless =
      write(dir, "none.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
  EXPECT_EQ(render_svg(sizeless, std::nullopt, false, 0), nullptr);
  const std::string empty = write(
      dir, "zero.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"5\"/>");
  EXPECT_EQ(render_svg(empty, std::nullopt, false, 0), nullptr);

  // The explicit length of 7 keeps the embedded NUL in the path; without it the string would end
  // after "a". The path after it is not valid UTF-8.
  EXPECT_EQ(render_svg(std::string("a\0b.svg", 7), std::nullopt, false, 0), nullptr);
  EXPECT_EQ(render_svg("\xff\xfe.svg", std::nullopt, false, 0), nullptr);
  for (const auto& e : capture.entries()) {
    if (e.message.starts_with("SVG load failed")) {
      EXPECT_EQ(e.target, "lumo_toolkit_gtk::vector");
    }
  }
}

// Pixels are stored row by row, so (x, y) is at y * width + x. When nothing was drawn the vector
// stays empty.
struct Drawn {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // premultiplied ARGB
  bool empty = true;
};

Drawn draw(LumoSvgPaintable* p, double w, double h, int sw, int sh) {
  // The render node types are registered on first use of their types; no display is needed.
  g_type_ensure(GSK_TYPE_CAIRO_NODE);
  g_type_ensure(GSK_TYPE_COLOR_MATRIX_NODE);
  g_type_ensure(GSK_TYPE_CONTAINER_NODE);
  GtkSnapshot* snapshot = gtk_snapshot_new();
  gdk_paintable_snapshot(GDK_PAINTABLE(p), GDK_SNAPSHOT(snapshot), w, h);
  // This consumes the snapshot, and gives null when nothing was recorded.
  GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
  Drawn d;
  d.width = sw;
  d.height = sh;
  if (node == nullptr) return d;
  d.empty = false;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
  cairo_t* cr = cairo_create(surface);
  gsk_render_node_draw(node, cr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // Rows may be padded, so each is found by the stride instead of width * 4.
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  for (int y = 0; y < sh; ++y) {
    for (int x = 0; x < sw; ++x) {
      d.pixels.push_back(*reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4));
    }
  }
  cairo_surface_destroy(surface);
  gsk_render_node_unref(node);
  return d;
}

TEST(SvgPaintable, DrawsScaledAndTinted) {
  TempDir dir;
  const std::string path = write(dir, "red.svg", kRedSquare);
  LumoSvgPaintable* p = render_svg(path, std::nullopt, true, 20);
  ASSERT_NE(p, nullptr);
  const Drawn plain = draw(p, 20, 20, 20, 20);
  ASSERT_FALSE(plain.empty);
  // At twice the size the square covers 4 to 16, so (10, 10) is inside it and (1, 1) is not.
  EXPECT_EQ(plain.pixels[10 * 20 + 10], 0xffff0000u);  // inside the square, scaled 2x
  EXPECT_EQ(plain.pixels[1 * 20 + 1], 0u);             // outside it

  svg_set_tint(p, core::Color{0, 0, 1, 1});
  const Drawn tinted = draw(p, 20, 20, 20, 20);
  EXPECT_EQ(tinted.pixels[10 * 20 + 10], 0xff0000ffu);
  EXPECT_EQ(tinted.pixels[1 * 20 + 1], 0u);

  // The tint replaces the colour and scales the alpha: 0.5 of 255 is about 128, and no red may
  // remain.
  svg_set_tint(p, core::Color{0, 1, 0, 0.5});
  const Drawn half = draw(p, 20, 20, 20, 20);
  const std::uint32_t px = half.pixels[10 * 20 + 10];
  EXPECT_NEAR(static_cast<int>(px >> 24), 128, 2);
  EXPECT_EQ((px >> 16) & 0xff, 0u);

  // A zero or negative side records nothing, so there is no node.
  EXPECT_TRUE(draw(p, 0, 10, 20, 20).empty);
  EXPECT_TRUE(draw(p, 10, -1, 20, 20).empty);
  g_object_unref(p);
}

TEST(SvgPixbuf, LargerSideTakesTheSize) {
  struct Case {
    int w, h, size;
    int pw, ph;
  };
  // 24 x 12 at 80 gives 80 x 40, and 3 x 3 is enlarged to 9 x 9. For 1000 x 1 the height would be
  // 0.08, so it is held at 1 pixel.
  const Case cases[] = {
      {24, 12, 80, 80, 40}, {1000, 1, 80, 80, 1}, {12, 24, 80, 40, 80}, {3, 3, 9, 9, 9}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
                            std::to_string(c.w) + "\" height=\"" + std::to_string(c.h) +
                            "\"><rect width=\"100%\" height=\"100%\"/></svg>";
    GdkPixbuf* pixbuf = svg_pixbuf(svg, c.size);
    ASSERT_NE(pixbuf, nullptr);
    EXPECT_EQ(gdk_pixbuf_get_width(pixbuf), c.pw);
    EXPECT_EQ(gdk_pixbuf_get_height(pixbuf), c.ph);
    g_object_unref(pixbuf);
  }
  // Plain text, empty input and a tag cut off before its end all give null.
  EXPECT_EQ(svg_pixbuf("not an svg at all", 80), nullptr);
  EXPECT_EQ(svg_pixbuf("", 80), nullptr);
  EXPECT_EQ(svg_pixbuf("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\"", 80), nullptr);
}

}  // namespace
}  // namespace lumo::gtk
