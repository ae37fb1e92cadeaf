// The PNG reader against libpng: a corpus of every accepted colour type, bit depth and filter
// written by libpng's own writer, a capture of a real window, and every refusal with its text.
#include "png.hpp"

#include <adwaita.h>
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lumo/gtk/capture.hpp"

namespace lumo::script {
namespace {

using Bytes = std::vector<std::uint8_t>;
using png_detail::BitReader;

// ---- Writing PNGs: libpng's writer for the corpus, chunks by hand for malformed files. ----

struct WriteOptions {
  // The corpus test fills this struct by position, so the order of the fields must stay in step
  // with its initializer.
  int colour_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  int filters = PNG_ALL_FILTERS;
  int level = 6;
  int strategy = Z_DEFAULT_STRATEGY;
};

// libpng hands back the pointer given to png_set_write_fn, here the output vector, and each call
// appends to it.
void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// Output in memory needs no flushing, but a function has to be given: with a null pointer libpng
// falls back to its own flush, which treats the io pointer as a FILE.
void flush_nothing(png_structp) {}

// The default stands for RGB with alpha, the remaining type in the corpus. Palette files are built
// by hand elsewhere and do not come through here.
std::size_t channels_of(int colour_type) {
  switch (colour_type) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    default: return 4;
  }
}

// Samples as the file stores them (16-bit big-endian), rows without filter bytes.
Bytes libpng_write(std::uint32_t width, std::uint32_t height, const WriteOptions& options,
                   const Bytes& samples) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back to this point, so every call below relies on it. The
  // branch frees both structs before it leaves.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write the image";
    return {};
  }
  png_set_write_fn(png, &out, &append_bytes, &flush_nothing);
  png_set_IHDR(png, info, width, height, options.bit_depth, options.colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, options.filters);
  png_set_compression_level(png, options.level);
  png_set_compression_strategy(png, options.strategy);
  png_write_info(png, info);
  // Whole bytes per sample, so this holds for depths 8 and 16 only. A 16-bit RGB row 37 pixels
  // wide takes 37 * 3 * 2 = 222 bytes.
  const std::size_t row_bytes = width * channels_of(options.colour_type) * (options.bit_depth / 8);
  for (std::uint32_t y = 0; y < height; ++y) {
    png_write_row(png, const_cast<png_bytep>(samples.data() + y * row_bytes));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

// Borrows the file's bytes, which must outlive the reading, and remembers how far libpng has got.
struct ReadCursor {
  const Bytes* bytes;
  std::size_t at = 0;
};

void read_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* cursor = static_cast<ReadCursor*>(png_get_io_ptr(png));
  // Written as a subtraction because at never passes the size, so it cannot wrap. png_error does
  // not return; it jumps to the setjmp in libpng_read, which then yields nullopt.
  if (cursor->bytes->size() - cursor->at < length) png_error(png, "read past the end");
  std::memcpy(data, cursor->bytes->data() + cursor->at, length);
  cursor->at += length;
}

// libpng's reading of the file as 8-bit RGBA, 16-bit samples cut to their high byte.
std::optional<DecodedImage> libpng_read(const Bytes& file) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ReadCursor cursor{&file};
  DecodedImage image;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  png_set_read_fn(png, &cursor, &read_bytes);
  png_read_info(png, info);
  image.width = png_get_image_width(png, info);
  image.height = png_get_image_height(png, info);
  // The type stored in the file decides which conversions to request, so it is read before any of
  // them is applied.
  const int type = png_get_color_type(png, info);
  // Drops the low byte without rounding, which is the rule the decoder under test is held to.
  png_set_strip_16(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  // Types without the alpha bit get an opaque 0xff after each pixel, so that every file comes out
  // with four bytes a pixel.
  if ((type & PNG_COLOR_MASK_ALPHA) == 0) png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  // Has to follow the requests above: it makes the row layout reflect them, and the rows are read
  // into that layout below.
  png_read_update_info(png, info);
  // Widened to size_t first, so the product is not computed in 32 bits.
  image.pixels.resize(std::size_t{image.width} * image.height * 4);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    png_read_row(png, image.pixels.data() + std::size_t{y} * image.width * 4, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

// Gradients with noise, so that every filter has something to predict.
Bytes test_samples(std::uint32_t width, std::uint32_t height, std::size_t bytes_per_pixel,
                   unsigned seed) {
  // The engine's output is fixed by its seed and used directly, so a failing image can be produced
  // again from the same seed.
  std::mt19937 random(seed);
  Bytes samples(std::size_t{width} * height * bytes_per_pixel);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      for (std::size_t k = 0; k < bytes_per_pixel; ++k) {
        const unsigned noise = random() % 7;
        // The sum is cut to its low eight bits. At x 36, y 22, k 7 and noise 6 it is 108 + 110 +
        // 280 + 6 = 504, stored as 248.
        samples[(std::size_t{y} * width + x) * bytes_per_pixel + k] =
            static_cast<std::uint8_t>(x * 3 + y * 5 + k * 40 + noise);
      }
    }
  }
  return samples;
}

// Appends the most significant byte first, the order PNG uses for its integers: 13 becomes 0, 0,
// 0, 13.
void put32(Bytes& out, std::uint32_t value) {
  out.insert(out.end(),
             {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
              static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

// Every hand-built file starts with these eight bytes; the refusal cases shorten them to seven or
// change one.
const Bytes kSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The length field counts the data alone, without type and CRC, so a 13-byte IHDR becomes a chunk
// of 4 + 4 + 13 + 4 = 25 bytes. Without the CRC the chunk is valid only as the end of a file.
Bytes chunk(std::string_view type, const Bytes& data, bool with_crc = true) {
  Bytes out;
  put32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  if (with_crc) {
    // The CRC covers the type and the data but not the length, so the second call carries on from
    // the first one's result.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    put32(out, static_cast<std::uint32_t>(crc));
  }
  return out;
}

Bytes ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t type,
           std::uint8_t interlace = 0) {
  Bytes data;
  put32(data, width);
  put32(data, height);
  // Completes the 13 bytes: depth, colour type, then zero for both the compression and the filter
  // method, and the interlace flag.
  data.insert(data.end(), {depth, type, 0, 0, interlace});
  return data;
}

Bytes zlib_compress(const Bytes& raw) {
  // The variable goes in as the room available and comes back as the length written, which is why
  // the buffer is cut to it afterwards.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
  out.resize(size);
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A whole file around filtered rows (filter bytes included), compressed by zlib.
Bytes file_with_rows(const Bytes& header, const Bytes& filtered) {
  // Takes the rows as they are, so a test can pass wrong filter types or too few bytes inside an
  // otherwise well-formed file.
  return concat({kSignature, chunk("IHDR", header), chunk("IDAT", zlib_compress(filtered)),
                 chunk("IEND", {})});
}

// Writes DEFLATE bits: header fields least significant bit first, Huffman codes most significant
// bit first, as RFC 1951 packs them.
class BitWriter {
 public:
  // Lowest bit first: bits(6, 4) puts out 0, 1, 1, 0.
  void bits(std::uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) put((value >> i) & 1U);
  }
  // Highest bit first: code(0b1110, 4) puts out 1, 1, 1, 0. The loop tests i before lowering it,
  // so the unsigned counter ends properly at zero.
  void code(std::uint32_t value, unsigned length) {
    for (unsigned i = length; i-- > 0;) put((value >> i) & 1U);
  }
  // The fixed code of a literal/length symbol.
  void fixed(unsigned symbol) {
    // The four ranges have codes of 8, 9, 7 and 8 bits. 'x' is 120 and becomes 0x30 + 120 = 0xA8
    // in 8 bits, the end marker 256 becomes 0 in 7 bits, and 285 becomes 0xC5 in 8 bits. Symbols
    // 286 and 287 also get codes here, which the error cases need.
    if (symbol < 144) {
      code(0x30 + symbol, 8);
    } else if (symbol < 256) {
      code(0x190 + symbol - 144, 9);
    } else if (symbol < 280) {
      code(symbol - 256, 7);
    } else {
      code(0xC0 + symbol - 280, 8);
    }
  }
  // The unused high bits of the last byte are zero, and a reader will see them as further input.
  [[nodiscard]] Bytes done() const { return bytes_; }

 private:
  void put(unsigned bit) {
    // A new byte is opened only when a bit is about to be written, so a stream ending on a byte
    // boundary has no empty byte after it.
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (bit << used_));
    used_ = (used_ + 1) % 8;
  }
  Bytes bytes_;
  unsigned used_ = 0;
};

// ---- The corpus: every colour type, depth and filter against libpng. ----

TEST(PngDecode, MatchesLibpngOnEveryColourTypeDepthAndFilter) {
  struct Filter {
    int flags;
    const char* name;
  };
  // A single flag forces that filter on libpng, while the full set lets it pick one for each row.
  const Filter filters[] = {{PNG_FILTER_NONE, "none"},   {PNG_FILTER_SUB, "sub"},
                            {PNG_FILTER_UP, "up"},       {PNG_FILTER_AVG, "average"},
                            {PNG_FILTER_PAETH, "paeth"}, {PNG_ALL_FILTERS, "adaptive"}};
  struct Compression {
    int level;
    int strategy;
    const char* name;
  };
  // Chosen to exercise different DEFLATE blocks: level 0 stores the data, Z_FIXED forbids dynamic
  // codes, and level 9 with the default strategy leaves zlib free to use them.
  const Compression compressions[] = {
      {0, Z_DEFAULT_STRATEGY, "stored"}, {6, Z_FIXED, "fixed"}, {9, Z_DEFAULT_STRATEGY, "dynamic"}};
  const int types[] = {PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_COLOR_TYPE_RGB,
                       PNG_COLOR_TYPE_RGB_ALPHA};
  // A single pixel has no neighbour to the left or above, so the filters must take those as zero;
  // the larger sizes have both.
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {3, 2}, {37, 23}};
  // Raised for each file, so the 4 * 2 * 6 * 3 * 3 = 432 images have their own noise and are the
  // same on every run.
  unsigned seed = 1;
  for (const int type : types) {
    for (const int depth : {8, 16}) {
      for (const Filter& filter : filters) {
        for (const Compression& compression : compressions) {
          for (const auto& [width, height] : sizes) {
            SCOPED_TRACE(testing::Message()
                         << "type " << type << " depth " << depth << " filter " << filter.name
                         << " " << compression.name << " " << width << "x" << height);
            const WriteOptions options{type, depth, filter.flags, compression.level,
                                       compression.strategy};
            const Bytes samples =
                test_samples(width, height, channels_of(type) * (depth / 8), seed++);
            const Bytes file = libpng_write(width, height, options, samples);
            const auto expected = libpng_read(file);
            ASSERT_TRUE(expected);
            const auto decoded = decode_png(file);
            ASSERT_TRUE(decoded) << decoded.error();
            EXPECT_EQ(decoded->width, width);
            EXPECT_EQ(decoded->height, height);
            // libpng's pixels are the reference, not the original samples, because both readers
            // expand to RGBA and cut 16-bit samples in the process.
            EXPECT_EQ(decoded->pixels, expected->pixels);
          }
        }
      }
    }
  }
}

TEST(PngDecode, SixteenBitSamplesKeepTheirHighByte) {
  // Filter 0, then the samples 0x12FF, 0x5601 and 0x9A77. Rounding would turn the first into 0x13;
  // keeping the high byte gives 0x12.
  const Bytes row{0, 0x12, 0xFF, 0x56, 0x01, 0x9A, 0x77};
  const auto decoded = decode_png(file_with_rows(ihdr(1, 1, 16, 2), row));
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_EQ(decoded->pixels, (Bytes{0x12, 0x56, 0x9A, 255}));
}

TEST(PngDecode, ChunkLayoutsThatStillDecode) {
  // One grey-with-alpha pixel row of two pixels.
  const Bytes header = ihdr(2, 1, 8, 4);
  // Filter 0, then the pairs 10, 20 and 30, 40. Each grey value is repeated for red, green and
  // blue, and the second of the pair is the alpha.
  const Bytes rows{0, 10, 20, 30, 40};
  const Bytes stream = zlib_compress(rows);
  const Bytes expected{10, 10, 10, 20, 30, 30, 30, 40};
  // The three added bytes must be ignored: the header's fields are taken from the first 13.
  Bytes long_header = header;
  long_header.insert(long_header.end(), {1, 2, 3});
  // The zlib header is two bytes long, so cutting after one shows that the IDAT chunks are joined
  // before the header is looked at.
  const Bytes first(stream.begin(), stream.begin() + 1);
  const Bytes rest(stream.begin() + 1, stream.end());
  struct Case {
    const char* name;
    Bytes file;
  };
  // Every layout carries the same two pixels, so one expected result serves them all. The replaced
  // IHDR describes an interlaced palette image, which would be refused if it were judged when met
  // and not after the last one.
  const Case cases[] = {
      {"no IEND", concat({kSignature, chunk("IHDR", header), chunk("IDAT", stream)})},
      {"last chunk without its CRC",
       concat({kSignature, chunk("IHDR", header), chunk("IDAT", stream, false)})},
      {"IHDR longer than 13 bytes",
       concat({kSignature, chunk("IHDR", long_header), chunk("IDAT", stream), chunk("IEND", {})})},
      {"IDAT split inside the zlib header, ancillary chunks between",
       concat({kSignature, chunk("IHDR", header), chunk("IDAT", first), chunk("tEXt", {'a', 0}),
               chunk("IDAT", rest), chunk("IEND", {})})},
      {"IDAT before IHDR", concat({kSignature, chunk("IDAT", stream), chunk("IHDR", header)})},
      {"later IHDR replaces an earlier one",
       concat({kSignature, chunk("IHDR", ihdr(9, 9, 1, 3, 1)), chunk("IHDR", header),
               chunk("IDAT", stream)})},
      {"anything after IEND is not read",
       concat({kSignature, chunk("IHDR", header), chunk("IDAT", stream), chunk("IEND", {}),
               Bytes{0, 0, 0, 0xFF, 'j', 'u', 'n', 'k'}})},
      {"longer image data than needed", file_with_rows(header, concat({rows, Bytes(50, 7)}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode_png(c.file);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, 2U);
    EXPECT_EQ(decoded->pixels, expected);
  }
}

TEST(PngDecode, EmptyImagesHaveNoPixels) {
  // Five rows of width 0 are five filter bytes of 9, a value that would be refused if it were
  // read. With height 0 there are no rows and the data is empty.
  for (const auto& [width, height] : {std::pair{0U, 5U}, std::pair{4U, 0U}}) {
    // Width 0 rows still carry a filter byte each, which is never examined.
    const auto decoded = decode_png(file_with_rows(ihdr(width, height, 8, 6), Bytes(height, 9)));
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, width);
    EXPECT_EQ(decoded->height, height);
    EXPECT_TRUE(decoded->pixels.empty());
    EXPECT_FALSE(sample_rgba(*decoded, 0, 0));
  }
}

TEST(PngDecode, SampleAtTheEdges) {
  // Two rows of seven bytes: a filter byte of 0, then two RGB pixels.
  const Bytes rows{0, 1, 2, 3, 4, 5, 6, 0, 7, 8, 9, 10, 11, 12};
  const auto decoded = decode_png(file_with_rows(ihdr(2, 2, 8, 2), rows));
  ASSERT_TRUE(decoded) << decoded.error();
  using Px = std::array<std::uint8_t, 4>;
  EXPECT_EQ(sample_rgba(*decoded, 0, 0), (Px{1, 2, 3, 255}));
  EXPECT_EQ(sample_rgba(*decoded, 1, 1), (Px{10, 11, 12, 255}));
  // Column 1 of row 0, which fixes the argument order as x and then y; swapped, it would give 7,
  // 8, 9.
  EXPECT_EQ(sample_rgba(*decoded, 1, 0), (Px{4, 5, 6, 255}));
  EXPECT_FALSE(sample_rgba(*decoded, 2, 0));
  EXPECT_FALSE(sample_rgba(*decoded, 0, 2));
  // The coordinates have to be compared with the size before an offset is computed, because
  // multiplying such values would wrap around.
  EXPECT_FALSE(sample_rgba(*decoded, UINT64_MAX, UINT64_MAX));
}

// ---- Refusals: every malformed or unsupported file gives its text. ----

TEST(PngDecode, RefusalsGiveTheirTexts) {
  // Two grey pixels of one byte, so the filtered data needs exactly three bytes: the filter and
  // two samples. The short and overlong cases are measured against that.
  const Bytes header = ihdr(2, 1, 8, 0);
  const Bytes good_stream = zlib_compress({0, 1, 2});
  Bytes short_header = header;
  short_header.pop_back();
  const auto with_stream = [&](const Bytes& stream) {
    return concat({kSignature, chunk("IHDR", header), chunk("IDAT", stream), chunk("IEND", {})});
  };
  // The image data is well-formed in each of these, so the refusal comes from the header, or from
  // the data being too short for the size it declares.
  const auto with_header = [&](const Bytes& h) {
    return concat({kSignature, chunk("IHDR", h), chunk("IDAT", good_stream)});
  };
  Bytes huge_chunk = concat({kSignature, chunk("IHDR", header)});
  // Declares 4294967280 bytes where three follow. Adding such a length to an offset in 32 bits
  // would wrap and make the chunk seem to fit.
  put32(huge_chunk, 0xFFFFFFF0U);
  huge_chunk.insert(huge_chunk.end(), {'I', 'D', 'A', 'T', 1, 2, 3});
  Bytes wrong_signature = with_stream(good_stream);
  wrong_signature[1] = 'Q';
  Bytes truncated_stream = good_stream;
  // Leaves the two-byte zlib header and two bytes of DEFLATE data, so the stream starts properly
  // and then stops.
  truncated_stream.resize(4);

  struct Case {
    const char* name;
    Bytes file;
    const char* error;
  };
  // Files with two faults fix the order of the checks: an interlaced palette image is reported as
  // interlaced. The pixel cap is 8192 * 8192 = 67108864 and bounds the height on its own too, as
  // the case without columns shows. The byte cap is 268435456: 4096 * 8192 * 8 meets it exactly
  // and passes, while 4097 columns go over. The inflate limit is 3 + 65536 = 65539.
  const Case cases[] = {
      {"7 bytes", Bytes(kSignature.begin(), kSignature.begin() + 7), "not a PNG"},
      {"wrong signature", wrong_signature, "not a PNG"},
      {"signature alone", kSignature, "no IHDR"},
      {"15 bytes", concat({kSignature, Bytes(7, 0)}), "no IHDR"},
      {"no IHDR chunk", concat({kSignature, chunk("IDAT", good_stream), chunk("IEND", {})}),
       "no IHDR"},
      {"ihdr in lower case",
       concat({kSignature, chunk("ihdr", header), chunk("IDAT", good_stream)}), "no IHDR"},
      {"IHDR of 12 bytes", with_header(short_header), "short IHDR"},
      {"chunk past the end after a whole IHDR", huge_chunk, "truncated PNG chunk"},
      {"IHDR past the end", concat({kSignature, Bytes{0, 0, 0, 13, 'I', 'H', 'D', 'R', 0}}),
       "truncated PNG chunk"},
      {"interlaced palette", with_header(ihdr(2, 1, 8, 3, 1)), "interlaced PNG"},
      {"palette", with_header(ihdr(2, 1, 8, 3)), "PNG color type 3"},
      {"colour type 1", with_header(ihdr(2, 1, 8, 1)), "PNG color type 1"},
      {"colour type 5", with_header(ihdr(2, 1, 8, 5)), "PNG color type 5"},
      {"colour type 7", with_header(ihdr(2, 1, 8, 7)), "PNG color type 7"},
      {"depth 1", with_header(ihdr(2, 1, 1, 0)), "PNG bit depth 1"},
      {"depth 2", with_header(ihdr(2, 1, 2, 0)), "PNG bit depth 2"},
      {"depth 4", with_header(ihdr(2, 1, 4, 6)), "PNG bit depth 4"},
      {"no IDAT", concat({kSignature, chunk("IHDR", header), chunk("IEND", {})}), "empty IDAT"},
      {"one byte of IDAT", with_stream({0x78}), "empty IDAT"},
      {"zlib header only", with_stream({0x78, 0x9C}), "deflate data ran out"},
      {"stream cut short", with_stream(truncated_stream), "deflate data ran out"},
      {"one byte short of the rows", file_with_rows(header, {0, 1}), "short image data"},
      {"filter 5", file_with_rows(header, {5, 1, 2}), "PNG filter 5"},
      {"filter 5 in the second row", file_with_rows(ihdr(2, 2, 8, 0), {4, 1, 2, 5, 3, 4}),
       "PNG filter 5"},
      {"filter 255", file_with_rows(header, {255, 1, 2}), "PNG filter 255"},
      // Sizes over the cap are refused before anything is inflated: a 1.5 MB file can declare
      // 20000 x 20000 pixels and inflate to them.
      {"huge declared size",
       concat({kSignature, chunk("IHDR", ihdr(0xFFFFFFFFU, 0xFFFFFFFFU, 16, 6)),
               chunk("IDAT", good_stream)}),
       "PNG image too large: 4294967295 x 4294967295 is over 67108864 pixels"},
      {"huge width, one row", file_with_rows(ihdr(0xFFFFFFFFU, 1, 16, 6), {0, 1, 2}),
       "PNG image too large: 4294967295 x 1 is over 67108864 pixels"},
      {"20000 x 20000", with_header(ihdr(20000, 20000, 8, 0)),
       "PNG image too large: 20000 x 20000 is over 67108864 pixels"},
      {"no columns, too many rows", with_header(ihdr(0, 67108865, 8, 0)),
       "PNG image too large: 0 x 67108865 is over 67108864 pixels"},
      {"at the cap, then its data is short", with_header(ihdr(8192, 8192, 8, 0)),
       "short image data"},
      {"one pixel over", with_header(ihdr(8193, 8192, 8, 0)),
       "PNG image too large: 8193 x 8192 is over 67108864 pixels"},
      // Wide samples are bounded by their bytes too: 16-bit RGBA at the pixel cap would decode
      // to 512 MiB of samples. Refused before anything is inflated, like a size over the cap.
      {"16-bit RGBA at the pixel cap", with_header(ihdr(8192, 8192, 16, 6)),
       "PNG image too large: 8192 x 8192 at 8 bytes a pixel is over 268435456 bytes"},
      {"16-bit RGB at the pixel cap", with_header(ihdr(8192, 8192, 16, 2)),
       "PNG image too large: 8192 x 8192 at 6 bytes a pixel is over 268435456 bytes"},
      {"16-bit grey and alpha at the pixel cap, then its data is short",
       with_header(ihdr(8192, 8192, 16, 4)), "short image data"},
      {"8-bit RGBA at the pixel cap, then its data is short", with_header(ihdr(8192, 8192, 8, 6)),
       "short image data"},
      {"16-bit RGBA at the byte cap, then its data is short", with_header(ihdr(4096, 8192, 16, 6)),
       "short image data"},
      {"16-bit RGBA one column over the byte cap", with_header(ihdr(4097, 8192, 16, 6)),
       "PNG image too large: 4097 x 8192 at 8 bytes a pixel is over 268435456 bytes"},
      // A small image whose data inflates far past its size stops at the image's bytes and a
      // slack of 64 KiB (a 2 x 1 grey image needs 3).
      {"data that inflates past the image", file_with_rows(header, Bytes(10 << 20, 0)),
       "deflate output over 65539 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode_png(c.file);
    // The error may be read only when there is no image, so a file that decodes ends the test
    // here.
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error(), c.error);
  }
}

// ---- The inflater on hand-built streams. ----

Bytes fixed_block(std::initializer_list<std::pair<unsigned, std::pair<unsigned, unsigned>>> items) {
  // Each item: a literal/length symbol, then (for a length) its extra bits and the distance code.
  BitWriter w;
  // One final-block bit, then block type 1, which selects the fixed codes.
  w.bits(1, 1);
  w.bits(1, 2);
  for (const auto& [symbol, distance] : items) {
    w.fixed(symbol);
    // Only the distance code is written, with no extra bits for length or distance. Items must
    // therefore use length symbols that have none, such as 257, 258 or 285, and distance codes 0
    // to 3.
    if (symbol > 256) w.code(distance.second, 5);
  }
  // Symbol 256 ends the block; without it the reader would go on into the padding.
  w.fixed(256);
  return w.done();
}

TEST(Inflate, HandBuiltStreams) {
  // A stored block of LEN 0 whose NLEN is not its complement, then a stored final block.
  Bytes stored{0x00, 0x00, 0x00, 0x12, 0x34, 0x01, 0x03, 0x00, 0xFC, 0xFF, 'a', 'b', 'c'};
  // The first block is neither final nor has any data, and its mismatched NLEN is accepted. The
  // second has LEN 3 and supplies the whole output.
  auto out = inflate(stored);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, (Bytes{'a', 'b', 'c'}));

  // 'x', then length 258 at distance 1: the last byte repeated 258 times.
  out = inflate(fixed_block({{'x', {0, 0}}, {285, {0, 0}}}));
  ASSERT_TRUE(out) << out.error();
  // One literal and 258 copies make 259. Each copied byte becomes the source of the next, so the
  // copy has to run byte by byte.
  EXPECT_EQ(*out, Bytes(259, 'x'));

  // Distance 2 after two bytes copies from the first byte, overlapping its own output.
  out = inflate(fixed_block({{'a', {0, 0}}, {'b', {0, 0}}, {258, {0, 1}}}));
  ASSERT_TRUE(out) << out.error();
  // Symbol 258 is length 4 and distance code 1 is distance 2, so 2 + 4 = 6 bytes come out, the
  // last two copied from bytes that the same copy wrote.
  EXPECT_EQ(*out, (Bytes{'a', 'b', 'a', 'b', 'a', 'b'}));

  // Input after the final block is ignored.
  Bytes trailing = fixed_block({{'q', {0, 0}}});
  trailing.insert(trailing.end(), {0xFF, 0xFF, 0xFF});
  out = inflate(trailing);
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, Bytes{'q'});
}

// A dynamic block header whose code-length code gives 0, 16, 17 and 18 two bits each.
BitWriter dynamic_header() {
  BitWriter w;
  // The final-block bit, then type 2, which announces code lengths stored in the stream.
  w.bits(1, 1);
  w.bits(2, 2);
  w.bits(0, 5);  // 257 literal/length codes
  w.bits(0, 5);  // 1 distance code
  w.bits(0, 4);  // 4 code-length code lengths: for 16, 17, 18 and 0
  // Four lengths of two bits use up the code completely. Codes go by symbol number, so 0 is 00, 16
  // is 01, 17 is 10 and 18 is 11; the tests write 16 as code(1, 2) and 18 as code(3, 2).
  for (int i = 0; i < 4; ++i) w.bits(2, 3);
  return w;
}

TEST(Inflate, ErrorsInStreamOrder) {
  BitWriter repeat_first = dynamic_header();
  repeat_first.code(1, 2);  // 16 before any length
  repeat_first.bits(0, 2);
  // The header announces 257 + 1 = 258 lengths. Each run is 11 + 127 = 138 zeros, so the second
  // would reach 276.
  BitWriter too_many = dynamic_header();
  too_many.code(3, 2);  // 18: 138 zeros
  too_many.bits(127, 7);
  too_many.code(3, 2);  // 18: 138 more, past 258
  too_many.bits(127, 7);
  // The header takes 1 + 2 + 5 + 5 + 4 + 12 = 29 bits, which leaves three zero bits of padding in
  // the fourth byte. They hold one more length code, and the next one runs out of input.
  BitWriter cut_in_header = dynamic_header();
  // Fixed distance codes stop at 29: code 11110 plus ten more bits matches nothing.
  BitWriter unmatched;
  unmatched.bits(1, 1);
  unmatched.bits(1, 2);
  unmatched.fixed('a');
  // Symbol 257 is a length, so the reader expects a distance code next.
  unmatched.fixed(257);
  unmatched.code(0b11110, 5);
  // With the five bits above this makes 15, the longest a code may be, so the failure is an
  // unmatched code and not the end of the input.
  unmatched.bits(0, 10);
  // Distance symbol 30 needs a dynamic block with 32 distance codes: 'a', 256 and 257 get five
  // bits each, distances 30 and 31 too, everything else nothing.
  BitWriter distance_30;
  distance_30.bits(1, 1);
  distance_30.bits(2, 2);
  distance_30.bits(1, 5);   // 258 literal/length codes
  distance_30.bits(31, 5);  // 32 distance codes
  distance_30.bits(6, 4);   // 10 code-length code lengths: 18 and 5 one bit each
  // The lengths come in the order 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, so the ones stand for 18 and
  // 5. By symbol number, 5 gets the code 0 and 18 the code 1.
  for (const unsigned length : {0, 0, 1, 0, 0, 0, 0, 0, 0, 1}) distance_30.bits(length, 3);
  // Symbol 18 stands for 11 to 138 zeros and stores the run less 11 in seven bits, so run must
  // stay in that range.
  const auto zeros = [&](unsigned run) {
    distance_30.code(1, 1);
    distance_30.bits(run - 11, 7);
  };
  const auto five = [&] { distance_30.code(0, 1); };
  // Zeros for symbols 0 to 96, which puts the next length on 'a', number 97.
  zeros(97);
  five();  // 'a'
  // Symbols 98 to 255 need 158 zeros, more than one run can hold, hence 138 and 20.
  zeros(138);
  zeros(20);
  five();  // 256
  five();  // 257
  // Distances 0 to 29 get no code. In all, 97 + 1 + 158 + 2 + 30 + 2 = 290 lengths are written,
  // matching the announced 258 + 32.
  zeros(30);
  five();                  // distance 30
  five();                  // distance 31
  // With equal lengths the codes follow symbol order: 'a' is 0, 256 is 1 and 257 is 2. In the
  // distance table, 30 is 0 and 31 is 1.
  distance_30.code(0, 5);  // 'a'
  distance_30.code(2, 5);  // 257: length 4
  distance_30.code(0, 5);  // distance symbol 30

  struct Case {
    const char* name;
    Bytes stream;
    const char* error;
  };
  // Byte 0x07 is a final block with type bits 11. The first stored case has three of the four
  // length bytes, the second declares five data bytes and has two. For the distance past the
  // output, one byte exists and distance code 1 asks for the second last.
  const Case cases[] = {
      {"nothing", {}, "deflate data ran out"},
      {"block type 3", {0x07}, "bad deflate block type"},
      {"stored header cut short", {0x01, 0x05, 0x00, 0xFA}, "short stored block"},
      {"stored data cut short", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'a', 'b'}, "short stored block"},
      {"not final and nothing after", {0x00, 0x00, 0x00, 0xFF, 0xFF}, "deflate data ran out"},
      {"length symbol 286", fixed_block({{'a', {0, 0}}, {286, {0, 0}}}), "bad length code"},
      {"length symbol 287", fixed_block({{'a', {0, 0}}, {287, {0, 0}}}), "bad length code"},
      {"distance symbol 30", distance_30.done(), "bad distance code"},
      {"fixed distance code 30", unmatched.done(), "bad Huffman code"},
      {"distance one past the output", fixed_block({{'a', {0, 0}}, {257, {0, 1}}}),
       "distance before the start"},
      {"repeat first", repeat_first.done(), "repeat with no previous length"},
      {"too many lengths", too_many.done(), "too many code lengths"},
      {"dynamic header cut short", cut_in_header.done(), "deflate data ran out"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto out = inflate(c.stream);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error(), c.error);
  }
}

TEST(Inflate, HuffmanTablesAndSymbols) {
  // Lengths 3 3 3 3 3 2 4 4 (RFC 1951's example): canonical codes by length, then by symbol.
  const Bytes lengths{3, 3, 3, 3, 3, 2, 4, 4};
  const auto table = png_detail::build_huffman_table(lengths);
  // count[n] is the number of codes that are n bits long, and symbols lists the symbols in the
  // order of their codes.
  EXPECT_EQ(table.count[2], 1);
  EXPECT_EQ(table.count[3], 5);
  EXPECT_EQ(table.count[4], 2);
  EXPECT_EQ(table.symbols, (std::vector<std::uint16_t>{5, 0, 1, 2, 3, 4, 6, 7}));
  // Code 1110 is symbol 6 (F in the RFC's table), written most significant bit first.
  BitWriter w;
  w.code(0b1110, 4);
  // Code 00 is the only one of two bits and belongs to symbol 5. Written after the first code, it
  // shows that the reader continues at the bit where the last symbol ended.
  w.code(0b00, 2);
  const Bytes bits = w.done();
  BitReader reader{.bytes = bits};
  EXPECT_EQ(png_detail::decode_symbol(table, reader), 6);
  EXPECT_EQ(png_detail::decode_symbol(table, reader), 5);

  // A table without codes matches nothing in 15 bits; running out of input comes first.
  const auto empty = png_detail::build_huffman_table(Bytes(4, 0));
  // Sixteen bits, one more than the longest code, so the search reaches its limit before the input
  // ends.
  const Bytes zeros{0, 0};
  BitReader long_enough{.bytes = zeros};
  EXPECT_EQ(png_detail::decode_symbol(empty, long_enough).error(), "bad Huffman code");
  // Eight bits end before the 15-bit limit is reached, so the same empty table now gives the other
  // error.
  const Bytes one{0};
  BitReader too_short{.bytes = one};
  EXPECT_EQ(png_detail::decode_symbol(empty, too_short).error(), "deflate data ran out");
}

// ---- A capture of a real window. ----

TEST(PngDecode, MatchesLibpngOnAWindowCapture) {
  // Also initialises GTK, so this test needs a display to run on.
  adw_init();
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_string(
      css,
      ".png-grad { background-image: linear-gradient(135deg, rgba(255,0,0,0.6), #0a8, "
      "rgba(20,40,200,0.3)); }");
  gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css),
                                             GTK_STYLE_PROVIDER_PRIORITY_USER);
  // The display holds its own reference to the provider, so the styles stay in force after this
  // one is released.
  g_object_unref(css);
  GtkWidget* window = gtk_window_new();
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
  gtk_widget_add_css_class(box, "png-grad");
  // A minimum size for the box, which is why the capture must be at least 320 pixels wide below.
  gtk_widget_set_size_request(box, 320, 200);
  gtk_box_append(GTK_BOX(box), gtk_label_new("Quotes 1 234,56 — ▲ 2.5 %"));
  gtk_box_append(GTK_BOX(box), gtk_button_new_with_label("Refresh"));
  GtkWidget* entry = gtk_entry_new();
  gtk_editable_set_text(GTK_EDITABLE(entry), "EURUSD");
  gtk_box_append(GTK_BOX(box), entry);
  gtk_box_append(GTK_BOX(box), gtk_check_button_new_with_label("Follow"));
  gtk_window_set_child(GTK_WINDOW(window), box);
  gtk_window_present(GTK_WINDOW(window));
  // Presenting only requests the window; size and mapping arrive while the main loop runs. Each
  // iteration may block until there is an event, so the loop does not spin.
  while (gtk_widget_get_width(box) == 0 || !gtk_widget_get_mapped(box)) {
    g_main_context_iteration(nullptr, true);
  }
  const auto png = lumo::gtk::snapshot_widget_png(window);
  // Destroyed before the checks, because a failing ASSERT returns at once and would leave the
  // window open.
  gtk_window_destroy(GTK_WINDOW(window));
  ASSERT_TRUE(png) << png.error();
  const Bytes file(png->begin(), png->end());
  const auto expected = libpng_read(file);
  ASSERT_TRUE(expected);
  const auto decoded = decode_png(file);
  ASSERT_TRUE(decoded) << decoded.error();
  EXPECT_GE(decoded->width, 320U);
  EXPECT_EQ(decoded->width, expected->width);
  EXPECT_EQ(decoded->height, expected->height);
  // Real widget content has no pixel values known in advance, so agreement with libpng on the same
  // bytes is the test.
  EXPECT_EQ(decoded->pixels, expected->pixels);
}

}  // namespace
}  // namespace lumo::script
