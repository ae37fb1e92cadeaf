/*
 * Turns quote states into what the analysis charts need: lists of marks, axis extents and the
 * sentences that describe each chart in words. The plain functions take a state or a list of
 * symbol states, find the loaded quote, cut the window of the chosen range and hand that slice to
 * the quotes calculations or work on it directly. The tracked forms further down read the signals
 * and pass the values on to those plain functions. Without a loaded quote or a drawable window the
 * results are empty. Series are aligned by their last session, since dates, closes and volumes may
 * differ in length. The one state kept between calls is a per-thread cache of parsed dates for the
 * performance lines.
 */
#include "charts/analysis.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "charts/columns.hpp"
#include "charts/ranges.hpp"
#include "lumo/base/format.hpp"
#include "lumo/charts/resolve.hpp"
#include "lumo/core/app/appearance.hpp"
#include "lumo/l10n/format.hpp"
#include "lumo/localization_ui/text.hpp"
#include "quotes/analytics.hpp"
#include "quotes/quote.hpp"
#include "state/figures.hpp"

namespace tickora::charts {

using lumo::charts::Channel;
using lumo::charts::ChartValue;
using lumo::charts::MarkDimension;

namespace {

Channel number(const char* name, double v) {
  return {name, ChartValue::of_number(v)};
}
Channel text(const char* name, std::string v) {
  return {name, ChartValue::of_text(std::move(v))};
}

// Gives the date of session i of a window of w sessions, counted from the end of the quote's
// dates: with 250 dates and w = 22, i = 0 reads index 228 and i = 21 reads index 249. The index i
// must be below w. When there are fewer dates than sessions the result is a NaN date, because no
// alignment by the end is possible and the subtraction would wrap.
Channel date_at(const quotes::Quote& quote, std::size_t w, std::size_t i) {
  const std::size_t n = quote.dates.size();
  if (n < w) return {"Date", ChartValue::of_date(std::nan(""))};
  return {"Date", session_date(quote.dates[n - w + i])};
}

ChartSeries rounded(ChartSeries mark) {
  mark.cap = lumo::core::LineCap::Round;
  mark.join = lumo::core::LineJoin::Round;
  return mark;
}

// The given alpha replaces the colour's own instead of multiplying it, so a translucent input does
// not come out fainter.
Color with_alpha(Color c, double alpha) {
  return {c.r, c.g, c.b, alpha};
}

// A view into the quote's own closes, not a copy: the quote has to outlive the span. The window
// must lie within the closes, as subspan does not check its bounds.
std::span<const double> window_closes(const quotes::Quote& quote, Window win) {
  return std::span<const double>(quote.closes).subspan(win.start, win.length);
}

// The seconds of a loaded quote's dates, kept for the last few quotes read: at "All" a line of tens
// of thousands of sessions is built per drawn column at each draw that changes its columns, and
// reading its dates was most of that.
std::shared_ptr<const std::vector<double>> date_seconds(const quotes::QuoteState& state) {
  // A state with no quote yields an empty list, not null, so callers can use the pointer
  // unchecked; the size test in Line::seconds then turns each lookup into NaN.
  const auto* loaded = std::get_if<quotes::QuoteLoaded>(&state);
  if (loaded == nullptr || !loaded->quote) return std::make_shared<const std::vector<double>>();
  // The weak pointer lets the cache notice that a quote is gone without keeping it alive. The raw
  // address is there for comparison and is not dereferenced. Entries are matched by address alone,
  // so a quote whose dates were changed in place would go on being served its old seconds.
  struct Kept {
    std::weak_ptr<const quotes::Quote> quote;
    const quotes::Quote* at;
    std::shared_ptr<const std::vector<double>> seconds;
  };
  constexpr std::size_t kKept = 16;
  // One list per thread, so no lock is needed; a quote read on two threads is parsed once on each.
  // The returned shared pointer keeps the seconds valid for the caller even after their entry has
  // been dropped.
  thread_local std::vector<Kept> kept;
  // A quote let go frees its entry first, so a live entry's address is its own quote.
  std::erase_if(kept, [](const Kept& k) { return k.quote.expired(); });
  for (const Kept& k : kept) {
    if (k.at == loaded->quote.get()) return k.seconds;
  }
  auto seconds = std::make_shared<std::vector<double>>();
  seconds->reserve(loaded->quote->dates.size());
  for (const std::string& date : loaded->quote->dates) {
    seconds->push_back(session_date(date).number);
  }
  // New entries go to the back and a hit does not move its entry, so the front is the one added
  // longest ago, not the one least recently used.
  if (kept.size() == kKept) kept.erase(kept.begin());
  kept.push_back(Kept{loaded->quote, loaded->quote.get(), seconds});
  return seconds;
}

}  // namespace

namespace {

// The drawdown of each session of the window, in percent (0 or below).
std::vector<double> window_drawdowns(const quotes::Quote& quote, Window win) {
  std::vector<double> drawdowns;
  drawdowns.reserve(win.length);
  // The peak runs forward from the start of the window, so earlier highs do not count. Closes of
  // 100, 120, 90 and 108 give 0, 0, -25 and -10. Starting at the lowest double lets the first real
  // close become the peak, and until a peak above 0 exists the drawdown is 0, which avoids
  // dividing by it.
  double peak = std::numeric_limits<double>::lowest();
  for (double close : window_closes(quote, win)) {
    if (!std::isnan(close)) peak = std::max(peak, close);
    const double d = peak > 0 ? (close / peak - 1) * 100 : 0.0;
    // A close that is not a number has no drawdown of its own: it stays at the previous level.
    drawdowns.push_back(std::isnan(d) ? (drawdowns.empty() ? 0.0 : drawdowns.back()) : d);
  }
  return drawdowns;
}

}  // namespace

// Builds two marks a session, all the areas before all the lines, with the same dates and values
// in both passes. The window holds at least one drawdown per session because window_drawdowns
// pushes a value even where the close is NaN.
Marks drawdown_marks(const quotes::QuoteState& state, std::uint32_t range, Color colour) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  if (quote == nullptr) return {};
  const Window win = range_window(quote->closes.size(), range);
  if (!win.drawable()) return {};
  const std::vector<double> drawdowns = window_drawdowns(*quote, win);
  Marks marks;
  marks.reserve(2 * win.length);
  for (std::size_t i = 0; i < win.length; ++i) {
    ChartSeries area =
        ChartSeries::area(date_at(*quote, win.length, i), number("Drawdown", drawdowns[i]));
    area.gradient = std::pair{with_alpha(colour, 0.06), with_alpha(colour, 0.38)};
    marks.push_back(std::move(area));
  }
  for (std::size_t i = 0; i < win.length; ++i) {
    ChartSeries line = rounded(
        ChartSeries::line(date_at(*quote, win.length, i), number("Drawdown", drawdowns[i])));
    line.color = colour;
    line.stroke_width = 1.5;
    marks.push_back(std::move(line));
  }
  return marks;
}

// Works from the same window and drawdowns as drawdown_marks, so the axis fits what is drawn. The
// lower end is negative and the upper end stays at 0; no extent means there is nothing to draw.
Extent drawdown_extent(const quotes::QuoteState& state, std::uint32_t range) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  if (quote == nullptr) return std::nullopt;
  const Window win = range_window(quote->closes.size(), range);
  if (!win.drawable()) return std::nullopt;
  const std::vector<double> drawdowns = window_drawdowns(*quote, win);
  const double deepest = std::min(0.0, std::ranges::min(drawdowns));
  // A window that never falls below its peak still gets an axis of two ticks.
  if (!(deepest < 0)) return std::pair{-1.0, 0.0};
  // The chart's areas reach down from 0, and its axis rounds the deepest point down as the
  // engine's nice domain does.
  return std::pair{lumo::charts::nice_bound(deepest, lumo::charts::Round::Down), 0.0};
}

Marks daily_moves_marks(const quotes::QuoteState& state, std::uint32_t range) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  if (quote == nullptr) return {};
  const Window win = range_window(quote->closes.size(), range);
  if (!win.drawable()) return {};
  // The moves are taken inside the window, so its first session has no move of its own: the step
  // into it from the session before the window is left out.
  const std::vector<double> moves = quotes::daily_moves_pct(window_closes(*quote, win));
  const quotes::MoveBins bins = quotes::axis_step(moves, 9);
  Marks marks;
  marks.reserve(bins.bins.size() + 1);
  for (const quotes::MoveBin& bin : bins.bins) {
    // Each bar spans its bin on the return axis, from lower to lower + width, and its height is
    // the number of sessions. With a width of 0.5, a bin whose lower edge is -0.5 is drawn from
    // -0.5 to 0.
    ChartSeries cell = ChartSeries::with_x_range(
        ChartSeries::cells(number("Return", bin.lower),
                           number("Sessions", static_cast<double>(bin.count))),
        number("Return", bin.lower), number("Return", bin.lower + bins.width));
    // The lower edge alone decides the colour. The bin that starts at exactly 0 counts as rising,
    // while the one that ends at 0 counts as falling.
    cell.color = bin.lower >= 0 ? up(0.85) : down(0.85);
    cell.corner_radius = 2;
    cell.width = MarkDimension{MarkDimension::Kind::Inset, 1};
    marks.push_back(std::move(cell));
  }
  ChartSeries zero = ChartSeries::x_rule(number("Return", 0));
  zero.color = reference_grey(0.7);
  zero.stroke_width = 1.0;
  zero.dash = {4, 4};
  marks.push_back(std::move(zero));
  return marks;
}

// Uses the quote's whole history, not a range: one cell for each month returned, placed by month
// label and year. The dark flag affects just the ink of the labels.
Marks monthly_returns_marks(const quotes::QuoteState& state, bool dark) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  if (quote == nullptr) return {};
  const std::vector<quotes::MonthlyReturn> returns =
      quotes::monthly_returns(quote->dates, quote->closes);
  const std::array<std::string, 12> labels = month_labels();
  // The largest absolute return sets the colour scale, so gains and losses of equal size are
  // equally strong. The floor of 1 prevents a division by zero and keeps quiet histories pale: if
  // the largest move is 0.4 %, it maps to 0.7 on the colour scale and not to the end at 1.
  double scale = 1.0;
  for (const quotes::MonthlyReturn& r : returns) {
    if (!std::isnan(r.return_pct)) scale = std::max(scale, std::fabs(r.return_pct));
  }
  Marks marks;
  marks.reserve(returns.size());
  for (const quotes::MonthlyReturn& r : returns) {
    // Maps -scale to 0, no change to 0.5 and +scale to 1. With a scale of 20, a return of -10
    // gives -10 / 40 + 0.5 = 0.25.
    const double g = r.return_pct / (2 * scale) + 0.5;
    const std::uint32_t column = std::min<std::uint32_t>(r.month - 1, 11);  // month 0 wraps to 11
    ChartSeries cell =
        ChartSeries::cells(text("Month", labels[column]), text("Year", std::to_string(r.year)));
    cell.color = lumo::charts::diverging_color(g);
    cell.corner_radius = 3;
    cell.width = MarkDimension{MarkDimension::Kind::Inset, 1};
    cell.height = MarkDimension{MarkDimension::Kind::Inset, 1};
    std::string label = lumo::l10n::format_number(1, r.return_pct);
    if (r.return_pct > 0) label = "+" + label;
    // White ink goes on the strongly coloured cells at either end, black on the pale middle. The
    // limit of 0.28 from the centre corresponds to 56 % of the scale: with a scale of 20, returns
    // beyond 11.2 or -11.2 are written in white.
    const Color ink =
        std::fabs(g - 0.5) > 0.28 ? Color{1, 1, 1, 1} : Color{0, 0, 0, dark ? 0.8 : 0.75};
    cell.label = lumo::charts::ValueLabel{ink, std::move(label), 5};
    marks.push_back(std::move(cell));
  }
  return marks;
}

namespace {

// The traded volume of the range's sessions in fourteen price bands, as the volume profile draws
// and describes it; none before the quote is loaded or when the range has nothing to draw.
std::vector<quotes::PriceBucket> range_price_buckets(const quotes::QuoteState& state,
                                                     std::uint32_t range) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  if (quote == nullptr) return {};
  const Window win = range_window(quote->closes.size(), range);
  if (!win.drawable()) return {};
  // The volumes are cut from their own end by the window's length, so the latest volume stays
  // beside the latest close even when the two series differ in length.
  const Window vol = last_sessions(quote->volumes.size(), win.length);
  return quotes::price_buckets(
      window_closes(*quote, win),
      std::span<const double>(quote->volumes).subspan(vol.start, vol.length), 14);
}

}  // namespace

Marks volume_by_price_marks(const quotes::QuoteState& state, std::uint32_t range) {
  const std::vector<quotes::PriceBucket> buckets = range_price_buckets(state, range);
  // The fullest band is found first because the opacity of each bar is relative to it.
  double peak = 0;
  for (const quotes::PriceBucket& b : buckets) peak = std::max(peak, b.volume);
  Marks marks;
  for (const quotes::PriceBucket& b : buckets) {
    // Bands without volume get no bar. Written as a negated comparison, the test drops a NaN
    // volume as well.
    if (!(b.volume > 0)) continue;
    // A horizontal bar: it spans the volume axis from 0 to the bucket's volume in the price row.
    ChartSeries bar = ChartSeries::with_x_range(
        ChartSeries::bar(number("Volume", b.volume),
                         text("Price", lumo::l10n::format_number(0, (b.low + b.high) * 0.5))),
        number("Volume", 0), number("Volume", b.volume));
    // Opacity runs from just above 0.25 for a nearly empty band to 0.85 for the fullest; a band
    // with half the peak volume gets 0.5 * 0.6 + 0.25 = 0.55.
    bar.color = Color{0.98, 0.68, 0.12, peak > 0 ? b.volume / peak * 0.6 + 0.25 : 0.25};
    marks.push_back(std::move(bar));
  }
  return marks;
}

namespace {

// The returned function holds a reference to the list, so it must not be used after the list is
// gone. It searches from the front and the first entry with the symbol decides: if that one is not
// loaded the answer is none, even if a later duplicate is. An unknown symbol also gives none.
quotes::ChangeLookup change_of(const std::vector<SymbolState>& symbols) {
  return [&symbols](std::string_view symbol) -> std::optional<double> {
    for (const SymbolState& s : symbols) {
      if (s.symbol != symbol) continue;
      const quotes::Quote* quote = quotes::loaded_quote(s.state);
      if (quote == nullptr) return std::nullopt;
      return quotes::change_percent(*quote);
    }
    return std::nullopt;
  };
}

}  // namespace

// Two arcs, advancing before declining, each sized by its count of symbols. The full list goes to
// market_breadth, including symbols that are not loaded; for those the lookup answers with none.
// Without a breadth there are no arcs at all.
Marks breadth_marks(const std::vector<SymbolState>& symbols) {
  quotes::SymbolList list;
  list.reserve(symbols.size());
  for (const SymbolState& s : symbols) list.push_back(s.symbol);
  const std::optional<quotes::Breadth> breadth = quotes::market_breadth(list, change_of(symbols));
  if (!breadth) return {};
  Marks marks;
  ChartSeries advancing = ChartSeries::with_series(
      ChartSeries::arc(number("Symbols", static_cast<double>(breadth->advancing))),
      text("Direction", "Advancing"));
  advancing.color = up();
  advancing.corner_radius = 1.5;
  marks.push_back(std::move(advancing));
  ChartSeries declining = ChartSeries::with_series(
      ChartSeries::arc(number("Symbols", static_cast<double>(breadth->declining))),
      text("Direction", "Declining"));
  declining.color = down();
  declining.corner_radius = 1.5;
  marks.push_back(std::move(declining));
  return marks;
}

Marks performance_marks(const std::vector<SymbolState>& symbols, std::uint32_t range,
                        const lumo::charts::DrawnColumns* columns) {
  // The symbols drawn: loaded, with a window of two sessions or more whose first close is above 0.
  struct Line {
    // The symbol and quote are references into the caller's list and its states, so a Line must
    // not outlive the call that received them.
    const std::string& symbol;
    const quotes::Quote& quote;
    Window win;
    double base;
    std::shared_ptr<const std::vector<double>> dates;  // in seconds
    // Rebases the close so that the window's first session is 100, which lets symbols of very
    // different prices share an axis: with a base of 50, a close of 60 reads 120. A NaN close
    // stays NaN.
    [[nodiscard]] double indexed(std::size_t i) const {
      return quote.closes[win.start + i] / base * 100;
    }
    // Dates are matched to the closes by their end.
    [[nodiscard]] double seconds(std::size_t i) const {
      const std::size_t n = dates->size();
      return n < win.length ? NAN : (*dates)[n - win.length + i];
    }
  };
  std::vector<Line> lines;
  for (const SymbolState& s : symbols) {
    const quotes::Quote* quote = quotes::loaded_quote(s.state);
    if (quote == nullptr) continue;
    const Window win = range_window(quote->closes.size(), range);
    if (!win.drawable()) continue;
    const double base = quote->closes[win.start];
    // The base is a divisor, so a symbol whose window opens at 0, below 0 or with NaN is left out
    // as a whole. The comparison is negated so that NaN fails it too.
    if (!(base > 0)) continue;
    lines.push_back(Line{s.symbol, *quote, win, base, date_seconds(s.state)});
  }
  if (lines.empty()) return {};

  // One mark a day for each symbol, or at a draw of far more sessions than columns what each
  // column shows of each line. The time axis spans the dates of the sessions with a value, of
  // every line.
  std::vector<std::vector<std::size_t>> sessions(lines.size());
  // Needs two passes. The first gathers each line's dates and the common time span; the second can
  // assign sessions to columns only once that span covers all the lines. Without drawn columns
  // both are skipped and each session is drawn.
  if (columns != nullptr) {
    std::vector<std::vector<double>> seconds(lines.size());
    std::vector<std::size_t> valued(lines.size(), 0);
    double low = INFINITY, high = -INFINITY;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const Line& line = lines[k];
      seconds[k].reserve(line.win.length);
      for (std::size_t i = 0; i < line.win.length; ++i) {
        const double t = line.seconds(i);
        seconds[k].push_back(t);
        // A session without a finite value neither counts as valued nor widens the time span. One
        // with a value but no finite date still counts, though it cannot move the span's ends.
        if (!std::isfinite(line.indexed(i))) continue;
        ++valued[k];
        if (!std::isfinite(t)) continue;
        low = std::min(low, t);
        high = std::max(high, t);
      }
    }
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const std::optional<std::vector<double>> column =
          session_columns(columns, seconds[k], valued[k], low, high);
      // No columns for this line means it is not thinned: its session list stays empty and is
      // filled with all its sessions below. One line may thus be reduced while another is drawn in
      // full.
      if (!column) continue;
      const Line& line = lines[k];
      sessions[k] =
          kept_sessions(*column, *columns, [&line](std::size_t i) { return line.indexed(i); });
      lumo::charts::note_reduced_marks();
    }
  }
  std::size_t count = 1;  // and the reference rule
  for (std::size_t k = 0; k < lines.size(); ++k) {
    // An empty list stands for no reduction, so it becomes the indices 0 to length - 1. This has
    // to happen before the marks are built, as the total count sizes the list.
    if (sessions[k].empty()) {
      sessions[k].resize(lines[k].win.length);
      for (std::size_t i = 0; i < sessions[k].size(); ++i) sessions[k][i] = i;
    }
    count += sessions[k].size();
  }

  // Room for them at once, so that the list does not copy its marks each time it grows.
  Marks marks = lumo::charts::mark_list(count);
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const Line& l = lines[k];
    for (const std::size_t i : sessions[k]) {
      ChartSeries line = rounded(ChartSeries::with_series(
          ChartSeries::line(Channel{"Date", ChartValue::of_date(l.seconds(i))},
                            number("Indexed", l.indexed(i))),
          text("Symbol", l.symbol)));
      line.stroke_width = 1.5;
      marks.push_back(std::move(line));
    }
  }
  // The level of 100 is where each line starts, so the rule separates gains from losses since the
  // start of the window. It is appended last and is the extra one in the count.
  marks.push_back(reference_rule(ChartSeries::y_rule(number("Indexed", 100))));
  return marks;
}

Marks correlation_marks(const std::vector<SymbolState>& symbols, std::uint32_t range) {
  std::vector<quotes::SymbolCloses> loaded;
  for (const SymbolState& s : symbols) {
    if (const quotes::Quote* quote = quotes::loaded_quote(s.state)) {
      loaded.push_back({s.symbol, quote->closes});
    }
  }
  const std::vector<quotes::CorrelationCell> cells = quotes::move_correlations(loaded, range);
  // Room for every cell at once: a thousand symbols make a million cells, which a growing list
  // would copy over and over.
  Marks marks = lumo::charts::mark_list(cells.size());
  // The cells come a row of one symbol at a time, and the coefficient of (a, b) is that of (b, a):
  // the second cell of a pair takes the text of the first instead of formatting it again.
  const std::size_t n = loaded.size();
  // Maps a symbol to its row and column number. The keys are views, so the text they point to must
  // stay in place while the map is used; the map is therefore built after the list has stopped
  // growing. On a duplicate symbol emplace keeps the first position.
  std::unordered_map<std::string_view, std::size_t> position;
  for (std::size_t i = 0; i < n; ++i) position.emplace(loaded[i].symbol, i);
  constexpr auto kNone = std::numeric_limits<std::uint32_t>::max();
  std::vector<std::uint32_t> mark_of(n * n, kNone);  // the mark of each (row, column) pair
  for (const quotes::CorrelationCell& cell : cells) {
    // Both symbols of a cell must come from the loaded list, as the result of find is used without
    // a check.
    const std::size_t row = position.find(cell.a)->second;
    const std::size_t column = position.find(cell.b)->second;
    // The other symbol names the cell's read-out row, and the coefficient is its value (its
    // text with two decimals), so that hovering a cell reads the pair and its r.
    ChartSeries mark = ChartSeries::with_series(
        ChartSeries::cells(text("Symbol", cell.a), text("Against", cell.b)),
        text("Against", cell.b));
    // A pair is stored at row * n + column and its mirror is looked up with the two swapped. With
    // n = 3, cell (0, 2) is stored at 2, and cell (2, 0) later looks at 0 * 3 + 2 = 2 and finds
    // it. A diagonal cell looks at its own slot, which is still unset, and formats its own text.
    const std::uint32_t mirror = mark_of[column * n + row];
    // The text is reused only if the stored number equals this coefficient exactly, so the label
    // stays right even if the two halves should differ. NaN compares unequal and is formatted
    // anew.
    if (mirror != kNone && marks[mirror].label_channel->value.number == cell.r) {
      mark.label_channel =
          Channel{marks[mirror].label_channel->name, ChartValue::of_number(cell.r)};
    } else {
      mark.label_channel =
          Channel{lumo::l10n::format_number(2, cell.r), ChartValue::of_number(cell.r)};
    }
    // Must run before the mark is appended: the current size is the index the mark is about to
    // take.
    mark_of[row * n + column] = static_cast<std::uint32_t>(marks.size());
    // The sign picks the colour and the strength sets the opacity, from 0.12 at r = 0 to 0.90 at 1
    // or -1; r = -0.5 gives 0.39 + 0.12 = 0.51. The cap at 1 absorbs rounding that pushes a
    // coefficient slightly past it.
    const double alpha = std::min(1.0, std::fabs(cell.r)) * 0.78 + 0.12;
    mark.color = cell.r >= 0 ? up(alpha) : down(alpha);
    mark.corner_radius = 2;
    marks.push_back(std::move(mark));
  }
  return marks;
}

Marks risk_return_marks(const std::vector<SymbolState>& symbols, std::uint32_t range) {
  Marks marks;
  for (const SymbolState& s : symbols) {
    const quotes::Quote* quote = quotes::loaded_quote(s.state);
    if (quote == nullptr) continue;
    const Window win = range_window(quote->closes.size(), range);
    if (!win.drawable()) continue;
    const std::optional<quotes::RiskReturn> rr = quotes::risk_return(window_closes(*quote, win));
    if (!rr) continue;
    ChartSeries point =
        ChartSeries::with_series(ChartSeries::points(number("Volatility", rr->annual_volatility),
                                                     number("Return", rr->annual_return)),
                                 text("Symbol", s.symbol));
    point.symbol_area = 90;
    marks.push_back(std::move(point));
  }
  // The zero-return rule comes with the points: with no point to compare, the list stays empty
  // rather than holding a lone rule.
  if (!marks.empty()) {
    marks.push_back(reference_rule(ChartSeries::y_rule(number("Return", 0))));
  }
  return marks;
}

namespace {

// The frame shared by the sparkline's marks and its axis: the window, the lowest and highest close
// in it, and the margin added at either end. Both sides take it from spark_frame so that they
// agree.
struct Spark {
  Window win;
  double min, max, pad;
};

std::optional<Spark> spark_frame(const quotes::Quote& quote) {
  const Window win = last_sessions(quote.closes.size(), 22);
  if (!win.drawable()) return std::nullopt;
  double lo = std::numeric_limits<double>::infinity();
  double hi = -std::numeric_limits<double>::infinity();
  for (double c : window_closes(quote, win)) {
    if (std::isnan(c)) continue;
    lo = std::min(lo, c);
    hi = std::max(hi, c);
  }
  // The bounds are still infinite when the window holds no number at all, and then there is no
  // frame.
  if (!std::isfinite(lo) || !std::isfinite(hi)) return std::nullopt;
  const double spread = 0.08 * (hi - lo);
  // A minimum margin of 0.2 % of the highest close keeps a flat line off the edges and the axis
  // from collapsing. Closes from 100 to 110 get a margin of 0.8, from 8 % of the spread; a flat
  // 100 gets 0.2.
  const double floor_pad = 0.002 * hi;
  return Spark{win, lo, hi, std::isnan(floor_pad) ? spread : std::max(spread, floor_pad)};
}

}  // namespace

// Derives the axis from the marks already built, reading x for volatility and y for return. Marks
// without that channel or with a value that is not finite are passed over, and if none is left
// there is no extent.
Extent risk_axis_extent(const Marks& marks, bool volatility) {
  Extent out;
  for (const ChartSeries& m : marks) {
    const std::optional<lumo::charts::Channel>& channel = volatility ? m.x : m.y;
    if (!channel || !std::isfinite(channel->value.number)) continue;
    const double v = channel->value.number;
    out = out ? std::pair{std::min(out->first, v), std::max(out->second, v)} : std::pair{v, v};
  }
  if (!out) return std::nullopt;
  const double span = out->second - out->first;
  // Points from 10 to 30 get a margin of 1.6, hence 8.4 to 31.6. When all values coincide the
  // margin is a tenth of the value but at least 0.5: a single 20 gives 18 to 22, and a single 0
  // gives -0.5 to 0.5.
  const double pad = span > 0 ? span * 0.08 : std::max(std::fabs(out->first) * 0.1, 0.5);
  return std::pair{out->first - pad, out->second + pad};
}

Marks daily_price_marks(const quotes::QuoteState& state) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  if (quote == nullptr) return {};
  const std::optional<Spark> f = spark_frame(*quote);
  if (!f) return {};
  // The colour follows the quote's day change, not the direction of the whole window, so a line
  // that climbs over the window can still be drawn as falling.
  const Color colour = quotes::day_change(*quote).rise() ? up() : down();
  // The areas end at the same lower bound that sparkline_extent returns, so the fill reaches the
  // bottom of the axis without forcing 0 into view.
  const double floor = f->min - f->pad;
  Marks marks;
  marks.reserve(2 * f->win.length);
  for (std::size_t i = 0; i < f->win.length; ++i) {
    const double close = quote->closes[f->win.start + i];
    // The x value is the session's position, not its date, which spaces sessions evenly across
    // weekends and holidays.
    const double day = static_cast<double>(i);
    ChartSeries area =
        ChartSeries::with_y_range(ChartSeries::area(number("Day", day), number("Price", close)),
                                  number("Price", floor), number("Price", close));
    area.gradient = std::pair{with_alpha(colour, 0.25), with_alpha(colour, 0.0)};
    area.curve = lumo::charts::Interpolation::CatmullRom;
    marks.push_back(std::move(area));
  }
  for (std::size_t i = 0; i < f->win.length; ++i) {
    ChartSeries line = rounded(ChartSeries::line(number("Day", static_cast<double>(i)),
                                                 number("Price", quote->closes[f->win.start + i])));
    line.color = colour;
    line.stroke_width = 1.5;
    line.curve = lumo::charts::Interpolation::CatmullRom;
    marks.push_back(std::move(line));
  }
  return marks;
}

Extent sparkline_extent(const quotes::QuoteState& state) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  if (quote == nullptr) return std::nullopt;
  const std::optional<Spark> f = spark_frame(*quote);
  if (!f) return std::nullopt;
  return std::pair{f->min - f->pad, f->max + f->pad};
}

// Tracked forms.

namespace {

// Reads the symbol list and then the state signal of each symbol's quote, and returns the values
// in list order. Symbols that are not loaded stay in the list; the chart functions decide what to
// do with them.
std::vector<SymbolState> tracked_states(const SymbolsSignal& symbols) {
  std::vector<SymbolState> out;
  for (const std::string& symbol : symbols.get()) {
    out.push_back({symbol, quotes::quote_resource(symbol).state.get()});
  }
  return out;
}

}  // namespace

Marks drawdown_chart(const QuoteStateSignal& state,
                     const lumo::reactive::Signal<std::uint32_t>& range, Color colour) {
  // The local copy shares ownership of the loaded quote, so the quote stays alive while the marks
  // are built. The range is not read until a quote is loaded, a pattern the other single-quote
  // charts with a range repeat.
  const quotes::QuoteState s = state.get();
  if (quotes::loaded_quote(s) == nullptr) return {};
  return drawdown_marks(s, range.get(), colour);
}

Extent drawdown_domain(const QuoteStateSignal& state,
                       const lumo::reactive::Signal<std::uint32_t>& range) {
  return drawdown_extent(state.get(), range.get());
}

Marks daily_moves_chart(const QuoteStateSignal& state,
                        const lumo::reactive::Signal<std::uint32_t>& range) {
  const quotes::QuoteState s = state.get();
  if (quotes::loaded_quote(s) == nullptr) return {};
  return daily_moves_marks(s, range.get());
}

Marks monthly_returns_chart(const QuoteStateSignal& state) {
  const quotes::QuoteState s = state.get();
  if (quotes::loaded_quote(s) == nullptr) return {};
  return monthly_returns_marks(s, lumo::core::appearance::is_dark());
}

Marks volume_by_price(const QuoteStateSignal& state,
                      const lumo::reactive::Signal<std::uint32_t>& range) {
  const quotes::QuoteState s = state.get();
  if (quotes::loaded_quote(s) == nullptr) return {};
  return volume_by_price_marks(s, range.get());
}

Marks breadth_chart(const SymbolsSignal& symbols) {
  return breadth_marks(tracked_states(symbols));
}

Marks performance_chart(const lumo::reactive::Signal<std::uint32_t>& range,
                        const SymbolsSignal& symbols) {
  // Reading the range into a local first fixes the order of the signal reads, which C++ leaves
  // open between the arguments of one call.
  const std::uint32_t r = range.get();
  return performance_marks(tracked_states(symbols), r, lumo::charts::drawn_columns());
}

Marks correlation_chart(const lumo::reactive::Signal<std::uint32_t>& range,
                        const SymbolsSignal& symbols) {
  const std::uint32_t r = range.get();
  return correlation_marks(tracked_states(symbols), r);
}

Marks risk_return_chart(const lumo::reactive::Signal<std::uint32_t>& range,
                        const SymbolsSignal& symbols) {
  const std::uint32_t r = range.get();
  return risk_return_marks(tracked_states(symbols), r);
}

// Names the pair with the highest coefficient and the one with the lowest. The comparison keeps
// the sign: of 0.1 and -0.9, 0.1 is the strong one and -0.9 the weak one. With a single pair both
// halves name it, and with no usable pair the text is empty.
std::string correlation_summary(const std::vector<quotes::CorrelationCell>& cells) {
  const quotes::CorrelationCell* strong = nullptr;
  const quotes::CorrelationCell* weak = nullptr;
  for (const quotes::CorrelationCell& cell : cells) {
    // A symbol against itself would win as the strongest at once, so the diagonal is left out; a
    // coefficient that is not finite cannot be ranked.
    if (cell.a == cell.b || !std::isfinite(cell.r)) continue;
    // Each pair occurs in both orders with the same coefficient. The strict comparison keeps the
    // cell met first, so the order in which a pair is named does not flip.
    if (strong == nullptr || cell.r > strong->r) strong = &cell;
    if (weak == nullptr || cell.r < weak->r) weak = &cell;
  }
  if (strong == nullptr) return {};
  const auto pair = [](const quotes::CorrelationCell& c) {
    return lumo::l10n_ui::Text::message("a11y_pair").arg("a", c.a).arg("b", c.b).resolve();
  };
  // A coefficient is a two-decimal figure; its minus is the typographic one (U+2212) that the
  // change chips write, not the hyphen-minus of fixed2.
  const auto coefficient = [](double r) {
    return lumo::format("{}{}", r < 0 ? "\u2212" : "", fixed2(std::fabs(r)));
  };
  return lumo::l10n_ui::Text::message("a11y_correlation_summary")
      .arg("strong", pair(*strong))
      .arg("strong_r", coefficient(strong->r))
      .arg("weak", pair(*weak))
      .arg("weak_r", coefficient(weak->r))
      .resolve();
}

std::string correlation_summary(const lumo::reactive::Signal<std::uint32_t>& range,
                                const SymbolsSignal& symbols) {
  std::vector<quotes::SymbolCloses> loaded;
  for (const SymbolState& s : tracked_states(symbols)) {
    if (const quotes::Quote* quote = quotes::loaded_quote(s.state)) {
      loaded.push_back({s.symbol, quote->closes});
    }
  }
  return correlation_summary(quotes::move_correlations(loaded, range.get()));
}

Marks daily_price_chart(const QuoteStateSignal& state) {
  return daily_price_marks(state.get());
}

Extent sparkline_domain(const QuoteStateSignal& state) {
  return sparkline_extent(state.get());
}

// ---------------------------------------------------------------------------------------------
// What a reader takes from each chart, said in its description.

namespace {

using lumo::l10n_ui::Text;

// Aligns by the end as date_at does, but returns text: empty when there are fewer dates than
// sessions, and the stored date string unchanged when it has no numeric date.
std::string day_text(const quotes::Quote& quote, std::size_t w, std::size_t i) {
  const std::size_t n = quote.dates.size();
  if (n < w) return {};
  const ChartValue day = session_date(quote.dates[n - w + i]);
  if (std::isnan(day.number)) return quote.dates[n - w + i];
  return lumo::l10n::format_datetime(lumo::l10n::DateTimeStyle::YearMonthDay, day.number);
}

std::string signed_percent(double pct) {
  return move_label(ChartValue::of_number(pct));
}

std::string range_word(std::uint32_t range) {
  return range_label(range).get();
}

// The index of the least and of the greatest number of `values`; none when none is a number.
std::optional<std::pair<std::size_t, std::size_t>> extremes(std::span<const double> values) {
  std::optional<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (std::isnan(values[i])) continue;
    if (!out) {
      out = std::pair{i, i};
      continue;
    }
    // Strict comparisons keep the earliest index on a tie. The first of the pair is the least and
    // the second the greatest, which callers rely on; with a single number both are the same
    // index.
    if (values[i] < values[out->first]) out->first = i;
    if (values[i] > values[out->second]) out->second = i;
  }
  return out;
}

}  // namespace

std::string drawdown_summary(const quotes::QuoteState& state, std::uint32_t range) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  if (quote == nullptr) return {};
  const Window win = range_window(quote->closes.size(), range);
  if (!win.drawable()) return {};
  const std::vector<double> drawdowns = window_drawdowns(*quote, win);
  // The earliest session wins when several reach the same depth, so the date given is the first
  // time the low was touched.
  const std::size_t deepest =
      static_cast<std::size_t>(std::ranges::min_element(drawdowns) - drawdowns.begin());
  // With no drawdown below 0 there is no depth or date to report, so a separate message is used.
  // The last drawdown, given as the current one otherwise, tells how far the window ends below its
  // peak.
  if (!(drawdowns[deepest] < 0)) {
    return Text::message("a11y_drawdown_none").arg("range", range_word(range)).resolve();
  }
  return Text::message("a11y_drawdown_summary")
      .arg("range", range_word(range))
      .arg("depth", signed_percent(drawdowns[deepest]))
      .arg("date", day_text(*quote, win.length, deepest))
      .arg("now", signed_percent(drawdowns.back()))
      .resolve();
}

std::string daily_moves_summary(const quotes::QuoteState& state, std::uint32_t range) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  if (quote == nullptr) return {};
  const Window win = range_window(quote->closes.size(), range);
  if (!win.drawable()) return {};
  const std::vector<double> moves = quotes::daily_moves_pct(window_closes(*quote, win));
  // A window can be drawable and still have no move that is a number, for instance when its closes
  // are NaN; the description is then empty.
  const auto ends = extremes(moves);
  if (!ends) return {};
  // Move k runs from close k to close k + 1: it is the move of the later session.
  return Text::message("a11y_moves_summary")
      .arg("range", range_word(range))
      .arg("sessions", lumo::l10n::format_number(0, static_cast<double>(moves.size())))
      .arg("rise", signed_percent(moves[ends->second]))
      .arg("rise_date", day_text(*quote, win.length, ends->second + 1))
      .arg("fall", signed_percent(moves[ends->first]))
      .arg("fall_date", day_text(*quote, win.length, ends->first + 1))
      .resolve();
}

std::string monthly_summary(const quotes::QuoteState& state) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  if (quote == nullptr) return {};
  const std::vector<quotes::MonthlyReturn> returns =
      quotes::monthly_returns(quote->dates, quote->closes);
  std::vector<double> values;
  values.reserve(returns.size());
  for (const quotes::MonthlyReturn& r : returns) values.push_back(r.return_pct);
  const auto ends = extremes(values);
  if (!ends) return {};
  // The middle of the month is used so that a shift of some hours between time zones cannot carry
  // the date into a neighbouring month. The clamp turns a month of 0 into 1 so that the date can
  // be parsed; if parsing still fails, the year and month are written as plain numbers.
  const auto month = [](const quotes::MonthlyReturn& r) {
    const std::string date =
        lumo::format("{:04}-{:02}-15", r.year, std::clamp<std::uint32_t>(r.month, 1, 12));
    const std::optional<double> seconds = lumo::charts::parse_iso_date(date);
    if (!seconds) return lumo::format("{}-{:02}", r.year, r.month);
    return lumo::l10n::format_datetime(lumo::l10n::DateTimeStyle::YearMonth, *seconds);
  };
  return Text::message("a11y_monthly_summary")
      .arg("best", month(returns[ends->second]))
      .arg("best_pct", signed_percent(returns[ends->second].return_pct))
      .arg("worst", month(returns[ends->first]))
      .arg("worst_pct", signed_percent(returns[ends->first].return_pct))
      .resolve();
}

std::string volume_profile_summary(const quotes::QuoteState& state, std::uint32_t range) {
  const std::vector<quotes::PriceBucket> buckets = range_price_buckets(state, range);
  // Skips the same empty bands as the chart. The total is above 0 whenever a busiest band exists,
  // so the share can be divided without a further check. The share is passed as a fraction: 30 of
  // 120 is 0.25. On a tie the earlier band is named.
  const quotes::PriceBucket* busiest = nullptr;
  double total = 0;
  for (const quotes::PriceBucket& b : buckets) {
    if (!(b.volume > 0)) continue;
    total += b.volume;
    if (busiest == nullptr || b.volume > busiest->volume) busiest = &b;
  }
  if (busiest == nullptr) return {};
  return Text::message("a11y_profile_summary")
      .arg("range", range_word(range))
      .arg("low", lumo::l10n::format_number(2, busiest->low))
      .arg("high", lumo::l10n::format_number(2, busiest->high))
      .arg("share", lumo::l10n::format_percent(0, busiest->volume / total))
      .resolve();
}

std::string volume_summary(const quotes::QuoteState& state, std::uint32_t range) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  if (quote == nullptr) return {};
  const Window win = range_window(quote->closes.size(), range);
  if (!win.drawable()) return {};
  const Window vol = last_sessions(quote->volumes.size(), win.length);
  const std::span<const double> volumes =
      std::span<const double>(quote->volumes).subspan(vol.start, vol.length);
  // Volumes that are all zero or all NaN give no description, since there would be no busiest day
  // to name.
  const auto ends = extremes(volumes);
  if (!ends || !(volumes[ends->second] > 0)) return {};
  double sum = 0;
  // Sessions without a volume are left out of the divisor too: 10, NaN and 20 average 15, not 10.
  // At least one is counted here, because the check on the extremes has already found a number.
  std::size_t counted = 0;
  for (const double v : volumes) {
    if (std::isnan(v)) continue;
    sum += v;
    ++counted;
  }
  // The date is looked up with the length of the volume window, not of the price window, because
  // the index belongs to the former. With 10 volumes and 250 dates, index 9 is date 249.
  return Text::message("a11y_volume_summary")
      .arg("range", range_word(range))
      .arg("average", lumo::l10n::format_number(0, sum / static_cast<double>(counted)))
      .arg("busiest", lumo::l10n::format_number(0, volumes[ends->second]))
      .arg("date", day_text(*quote, vol.length, ends->second))
      .resolve();
}

std::string level_summary(const quotes::QuoteState& state, LevelForm form) {
  const quotes::Quote* quote = quotes::loaded_quote(state);
  if (quote == nullptr || std::isnan(quote->price)) return {};
  const LevelEnds ends = level_ends(*quote, form);
  if (!std::isfinite(ends.low) || !std::isfinite(ends.high)) return {};
  const double span = ends.high - ends.low;
  // The price's position between the ends as a fraction: 95 between 90 and 110 is 0.25. A price
  // outside the ends is held at 0 or 1, and when both ends are equal it is put in the middle,
  // avoiding a division by zero.
  const double place = span > 0 ? std::clamp((quote->price - ends.low) / span, 0.0, 1.0) : 0.5;
  return Text::message(form == LevelForm::Day ? "a11y_day_range_summary"
                                              : "a11y_week52_range_summary")
      .arg("low", lumo::l10n::format_number(2, ends.low))
      .arg("high", lumo::l10n::format_number(2, ends.high))
      .arg("price", lumo::l10n::format_number(2, quote->price))
      .arg("place", lumo::l10n::format_percent(0, place))
      .resolve();
}

std::string performance_summary(const std::vector<SymbolState>& symbols, std::uint32_t range) {
  std::vector<std::pair<std::string, double>> changes;
  for (const SymbolState& s : symbols) {
    const quotes::Quote* quote = quotes::loaded_quote(s.state);
    if (quote == nullptr) continue;
    const Window win = range_window(quote->closes.size(), range);
    if (!win.drawable()) continue;
    const double base = quote->closes[win.start];
    const double last = quote->closes[win.start + win.length - 1];
    // Needs a positive base like the chart, and also a last close that is a number: a NaN change
    // would break the ordering minmax_element relies on. From 50 to 60 the change is 20.
    if (!(base > 0) || std::isnan(last)) continue;
    changes.emplace_back(s.symbol, (last / base - 1) * 100);
  }
  if (changes.empty()) return {};
  // The iterators point into changes, which must stay untouched until the text is resolved. A lone
  // symbol is named as both best and worst.
  const auto [worst, best] = std::ranges::minmax_element(
      changes, [](const auto& a, const auto& b) { return a.second < b.second; });
  return Text::message("a11y_performance_summary")
      .arg("range", range_word(range))
      .arg("best", best->first)
      .arg("best_pct", signed_percent(best->second))
      .arg("worst", worst->first)
      .arg("worst_pct", signed_percent(worst->second))
      .resolve();
}

std::string risk_return_summary(const std::vector<SymbolState>& symbols, std::uint32_t range) {
  std::vector<std::pair<std::string, quotes::RiskReturn>> points;
  for (const SymbolState& s : symbols) {
    const quotes::Quote* quote = quotes::loaded_quote(s.state);
    if (quote == nullptr) continue;
    const Window win = range_window(quote->closes.size(), range);
    if (!win.drawable()) continue;
    const std::optional<quotes::RiskReturn> rr = quotes::risk_return(window_closes(*quote, win));
    // Stricter than the chart, which keeps any result: a NaN in either figure would upset the
    // comparisons that pick the highest return and the lowest volatility.
    if (!rr || std::isnan(rr->annual_return) || std::isnan(rr->annual_volatility)) continue;
    points.emplace_back(s.symbol, *rr);
  }
  if (points.empty()) return {};
  const auto top = std::ranges::max_element(points, [](const auto& a, const auto& b) {
    return a.second.annual_return < b.second.annual_return;
  });
  const auto calm = std::ranges::min_element(points, [](const auto& a, const auto& b) {
    return a.second.annual_volatility < b.second.annual_volatility;
  });
  const auto percent = [](double pct) { return percent_label(ChartValue::of_number(pct), 1); };
  return Text::message("a11y_risk_summary")
      .arg("range", range_word(range))
      .arg("top", top->first)
      .arg("top_return", percent(top->second.annual_return))
      .arg("top_volatility", percent(top->second.annual_volatility))
      .arg("calm", calm->first)
      .arg("calm_volatility", percent(calm->second.annual_volatility))
      .resolve();
}

std::string performance_summary(const lumo::reactive::Signal<std::uint32_t>& range,
                                const SymbolsSignal& symbols) {
  const std::uint32_t r = range.get();
  return performance_summary(tracked_states(symbols), r);
}

std::string risk_return_summary(const lumo::reactive::Signal<std::uint32_t>& range,
                                const SymbolsSignal& symbols) {
  const std::uint32_t r = range.get();
  return risk_return_summary(tracked_states(symbols), r);
}

}  // namespace tickora::charts
