#pragma once
// PNG captures decoded to 8-bit RGBA for pixel checks.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lumo::script {

struct DecodedImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel, not premultiplied
};

// None when the bytes are not a PNG that can be read.
[[nodiscard]] std::optional<DecodedImage> decode_png(std::span<const std::uint8_t> bytes);

// The pixel at (x, y) as red, green, blue, alpha; none outside the image.
[[nodiscard]] std::optional<std::array<std::uint8_t, 4>> sample_rgba(const DecodedImage& image,
                                                                     std::uint64_t x,
                                                                     std::uint64_t y);

}  // namespace lumo::script
