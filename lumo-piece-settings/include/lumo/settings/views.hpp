#pragma once
// The framework-drawn views of the settings: one piece per row, the group that stacks them and the
// page that holds the groups, built from the basic pieces and bound to the rows' signals.
//
//   pieces::build_boxed(page_view(*settings->visible_page("data"), true), parent);
//
// The settings root view with its navigation stack and the sidebar of the settings panel join here
// once the navigation piece exists; until then `settings_panel` shows the selected page (or the
// first visible one).

#include <optional>

#include "lumo/pieces/piece.hpp"
#include "lumo/settings/settings.hpp"

namespace lumo::settings {

// The row's control and its label column (title, and the dimmed subtitle below it).
[[nodiscard]] pieces::PiecePtr row_view(const Row& row);
// The group's visible rows 10 apart with the title above and the description below; none when no
// row is visible.
[[nodiscard]] std::optional<pieces::PiecePtr> group_view(const Group& group);
// The group views of the page and its footer, keyed `prefs_group` with the page id.
[[nodiscard]] pieces::PiecePtr page_body(const Page& page);
// The page body padded (20 inline, 16 on a stack) in a vertical scroll view.
[[nodiscard]] pieces::PiecePtr page_view(const Page& page, bool inline_page);
// The selected visible page (the first when none is selected), inline; empty without pages.
[[nodiscard]] pieces::PiecePtr settings_panel(const std::shared_ptr<Installed>& settings);
// The settings as one view: every visible page's groups in page order, in a vertical scroll view;
// `own_window` when it fills a preferences window rather than a page of the application's
// navigation. Empty without installed settings.
[[nodiscard]] pieces::PiecePtr settings_root_view(const std::shared_ptr<Installed>& settings,
                                                  bool own_window);

// The whole-number text of a stepper's value: truncated toward zero, saturating at the 64-bit
// limits, NaN as "0".
[[nodiscard]] std::string stepper_text(double value);
// The stepper's "−" and "+": the value moved by the step and held at the bound.
[[nodiscard]] double step_down(double value, double step, double min);
[[nodiscard]] double step_up(double value, double step, double max);

}  // namespace lumo::settings
