#pragma once
// Styled label text: Pango markup of a text and its styled runs, the check of a run list, the
// attribute list of a label without runs, the text markup of a label's own style record, the
// black-or-white text colour for a background and the CSS rule of a tinted button.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/core/draw_list.hpp"

typedef struct _GtkLabel GtkLabel;
typedef struct _PangoAttrList PangoAttrList;

namespace lumo::support {

// A label's font; also the font of each run.
struct TextFont {
  // Size class: 0 → 26, 1 → 22, 2 → 17, 3 → 15, 4 → 13, 5 → 11, 6 → 13, 7 → 12, 8..10 → 10
  // points; 11 custom size; 12 custom size and family.
  std::uint8_t kind = 6;
  double size = 0;     // custom size in points (kinds 11 and 12)
  std::string family;  // custom family (kind 12)
  double scale = 1;    // size factor of a run
  bool italic = false;
  bool tabular = false;
  bool monospace = false;
  // 0 Ultra Light, 1 Thin, 2 Light, 3 Regular, 4 Medium, 5 Semibold, 6 Bold, 7 Heavy, 8 Black;
  // 255 the kind's default (Semibold for kind 4, else Regular).
  std::uint8_t weight = 255;
  friend bool operator==(const TextFont&, const TextFont&) = default;
};

// One styled span text[start, end) (byte offsets).
struct TextRun {
  std::optional<core::Color> foreground;
  std::optional<core::Color> background;
  TextFont font;
  std::optional<std::string> link;
  std::size_t start = 0;
  std::size_t end = 0;
  bool strikethrough = false;
  bool underline = false;
  friend bool operator==(const TextRun&, const TextRun&) = default;
};

// Point size of a size class (kinds 0..10); 13 for any other kind.
[[nodiscard]] double kind_point_size(std::uint8_t kind);
// Pango weight of a weight code 0..8: 200, 100, 300, 400, 500, 600, 700, 900, 1000.
[[nodiscard]] int markup_weight(std::uint8_t code);

// Appends `text` with " & ' < > escaped for Pango markup.
void markup_escape(std::string_view text, std::string& out);

// The markup of a text and its runs (the inner part of a label's markup). Runs that do not fit the
// text are skipped and their text written plainly.
[[nodiscard]] std::string styled_text_markup(std::string_view text,
                                             const std::vector<TextRun>& runs, double base_size);

// None when the runs are ascending, non-overlapping, inside the text and on character
// boundaries; else the message of the first problem.
[[nodiscard]] std::optional<std::string> validate_runs(std::string_view text,
                                                       const std::vector<TextRun>& runs);

// The attribute list of a label without runs (the caller owns it).
[[nodiscard]] PangoAttrList* label_attr_list(const TextFont& font,
                                             const std::optional<core::Color>& color);
// Sets `label_attr_list` on the label.
void label_attributes(GtkLabel* label, const TextFont& font,
                      const std::optional<core::Color>& color);

// The text style record of a label, as the label renderer hands it to `number_markup`.
struct TextStyleRecord {
  std::optional<core::Color> color;
  std::uint8_t code = 6;  // size class, as `TextFont::kind`
  double custom_size = 0;
  std::string custom_family;
  bool italic = false;
  bool tabular = false;
  bool monospace = false;
  std::uint8_t weight_override = 255;  // 255 none, else a weight step 0..8
};

// One span with size, weight, family, style, figures and colour around the runs' markup.
[[nodiscard]] std::string number_markup(std::string_view text, const std::vector<TextRun>& runs,
                                        const TextStyleRecord& style);

// A menu item's keyboard shortcut.
struct Shortcut {
  std::string key;
  bool primary = false;
  bool shift = false;
  bool alt = false;
  bool control = false;
};
// The GTK accelerator text: "<Primary><Shift>s", "<Control>Delete", "F5".
[[nodiscard]] std::string accelerator_string(const Shortcut& shortcut);

// Opaque black or white, whichever contrasts more with the background (WCAG 2; a tie gives black).
[[nodiscard]] core::Color contrasting_text_color(const core::Color& background);

// "rrggbb" of a colour: channels clamped to 0..1, × 255, truncated.
[[nodiscard]] std::string color_key(const core::Color& color);
// The CSS rule of a tinted button: "button.<class> { background-image: image(#<key>); color:
// #<text>; }".
[[nodiscard]] std::string tint_css(std::string_view key, const core::Color& background,
                                   std::string_view css_class);
// Installs the tint rule of `key` on the default display once per thread. Without a display
// nothing is installed or recorded, so a later call tries again. Returns whether a rule was added.
bool ensure_tint_css(std::string_view key, const core::Color& background,
                     std::string_view css_class);

}  // namespace lumo::support
