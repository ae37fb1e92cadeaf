// Scoped element ids of list and tree rows.
#include "lumo/pieces/lists/scoped_key.hpp"

namespace lumo::pieces {

const core::KeyedIdDeclaration kSidebarRowId{"sidebar"};

core::KeyedElementId scoped_key(const core::KeyedIdDeclaration& declaration, std::string_view key) {
  return core::make_element_key(declaration, key);
}

core::KeyedElementId sidebar_row_id(std::string_view row_id) {
  return scoped_key(kSidebarRowId, row_id);
}

}  // namespace lumo::pieces
