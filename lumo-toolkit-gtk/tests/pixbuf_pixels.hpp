#pragma once
// Reading back one pixel of a captured or decoded image.

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace lumo::gtk::testing {

// One pixel's channels, 0..255; an image without alpha reads as opaque.
struct Px {
  int r, g, b, a;
  friend bool operator==(const Px&, const Px&) = default;
};

inline Px pixel(GdkPixbuf* image, int x, int y) {
  const guchar* row = gdk_pixbuf_read_pixels(image) + y * gdk_pixbuf_get_rowstride(image);
  const int n = gdk_pixbuf_get_n_channels(image);
  const guchar* q = row + x * n;
  return {q[0], q[1], q[2], n == 4 ? q[3] : 255};
}

}  // namespace lumo::gtk::testing
