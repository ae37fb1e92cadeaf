#pragma once
// Progress shown on rows matched by key: a progress source returns entries that each name a row
// by its progress key; a row whose key has an entry shows a 20 by 20 indicator, a ring filling
// clockwise from the top for a determinate fraction, an indeterminate indicator otherwise.
//
//   ProgressLookup<Download> lookup{row, [](const Download& d) { return d.progress_key; },
//                                   progress_source, {}};
//   Row{std::tuple{title, row_progress_indicator(lookup)}}
//
// Keys are texts, or optional texts whose absence counts as the empty text (so an entry whose key
// holds nothing matches exactly the rows whose present key is empty). Rows without a key match
// nothing.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/core/draw_list.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/canvas.hpp"
#include "lumo/pieces/conditional.hpp"
#include "lumo/pieces/lists/row_item.hpp"
#include "lumo/pieces/shared_fn.hpp"

namespace lumo::pieces {

[[nodiscard]] inline std::string_view progress_key_text(const std::string& key) {
  return key;
}
[[nodiscard]] inline std::string_view progress_key_text(const std::optional<std::string>& key) {
  return key ? std::string_view(*key) : std::string_view();
}

// One entry of a progress source. The fraction is shown clamped to 0..1.
template <class Key = std::string>
struct ProgressEntry {
  Key key;
  bool determinate = false;
  double fraction = 0;
};

// What a back end that draws rows itself receives: a row position with its progress.
struct RowProgress {
  std::uint64_t row = 0;
  std::uint8_t determinate = 0;
  double fraction = 0;
  friend bool operator==(const RowProgress&, const RowProgress&) = default;
};

// The first entry, in source order, whose key text equals the key's.
template <class Key>
[[nodiscard]] std::optional<ProgressEntry<Key>> find_by_key(std::vector<ProgressEntry<Key>> entries,
                                                            const Key& key) {
  const std::string_view wanted = progress_key_text(key);
  for (ProgressEntry<Key>& entry : entries) {
    if (progress_key_text(entry.key) == wanted) return std::move(entry);
  }
  return std::nullopt;
}

// The entries matched to row positions (`row_keys`: the rows' key texts in display order), in the
// entries' order; an entry that names no row yields nothing. A fraction that is not finite is
// passed on unchanged as not determinate; a finite determinate one is clamped to 0..1.
template <class Key>
[[nodiscard]] std::vector<RowProgress> progress_rows(std::vector<ProgressEntry<Key>> entries,
                                                     const std::vector<std::string>& row_keys) {
  std::vector<RowProgress> out;
  for (const ProgressEntry<Key>& entry : entries) {
    auto it = std::ranges::find(row_keys, progress_key_text(entry.key));
    if (it == row_keys.end()) continue;
    const bool determinate = entry.determinate && std::isfinite(entry.fraction);
    out.push_back(RowProgress{
        .row = static_cast<std::uint64_t>(it - row_keys.begin()),
        .determinate = static_cast<std::uint8_t>(determinate ? 1 : 0),
        .fraction = determinate ? std::clamp(entry.fraction, 0.0, 1.0) : entry.fraction,
    });
  }
  return out;
}

// What one row's indicator reads: the row, its progress key, the progress source and the row's
// ring colour. All reads are tracked, so the indicator follows a rebound row and the source.
template <class Row, class Key = std::string, class RowKey = std::string>
struct ProgressLookup {
  RowItem<Row, RowKey> row;
  SharedFn<std::optional<Key>(const Row&)> progress_key;
  SharedFn<std::vector<ProgressEntry<Key>>()> source;           // empty: no progress source
  SharedFn<std::optional<core::Color>(const Row&)> ring_color;  // empty or none: the accent blue
};

// The row's entry: none when the row has no key, there is no source or no entry matches.
template <class Row, class Key, class RowKey>
[[nodiscard]] std::optional<ProgressEntry<Key>> row_progress_entry(
    const ProgressLookup<Row, Key, RowKey>& lookup) {
  std::optional<Key> key = lookup.row.with([&](const Row& r) { return lookup.progress_key(r); });
  if (!key || !lookup.source) return std::nullopt;
  return find_by_key(lookup.source(), *key);
}

// None when the row has no entry, else whether the entry is determinate.
template <class Row, class Key, class RowKey>
[[nodiscard]] std::optional<bool> keyed_lookup(const ProgressLookup<Row, Key, RowKey>& lookup) {
  std::optional<ProgressEntry<Key>> entry = row_progress_entry(lookup);
  if (!entry) return std::nullopt;
  return entry->determinate;
}
template <class Row, class Key, class RowKey>
[[nodiscard]] bool row_has_progress(const ProgressLookup<Row, Key, RowKey>& lookup) {
  return keyed_lookup(lookup).has_value();
}
template <class Row, class Key, class RowKey>
[[nodiscard]] bool row_progress_determinate(const ProgressLookup<Row, Key, RowKey>& lookup) {
  return keyed_lookup(lookup).value_or(false);
}

namespace progress_detail {
// The ring for a canvas of width x height at fraction f in colour c: one arc stroked 2 wide from
// the top, clockwise over clamp(f, 0, 1) of a turn, inset 1 on every side.
void draw_ring(core::DrawList& list, double width, double height, double fraction,
               const core::Color& color);
// An indeterminate "lumo.progress" node.
struct IndeterminateProgress {
  NodeId build(NodeId parent) &&;
};
}  // namespace progress_detail

// The drawing of the determinate ring (a canvas compares it with the last one it applied, so an
// unchanged fraction, colour and size never touch the node).
template <class Row, class Key, class RowKey>
[[nodiscard]] CanvasContent progress_ring_content(ProgressLookup<Row, Key, RowKey> lookup) {
  return CanvasContent{
      .draw =
          [lookup](core::DrawList& list, double width, double height) {
            std::optional<ProgressEntry<Key>> entry = row_progress_entry(lookup);
            const double fraction = entry && entry->determinate ? entry->fraction : 0.0;
            std::optional<core::Color> color;
            if (lookup.ring_color)
              color = lookup.row.with([&](const Row& r) { return lookup.ring_color(r); });
            progress_detail::draw_ring(list, width, height, fraction,
                                       color.value_or(core::Color{10.0 / 255, 132.0 / 255, 1, 1}));
          },
      .hit = {},
  };
}

// An indeterminate progress indicator, 20 by 20 (also the settings rows' placeholder).
[[nodiscard]] inline PiecePtr indeterminate_progress_slot() {
  return boxed(
      PieceBuilder(progress_detail::IndeterminateProgress{}).frame(Frame::of_size(20, 20)));
}

// The ring while the row's entry is determinate, else the indeterminate indicator, both 20 by 20:
// a change between the two swaps them in place, so the row's layout does not move.
template <class Row, class Key, class RowKey>
[[nodiscard]] PiecePtr row_progress_slot(ProgressLookup<Row, Key, RowKey> lookup) {
  return boxed(Conditional([lookup] { return row_progress_determinate(lookup); },
                           [lookup]() -> PiecePtr {
                             return boxed(
                                 PieceBuilder(Canvas{.content = progress_ring_content(lookup)})
                                     .frame(Frame::of_size(20, 20)));
                           })
                   .otherwise([] { return indeterminate_progress_slot(); }));
}

// The slot, shown only while the row has an entry.
template <class Row, class Key, class RowKey>
[[nodiscard]] PiecePtr row_progress_indicator(ProgressLookup<Row, Key, RowKey> lookup) {
  return boxed(Conditional([lookup] { return row_has_progress(lookup); },
                           [lookup] { return row_progress_slot(lookup); }));
}

}  // namespace lumo::pieces
