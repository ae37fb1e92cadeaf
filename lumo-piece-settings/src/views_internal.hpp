#pragma once
// What the framework-drawn views share: the label styles and the boxed group of rows.

#include <optional>
#include <vector>

#include "lumo/pieces/label.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/settings/model.hpp"

namespace lumo::settings::detail {

inline constexpr std::uint64_t kBodyStyle = 6;   // 13 pt
inline constexpr std::uint64_t kSmallStyle = 8;  // 10 pt

[[nodiscard]] pieces::Label body(TextValue text);
[[nodiscard]] pieces::Label small_dim(TextValue text);
// Rows in one rounded card, each padded to a row's height and separated by a rule, with the
// group's title above and its description below.
[[nodiscard]] pieces::PiecePtr boxed_group(std::optional<TextValue> title,
                                           std::vector<pieces::PiecePtr> rows,
                                           std::optional<TextValue> description);
// The content at most 600 wide, centred in the width it is given.
[[nodiscard]] pieces::PiecePtr clamped(pieces::PiecePtr content);

}  // namespace lumo::settings::detail
