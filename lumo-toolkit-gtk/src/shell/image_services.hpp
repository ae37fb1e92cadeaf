#pragma once
// The shell's image and PDF services: images decoded from outside bytes and held in an image table
// of the shell's own, their records, their encodings, drawing them into pixel buffers, and drawing
// lists written as PDF documents.

#include <cstdint>
#include <memory>
#include <vector>

#include "images.hpp"
#include "lumo/core/backend_types.hpp"
#include "lumo/core/draw_list.hpp"

namespace lumo::gtk::shell {

class ImageServices {
 public:
  ImageServices();

  // A handle to the image the bytes decode to, or null when they are refused (a header declaring
  // more pixels than an image may have) or do not decode. The image lives while a handle does, or
  // until released by its key.
  [[nodiscard]] std::shared_ptr<core::NativeImage> image_from_bytes(
      std::vector<std::uint8_t> bytes);
  // State 0 with the image's info, or state 2 for a released image or a handle not made here.
  [[nodiscard]] core::ImageRecord image_info(const core::NativeImage& image) const;
  // The image in a format (PNG, JPEG, BMP or TIFF) at a JPEG quality in percent (above
  // 100 counts as 100); empty when the image is gone or the format cannot be written.
  [[nodiscard]] std::vector<std::uint8_t> encode_image(const core::NativeImage& image,
                                                       core::ImageFormat format,
                                                       std::uint8_t quality) const;
  void release_image(std::uint64_t key);
  // Draws the image scaled to the target's size (its own size where a side is 0 or less). A gone
  // image, or a target larger than an image may be, leaves the target empty (0 x 0, no pixels).
  void image_to_surface(const core::NativeImage& image, core::DrawTarget& target) const;
  // One page of `width` x `height` points drawn with the commands, into the output's bytes and
  // its file when it names one.
  [[nodiscard]] core::Status export_pdf(const core::DrawList& commands, double width, double height,
                                        core::PdfOutput& output) const;

 private:
  [[nodiscard]] const StoredImage* find(const core::NativeImage& image) const;

  std::shared_ptr<ImageTable> table_;
  std::uint64_t next_key_ = 1;
};

}  // namespace lumo::gtk::shell
