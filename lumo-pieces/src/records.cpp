// List operations on piece records.

#include "lumo/pieces/records.hpp"

namespace lumo::pieces {

std::vector<std::string> clone_string_list(const std::vector<std::string>& texts) {
  return std::vector<std::string>(texts.begin(), texts.end());
}

std::vector<std::optional<std::string>> clone_optional_texts(
    const std::vector<std::optional<std::string>>& texts) {
  return std::vector<std::optional<std::string>>(texts.begin(), texts.end());
}

std::vector<std::string> texts_or_empty(const std::vector<std::optional<std::string>>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(t.value_or(std::string()));
  return out;
}

std::vector<std::string> own_segments(const std::vector<std::string_view>& segments) {
  std::vector<std::string> out;
  out.reserve(segments.size());
  for (std::string_view s : segments) out.emplace_back(s);
  return out;
}

std::vector<std::uint64_t> positions_except(std::uint64_t start, std::uint64_t end,
                                            std::uint64_t excluded) {
  std::vector<std::uint64_t> out;
  if (end <= start) return out;
  out.reserve(end - start);
  for (std::uint64_t p = start; p < end; ++p) {
    if (p != excluded) out.push_back(p);
  }
  return out;
}

std::vector<std::uint64_t> eval_over_range(std::uint64_t start, std::uint64_t end,
                                           const SharedFn<std::uint64_t(std::uint64_t)>& fn) {
  std::vector<std::uint64_t> out;
  if (end <= start) return out;
  out.reserve(end - start);
  for (std::uint64_t p = start; p < end; ++p) out.push_back(fn(p));
  return out;
}

std::vector<std::uint64_t> set_intersection(const std::unordered_set<std::uint64_t>& a,
                                            const std::unordered_set<std::uint64_t>& b) {
  std::vector<std::uint64_t> out;
  for (std::uint64_t k : a) {
    if (b.contains(k)) out.push_back(k);
  }
  return out;
}

std::vector<core::MenuItem> clone_menu_items(const std::vector<core::MenuItem>& items) {
  return std::vector<core::MenuItem>(items.begin(), items.end());
}

std::vector<std::vector<core::MenuItem>> clone_menu_sections(
    const std::vector<std::vector<core::MenuItem>>& sections) {
  std::vector<std::vector<core::MenuItem>> out;
  out.reserve(sections.size());
  for (const auto& s : sections) out.push_back(clone_menu_items(s));
  return out;
}

std::shared_ptr<const core::DrawList> clone_draw_list(const core::DrawList& list) {
  return std::make_shared<const core::DrawList>(list);
}

std::vector<std::uint64_t> clone_event_values(const std::vector<std::uint64_t>& v) {
  return std::vector<std::uint64_t>(v.begin(), v.end());
}

std::vector<std::uint8_t> clone_event_bytes(const std::vector<std::uint8_t>& v) {
  return std::vector<std::uint8_t>(v.begin(), v.end());
}

}  // namespace lumo::pieces
