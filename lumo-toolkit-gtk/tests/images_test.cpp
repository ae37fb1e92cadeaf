/*
 * Exercises the image and PDF export code through its public functions. Most cases feed bytes,
 * either encoded here by gdk-pixbuf or written out by hand, to decode_image, which stores an image
 * in an ImageTable under a key. encode_texture and image_info then read that key back, and
 * render_drawing_to_image fills a key from a draw list instead of from a file. Every request
 * number passed in is arbitrary, and several tests check that it comes back in the event. Results
 * are judged by decoding them again with gdk-pixbuf or by reading their raw bytes, so a fault
 * shared by an encoder and its own reader cannot hide.
 */
#include "images.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "pdf_text.hpp"
#include "pixbuf_pixels.hpp"

namespace lumo::gtk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The bytes of a literal, NULs included.
template <std::size_t N>
Bytes bytes_of(const char (&text)[N]) {
  // N counts the terminating NUL that the compiler appends, so it is dropped here, while NULs
  // written inside the literal stay: "BM" gives 2 bytes and "RIFF\1\0\0\0WEBP" gives 12.
  return Bytes(text, text + N - 1);
}

// A pixbuf of `w` x `h` filled with one colour (RGBA packed 0xRRGGBBAA).
GdkPixbuf* solid_pixbuf(int w, int h, std::uint32_t rgba, bool alpha = true) {
  // The caller owns the returned reference and must unref it. With `alpha` false there is no alpha
  // channel, and the low byte of `rgba` has no effect.
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h);
  gdk_pixbuf_fill(p, rgba);
  return p;
}

// Encodes through gdk-pixbuf's variadic save call. Options are key and value pairs ended by a null
// key, which is why passing a quality needs a separate call. The result is copied into a vector so
// that the GLib buffer can be freed here, and the pixbuf stays with the caller.
Bytes save(GdkPixbuf* pixbuf, const char* type, const char* quality = nullptr) {
  gchar* buffer = nullptr;
  gsize size = 0;
  const gboolean ok =
      quality ? gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, "quality", quality,
                                          nullptr)
              : gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr);
  EXPECT_TRUE(ok);
  Bytes out(reinterpret_cast<std::uint8_t*>(buffer),
            reinterpret_cast<std::uint8_t*>(buffer) + size);
  g_free(buffer);
  return out;
}

// The result begins with the 8-byte signature and the IHDR chunk. The width therefore sits at
// offset 16 and the height at offset 20, both big-endian, and the tests below patch these places.
Bytes png_of(int w, int h, std::uint32_t rgba) {
  GdkPixbuf* p = solid_pixbuf(w, h, rgba);
  Bytes out = save(p, "png");
  g_object_unref(p);
  return out;
}

// Decodes bytes with gdk-pixbuf, independently of the code under test.
GdkPixbuf* load(const Bytes& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  EXPECT_TRUE(gdk_pixbuf_loader_write(loader, bytes.data(), bytes.size(), nullptr));
  EXPECT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
  GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader);
  // The loader owns the pixbuf it hands out, so a reference must be taken before the loader is
  // released. The caller unrefs the result, which is null if nothing could be decoded.
  if (p) g_object_ref(p);
  g_object_unref(loader);
  return p;
}

using testing::inflated_pdf_text;
using testing::PdfShape;
using testing::pixel;
using testing::Px;
using testing::read_pdf;

// The quantisation tables (DQT segments) of a JPEG, which the quality setting decides.
Bytes quant_tables(const Bytes& jpeg) {
  Bytes out;
  // Skips the two-byte start-of-image marker, which has no length field.
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xff) {
    const std::uint8_t marker = jpeg[at + 1];
    // The big-endian length counts its own two bytes but not the two marker bytes, hence the step
    // of 2 + length to the next segment.
    const std::size_t length = (jpeg[at + 2] << 8) | jpeg[at + 3];
    if (marker == 0xdb) out.insert(out.end(), jpeg.begin() + at, jpeg.begin() + at + 2 + length);
    // After the start-of-scan header comes compressed data that is not divided into segments with
    // lengths, so walking on would misread it.
    if (marker == 0xda) break;
    at += 2 + length;
  }
  return out;
}

// Overwrites four bytes in big-endian order, as PNG stores its integers. The caller must ensure
// that `at` + 3 lies inside the vector.
void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = v >> 24;
  b[at + 1] = (v >> 16) & 0xff;
  b[at + 2] = (v >> 8) & 0xff;
  b[at + 3] = v & 0xff;
}

TEST(SniffImageFormat, Table) {
  struct Case {
    const char* name;
    Bytes bytes;
    ImageFormat expected;
  };
  // Accepted signatures stand beside near misses: one byte short, one byte changed, or a container
  // with another brand. The "ftyp" literals are split because a hex escape takes every hex digit
  // after it, so "\x18f" would be read as one escape and swallow the f.
  const std::vector<Case> cases = {
      {"png", {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a}, ImageFormat::Png},
      {"png signature cut", {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a}, ImageFormat::Unknown},
      {"exactly BM", bytes_of("BM"), ImageFormat::Bmp},
      {"two other bytes", bytes_of("BN"), ImageFormat::Unknown},
      {"single byte", bytes_of("B"), ImageFormat::Unknown},
      {"empty", {}, ImageFormat::Unknown},
      {"jpeg", {0xff, 0xd8, 0xff}, ImageFormat::Jpeg},
      {"gif87a", bytes_of("GIF87a"), ImageFormat::Gif},
      {"gif89a", bytes_of("GIF89a..."), ImageFormat::Gif},
      {"gif88a", bytes_of("GIF88a"), ImageFormat::Unknown},
      {"bmp longer", bytes_of("BMxxxx"), ImageFormat::Bmp},
      {"tiff little", {'I', 'I', 0x2a, 0}, ImageFormat::Tiff},
      {"tiff big", {'M', 'M', 0, 0x2a}, ImageFormat::Tiff},
      {"tiff wrong order", {'M', 'M', 0x2a, 0}, ImageFormat::Unknown},
      {"webp", bytes_of("RIFF\1\0\0\0WEBP"), ImageFormat::WebP},
      {"riff wave", bytes_of("RIFF\1\0\0\0WAVE"), ImageFormat::Unknown},
      {"heic",
       bytes_of("\0\0\0\x18"
                "ftypheic"),
       ImageFormat::Heif},
      {"mif1",
       bytes_of("\0\0\0\x18"
                "ftypmif1"),
       ImageFormat::Heif},
      {"mp4",
       bytes_of("\0\0\0\x18"
                "ftypisom"),
       ImageFormat::Unknown},
      {"ftyp short",
       bytes_of("\0\0\0\x18"
                "ftyphei"),
       ImageFormat::Unknown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sniff_image_format(c.bytes), c.expected);
  }
}

TEST(PixelSize, CeilingAndClamping) {
  struct Case {
    double w, h, scale;
    PixelSize expected;
  };
  // A NaN side becomes 0 without affecting the other side, while a NaN scale spoils both products
  // and gives 0 x 0. Ordinary values round up after scaling: 10.2 * 2 = 20.4 becomes 21, and 0.01
  // becomes 1. 1e12 is held at the largest 32-bit unsigned value.
  const double nan = std::nan("");
  const std::vector<Case> cases = {
      {10.2, 10, 2, {21, 20}},
      {10, 10, 1, {10, 10}},
      {0.01, 0.01, 1, {1, 1}},
      {-5, 3, 1, {0, 3}},
      {nan, 4, 1, {0, 4}},
      {4, 4, nan, {0, 0}},
      {1e12, 1, 1, {4294967295u, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << " x " << c.h << " @ " << c.scale);
    EXPECT_EQ(pixel_size(c.w, c.h, c.scale), c.expected);
  }
}

// Headers that declare huge or impossible images; each must be refused before decoding.
TEST(DecodeImage, RefusesBombsAndBrokenHeadersBeforeDecoding) {
  Bytes png_bomb = png_of(4, 4, 0xff0000ff);
  // Only the IHDR width and height change and the chunk's checksum is left stale, so a full decode
  // would fail as well. The direct check_image_bounds expectation below is what ties the refusal
  // to the check made before decoding.
  put_be32(png_bomb, 16, 100000);
  put_be32(png_bomb, 20, 100000);
  Bytes png_square_bomb = png_of(4, 4, 0xff0000ff);
  // 30000 * 30000 is 900 million pixels, which needs a limit on the product besides the limit on
  // each side.
  put_be32(png_square_bomb, 16, 30000);  // each side allowed, the pixel count is not
  put_be32(png_square_bomb, 20, 30000);
  GdkPixbuf* small = solid_pixbuf(8, 8, 0x00ff00ff, false);
  Bytes jpeg_bomb = save(small, "jpeg");
  g_object_unref(small);
  // Patch the frame header (SOF0) to 60000 x 60000.
  for (std::size_t i = 2; i + 9 < jpeg_bomb.size(); ++i) {
    if (jpeg_bomb[i] == 0xff && jpeg_bomb[i + 1] == 0xc0) {
      // After the marker come a two-byte length and one precision byte, so the height starts at i
      // + 5 and the width at i + 7. 0xea60 is 60000.
      jpeg_bomb[i + 5] = 0xea, jpeg_bomb[i + 6] = 0x60;
      jpeg_bomb[i + 7] = 0xea, jpeg_bomb[i + 8] = 0x60;
      break;
    }
  }
  // The logical screen size follows the signature as two little-endian 16-bit numbers, here both
  // 0xffff.
  Bytes gif_bomb = bytes_of("GIF89a\xff\xff\xff\xff\0\0\0");
  // The literal covers the 14-byte file header and the 40-byte info header's own size field. Width
  // and height follow at offset 18 as little-endian 32-bit numbers, and 00 00 01 00 is 65536.
  Bytes bmp_bomb = bytes_of("BM\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0");
  bmp_bomb.insert(bmp_bomb.end(), {0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00});
  // A little-endian file whose directory at offset 8 has two 12-byte entries, tags 256 and 257 for
  // width and height. Each holds one 32-bit value.
  Bytes tiff_bomb = {'I', 'I', 0x2a, 0, 8, 0, 0, 0, 2, 0, 0, 1,
                     4,   0,   1,    0, 0, 0, 0, 0, 1, 0,         // width 65536
                     1,   1,   4,    0, 1, 0, 0, 0, 0, 0, 1, 0};  // height 65536
  // The VP8X chunk stores each canvas side minus one in 24 bits after four bytes of flags, so ff
  // ff ff means 16777216.
  Bytes webp_bomb = bytes_of("RIFF\0\0\0\0WEBPVP8X\x0a\0\0\0\0\0\0\0");
  webp_bomb.insert(webp_bomb.end(), {0xff, 0xff, 0xff, 0xff, 0xff, 0xff});
  Bytes png_cut = png_of(4, 4, 0xff0000ff);
  // Twenty bytes keep the width at offset 16 but end just before the height.
  png_cut.resize(20);
  // Start marker, a four-byte APP0 segment and end marker: well-formed segments, but none that
  // declares a size.
  Bytes jpeg_no_frame = {0xff, 0xd8, 0xff, 0xe0, 0x00, 0x04, 0x00, 0x00, 0xff, 0xd9};
  Bytes png_zero = png_of(4, 4, 0xff0000ff);
  put_be32(png_zero, 16, 0);

  // Holds references, so the byte vectors above must outlive the table of cases.
  struct Case {
    const char* name;
    const Bytes& bytes;
  };
  const std::vector<Case> cases = {
      {"png 100000 x 100000", png_bomb},     {"png 30000 x 30000", png_square_bomb},
      {"jpeg 60000 x 60000", jpeg_bomb},     {"gif 65535 x 65535", gif_bomb},
      {"bmp 65536 x 65536", bmp_bomb},       {"tiff 65536 x 65536", tiff_bomb},
      {"webp 16M x 16M", webp_bomb},         {"png cut in its header", png_cut},
      {"jpeg without frame", jpeg_no_frame}, {"png of width 0", png_zero},
  };
  ImageTable table;
  // Key 7 gets a 3 x 2 image first, so that each refusal under the same key can be shown to leave
  // it in place.
  ASSERT_TRUE(decode_image(table, 1, 7, png_of(3, 2, 0x0000ffff)).info);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(check_image_bounds(c.bytes)) << "declared size accepted";
    const auto event = decode_image(table, 9, 7, c.bytes);
    EXPECT_EQ(event.request, 9u);
    EXPECT_FALSE(event.info);
    // The earlier image under the key is still there.
    ASSERT_TRUE(image_info(table, 7));
    EXPECT_EQ(image_info(table, 7)->width, 3);
  }
}

TEST(DecodeImage, StoresInfoAndKeepsEarlierImageOnFailure) {
  ImageTable table;
  const auto decoded = decode_image(table, 4, 1, png_of(5, 3, 0x11223380));
  ASSERT_TRUE(decoded.info);
  EXPECT_EQ(decoded.request, 4u);
  EXPECT_EQ(*decoded.info, (core::ImageInfo{5, 3, 1, ImageFormat::Png, true}));
  EXPECT_EQ(image_info(table, 1), decoded.info);

  GdkPixbuf* opaque = solid_pixbuf(6, 2, 0x00ff00ff, false);
  const auto jpeg = decode_image(table, 5, 2, save(opaque, "jpeg"));
  g_object_unref(opaque);
  ASSERT_TRUE(jpeg.info);
  EXPECT_EQ(jpeg.info->format, ImageFormat::Jpeg);
  EXPECT_EQ(jpeg.info->width, 6);
  EXPECT_FALSE(jpeg.info->has_alpha);

  // A valid header with a corrupt body: GDK refuses it, nothing is replaced.
  Bytes corrupt = png_of(5, 3, 0x11223380);
  // 33 is the 8-byte signature plus the 25-byte IHDR chunk (length 4, type 4, data 13, checksum
  // 4), so the declared size and its checksum stay intact.
  for (std::size_t i = 33; i < corrupt.size(); ++i) corrupt[i] = 0x5a;
  EXPECT_FALSE(decode_image(table, 6, 1, corrupt).info);
  EXPECT_EQ(image_info(table, 1), decoded.info);
  EXPECT_FALSE(image_info(table, 99));
}

TEST(EncodeTexture, JpegShrinksIntoBoxWithRoundedQuality) {
  ImageTable table;
  GdkPixbuf* big = solid_pixbuf(1000, 500, 0x3366ccff, false);
  ASSERT_TRUE(decode_image(table, 1, 1, save(big, "png")).info);

  // 0.856 is 85.6 percent, which must round to 86 where truncation would give 85. The 100 x 100
  // box limits the width, so the factor is 100 / 1000 and 1000 x 500 becomes 100 x 50.
  EncodeOptions options{0.856, EncodeOptions::Box{100, 100}, ImageFormat::Jpeg};
  const auto shrunk = encode_texture(table, 2, 1, options);
  ASSERT_TRUE(std::holds_alternative<Bytes>(shrunk.result));
  const Bytes& jpeg = std::get<Bytes>(shrunk.result);
  EXPECT_EQ(sniff_image_format(jpeg), ImageFormat::Jpeg);
  GdkPixbuf* back = load(jpeg);
  ASSERT_TRUE(back);
  EXPECT_EQ(gdk_pixbuf_get_width(back), 100);
  EXPECT_EQ(gdk_pixbuf_get_height(back), 50);
  const Px c = pixel(back, 50, 25);
  // JPEG is lossy, so a flat colour may come back a few steps off.
  EXPECT_NEAR(c.r, 0x33, 4);
  EXPECT_NEAR(c.b, 0xcc, 4);
  g_object_unref(back);

  // The quantisation tables are those of quality 86, not its neighbours.
  GdkPixbuf* ref = solid_pixbuf(100, 50, 0x3366ccff, false);
  // Only the tables are compared because they depend on the quality and not on the pixels. The two
  // inequalities below show that neighbouring qualities give different tables, without which this
  // match would prove little.
  EXPECT_EQ(quant_tables(jpeg), quant_tables(save(ref, "jpeg", "86")));
  EXPECT_NE(quant_tables(jpeg), quant_tables(save(ref, "jpeg", "85")));
  EXPECT_NE(quant_tables(jpeg), quant_tables(save(ref, "jpeg", "87")));
  g_object_unref(ref);

  // A larger box never enlarges.
  options.target = EncodeOptions::Box{2000, 2000};
  const auto kept = encode_texture(table, 3, 1, options);
  ASSERT_TRUE(std::holds_alternative<Bytes>(kept.result));
  GdkPixbuf* same = load(std::get<Bytes>(kept.result));
  EXPECT_EQ(gdk_pixbuf_get_width(same), 1000);
  EXPECT_EQ(gdk_pixbuf_get_height(same), 500);
  g_object_unref(same);
  g_object_unref(big);
}

TEST(EncodeTexture, FormatsAndErrorCodes) {
  ImageTable table;
  // An image without a pixbuf copy: only the texture's own encoders can serve it.
  GdkPixbuf* p = solid_pixbuf(4, 4, 0xff000080);
  GdkTexture* texture = gdk_texture_new_for_pixbuf(p);
  g_object_unref(p);
  // The null second argument stands for the missing pixbuf copy. Key 1 can therefore be written as
  // PNG or TIFF, but not scaled into a box or written as JPEG, while key 2 below comes from
  // decode_image and has the copy.
  table.store(1,
              StoredImage(texture, nullptr, core::ImageInfo{4, 4, 1, ImageFormat::Unknown, true}));
  GdkPixbuf* q = solid_pixbuf(4, 4, 0xff000080);
  ASSERT_TRUE(decode_image(table, 1, 2, save(q, "png")).info);
  g_object_unref(q);

  struct Case {
    const char* name;
    std::uint64_t key;
    EncodeOptions options;
    std::optional<ImageFormat> sniffed;  // none: error
    // Compared only when `sniffed` is empty. In these cases 1 means that an image is stored but
    // cannot be written as asked, and 3 that the key holds nothing.
    std::uint8_t error = 0;
  };
  const EncodeOptions::Box box{2, 2};
  const std::vector<Case> cases = {
      {"png, no pixbuf", 1, {std::nullopt, std::nullopt, ImageFormat::Png}, ImageFormat::Png},
      {"tiff, no pixbuf", 1, {std::nullopt, std::nullopt, ImageFormat::Tiff}, ImageFormat::Tiff},
      {"png box, no pixbuf", 1, {std::nullopt, box, ImageFormat::Png}, std::nullopt, 1},
      {"jpeg, no pixbuf", 1, {0.5, std::nullopt, ImageFormat::Jpeg}, std::nullopt, 1},
      {"bmp", 2, {std::nullopt, std::nullopt, ImageFormat::Bmp}, ImageFormat::Bmp},
      {"tiff box", 2, {std::nullopt, box, ImageFormat::Tiff}, ImageFormat::Tiff},
      {"gif", 2, {std::nullopt, std::nullopt, ImageFormat::Gif}, std::nullopt, 1},
      {"webp", 2, {std::nullopt, std::nullopt, ImageFormat::WebP}, std::nullopt, 1},
      {"heif box", 2, {std::nullopt, box, ImageFormat::Heif}, std::nullopt, 1},
      {"nothing stored", 3, {std::nullopt, std::nullopt, ImageFormat::Png}, std::nullopt, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto event = encode_texture(table, 11, c.key, c.options);
    EXPECT_EQ(event.request, 11u);
    if (c.sniffed) {
      ASSERT_TRUE(std::holds_alternative<Bytes>(event.result));
      EXPECT_EQ(sniff_image_format(std::get<Bytes>(event.result)), *c.sniffed);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::uint8_t>(event.result));
      EXPECT_EQ(std::get<std::uint8_t>(event.result), c.error);
    }
  }
}

// The formats offered to the core are exactly those that an image with a pixbuf copy encodes to.
TEST(EncodeTexture, OffersTheFormatsItWrites) {
  const std::vector<ImageFormat> offered = encodable_image_formats();
  // Vectors compare element by element, so the order of the offered formats is fixed here too.
  EXPECT_EQ(offered, (std::vector<ImageFormat>{ImageFormat::Png, ImageFormat::Jpeg,
                                               ImageFormat::Tiff, ImageFormat::Bmp}));
  ImageTable table;
  GdkPixbuf* p = solid_pixbuf(4, 4, 0x336699ff, false);
  ASSERT_TRUE(decode_image(table, 1, 1, save(p, "png")).info);
  g_object_unref(p);
  for (const ImageFormat format :
       {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::WebP, ImageFormat::Gif, ImageFormat::Bmp,
        ImageFormat::Tiff, ImageFormat::Heif}) {
    SCOPED_TRACE(static_cast<int>(format));
    // No quality is given, so JPEG must also encode without one.
    const auto event = encode_texture(table, 2, 1, {std::nullopt, std::nullopt, format});
    const bool written = std::holds_alternative<Bytes>(event.result);
    // Checks both directions: an offered format that fails to encode and an encoded format that is
    // not offered each break the equality.
    EXPECT_EQ(written, std::ranges::find(offered, format) != offered.end());
    if (written) {
      EXPECT_EQ(sniff_image_format(std::get<Bytes>(event.result)), format);
    }
  }
}

// An opaque red square with its corner at the origin. `size` is in drawing units, so the pixels it
// covers depend on the render scale.
core::DrawList red_square(double size) {
  core::DrawList list;
  list.push(core::DrawCommand::Fill{core::Shape::Rect{0, 0, size, size},
                                    core::Paint{core::Paint::Solid{{1, 0, 0, 1}}}});
  return list;
}

TEST(RenderDrawingToImage, ScaledPixelsAndInfo) {
  ImageTable table;
  const auto event = render_drawing_to_image(table, 3, 8, red_square(5), 10.2, 10, 2);
  ASSERT_TRUE(std::holds_alternative<core::ImageInfo>(event.result));
  // The size follows the same rounding as pixel_size, 10.2 * 2 = 20.4 up to 21. The format is
  // Unknown because the image was drawn and not decoded from a file.
  EXPECT_EQ(std::get<core::ImageInfo>(event.result),
            (core::ImageInfo{21, 20, 2, ImageFormat::Unknown, true}));
  EXPECT_EQ(image_info(table, 8), std::get<core::ImageInfo>(event.result));

  const auto png = encode_texture(table, 4, 8, {std::nullopt, std::nullopt, ImageFormat::Png});
  ASSERT_TRUE(std::holds_alternative<Bytes>(png.result));
  const Bytes& bytes = std::get<Bytes>(png.result);
  // Succeeds when the directory already exists. The file written below is not read back here; the
  // checks use the bytes in memory.
  std::filesystem::create_directories(LUMO_TEST_PNG_DIR);
  std::ofstream(std::string(LUMO_TEST_PNG_DIR) + "/drawing_x2.png", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  GdkPixbuf* back = load(bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(gdk_pixbuf_get_width(back), 21);
  EXPECT_EQ(gdk_pixbuf_get_height(back), 20);
  EXPECT_EQ(pixel(back, 0, 0), (Px{255, 0, 0, 255}));
  EXPECT_EQ(pixel(back, 9, 9), (Px{255, 0, 0, 255}));  // 5 units at scale 2 reach pixel 9
  EXPECT_EQ(pixel(back, 10, 10).a, 0);
  // The last pixel of the 21 x 20 image, in the column that exists only because the width was
  // rounded up. Nothing was drawn there, so it stays transparent.
  EXPECT_EQ(pixel(back, 20, 19).a, 0);
  g_object_unref(back);

  // A pixbuf copy exists, so the image also encodes through the pixbuf path.
  const auto jpeg =
      encode_texture(table, 5, 8, {0.9, EncodeOptions::Box{10, 10}, ImageFormat::Jpeg});
  EXPECT_TRUE(std::holds_alternative<Bytes>(jpeg.result));
}

TEST(RenderDrawingToImage, OversizeIsAnErrorAndStoresNothing) {
  ImageTable table;
  // 3e9 fits in 32 unsigned bits, so pixel_size would not clamp it, but it exceeds the signed
  // maximum of 2147483647.
  const auto too_large = render_drawing_to_image(table, 1, 2, red_square(1), 3e9, 1, 1);
  ASSERT_TRUE(std::holds_alternative<core::RenderError>(too_large.result));
  EXPECT_EQ(std::get<core::RenderError>(too_large.result).message,
            "number too large to fit in target type");
  // Within the integer range but past what cairo can allocate.
  const auto refused = render_drawing_to_image(table, 1, 2, red_square(1), 100000, 100000, 1);
  ASSERT_TRUE(std::holds_alternative<core::RenderError>(refused.result));
  EXPECT_FALSE(std::get<core::RenderError>(refused.result).message.empty());
  // Both calls above used key 2, so this covers both failures.
  EXPECT_FALSE(image_info(table, 2));
}

TEST(ExportPdf, PageTreesOfZeroOneAndThreePages) {
  struct Case {
    const char* name;
    std::vector<PdfPage> pages;
    int count;
    // The expected page boxes in page order, each as left, bottom, right and top.
    std::vector<std::string> boxes;
  };
  const std::vector<Case> cases = {
      // Cairo finishes a document without pages with one blank page of the surface's 1 x 1 size.
      {"no pages", {}, 1, {"0 0 1 1"}},
      {"one", {{red_square(20), 200, 100}}, 1, {"0 0 200 100"}},
      {"three sizes",
       {{red_square(5), 100, 50}, {core::DrawList{}, 300, 400}, {red_square(9), 612, 792}},
       3,
       {"0 0 100 50", "0 0 300 400", "0 0 612 792"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto event = export_pdf(21, c.pages, PdfMetadata{"Quotes", "Tickora"});
    EXPECT_EQ(event.request, 21u);
    ASSERT_TRUE(std::holds_alternative<Bytes>(event.result));
    const Bytes& pdf = std::get<Bytes>(event.result);
    // Built from iterators because a PDF is binary and may contain NULs, at which a C string would
    // end.
    const std::string text(pdf.begin(), pdf.end());
    EXPECT_TRUE(text.starts_with("%PDF-"));
    EXPECT_NE(text.find("%%EOF"), std::string::npos) << "document not finished";
    const PdfShape shape = read_pdf(pdf);
    EXPECT_EQ(shape.count, c.count);
    EXPECT_EQ(shape.boxes, c.boxes);
    // Metadata may sit inside a compressed stream, so the text is searched after inflating. The
    // parentheses are PDF's delimiters for a literal string.
    EXPECT_NE(inflated_pdf_text(text).find("(Quotes)"), std::string::npos);
  }
}

TEST(ExportPdf, MetadataWithNulIsRefused) {
  const std::vector<PdfPage> pages = {{red_square(5), 10, 10}};
  // The explicit length 3 keeps the embedded NUL; without it the string would end at "a". Cairo
  // takes metadata as C strings, which cannot carry a NUL, so the export must report an error
  // instead of a shortened title.
  const auto event = export_pdf(1, pages, PdfMetadata{std::string("a\0b", 3), std::nullopt});
  ASSERT_TRUE(std::holds_alternative<core::RenderError>(event.result));
  EXPECT_NE(std::get<core::RenderError>(event.result).message.find("NUL"), std::string::npos);
}

}  // namespace
}  // namespace lumo::gtk
