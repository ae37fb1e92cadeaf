#pragma once
// The text measurement cache: answers of the tree's text measurement, kept in two generations of
// at most 512 entries each. A hit in the older generation is copied into the newer one, so text
// that keeps being measured survives every rotation.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lumo/core/backend_types.hpp"

namespace lumo::core::text_measure {

inline constexpr std::size_t kGenerationSize = 512;

struct Font {
  std::optional<std::string> family;
  std::uint8_t style = 0;
  std::uint8_t weight = 3;  // step 0..8, the weights 100..900
};

struct Cache {
  std::string key_buffer;
  std::unordered_map<std::string, TextMetrics> current;
  std::unordered_map<std::string, TextMetrics> previous;
};

// The cache key: the size's bit pattern in lower-case hex, ":", the weight, ":", the style, ":",
// the family's byte length, ":", the family, then the text.
void write_key(std::string& out, std::string_view text, double size, const Font& font);

// Measures through the tree (cached), or answers the estimate when no tree can measure.
using Estimate = std::function<TextMetrics(std::string_view text, double size, const Font& font)>;
[[nodiscard]] TextMetrics measure_text(std::string_view text, double size, const Font& font,
                                       const Estimate& estimate);
// Entry counts of the two generations, for tests and diagnostics.
[[nodiscard]] std::pair<std::size_t, std::size_t> cache_sizes();

}  // namespace lumo::core::text_measure
