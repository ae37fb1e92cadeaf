#pragma once
// The list update the layout pass hands to a list's widget when a row's measured height changed.

#include <cstdint>

namespace lumo::core {

// Applied to a `lumo.list` widget through apply_props: resize the row of that key.
struct ListRowHeight {
  std::uint64_t row_key = 0;
  double height = 0;
  friend bool operator==(const ListRowHeight&, const ListRowHeight&) = default;
};

}  // namespace lumo::core
