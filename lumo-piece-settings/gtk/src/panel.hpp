#pragma once
// The native settings panel: the node kind "lumo-piece-settings.panel", whose props (`ShellProps`)
// list pages, groups and rows that its renderer builds as AdwPreferencesPage and
// AdwPreferencesGroup widgets, either into the preferences dialog of a host window (mode 0) or into
// a view stack of its own with a view switcher (mode 1). Later props are `PanelPatch` values that
// change one text, one row's sensitivity or the visible page. Custom content is built as ordinary
// pieces under slot nodes (kind "lumo-piece-settings.slot", props `SlotProps`) that are children of
// the panel node; the panel moves their placeholders into their rows.
//
// Custom events on the panel node: "lumo-piece-settings:row" (an activatable row was activated; the
// row key in decimal), "lumo-piece-settings:select" (the user showed another page; its name) and
// "lumo-piece-settings:fill" (a slot host got a new width; the slot id in decimal, from an idle
// callback).

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "lumo/core/layout.hpp"
#include "lumo/gtk/renderers.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/reactive/keys.hpp"
#include "lumo/settings/settings.hpp"

namespace lumo::settings::gtk {

inline constexpr std::string_view kPanelKind = "lumo-piece-settings.panel";
inline constexpr std::string_view kSlotKind = "lumo-piece-settings.slot";
inline constexpr std::string_view kRowEvent = "lumo-piece-settings:row";
inline constexpr std::string_view kSelectEvent = "lumo-piece-settings:select";
inline constexpr std::string_view kFillEvent = "lumo-piece-settings:fill";

enum class ShellRowKind : std::uint8_t { Action = 0, ActionWithSlot = 1, Slot = 2, Caption = 3 };

struct ShellRow {
  ShellRowKind kind = ShellRowKind::Action;
  std::uint64_t slot = 0;  // for ActionWithSlot and Slot
  std::string title;       // a caption's text
  std::string subtitle;    // empty: none
  std::uint64_t key = 0;
  std::optional<std::string> suffix_icon;
  bool activatable = false;
  bool error = false;
  bool sensitive = true;
};

struct ShellGroup {
  std::string title;        // empty: none
  std::string description;  // empty: none
  std::vector<ShellRow> rows;
  std::uint64_t key = 0;
};

struct ShellPage {
  std::optional<std::uint64_t> footer_slot;
  std::string id;
  std::string title;
  std::optional<std::string> icon;
  std::vector<ShellGroup> groups;
};

struct ShellProps {
  std::vector<ShellPage> pages;
  std::string visible_page;  // no page's id: none selected
  // The node whose window's preferences dialog receives the pages; none: a stack of its own.
  std::optional<std::uint64_t> host;
};

namespace patch {
struct SelectPage {
  std::string name;
};
struct PageTitle {
  std::string page;
  std::string title;
};
struct GroupTitle {
  std::string title;
  std::uint64_t group = 0;
};
struct GroupDescription {
  std::string description;  // empty: cleared
  std::uint64_t group = 0;
};
struct RowTitle {
  std::string title;
  std::uint64_t row = 0;
};
struct RowSubtitle {
  std::string subtitle;
  std::uint64_t row = 0;
};
struct RowSensitive {
  std::uint64_t row = 0;
  bool sensitive = true;
};
struct CaptionText {
  std::string text;
  std::uint64_t row = 0;
};
}  // namespace patch

using PanelPatch =
    std::variant<patch::SelectPage, patch::PageTitle, patch::GroupTitle, patch::GroupDescription,
                 patch::RowTitle, patch::RowSubtitle, patch::RowSensitive, patch::CaptionText>;

// Slot placeholder modes.
inline constexpr std::uint8_t kSlotNatural = 0;  // keeps its own size (action-row suffixes)
inline constexpr std::uint8_t kSlotFill = 1;     // laid out at the width its host reports
inline constexpr std::uint8_t kSlotHidden = 2;   // no content; invisible

struct SlotProps {
  std::uint64_t slot = 0;
  std::uint8_t mode = kSlotNatural;
};

// One slot of custom content: made when the panel (or a subpage) registers the slot, shared by the
// slot node's layout and the panel's slot list.
struct SlotRecord {
  std::uint64_t slot = 0;
  std::optional<double> width;  // the width a fill slot's content is laid out at; unset: none yet
  core::NodeId node;            // the slot node, once mounted
  std::uint8_t mode = kSlotNatural;
};
using SlotRecordPtr = std::shared_ptr<SlotRecord>;
// The fill slots of one panel and of the subpages pushed into it.
using SlotList = std::shared_ptr<std::vector<SlotRecordPtr>>;

// The slot node's layout: a fill slot lays its content out at the record's width (the proposal's
// until one is recorded), as tall as the content is there; the other modes keep the content's own
// size. Without content the slot is 1 × 1.
[[nodiscard]] std::shared_ptr<core::Layout> slot_layout(SlotRecordPtr record);

// The next number of this thread's one sequence of group keys, row keys and slot ids (first 1).
[[nodiscard]] std::uint64_t next_settings_key();

// The layout of a panel node: slot children at their own size, the panel at the proposed width and
// at its pages' height there (capped at a proposed height).
[[nodiscard]] std::shared_ptr<core::Layout> panel_layout();

// The panel operations (the renderer's create, update, measure and unmount).
[[nodiscard]] GtkWidget* render_panel(const ShellProps& props, std::uint64_t node);
void update_panel(GtkWidget* widget, const PanelPatch& patch);
[[nodiscard]] std::pair<double, double> measure_panel(GtkWidget* widget,
                                                      std::optional<double> width);
void unmount_panel(GtkWidget* widget);
// Notes the widget of `host` for the next panel rendered with that host (its props' `host`), which
// cannot ask the tree while it is rendered.
void note_host_widget(core::NodeId host);
// Makes the panel of `node` the current panel of this thread (the one subpages are pushed into)
// with its piece's owner and slot list; nothing changes when `node` has no rendered panel.
void set_current_panel(core::NodeId node, reactive::OwnerKey owner, SlotList slots);
// The node of the current panel; none without one.
[[nodiscard]] std::optional<core::NodeId> current_panel();
// Pushes a subpage titled `title` whose content `content` builds into the preferences dialog of the
// current panel. False, and nothing shown, when the settings live in the application, without a
// current panel, when it shows its own view stack or its node has left the tree.
bool render_subpage(const std::shared_ptr<Installed>& settings, const std::string& title,
                    const PieceFn& content);

// Builds a slot node under `parent` for `record`, with its element id, its content and a callback
// run when the slot is activated (the automation host's tap on a hidden slot).
core::NodeId build_slot(core::NodeId parent, const SlotRecordPtr& record,
                        const std::optional<std::string>& element_id, pieces::PiecePtr content,
                        const std::optional<SharedFn<void()>>& on_activate);

// The name of the page the panel whose node is `node` shows; none for no panel or no page.
[[nodiscard]] std::optional<std::string> panel_visible_page(std::uint64_t node);
// The panel root widget of `node`, or nullptr.
[[nodiscard]] GtkWidget* panel_widget(std::uint64_t node);
// Panels rendered and not yet unmounted on this thread.
[[nodiscard]] std::size_t live_panels();

// The slot placeholder operations.
[[nodiscard]] GtkWidget* create_slot(const SlotProps& props);
void unmount_slot(GtkWidget* widget);
// The width a slot host last reported for the slot.
[[nodiscard]] std::optional<double> slot_width(std::uint64_t slot);
// Slot placeholders created and not yet unmounted on this thread.
[[nodiscard]] std::size_t live_slot_widgets();

[[nodiscard]] lumo::gtk::PieceRenderer make_panel_renderer();
[[nodiscard]] lumo::gtk::PieceRenderer make_slot_renderer();

}  // namespace lumo::settings::gtk
