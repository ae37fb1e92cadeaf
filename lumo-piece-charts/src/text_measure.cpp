// Cached text measurement.

#include "lumo/charts/text_measure.hpp"

#include <cstring>
#include <map>
#include <tuple>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/tree.hpp"

namespace lumo::charts {

namespace {

using CacheKey =
    std::tuple<double, unsigned, std::uint8_t, std::optional<std::string>, std::string>;

struct MeasureState {
  TextMeasurer measurer;
  std::map<CacheKey, TextMetrics> cache;
};

MeasureState& state() {
  thread_local MeasureState s;
  return s;
}

}  // namespace

void set_text_measurer(TextMeasurer measurer) {
  state().measurer = std::move(measurer);
  state().cache.clear();
}

TextMeasurer tree_text_measurer() {
  return [](std::string_view text, const FontSpec& font) -> std::optional<TextMetrics> {
    if (!core::tree::is_installed()) return std::nullopt;
    core::FontSpec spec;
    spec.family = font.family.value_or(std::string());
    spec.size = font.size;
    // Weight code n means n x 100 + 100; 255 leaves the family's default.
    spec.weight = font.weight == 255 ? 400 : static_cast<std::uint16_t>(font.weight * 100 + 100);
    spec.italic = font.style != 0;
    auto m = core::tree::try_measure_text(text, spec);
    if (!m) return std::nullopt;
    return TextMetrics{m->ink.x,         m->ink.y,          m->ink.width, m->ink.height,
                       m->logical.width, m->logical.height, m->baseline,  m->cap_height};
  };
}

TextMetrics measure_text(std::string_view text, const FontSpec& font) {
  MeasureState& s = state();
  if (!s.measurer) return estimate_text_metrics(text, font.size);
  CacheKey key{font.size, font.weight * 100u, font.style, font.family, std::string(text)};
  if (auto it = s.cache.find(key); it != s.cache.end()) return it->second;
  auto measured = s.measurer(text, font);
  if (!measured) return estimate_text_metrics(text, font.size);
  s.cache.emplace(std::move(key), *measured);
  return *measured;
}

TextMetrics estimate_text_metrics(std::string_view text, double font_size) {
  double count = 0;
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) count += 1;
  }
  TextMetrics m;
  m.ink_width = m.width = 0.6 * font_size * count;
  m.ink_height = m.height = 1.2 * font_size;
  m.baseline = 0.9 * font_size;
  m.cap_height = 0.7 * font_size;
  return m;
}

}  // namespace lumo::charts
