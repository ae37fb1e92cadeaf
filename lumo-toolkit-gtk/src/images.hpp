#pragma once
// Image services of the GTK back end: format sniffing, decoding outside bytes into stored images
// (with the declared size bounded before anything large is allocated), encoding stored images,
// rendering drawing lists into images and exporting drawing-list pages as a PDF document.
//
// The operations answer with the event payload the core expects for them (image decoded, image
// encoded, drawing rendered, PDF exported); the caller queues it without a target node.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lumo/core/draw_list.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/gtk/forward.hpp"

namespace lumo::gtk {

using core::ImageFormat;

[[nodiscard]] ImageFormat sniff_image_format(std::span<const std::uint8_t> bytes);

// The formats encode_texture writes, in the order offered to the core: PNG, JPEG, TIFF, BMP.
[[nodiscard]] std::vector<ImageFormat> encodable_image_formats();

// Outside images are refused when their header declares more than this, before they are decoded.
inline constexpr std::uint64_t kMaxImageSide = 32768;
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 26;

struct DeclaredSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};
// The size the header of `bytes` declares, or why it cannot be told (truncated or corrupt header,
// a format whose size is not read here).
[[nodiscard]] std::expected<DeclaredSize, std::string> declared_image_size(
    std::span<const std::uint8_t> bytes);
// The declared size when it is within kMaxImageSide and kMaxImagePixels, else the refusal.
[[nodiscard]] std::expected<DeclaredSize, std::string> check_image_bounds(
    std::span<const std::uint8_t> bytes);

struct PixelSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PixelSize&, const PixelSize&) = default;
};
// ceil(width × scale) × ceil(height × scale), each clamped to the 32-bit range (NaN gives 0).
[[nodiscard]] PixelSize pixel_size(double width, double height, double scale);

// One stored image: owned references to its texture and optional pixbuf copy.
class StoredImage {
 public:
  StoredImage(GdkTexture* texture, GdkPixbuf* pixbuf, core::ImageInfo info);  // takes both refs
  StoredImage(StoredImage&& other) noexcept;
  StoredImage& operator=(StoredImage&& other) noexcept;
  StoredImage(const StoredImage&) = delete;
  StoredImage& operator=(const StoredImage&) = delete;
  ~StoredImage();

  [[nodiscard]] GdkTexture* texture() const { return texture_; }
  [[nodiscard]] GdkPixbuf* pixbuf() const { return pixbuf_; }
  [[nodiscard]] const core::ImageInfo& info() const { return info_; }

 private:
  void release();
  GdkTexture* texture_ = nullptr;
  GdkPixbuf* pixbuf_ = nullptr;
  core::ImageInfo info_;
};

// The images held for the core, by the core's image key. Storing replaces (and releases) an
// earlier image under the same key.
class ImageTable {
 public:
  void store(std::uint64_t key, StoredImage image);
  [[nodiscard]] const StoredImage* find(std::uint64_t key) const;
  bool release(std::uint64_t key);
  [[nodiscard]] std::size_t size() const { return images_.size(); }

 private:
  std::map<std::uint64_t, StoredImage> images_;
};

struct EncodeOptions {
  std::optional<double> quality;  // 0..1, JPEG only
  struct Box {
    double width = 0, height = 0;
  };
  std::optional<Box> target;  // shrink to fit, never enlarge
  ImageFormat format = ImageFormat::Png;
};

// Error codes of an encoding.
inline constexpr std::uint8_t kEncodeFailed = 1;
inline constexpr std::uint8_t kNoImage = 3;

struct PdfPage {
  core::DrawList list;
  double width = 0;
  double height = 0;
};
struct PdfMetadata {
  std::optional<std::string> title;
  std::optional<std::string> author;
};

// Decodes outside bytes and stores the image under `key`; no info when the bytes are refused or do
// not decode (an earlier image under the key stays then).
[[nodiscard]] core::ev::ImageDecoded decode_image(ImageTable& table, std::uint64_t request,
                                                  std::uint64_t key,
                                                  std::span<const std::uint8_t> bytes);
[[nodiscard]] std::optional<core::ImageInfo> image_info(const ImageTable& table, std::uint64_t key);
[[nodiscard]] core::ev::ImageEncoded encode_texture(const ImageTable& table, std::uint64_t request,
                                                    std::uint64_t key,
                                                    const EncodeOptions& options);
[[nodiscard]] core::ev::DrawingRendered render_drawing_to_image(
    ImageTable& table, std::uint64_t request, std::uint64_t key, const core::DrawList& list,
    double width, double height, double scale);
[[nodiscard]] core::ev::PdfRendered export_pdf(std::uint64_t request,
                                               std::span<const PdfPage> pages,
                                               const PdfMetadata& metadata);

}  // namespace lumo::gtk
