#pragma once
// Reading back one pixel of a captured or decoded image, and one-colour PNGs to feed image code.

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdint>
#include <vector>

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

// A PNG of `width` x `height` pixels of one colour (0xRRGGBBAA); empty when it cannot be encoded.
inline std::vector<std::uint8_t> one_colour_png(int width, int height, guint32 rgba) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, width, height);
  gdk_pixbuf_fill(pixbuf, rgba);
  gchar* buffer = nullptr;
  gsize size = 0;
  std::vector<std::uint8_t> bytes;
  if (gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr)) {
    bytes.assign(reinterpret_cast<std::uint8_t*>(buffer),
                 reinterpret_cast<std::uint8_t*>(buffer) + size);
  }
  g_free(buffer);
  g_object_unref(pixbuf);
  return bytes;
}

}  // namespace lumo::gtk::testing
