#pragma once
// What the framework-drawn views share: the label styles and the boxed group of rows.

#include <optional>
#include <string>
#include <vector>

#include "lumo/core/piece_props.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/settings/model.hpp"

namespace lumo::settings::detail {

inline constexpr core::TextStyleCode kBodyStyle = core::TextStyleCode::Body;      // 13 pt
inline constexpr core::TextStyleCode kSmallStyle = core::TextStyleCode::Caption;  // 10 pt

[[nodiscard]] pieces::Label body(TextValue text);
[[nodiscard]] pieces::Label small_dim(TextValue text);
// One row of a boxed group and the padding above and below it that brings it to a libadwaita
// row's height (about 50).
struct BoxedRow {
  pieces::PiecePtr piece;
  double padding = 8;
};
// The vertical padding of a settings row by what it shows: more for rows of text alone.
[[nodiscard]] double row_padding(const Row& row);
// Rows in one rounded card, each padded and separated by a rule, with the group's title above and
// its description below.
[[nodiscard]] pieces::PiecePtr boxed_group(std::optional<TextValue> title,
                                           std::vector<BoxedRow> rows,
                                           std::optional<TextValue> description);
// What shows the image named `name`: the name itself when it names an asset, image or vector file,
// else the bytes the installed asset reader has under that name (a resource bundle); none when
// neither has it.
[[nodiscard]] std::optional<core::ImageSource> image_source(const std::string& name);
// What shows the icon named `name`: the image of the assets as `image_source` finds it, else the
// name as it stands, for the toolkit to look up in the icon theme; none for the empty name.
[[nodiscard]] std::optional<core::ImageSource> icon_source(const std::string& name);
// The content at most 600 wide, centred in the width it is given.
[[nodiscard]] pieces::PiecePtr clamped(pieces::PiecePtr content);

}  // namespace lumo::settings::detail
