#pragma once
// Whether a dragged navigation row may move, and what the move means for the application's data.
// The rules never change the rows: they refuse with one of the fixed texts below, or hand the move
// to the data's owner (a reorder calls `on_reorder` with two row keys, a regroup returns a plan).
// The owner applies it, and the navigation entries follow from its data.
//
//   auto layout = NavLayout<RowKey>::from_columns(NavColumns<RowKey>::from_items(pages));
//   auto result = NavLayout<RowKey>::regroup(layout, mobility, from, to);
//   if (!result) return refuse(result.error());       // one of the texts below
//   if (*result) on_regroup(std::move(**result));       // absent: the row stays where it is
//
// Display positions count the entries of the display list, in which every row that opens a
// section is preceded by its header entry (the shape of NavColumns::display_entries).

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/pieces/nav/key.hpp"
#include "lumo/pieces/nav/model.hpp"
#include "lumo/pieces/shared_fn.hpp"

namespace lumo::pieces {

inline constexpr std::string_view kReorderRowFixed =
    "reorder denied: the row is fixed or the target is out of range";
inline constexpr std::string_view kReorderPathBlocked =
    "reorder denied: a fixed row or a section header is in the way";
inline constexpr std::string_view kRegroupRowIsHeader =
    "regroup denied: the row is a section header or out of range";
inline constexpr std::string_view kRegroupTargetOutOfRange =
    "regroup denied: the target is out of range";
inline constexpr std::string_view kRegroupAboveFirstHeader =
    "regroup denied: no section above the first header";
inline constexpr std::string_view kRegroupRowFixed =
    "regroup denied: the row is fixed or out of range";
inline constexpr std::string_view kRegroupNoSectionStart =
    "regroup denied: no section starts at that row";
inline constexpr std::string_view kRegroupBeforeOutside =
    "regroup denied: the row it lands before is not in that section";
inline constexpr std::string_view kRegroupSectionFixed =
    "regroup denied: a fixed row holds that section";
inline constexpr std::string_view kRegroupKeepsSortedOrder =
    "regroup denied: the row keeps its section's sorted order";

// How a row may move, as the regroup rules' row guard answers.
enum class RowMobility : std::uint8_t {
  Fixed = 0,   // never moves; nothing moves into or within its section
  Free = 1,    // moves anywhere
  Sorted = 2,  // moves into another section, never within its own (which keeps a sorted order)
};

// A regroup to carry out.
template <class K>
struct RegroupPlan {
  K row;                               // the moved row's key
  std::optional<std::string> section;  // the target section's key; absent: leading group or no key
  std::optional<K> before;  // the row it lands directly before; absent: the end of the section
  friend bool operator==(const RegroupPlan&, const RegroupPlan&) = default;
};

// A refusal text, or nothing to do (an absent plan), or a plan.
template <class K>
using RegroupResult = std::expected<std::optional<RegroupPlan<K>>, std::string_view>;

template <class K>
struct ReorderHandlers {
  SharedFn<bool(const K&)> movable;         // whether the row may move
  SharedFn<void(K from, K to)> on_reorder;  // the dragged row's key and the target row's key
};

// Rows in display order, as the regroup rules see them.
template <class K>
struct NavLayout {
  std::vector<K> ids;
  std::vector<bool> section_starts;                      // the row opens a section
  std::vector<std::optional<std::string>> section_keys;  // the key of the section it opens

  // Keys and section keys of the columns; a row starts a section when it has a section title.
  [[nodiscard]] static NavLayout from_columns(NavColumns<K> columns);

  // Moves the row whose entry stands at display position `from` so that the entry stands at `to`
  // of the list without it; the target section is the one of the nearest header above.
  [[nodiscard]] static RegroupResult<K> regroup(const NavLayout& layout,
                                                const SharedFn<RowMobility(const K&)>& mobility,
                                                std::uint64_t from, std::uint64_t to);
  // Moves row `row` into the section starting at row `section_start` (row 0 always counts as a
  // start), before row `before` or at the section's end.
  [[nodiscard]] static RegroupResult<K> regroup_rows(
      const NavLayout& layout, const SharedFn<RowMobility(const K&)>& mobility, std::uint64_t row,
      std::uint64_t section_start, std::optional<std::uint64_t> before);
};

// The rows of a display list read back: a header's section key goes to the row after it.
template <class K>
[[nodiscard]] NavLayout<K> collect_nav_entries(std::span<const NavRow<K>> entries);

// Moves the row at display position `from` to `to` within its section: every entry from one to the
// other must be a movable row. Calls `on_reorder` when they differ and answers `to`.
template <class K>
[[nodiscard]] std::expected<std::uint64_t, std::string_view> reorder_within_section(
    std::span<const K> ids, std::span<const std::optional<std::string>> titles,
    const ReorderHandlers<K>& handlers, std::uint64_t from, std::uint64_t to);

#define LUMO_NAV_RULES_EXTERN(K)                                                                  \
  extern template struct NavLayout<K>;                                                            \
  extern template NavLayout<K> collect_nav_entries<K>(std::span<const NavRow<K>>);                \
  extern template std::expected<std::uint64_t, std::string_view> reorder_within_section<K>(       \
      std::span<const K>, std::span<const std::optional<std::string>>, const ReorderHandlers<K>&, \
      std::uint64_t, std::uint64_t);
LUMO_NAV_RULES_EXTERN(std::string)
LUMO_NAV_RULES_EXTERN(RowKey)
#undef LUMO_NAV_RULES_EXTERN

}  // namespace lumo::pieces
