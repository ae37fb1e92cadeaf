// The non-template parts of the tree piece.
#include "lumo/pieces/lists/tree_piece.hpp"

namespace lumo::pieces::tree_detail {

// Supplies a tree's capability choice, its hashed key ids and its expander glyph; sectioned roots
// ask for TreeSections only when bit 0 of style is clear.
core::Cap capability_id(bool section_roots, std::uint8_t style) {
  return section_roots && (style & 1) == 0 ? core::Cap::TreeSections : core::Cap::Tree;
}

std::vector<std::uint64_t> ids_of(const std::vector<std::string>& keys) {
  std::vector<std::uint64_t> ids;
  ids.reserve(keys.size());
  for (const std::string& k : keys) ids.push_back(key_hash(k));
  return ids;
}

// Equal keys collapse into one id here, whereas ids_of keeps order and duplicates.
std::unordered_set<std::uint64_t> id_set_of(const reactive::KeySet& keys) {
  std::unordered_set<std::uint64_t> ids;
  for (const std::string& k : keys) ids.insert(key_hash(k));
  return ids;
}

std::string expander_glyph(bool expandable, bool expanded) {
  if (!expandable) return {};
  return expanded ? "\u25BC" : "\u25B6";
}

}  // namespace lumo::pieces::tree_detail
