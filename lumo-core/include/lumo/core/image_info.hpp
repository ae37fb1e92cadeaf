#pragma once
// ImageInfo, what the renderer tells of an image it decoded; small enough for the records that hold
// one by value (image records, decode answers) without the event payloads.

#include <cstdint>

namespace lumo::core {

// An image the renderer holds under a request's id. Format: 0 PNG, 1 JPEG, 2 WebP, 3 GIF, 4 BMP,
// 5 TIFF, 6 HEIF, 255 unknown.
struct ImageInfo {
  double width = 0;
  double height = 0;
  double scale = 1.0;
  std::uint8_t format = 255;
  std::uint8_t has_alpha = 0;
  friend bool operator==(const ImageInfo&, const ImageInfo&) = default;
};

}  // namespace lumo::core
