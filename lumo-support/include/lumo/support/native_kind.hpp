#pragma once
// The built-in piece kinds of the GTK back end and the one place where a kind text becomes its
// code.

#include <cstdint>
#include <string_view>

namespace lumo::support {

enum class NativeKind : std::uint8_t {
  Container = 0,
  Label = 1,
  Button = 2,
  Toggle = 3,
  Slider = 4,
  TextField = 5,
  TextArea = 6,
  Picker = 7,
  Divider = 8,
  Scroll = 9,
  Image = 10,
  Progress = 11,
  Canvas = 12,
  Nav = 13,
  NavPage = 14,
  NavMenu = 15,
  List = 16,
  ListCell = 17,  // has a code, but creation treats it like a kind without one
  Tree = 18,
  Cover = 19,
  Inspector = 20,
  InspectorPane = 21,
  Split = 22,
  SplitPane = 23,
  ListItem = 24,
  Custom = 255,  // not built in: a custom renderer or the placeholder
};

// The code of an exact, case-sensitive match of the whole text; Custom for anything else. Decides
// by length first and never allocates.
[[nodiscard]] NativeKind native_kind(std::string_view kind) noexcept;

// Whether a widget of this kind may have a text baseline: label, button, text field, text area,
// picker, tree, list item, and every kind that is not built in.
[[nodiscard]] bool kind_has_text_baseline(std::string_view kind) noexcept;

}  // namespace lumo::support
