// A bounded, deterministic stand-in for libFuzzer for the PNG reader (the g++ sanitizer build):
// builds seed images of every accepted colour type and depth, each row under another filter, with
// stored, fixed and dynamic DEFLATE blocks, then runs a fixed number of mutations of them from a
// fixed PRNG seed: bytes flipped, runs cut out or doubled, chunk lengths and header fields set to
// edge values, files cut short. A run is reproducible and takes a few seconds.
//
//   png_fuzz_driver [iterations]

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

using Bytes = std::vector<std::uint8_t>;

void put32(Bytes& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

void add_chunk(Bytes& out, std::string_view type, const Bytes& data) {
  put32(out, static_cast<std::uint32_t>(data.size()));
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  put32(out, static_cast<std::uint32_t>(crc));
}

Bytes deflate_rows(const Bytes& raw, int level, int strategy) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy);
  Bytes out(deflateBound(&z, static_cast<uLong>(raw.size())));
  z.next_in = const_cast<Bytef*>(raw.data());
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes seed_png(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t type,
               int level, int strategy, std::mt19937& random) {
  const std::size_t channels = type == 0 ? 1 : type == 2 ? 3 : type == 4 ? 2 : 4;
  const std::size_t row_bytes = width * channels * (depth / 8U);
  Bytes raw;
  for (std::uint32_t y = 0; y < height; ++y) {
    raw.push_back(static_cast<std::uint8_t>(y % 5));  // every filter type in turn
    for (std::size_t i = 0; i < row_bytes; ++i) raw.push_back(static_cast<std::uint8_t>(random()));
  }
  Bytes file{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes header;
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {depth, type, 0, 0, 0});
  add_chunk(file, "IHDR", header);
  const Bytes stream = deflate_rows(raw, level, strategy);
  // Two IDAT chunks, split in the middle.
  add_chunk(file, "IDAT", Bytes(stream.begin(), stream.begin() + stream.size() / 2));
  add_chunk(file, "IDAT", Bytes(stream.begin() + stream.size() / 2, stream.end()));
  add_chunk(file, "IEND", {});
  return file;
}

void mutate(Bytes& input, std::mt19937& random) {
  const auto pick = [&](std::size_t n) { return n == 0 ? 0 : random() % n; };
  const int edits = 1 + static_cast<int>(random() % 4);
  for (int e = 0; e < edits; ++e) {
    switch (random() % 7) {
      case 0:  // flip bits of one byte
        if (!input.empty())
          input[pick(input.size())] ^= static_cast<std::uint8_t>(1U << (random() % 8));
        break;
      case 1:  // one random byte
        if (!input.empty()) input[pick(input.size())] = static_cast<std::uint8_t>(random());
        break;
      case 2:  // cut the file short
        input.resize(pick(input.size() + 1));
        break;
      case 3: {  // remove a run
        const std::size_t at = pick(input.size());
        const std::size_t n = std::min<std::size_t>(pick(16) + 1, input.size() - at);
        input.erase(input.begin() + static_cast<std::ptrdiff_t>(at),
                    input.begin() + static_cast<std::ptrdiff_t>(at + n));
        break;
      }
      case 4: {  // double a run
        const std::size_t at = pick(input.size());
        const std::size_t n = std::min<std::size_t>(pick(16) + 1, input.size() - at);
        const Bytes run(input.begin() + static_cast<std::ptrdiff_t>(at),
                        input.begin() + static_cast<std::ptrdiff_t>(at + n));
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), run.begin(), run.end());
        break;
      }
      case 5: {  // an edge value in a 32-bit field (chunk lengths, width, height)
        static constexpr std::uint32_t kEdges[] = {0,          1,          12,         13,
                                                   0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFF4};
        if (input.size() < 4) break;
        const std::size_t at = pick(input.size() - 3);
        const std::uint32_t value = kEdges[random() % std::size(kEdges)];
        for (int k = 0; k < 4; ++k)
          input[at + k] = static_cast<std::uint8_t>(value >> (24 - 8 * k));
        break;
      }
      default: {  // an edge value in an IHDR byte field (depth, colour type, interlace)
        static constexpr std::uint8_t kValues[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 16, 255};
        if (input.size() > 28) input[24 + pick(5)] = kValues[random() % std::size(kValues)];
        break;
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const long iterations = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
  std::mt19937 random(20261215);
  std::vector<Bytes> seeds;
  const std::pair<std::uint32_t, std::uint32_t> sizes[] = {{1, 1}, {5, 7}, {19, 6}};
  for (const std::uint8_t type : {0, 2, 4, 6}) {
    for (const std::uint8_t depth : {8, 16}) {
      for (const auto& [width, height] : sizes) {
        seeds.push_back(seed_png(width, height, depth, type, 0, Z_DEFAULT_STRATEGY, random));
        seeds.push_back(seed_png(width, height, depth, type, 6, Z_FIXED, random));
        seeds.push_back(seed_png(width, height, depth, type, 9, Z_DEFAULT_STRATEGY, random));
      }
    }
  }
  for (const Bytes& seed : seeds) LLVMFuzzerTestOneInput(seed.data(), seed.size());
  for (long i = 0; i < iterations; ++i) {
    Bytes input = seeds[random() % seeds.size()];
    mutate(input, random);
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("%zu seeds, %ld mutations\n", seeds.size(), iterations);
  return 0;
}
