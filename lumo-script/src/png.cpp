// The PNG reader and its DEFLATE decompressor (RFC 1950/1951), written for captures of the
// host's own windows: one pass over data held in memory, no gamma, palette or transparency
// processing, and every failure a short text.
#include "png.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "lumo/base/format.hpp"

namespace lumo::script {

using png_detail::BitReader;
using png_detail::HuffmanTable;

namespace {

constexpr std::array<std::uint8_t, 8> kSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// Bases and extra-bit counts of the length symbols 257..285 and distance symbols 0..29.
constexpr std::array<std::uint16_t, 29> kLengthBase{3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                    15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                    67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<std::uint8_t, 29> kLengthExtra{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                    2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint16_t, 30> kDistanceBase{
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<std::uint8_t, 30> kDistanceExtra{0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                      4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                      9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block lists the code lengths of the code-length alphabet.
constexpr std::array<std::uint8_t, 19> kCodeLengthOrder{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                        11, 4,  12, 3, 13, 2, 14, 1, 15};

std::string ran_out() {
  return "deflate data ran out";
}

// The caller must have checked that four bytes exist at `at`. Each byte is widened to 32 unsigned
// bits before its shift, since shifting a promoted int by 24 could run into the sign bit.
std::uint32_t be32(std::span<const std::uint8_t> bytes, std::size_t at) {
  return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
         (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

// Returns a bare `unexpected`, which converts to the result type of whichever function reports the
// overrun.
std::unexpected<std::string> output_over(const BitReader& reader) {
  return std::unexpected(lumo::format("deflate output over {} bytes", reader.max_output));
}

std::expected<void, std::string> inflate_stored(BitReader& reader, std::vector<std::uint8_t>& out) {
  // The bits left over all come from the last byte fetched: dropping them aligns to the next byte.
  reader.buffer = 0;
  reader.bit_count = 0;
  const std::span<const std::uint8_t> in = reader.bytes;
  // `position` never passes the end of the input, so this unsigned subtraction cannot wrap. The
  // same holds for the check on `length` below.
  if (in.size() - reader.position < 4) return std::unexpected("short stored block");
  // The length is stored low byte first: 0x05 then 0x01 means 0x0105, or 261 bytes.
  const std::size_t length =
      std::size_t{in[reader.position]} | (std::size_t{in[reader.position + 1]} << 8);
  reader.position += 4;  // LEN, then NLEN, which is not compared
  if (in.size() - reader.position < length) return std::unexpected("short stored block");
  // Checked before the copy, so `out` never grows past `max_output`. That invariant also keeps the
  // subtraction here from wrapping.
  if (length > reader.max_output - out.size()) return output_over(reader);
  out.insert(out.end(), in.begin() + static_cast<std::ptrdiff_t>(reader.position),
             in.begin() + static_cast<std::ptrdiff_t>(reader.position + length));
  reader.position += length;
  return {};
}

// Builds the code lengths that DEFLATE prescribes for blocks that carry no tables of their own,
// then decodes like a dynamic block. Literal symbols 286 and 287 take part in the code but are
// refused when used as lengths. Five bits allow 32 distance codes but only 30 are listed, so the
// last two match nothing and end in an error.
std::expected<void, std::string> inflate_fixed(BitReader& reader, std::vector<std::uint8_t>& out) {
  std::array<std::uint8_t, 288> literal_lengths{};
  std::fill(literal_lengths.begin(), literal_lengths.begin() + 144, 8);
  std::fill(literal_lengths.begin() + 144, literal_lengths.begin() + 256, 9);
  std::fill(literal_lengths.begin() + 256, literal_lengths.begin() + 280, 7);
  std::fill(literal_lengths.begin() + 280, literal_lengths.end(), 8);
  std::array<std::uint8_t, 30> distance_lengths{};
  distance_lengths.fill(5);
  const HuffmanTable literals = png_detail::build_huffman_table(literal_lengths);
  const HuffmanTable distances = png_detail::build_huffman_table(distance_lengths);
  return png_detail::inflate_block_codes(reader, out, literals, distances);
}

// Reads the tables in two stages: a small code for the code lengths, then, written with that code,
// the lengths of the literal and distance codes. The three counts are stored less their minimum,
// so the ranges are 257 to 288, 1 to 32 and 4 to 19. The last one matches the 19 entries of
// `kCodeLengthOrder`, which keeps the indexing below in bounds.
std::expected<void, std::string> inflate_dynamic(BitReader& reader,
                                                 std::vector<std::uint8_t>& out) {
  auto hlit = reader.bits(5);
  if (!hlit) return std::unexpected(std::move(hlit.error()));
  auto hdist = reader.bits(5);
  if (!hdist) return std::unexpected(std::move(hdist.error()));
  auto hclen = reader.bits(4);
  if (!hclen) return std::unexpected(std::move(hclen.error()));
  const std::size_t literal_count = *hlit + 257;
  const std::size_t distance_count = *hdist + 1;

  // Lengths the block does not list stay zero, which marks those symbols as unused.
  std::array<std::uint8_t, 19> code_length_lengths{};
  for (std::size_t i = 0; i < *hclen + 4; ++i) {
    auto length = reader.bits(3);
    if (!length) return std::unexpected(std::move(length.error()));
    code_length_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(*length);
  }
  const HuffmanTable code_lengths = png_detail::build_huffman_table(code_length_lengths);

  // Literal/length and distance lengths form one list: a repeat may run from one into the other.
  std::vector<std::uint8_t> lengths(literal_count + distance_count, 0);
  std::size_t filled = 0;
  while (filled < lengths.size()) {
    auto symbol = png_detail::decode_symbol(code_lengths, reader);
    if (!symbol) return std::unexpected(std::move(symbol.error()));
    // Symbols 0 to 15 are code lengths themselves. 16 repeats the previous length 3 to 6 times, 17
    // writes 3 to 10 zeros and 18 writes 11 to 138 zeros.
    if (*symbol < 16) {
      lengths[filled++] = static_cast<std::uint8_t>(*symbol);
      continue;
    }
    std::uint8_t value = 0;
    std::size_t run = 0;
    if (*symbol == 16) {
      // Without this check a repeat at the very start would read before the beginning of
      // `lengths`.
      if (filled == 0) return std::unexpected("repeat with no previous length");
      value = lengths[filled - 1];
      auto extra = reader.bits(2);
      if (!extra) return std::unexpected(std::move(extra.error()));
      run = 3 + *extra;
    } else if (*symbol == 17) {
      auto extra = reader.bits(3);
      if (!extra) return std::unexpected(std::move(extra.error()));
      run = 3 + *extra;
    } else {
      auto extra = reader.bits(7);
      if (!extra) return std::unexpected(std::move(extra.error()));
      run = 11 + *extra;
    }
    // A run has to fit in what is left: with 258 lengths expected and 256 filled, even the
    // shortest run of 3 is refused. Since every run passes this check, the loop ends with the list
    // exactly full.
    if (run > lengths.size() - filled) return std::unexpected("too many code lengths");
    std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(filled), run, value);
    filled += run;
  }
  const std::span<const std::uint8_t> all(lengths);
  const HuffmanTable literals = png_detail::build_huffman_table(all.first(literal_count));
  const HuffmanTable distances = png_detail::build_huffman_table(all.subspan(literal_count));
  return png_detail::inflate_block_codes(reader, out, literals, distances);
}

// Picks whichever of left, up and upper left is nearest to left + up - upper left. With 10, 20 and
// 15 the estimate is 15, so the upper left value wins. Ties go to left, then up; the order must
// match the encoder's or the pixels come out wrong. Ints are used because the estimate can lie
// outside 0 to 255.
std::uint8_t paeth(std::uint8_t a, std::uint8_t u, std::uint8_t c) {
  const int p = int{a} + int{u} - int{c};
  const int pa = std::abs(p - int{a});
  const int pb = std::abs(p - int{u});
  const int pc = std::abs(p - int{c});
  if (pa <= pb && pa <= pc) return a;
  if (pb <= pc) return u;
  return c;
}

// Undoes the row filters of `data` ((row_bytes + 1) x height bytes at least) into `image`.
std::expected<void, std::string> unfilter(std::span<const std::uint8_t> data, std::size_t row_bytes,
                                          std::size_t height, std::size_t pixel_bytes,
                                          std::vector<std::uint8_t>& image) {
  if (row_bytes == 0) return {};
  for (std::size_t r = 0; r < height; ++r) {
    // Input rows are one byte longer than image rows, because each starts with its filter number.
    // With 12 bytes a row, row 2 has its filter at 26 and its data from 27, and is written to the
    // image at 24.
    const std::uint8_t filter = data[r * (row_bytes + 1)];
    const std::uint8_t* in = data.data() + r * (row_bytes + 1) + 1;
    std::uint8_t* row = image.data() + r * row_bytes;
    // `up` points at the restored row in `image`, not at the filtered input, so rows must be
    // handled from top to bottom. The first row has none, and its upper neighbours count as zero.
    const std::uint8_t* up = r == 0 ? nullptr : row - row_bytes;
    const std::size_t lead = std::min(pixel_bytes, row_bytes);
    switch (filter) {
      case 0: std::memcpy(row, in, row_bytes); break;
      case 1:
        // The first pixel has no left neighbour, so its bytes are copied as they are. Neighbours
        // are `pixel_bytes` apart, so that each byte is paired with the same byte of the pixel
        // before.
        std::memcpy(row, in, lead);
        for (std::size_t i = lead; i < row_bytes; ++i) {
          // The cast wraps the sum modulo 256, as the filters require: 200 + 100 is stored as 44.
          row[i] = static_cast<std::uint8_t>(in[i] + row[i - pixel_bytes]);
        }
        break;
      case 2:
        if (up == nullptr) {
          std::memcpy(row, in, row_bytes);
        } else {
          for (std::size_t i = 0; i < row_bytes; ++i) {
            row[i] = static_cast<std::uint8_t>(in[i] + up[i]);
          }
        }
        break;
      case 3:
        for (std::size_t i = 0; i < row_bytes; ++i) {
          const unsigned a = i < pixel_bytes ? 0U : row[i - pixel_bytes];
          const unsigned u = up == nullptr ? 0U : up[i];
          // The average is taken from the full sum before any narrowing: 255 and 254 give 509 / 2
          // = 254. In bytes the sum would have wrapped first.
          row[i] = static_cast<std::uint8_t>(in[i] + (a + u) / 2);
        }
        break;
      case 4:
        for (std::size_t i = 0; i < row_bytes; ++i) {
          const std::uint8_t a = i < pixel_bytes ? 0 : row[i - pixel_bytes];
          const std::uint8_t u = up == nullptr ? 0 : up[i];
          const std::uint8_t c = (up == nullptr || i < pixel_bytes) ? 0 : up[i - pixel_bytes];
          row[i] = static_cast<std::uint8_t>(in[i] + paeth(a, u, c));
        }
        break;
      default: return std::unexpected(lumo::format("PNG filter {}", filter));
    }
  }
  return {};
}

}  // namespace

namespace png_detail {

// Takes bits from the low end of each byte first: from 0x05, `bits(1)` gives 1 and then `bits(2)`
// gives 2. Bytes are fetched only when too few bits are held, so fewer than 8 remain after a call,
// which `inflate_stored` and `decode_symbol` depend on. A count of 0 gives 0 without reading; the
// largest count used here is 13.
std::expected<std::uint32_t, std::string> BitReader::bits(unsigned count) {
  while (bit_count < count) {
    if (position >= bytes.size()) return std::unexpected(ran_out());
    buffer |= std::uint32_t{bytes[position++]} << bit_count;
    bit_count += 8;
  }
  const std::uint32_t value = buffer & ((std::uint32_t{1} << count) - 1);
  buffer >>= count;
  bit_count -= count;
  return value;
}

// Builds a canonical code: `count` holds the number of codes of each length, and `symbols` lists
// the used symbols by length and then by value. Lengths {2, 1, 0, 2} give one code of length 1 and
// two of length 2, and `symbols` begins 1, 0, 3. The unused places at the end stay zero.
HuffmanTable build_huffman_table(std::span<const std::uint8_t> lengths) {
  HuffmanTable table;
  for (const std::uint8_t length : lengths) ++table.count[length & 15];
  // Symbols of length 0 have no code. Leaving them counted would put a wrong number into entry 0
  // of the table.
  table.count[0] = 0;
  std::array<std::uint32_t, 16> offset{};
  // `offset[n]` is where the symbols of length n begin. The loop stops at 14 because it writes
  // entry n + 1 and the last entry is 15.
  for (std::size_t n = 1; n < 15; ++n) offset[n + 1] = offset[n] + table.count[n];
  table.symbols.assign(lengths.size(), 0);
  for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
    const unsigned length = lengths[symbol] & 15U;
    // Going through the symbols in rising order and advancing the offset keeps equal lengths
    // sorted by symbol value, which is the order canonical codes are assigned in.
    if (length != 0) table.symbols[offset[length]++] = static_cast<std::uint16_t>(symbol);
  }
  return table;
}

std::expected<std::uint16_t, std::string> decode_symbol(const HuffmanTable& table,
                                                        BitReader& reader) {
  // Signed arithmetic: `code - count` may go below zero while the code is still too short.
  std::int64_t code = 0;
  // `first` is the smallest code of the current length and `base` the place of its symbol. With
  // the lengths {2, 1, 0, 2}, the bits 1 1 do not match at length 1, which leaves `base` 1 and
  // `first` 2. At length 2 the code is 3, so the place is 1 + (3 - 2) = 2, which holds symbol 3.
  std::int64_t first = 0;
  std::int64_t base = 0;
  for (std::size_t n = 1; n <= 15; ++n) {
    if (reader.bit_count == 0) {
      if (reader.position >= reader.bytes.size()) return std::unexpected(ran_out());
      // The buffer is empty at this point, so the new byte replaces it instead of being merged in
      // as in `bits`. Reading one bit at a time avoids taking bytes beyond the end of the code.
      reader.buffer = reader.bytes[reader.position++];
      reader.bit_count = 8;
    }
    code |= static_cast<std::int64_t>(reader.buffer & 1U);
    reader.buffer >>= 1;
    --reader.bit_count;
    const std::int64_t count = table.count[n];
    if (code - count < first) {
      const std::int64_t at = base + (code - first);
      if (at < 0 || at >= static_cast<std::int64_t>(table.symbols.size())) {
        return std::unexpected("bad Huffman symbol");
      }
      return table.symbols[static_cast<std::size_t>(at)];
    }
    // No match means `code` is at least `first + count`, so after both are doubled `code` is still
    // not below `first`. The next bit is then added at the low end.
    base += count;
    first = (first + count) * 2;
    code *= 2;
  }
  // Reached when 15 bits match no code, as with an incomplete set of lengths or a table in which
  // every length is zero.
  return std::unexpected("bad Huffman code");
}

std::expected<void, std::string> inflate_block_codes(BitReader& reader,
                                                     std::vector<std::uint8_t>& out,
                                                     const HuffmanTable& literals,
                                                     const HuffmanTable& distances) {
  for (;;) {
    auto symbol = decode_symbol(literals, reader);
    if (!symbol) return std::unexpected(std::move(symbol.error()));
    if (*symbol < 256) {
      if (out.size() >= reader.max_output) return output_over(reader);
      out.push_back(static_cast<std::uint8_t>(*symbol));
      continue;
    }
    // The end-of-block symbol leaves the reader on the very next bit, which is where the following
    // block's header starts.
    if (*symbol == 256) return {};
    const std::size_t i = *symbol - 257U;
    // A literal table can have up to 288 entries, so symbols 286 and 287 can be decoded but have
    // no base length. The check on `d` below does the same for distance symbols 30 and 31.
    if (i >= kLengthBase.size()) return std::unexpected("bad length code");
    auto length_extra = reader.bits(kLengthExtra[i]);
    if (!length_extra) return std::unexpected(std::move(length_extra.error()));
    // Symbol 265 is index 8, with base 11 and one extra bit, so it stands for a length of 11 or
    // 12. Distances are put together the same way from their own tables.
    const std::size_t length = kLengthBase[i] + *length_extra;
    auto d = decode_symbol(distances, reader);
    if (!d) return std::unexpected(std::move(d.error()));
    if (*d >= kDistanceBase.size()) return std::unexpected("bad distance code");
    auto distance_extra = reader.bits(kDistanceExtra[*d]);
    if (!distance_extra) return std::unexpected(std::move(distance_extra.error()));
    const std::size_t distance = kDistanceBase[*d] + *distance_extra;
    // The distance reaches back over the whole output, earlier blocks included, because all blocks
    // append to the same vector. Without this check `from` would wrap below zero.
    if (distance > out.size()) return std::unexpected("distance before the start");
    if (length > reader.max_output - out.size()) return output_over(reader);
    // Byte by byte, so that an overlapping copy repeats what it has just written.
    std::size_t from = out.size() - distance;
    std::size_t to = out.size();
    // `from` and `to` are indices, not pointers, because the resize may move the vector's storage.
    // With the output "a", distance 1 and length 4, the copy reads each byte it has just written
    // and leaves "aaaaa".
    out.resize(out.size() + length);
    for (std::size_t k = 0; k < length; ++k) out[to++] = out[from++];
  }
}

}  // namespace png_detail

// Decodes blocks until one is marked final and returns at once, so bytes after that block are
// ignored. Reader and output carry over from block to block: a block may start in the middle of a
// byte and copy from output that an earlier one wrote. Input that ends before a final block is an
// error, and no partial output is returned.
std::expected<std::vector<std::uint8_t>, std::string> inflate(std::span<const std::uint8_t> bytes,
                                                              std::size_t max_output) {
  std::vector<std::uint8_t> out;
  // Only a first guess at the size, held to `max_output` so that large input cannot reserve more
  // than the caller allows.
  out.reserve(std::min(bytes.size() * 4, max_output));
  BitReader reader{.bytes = bytes, .max_output = max_output};
  for (;;) {
    auto final_block = reader.bits(1);
    if (!final_block) return std::unexpected(std::move(final_block.error()));
    auto type = reader.bits(2);
    if (!type) return std::unexpected(std::move(type.error()));
    std::expected<void, std::string> block;
    switch (*type) {
      case 0: block = inflate_stored(reader, out); break;
      case 1: block = inflate_fixed(reader, out); break;
      case 2: block = inflate_dynamic(reader, out); break;
      default: return std::unexpected("bad deflate block type");
    }
    if (!block) return std::unexpected(std::move(block.error()));
    if (*final_block == 1) return out;
  }
}

// Collects the compressed data and the header in one walk over the chunks, checks the header, then
// inflates, undoes the filters and converts to 8-bit RGBA. The size limits are applied before
// anything is decompressed or the image is allocated, because width and height come straight from
// the input.
std::expected<DecodedImage, std::string> decode_png(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kSignature.size() ||
      !std::equal(kSignature.begin(), kSignature.end(), bytes.begin())) {
    return std::unexpected("not a PNG");
  }
  if (bytes.size() < 16) return std::unexpected("no IHDR");

  struct Header {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint8_t bit_depth = 0;
    std::uint8_t colour_type = 0;
    std::uint8_t interlace = 0;
  };
  std::optional<Header> header;
  std::vector<std::uint8_t> compressed;
  // Offsets are 64-bit: a declared length near 2^32 must not wrap past the end of the input.
  std::uint64_t o = 8;
  // `o` never exceeds the input size here, so the subtraction cannot wrap. Fewer than 8 bytes left
  // cannot hold a chunk's length and type, and the walk ends quietly.
  while (bytes.size() - o >= 8) {
    const std::uint64_t length = be32(bytes, o);
    const std::span<const std::uint8_t> type = bytes.subspan(o + 4, 4);
    // Covers the length, the type and the data, but not the four checksum bytes after them; the
    // checksum is not compared.
    if (o + 8 + length > bytes.size()) return std::unexpected("truncated PNG chunk");
    const std::span<const std::uint8_t> data = bytes.subspan(o + 8, length);
    const auto is = [&](const char(&name)[5]) { return std::memcmp(type.data(), name, 4) == 0; };
    if (is("IDAT")) {
      // The image data may be split over several chunks at any byte, so the pieces are joined and
      // decompressed as one stream.
      compressed.insert(compressed.end(), data.begin(), data.end());
    } else if (is("IEND")) {
      break;
    } else if (is("IHDR")) {
      // All 13 bytes must be there because the last field is read at offset 12. The compression
      // and filter method bytes at 10 and 11 are not looked at. If the chunk is repeated, the
      // later one replaces the earlier.
      if (length < 13) return std::unexpected("short IHDR");
      header = Header{.width = be32(data, 0),
                      .height = be32(data, 4),
                      .bit_depth = data[8],
                      .colour_type = data[9],
                      .interlace = data[12]};
    }
    // The 12 counts the length, the type and the checksum around the data: a header chunk at 8
    // with 13 data bytes puts the next chunk at 33.
    o += 12 + length;
    // The checksum of the last chunk may be cut off, which takes `o` past the end; leaving here
    // keeps the subtraction in the loop condition from wrapping.
    if (o > bytes.size()) break;
  }

  if (!header) return std::unexpected("no IHDR");
  if (header->interlace != 0) return std::unexpected("interlaced PNG");
  std::size_t channels = 0;
  // Types 0, 2, 4 and 6 are grey, RGB, grey with alpha, and RGBA. Palette images, type 3, fall
  // into the error.
  switch (header->colour_type) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: return std::unexpected(lumo::format("PNG color type {}", header->colour_type));
  }
  if (header->bit_depth != 8 && header->bit_depth != 16) {
    return std::unexpected(lumo::format("PNG bit depth {}", header->bit_depth));
  }
  // Two bytes are needed because the zlib header is cut off below, and `subspan(2)` on a shorter
  // span is undefined.
  if (compressed.size() < 2) return std::unexpected("empty IDAT");
  // A side counts too: an image zero pixels wide still has a filter byte in each of its rows.
  const std::uint64_t pixels = std::uint64_t{header->width} * header->height;
  if (std::max({pixels, std::uint64_t{header->width}, std::uint64_t{header->height}}) >
      kMaxPngPixels) {
    return std::unexpected(lumo::format("PNG image too large: {} x {} is over {} pixels",
                                        header->width, header->height, kMaxPngPixels));
  }

  const std::size_t sample_bytes = header->bit_depth / 8U;
  const std::size_t pixel_bytes = channels * sample_bytes;
  // Within the cap, every size below fits 64 bits and size_t.
  const std::uint64_t row_bytes = std::uint64_t{header->width} * pixel_bytes;
  if (row_bytes * header->height > kMaxPngImageBytes) {
    return std::unexpected(
        lumo::format("PNG image too large: {} x {} at {} bytes a pixel is over {} bytes",
                     header->width, header->height, pixel_bytes, kMaxPngImageBytes));
  }
  // The extra byte per row is the filter number. A 3 by 2 image in 8-bit RGBA has 12 bytes a row
  // and needs (12 + 1) * 2 = 26 bytes.
  const std::uint64_t needed = (row_bytes + 1) * header->height;

  // The zlib header's two bytes are skipped; its Adler-32 trailer is never looked at.
  auto data = inflate(std::span<const std::uint8_t>(compressed).subspan(2),
                      static_cast<std::size_t>(needed) + kPngInflateSlack);
  if (!data) return std::unexpected(std::move(data.error()));
  // Too little data is an error, while surplus data within the slack is accepted and left unread.
  // This check is also what lets `unfilter` index `data` without checks of its own.
  if (needed > data->size()) return std::unexpected("short image data");

  // The checks above bound row_bytes x height by the decompressed size, so these fit size_t.
  const auto height = static_cast<std::size_t>(header->height);
  const auto width = static_cast<std::size_t>(header->width);
  std::vector<std::uint8_t> image(static_cast<std::size_t>(row_bytes) * height, 0);
  if (auto done = unfilter(*data, static_cast<std::size_t>(row_bytes), height, pixel_bytes, image);
      !done) {
    return std::unexpected(std::move(done.error()));
  }

  DecodedImage decoded;
  decoded.width = header->width;
  decoded.height = header->height;
  decoded.pixels.resize(width * height * 4);
  // Only the first byte of each sample counts: 16-bit samples keep their high-order byte.
  const std::uint8_t* in = image.data();
  std::uint8_t* out = decoded.pixels.data();
  const std::size_t pixel_count = width * height;
  // `s` is the step from one channel to the next within a pixel: 1 for 8-bit samples and 2 for
  // 16-bit ones, so the blue of a 16-bit pixel is read at offset 4.
  const std::size_t s = sample_bytes;
  for (std::size_t p = 0; p < pixel_count; ++p, in += pixel_bytes, out += 4) {
    // The output always has four channels: grey is copied into red, green and blue, and images
    // without alpha get 255, fully opaque.
    switch (channels) {
      case 1:
        out[0] = out[1] = out[2] = in[0];
        out[3] = 255;
        break;
      case 2:
        out[0] = out[1] = out[2] = in[0];
        out[3] = in[s];
        break;
      case 3:
        out[0] = in[0];
        out[1] = in[s];
        out[2] = in[2 * s];
        out[3] = 255;
        break;
      default:
        out[0] = in[0];
        out[1] = in[s];
        out[2] = in[2 * s];
        out[3] = in[3 * s];
        break;
    }
  }
  return decoded;
}

// Gives none outside the image, which also covers an image with a zero side. Rows follow each
// other without gaps, so in an image 3 pixels wide the pixel at (1, 2) starts at (2 * 3 + 1) * 4 =
// 28.
std::optional<std::array<std::uint8_t, 4>> sample_rgba(const DecodedImage& image, std::uint64_t x,
                                                       std::uint64_t y) {
  if (x >= image.width || y >= image.height) return std::nullopt;
  const std::size_t at = static_cast<std::size_t>((y * image.width + x) * 4);
  return std::array<std::uint8_t, 4>{image.pixels[at], image.pixels[at + 1], image.pixels[at + 2],
                                     image.pixels[at + 3]};
}

}  // namespace lumo::script
