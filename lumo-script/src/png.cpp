// PNG decoding through cairo's reader: the capture is read from memory into an ARGB32 surface and
// turned into straight (not premultiplied) RGBA.
#include "png.hpp"

#include <cairo.h>

#include <algorithm>
#include <cstring>

namespace lumo::script {
namespace {

struct ReadState {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
};

cairo_status_t read_chunk(void* closure, unsigned char* data, unsigned int length) {
  auto* state = static_cast<ReadState*>(closure);
  if (state->bytes.size() - state->at < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, state->bytes.data() + state->at, length);
  state->at += length;
  return CAIRO_STATUS_SUCCESS;
}

std::uint8_t unpremultiply(std::uint32_t channel, std::uint32_t alpha) {
  if (alpha == 0) return 0;
  return static_cast<std::uint8_t>(
      std::min<std::uint32_t>(255, (channel * 255 + alpha / 2) / alpha));
}

}  // namespace

std::optional<DecodedImage> decode_png(std::span<const std::uint8_t> bytes) {
  ReadState state{bytes, 0};
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(&read_chunk, &state);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  cairo_surface_flush(surface);
  const cairo_format_t format = cairo_image_surface_get_format(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  if (data == nullptr || (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24)) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  DecodedImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.rgba.resize(std::size_t{image.width} * image.height * 4);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t{y} * stride);
    for (int x = 0; x < width; ++x) {
      const std::uint32_t pixel = row[x];
      const std::uint32_t a = format == CAIRO_FORMAT_RGB24 ? 255 : pixel >> 24U;
      std::uint8_t* out = &image.rgba[(std::size_t(y) * image.width + std::size_t(x)) * 4];
      out[0] = unpremultiply((pixel >> 16U) & 0xFFU, a);
      out[1] = unpremultiply((pixel >> 8U) & 0xFFU, a);
      out[2] = unpremultiply(pixel & 0xFFU, a);
      out[3] = static_cast<std::uint8_t>(a);
    }
  }
  cairo_surface_destroy(surface);
  return image;
}

std::optional<std::array<std::uint8_t, 4>> sample_rgba(const DecodedImage& image, std::uint64_t x,
                                                       std::uint64_t y) {
  if (x >= image.width || y >= image.height) return std::nullopt;
  const std::uint8_t* p = &image.rgba[(y * image.width + x) * 4];
  return std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]};
}

}  // namespace lumo::script
