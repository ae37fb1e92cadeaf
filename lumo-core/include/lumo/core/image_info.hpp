#pragma once
// ImageInfo, what the renderer tells of an image it decoded; small enough for the records that hold
// one by value (image records, decode answers) without the event payloads.

#include <cstdint>

namespace lumo::core {

// An image file format, as told by the data's first bytes; Unknown also for rendered drawings.
enum class ImageFormat : std::uint8_t {
  Png = 0,
  Jpeg = 1,
  WebP = 2,
  Gif = 3,
  Bmp = 4,
  Tiff = 5,
  Heif = 6,
  Unknown = 255,
};

// An image the renderer holds under a request's id.
struct ImageInfo {
  double width = 0;
  double height = 0;
  double scale = 1.0;
  ImageFormat format = ImageFormat::Unknown;
  bool has_alpha = false;
  friend bool operator==(const ImageInfo&, const ImageInfo&) = default;
};

}  // namespace lumo::core
