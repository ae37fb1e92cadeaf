#pragma once
// The framework-drawn views of the settings: one piece per row, the boxed group that stacks them,
// the page that holds the groups, the root view with its navigation stack and the about page,
// built from the basic pieces and bound to the rows' signals.
//
//   pieces::build_boxed(settings_root_view(settings::installed(), false), parent);
//
// The root view lists the about row and the pages (or the one page's groups); tapping a row pushes
// its page onto the stack of the installed settings' path, and a navigation row of a page pushes
// its subpage through `open_subpage`.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "lumo/pieces/piece.hpp"
#include "lumo/settings/settings.hpp"

namespace lumo::settings {

// The row's control and its label column (title, and the dimmed subtitle below it).
[[nodiscard]] pieces::PiecePtr row_view(const Row& row);
// The piece a toolkit draws a row as (its own row presentation), or none for a row the framework
// draws; `row_view` asks it first.
using RowPieces = std::function<std::optional<pieces::PiecePtr>(const Row&)>;
// Installs (or, with an empty function, removes) this thread's row presentation.
void set_row_pieces(RowPieces builder);
// The group's visible rows in one rounded card, a rule between rows, with the title above and the
// description below; none when no row is visible.
[[nodiscard]] std::optional<pieces::PiecePtr> group_view(const Group& group);
// The page's header, its group views and its footer, keyed `prefs_group` with the page id.
[[nodiscard]] pieces::PiecePtr page_body(const Page& page);
// The page body padded (20 inline, 16 on a stack) in a vertical scroll view.
[[nodiscard]] pieces::PiecePtr page_view(const Page& page, bool inline_page);
// The control of a row that has one (toggle, picker, slider, stepper, text field, value), with the
// row's element id, as the row view shows it beside the row's labels; nullptr for the other kinds.
[[nodiscard]] pieces::PiecePtr row_control(const Row& row);
// The settings panel: the native panel when the toolkit's presentation installed a builder for it
// (`set_native_panel`), else the selected visible page (the first when none is selected), inline;
// empty without pages.
[[nodiscard]] pieces::PiecePtr settings_panel(const std::shared_ptr<Installed>& settings);
// Builds the native panel of the settings; none when it cannot (then the framework draws it).
using NativePanel =
    std::function<std::optional<pieces::PiecePtr>(const std::shared_ptr<Installed>&)>;
// Installs (or, with an empty function, removes) this thread's native panel builder; while one is
// installed the preferences window shows the settings panel instead of the root view.
void set_native_panel(NativePanel builder);
[[nodiscard]] bool has_native_panel();
// The navigation stack of the settings (element id `settings_stack`): the root page
// (`settings_root`) and, above it, one page per entry of the installed settings' path, titled by
// `path_title`. `own_window`: the view fills the preferences window, whose header gets the done
// button (`settings_done`). Empty without installed settings.
[[nodiscard]] pieces::PiecePtr settings_root_view(const std::shared_ptr<Installed>& settings,
                                                  bool own_window);
// The piece of one stack entry: the about page, a recorded subpage or a page view; empty for an
// unknown id.
[[nodiscard]] pieces::PiecePtr stack_page(const std::shared_ptr<Installed>& settings,
                                          const PathEntry& entry);
// The title of a stack entry: "lumo_about", a subpage's id, a visible page's title, else the entry.
[[nodiscard]] std::string path_title(const Installed& settings, const PathEntry& entry);
// The about page of the settings' about description (its custom page when it has one); empty
// without a description.
[[nodiscard]] pieces::PiecePtr about_page(const Installed& settings);
// A long text (acknowledgements, licenses) padded in a vertical scroll view.
[[nodiscard]] pieces::PiecePtr text_subpage(TextValue text);

// Pages the root views of this thread built and disposed, for tests and benchmarks.
struct RootViewCounters {
  std::uint64_t pages_built = 0;
  std::uint64_t pages_disposed = 0;
};
[[nodiscard]] RootViewCounters& root_view_counters();

// The whole-number text of a stepper's value: truncated toward zero, saturating at the 64-bit
// limits, NaN as "0".
[[nodiscard]] std::string stepper_text(double value);
// The stepper's "−" and "+": the value moved by the step and held at the bound.
[[nodiscard]] double step_down(double value, double step, double min);
[[nodiscard]] double step_up(double value, double step, double max);

}  // namespace lumo::settings
