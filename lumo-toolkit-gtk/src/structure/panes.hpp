#pragma once
// Split and inspector hosts: a GtkPaned inside a LumoCell, with one LumoCell per side into which
// the pane nodes' widgets go. A split places its divider at a fraction once it first has a size;
// an inspector keeps its inspector pane at a width beside the main content. Positions set by the
// host are silent; a divider moved by the user is reported to the host's node.

#include <gtk/gtk.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "lumo_cell.hpp"

namespace lumo::gtk::structure {

struct PaneEntry {
  GtkWidget* pane = nullptr;  // borrowed: the slot cell holds it
  std::uint64_t node = 0;     // 0 for a child that is not a pane node
  std::uint8_t slot = 0;
};

// Widgets are borrowed: the widget tree owns them, and the host dies with its root cell.
struct SplitHost {
  std::uint64_t node = 0;
  GtkWidget* root = nullptr;
  GtkPaned* paned = nullptr;
  std::array<GtkWidget*, 2> cells{};  // slot 0 the start, slot 1 the end
  double fraction = 0.5;              // 0..1
  double min_pane_size = 80;
  bool laid_out = false;     // a fraction has been applied once
  bool positioning = false;  // the host itself is moving the divider
  std::vector<PaneEntry> panes;
};

struct InspectorHost {
  std::uint64_t node = 0;
  GtkWidget* root = nullptr;
  GtkPaned* paned = nullptr;
  std::array<GtkWidget*, 2> cells{};  // slot 0 the main content, slot 1 the inspector
  double width = 280;
  bool shown = false;
  bool inspector_first = false;
  bool placed = false;  // the host has placed the divider once
  bool positioning = false;
  std::vector<PaneEntry> panes;
};

[[nodiscard]] std::shared_ptr<SplitHost> split_host_of(GtkWidget* root);
[[nodiscard]] std::shared_ptr<InspectorHost> inspector_host_of(GtkWidget* root);

// A saturating conversion to a pixel count: halves away from zero, NaN as 0.
[[nodiscard]] int round_px(double value);

// The divider at the fraction of the paned's length minus one; answers that length. Nothing moves
// while the length is 0. The root cell's size callback passes the size it is about to give the
// paned (the paned has none yet at its first allocation); other callers read the paned's own.
int apply_split_fraction(SplitHost& host, std::optional<std::pair<int, int>> size = std::nullopt);
// The root cell's callback of a split created with a distance: at its first call the divider goes
// `distance` pixels (halves away from zero) from the start, or from the end (size - 1 - distance,
// at least 0), and never moves again from here. Placing from the end waits for a size above 0.
[[nodiscard]] std::shared_ptr<const CellHostCallback> fixed_split_callback(
    std::weak_ptr<SplitHost> host, double distance, bool from_end);
// Each pane's minimum size along the split.
void set_split_min_sizes(SplitHost& host);
// The divider for an inspector of the record's width in a host `total` wide.
void set_inspector_position(InspectorHost& host, int total);
// A size event for every pane of the inspector: the inspector's width or the rest, and the
// host's height.
void report_inspector_sizes(const InspectorHost& host);

}  // namespace lumo::gtk::structure
