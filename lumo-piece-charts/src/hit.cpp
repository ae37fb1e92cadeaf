// Hover items and hit testing.

#include "lumo/charts/hit.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "numeric.hpp"

namespace lumo::charts {

namespace {

// Finds which chart mark lies under or near a point and what to show for it. place_item turns a
// mark into a hover item with a shape, an anchor and a value, and leaves numeric texts pending as
// an axis and a number until they are needed. There are two paths from there: build_hit_model
// stores complete items for repeated queries, while mark_anchors keeps only positions and
// read_out_from_anchors rebuilds the few items it shows. Anchors refer to marks by index, so they
// must be used with the chart and context they were made from.
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;

// The result is a reference, so a number without a key gets a static empty string that outlives
// the call.
const std::string& series_key_at(const ResolvedChart& c, std::uint64_t n) {
  static const std::string kNone;
  return n < c.series_keys.size() ? c.series_keys[n] : kNone;
}

// The spacing of an axis's ticks, 0 with fewer than two.
double tick_step(const std::vector<Tick>& ticks) {
  // Only the first gap is measured, so evenly spaced ticks are assumed; fabs keeps the step
  // positive when the ticks descend.
  return ticks.size() < 2 ? 0.0 : std::fabs(ticks[1].value - ticks[0].value);
}

// Whether (x, y) lies in the plot or within two pixels of it.
bool near_plot(double plot_x, double plot_y, double plot_width, double plot_height, double x,
               double y) {
  return plot_x - 2 <= x && x <= plot_x + plot_width + 2 && plot_y - 2 <= y &&
         y <= plot_y + plot_height + 2;
}

// The index of the kept item that minimises `distance`; ties keep the earlier item.
template <class T, class Keep, class F>
std::optional<std::size_t> nearest_of(const std::vector<T>& items, Keep keep, F distance) {
  std::optional<std::size_t> best;
  double best_d = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (!keep(items[i])) continue;
    const double d = distance(items[i]);
    // An empty best, not the value of best_d, marks the first kept item, so the starting 0 never
    // competes as a distance.
    if (!best || d < best_d) {
      best = i;
      best_d = d;
    }
  }
  return best;
}

// The row carries the item's anchor unchanged, and select_hit relies on this to find the item
// again by exact comparison.
ReadOutRow row_with(const HoverItem& item, std::string value_text) {
  return {item.series_name, std::move(value_text), item.colour,
          item.anchor_x,    item.anchor_y,         item.value};
}

}  // namespace

// An item made from a mark derives its datum from the record; others use the stored datum, or an
// empty one when there is none.
Datum HoverItem::item_datum() const {
  if (record) return mark_datum(*record);
  return datum ? *datum : Datum{};
}

// Points and rectangles include their edges. A sector is tested first by distance from its centre,
// then by angle.
bool ItemShape::contains(double x, double y) const {
  if (auto* p = std::get_if<PointShape>(&shape)) {
    return (p->x - x) * (p->x - x) + (p->y - y) * (p->y - y) <= p->radius * p->radius;
  }
  if (auto* r = std::get_if<RectShape>(&shape)) {
    return r->x <= x && x <= r->x + r->width && r->y <= y && y <= r->y + r->height;
  }
  const auto& s = std::get<SectorShape>(shape);
  const double dx = x - s.cx, dy = y - s.cy;
  const double d = std::hypot(dx, dy);
  // The centre has no angle and would divide the pad by zero, so it is never a hit, even with an
  // inner radius of 0.
  if (!(d > 0) || !(s.inner <= d && d <= s.outer)) return false;
  const double theta = std::atan2(dy, dx);
  // The angle is measured from the start edge in the direction the sector runs, so one whose end
  // is below its start passes through the same test.
  const double t = s.start <= s.end ? theta - s.start : s.start - theta;
  // atan2 stops at half a turn while sector angles can run past it, so the difference is wrapped
  // into one full turn: theta -3 with start 1 gives -4, which becomes about 2.28.
  double g = std::fmod(t, kTwoPi);
  if (g < 0) g += kTwoPi;
  // The pad is a distance, so the angle it takes from both ends shrinks outwards: a pad of 2 takes
  // about 0.2 rad at distance 10 but 0.02 at distance 100.
  const double h = std::asin(std::clamp(s.pad / d, 0.0, 1.0));
  return h <= g && g <= std::fabs(s.end - s.start) - h;
}

namespace {

// The sums of the marks' spans per kind, which place the sectors of a polar chart.
using KindTotals = std::array<double, 7>;

// Each kind has its own total, so arcs and polar bars in one chart divide the sweep separately.
// Spans count by size: a mark running from 5 down to 2 adds 3.
KindTotals kind_totals(const ResolvedChart& c) {
  KindTotals totals{};
  for (const ResolvedMark& o : c.marks) {
    const auto k = static_cast<std::size_t>(o.mark->kind);
    if (k < totals.size()) totals[k] += std::fabs(o.y1 - o.y0);
  }
  return totals;
}

// A mark's item. Without `describe`, only what places it (shape, anchor, value) is set: its
// colour, series name, caption and datum are left empty, and its key text too when it is not a
// number.
std::optional<HoverItem> item_of(const ResolvedMark& r, const ResolvedChart& c,
                                 const ChartContext& ctx, const KindTotals* totals,
                                 bool describe = true);
// The same written into `item`, whose fields that it does not set are left as they were; false
// when the mark has no item.
bool place_item(HoverItem& item, const ResolvedMark& r, const ResolvedChart& c,
                const ChartContext& ctx, const KindTotals* totals, bool describe);

// Whether the mark's item is a sector, placed by its kind's total.
bool sector_item(const ChartSeries& m, const ResolvedChart& c) {
  // On a polar chart bars and cells become sectors as well; the kinds left over stay points, which
  // place_item projects.
  return m.kind == SeriesKind::Arc ||
         (c.polar && (m.kind == SeriesKind::Bar || m.kind == SeriesKind::Cells));
}

// What formats an item's pending texts.
struct TextFormat {
  // The pointers are borrowed, so the chart and context or the model they come from must outlive
  // this record. A null scale makes pending_text return an empty text; a set scale needs its axis
  // options set too.
  const Scale* x_scale = nullptr;
  const Scale* y_scale = nullptr;
  const AxisOptions* x_axis = nullptr;
  const AxisOptions* y_axis = nullptr;
  double x_step = 0, y_step = 0;
};

std::string pending_text(const TextFormat& f, HoverItem::TextAxis axis, double number) {
  const bool x = axis == HoverItem::TextAxis::X;
  const Scale* scale = x ? f.x_scale : f.y_scale;
  if (scale == nullptr) return {};
  return format_read_out_label(*scale, x ? *f.x_axis : *f.y_axis, number, x ? f.x_step : f.y_step);
}

TextFormat format_of(const HitModel& model) {
  return TextFormat{model.x_scale ? &*model.x_scale : nullptr,
                    model.y_scale ? &*model.y_scale : nullptr,
                    &model.x_axis,
                    &model.y_axis,
                    model.x_step,
                    model.y_step};
}

// One text of a model's item, made if it is still pending.
std::string key_text_of(const HitModel& model, const HoverItem& item) {
  // None means that the stored text is final. A pending text is formatted for the caller without
  // changing the item, so the model can stay const.
  if (item.key_axis == HoverItem::TextAxis::None) return item.key_text;
  return pending_text(format_of(model), item.key_axis, item.key_number);
}

std::string value_text_of(const HitModel& model, const HoverItem& item) {
  if (item.value_axis == HoverItem::TextAxis::None) return item.value_text;
  return pending_text(format_of(model), item.value_axis, item.value_number);
}

// Clearing each axis after formatting marks the text as final, so a second call changes nothing.
void fill_texts(HoverItem& item, const TextFormat& f) {
  if (item.key_axis != HoverItem::TextAxis::None) {
    item.key_text = pending_text(f, item.key_axis, item.key_number);
    item.key_axis = HoverItem::TextAxis::None;
  }
  if (item.value_axis != HoverItem::TextAxis::None) {
    item.value_text = pending_text(f, item.value_axis, item.value_number);
    item.value_axis = HoverItem::TextAxis::None;
  }
}

}  // namespace

std::optional<HoverItem> hover_item(const ResolvedMark& r, const ResolvedChart& c,
                                    const ChartContext& ctx, double x_step, double y_step) {
  // Without totals a sector mark sums the spans of all the chart's marks on every call. That suits
  // single marks; build_hit_model computes the sums once for all of them.
  std::optional<HoverItem> item = item_of(r, c, ctx, nullptr);
  if (item) {
    fill_texts(*item, TextFormat{&c.x_scale, &c.y_scale, &ctx.x_axis, &ctx.y_axis, x_step, y_step});
  }
  return item;
}

// The item is taken by value, so its texts are filled in the copy and the model's own item stays
// pending.
HoverItem with_texts(const HitModel& model, HoverItem item) {
  fill_texts(item, format_of(model));
  return item;
}

namespace {

// Sectors are placed by angle and radius, the rest through the scales. A false result can come
// after some fields have been written, so the item may be used only when this returns true.
bool place_item(HoverItem& item, const ResolvedMark& r, const ResolvedChart& c,
                const ChartContext& ctx, const KindTotals* totals, bool describe) {
  const ChartSeries& m = *r.mark;
  if (describe) {
    item.colour = mark_color(r, c, ctx.palette.get());
    item.series_name = series_key_at(c, r.series_number);
    item.caption = m.caption;
    item.record = r.mark.shared();
  }
  const bool sector = sector_item(m, c);
  const bool rect = !sector && (m.kind == SeriesKind::Bar || m.kind == SeriesKind::Cells);

  if (sector) {
    const KindTotals own = totals ? KindTotals{} : kind_totals(c);
    const double total = (totals ? *totals : own)[static_cast<std::size_t>(m.kind)];
    // With no positive total there is nothing to divide the sweep by; the negated test rejects NaN
    // as well.
    if (!(total > 0)) return false;
    const PolarLayout layout = c.polar.value_or(PolarLayout{0.0, kTwoPi, 0.0});
    const double R = std::min(c.plot_width, c.plot_height) * 0.5;
    const double outer = m.outer_ratio * R;
    // A negative outer radius leaves no valid pad interval: such a sector has no item.
    if (!(outer > 0)) return false;
    double inner = std::max(layout.inner_ratio * R, m.inner_ratio * R);
    // A mark takes the part of the sweep that its y0 and y1 take of the total, and the quarter
    // turn moves the zero angle from the x direction to the -y direction. With a full sweep from 0
    // and a total of 40, a mark from 10 to 20 runs from 0 to a quarter turn.
    const double start = layout.start + layout.sweep * r.y0 / total - kHalfPi;
    const double end = layout.start + layout.sweep * r.y1 / total - kHalfPi;
    const double pad = std::clamp(m.pad, 0.0, 0.05 * outer);
    // The two padded edges meet at pad / sin(half the angle), and nearer the centre no valid angle
    // is left, so the inner radius starts there: a pad of 2 on a sector of 60 degrees gives 2 /
    // 0.5 = 4. A sector of no width gives infinity and is dropped by the check below.
    if (pad > 0)
      inner = std::max(inner, pad / std::sin(std::min(std::fabs(end - start) / 2, kHalfPi)));
    if (inner >= outer) return false;
    if (!m.y || m.y->value.is_text()) return false;
    const double cx = c.plot_x + c.plot_width / 2, cy = c.plot_y + c.plot_height / 2;
    // The anchor sits halfway along the angle and halfway between the two radii, inside the ring
    // and not at the chart's centre.
    const double mid = (start + end) / 2, rad = (inner + outer) / 2;
    item.shape.shape = ItemShape::SectorShape{inner, outer, start, end, pad, cx, cy};
    item.anchor_x = cx + rad * std::cos(mid);
    item.anchor_y = cy + rad * std::sin(mid);
    if (describe) item.key_text = m.series ? display_text(m.series->value) : std::string();
    item.value_axis = HoverItem::TextAxis::Y;
    item.value_number = m.y->value.number;
    item.value = m.y->value.number;
  } else {
    double x, y;
    // A mark with a band in y and an end in x runs sideways: its value is read from the x end and
    // its key is the y category, the reverse of the other branch.
    if (r.has_y_band && m.x_end) {
      if (m.x_end->value.is_text()) return false;
      auto px = c.x_scale.map(m.x_end->value);
      if (!px) return false;
      x = *px;
      y = r.y_center;
      if (describe) item.key_text = m.y && m.y->value.is_text() ? m.y->value.text : std::string();
      item.value_axis = HoverItem::TextAxis::X;
      item.value_number = m.x_end->value.number;
      item.value = m.x_end->value.number;
    } else {
      auto cx = mark_center_x(r, c);
      if (!cx) return false;
      x = *cx;
      if (r.has_y_band) {
        y = r.y_center;
      } else {
        // A y1 that the scale cannot map leaves the mark without a position, so it gets no item.
        auto py = c.y_scale.map_number(r.y1);
        if (!py) return false;
        y = *py;
      }
      if (m.x) {
        // A numeric key stays pending because only numbers can be formatted later. A text key is
        // settled at once, through the axis's own formatter if it has one.
        if (m.x->value.is_numeric()) {
          item.key_axis = HoverItem::TextAxis::X;
          item.key_number = m.x->value.number;
        } else if (describe) {
          item.key_text = (ctx.x_axis.format && *ctx.x_axis.format)
                              ? (*ctx.x_axis.format)(m.x->value)
                              : m.x->value.text;
        }
      }
      // An area spanning y to y end stands for its end, not for the base it is filled from.
      const bool banded_area = m.kind == SeriesKind::Area && m.y_end && m.y_end->value.is_numeric();
      const double shown = banded_area ? m.y_end->value.number : r.y1;
      item.value_axis = HoverItem::TextAxis::Y;
      item.value_number = shown;
      item.value = shown;
    }
    // A numeric label changes only the value. The anchor and shape still follow the data, and the
    // label's name replaces the value text at the end.
    if (m.label_channel && m.label_channel->value.is_numeric()) {
      item.value = m.label_channel->value.number;
    }
    // Only the anchor and a point's shape take the offsets from here; a rectangle is worked out
    // from the scales again and adds them itself.
    x += m.offset_x;
    y += m.offset_y;
    item.anchor_x = x;
    item.anchor_y = y;
    if (rect) {
      double x0, x1, y0, y1;
      // Without an x end the rectangle is one slot wide around the mark's centre; with one it
      // spans the two mapped x values.
      if (!m.x_end) {
        auto cx = mark_center_x(r, c);
        if (!cx) return false;
        const double w = mark_slot_width(r, c);
        x0 = *cx - w / 2;
        x1 = *cx + w / 2;
      } else {
        if (!m.x) return false;
        auto a = c.x_scale.map(m.x->value);
        auto b = c.x_scale.map(m.x_end->value);
        if (!a || !b) return false;
        // The ends are put in order because contains needs a width that is not negative, and an
        // interval or its scale may run backwards.
        x0 = std::min(*a, *b);
        x1 = std::max(*a, *b);
      }
      if (r.has_y_band) {
        y0 = r.y_center - r.y_height / 2;
        y1 = r.y_center + r.y_height / 2;
      } else {
        auto a = c.y_scale.map_number(r.y0);
        auto b = c.y_scale.map_number(r.y1);
        if (!a || !b) return false;
        // The range may run downwards, for example from 300 to 0, while std::clamp needs its
        // bounds in ascending order.
        const double lo = std::min(c.y_scale.range_start, c.y_scale.range_end);
        const double hi = std::max(c.y_scale.range_start, c.y_scale.range_end);
        // Clamping stops a value mapped beyond the axis range from stretching the target: with a
        // range of 300 to 0, ends at 300 and -40 give a rectangle from 0 to 300.
        const double ca = std::clamp(*a, lo, hi), cb = std::clamp(*b, lo, hi);
        y0 = std::min(ca, cb);
        y1 = std::max(ca, cb);
      }
      item.shape.shape = ItemShape::RectShape{x0 + m.offset_x, y0 + m.offset_y, x1 - x0, y1 - y0};
    } else {
      // The radius comes from the symbol's area, with a floor of 6 to keep small symbols easy to
      // hit: an area of 400 gives about 11.3, while an area of 30 would give 3.1 and is raised to
      // 6.
      const double radius = std::max(std::sqrt(m.symbol_area / kPi), 6.0);
      if (c.polar) {
        // Projection comes after the offsets, and the anchor is written again so that it stays at
        // the centre of the point's shape.
        const Point p = polar_project({x, y}, c);
        x = p.x;
        y = p.y;
        item.anchor_x = x;
        item.anchor_y = y;
      }
      item.shape.shape = ItemShape::PointShape{radius, x, y};
    }
  }
  // The label's name is a final text, so the pending axis set above must be cleared or fill_texts
  // would overwrite the name.
  if (m.label_channel) {
    if (describe) item.value_text = m.label_channel->name;
    item.value_axis = HoverItem::TextAxis::None;
  }
  return true;
}

std::optional<HoverItem> item_of(const ResolvedMark& r, const ResolvedChart& c,
                                 const ChartContext& ctx, const KindTotals* totals, bool describe) {
  HoverItem item;
  if (!place_item(item, r, c, ctx, totals, describe)) return std::nullopt;
  return item;
}

}  // namespace

// The model takes its own scales, axis options and tick steps, so pending texts can later be
// formatted from the model alone.
HitModel build_hit_model(const ResolvedChart& chart, const ChartContext& context,
                         std::vector<HoverItem> legend) {
  HitModel model;
  model.x_scale = chart.x_scale;
  model.y_scale = chart.y_scale;
  model.plot_x = chart.plot_x;
  model.plot_y = chart.plot_y;
  model.plot_width = chart.plot_width;
  model.plot_height = chart.plot_height;
  model.x_axis = context.x_axis;
  model.y_axis = context.y_axis;
  model.x_step = tick_step(chart.x_ticks);
  model.y_step = tick_step(chart.y_ticks);
  model.regions.reserve(chart.marks.size() + legend.size());
  const KindTotals totals = kind_totals(chart);
  for (const ResolvedMark& m : chart.marks) {
    // Each mark starts from a fresh item because place_item leaves fields it does not set as they
    // were, and a key from the previous mark would otherwise show through.
    HoverItem item;
    if (place_item(item, m, chart, context, &totals, true))
      model.regions.push_back(std::move(item));
  }
  // Legend items go last, so hit_shape, which walks backwards, tries them before the marks.
  for (HoverItem& item : legend) model.regions.push_back(std::move(item));
  return model;
}

namespace {

bool near_plot(const HitModel& m, double x, double y) {
  return near_plot(m.plot_x, m.plot_y, m.plot_width, m.plot_height, x, y);
}

ReadOutRow row_of(const HitModel& model, const HoverItem& item) {
  return row_with(item, value_text_of(model, item));
}

ReadOut read_out_of(const HitModel& model, const HoverItem& item) {
  return ReadOut{key_text_of(model, item), {row_of(model, item)}, item.anchor_x, item.anchor_y};
}

// The index of the mark item that minimises `distance`; ties keep the earlier item.
template <class F>
std::optional<std::size_t> nearest(const HitModel& m, F distance) {
  // Legend items are left out, so the modes that look for the nearest anchor choose among marks
  // only.
  return nearest_of(m.regions, [](const HoverItem& i) { return !i.legend; }, distance);
}

}  // namespace

// Walking backwards lets the later of two overlapping regions win. Away from the plot only legend
// items can be hit. The pointer leads into the model's regions and is valid only while they stay
// unchanged.
const HoverItem* hit_shape(const HitModel& model, double x, double y) {
  const bool in_plot = near_plot(model, x, y);
  for (auto it = model.regions.rbegin(); it != model.regions.rend(); ++it) {
    if (!in_plot && !it->legend) continue;
    if (it->shape.contains(x, y)) return &*it;
  }
  return nullptr;
}

std::optional<ReadOut> read_out_at(const HitModel& model, HitMode mode, double x, double y) {
  // Shape mode is settled before the plot check, since a legend item can be hit outside the plot.
  if (mode == HitMode::Shape) {
    const HoverItem* item = hit_shape(model, x, y);
    if (!item) return std::nullopt;
    return read_out_of(model, *item);
  }
  if (model.regions.empty() || !near_plot(model, x, y)) return std::nullopt;
  if (mode == HitMode::Nearest) {
    auto d2 = [&](const HoverItem& i) {
      return (i.anchor_x - x) * (i.anchor_x - x) + (i.anchor_y - y) * (i.anchor_y - y);
    };
    auto best = nearest(model, d2);
    // The distances are squared, so 576 is a limit of 24 pixels: a mark 20 across and 10 down
    // gives 500 and counts, one 20 across and 20 down gives 800 and does not.
    if (!best || !(d2(model.regions[*best]) <= 576)) return std::nullopt;
    return read_out_of(model, model.regions[*best]);
  }
  if (mode == HitMode::Row) {
    // Only the vertical distance counts, with no limit beyond the plot check, so a mark at the far
    // side of the row can answer.
    auto best = nearest(model, [&](const HoverItem& i) { return std::fabs(i.anchor_y - y); });
    if (!best) return std::nullopt;
    return read_out_of(model, model.regions[*best]);
  }
  // The remaining case gathers a column: the anchor nearest in x fixes its position, and each
  // series found there gives one row.
  auto column = nearest(model, [&](const HoverItem& i) { return std::fabs(i.anchor_x - x); });
  if (!column) return std::nullopt;
  const double f = model.regions[*column].anchor_x;
  ReadOut out;
  out.x = f;
  // The read-out sits at the column's x but keeps the y that was asked for, since its rows can
  // have different anchors.
  out.y = y;
  // The nearest item names the column: on a dense time axis the items within a pixel of it are
  // other sessions.
  out.title = key_text_of(model, model.regions[*column]);
  // Runs parallel to out.rows, so both must grow together; entry n is the distance of the item now
  // shown in row n.
  std::vector<double> distances;
  for (const HoverItem& item : model.regions) {
    if (item.legend) continue;
    const double d = std::fabs(item.anchor_x - f);
    if (!(d < 1)) continue;
    // A nearer item replaces its series' row in place: with items at 0.6 and then 0.2 pixels the
    // second is shown, in the position the first one opened. Equal distances keep the earlier
    // item.
    auto it = std::ranges::find_if(
        out.rows, [&](const ReadOutRow& r) { return r.label == item.series_name; });
    if (it == out.rows.end()) {
      out.rows.push_back(row_of(model, item));
      distances.push_back(d);
    } else if (d < distances[static_cast<std::size_t>(it - out.rows.begin())]) {
      distances[static_cast<std::size_t>(it - out.rows.begin())] = d;
      *it = row_of(model, item);
    }
  }
  return out;
}

// Outside shape mode the hit is taken from the read-out, so a selection follows the same distance
// rules as the read-out shown for that point.
std::optional<MarkHit> select_hit(const HitModel& model, HitMode mode, double x, double y) {
  if (mode == HitMode::Shape) {
    const HoverItem* item = hit_shape(model, x, y);
    if (!item) return std::nullopt;
    return MarkHit{item->item_datum(), item->caption};
  }
  auto read_out = read_out_at(model, mode, x, y);
  if (!read_out || read_out->rows.empty()) return std::nullopt;
  // In a column the first row decides, which is the series met first in the regions and not
  // necessarily the one nearest to the point.
  const ReadOutRow& row = read_out->rows.front();
  for (const HoverItem& item : model.regions) {
    // Exact comparison works because the row's position was copied from an item's anchor. Where
    // several items share an anchor, the first one in the regions is taken.
    if (item.anchor_x == row.x && item.anchor_y == row.y) {
      return MarkHit{item.item_datum(), item.caption};
    }
  }
  return std::nullopt;
}

std::vector<MarkAnchor> mark_anchors(const ResolvedChart& chart, const ChartContext& context) {
  std::vector<MarkAnchor> anchors;
  anchors.reserve(chart.marks.size());
  std::optional<KindTotals> totals;  // only sectors need them
  HoverItem item;                    // one for all marks: only its anchor is read
  for (std::size_t i = 0; i < chart.marks.size(); ++i) {
    const ResolvedMark& r = chart.marks[i];
    // The sums are made at the first sector and reused for the rest. Until then a null pointer is
    // passed, which is fine because only the sector branch reads them.
    if (!totals && sector_item(*r.mark, chart)) totals = kind_totals(chart);
    const KindTotals* t = totals ? &*totals : nullptr;
    if (place_item(item, r, chart, context, t, false)) {
      // Marks without an item are skipped, so positions in the two lists can differ and the anchor
      // has to carry its mark's index.
      anchors.push_back({item.anchor_x, item.anchor_y, i});
    }
  }
  return anchors;
}

namespace {

// The read-out's parts made from the few mark items it shows.
class AnchorReadOut {
 public:
  // The chart and context are kept by reference and must outlive this object; the tick steps are
  // worked out once for all the texts it makes.
  AnchorReadOut(const ResolvedChart& chart, const ChartContext& context)
      : chart_(chart), context_(context) {
    format_ = TextFormat{&chart.x_scale,  &chart.y_scale,           &context.x_axis,
                         &context.y_axis, tick_step(chart.x_ticks), tick_step(chart.y_ticks)};
  }

  // The item of an anchor's mark, with its texts.
  HoverItem item(const MarkAnchor& a) const {
    // The result is dereferenced unchecked: an anchor exists only where place_item succeeded, so
    // the same chart and context are sure to give an item again.
    HoverItem item = *item_of(chart_.marks[a.mark], chart_, context_, nullptr);
    fill_texts(item, format_);
    return item;
  }

  ReadOut single(const MarkAnchor& a) const {
    HoverItem i = item(a);
    return ReadOut{i.key_text, {row_with(i, i.value_text)}, i.anchor_x, i.anchor_y};
  }

  // Reads the name without building an item, so the column search can group anchors by series
  // cheaply.
  const std::string& series_name(const MarkAnchor& a) const {
    return series_key_at(chart_, chart_.marks[a.mark].series_number);
  }

 private:
  const ResolvedChart& chart_;
  const ChartContext& context_;
  TextFormat format_;
};

// The index of the anchor that minimises `distance`; ties keep the earlier anchor.
template <class F>
std::optional<std::size_t> nearest_anchor(const std::vector<MarkAnchor>& anchors, F distance) {
  return nearest_of(anchors, [](const MarkAnchor&) { return true; }, distance);
}

}  // namespace

std::optional<ReadOut> read_out_from_anchors(const ResolvedChart& chart,
                                             const ChartContext& context,
                                             const std::vector<MarkAnchor>& anchors, HitMode mode,
                                             double x, double y) {
  const bool in_plot =
      near_plot(chart.plot_x, chart.plot_y, chart.plot_width, chart.plot_height, x, y);
  // Anchors hold positions without shapes, so shape mode has no answer here.
  if (mode == HitMode::Shape || anchors.empty() || !in_plot) return std::nullopt;
  const AnchorReadOut made(chart, context);
  if (mode == HitMode::Nearest) {
    auto d2 = [&](const MarkAnchor& a) { return (a.x - x) * (a.x - x) + (a.y - y) * (a.y - y); };
    auto best = nearest_anchor(anchors, d2);
    // The limit is again 24 pixels, compared as a square.
    if (!best || !(d2(anchors[*best]) <= 576)) return std::nullopt;
    return made.single(anchors[*best]);
  }
  if (mode == HitMode::Row) {
    auto best = nearest_anchor(anchors, [&](const MarkAnchor& a) { return std::fabs(a.y - y); });
    if (!best) return std::nullopt;
    return made.single(anchors[*best]);
  }
  auto column = nearest_anchor(anchors, [&](const MarkAnchor& a) { return std::fabs(a.x - x); });
  if (!column) return std::nullopt;
  const double f = anchors[*column].x;
  // The nearest anchor gives the title (on a dense time axis the anchors within a pixel of it are
  // other sessions); each series' row is its nearest anchor, the earliest of equally near ones.
  // Rows keep the order in which their series first appear.
  struct Pick {
    // Points to a key in the chart or to the static empty string, not into picks, so it stays
    // valid when the vector grows.
    const std::string* series;
    std::size_t anchor;
    double distance;
  };
  // Picks holds only indices and distances, so items and their texts are built after the search,
  // once for each row shown, however many anchors crowd the column.
  std::vector<Pick> picks;
  for (std::size_t i = 0; i < anchors.size(); ++i) {
    const double d = std::fabs(anchors[i].x - f);
    if (!(d < 1)) continue;
    const std::string& series = made.series_name(anchors[i]);
    auto it = std::ranges::find_if(picks, [&](const Pick& p) { return *p.series == series; });
    if (it == picks.end()) {
      picks.push_back({&series, i, d});
    } else if (d < it->distance) {
      it->anchor = i;
      it->distance = d;
    }
  }
  ReadOut out;
  out.x = f;
  out.y = y;
  // The title needs the nearest anchor's own item, because the first pick may be a different mark
  // within the same pixel.
  out.title = made.item(anchors[*column]).key_text;
  out.rows.reserve(picks.size());
  for (const Pick& p : picks) {
    const HoverItem item = made.item(anchors[p.anchor]);
    out.rows.push_back(row_with(item, item.value_text));
  }
  return out;
}

}  // namespace lumo::charts
