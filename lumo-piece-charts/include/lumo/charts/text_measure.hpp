#pragma once
// Text measurement for chart labels: a per-thread cache in front of a measuring function that the
// toolkit installs, with an estimate when nothing can measure.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "lumo/core/text_style.hpp"

namespace lumo::charts {

struct TextMetrics {
  double ink_x = 0, ink_y = 0, ink_width = 0, ink_height = 0;
  double width = 0, height = 0, baseline = 0, cap_height = 0;
};

// The font of measured and drawn chart texts. The text commands carry the weight's code; the
// measurer asks for its weight number, (code + 1) x 100. Default leaves the family's own weight.
struct FontSpec {
  std::optional<std::string> family;
  std::uint8_t style = 0;
  core::FontWeight weight = core::FontWeight::Default;
  double size = 11.0;
};

// Measures a text in a font; none when it cannot.
using TextMeasurer = std::function<std::optional<TextMetrics>(std::string_view, const FontSpec&)>;

// Installs this thread's measuring function (empty: none) and clears the cache.
void set_text_measurer(TextMeasurer measurer);

// A measurer that asks the thread's installed element tree (none without a tree or an answer).
[[nodiscard]] TextMeasurer tree_text_measurer();
// Installs `tree_text_measurer` on this thread unless a measurer is installed, keeping the cache
// of one that is. The chart piece calls it when it builds, so that in the program, whose tree
// measures with the toolkit's text layout, labels are fitted by their real widths.
void use_tree_text_measurer();

// The per-thread cache keeps this many answers; the least recently used one makes room.
inline constexpr std::size_t kTextMeasureCacheCapacity = 4096;

// The metrics of `text` in `font`: from the per-thread cache, else measured and cached, else the
// estimate (not cached). A cache hit allocates nothing.
[[nodiscard]] TextMetrics measure_text(std::string_view text, const FontSpec& font);
// The number of answers cached on this thread.
[[nodiscard]] std::size_t text_measure_cache_size();

// 0.6 x size per character (Unicode scalar value) wide, 1.2 x size high.
[[nodiscard]] TextMetrics estimate_text_metrics(std::string_view text, double font_size);

}  // namespace lumo::charts
