// List operations on piece records.

#include "lumo/pieces/records.hpp"

#include "lumo/pieces/nav/model.hpp"

namespace lumo::pieces {

// Copies and converts the lists that make up piece records, and computes lists of positions. The
// results are new vectors, so callers can change or keep them without touching the input vector.
// Conversions keep one output per input in the same order, so an index means the same on both
// sides. Position ranges are half-open, and an empty or reversed range gives an empty list. The
// row templates are usable elsewhere only for the key types instantiated here.
std::vector<std::string> clone_string_list(const std::vector<std::string>& texts) {
  return std::vector<std::string>(texts.begin(), texts.end());
}

std::vector<std::optional<std::string>> clone_optional_texts(
    const std::vector<std::optional<std::string>>& texts) {
  return std::vector<std::optional<std::string>>(texts.begin(), texts.end());
}

// A missing text becomes an empty string instead of being dropped, so positions still match, but
// the result no longer tells missing from empty.
std::vector<std::string> texts_or_empty(const std::vector<std::optional<std::string>>& texts) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(t.value_or(std::string()));
  return out;
}

// The characters are copied, so the result stays valid after the buffers behind the views are
// gone.
std::vector<std::string> own_segments(const std::vector<std::string_view>& segments) {
  std::vector<std::string> out;
  out.reserve(segments.size());
  for (std::string_view s : segments) out.emplace_back(s);
  return out;
}

std::vector<RowKey> parse_row_ids(const std::vector<std::string_view>& ids) {
  std::vector<RowKey> out;
  out.reserve(ids.size());
  for (std::string_view id : ids) {
    // The about row has no key of its own: its text maps to nullopt here, and collect_row_ids
    // turns nullopt back into that text. A key that holds this same text would therefore come back
    // as nullopt after a round trip.
    if (id == kAboutRowText) {
      out.emplace_back(std::nullopt);
    } else {
      out.emplace_back(std::string(id));
    }
  }
  return out;
}

std::vector<std::string> collect_row_ids(const std::vector<RowKey>& keys) {
  std::vector<std::string> out;
  out.reserve(keys.size());
  for (const RowKey& k : keys) out.push_back(k ? *k : std::string(kAboutRowText));
  return out;
}

template <class K>
std::vector<NavRow<K>> rows_from_texts(const std::vector<std::string>& texts,
                                       const SharedFn<NavRow<K>(const std::string&)>& make) {
  std::vector<NavRow<K>> out;
  out.reserve(texts.size());
  // The callback runs once per text, in list order.
  for (const std::string& t : texts) out.push_back(make(t));
  return out;
}

template <class K>
std::vector<std::uint64_t> changed_row_positions(const NavColumns<K>& before,
                                                 const NavColumns<K>& now, std::uint64_t start,
                                                 std::uint64_t end) {
  std::vector<std::uint64_t> out;
  // Only positions present in both versions are compared. With 5 rows before, 8 now and a range of
  // 3 to 10, the end becomes 5 and rows 3 and 4 are checked; rows 5 to 7 are not reported. The
  // explicit type lets sizes of another integer type join the comparison.
  end = std::min<std::uint64_t>({end, before.size(), now.size()});
  for (std::uint64_t p = start; p < end; ++p) {
    if (NavColumns<K>::row_changed(before, now, p)) out.push_back(p);
  }
  return out;
}

template <class K>
std::vector<NavRow<K>> clone_row_records(const std::vector<NavRow<K>>& rows) {
  return std::vector<NavRow<K>>(rows.begin(), rows.end());
}

template <class K>
std::vector<NavItem<K>> clone_nav_items(const std::vector<NavItem<K>>& items) {
  // Copying shares what is shared (sources, computed texts) and copies what a group owns.
  return std::vector<NavItem<K>>(items.begin(), items.end());
}

// The template bodies live in this source file, so a new template needs an entry in this macro and
// a new key type needs another use of it below.
#define LUMO_NAV_RECORDS_INSTANTIATE(K)                                                 \
  template std::vector<NavRow<K>> rows_from_texts<K>(                                   \
      const std::vector<std::string>&, const SharedFn<NavRow<K>(const std::string&)>&); \
  template std::vector<std::uint64_t> changed_row_positions<K>(                         \
      const NavColumns<K>&, const NavColumns<K>&, std::uint64_t, std::uint64_t);        \
  template std::vector<NavRow<K>> clone_row_records<K>(const std::vector<NavRow<K>>&);  \
  template std::vector<NavItem<K>> clone_nav_items<K>(const std::vector<NavItem<K>>&);
LUMO_NAV_RECORDS_INSTANTIATE(std::string)
LUMO_NAV_RECORDS_INSTANTIATE(RowKey)
#undef LUMO_NAV_RECORDS_INSTANTIATE

std::vector<std::uint64_t> positions_except(std::uint64_t start, std::uint64_t end,
                                            std::uint64_t excluded) {
  std::vector<std::uint64_t> out;
  // Must come before the reserve: the subtraction is unsigned, and a reversed range would wrap to
  // a huge size.
  if (end <= start) return out;
  out.reserve(end - start);
  for (std::uint64_t p = start; p < end; ++p) {
    // From 2 to 6 without 4 this gives 2, 3, 5. An excluded position outside the range removes
    // nothing.
    if (p != excluded) out.push_back(p);
  }
  return out;
}

std::vector<std::uint64_t> eval_over_range(std::uint64_t start, std::uint64_t end,
                                           const SharedFn<std::uint64_t(std::uint64_t)>& fn) {
  std::vector<std::uint64_t> out;
  if (end <= start) return out;
  out.reserve(end - start);
  // Calls run in ascending order, and result i belongs to position start + i: a range of 3 to 6
  // calls fn with 3, 4 and 5.
  for (std::uint64_t p = start; p < end; ++p) out.push_back(fn(p));
  return out;
}

// The order follows the iteration of `a`, which is unspecified, so sort the result if order
// matters. The work grows with the size of `a`, so pass the smaller set first.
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
  // Empty sections are kept, so section indexes stay the same.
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
