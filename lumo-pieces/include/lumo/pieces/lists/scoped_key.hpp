#pragma once
// Element ids of repeated elements: a declared id, ":" and the item's key with every byte outside
// A-Z a-z 0-9 "-" "." "_" "~" written as "%" and two upper-case hex digits.
//
//   scoped_key(kWatchlistRow, "^GSPC").text   // "wl_row:%5EGSPC"

#include <string>
#include <string_view>

#include "lumo/core/element_key.hpp"

namespace lumo::pieces {

// The declaration of the navigation sidebar's row ids.
extern const core::KeyedIdDeclaration kSidebarRowId;

[[nodiscard]] core::KeyedElementId scoped_key(const core::KeyedIdDeclaration& declaration,
                                              std::string_view key);
// The element id of a sidebar row.
[[nodiscard]] core::KeyedElementId sidebar_row_id(std::string_view row_id);

}  // namespace lumo::pieces
