/*
 * Runs a DrawList through render_drawing_list and paint_canvas onto an image surface it owns, then
 * answers questions about the pixels. The single-pixel checks and the ink box are all built on
 * at(), which flushes the surface before it reads memory.
 */
#pragma once
// A small cairo image surface for pixel tests: transparent at first, read back per pixel, and
// written as PNG under the build tree for a look by eye.

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "lumo/core/draw_list.hpp"
#include "lumo/support/canvas.hpp"

namespace lumo::support::testing {

struct Rgba {
  int r, g, b, a;  // unpremultiplied 0..255
};

class Pixels {
 public:
  Pixels(int width, int height)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
        cr_(cairo_create(surface_)) {}
  ~Pixels() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  // Both handles are released in the destructor, so a copy would release them twice.
  Pixels(const Pixels&) = delete;
  Pixels& operator=(const Pixels&) = delete;

  // The context stays owned by this object; callers must not destroy it.
  cairo_t* cr() { return cr_; }

  void paint(const core::DrawList& list, const CanvasImageLookup& images = {}) {
    paint_canvas(cr_, render_drawing_list(list), images);
  }

  [[nodiscard]] Rgba at(int x, int y) {
    // Cairo may hold back drawing, so the surface is flushed before its memory is read directly.
    cairo_surface_flush(surface_);
    const auto* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    // Rows are stride bytes apart and pixels four. The coordinates are not checked and must lie
    // inside the surface.
    const auto p = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
    const int a = static_cast<int>(p >> 24);
    // ARGB32 stores colour multiplied by alpha, so this divides it out again, adding a / 2 to
    // round. With alpha 128 a stored 64 becomes (64 * 255 + 64) / 128 = 128. Alpha 0 would divide
    // by zero and yields 0.
    auto un = [a](std::uint32_t c) { return a == 0 ? 0 : static_cast<int>((c * 255 + a / 2) / a); };
    return {un((p >> 16) & 0xff), un((p >> 8) & 0xff), un(p & 0xff), a};
  }
  [[nodiscard]] int alpha(int x, int y) { return at(x, y).a; }
  [[nodiscard]] bool painted(int x, int y) { return alpha(x, y) > 0; }

  // Bounding box of pixels with alpha above `threshold`: x0, y0, x1, y1 (inclusive), or -1s.
  struct Ink {
    int x0 = -1, y0 = -1, x1 = -1, y1 = -1;
    [[nodiscard]] bool empty() const { return x0 < 0; }
    // x1 is inclusive, hence the + 1: columns 2 to 5 cover 2.0 to 6.0 and centre on 4.0. The value
    // means nothing for an empty box.
    [[nodiscard]] double cx() const { return (x0 + x1 + 1) / 2.0; }
    [[nodiscard]] double cy() const { return (y0 + y1 + 1) / 2.0; }
  };
  [[nodiscard]] Ink ink(int threshold = 0) {
    Ink k;
    const int w = cairo_image_surface_get_width(surface_);
    const int h = cairo_image_surface_get_height(surface_);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        if (alpha(x, y) <= threshold) continue;
        if (k.x0 < 0 || x < k.x0) k.x0 = x;
        if (k.y0 < 0 || y < k.y0) k.y0 = y;
        k.x1 = std::max(k.x1, x);
        k.y1 = std::max(k.y1, y);
      }
    }
    return k;
  }

  void save_png(const std::string& name) {
    std::filesystem::create_directories(LUMO_TEST_PNG_DIR);
    cairo_surface_write_to_png(surface_,
                               (std::string(LUMO_TEST_PNG_DIR) + "/" + name + ".png").c_str());
  }

  [[nodiscard]] cairo_status_t status() const { return cairo_status(cr_); }

 private:
  // Must stay declared before cr_, because members are initialised in this order and cr_ is
  // created from it.
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

}  // namespace lumo::support::testing
