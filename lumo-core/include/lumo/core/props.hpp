#pragma once
// Node values and the props types the tree recognises.
//
// Props and updates travel as `Props` (a std::any): the tree and the renderer recognise each by its
// exact type. The structs below carry the fields the tree mirrors into a node's value record; the
// pieces that build these nodes may add fields of their own (appearance, icons, ...) without
// changing what the tree reads.

#include <any>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/text_style.hpp"
#include "lumo/core/tree_fwd.hpp"

namespace lumo::core {

// What a node's widget shows, mirrored for the automation host.
struct NodeValue {
  std::string text;
  std::vector<std::string> items;
  double number = 0.0;
  std::int64_t index = 0;
  std::uint8_t flag = 0;
  std::uint8_t enabled = 1;
  std::uint8_t focused = 0;
  friend bool operator==(const NodeValue&, const NodeValue&) = default;
};

// Creation props.
struct LabelProps {
  std::string text;
  std::optional<Color> color;  // none: the theme's text colour
  Font font;
  std::vector<TextRun> runs;  // empty: plain text
  bool dim = false;           // the CSS class "dim-label"
  bool wrap = true;           // false: one line, ellipsized at the end
  TextHAlign align = TextHAlign::Start;
};
// One row of a navigation menu: a row with an icon, a detail, a trailing text or a progress is a
// box of those, any other row a plain label with the title. A row with menu entries opens them as
// its context menu (secondary button or long press).
struct NavMenuRow {
  std::string title;
  std::optional<std::string> icon;
  std::optional<std::string> detail;
  std::optional<std::string> trailing;
  std::vector<MenuItem> menu;
  std::optional<double> progress;  // a fraction in 0..1 shown as a bar at the row's end
  friend bool operator==(const NavMenuRow&, const NavMenuRow&) = default;
};
// A navigation menu: its selected row, and in the full form its rows, the optional section title
// of each row, and the rows whose content changed (none: rebuild every row).
struct NavMenuProps {
  std::optional<std::int64_t> selected;
  std::vector<NavMenuRow> rows;
  std::vector<std::optional<std::string>> sections;
  std::optional<std::vector<std::uint32_t>> changed;
};
// A button's icon: none, a built-in icon code or an icon name (the same type as a menu item's).
using MenuIcon = std::variant<std::monostate, std::uint32_t, std::string>;

// A button's look: plain, prominent ("suggested-action"), tinted with `tint` ("lumo-tint-rrggbb")
// or borderless ("flat"). The unnamed codes 1 and 4 draw plain as well.
enum class ButtonLook : std::uint64_t { Plain = 0, Prominent = 2, Tinted = 3, Borderless = 5 };
struct ButtonStyle {
  ButtonLook code = ButtonLook::Plain;
  Color tint;  // code 3 only
  friend bool operator==(const ButtonStyle&, const ButtonStyle&) = default;
};

struct ButtonProps {
  std::string label;
  bool enabled = true;
  bool checked = false;
  ButtonStyle style;
  MenuIcon icon;
  bool icon_only = false;
};
struct ToggleProps {
  bool on = false;
  bool enabled = true;
};
// A horizontal scale from `minimum` to `maximum`; its increment is `step`, or a thousandth of the
// range (at least 1e-9) without one.
struct SliderProps {
  double value = 0;
  bool enabled = true;
  double minimum = 0;
  double maximum = 1;
  std::optional<double> step;  // none: a thousandth of the range
};
// What is typed into a text field, for the input method; the renderer maps each to an input purpose
// and hints. The free-form and password kinds past the first differ from it only in their hints.
enum class TextContent : std::uint8_t {
  FreeForm = 0,
  Name = 1,
  Email = 2,
  Url = 3,
  Phone = 4,
  Digits = 5,
  Number = 6,
  FreeFormNoSpellCheck = 7,
  Password = 8,
  PasswordAlt = 9,
  FreeFormNoSpellCheckAlt = 10,
};

struct TextFieldProps {
  std::string text;
  std::uint8_t flag = 0;
  bool enabled = true;
  std::string placeholder;
};
struct ProgressProps {
  std::optional<double> fraction;  // absent: indeterminate (a spinner)
  bool spinning = true;            // the spinner turns
  bool large = false;              // a 48 px spinner instead of 24 px
};
// How a picker shows its options: a drop-down, linked segment buttons, or radio-style check buttons
// (any other value as well).
enum class PickerStyle : std::uint8_t { DropDown = 0, Segmented = 1, RadioButtons = 2 };

struct PickerProps {
  std::vector<std::string> options;
  std::size_t selected = 0;
  bool enabled = true;
  PickerStyle style = PickerStyle::DropDown;
};
struct TextAreaProps {
  std::string text;
};

// Updates, each a small tagged variant.
struct LabelUpdate {
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  // Text with style runs (start byte, end byte, style code).
  struct StyledText {
    std::string text;
    std::vector<std::uint64_t> runs;
    friend bool operator==(const StyledText&, const StyledText&) = default;
  };
  struct Style {
    std::uint8_t style = 0;
    friend bool operator==(const Style&, const Style&) = default;
  };
  struct Weight {
    std::uint16_t weight = 400;
    friend bool operator==(const Weight&, const Weight&) = default;
  };
  // A new colour (none: the theme's); the font stays.
  struct ColorChange {
    std::optional<Color> color;
    friend bool operator==(const ColorChange&, const ColorChange&) = default;
  };
  // A new font; the colour stays.
  struct FontChange {
    Font font;
    friend bool operator==(const FontChange&, const FontChange&) = default;
  };
  // A new text with its styled runs.
  struct Styled {
    std::string text;
    std::vector<TextRun> runs;
    friend bool operator==(const Styled&, const Styled&) = default;
  };
  std::variant<Text, StyledText, Style, Weight, ColorChange, FontChange, Styled> value;
  friend bool operator==(const LabelUpdate&, const LabelUpdate&) = default;
};

struct ButtonUpdate {
  struct Label {
    std::string label;
    friend bool operator==(const Label&, const Label&) = default;
  };
  struct LabelWithIcon {
    std::string label;
    std::string icon;
    friend bool operator==(const LabelWithIcon&, const LabelWithIcon&) = default;
  };
  struct Enabled {
    bool enabled = true;
    friend bool operator==(const Enabled&, const Enabled&) = default;
  };
  struct Checked {
    bool checked = false;
    friend bool operator==(const Checked&, const Checked&) = default;
  };
  struct StyleClasses {
    std::vector<std::string> classes;
    friend bool operator==(const StyleClasses&, const StyleClasses&) = default;
  };
  // Title, icon and icon-only together.
  struct Content {
    std::string label;
    MenuIcon icon;
    bool icon_only = false;
    friend bool operator==(const Content&, const Content&) = default;
  };
  struct Style {
    ButtonStyle style;
    friend bool operator==(const Style&, const Style&) = default;
  };
  std::variant<Label, LabelWithIcon, Enabled, Checked, StyleClasses, Content, Style> value;
  friend bool operator==(const ButtonUpdate&, const ButtonUpdate&) = default;
};

// Two bytes: the variant (0 On, 1 Enabled) and the flag.
struct ToggleUpdate {
  enum class Kind : std::uint8_t { On = 0, Enabled = 1 };
  Kind kind = Kind::On;
  bool flag = false;
  friend bool operator==(const ToggleUpdate&, const ToggleUpdate&) = default;
};

struct SliderUpdate {
  struct Value {
    double value = 0;
    friend bool operator==(const Value&, const Value&) = default;
  };
  struct Enabled {
    bool enabled = true;
    friend bool operator==(const Enabled&, const Enabled&) = default;
  };
  std::variant<Value, Enabled> value;
  friend bool operator==(const SliderUpdate&, const SliderUpdate&) = default;
};

struct PickerUpdate {
  struct Options {
    std::vector<std::string> labels;
    friend bool operator==(const Options&, const Options&) = default;
  };
  struct Selected {
    std::size_t position = 0;
    friend bool operator==(const Selected&, const Selected&) = default;
  };
  struct Enabled {
    bool enabled = true;
    friend bool operator==(const Enabled&, const Enabled&) = default;
  };
  std::variant<Options, Selected, Enabled> value;
  friend bool operator==(const PickerUpdate&, const PickerUpdate&) = default;
};

struct TextAreaUpdate {
  struct Text {
    std::string text;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Editable {
    bool editable = true;
    friend bool operator==(const Editable&, const Editable&) = default;
  };
  std::variant<Text, Editable> value;
  friend bool operator==(const TextAreaUpdate&, const TextAreaUpdate&) = default;
};

struct ProgressUpdate {
  struct Indeterminate {
    friend bool operator==(const Indeterminate&, const Indeterminate&) = default;
  };
  struct Fraction {
    double fraction = 0;
    friend bool operator==(const Fraction&, const Fraction&) = default;
  };
  struct Label {
    std::string text;
    friend bool operator==(const Label&, const Label&) = default;
  };
  // Whether an indeterminate bar's spinner turns.
  struct Spinning {
    bool spinning = false;
    friend bool operator==(const Spinning&, const Spinning&) = default;
  };
  std::variant<Indeterminate, Fraction, Label, Spinning> value;
  friend bool operator==(const ProgressUpdate&, const ProgressUpdate&) = default;
};

struct TextFieldUpdate {
  // `echoed`: the native field already shows this text.
  struct Text {
    std::string text;
    bool echoed = false;
    friend bool operator==(const Text&, const Text&) = default;
  };
  struct Placeholder {
    std::string text;
    friend bool operator==(const Placeholder&, const Placeholder&) = default;
  };
  struct Enabled {
    bool enabled = true;
    friend bool operator==(const Enabled&, const Enabled&) = default;
  };
  std::variant<Text, Placeholder, Enabled> value;
  friend bool operator==(const TextFieldUpdate&, const TextFieldUpdate&) = default;
};

// Updates of "lumo.nav_menu" beside its full props: the selected row alone (none: no row), an
// opaque code, or the menu flag of the navigation description (its one-byte props). The tree
// mirrors the flag into the node value's flag byte; the GTK renderer keeps it on the menu and shows
// nothing for it.
struct NavMenuChange {
  struct Select {
    std::optional<std::int64_t> row;
    friend bool operator==(const Select&, const Select&) = default;
  };
  struct Other {
    std::uint8_t code = 0;
    friend bool operator==(const Other&, const Other&) = default;
  };
  struct Flag {
    bool on = false;
    friend bool operator==(const Flag&, const Flag&) = default;
  };
  std::variant<Select, Other, Flag> value;
  friend bool operator==(const NavMenuChange&, const NavMenuChange&) = default;
};

// The secure-entry settings of a text field (handed to the tree's `secure` operation).
struct TextFieldOptions {
  std::optional<std::uint32_t> max_length;
  bool secure = false;
  bool read_only = false;
  std::uint8_t option = 0;  // carried unchanged; the renderer does not read it
  TextContent input_kind = TextContent::FreeForm;
  friend bool operator==(const TextFieldOptions&, const TextFieldOptions&) = default;
};

// Fills a fresh value record from creation props (unknown types leave the defaults).
// The props of a cover node (a page shown over a window's content): shown with an optional
// background colour (red, green, blue, alpha) and a blocking byte, blocking only, or hidden.
struct CoverProps {
  struct Shown {
    bool background = false;
    std::array<double, 4> color{};
    std::uint8_t blocking = 0;
    friend bool operator==(const Shown&, const Shown&) = default;
  };
  struct Blocking {
    std::uint8_t blocking = 0;
    friend bool operator==(const Blocking&, const Blocking&) = default;
  };
  struct Hidden {
    friend bool operator==(const Hidden&, const Hidden&) = default;
  };
  std::variant<Shown, Blocking, Hidden> state;
  friend bool operator==(const CoverProps&, const CoverProps&) = default;
};

void value_from_props(NodeValue& value, const Props& props);
// Applies an update to a value record (unknown types and variants leave it as it is).
void value_from_update(NodeValue& value, const Props& update);

}  // namespace lumo::core
