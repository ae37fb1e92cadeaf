// The two-generation text measurement cache.
#include "lumo/core/app/text_measure.hpp"

#include <bit>
#include <charconv>

#include "app/app_state.hpp"
#include "lumo/core/tree.hpp"

namespace lumo::core::text_measure {
namespace {

Cache& cache() {
  return app_detail::app_state().measure_cache;
}

// A full current generation replaces the previous one, whose entries are dropped, so the two maps
// together hold at most twice kGenerationSize entries.
void insert(Cache& c, std::string key, const TextMetrics& metrics) {
  if (c.current.size() >= kGenerationSize) {
    c.previous = std::move(c.current);
    c.current = {};
  }
  c.current.insert_or_assign(std::move(key), metrics);
}

}  // namespace

namespace {

void append_number(std::string& out, std::uint64_t v, int base) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, v, base);
  out.append(digits, r.ptr);
}

}  // namespace

// Written straight into the reused buffer: a look-up allocates nothing once the buffer has grown.
void write_key(std::string& out, std::string_view text, double size, const Font& font) {
  out.clear();
  const std::string_view family = font.family ? std::string_view(*font.family) : "";
  // The bit pattern keeps sizes apart that would print alike after rounding.
  append_number(out, std::bit_cast<std::uint64_t>(size), 16);
  out += ':';
  append_number(out, (static_cast<std::uint64_t>(font.weight) + 1) * 100, 10);
  out += ':';
  append_number(out, font.style, 10);
  out += ':';
  // The length marks where the family ends: family "ab" with text "c" gives 2:abc, family "a" with
  // text "bc" gives 1:abc.
  append_number(out, family.size(), 10);
  out += ':';
  out += family;
  out += text;
}

TextMetrics measure_text(std::string_view text, double size, const Font& font,
                         const Estimate& estimate) {
  {
    Cache& c = cache();
    write_key(c.key_buffer, text, size, font);
    if (auto it = c.current.find(c.key_buffer); it != c.current.end()) return it->second;
    if (auto it = c.previous.find(c.key_buffer); it != c.previous.end()) {
      // Copied before insert, which may overwrite previous and destroy the entry that the iterator
      // points to.
      const TextMetrics metrics = it->second;
      insert(c, c.key_buffer, metrics);
      return metrics;
    }
  }
  FontSpec spec;
  spec.family = font.family.value_or("");
  spec.size = size;
  spec.weight = static_cast<std::uint16_t>((font.weight + 1) * 100);
  spec.italic = font.style != 0;
  std::optional<TextMetrics> measured = tree::try_measure_text(text, spec);
  // An estimate is not cached, so a later call asks the back end again.
  if (!measured) return estimate(text, size, font);
  Cache& c = cache();
  // key_buffer is shared between calls, so the key is written again in case other text was
  // measured during the back-end call.
  write_key(c.key_buffer, text, size, font);
  insert(c, c.key_buffer, *measured);
  return *measured;
}

std::pair<std::size_t, std::size_t> cache_sizes() {
  return {cache().current.size(), cache().previous.size()};
}

}  // namespace lumo::core::text_measure
