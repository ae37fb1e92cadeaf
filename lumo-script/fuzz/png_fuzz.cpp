// Fuzz target of the PNG reader: any bytes are decoded and also inflated as a raw stream. Beyond
// "no crash and no read out of bounds", a decoded image holds exactly width x height x 4 bytes and
// its last pixel is where sample_rgba finds it; a refusal always says why.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "png.hpp"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  const auto image = lumo::script::decode_png(bytes);
  if (image) {
    const std::uint64_t pixels = std::uint64_t{image->width} * image->height;
    check(image->pixels.size() == pixels * 4);
    if (pixels != 0) {
      const auto last = lumo::script::sample_rgba(*image, image->width - 1, image->height - 1);
      check(last.has_value() && (*last)[3] == image->pixels.back());
    }
    check(!lumo::script::sample_rgba(*image, image->width, 0));
  } else {
    check(!image.error().empty());
  }
  const auto inflated = lumo::script::inflate(bytes);
  check(inflated.has_value() || !inflated.error().empty());
  return 0;
}
