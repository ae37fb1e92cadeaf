// Resolve pass, render pass with legend, and the read-out overlay.

#include "lumo/charts/passes.hpp"

#include <algorithm>
#include <cmath>

#include "lumo/l10n/locale.hpp"
#include "lumo/reactive/runtime.hpp"
#include "numeric.hpp"

namespace lumo::charts {

void retain_marks(std::vector<ChartSeries>& marks, const Predicate& predicate) {
  std::erase_if(marks, [&](const ChartSeries& m) { return !predicate.eval(mark_datum(m)); });
}

ChartContext chart_context(const ChartDescription& d, const ChartTheme& theme,
                           const AxisOptions& x_axis, const AxisOptions& y_axis) {
  return ChartContext{d.font(), theme, x_axis, y_axis, d.palette};
}

namespace {

// What the resolution of one draw is made from, before `resolve_chart`.
struct Prepared {
  SharedMarks marks;
  bool reduced = false;
  ScaleOptions x_options, y_options;
  std::optional<PolarLayout> polar;
  std::optional<PlotMargins> margins;
  ResolvedView view;  // all but the chart
  std::vector<std::string> series_keys;
};

// The storage and the drawn columns of the chart whose data callable runs on this thread, if any,
// and whether the callable built its marks per column.
thread_local MarkStorage* building = nullptr;
thread_local const DrawnColumns* building_columns = nullptr;
thread_local bool built_per_column = false;

class BuildingScope {
 public:
  BuildingScope(MarkStorage* storage, const DrawnColumns* columns)
      : previous_(std::exchange(building, storage)),
        previous_columns_(std::exchange(building_columns, columns)),
        previous_reduced_(std::exchange(built_per_column, false)) {}
  ~BuildingScope() {
    building = previous_;
    building_columns = previous_columns_;
    built_per_column = previous_reduced_;
  }
  BuildingScope(const BuildingScope&) = delete;
  BuildingScope& operator=(const BuildingScope&) = delete;

 private:
  MarkStorage* previous_;
  const DrawnColumns* previous_columns_;
  bool previous_reduced_;
};

// Frees a marks list's records and keeps its storage for the chart's next list when it is the
// largest one let go so far (a chart that is gone keeps nothing).
struct KeepStorage {
  std::weak_ptr<MarkStorage> storage;

  void operator()(const std::vector<ChartSeries>* list) const {
    std::unique_ptr<std::vector<ChartSeries>> marks(const_cast<std::vector<ChartSeries>*>(list));
    marks->clear();
    if (const std::shared_ptr<MarkStorage> s = storage.lock()) {
      const std::scoped_lock hold(s->lock);
      if (marks->capacity() > s->spare.capacity()) std::swap(s->spare, *marks);
    }
  }
};

// The data callable's marks, filtered, with their series keys; with `storage`, made in and given
// back to it; with `columns`, built for those drawn columns if the callable likes.
MarkData mark_data(const ChartDescription& d, const std::shared_ptr<MarkStorage>& storage = {},
                   const DrawnColumns* columns = nullptr) {
  std::vector<ChartSeries> marks;
  bool reduced = false;
  if (d.data && *d.data) {
    const BuildingScope scope(storage.get(), columns);
    marks = (*d.data)();
    reduced = built_per_column && columns != nullptr;
  }
  if (d.filter) retain_marks(marks, *d.filter);
  std::vector<std::string> keys = series_keys_of(marks);
  SharedMarks shared =
      storage ? SharedMarks(new std::vector<ChartSeries>(std::move(marks)), KeepStorage{storage})
              : std::make_shared<const std::vector<ChartSeries>>(std::move(marks));
  MarkData out{std::move(shared), std::move(keys), std::nullopt};
  if (reduced) out.reduced_to = *columns;
  return out;
}

// The options, axes and margins of a draw, which do not depend on the marks; `take_marks` adds
// the marks and the legend.
Prepared prepare(const ChartDescription& d, double width, double height) {
  ScaleOptions x_options = d.x_scale, y_options = d.y_scale;
  auto apply_domain = [](ScaleOptions& o, const std::shared_ptr<const DomainFn>& fn) {
    if (!fn || !*fn) return;
    if (auto r = (*fn)()) {
      o = o.with_domain(std::min(r->first, r->second), std::max(r->first, r->second));
    } else {
      o.explicit_domain = false;
    }
  };
  apply_domain(x_options, d.x_domain);
  apply_domain(y_options, d.y_domain);

  ResolvedView view;
  view.x_axis = d.x_axis;
  view.y_axis = d.y_axis;
  std::optional<PolarLayout> polar = d.polar;
  if (d.configure && *d.configure) {
    (*d.configure)(x_options, y_options, polar, view.x_axis, view.y_axis);
  }
  if (d.view_window) {
    // A window the application sets holds to the same least span as a zoom: narrower, every
    // label would read the same. It keeps its centre.
    auto apply_window = [](ScaleOptions& o, std::pair<double, double> s) {
      double lo = std::min(s.first, s.second), hi = std::max(s.first, s.second);
      const double least = least_view_span(lo, hi);
      if (std::isfinite(lo) && std::isfinite(hi) && hi - lo < least) {
        const double centre = lo / 2 + hi / 2;
        lo = centre - least / 2;
        hi = centre + least / 2;
      }
      o = o.with_domain(lo, hi);
    };
    if (acts_on_x(d.view_window->axes)) {
      if (auto s = window_x_span(d.view_window->window)) apply_window(x_options, *s);
    }
    if (acts_on_y(d.view_window->axes)) {
      if (auto s = window_y_span(d.view_window->window)) apply_window(y_options, *s);
    }
  }

  std::optional<PlotMargins> margins =
      d.margins_fn && *d.margins_fn ? (*d.margins_fn)(width, height) : d.margins;
  Prepared p;
  p.x_options = std::move(x_options);
  p.y_options = std::move(y_options);
  p.polar = polar;
  p.margins = margins;
  p.view = std::move(view);
  return p;
}

namespace {

// The gap between two entries of a row legend, and between two of its lines.
double row_legend_gap(double font_size) {
  return 0.95 * font_size;
}
constexpr double kLegendLineGap = 4;

// Breaks a row legend into lines that each fit between 4 and `width` - 4 (an entry wider than
// that has a line of its own) and answers the lines' height.
double row_legend_height(ResolvedView& view, const FontSpec& font, double h, double swatch,
                         double width, double font_size) {
  view.legend_right = width - 4;
  view.legend_lines = {0};
  view.legend_widest = 0;
  const double room = width - 8;
  double line = 0;
  for (std::size_t i = 0; i < view.legend.size(); ++i) {
    const double item = swatch + 4 + measure_text(view.legend[i].key, font).width;
    if (i > 0 && line + row_legend_gap(font_size) + item > room) {
      view.legend_lines.push_back(i);
      line = item;
    } else {
      line += (i > 0 ? row_legend_gap(font_size) : 0) + item;
    }
    view.legend_widest = std::max(view.legend_widest, line);
  }
  const auto n = static_cast<double>(view.legend_lines.size());
  return n * h + (n - 1) * kLegendLineGap;
}

}  // namespace

void take_marks(Prepared& p, const ChartDescription& d, MarkData data, double width,
                double height) {
  p.marks = std::move(data.marks);
  p.reduced = data.reduced_to.has_value();
  ResolvedView& view = p.view;
  std::vector<std::string> keys = std::move(data.series_keys);
  if (d.palette) view.legend = legend_entries(keys, *d.palette);

  const std::size_t n = view.legend.size();
  const bool hidden = d.legend == LegendPosition::Hidden ||
                      (d.legend == LegendPosition::Automatic && n < 2) || n == 0;
  if (!hidden) {
    const FontSpec font = d.font();
    const double h = measure_text("0", font).height;
    const double swatch = 0.64 * h;
    switch (d.legend) {
      case LegendPosition::Top:
        view.layout = LegendLayout::Row;
        view.inset_top = row_legend_height(view, font, h, swatch, width, d.font_size) + 8;
        view.legend_y = 4;
        break;
      case LegendPosition::Leading:
      case LegendPosition::Trailing: {
        view.layout = LegendLayout::Column;
        double widest = 0;
        for (const LegendEntry& e : view.legend) {
          widest = std::max(widest, swatch + 4 + measure_text(e.key, font).width);
        }
        const double column = widest + 12;
        if (d.legend == LegendPosition::Leading) {
          view.inset_left = column;
          view.legend_x = 4;
        } else {
          view.inset_right = column;
          view.legend_x = width - column + 4;
        }
        break;
      }
      default: {
        view.layout = LegendLayout::Row;
        const double lines = row_legend_height(view, font, h, swatch, width, d.font_size);
        view.inset_bottom = lines + 8;
        view.legend_y = height - lines - 4;
        break;
      }
    }
  }
  p.series_keys = std::move(keys);
}

// The columns of a draw whose x axis is laid out before its marks are known: margins given, no
// legend to make room for, cartesian. The plot's edges are then those the resolution gives it.
std::optional<DrawnColumns> columns_of(const ChartDescription& d, const Prepared& p, double width) {
  if (d.legend != LegendPosition::Hidden || p.polar || !p.margins) return std::nullopt;
  DrawnColumns c;
  c.x_options = p.x_options;
  c.from = p.margins->left;
  c.to = c.from + std::max(0.0, width - p.margins->left - p.margins->right);
  if (!c.x_scale(0, 1)) return std::nullopt;
  return c;
}

ResolveInput input_of(const ChartDescription& d, const Prepared& p) {
  ResolveInput in;
  in.polar = p.polar;
  in.margins = p.margins;
  in.font = d.font();
  in.x_options = &p.x_options;
  in.y_options = &p.y_options;
  in.x_axis = &p.view.x_axis;
  in.y_axis = &p.view.y_axis;
  in.palette = d.palette;
  in.series_keys = &p.series_keys;
  in.inset_top = p.view.inset_top;
  in.inset_left = p.view.inset_left;
  in.inset_bottom = p.view.inset_bottom;
  in.inset_right = p.view.inset_right;
  return in;
}

bool same_options(const ScaleOptions& a, const ScaleOptions& b) {
  auto padding_eq = [](const std::optional<ScalePadding>& p, const std::optional<ScalePadding>& q) {
    if (p.has_value() != q.has_value()) return false;
    return !p || (same(p->inner, q->inner) && same(p->outer, q->outer) && same(p->align, q->align));
  };
  return a.explicit_domain == b.explicit_domain && same(a.low, b.low) && same(a.high, b.high) &&
         padding_eq(a.padding, b.padding) && a.kind == b.kind && same(a.parameter, b.parameter) &&
         a.categories == b.categories && a.include_zero == b.include_zero &&
         a.reversed == b.reversed;
}

bool same_axis(const AxisOptions& a, const AxisOptions& b) {
  auto ticks_eq = [](const std::optional<std::vector<double>>& p,
                     const std::optional<std::vector<double>>& q) {
    if (p.has_value() != q.has_value()) return false;
    return !p || std::ranges::equal(*p, *q, same);
  };
  return a.title == b.title && ticks_eq(a.ticks, b.ticks) && a.tick_count == b.tick_count &&
         a.format == b.format && a.hidden == b.hidden && a.grid == b.grid &&
         a.axis_line == b.axis_line && a.tick_marks == b.tick_marks && a.labels == b.labels &&
         a.side == b.side;
}

bool same_margins(const std::optional<PlotMargins>& a, const std::optional<PlotMargins>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (same(a->top, b->top) && same(a->left, b->left) && same(a->bottom, b->bottom) &&
                same(a->right, b->right));
}

bool same_polar(const std::optional<PolarLayout>& a, const std::optional<PolarLayout>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (same(a->start, b->start) && same(a->sweep, b->sweep) &&
                same(a->inner_ratio, b->inner_ratio));
}

// Whether a prepared resolution has the inputs of the memo's. The description's own fields
// (font, palette) are fixed after build; everything that changes from draw to draw is compared,
// the margins (which a margins callable may change) among them, and the locale that labels are
// written in.
bool memo_holds(const ResolveMemo& m, const Prepared& p, double width, double height,
                const std::string& locale) {
  const ResolvedView& v = p.view;
  return m.chart && same(m.width, width) && same(m.height, height) && m.locale == locale &&
         same(m.inset_top, v.inset_top) && same(m.inset_left, v.inset_left) &&
         same(m.inset_bottom, v.inset_bottom) && same(m.inset_right, v.inset_right) &&
         same_polar(m.polar, p.polar) && same_margins(m.margins, p.margins) &&
         same_options(m.x_options, p.x_options) && same_options(m.y_options, p.y_options) &&
         same_axis(m.x_axis, v.x_axis) && same_axis(m.y_axis, v.y_axis) && m.marks &&
         (m.marks == p.marks || std::ranges::equal(*m.marks, *p.marks, series_eq));
}

}  // namespace

bool DrawnColumns::dense(std::size_t count) const {
  // As the render pass decides it for a series.
  return static_cast<double>(count) > 2 * std::max(to - from, 1.0) / kDrawColumn;
}

std::optional<Scale> DrawnColumns::x_scale(double low, double high, bool dates) const {
  ScaleValues values;
  for (const double v : {low, high}) {
    values.add(dates ? ChartValue::of_date(v) : ChartValue::of_number(v));
  }
  const auto no_categories = [] { return Categories(); };
  Scale scale = Scale::create(x_options, values, no_categories, ScaleKind::Linear, from, to);
  if (is_categorical(scale.kind)) return std::nullopt;
  // The resolution's second layout rounds a number axis that spans zero.
  if (auto nice = nice_domain(scale, x_options)) {
    scale = Scale::create(*nice, values, no_categories, ScaleKind::Linear, from, to);
  }
  return scale;
}

double DrawnColumns::column_at(double position) {
  return std::floor(position / kDrawColumn);
}

bool operator==(const DrawnColumns& a, const DrawnColumns& b) {
  return same_options(a.x_options, b.x_options) && same(a.from, b.from) && same(a.to, b.to) &&
         a.full == b.full;
}

const DrawnColumns* drawn_columns() {
  return building_columns;
}

void note_reduced_marks() {
  built_per_column = true;
}

std::vector<ChartSeries> mark_list(std::size_t count) {
  std::vector<ChartSeries> list;
  if (building != nullptr) {
    const std::scoped_lock hold(building->lock);
    // A list much smaller than the spare one is made on its own, so that the large storage stays
    // for the large list that is likely to come back.
    const std::size_t room = building->spare.capacity();
    if (count <= room && count >= room / 4) std::swap(list, building->spare);
  }
  list.reserve(count);
  return list;
}

ResolvedView resolve_pass(const ChartDescription& d, const ChartTheme& theme, double width,
                          double height) {
  Prepared p = prepare(d, width, height);
  take_marks(p, d, mark_data(d), width, height);
  p.view.theme = theme;
  const ResolveInput in = input_of(d, p);
  p.view.chart = resolve_shared_marks(p.marks, in, width, height);
  return std::move(p.view);
}

namespace {

// The columns a chart whose plot edges follow its marks (no margins given, or a legend beside the
// plot) will likely draw in: those of its last resolution at this width, else the whole canvas. A
// callable that builds per column from them keeps the extent of every series, which is all that
// the plot's edges follow, so a resolution from those marks finds the true edges, and a build for
// them is the last one.
std::optional<DrawnColumns> likely_columns(const Prepared& p, const ResolveMemo& memo,
                                           double width) {
  if (p.polar) return std::nullopt;
  DrawnColumns c;
  c.x_options = p.x_options;
  c.from = 0;
  c.to = width;
  if (memo.chart && same(memo.width, width) && !memo.chart->polar) {
    c.from = memo.chart->plot_x;
    c.to = memo.chart->plot_x + memo.chart->plot_width;
  }
  if (!c.x_scale(0, 1)) return std::nullopt;
  return c;
}

bool drawn_in(const ResolvedChart& chart, const DrawnColumns& c) {
  return same(chart.plot_x, c.from) && same(chart.plot_x + chart.plot_width, c.to);
}

}  // namespace

ChartRef resolve_pass_shared(const ChartDescription& d, const ChartTheme& theme, double width,
                             double height, ResolveMemo& memo, ResolvedView& view) {
  std::string locale = l10n::current_locale();
  // Marks kept from the last draw are answered again while nothing the data callable read has
  // changed (it is subscribed to all the same); a new locale builds them anew, since their texts
  // may be written in it.
  // Marks built per drawn column are built anew when the columns change. Where the plot's edges
  // are known only once the marks are (no margins given), the callable is offered the columns it
  // likely draws in; when the chart resolved from what it built has other edges, it builds once
  // more for those.
  Prepared p = prepare(d, width, height);
  std::optional<DrawnColumns> columns = columns_of(d, p, width);
  const bool likely = !columns;
  if (likely) columns = likely_columns(p, memo, width);
  if (memo.data_locale != locale) {
    memo.data.invalidate();
    memo.data_locale = locale;
  }
  for (int attempt = 0;; ++attempt) {
    const std::optional<MarkData>& kept = memo.data.kept();
    if (kept && kept->reduced_to && kept->reduced_to != columns) memo.data.invalidate();
    take_marks(p, d, memo.data.get([&d, &memo, &columns] {
      return mark_data(d, memo.storage, columns ? &*columns : nullptr);
    }),
               width, height);
    p.view.theme = theme;
    if (!memo_holds(memo, p, width, height, locale)) {
      memo.marks = p.marks;
      memo.x_options = p.x_options;
      memo.y_options = p.y_options;
      memo.x_axis = p.view.x_axis;
      memo.y_axis = p.view.y_axis;
      memo.polar = p.polar;
      memo.margins = p.margins;
      memo.inset_top = p.view.inset_top;
      memo.inset_left = p.view.inset_left;
      memo.inset_bottom = p.view.inset_bottom;
      memo.inset_right = p.view.inset_right;
      memo.width = width;
      memo.height = height;
      memo.locale = locale;
      const ResolveInput in = input_of(d, p);
      ResolvedChart chart = resolve_shared_marks(memo.marks, in, width, height);
      chart.reduced = p.reduced;
      memo.chart = std::make_shared<const ResolvedChart>(std::move(chart));
    }
    // The edges found from marks built for other columns are those of every mark: the second
    // build is for the columns drawn.
    if (!likely || !p.reduced || drawn_in(*memo.chart, *columns) || attempt > 0) break;
    columns->from = memo.chart->plot_x;
    columns->to = memo.chart->plot_x + memo.chart->plot_width;
    p = prepare(d, width, height);
  }
  view = std::move(p.view);
  return memo.chart;
}

std::optional<ResolvedView> resolve_pass_in_full(const ChartDescription& d, const ChartTheme& theme,
                                                 double width, double height, double from,
                                                 double to, const ResolvedChart* drawn) {
  // Asked by a handler: what it reads here subscribes nothing.
  return reactive::untrack([&]() -> std::optional<ResolvedView> {
    Prepared p = prepare(d, width, height);
    std::optional<DrawnColumns> columns = columns_of(d, p, width);
    if (!columns && drawn != nullptr && !p.polar) {
      // A plot whose edges followed its marks: those of the draw.
      columns = DrawnColumns{p.x_options, drawn->plot_x, drawn->plot_x + drawn->plot_width, {}};
    }
    if (!columns) return std::nullopt;
    columns->full = std::pair{DrawnColumns::column_at(std::min(from, to)),
                              DrawnColumns::column_at(std::max(from, to))};
    take_marks(p, d, mark_data(d, {}, &*columns), width, height);
    p.view.theme = theme;
    const ResolveInput in = input_of(d, p);
    p.view.chart = resolve_shared_marks(p.marks, in, width, height);
    p.view.chart.reduced = p.reduced;
    return std::move(p.view);
  });
}

namespace {

void apply_override(ChartSeries& m, const StyleOverride& o) {
  if (o.opacity_factor) m.opacity *= *o.opacity_factor;
  if (o.color) {
    m.color = o.color;
    m.gradient.reset();
  }
  if (o.symbol_size) m.symbol_area = *o.symbol_size;
  if (o.line_width) m.stroke_width = *o.line_width;
}

}  // namespace

namespace {

// The legend below or beside the plot; one hover item per entry.
std::vector<HoverItem> draw_legend(DrawList& list, const ResolvedView& view,
                                   const ResolvedChart& shown, const ChartContext& ctx,
                                   const std::vector<Interaction>& interactions) {
  std::vector<HoverItem> items;
  if (view.layout == LegendLayout::None) return items;
  const bool row = view.layout == LegendLayout::Row;
  double y = row ? view.legend_y : shown.plot_y;
  const double h = measure_text("0", ctx.font).height;
  const double s = 0.64 * h;
  const double gap = row_legend_gap(ctx.font.size);
  // A row starts where the plot does; when its widest line would pass the right edge from there,
  // every line starts further left, as far as the chart's edge allows.
  double start = view.legend_x;
  if (row) {
    start = shown.plot_x + view.legend_widest <= view.legend_right
                ? shown.plot_x
                : std::max(4.0, view.legend_right - view.legend_widest);
  }
  double x = start;
  std::size_t next_line = 1;
  for (std::size_t i = 0; i < view.legend.size(); ++i) {
    const LegendEntry& e = view.legend[i];
    const double iw = measure_text(e.key, ctx.font).width + s + 4;
    if (row && next_line < view.legend_lines.size() && view.legend_lines[next_line] == i) {
      ++next_line;
      x = start;
      y += h + kLegendLineGap;
    }
    Datum datum;
    datum.series = ChartValue::of_text(e.key);
    for (const Interaction& i : interactions) {
      const auto* select = i.as<Interaction::Select>();
      if (!select) continue;
      if (!selection_is_empty(select->selection) && selection_contains(select->selection, datum)) {
        Color c = e.color;
        c.a = 0.14;
        list.push(core::DrawCommand::Fill{Shape::Rect{x - 2, y - 2, iw + 4, h + 4}, c});
        break;
      }
    }
    HoverItem item;
    item.shape.shape = ItemShape::RectShape{x - 2, y - 2, iw + 4, h + 4};
    item.series_name = e.key;
    item.key_text = e.key;
    item.datum = datum;
    item.anchor_x = x + iw / 2;
    item.anchor_y = y + h / 2;
    item.colour = e.color;
    item.legend = true;
    items.push_back(std::move(item));
    list.push(core::DrawCommand::Fill{Shape::Ellipse{x, y + (h - s) / 2, s, s}, e.color});
    list.text(e.key,
              ctx.text_style(ctx.theme.label, core::TextHAlign::Start, core::TextVAlign::Center),
              x + s + 4, y + h / 2);
    if (row) {
      x += iw + gap;
    } else {
      y += h + 4;
    }
  }
  return items;
}

bool same_colour(const Color& a, const Color& b) {
  return same(a.r, b.r) && same(a.g, b.g) && same(a.b, b.b) && same(a.a, b.a);
}

bool same_theme(const ChartTheme& a, const ChartTheme& b) {
  return a.background.has_value() == b.background.has_value() &&
         (!a.background || same_colour(*a.background, *b.background)) &&
         same_colour(a.axis, b.axis) && same_colour(a.grid, b.grid) &&
         same_colour(a.tick, b.tick) && same_colour(a.label, b.label) &&
         same_colour(a.title, b.title);
}

}  // namespace

std::vector<HoverItem> render_pass(const ChartDescription& d, DrawList& list,
                                   const ResolvedView& view, const ResolvedChart& shown,
                                   const std::vector<Interaction>& interactions) {
  const ChartContext ctx = chart_context(d, view.theme, view.x_axis, view.y_axis);
  if (d.style_rules.empty()) {
    render_chart(list, shown, ctx);
  } else {
    ResolvedChart styled = shown;
    for (ResolvedMark& r : styled.marks) {
      for (const StyleRule& rule : d.style_rules) {
        const bool holds = rule.predicate && rule.predicate->eval(mark_datum(*r.mark));
        apply_override(r.mark.edit(), holds ? rule.when_true : rule.when_false);
      }
    }
    render_chart(list, styled, ctx);
  }
  return draw_legend(list, view, shown, ctx, interactions);
}

std::vector<HoverItem> render_pass_memo(const ChartDescription& d, DrawList& list,
                                        const ResolvedView& view, const ChartRef& shown,
                                        const std::vector<Interaction>& interactions,
                                        RenderMemo& memo) {
  if (!d.style_rules.empty()) {
    memo = RenderMemo{};
    return render_pass(d, list, view, *shown, interactions);
  }
  const ChartContext ctx = chart_context(d, view.theme, view.x_axis, view.y_axis);
  const bool holds = memo.chart == shown && same_theme(memo.theme, view.theme) &&
                     same_axis(memo.x_axis, view.x_axis) && same_axis(memo.y_axis, view.y_axis);
  if (!holds) {
    DrawList drawn;
    render_chart(drawn, *shown, ctx);
    memo.chart = shown;
    memo.theme = view.theme;
    memo.x_axis = view.x_axis;
    memo.y_axis = view.y_axis;
    memo.commands = std::move(drawn.commands);
  }
  list.commands.insert(list.commands.end(), memo.commands.begin(), memo.commands.end());
  return draw_legend(list, view, *shown, ctx, interactions);
}

void draw_read_out(DrawList& list, const ResolvedChart& chart, const ChartContext& ctx,
                   const ReadOut& ro, ReadOutFlags flags, bool dark) {
  const double px = chart.plot_x, py = chart.plot_y, pw = chart.plot_width, ph = chart.plot_height;
  Color guide = ctx.theme.label;
  guide.a = 0.55;
  if (flags.x_guide) list.stroke(Shape::Line{ro.x, py, ro.x, py + ph}, guide, 1.0);
  if (flags.y_guide) list.stroke(Shape::Line{px, ro.y, px + pw, ro.y}, guide, 1.0);
  if (flags.markers) {
    for (const ReadOutRow& row : ro.rows) {
      list.stroke(Shape::Ellipse{row.x - 5, row.y - 5, 10, 10}, row.colour, 2.0);
    }
  }
  if (!flags.box) return;
  // The texts are written in the theme's text colour, made nearly opaque so that they read
  // against the box (at least 4.5:1) whatever lies under it; each row's colour, which may be the
  // faint fill of a pale cell, shows as an opaque swatch before its text.
  Color ink = ctx.theme.title;
  ink.a = std::max(ink.a, 0.85);
  std::vector<std::string> lines;
  lines.reserve(1 + ro.rows.size());
  lines.push_back(ro.title);
  for (const ReadOutRow& row : ro.rows) {
    lines.push_back(row.label.empty() ? row.value_text : row.label + "  " + row.value_text);
  }
  const double h = measure_text("0", ctx.font).height;
  const double swatch = 0.64 * h;
  double w = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double lw = measure_text(lines[i], ctx.font).width + (i > 0 ? swatch + 4 : 0.0);
    if (!std::isnan(lw)) w = std::max(w, lw);
  }
  const double bw = w + 12, bh = static_cast<double>(lines.size()) * h + 12;
  double bx = px + pw < ro.x + 10 + bw ? ro.x - 10 - bw : ro.x + 10;
  bx = std::clamp(bx, px, std::max(px + pw - bw, px));
  const double by = std::clamp(ro.y - bh / 2, py, std::max(py + ph - bh, py));
  Color background =
      ctx.theme.background.value_or(dark ? Color{0.11, 0.11, 0.13, 1} : Color{1, 1, 1, 1});
  background.a = 0.94;
  const Shape box = Shape::RoundedRect{5.0, bx, by, bw, bh};
  list.push(core::DrawCommand::Fill{box, background});
  list.stroke(box, guide, 1.0);
  const core::DrawTextStyle style =
      ctx.text_style(ink, core::TextHAlign::Start, core::TextVAlign::Top);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const double y = by + 6 + static_cast<double>(i) * h;
    double x = bx + 6;
    if (i > 0) {
      Color c = ro.rows[i - 1].colour;
      c.a = 1.0;
      list.push(
          core::DrawCommand::Fill{Shape::Ellipse{x, y + (h - swatch) / 2, swatch, swatch}, c});
      x += swatch + 4;
    }
    list.text(lines[i], style, x, y);
  }
}

}  // namespace lumo::charts
