/*
 * Decodes images into a table under rising keys and hands out handles that carry the key and a
 * weak link to that table. Later calls turn a handle back into its stored image through find,
 * which refuses foreign handles and released keys, and then describe, encode or draw it. An image
 * leaves the table when its last handle goes or when its key is released, whichever is first. PDF
 * export does not touch the table: it renders a single page, writes the file if one is named and
 * then fills the output.
 */
#include "shell/image_services.hpp"

#include <cairo.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <utility>
#include <variant>

namespace lumo::gtk::shell {
namespace {

// A handle of the shell's image table: the image goes from the table with the last handle.
class TableImage final : public core::NativeImage {
 public:
  // The link is weak so that a handle does not keep the table alive after the services are gone.
  TableImage(std::uint64_t image_key, std::weak_ptr<ImageTable> table) : table_(std::move(table)) {
    key = image_key;
  }
  ~TableImage() override {
    // The key may have been released by hand already. Keys are not handed out twice, so this late
    // release cannot hit another image.
    if (std::shared_ptr<ImageTable> table = table_.lock()) table->release(key);
  }
  TableImage(const TableImage&) = delete;
  TableImage& operator=(const TableImage&) = delete;

  [[nodiscard]] bool belongs_to(const ImageTable* table) const {
    // Each table numbers its images from 1, so a key alone could match a different image in
    // another table. An expired link compares as null and does not match a live table.
    return table_.lock().get() == table;
  }

 private:
  std::weak_ptr<ImageTable> table_;
};

bool writable(ImageFormat format) {
  return std::ranges::contains(encodable_image_formats(), format);
}

}  // namespace

ImageServices::ImageServices() : table_(std::make_shared<ImageTable>()) {}

const StoredImage* ImageServices::find(const core::NativeImage& image) const {
  // NativeImage is an open base class, so a handle of another kind fails the cast and counts as
  // not found.
  const auto* own = dynamic_cast<const TableImage*>(&image);
  if (own == nullptr || !own->belongs_to(table_.get())) return nullptr;
  return table_->find(image.key);
}

std::shared_ptr<core::NativeImage> ImageServices::image_from_bytes(
    std::vector<std::uint8_t> bytes) {
  // The key is used up even when decoding fails, which leaves gaps but no reuse.
  const std::uint64_t key = next_key_++;
  // decode_image checks the size the header declares before anything is decoded.
  const core::ev::ImageDecoded decoded = decode_image(*table_, 0, key, bytes);
  // No handle is made for a failed decode, so nothing will release this key later.
  if (!decoded.info) return nullptr;
  return std::make_shared<TableImage>(key, table_);
}

core::ImageRecord ImageServices::image_info(const core::NativeImage& image) const {
  const StoredImage* stored = find(image);
  if (stored == nullptr) return {};
  return core::ImageRecord{stored->info(), 0};
}

std::vector<std::uint8_t> ImageServices::encode_image(const core::NativeImage& image,
                                                      core::ImageFormat format,
                                                      std::uint8_t quality) const {
  // Both checks come before the encoder runs, so an unwritable format and a missing image give the
  // same empty answer.
  if (!writable(format) || find(image) == nullptr) return {};
  EncodeOptions options;
  options.format = format;
  // Percent becomes a fraction: 85 gives 0.85, and 250 is first cut to 100 and gives 1.0.
  options.quality = std::min<double>(quality, 100) / 100.0;
  core::ev::ImageEncoded encoded = encode_texture(*table_, 0, image.key, options);
  auto* bytes = std::get_if<std::vector<std::uint8_t>>(&encoded.result);
  return bytes != nullptr ? std::move(*bytes) : std::vector<std::uint8_t>{};
}

void ImageServices::release_image(std::uint64_t key) {
  table_->release(key);
}

void ImageServices::image_to_surface(const core::NativeImage& image,
                                     core::DrawTarget& target) const {
  const StoredImage* stored = find(image);
  const int width = target.width;
  const int height = target.height;
  // The wanted size has been read, so the target is emptied now and each early return below leaves
  // it empty.
  target = core::DrawTarget{};
  if (stored == nullptr) return;
  GdkTexture* texture = stored->texture();
  const int source_w = gdk_texture_get_width(texture);
  const int source_h = gdk_texture_get_height(texture);
  // Each side falls back on its own, without keeping the proportions: an 800 x 600 image asked for
  // at 400 x 0 comes out 400 x 600.
  const int out_w = width > 0 ? width : source_w;
  const int out_h = height > 0 ? height : source_h;
  if (source_w <= 0 || source_h <= 0 || out_w > static_cast<int>(kMaxImageSide) ||
      out_h > static_cast<int>(kMaxImageSide) ||
      static_cast<std::uint64_t>(out_w) * static_cast<std::uint64_t>(out_h) > kMaxImagePixels) {
    return;
  }
  // GDK downloads in cairo's ARGB32 layout.
  const int source_stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, source_w);
  // Cairo draws from this buffer without copying it, so the vector has to outlive the surface made
  // over it.
  std::vector<std::uint8_t> source(static_cast<std::size_t>(source_stride) * source_h);
  gdk_texture_download(texture, source.data(), static_cast<gsize>(source_stride));
  cairo_surface_t* from = cairo_image_surface_create_for_data(source.data(), CAIRO_FORMAT_ARGB32,
                                                              source_w, source_h, source_stride);

  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, out_w);
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * out_h);
  cairo_surface_t* to =
      cairo_image_surface_create_for_data(pixels.data(), CAIRO_FORMAT_ARGB32, out_w, out_h, stride);
  cairo_t* cr = cairo_create(to);
  // The scale must be set before the source, because cairo fixes the source to the user space in
  // force when it is set. For 800 pixels drawn into 400 the factor is 0.5.
  cairo_scale(cr, static_cast<double>(out_w) / source_w, static_cast<double>(out_h) / source_h);
  cairo_set_source_surface(cr, from, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // The edge pixels repeat outward, so that scaling does not blend the borders with transparency.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  // Cairo errors stick to the context, so one check covers the calls above, but it has to be read
  // before the context is destroyed.
  const cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  // Flushing finishes any pending drawing into pixels, which the target takes over below.
  cairo_surface_flush(to);
  cairo_surface_destroy(to);
  cairo_surface_destroy(from);
  if (status != CAIRO_STATUS_SUCCESS) return;
  target.width = out_w;
  target.height = out_h;
  target.stride = stride;
  target.pixels = std::move(pixels);
}

core::Status ImageServices::export_pdf(const core::DrawList& commands, double width, double height,
                                       core::PdfOutput& output) const {
  // The finite test is needed for NaN, which is neither below nor equal to zero and would pass the
  // comparisons.
  if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) {
    return std::unexpected(std::string("a PDF page needs a positive width and height"));
  }
  const PdfPage page{commands, width, height};
  const PdfMetadata metadata{output.title, output.author};
  core::ev::PdfRendered rendered = gtk::export_pdf(0, std::span(&page, 1), metadata);
  if (const auto* error = std::get_if<core::RenderError>(&rendered.result)) {
    return std::unexpected(error->message);
  }
  std::vector<std::uint8_t> bytes = std::move(std::get<std::vector<std::uint8_t>>(rendered.result));
  if (output.path) {
    GError* error = nullptr;
    // Written beside the file and renamed over it, so a failed write leaves no half document.
    const gboolean written = g_file_set_contents_full(
        output.path->c_str(), reinterpret_cast<const char*>(bytes.data()),
        static_cast<gssize>(bytes.size()), G_FILE_SET_CONTENTS_CONSISTENT, 0644, &error);
    if (!written) {
      std::string message = error != nullptr ? error->message : "the PDF file was not written";
      g_clear_error(&error);
      return std::unexpected(std::move(message));
    }
  }
  // Reached only after a named file has been written, so a failed write leaves the output's bytes
  // as they were. The bytes are filled in whether or not there is a file.
  output.bytes = std::move(bytes);
  return {};
}

}  // namespace lumo::gtk::shell
