/*
 * Checks how a declared family name and a runtime key are joined into one element id, and how the
 * family is read back from such an id. Escaping the key is what lets the two directions agree: a
 * colon inside a key cannot be mistaken for the separator.
 */
#include "lumo/core/element_key.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "lumo/core/backend_types.hpp"

namespace lumo::core {
namespace {

// Lives at namespace scope because an id keeps a pointer to its declaration, which the test
// compares by address.
constexpr KeyedIdDeclaration kRow{"wl_row"};

TEST(ElementKey, EscapesEveryByteOutsideTheUnreservedSet) {
  struct Case {
    std::string_view key;
    std::string_view expected;
  };
  // Escaping works on bytes, not characters, so the two-byte UTF-8 letter becomes %C3%A9. The
  // percent sign is escaped as well, which keeps 100% distinct from a key that already contains an
  // escape. The last key gives its length because it begins with a NUL.
  const Case cases[] = {
      {"", "wl_row:"},
      {"AAPL", "wl_row:AAPL"},
      {"BRK.B", "wl_row:BRK.B"},
      {"BTC-USD", "wl_row:BTC-USD"},
      {"a_b~c", "wl_row:a_b~c"},
      {"^GSPC", "wl_row:%5EGSPC"},
      {"EURUSD=X", "wl_row:EURUSD%3DX"},
      {"a b/c:d", "wl_row:a%20b%2Fc%3Ad"},
      {"100%", "wl_row:100%25"},
      {"\xC3\xA9", "wl_row:%C3%A9"},
      {"?", "wl_row:%3F"},
      {std::string_view("\0\x7F\xFF", 3), "wl_row:%00%7F%FF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    KeyedElementId id = make_element_key(kRow, c.key);
    EXPECT_EQ(id.text, c.expected);
    EXPECT_EQ(id.declaration, &kRow);
    EXPECT_EQ(id_family(id.text), "wl_row") << "the key never adds a second family separator";
  }
}

TEST(ElementKey, IntegerKeysAreWrittenInDecimal) {
  EXPECT_EQ(make_element_key(kRow, std::uint64_t{0}).text, "wl_row:0");
  // The largest key, 2^64 - 1, would come out wrong through a signed conversion.
  EXPECT_EQ(make_element_key(kRow, std::numeric_limits<std::uint64_t>::max()).text,
            "wl_row:18446744073709551615");
}

TEST(ElementKey, FamilyIsTheTextBeforeTheFirstSingleColon) {
  struct Case {
    std::string_view id;
    std::string_view family;
  };
  // A double colon belongs to the name and is skipped, so a::b:c splits after a::b.
  const Case cases[] = {
      {"menu.file:open", "menu.file"},
      {"menu.edit", "menu.edit"},
      {"a::b:c", "a::b"},
      {"a::b", "a::b"},
      {":x", ""},
      {"x:", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(id_family(c.id), c.family);
  }
}

TEST(ElementKey, MenuFamiliesDescendIntoSubmenus) {
  MenuItem open{.element_id = "menu.file:open"};
  MenuItem edit{.element_id = "menu.edit"};
  MenuItem nested{.element_id = "a::b:c"};
  MenuItem separator{.kind = MenuItem::Kind::Separator};
  MenuItem unnamed{.label = "About"};
  MenuItem sub{.kind = MenuItem::Kind::Submenu, .children = {edit, separator, nested}};
  std::set<std::string> families;
  collect_menu_id_families({open, sub, unnamed}, families);
  // The submenu contributes its children's families, while the separator and the unnamed items,
  // including the submenu itself, add nothing.
  EXPECT_EQ(families, (std::set<std::string>{"a::b", "menu.edit", "menu.file"}));
}

}  // namespace
}  // namespace lumo::core
