#pragma once
// Settings rows laid out by the element tree, drawn by libadwaita: a row node (kind
// "lumo-piece-settings.row", props `RowProps`) whose renderer shows one AdwActionRow in a one-row
// GtkListBox styled like a preference list, with the row's control as an ordinary child piece
// placed at the row's right edge.
//
//   "lumo-piece-settings.row" (RowProps)   GtkFixed ─ GtkListBox ─ AdwActionRow [icon][suffix box]
//     └─ the control (switch, picker, ...)  placed over the suffix box, 12 from the right edge
//
// The suffix box reserves the control's width (plus 12) inside the action row, so the row's texts
// wrap before they reach the control; the row's own measure leaves that reservation out, and the
// node's layout adds the control once. Later texts and sensitivity arrive as `RowPatch` props.

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "lumo/core/layout.hpp"
#include "lumo/gtk/renderers.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/pieces/text_value.hpp"
#include "lumo/settings/settings.hpp"

namespace lumo::settings::gtk {

inline constexpr std::string_view kRowKind = "lumo-piece-settings.row";
inline constexpr std::string_view kActivateEvent = "lumo-piece-settings:activate";

// The props of a row node.
struct RowProps {
  std::string title;
  std::string subtitle;  // empty: none
  std::uint64_t key = 0;
  std::optional<std::string> suffix_icon;
  bool activatable = false;
  bool caption_only = false;  // the title small and dim, on up to two lines
  bool sensitive = true;
};

// A later change of a row node: its title, its subtitle (empty: none) or its sensitivity.
struct RowPatch {
  enum class Field : std::uint8_t { Title = 0, Subtitle = 1, Sensitive = 2 };
  Field field = Field::Title;
  std::string text;
  bool sensitive = true;
};

// How a row node lays out its control: at the control's own width, or filling the width the
// row's texts leave (never narrower than the minimum).
enum class RowFill : std::uint8_t { Natural = 0, Fill = 1 };

// The renderer's operations.
[[nodiscard]] GtkWidget* render_row(const RowProps& props, std::uint64_t node);
void update_row(GtkWidget* widget, const RowPatch& patch);
[[nodiscard]] std::pair<double, double> measure_row(GtkWidget* widget, std::optional<double> width);
void unmount_row(GtkWidget* widget);
// Reserves `width` (rounded) in the suffix box of the row `key`; GTK is called only when the
// rounded width changed.
void set_suffix_width(std::uint64_t key, double width);
// The row node's layout: its own widget beside the control, 12 around the control.
[[nodiscard]] std::shared_ptr<core::Layout> row_node_layout(RowFill fill, double min_child_width,
                                                            std::uint64_t key);
// The action row of a row root, or nullptr.
[[nodiscard]] GtkWidget* action_row_of(GtkWidget* root);
// Row roots rendered and not yet unmounted on this thread; style sheets installed on it.
[[nodiscard]] std::size_t live_rows();
[[nodiscard]] std::size_t row_style_installs();

// The piece that mounts one row node.
struct RowPiece {
  std::optional<BoolSource> enabled;
  RowFill fill = RowFill::Natural;
  double min_child_width = 160.0;
  pieces::TextValue title;
  std::optional<pieces::TextValue> subtitle;
  std::optional<std::string> suffix_icon;
  bool activatable = false;
  bool caption_only = false;
  bool sensitive = true;
  pieces::PiecePtr child;
  std::optional<SharedFn<void()>> on_activate;

  core::NodeId build(core::NodeId parent) &&;
};

// The row piece of a settings row; none for Caption and Custom rows, which the framework draws.
[[nodiscard]] std::optional<pieces::PiecePtr> row_piece(const std::shared_ptr<Installed>& settings,
                                                        const Row& row);

[[nodiscard]] lumo::gtk::PieceRenderer make_row_renderer();

}  // namespace lumo::settings::gtk
