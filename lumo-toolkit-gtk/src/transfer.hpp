#pragma once
// Drag and drop: the application's own transfer format (a list of items, each offered in one or
// more MIME representations, under "application/vnd.lumo.transfer"), the drag source and drop
// target controllers that carry it, and the rules of reordering a list's rows by dragging.

#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/core/list/list.hpp"
#include "lumo/gtk/forward.hpp"

namespace lumo::gtk {

inline constexpr std::string_view kTransferMime = "application/vnd.lumo.transfer";
inline constexpr std::size_t kTransferLimit = 64u * 1024 * 1024;
inline constexpr std::size_t kMaxTransferItems = 256;
inline constexpr std::size_t kMaxRepresentations = 32;

// The items and representations are the core's, so that nodes' drag sources and drop targets
// describe them without the toolkit.
using TransferRepresentation = core::TransferRepresentation;
using TransferItem = core::TransferItem;

// Fewer than 256 bytes, exactly one "/" with something on both sides, every other byte an ASCII
// letter or digit or one of "!#$&+-.^_".
[[nodiscard]] bool is_valid_mime_type(std::string_view text);
// None when the list breaks a rule of the format (counts, MIME types, repeats, total size).
[[nodiscard]] std::optional<std::vector<std::uint8_t>> encode_transfer(
    std::span<const TransferItem> items);
// None when the bytes break a rule of the format.
[[nodiscard]] std::optional<std::vector<TransferItem>> decode_transfer(
    std::span<const std::uint8_t> bytes);

// ---- transfer drag sources and drop targets

// Given the press position, the items to drag, or none to refuse the drag.
using DragCallback = std::function<std::optional<std::vector<TransferItem>>(double x, double y)>;

struct DropInfo {
  std::vector<std::string> mime_types;  // offered by the drop, in GDK's order
  std::vector<std::uint8_t> actions;    // holds 1 (copy) when the drop allows copying
  double x = 0, y = 0;
  bool internal = false;  // the drag comes from this application
};

struct DropTargetSpec {
  std::vector<std::string> mime_types;  // accepted, in preference order
  // The action to take for a drop (GDK's action values, 0 none).
  std::function<std::uint8_t(const DropInfo&)> accept;
  // Called with the dropped items; returns the action performed.
  std::function<std::uint8_t(const std::vector<TransferItem>&, double x, double y, bool internal,
                             std::uint8_t action)>
      drop;
};

// Adds a copy-only drag source to `widget` offering the encoded items and, for other
// applications, the first item's representations.
void connect_drag_source(GtkWidget* widget, DragCallback callback);
// Adds a drop target to `widget` for the offered MIME types and the transfer format.
void connect_drop_target(GtkWidget* widget, DropTargetSpec spec);
// A node's drag source and drop target (the tree's descriptions) on the node's widget: the
// source's content becomes the dragged items, the target's motion answer the copy action or none,
// and its drop callback gets the dropped items. A panic in either is contained at the boundary and
// counts as a refusal.
void connect_node_drag_source(GtkWidget* widget, std::shared_ptr<const core::DragSource> source);
void connect_node_drop_target(GtkWidget* widget, std::shared_ptr<const core::DropTarget> target);
// The items a drag source's content stands for; none refuses the drag.
[[nodiscard]] std::optional<std::vector<TransferItem>> items_of_content(const std::any& content);
// The content a drag of `items` offers: the encoded list first, then the first item's
// representations, as (MIME type, bytes) pairs; none when the items cannot be encoded.
struct OfferedContent {
  std::string mime;
  std::vector<std::uint8_t> bytes;
};
[[nodiscard]] std::optional<std::vector<OfferedContent>> drag_offer(
    std::span<const TransferItem> items);
// What a finished read of `mime` bytes gives the drop callback: decoded transfer items, or one
// item with the bytes as they came; none for a broken transfer encoding.
[[nodiscard]] std::optional<std::vector<TransferItem>> items_from_drop(
    std::string_view mime, std::vector<std::uint8_t> bytes);
// Whether an accept answer lets a drop through: a copy the drop allows.
[[nodiscard]] bool drop_accepted(std::uint8_t action, const DropInfo& info);

// ---- list-row reordering

// The row drag in progress: the list's identity and the dragged row's position.
struct RowDrag {
  std::uint64_t list = 0;
  std::uint64_t row = 0;
  // The row under the pointer when the list last refused it as a place to drop; none while the
  // pointer is over an allowed place or outside the list.
  std::optional<std::uint64_t> refused_at;
  // The drag's outcome has been settled: dropped, or its refusal reported once.
  bool settled = false;
  friend bool operator==(const RowDrag&, const RowDrag&) = default;
};

struct ReorderCallbacks {
  // (dragged row, target row) -> the position to use; negative refuses.
  std::function<std::int64_t(std::uint64_t, std::uint64_t)> target;
  // (dragged row, new position): moves the row.
  std::function<void(std::uint64_t, std::uint64_t)> move;
};

// What a list's drop target knows about its list.
struct RowDropContext {
  std::uint64_t list = 0;
  std::optional<std::uint64_t> item_count;  // none without a list configuration
  std::optional<double> fixed_row_height;   // the props' fixed row height
  double scroll_offset = 0;                 // the vertical adjustment's value
  // The position of the bound row whose box contains y, when rows are laid out freely.
  std::function<std::optional<std::uint64_t>(double y)> row_at;
  const ReorderCallbacks* reorder = nullptr;
};

inline constexpr double kDefaultRowHeight = 44;

// The row of this list under pointer y, before the list's rules are asked; none for an empty list.
[[nodiscard]] std::optional<std::uint64_t> list_hover_row(const RowDropContext& list, double y);
// The position a row dragged inside this list would land at for pointer y, or none.
[[nodiscard]] std::optional<std::uint64_t> list_drop_position(const std::optional<RowDrag>& drag,
                                                              const RowDropContext& list, double y);
// Starts a row drag: records it in `drag` and answers the row's position, or none (no recorded
// position, or a pinned section-header row).
[[nodiscard]] std::optional<std::uint64_t> prepare_row_drag(
    std::optional<RowDrag>& drag, std::uint64_t list, std::optional<std::uint64_t> row,
    const std::function<bool(std::uint64_t)>& pinned);
// Ends a row drag, whatever its outcome.
void end_row_drag(std::optional<RowDrag>& drag);
// The list drop target's "drop": false when refused; with a position that differs from the
// dragged row, moves it and then asks for the rows to be reloaded.
bool drop_row(const std::optional<RowDrag>& drag, const RowDropContext& list, double y,
              const std::function<void()>& reload_rows);

// The position of the first bound row of `list_widget` whose box (relative to the list) contains
// y, top edge included, bottom excluded; capped at count - 1.
[[nodiscard]] std::optional<std::uint64_t> bound_row_at(GtkWidget* list_widget,
                                                        std::span<GtkWidget* const> row_widgets,
                                                        std::span<const std::uint64_t> positions,
                                                        std::uint64_t count, double y);

}  // namespace lumo::gtk
