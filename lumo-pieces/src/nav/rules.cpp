// The reorder and regroup rules of navigation rows.

#include "lumo/pieces/nav/rules.hpp"

#include <algorithm>
#include <utility>

#include "lumo/pieces/records.hpp"

namespace lumo::pieces {
namespace {

// One entry of a display list: a header, or the row with that number.
struct Slot {
  bool header = false;
  // For a header slot this is the row right after it, so it indexes a real row in both cases.
  std::size_t row = 0;
};

// Row j gets a header slot first when `starts(j)`, then its row slot.
template <class Starts>
std::vector<Slot> display_slots(std::size_t n, const Starts& starts) {
  // With n = 3 and starts at rows 0 and 2 the slots are header, row 0, row 1, header, row 2, so
  // display position 4 is row 2. The reserve covers the rows only; headers can grow the vector
  // past it.
  std::vector<Slot> out;
  out.reserve(n);
  for (std::size_t j = 0; j < n; ++j) {
    if (starts(j)) out.push_back({true, j});
    out.push_back({false, j});
  }
  return out;
}

}  // namespace

template <class K>
NavLayout<K> NavLayout<K>::from_columns(NavColumns<K> columns) {
  NavLayout out;
  out.section_starts.reserve(columns.section_titles.size());
  // The presence of a title marks a section's start; a section key alone does not.
  for (const auto& title : columns.section_titles) out.section_starts.push_back(title.has_value());
  out.ids = std::move(columns.ids);
  out.section_keys = std::move(columns.section_keys);
  return out;
}

template <class K>
NavLayout<K> collect_nav_entries(std::span<const NavRow<K>> entries) {
  NavLayout<K> out;
  // Outer: whether a header is pending; inner: its section key.
  std::optional<std::optional<std::string>> pending;
  for (const NavRow<K>& entry : entries) {
    if (!entry.row_id) {
      // Of several headers in a row the last one wins, and a header with no row after it leaves no
      // trace in the layout.
      pending = entry.section_key;
      continue;
    }
    out.ids.push_back(*entry.row_id);
    out.section_starts.push_back(pending.has_value());
    // A header without a key stores none, just like a row with no header; only section_starts
    // tells the two apart.
    out.section_keys.push_back(pending ? std::move(*pending) : std::nullopt);
    pending.reset();
  }
  return out;
}

template <class K>
std::expected<std::uint64_t, std::string_view> reorder_within_section(
    std::span<const K> ids, std::span<const std::optional<std::string>> titles,
    const ReorderHandlers<K>& handlers, std::uint64_t from, std::uint64_t to) {
  if (ids.empty()) return std::unexpected(kReorderRowFixed);
  const std::vector<Slot> list = display_slots(
      ids.size(), [&](std::size_t j) { return j < titles.size() && titles[j].has_value(); });
  // The bounds test comes first because the later tests index the list with `from`. A header at
  // `to` passes here and is refused by the walk below.
  if (from >= list.size() || list[from].header || !handlers.movable(ids[list[from].row]) ||
      to >= list.size()) {
    return std::unexpected(kReorderRowFixed);
  }
  // A header stops the walk, so a reorder never leaves its section.
  for (std::uint64_t p = std::min(from, to); p <= std::max(from, to); ++p) {
    if (list[p].header || !handlers.movable(ids[list[p].row])) {
      return std::unexpected(kReorderPathBlocked);
    }
  }
  // Dropping a row on its own place succeeds without calling the handler.
  if (from != to) handlers.on_reorder(ids[list[from].row], ids[list[to].row]);
  return to;
}

template <class K>
RegroupResult<K> NavLayout<K>::regroup(const NavLayout& layout,
                                       const SharedFn<RowMobility(const K&)>& mobility,
                                       std::uint64_t from, std::uint64_t to) {
  const std::size_t n = layout.ids.size();
  const std::vector<Slot> list = display_slots(n, [&](std::size_t j) {
    return j < layout.section_starts.size() && layout.section_starts[j];
  });
  if (n == 0 || from >= list.size() || list[from].header) {
    return std::unexpected(kRegroupRowIsHeader);
  }
  if (to >= list.size()) return std::unexpected(kRegroupTargetOutOfRange);

  // The list after the dragged entry is taken out at `from` and put back at `to`.
  std::vector<std::uint64_t> order = positions_except(0, list.size(), from);
  // The list is one entry short here, so the largest `to` allowed above inserts at the very end.
  // The values stay positions in the old list: with five slots, moving 1 to 4 gives 0, 2, 3, 4, 1.
  order.insert(order.begin() + static_cast<std::ptrdiff_t>(to), from);

  // The nearest header above the moved entry names the target section; its first row is the
  // entry right after it in the current list (possibly the dragged row itself).
  std::optional<std::uint64_t> section_start;
  for (std::uint64_t i = to; i-- > 0;) {
    if (list[order[i]].header) {
      // The index stays in range because display_slots puts a row after every header.
      section_start = list[order[i] + 1].row;
      break;
    }
  }
  if (!section_start) {
    // Without a header above, the drop is valid only when the list opens with untitled rows, whose
    // section starts at row 0.
    if (list.front().header) return std::unexpected(kRegroupAboveFirstHeader);
    section_start = 0;
  }
  std::optional<std::uint64_t> before;
  // When a header or the list's end follows the drop, `before` stays empty, which means the end of
  // the section.
  if (to + 1 < order.size() && !list[order[to + 1]].header) before = list[order[to + 1]].row;
  return regroup_rows(layout, mobility, list[from].row, *section_start, before);
}

template <class K>
RegroupResult<K> NavLayout<K>::regroup_rows(const NavLayout& layout,
                                            const SharedFn<RowMobility(const K&)>& mobility,
                                            std::uint64_t row, std::uint64_t section_start,
                                            std::optional<std::uint64_t> before) {
  const std::size_t n = layout.ids.size();
  const auto starts = [&](std::uint64_t j) {
    return j < layout.section_starts.size() && layout.section_starts[j];
  };
  if (row >= n || mobility(layout.ids[row]) == RowMobility::Fixed) {
    return std::unexpected(kRegroupRowFixed);
  }
  // Row 0 counts as a section start even without a header.
  if (section_start >= n || (section_start != 0 && !starts(section_start))) {
    return std::unexpected(kRegroupNoSectionStart);
  }
  std::uint64_t end = section_start + 1;
  while (end < n && !starts(end)) ++end;
  if (before && (*before == row || *before < section_start || *before >= end)) {
    return std::unexpected(kRegroupBeforeOutside);
  }
  // One fixed row anywhere in the target section refuses the move, wherever the row would land.
  for (std::uint64_t j = section_start; j < end; ++j) {
    if (mobility(layout.ids[j]) == RowMobility::Fixed) {
      return std::unexpected(kRegroupSectionFixed);
    }
  }
  std::uint64_t current = 0;
  // Stopping at 1 leaves `current` at 0 for rows of the first section, with or without a header.
  for (std::uint64_t k = row; k >= 1; --k) {
    if (starts(k)) {
      current = k;
      break;
    }
  }
  // Sorted rows may change section but not their place within one.
  if (current == section_start) {
    if (mobility(layout.ids[row]) == RowMobility::Sorted) {
      return std::unexpected(kRegroupKeepsSortedOrder);
    }
    const bool last = row + 1 == end;
    // The row would stay where it is, so the result is a success holding no plan, which callers
    // must tell from a refusal. In a section of rows 0 and 1, that is row 0 before row 1, or row 1
    // with no `before`.
    if ((!last && before == row + 1) || (last && !before)) return std::optional<RegroupPlan<K>>();
  }
  RegroupPlan<K> plan{layout.ids[row], std::nullopt, std::nullopt};
  // section_keys is indexed without a bounds test, so it must reach every row flagged as a start.
  if (starts(section_start)) plan.section = layout.section_keys[section_start];
  if (before) plan.before = layout.ids[*before];
  return std::optional<RegroupPlan<K>>(std::move(plan));
}

// The template bodies live in this source file, so each key type used elsewhere needs its own line
// below to link.
#define LUMO_NAV_RULES_INSTANTIATE(K)                                                             \
  template struct NavLayout<K>;                                                                   \
  template NavLayout<K> collect_nav_entries<K>(std::span<const NavRow<K>>);                       \
  template std::expected<std::uint64_t, std::string_view> reorder_within_section<K>(              \
      std::span<const K>, std::span<const std::optional<std::string>>, const ReorderHandlers<K>&, \
      std::uint64_t, std::uint64_t);
LUMO_NAV_RULES_INSTANTIATE(std::string)
LUMO_NAV_RULES_INSTANTIATE(RowKey)

}  // namespace lumo::pieces
