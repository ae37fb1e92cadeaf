// Cached text measurement.

#include "lumo/charts/text_measure.hpp"

#include <bit>
#include <charconv>
#include <list>
#include <unordered_map>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/tree.hpp"

namespace lumo::charts {

namespace {

struct Entry {
  std::string key;
  TextMetrics metrics;
};

// The answers of the measurer, least recently used dropped first. The index maps views of the
// entries' own keys, so a look-up with the key written into the reused buffer allocates nothing.
struct MeasureState {
  TextMeasurer measurer;
  std::string key_buffer;
  std::list<Entry> entries;  // most recently used first
  std::unordered_map<std::string_view, std::list<Entry>::iterator> index;

  void clear() {
    index.clear();
    entries.clear();
  }
};

MeasureState& state() {
  thread_local MeasureState s;
  return s;
}

void append_number(std::string& out, std::uint64_t v, int base) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, v, base);
  out.append(digits, r.ptr);
}

// The size's bit pattern, weight, style, the family's length and the family, then the text: the
// family's length keeps family and text apart.
void write_key(std::string& out, std::string_view text, const FontSpec& font) {
  out.clear();
  append_number(out, std::bit_cast<std::uint64_t>(font.size), 16);
  out += ':';
  append_number(out, static_cast<std::uint8_t>(font.weight), 10);
  out += ':';
  append_number(out, font.style, 10);
  out += ':';
  const std::string_view family = font.family ? std::string_view(*font.family) : "";
  append_number(out, font.family ? family.size() + 1 : 0, 10);
  out += ':';
  out += family;
  out += text;
}

}  // namespace

void set_text_measurer(TextMeasurer measurer) {
  state().measurer = std::move(measurer);
  state().clear();
}

void use_tree_text_measurer() {
  if (!state().measurer) set_text_measurer(tree_text_measurer());
}

std::size_t text_measure_cache_size() {
  return state().entries.size();
}

TextMeasurer tree_text_measurer() {
  return [](std::string_view text, const FontSpec& font) -> std::optional<TextMetrics> {
    if (!core::tree::is_installed()) return std::nullopt;
    core::FontSpec spec;
    spec.family = font.family.value_or(std::string());
    spec.size = font.size;
    // Weight code n means n x 100 + 100; Default leaves the family's own, measured as 400.
    spec.weight = font.weight == core::FontWeight::Default
                      ? 400
                      : static_cast<std::uint16_t>(static_cast<unsigned>(font.weight) * 100 + 100);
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
  write_key(s.key_buffer, text, font);
  if (auto it = s.index.find(s.key_buffer); it != s.index.end()) {
    s.entries.splice(s.entries.begin(), s.entries, it->second);
    return it->second->metrics;
  }
  auto measured = s.measurer(text, font);
  if (!measured) return estimate_text_metrics(text, font.size);
  // The measurer may have measured through this cache's thread; the key is written again.
  write_key(s.key_buffer, text, font);
  if (s.index.contains(s.key_buffer)) return *measured;
  if (s.entries.size() >= kTextMeasureCacheCapacity) {
    s.index.erase(s.entries.back().key);
    s.entries.pop_back();
  }
  s.entries.push_front(Entry{s.key_buffer, *measured});
  s.index.emplace(s.entries.front().key, s.entries.begin());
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
