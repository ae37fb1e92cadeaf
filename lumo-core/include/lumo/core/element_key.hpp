#pragma once
// Keyed element ids ("wl_row:BRK.B") and id families.
//
// make_element_key joins a declared id prefix and a key with ":" and percent-encodes every key byte
// outside A-Z a-z 0-9 "-" "." "_" "~" (upper-case hex), so the text keeps exactly one unescaped
// colon after the prefix and the key can be read back.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::core {

struct MenuItem;

// A declaration of a keyed element id: its prefix is the declared id.
struct KeyedIdDeclaration {
  std::string_view id;
};

struct KeyedElementId {
  std::string text;
  const KeyedIdDeclaration* declaration = nullptr;
};

[[nodiscard]] KeyedElementId make_element_key(const KeyedIdDeclaration& declaration,
                                              std::string_view key);
[[nodiscard]] KeyedElementId make_element_key(const KeyedIdDeclaration& declaration,
                                              std::uint64_t key);
// Appends the escaped key to `out` (the one pass the forms above share).
void append_escaped_key(std::string& out, std::string_view key);

// The family of an element id: the text before the first ":" that is not part of "::"
// ("menu.file:open" -> "menu.file", "a::b:c" -> "a::b", "menu.edit" -> "menu.edit").
[[nodiscard]] std::string_view id_family(std::string_view id);

// Adds the family of every ordinary item's element id, descending into submenus.
void collect_menu_id_families(const std::vector<MenuItem>& items, std::set<std::string>& families);

}  // namespace lumo::core
