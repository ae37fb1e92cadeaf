/*
 * Maps the built-in "lumo." kind names to NativeKind codes, with Custom for everything else, and
 * answers from the code whether a kind has a text baseline. A length mask computed at compile time
 * from the name table turns away most foreign names before any text is compared.
 */
#include "lumo/support/native_kind.hpp"

#include <array>
#include <utility>

namespace lumo::support {
namespace {

struct Entry {
  std::string_view text;
  NativeKind kind;
};

// The array size must equal the number of rows. A spare slot would hold an empty text and make an
// empty name match.
constexpr std::array<Entry, 25> kKinds{{
    {"lumo.container", NativeKind::Container}, {"lumo.label", NativeKind::Label},
    {"lumo.button", NativeKind::Button},       {"lumo.toggle", NativeKind::Toggle},
    {"lumo.slider", NativeKind::Slider},       {"lumo.text_field", NativeKind::TextField},
    {"lumo.text_area", NativeKind::TextArea},  {"lumo.picker", NativeKind::Picker},
    {"lumo.divider", NativeKind::Divider},     {"lumo.scroll", NativeKind::Scroll},
    {"lumo.image", NativeKind::Image},         {"lumo.progress", NativeKind::Progress},
    {"lumo.canvas", NativeKind::Canvas},       {"lumo.nav", NativeKind::Nav},
    {"lumo.nav_page", NativeKind::NavPage},    {"lumo.nav_menu", NativeKind::NavMenu},
    {"lumo.list", NativeKind::List},           {"lumo.list_cell", NativeKind::ListCell},
    {"lumo.tree", NativeKind::Tree},           {"lumo.cover", NativeKind::Cover},
    {"lumo.inspector", NativeKind::Inspector}, {"lumo.inspector_pane", NativeKind::InspectorPane},
    {"lumo.split", NativeKind::Split},         {"lumo.split_pane", NativeKind::SplitPane},
    {"lumo.list_item", NativeKind::ListItem},
}};

// Must be the longest name in the table, and below 32 for the shifts that use it.
constexpr std::size_t kMaxLength = 19;  // "lumo.inspector_pane"

// Bit per text length that some built-in kind has, so other lengths are rejected at once.
constexpr std::uint32_t kLengthMask = [] {
  std::uint32_t mask = 0;
  for (const Entry& e : kKinds) mask |= 1u << e.text.size();
  return mask;
}();

}  // namespace

NativeKind native_kind(std::string_view kind) noexcept {
  // The maximum is tested first so that the shift stays within 32 bits.
  if (kind.size() > kMaxLength || (kLengthMask & (1u << kind.size())) == 0) {
    return NativeKind::Custom;
  }
  for (const Entry& e : kKinds) {
    if (e.text.size() == kind.size() && e.text == kind) return e.kind;
  }
  return NativeKind::Custom;
}

bool kind_has_text_baseline(std::string_view kind) noexcept {
  const auto code = static_cast<unsigned>(native_kind(kind));
  // Bit n of the mask answers for code n, so renumbering NativeKind changes the result. Codes from
  // 24 up are accepted before the shift.
  return code >= 24 || ((0x400e6u >> code) & 1u) != 0;
}

}  // namespace lumo::support
