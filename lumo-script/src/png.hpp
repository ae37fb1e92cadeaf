#pragma once
// The automation host's own PNG reader: captures decoded to 8-bit RGBA for pixel checks.
//
// It reads the subset of PNG that window captures use (non-interlaced greyscale, greyscale with
// alpha, truecolour and truecolour with alpha, 8 or 16 bits per sample) and carries its own
// DEFLATE decompressor. Every function is a pure function of its input; failures come back as
// short texts and nothing here throws or logs.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lumo::script {

struct DecodedImage {
  // 4 bytes a pixel (red, green, blue, alpha, not premultiplied), rows top to bottom without gaps;
  // exactly width x height x 4 bytes.
  std::vector<std::uint8_t> pixels;
  // The image header's values as stored (zero is accepted).
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The largest image decode_png builds, in pixels (a 8192 x 8192 capture; 256 MiB of RGBA). A
// header may declare up to 2^64 pixels in a few bytes, and a small file may inflate a thousand
// times over, so the size is refused before anything is inflated.
inline constexpr std::uint64_t kMaxPngPixels = std::uint64_t{1} << 26;
// The most sample bytes an image may hold (its rows without their filter bytes): the RGBA bytes of
// an image at the pixel cap. Wide samples at the pixel cap would hold up to 512 MiB, decoded twice
// over before the RGBA copy is made, so an image is refused by its bytes as by its pixels.
inline constexpr std::uint64_t kMaxPngImageBytes = kMaxPngPixels * 4;
// How far the image data may inflate past what the image needs before decoding gives up.
inline constexpr std::size_t kPngInflateSlack = 1 << 16;

// Decodes a whole PNG file, or gives the reason it cannot ("not a PNG", "PNG color type 3", ...,
// "PNG image too large: ..." for an image over kMaxPngPixels or kMaxPngImageBytes).
[[nodiscard]] std::expected<DecodedImage, std::string> decode_png(
    std::span<const std::uint8_t> bytes);

// The pixel at (x, y) as red, green, blue, alpha; none outside the image.
[[nodiscard]] std::optional<std::array<std::uint8_t, 4>> sample_rgba(const DecodedImage& image,
                                                                     std::uint64_t x,
                                                                     std::uint64_t y);

// Decompresses a raw DEFLATE stream (no zlib header) up to the end of its final block; a stream
// that would write more than `max_output` bytes fails with "deflate output over {} bytes".
[[nodiscard]] std::expected<std::vector<std::uint8_t>, std::string> inflate(
    std::span<const std::uint8_t> bytes,
    std::size_t max_output = std::numeric_limits<std::size_t>::max());

namespace png_detail {

// Input of the inflater: bits are taken least significant first, and a byte is fetched only when
// the buffer holds fewer bits than the next read needs.
struct BitReader {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
  std::uint32_t buffer = 0;
  unsigned bit_count = 0;
  // The most output the stream may produce.
  std::size_t max_output = std::numeric_limits<std::size_t>::max();

  // The next `count` (0..16) bits as one number, or "deflate data ran out".
  [[nodiscard]] std::expected<std::uint32_t, std::string> bits(unsigned count);
};

// A canonical Huffman code: count[n] symbols have codes of n bits (n = 1..15, count[0] is 0);
// `symbols` lists the coded symbols by code length, then by value, padded with zeros to one entry
// per length given to the builder.
struct HuffmanTable {
  std::array<std::uint16_t, 16> count{};
  std::vector<std::uint16_t> symbols;
};

// One code length per symbol in symbol order, 0 for a symbol without a code.
[[nodiscard]] HuffmanTable build_huffman_table(std::span<const std::uint8_t> lengths);

[[nodiscard]] std::expected<std::uint16_t, std::string> decode_symbol(const HuffmanTable& table,
                                                                      BitReader& reader);

// Decodes one compressed block's data through its end-of-block symbol, appending to `out`.
[[nodiscard]] std::expected<void, std::string> inflate_block_codes(BitReader& reader,
                                                                   std::vector<std::uint8_t>& out,
                                                                   const HuffmanTable& literals,
                                                                   const HuffmanTable& distances);

}  // namespace png_detail
}  // namespace lumo::script
