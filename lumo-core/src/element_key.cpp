/*
 * Builds element ids out of a declaration's id, a ':' and a key, and reads the part before that
 * ':' back. Text keys are percent-escaped and numbers are written as plain digits, so a key can't
 * bring in a ':' of its own. id_family relies on this when it cuts an id at its first lone ':',
 * and collect_menu_id_families applies that cut to a whole menu tree.
 */
#include "lumo/core/element_key.hpp"

#include <charconv>

#include "lumo/core/backend_types.hpp"

namespace lumo::core {
namespace {

constexpr bool kept(unsigned char b) {
  return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') || b == '-' ||
         b == '.' || b == '_' || b == '~';
}

// The reserve counts one character per key byte; an escaped byte takes three, so the string may
// still grow later.
KeyedElementId start(const KeyedIdDeclaration& declaration, std::size_t key_size) {
  KeyedElementId out{std::string(), &declaration};
  out.text.reserve(declaration.id.size() + 1 + key_size);
  out.text.append(declaration.id);
  out.text.push_back(':');
  return out;
}

}  // namespace

void append_escaped_key(std::string& out, std::string_view key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : key) {
    // Without the cast a byte of 0x80 or more could be negative and index outside kHex. Byte 0xE9
    // becomes %E9.
    auto b = static_cast<unsigned char>(c);
    if (kept(b)) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 0xF]);
    }
  }
}

KeyedElementId make_element_key(const KeyedIdDeclaration& declaration, std::string_view key) {
  KeyedElementId out = start(declaration, key.size());
  append_escaped_key(out.text, key);
  return out;
}

KeyedElementId make_element_key(const KeyedIdDeclaration& declaration, std::uint64_t key) {
  char digits[20];
  auto [end, ec] = std::to_chars(digits, digits + sizeof digits, key);
  (void)ec;  // 20 digits always suffice for 64 bits
  KeyedElementId out = start(declaration, static_cast<std::size_t>(end - digits));
  out.text.append(digits, end);  // decimal digits need no escaping
  return out;
}

std::string_view id_family(std::string_view id) {
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (id[i] != ':') continue;
    // For "a::b:7" the pair at index 1 is stepped over and the cut falls at index 4, giving
    // "a::b".
    if (i + 1 < id.size() && id[i + 1] == ':') {
      ++i;  // skip "::"
      continue;
    }
    return id.substr(0, i);
  }
  return id;
}

void collect_menu_id_families(const std::vector<MenuItem>& items, std::set<std::string>& families) {
  for (const MenuItem& item : items) {
    switch (item.kind) {
      case MenuItem::Kind::Item:
        // The set folds repeats: "row:1" and "row:2" add just "row".
        if (item.element_id) families.emplace(id_family(*item.element_id));
        break;
      case MenuItem::Kind::Submenu: collect_menu_id_families(item.children, families); break;
      case MenuItem::Kind::Separator: break;
    }
  }
}

}  // namespace lumo::core
