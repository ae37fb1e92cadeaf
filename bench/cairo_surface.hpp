#pragma once
// An ARGB32 image surface with its cairo context, cleared before each picture: the target the
// drawing benchmarks paint into, ours and the plain cairo peers alike.

#include <cairo.h>

namespace lumo::bench {

struct CairoSurface {
  cairo_surface_t* surface;
  cairo_t* cr;

  CairoSurface(int width, int height)
      : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)),
        cr(cairo_create(surface)) {}
  CairoSurface(const CairoSurface&) = delete;
  CairoSurface& operator=(const CairoSurface&) = delete;
  ~CairoSurface() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  void clear() {
    cairo_save(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
  }
};

}  // namespace lumo::bench
