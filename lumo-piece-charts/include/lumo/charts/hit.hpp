#pragma once
// Hover items of marks and legend entries, and the hit tests that the pointer handlers run on them.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lumo/charts/description.hpp"
#include "lumo/charts/render.hpp"
#include "lumo/charts/resolve.hpp"

namespace lumo::charts {

struct ItemShape {
  struct PointShape {
    double radius = 0, x = 0, y = 0;
  };
  struct RectShape {
    double x = 0, y = 0, width = 0, height = 0;
  };
  struct SectorShape {
    double inner = 0, outer = 0, start = 0, end = 0, pad = 0, cx = 0, cy = 0;
  };
  // Initialised here rather than by the variant's own default: the shapes' member initialisers are
  // not known yet where the variant is declared, and clang counts them as not
  // default-constructible.
  std::variant<PointShape, RectShape, SectorShape> shape = PointShape{};

  // Whether the shape holds the point, bounds included.
  [[nodiscard]] bool contains(double x, double y) const;
};

struct HoverItem {
  ItemShape shape;
  std::string series_name;
  std::string key_text;
  std::string value_text;
  // The datum of a legend entry's item, or one given by hand. A mark's item reads its datum from
  // its mark (`record`) when asked (`item_datum`): a model of 100 000 marks held a copy of every
  // mark's channels and fields that only a selection ever read.
  BoxedOptional<Datum> datum;
  std::shared_ptr<const ChartSeries> record;
  BoxedOptional<std::string> caption;  // few marks carry one
  double anchor_x = 0, anchor_y = 0;
  Color colour;
  double value = 0;
  bool legend = false;  // set on the items of legend entries

  // A mark item in a hit model gets its key and value texts only when a read-out shows it
  // (`with_texts`): formatting every mark's numbers when the model is built was most of a large
  // chart's first hover. Until then the axis whose scale formats each text, and its number.
  enum class TextAxis : std::uint8_t { None, X, Y };
  TextAxis key_axis = TextAxis::None, value_axis = TextAxis::None;
  double key_number = 0, value_number = 0;

  // The item's datum: its mark's when it has one, else the one it was given (empty without).
  [[nodiscard]] Datum item_datum() const;
};

// The hover item of one mark; none when the mark cannot be placed. `x_step` and `y_step` are the
// spacings of the axes' first two ticks (0 with fewer).
[[nodiscard]] std::optional<HoverItem> hover_item(const ResolvedMark& mark,
                                                  const ResolvedChart& chart,
                                                  const ChartContext& context, double x_step,
                                                  double y_step);

struct HitModel {
  std::optional<Scale> x_scale;
  std::optional<Scale> y_scale;
  std::vector<HoverItem> regions;
  double plot_x = 0, plot_y = 0, plot_width = 0, plot_height = 0;
  // What the items' texts are formatted with: the axes' options and tick spacings.
  AxisOptions x_axis, y_axis;
  double x_step = 0, y_step = 0;
};

// The model of a displayed chart: its scales, plot, mark items in mark order and then `legend`.
// The mark items' key and value texts are left to `with_texts`.
[[nodiscard]] HitModel build_hit_model(const ResolvedChart& chart, const ChartContext& context,
                                       std::vector<HoverItem> legend);

// `item` (one of `model`'s) with its key and value texts.
[[nodiscard]] HoverItem with_texts(const HitModel& model, HoverItem item);

// What a read-out's search needs of one mark item: its anchor and its mark's index in the chart.
// A million marks' items take over half a gigabyte; their anchors take 24 MB.
struct MarkAnchor {
  double x = 0, y = 0;
  std::size_t mark = 0;
};

// The anchors of the chart's mark items, in the order of `build_hit_model`'s items (a mark without
// an item has no anchor).
[[nodiscard]] std::vector<MarkAnchor> mark_anchors(const ResolvedChart& chart,
                                                   const ChartContext& context);

// `read_out_at` of the model that `build_hit_model(chart, context, ...)` would make, answered from
// its mark items' anchors: only the items that the read-out shows are made. None for
// HitMode::Shape, which needs the items' shapes.
[[nodiscard]] std::optional<ReadOut> read_out_from_anchors(const ResolvedChart& chart,
                                                           const ChartContext& context,
                                                           const std::vector<MarkAnchor>& anchors,
                                                           HitMode mode, double x, double y);

struct MarkHit {
  Datum datum;
  std::optional<std::string> caption;
};

[[nodiscard]] const HoverItem* hit_shape(const HitModel& model, double x, double y);
[[nodiscard]] std::optional<ReadOut> read_out_at(const HitModel& model, HitMode mode, double x,
                                                 double y);
[[nodiscard]] std::optional<MarkHit> select_hit(const HitModel& model, HitMode mode, double x,
                                                double y);

}  // namespace lumo::charts
