/*
 * Turns outside bytes and drawing lists into entries of an ImageTable, and table entries or page
 * lists back into encoded bytes. Outside bytes are sniffed by signature, then a parser for that
 * format reads the size from the header; only a size within the limits lets GDK decode them.
 * Decoded and drawn images both end as a StoredImage, a texture plus an optional pixbuf, and the
 * encoders choose between the two. Drawing lists take one replay path, onto a cairo image surface
 * or a PDF surface. Failures travel back inside the returned event, and the table is written only
 * after an operation has succeeded.
 */
#include "images.hpp"

#include <cairo-pdf.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstring>
#include <format>
#include <limits>
#include <string_view>
#include <utility>

#include "lumo/base/format.hpp"
#include "lumo/gtk/object_ref.hpp"
#include "lumo/support/canvas.hpp"
#include "lumo/support/draw_ops.hpp"

namespace lumo::gtk {
namespace {

using Bytes = std::span<const std::uint8_t>;

// The length test comes first, so a short input gives false and memcmp never reads past the end.
// The header parsers rely on this and may probe any offset.
bool starts_with(Bytes bytes, std::size_t offset, std::string_view text) {
  return bytes.size() >= offset + text.size() &&
         std::memcmp(bytes.data() + offset, text.data(), text.size()) == 0;
}

// The four integer readers do no bounds check of their own: each caller must first have proved
// that the bytes from `at` on exist.
std::uint32_t be16(Bytes b, std::size_t at) {
  return (b[at] << 8) | b[at + 1];
}
// The top byte is widened to unsigned before the shift, since a plain byte promotes to a signed
// int and 0x80 << 24 does not fit in one. The bytes 00 00 04 00 give 1024.
std::uint32_t be32(Bytes b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}
// Least significant byte first: the bytes 40 01 give 0x0140, which is 320.
std::uint32_t le16(Bytes b, std::size_t at) {
  return b[at] | (b[at + 1] << 8);
}
std::uint32_t le32(Bytes b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (std::uint32_t{b[at + 3]} << 24);
}

using SizeResult = std::expected<DeclaredSize, std::string>;

SizeResult truncated(std::string_view what) {
  return std::unexpected(lumo::format("truncated {} header", what));
}

SizeResult png_size(Bytes b) {
  // Signature, then the IHDR chunk: length, "IHDR", width, height.
  if (b.size() < 24) return truncated("PNG");
  // IHDR must be the first chunk, so its name sits right after the 8-byte signature and the 4-byte
  // chunk length. The fixed offsets 16 and 20 hold only under that condition.
  if (!starts_with(b, 12, "IHDR")) return std::unexpected("PNG without IHDR");
  return DeclaredSize{be32(b, 16), be32(b, 20)};
}

// Walks the marker segments until a frame header turns up, because the size has no fixed offset in
// a JPEG. Each round either moves `at` forward or returns, so the walk ends on any input.
SizeResult jpeg_size(Bytes b) {
  // Skips the two-byte start marker that the sniffing has already matched.
  std::size_t at = 2;
  while (true) {
    while (at < b.size() && b[at] == 0xff && at + 1 < b.size() && b[at + 1] == 0xff) ++at;
    // A segment length may have carried `at` beyond the end of the data; this test catches that
    // before the marker is read.
    if (at + 2 > b.size()) return truncated("JPEG");
    if (b[at] != 0xff) return std::unexpected("corrupt JPEG marker");
    const std::uint8_t marker = b[at + 1];
    at += 2;
    // These markers stand alone, so the next marker follows at once. Reading a length here would
    // take the following marker's bytes for a number.
    if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) continue;  // no length
    // The end of the image or the start of the scan data: a frame header has to come before
    // either, so there is nothing left to look for.
    if (marker == 0xd9 || marker == 0xda) return std::unexpected("JPEG without a frame header");
    if (at + 2 > b.size()) return truncated("JPEG");
    const std::size_t length = be16(b, at);
    // The length counts its own two bytes, so a smaller value cannot describe a segment.
    if (length < 2) return std::unexpected("corrupt JPEG segment");
    // Frame headers share the range c0 to cf with three markers that carry no size, and those
    // three are skipped like any other segment.
    const bool frame =
        marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (frame) {
      // From `at`, the frame holds a 2-byte length, a 1-byte precision, the height at +3 and the
      // width at +5. Seven bytes are therefore needed, and the height comes before the width.
      if (at + 7 > b.size()) return truncated("JPEG");
      return DeclaredSize{be16(b, at + 5), be16(b, at + 3)};
    }
    // `at` points at the length field, which the length includes, so the sum is the next marker. A
    // segment at offset 2 with length 16 leads from 4 to 20.
    at += length;
  }
}

SizeResult gif_size(Bytes b) {
  if (b.size() < 10) return truncated("GIF");
  return DeclaredSize{le16(b, 6), le16(b, 8)};
}

SizeResult bmp_size(Bytes b) {
  if (b.size() < 18) return truncated("BMP");
  // The size of the information header tells the variants apart: 12 means 16-bit sides, 40 or more
  // means signed 32-bit sides.
  const std::uint32_t header = le32(b, 14);
  if (header == 12) {
    if (b.size() < 22) return truncated("BMP");
    return DeclaredSize{le16(b, 18), le16(b, 20)};
  }
  if (header < 40 || b.size() < 26) return truncated("BMP");
  const auto width = static_cast<std::int32_t>(le32(b, 18));
  const auto height = static_cast<std::int32_t>(le32(b, 22));
  // A negative height marks a top-down image.
  const auto abs64 = [](std::int32_t v) { return static_cast<std::uint64_t>(std::llabs(v)); };
  // The value is widened before its sign is dropped, so even the lowest 32-bit integer has a valid
  // magnitude. A stored height of -600 is reported as 600.
  return DeclaredSize{abs64(width), abs64(height)};
}

// Follows the offset at byte 4 to the first directory and scans its 12-byte entries for tags 256
// (width) and 257 (height). The first byte decides the byte order for every later read.
SizeResult tiff_size(Bytes b) {
  if (b.size() < 8) return truncated("TIFF");
  const bool little = b[0] == 'I';
  auto u16 = [&](std::size_t at) { return little ? le16(b, at) : be16(b, at); };
  auto u32 = [&](std::size_t at) { return little ? le32(b, at) : be32(b, at); };
  const std::size_t ifd = u32(4);
  // The directory cannot overlap the 8-byte file header, and its 2-byte entry count must lie
  // inside the data.
  if (ifd + 2 > b.size() || ifd < 8) return truncated("TIFF");
  const std::size_t count = u16(ifd);
  std::optional<std::uint64_t> width, height;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t entry = ifd + 2 + i * 12;
    // Checked per entry, because the count comes from the file and can promise more entries than
    // there are bytes.
    if (entry + 12 > b.size()) return truncated("TIFF");
    const std::uint32_t tag = u16(entry);
    if (tag != 256 && tag != 257) continue;
    const std::uint32_t type = u16(entry + 2);
    std::uint64_t value = 0;
    // A 16-bit value fills only the first two bytes of the 4-byte value field. Reading four bytes
    // would give a wrong number in big-endian files: 00 64 00 00 is 100 as 16 bits, but 6553600 as
    // 32.
    if (type == 3) {
      value = u16(entry + 8);
    } else if (type == 4) {
      value = u32(entry + 8);
    } else {
      return std::unexpected("corrupt TIFF size");
    }
    (tag == 256 ? width : height) = value;
  }
  // Zero counts as a size here; check_image_bounds refuses it later.
  if (!width || !height) return std::unexpected("TIFF without a size");
  return DeclaredSize{*width, *height};
}

// The first chunk's name at offset 12 selects one of three layouts, each with its own place and
// packing for the size.
SizeResult webp_size(Bytes b) {
  if (starts_with(b, 12, "VP8 ")) {
    if (b.size() < 30) return truncated("WebP");
    if (b[23] != 0x9d || b[24] != 0x01 || b[25] != 0x2a) return std::unexpected("corrupt WebP");
    // Only the low 14 bits of each field are the side; the upper two are masked off.
    return DeclaredSize{le16(b, 26) & 0x3fffu, le16(b, 28) & 0x3fffu};
  }
  if (starts_with(b, 12, "VP8L")) {
    if (b.size() < 25) return truncated("WebP");
    if (b[20] != 0x2f) return std::unexpected("corrupt WebP");
    const std::uint32_t bits = le32(b, 21);
    // Both sides are packed into one 32-bit word as 14-bit numbers holding the side minus one. Low
    // bits of 639 thus mean a width of 640, and a side of zero cannot be expressed.
    return DeclaredSize{(bits & 0x3fffu) + 1, ((bits >> 14) & 0x3fffu) + 1};
  }
  if (starts_with(b, 12, "VP8X")) {
    if (b.size() < 30) return truncated("WebP");
    // Canvas sides are 24-bit little-endian numbers, also stored minus one, so the largest side is
    // 16777216.
    const std::uint32_t w = b[24] | (b[25] << 8) | (b[26] << 16);
    const std::uint32_t h = b[27] | (b[28] << 8) | (b[29] << 16);
    return DeclaredSize{std::uint64_t{w} + 1, std::uint64_t{h} + 1};
  }
  return std::unexpected("unknown WebP chunk");
}

std::string cairo_text(cairo_status_t status) {
  return cairo_status_to_string(status);
}

core::RenderError render_error(std::string message) {
  return core::RenderError{core::RenderError::Kind::Message, 0, std::move(message)};
}

// The pixbuf copy kept beside a texture for the pixbuf encoders. GTK deprecates the call, but the
// pixbuf savers (JPEG, BMP, scaled output) need it.
GdkPixbuf* pixbuf_copy(GdkTexture* texture) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  return gdk_pixbuf_get_from_texture(texture);
  G_GNUC_END_IGNORE_DEPRECATIONS
}

// Bytes of a GBytes, copied out.
std::vector<std::uint8_t> copy_bytes(GBytes* bytes) {
  gsize size = 0;
  const auto* data = static_cast<const std::uint8_t*>(g_bytes_get_data(bytes, &size));
  return std::vector<std::uint8_t>(data, data + size);
}

}  // namespace

// Tests run in order of the bytes they need, and each length guard covers the indexing below it.
// Only signatures are compared, so a match does not mean that the rest of the data is intact.
ImageFormat sniff_image_format(std::span<const std::uint8_t> b) {
  static constexpr std::uint8_t kPng[] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  if (b.size() >= 8 && std::memcmp(b.data(), kPng, 8) == 0) return ImageFormat::Png;
  if (b.size() < 3) {
    // Two bytes are enough to recognise a BMP; bmp_size still refuses such a stub as truncated.
    return b.size() == 2 && b[0] == 'B' && b[1] == 'M' ? ImageFormat::Bmp : ImageFormat::Unknown;
  }
  if (b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff) return ImageFormat::Jpeg;
  if (starts_with(b, 0, "GIF87a") || starts_with(b, 0, "GIF89a")) return ImageFormat::Gif;
  if (starts_with(b, 0, "BM")) return ImageFormat::Bmp;
  if (b.size() < 4) return ImageFormat::Unknown;
  if ((b[0] == 'I' && b[1] == 'I' && b[2] == 0x2a && b[3] == 0) ||
      (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 0x2a)) {
    return ImageFormat::Tiff;
  }
  if (b.size() >= 12 && starts_with(b, 0, "RIFF") && starts_with(b, 8, "WEBP")) {
    return ImageFormat::WebP;
  }
  if (b.size() < 12) return ImageFormat::Unknown;
  // The brand is read at offset 8, after the box length and "ftyp". Other brands in the same
  // container stay Unknown.
  if (starts_with(b, 4, "ftyp")) {
    for (std::string_view brand : {"mif1", "msf1", "heic", "heix"}) {
      if (starts_with(b, 8, brand)) return ImageFormat::Heif;
    }
  }
  return ImageFormat::Unknown;
}

std::expected<DeclaredSize, std::string> declared_image_size(std::span<const std::uint8_t> bytes) {
  switch (sniff_image_format(bytes)) {
    case ImageFormat::Png: return png_size(bytes);
    case ImageFormat::Jpeg: return jpeg_size(bytes);
    case ImageFormat::Gif: return gif_size(bytes);
    case ImageFormat::Bmp: return bmp_size(bytes);
    case ImageFormat::Tiff: return tiff_size(bytes);
    case ImageFormat::WebP: return webp_size(bytes);
    case ImageFormat::Heif:
    case ImageFormat::Unknown: break;
  }
  // Heif lands here although it is recognised. With no size to check, check_image_bounds passes
  // the error on and decode_image refuses the image.
  return std::unexpected("image format whose size cannot be read");
}

std::expected<DeclaredSize, std::string> check_image_bounds(std::span<const std::uint8_t> bytes) {
  auto size = declared_image_size(bytes);
  if (!size) return size;
  if (size->width == 0 || size->height == 0) return std::unexpected("image without pixels");
  // The sides are tested before the product, which keeps the product at 2^30 or less and free of
  // overflow. 8192 x 8192 is exactly the pixel limit and passes; 10000 x 8000 is within the side
  // limit but has 80000000 pixels and is refused.
  if (size->width > kMaxImageSide || size->height > kMaxImageSide ||
      size->width * size->height > kMaxImagePixels) {
    return std::unexpected(
        lumo::format("image of {} x {} pixels is too large", size->width, size->height));
  }
  return size;
}

PixelSize pixel_size(double width, double height, double scale) {
  auto convert = [](double v) -> std::uint32_t {
    if (std::isnan(v) || v <= 0) return 0;
    const double c = std::ceil(v);
    // Converting a double beyond the range of the target integer is undefined, so large values and
    // infinity are saturated before the cast. A width of 100.2 at scale 1.5 is 150.3 and becomes
    // 151.
    if (c >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(c);
  };
  return {convert(width * scale), convert(height * scale)};
}

// ---- StoredImage and ImageTable

StoredImage::StoredImage(GdkTexture* texture, GdkPixbuf* pixbuf, core::ImageInfo info)
    : texture_(texture), pixbuf_(pixbuf), info_(info) {}

// The source is left with null pointers, so its destructor drops nothing and each reference is
// released once.
StoredImage::StoredImage(StoredImage&& other) noexcept
    : texture_(std::exchange(other.texture_, nullptr)),
      pixbuf_(std::exchange(other.pixbuf_, nullptr)),
      info_(other.info_) {}

StoredImage& StoredImage::operator=(StoredImage&& other) noexcept {
  // Without this test a self-move would release the references and then keep null pointers.
  if (this != &other) {
    release();
    texture_ = std::exchange(other.texture_, nullptr);
    pixbuf_ = std::exchange(other.pixbuf_, nullptr);
    info_ = other.info_;
  }
  return *this;
}

StoredImage::~StoredImage() {
  release();
}

void StoredImage::release() {
  // The member is cleared before the unref, which makes release() harmless to repeat.
  if (texture_) g_object_unref(std::exchange(texture_, nullptr));
  if (pixbuf_) g_object_unref(std::exchange(pixbuf_, nullptr));
}

void ImageTable::store(std::uint64_t key, StoredImage image) {
  // For a key already present this runs the move assignment, which drops the old texture and
  // pixbuf.
  images_.insert_or_assign(key, std::move(image));
}

// The pointer refers to the entry inside the map. Storing other keys leaves it valid, but
// releasing this key ends it and storing under this key changes what it shows.
const StoredImage* ImageTable::find(std::uint64_t key) const {
  const auto it = images_.find(key);
  return it == images_.end() ? nullptr : &it->second;
}

bool ImageTable::release(std::uint64_t key) {
  return images_.erase(key) > 0;
}

// ---- operations

core::ev::ImageDecoded decode_image(ImageTable& table, std::uint64_t request, std::uint64_t key,
                                    std::span<const std::uint8_t> bytes) {
  core::ev::ImageDecoded event{request, std::nullopt};
  // The header's size is checked before the decoder allocates for it: a few bytes can declare an
  // image of gigabytes.
  if (!check_image_bounds(bytes)) return event;
  // The copy lives on the heap because GDK may hold the GBytes longer than this call or the
  // caller's span lasts. The free function deletes the vector when the last reference goes.
  auto* owned = new std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  const auto wrapped = Ref<GBytes>::adopt(g_bytes_new_with_free_func(
      owned->data(), owned->size(),
      [](gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }, owned));
  GError* error = nullptr;
  GdkTexture* texture = gdk_texture_new_from_bytes(wrapped.get(), &error);
  if (!texture) {
    g_clear_error(&error);
    return event;
  }
  GdkPixbuf* pixbuf = pixbuf_copy(texture);
  core::ImageInfo info;
  info.width = gdk_texture_get_width(texture);
  info.height = gdk_texture_get_height(texture);
  info.scale = 1;
  info.format = sniff_image_format(bytes);
  // With no pixbuf to ask, the image is reported as having alpha.
  info.has_alpha = pixbuf == nullptr || gdk_pixbuf_get_has_alpha(pixbuf) != 0;
  // The StoredImage takes over both references, so neither pointer is unreferenced here.
  table.store(key, StoredImage(texture, pixbuf, info));
  event.info = info;
  return event;
}

std::vector<ImageFormat> encodable_image_formats() {
  return {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::Tiff, ImageFormat::Bmp};
}

std::optional<core::ImageInfo> image_info(const ImageTable& table, std::uint64_t key) {
  const StoredImage* image = table.find(key);
  if (!image) return std::nullopt;
  return image->info();
}

namespace {

std::expected<std::vector<std::uint8_t>, std::uint8_t> encode_pixbuf(const StoredImage& image,
                                                                     const char* type,
                                                                     const EncodeOptions& options) {
  GdkPixbuf* source = image.pixbuf();
  // The pixbuf copy can be missing while the texture exists; such an image can still be encoded by
  // the texture paths of encode_texture.
  if (!source) return std::unexpected(kEncodeFailed);
  Ref<GdkPixbuf> scaled;
  const double width = image.info().width;
  const double height = image.info().height;
  if (options.target && width > 0 && height > 0) {
    // The smaller ratio makes both sides fit. An image of 4000 x 3000 in a box of 1000 x 1000
    // gives min(0.25, 0.333) = 0.25 and is saved as 1000 x 750.
    double ratio = std::min(options.target->width / width, options.target->height / height);
    if (std::isnan(ratio)) ratio = 1;
    ratio = std::min(ratio, 1.0);
    if (ratio < 1) {
      auto side = [ratio](double v) {
        const double r = std::round(v * ratio);
        // The lower bound keeps a very thin image, or a zero or negative box side, at one pixel at
        // least.
        return static_cast<int>(std::clamp(r, 1.0, 2147483647.0));
      };
      scaled = Ref<GdkPixbuf>::adopt(
          gdk_pixbuf_scale_simple(source, side(width), side(height), GDK_INTERP_BILINEAR));
      if (!scaled) return std::unexpected(kEncodeFailed);
    }
  }
  std::string quality_text;
  std::vector<char*> keys, values;
  if (options.format == ImageFormat::Jpeg && options.quality) {
    const double q = *options.quality;
    // The 0..1 quality becomes a whole percentage, so 0.85 is passed as "85". NaN is handled apart
    // because clamp would let it through to lround.
    const long value = std::isnan(q) ? 0 : std::lround(std::clamp(q, 0.0, 1.0) * 100);
    quality_text = std::to_string(value);
    keys.push_back(const_cast<char*>("quality"));
    // The list holds a pointer into quality_text, which must therefore stay alive and unchanged
    // until the save call returns.
    values.push_back(quality_text.data());
  }
  // Both lists end with a null pointer, as gdk-pixbuf expects; without options they hold nothing
  // else.
  keys.push_back(nullptr);
  values.push_back(nullptr);
  gchar* buffer = nullptr;
  gsize size = 0;
  GError* error = nullptr;
  const gboolean saved = gdk_pixbuf_save_to_bufferv(scaled ? scaled.get() : source, &buffer, &size,
                                                    type, keys.data(), values.data(), &error);
  // Takes charge of the buffer before the result is tested, so every return path frees it.
  const GFreePtr<gchar> owned{buffer};
  if (!saved) {
    g_clear_error(&error);
    return std::unexpected(kEncodeFailed);
  }
  return std::vector<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buffer),
                                   reinterpret_cast<std::uint8_t*>(buffer) + size);
}

}  // namespace

core::ev::ImageEncoded encode_texture(const ImageTable& table, std::uint64_t request,
                                      std::uint64_t key, const EncodeOptions& options) {
  core::ev::ImageEncoded event{request, kNoImage};
  const StoredImage* image = table.find(key);
  if (!image) return event;
  // Starts as a failure, so a format without a type name below is answered with kEncodeFailed.
  std::expected<std::vector<std::uint8_t>, std::uint8_t> result = std::unexpected(kEncodeFailed);
  const char* type = nullptr;
  switch (options.format) {
    case ImageFormat::Png: type = "png"; break;
    case ImageFormat::Jpeg: type = "jpeg"; break;
    case ImageFormat::Bmp: type = "bmp"; break;
    case ImageFormat::Tiff: type = "tiff"; break;
    default: break;
  }
  if (type) {
    // Unscaled PNG and TIFF are written from the texture itself and need no pixbuf. Scaling, JPEG
    // and BMP go through encode_pixbuf.
    if (!options.target && options.format == ImageFormat::Png) {
      result =
          copy_bytes(Ref<GBytes>::adopt(gdk_texture_save_to_png_bytes(image->texture())).get());
    } else if (!options.target && options.format == ImageFormat::Tiff) {
      result =
          copy_bytes(Ref<GBytes>::adopt(gdk_texture_save_to_tiff_bytes(image->texture())).get());
    } else {
      result = encode_pixbuf(*image, type, options);
    }
  }
  if (result) {
    event.result = std::move(*result);
  } else {
    event.result = result.error();
  }
  return event;
}

namespace {

// Both the image and the PDF path draw through here. Drawing errors stay recorded in the cairo
// context, so the callers check its status afterwards.
void replay(cairo_t* cr, const core::DrawList& list) {
  support::paint_canvas(cr, support::render_drawing_list(list));
}

std::expected<StoredImage, std::string> draw_into_image(const core::DrawList& list, double width,
                                                        double height, double scale) {
  const PixelSize px = pixel_size(width, height, scale);
  constexpr std::uint32_t kIntMax = 2147483647;
  // Cairo and GDK take signed sizes, so anything above this limit would turn negative in the casts
  // below.
  if (px.width > kIntMax || px.height > kIntMax) {
    return std::unexpected("number too large to fit in target type");
  }
  const int pw = static_cast<int>(px.width);
  const int ph = static_cast<int>(px.height);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
  if (const auto status = cairo_surface_status(surface); status != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::unexpected(cairo_text(status));
  }
  cairo_t* cr = cairo_create(surface);
  if (const auto status = cairo_status(cr); status != CAIRO_STATUS_SUCCESS) {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return std::unexpected(cairo_text(status));
  }
  // The list keeps its logical coordinates; this scale spreads them over the enlarged pixel
  // surface.
  cairo_scale(cr, scale, scale);
  replay(cr, list);
  const auto drawn = cairo_status(cr);
  cairo_destroy(cr);
  if (drawn != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::unexpected(cairo_text(drawn));
  }
  // Pending drawing must reach the pixel memory before it is read directly.
  cairo_surface_flush(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  if (stride < 0) {
    cairo_surface_destroy(surface);
    return std::unexpected("number too small to fit in target type");
  }
  const unsigned char* data = cairo_image_surface_get_data(surface);
  if (!data && pw > 0 && ph > 0) {
    cairo_surface_destroy(surface);
    return std::unexpected(cairo_text(CAIRO_STATUS_SURFACE_TYPE_MISMATCH));
  }
  // g_bytes_new copies the pixels, which is why the surface can be destroyed on the next line.
  // Both factors are widened first, so the product is not computed in int.
  const auto pixels =
      Ref<GBytes>::adopt(g_bytes_new(data, static_cast<gsize>(stride) * static_cast<gsize>(ph)));
  cairo_surface_destroy(surface);
  // Cairo's ARGB32 is a native-endian 32-bit word with premultiplied alpha; on a little-endian
  // machine its bytes lie in memory as B, G, R, A, the layout named here.
  GdkTexture* texture =
      gdk_memory_texture_new(pw, ph, GDK_MEMORY_B8G8R8A8_PREMULTIPLIED, pixels.get(), stride);
  GdkPixbuf* pixbuf = pixbuf_copy(texture);
  // The recorded sides are pixels, not logical units; the scale is kept beside them.
  core::ImageInfo info{static_cast<double>(pw), static_cast<double>(ph), scale,
                       ImageFormat::Unknown, true};
  return StoredImage(texture, pixbuf, info);
}

}  // namespace

core::ev::DrawingRendered render_drawing_to_image(ImageTable& table, std::uint64_t request,
                                                  std::uint64_t key, const core::DrawList& list,
                                                  double width, double height, double scale) {
  auto image = draw_into_image(list, width, height, scale);
  if (!image) return {request, render_error(image.error())};
  // Copied out before the image is moved into the table.
  const core::ImageInfo info = image->info();
  table.store(key, std::move(*image));
  return {request, info};
}

namespace {

struct PdfStream {
  std::vector<std::uint8_t> bytes;
};

// Cairo calls this repeatedly with successive pieces of the document, so each piece is added at
// the end.
cairo_status_t append_pdf(void* closure, const unsigned char* data, unsigned int length) {
  auto* stream = static_cast<PdfStream*>(closure);
  stream->bytes.insert(stream->bytes.end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

std::expected<std::vector<std::uint8_t>, std::string> write_pdf(std::span<const PdfPage> pages,
                                                                const PdfMetadata& metadata) {
  // Cairo takes C strings: a NUL inside would silently cut the text short.
  for (const auto* text : {&metadata.title, &metadata.author}) {
    if (*text && (*text)->find('\0') != std::string::npos) {
      return std::unexpected("a PDF title or author cannot hold a NUL character");
    }
  }
  // Declared before the guard and so destroyed after it: on an early return, destroying the
  // surface may still write into this stream.
  PdfStream stream;
  // The surface needs some size at creation even without pages; each page sets its own size later.
  const double first_width = pages.empty() ? 1 : pages.front().width;
  const double first_height = pages.empty() ? 1 : pages.front().height;
  cairo_surface_t* surface =
      cairo_pdf_surface_create_for_stream(append_pdf, &stream, first_width, first_height);
  struct SurfaceGuard {
    cairo_surface_t* surface;
    ~SurfaceGuard() { cairo_surface_destroy(surface); }
  } guard{surface};
  auto failed = [&] { return cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS; };
  auto error = [&] { return std::unexpected(cairo_text(cairo_surface_status(surface))); };
  if (failed()) return error();
  if (metadata.title) {
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, metadata.title->c_str());
    if (failed()) return error();
  }
  if (metadata.author) {
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_AUTHOR, metadata.author->c_str());
    if (failed()) return error();
  }
  for (const PdfPage& page : pages) {
    // The size has to be set before anything is drawn on the page.
    cairo_pdf_surface_set_size(surface, page.width, page.height);
    if (failed()) return error();
    cairo_t* cr = cairo_create(surface);
    if (const auto status = cairo_status(cr); status != CAIRO_STATUS_SUCCESS) {
      cairo_destroy(cr);
      return std::unexpected(cairo_text(status));
    }
    replay(cr, page.list);
    // Emits the page and starts a new one; without it the next list would be drawn over this one.
    cairo_show_page(cr);
    const auto status = cairo_status(cr);
    cairo_destroy(cr);
    if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(cairo_text(status));
  }
  // Finishing writes the remaining parts of the document through append_pdf, so the bytes are
  // complete, and the final status known, only after this call.
  cairo_surface_finish(surface);
  if (failed()) return error();
  return std::move(stream.bytes);
}

}  // namespace

core::ev::PdfRendered export_pdf(std::uint64_t request, std::span<const PdfPage> pages,
                                 const PdfMetadata& metadata) {
  auto pdf = write_pdf(pages, metadata);
  if (!pdf) return {request, render_error(pdf.error())};
  return {request, std::move(*pdf)};
}

}  // namespace lumo::gtk
