// Tick generation: categories, explicit values, logarithmic, calendar and numeric ticks.

#include "lumo/charts/ticks.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "lumo/base/calendar.hpp"
#include "lumo/base/format.hpp"
#include "lumo/l10n/format.hpp"
#include "numeric.hpp"

namespace lumo::charts {

bool operator==(const Tick& a, const Tick& b) {
  const bool positions = a.position.has_value() == b.position.has_value() &&
                         (!a.position || same(*a.position, *b.position));
  return positions && a.label == b.label && same(a.value, b.value) && same(a.opacity, b.opacity);
}

namespace {

// format_number with -0 written as 0.
std::string number_text(std::uint64_t digits, double v) {
  return l10n::format_number(digits, v == 0.0 ? 0.0 : v);
}

// From this magnitude on a linear axis is labelled in exponent form. A plain label of 1e15 has
// sixteen digits, and those of larger ends run to hundreds: wider than the axis, and, on the value
// axis, a plot margin as wide as the widest label leaves no room for the plot. Logarithmic axes
// switch to the exponent form at 1e13 for the same reason.
constexpr double kPlainLimit = 1e15;

constexpr std::array<double, 12> kPowersOfTen = {1.0, 1e1, 1e2, 1e3, 1e4,  1e5,
                                                 1e6, 1e7, 1e8, 1e9, 1e10, 1e11};

// base^e by repeated squaring; a negative exponent gives the reciprocal.
double powi(double base, std::int64_t e) {
  const bool negative = e < 0;
  std::uint64_t n =
      negative ? static_cast<std::uint64_t>(-(e + 1)) + 1 : static_cast<std::uint64_t>(e);
  double result = 1.0;
  double b = base;
  while (n > 0) {
    if (n & 1) result *= b;
    b *= b;
    n >>= 1;
  }
  return negative ? 1.0 / result : result;
}

std::int64_t euclid_floor(std::int64_t v, std::int64_t multiple) {
  std::int64_t r = v % multiple;
  if (r < 0) r += multiple;
  return v - r;
}

constexpr std::size_t kMaxTimeTicks = 1000;
constexpr double kMaxYearStep = 1e12;

struct TimeStep {
  enum class Unit { Seconds, Months, Years } unit;
  double amount;
};

constexpr std::array<TimeStep, 24> kTimeSteps = {{
    {TimeStep::Unit::Seconds, 1},     {TimeStep::Unit::Seconds, 5},
    {TimeStep::Unit::Seconds, 15},    {TimeStep::Unit::Seconds, 30},
    {TimeStep::Unit::Seconds, 60},    {TimeStep::Unit::Seconds, 300},
    {TimeStep::Unit::Seconds, 900},   {TimeStep::Unit::Seconds, 1800},
    {TimeStep::Unit::Seconds, 3600},  {TimeStep::Unit::Seconds, 10800},
    {TimeStep::Unit::Seconds, 21600}, {TimeStep::Unit::Seconds, 43200},
    {TimeStep::Unit::Seconds, 86400}, {TimeStep::Unit::Seconds, 604800},
    {TimeStep::Unit::Months, 1},      {TimeStep::Unit::Months, 3},
    {TimeStep::Unit::Months, 6},      {TimeStep::Unit::Years, 1},
    {TimeStep::Unit::Years, 2},       {TimeStep::Unit::Years, 5},
    {TimeStep::Unit::Years, 10},      {TimeStep::Unit::Years, 25},
    {TimeStep::Unit::Years, 50},      {TimeStep::Unit::Years, 100},
}};

double step_seconds(const TimeStep& s) {
  switch (s.unit) {
    case TimeStep::Unit::Months: return s.amount * 30.44 * 86400.0;
    case TimeStep::Unit::Years: return s.amount * 365.2425 * 86400.0;
    default: return s.amount;
  }
}

}  // namespace

std::uint64_t step_decimals(double step) {
  if (!(step > 0) || !std::isfinite(step)) return 0;
  if (std::fabs(step - std::round(step)) <= std::max(1.0, step) * 1e-9) return 0;
  for (std::uint64_t k = 1; k <= 11; ++k) {
    const double x = step * kPowersOfTen[k];
    if (std::fabs(x - std::round(x)) <= std::max(1.0, x) * 1e-9) return k;
  }
  return 12;
}

namespace {

// v as mantissa and power of ten ("1.5e16", "-2e15"): the mantissa with the fraction digits that
// the step needs at v's own power, so that two ticks a step apart never read alike; a step of 0
// counts as a tenth of v. The mantissa is a number of the locale, the exponent a plain integer.
std::string exponent_text(double v, double step) {
  if (v == 0 || !std::isfinite(v)) return number_text(0, v);
  const int e = static_cast<int>(std::floor(std::log10(std::fabs(v))));
  const double power = std::pow(10.0, e);
  double mantissa = v / power;
  // Rounding may leave the mantissa a hair short of 1 or at 10.
  const double s = step > 0 ? step / power : 0.1;
  const std::uint64_t digits = step_decimals(s);
  return number_text(digits, mantissa) + "e" + std::to_string(e);
}

// The ticks of the largest step of 1, 2 or 5 times a power of ten that puts at least two values
// inside [lo, hi]: what an axis falls back on when its own generator left fewer than two there.
TickValues inner_ticks(double lo, double hi) {
  if (!(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi)) return {{lo}, 0.0};
  double power = std::pow(10.0, std::floor(std::log10(hi - lo)));
  for (int decade = 0; decade < 40 && power > 0; ++decade, power /= 10) {
    for (const double q : {5.0, 2.0, 1.0}) {
      const double step = q * power;
      const double first = std::ceil(lo / step);
      const double last = std::floor(hi / step);
      if (!(last - first >= 1) || last - first > 100) continue;
      TickValues out;
      out.step = step;
      for (double k = first; k <= last; ++k) {
        const double v = k * step + 0.0;  // no -0
        if (lo <= v && v <= hi) out.values.push_back(v);
      }
      if (out.values.size() >= 2) return out;
    }
  }
  return {{lo, hi}, hi - lo};
}

}  // namespace

TickValues nice_ticks(double lo, double hi, std::uint64_t count, const LabelMeasure& measure) {
  if (!(lo < hi) || !std::isfinite(lo) || !std::isfinite(hi)) return {{lo}, 0.0};
  constexpr std::array<double, 6> kQ = {1, 5, 2, 2.5, 4, 3};
  const double range = hi - lo;
  const double count_d = static_cast<double>(count);
  const double a = std::max(std::fabs(lo), std::fabs(hi));
  // The sample label gets the digits of the power of ten below the rough step: the rough step of a
  // range that is not round has 8 to 12 digits and made every label seem several times wider.
  const double rough = range / std::max(count_d, 2.0);
  const double sample_step = std::pow(10.0, std::floor(std::log10(rough)));
  const double w = measure.measure(number_text(step_decimals(sample_step), a));
  double fit = std::floor((measure.length + measure.gap) / (std::max(w, 1.0) + measure.gap));
  fit = std::isnan(fit) ? 2.0 : std::max(fit, 2.0);
  const double m = std::max(std::min(fit, count_d), 2.0);
  const int k_max = static_cast<int>(std::min(3.0 * m + 1.0, 1e6));

  double best = -2.0;
  bool found = false;
  TickValues result;
  std::vector<double> candidate;
  for (int j = 1;; ++j) {
    bool any_passed = false;
    for (std::size_t i = 0; i < kQ.size(); ++i) {
      const double q = kQ[i];
      const double sb = 0.25 * (2.0 - static_cast<double>(i) / 5.0 - j);
      if (best > sb + 0.2 + 0.5 + 0.05) continue;
      any_passed = true;
      for (int k = 2; k <= k_max; ++k) {
        const double dm = k < m ? 1.0 : 2.0 - (k - 1.0) / (m - 1.0);
        if (best > sb + 0.2 + 0.5 * dm + 0.05) break;
        const double delta = range / (k + 1) / j / q;
        double z = delta > 0 ? std::ceil(std::log10(delta)) : 0.0;
        for (; z <= 30; z += 1) {
          const double step = std::pow(10.0, z) * (q * j);
          if (!(step > 0) || !std::isfinite(step)) break;
          const double span = (k - 1.0) * step;
          const double over = (span - range) / 2.0;
          const double cb =
              span <= range ? 1.0 : 1.0 - 0.5 * 2.0 * over * over / ((0.1 * range) * (0.1 * range));
          if (best > sb + 0.2 * cb + 0.5 * dm + 0.05) break;
          const double min_start = std::floor(hi / step) * j - (k - 1.0) * j;
          const double max_start = std::ceil(lo / step) * j;
          // The starts run over at most about (k - 1) x j values; the guard keeps rounding
          // artefacts of huge domains bounded.
          int guard = 0;
          for (double start = min_start; start <= max_start && guard < 64 * (k + 1) * j;
               start += 1, ++guard) {
            const double lmin = step * start / j;
            const double lmax = lmin + span;
            double r = std::fmod(lmin, step);
            if (r < 0) r += step;
            const double v = (lmin <= 0 && 0 <= lmax && (r < 1e-10 || step - r < 1e-10)) ? 1 : 0;
            const double s = 1.0 - static_cast<double>(i) / 5.0 - j + v;
            const double cov = 1.0 - 0.5 * ((hi - lmax) * (hi - lmax) + (lo - lmin) * (lo - lmin)) /
                                         ((0.1 * range) * (0.1 * range));
            const double r1 = (k - 1.0) / (lmax - lmin);
            const double r2 = (m - 1.0) / (std::max(lmax, hi) - std::min(lmin, lo));
            const double d = 2.0 - std::max(r1 / r2, r2 / r1);
            const double score = 0.25 * s + 0.2 * cov + 0.5 * d;
            if (!(score + 0.05 > best)) continue;
            candidate.clear();
            for (int n = 0; n < k; ++n) candidate.push_back(lmin + n * step);
            double legibility = 1.0;
            if (measure.length > 0) {
              const std::uint64_t digits = measure.fixed ? 0 : step_decimals(step);
              double needed = (k - 1.0) * measure.gap;
              if (measure.fixed) {
                for (int n = 0; n < k; ++n) needed += *measure.fixed;
              } else {
                for (double value : candidate) {
                  needed += measure.measure(number_text(digits, value));
                }
              }
              if (!(measure.length >= needed)) legibility = clamp01(measure.length / needed);
            }
            const double total = score + 0.05 * legibility;
            if (total > best) {
              best = total;
              found = true;
              result.values = candidate;
              result.step = step;
            }
          }
        }
      }
    }
    if (!any_passed || j >= 9) break;
  }
  if (!found) return {{lo, hi}, hi - lo};
  return result;
}

namespace {

// The instants of one step inside [lo, hi], at most kMaxTimeTicks of them.
std::vector<double> time_values(double lo, double hi, TimeStep step) {
  std::vector<double> out;
  if (step.unit == TimeStep::Unit::Seconds) {
    for (double v = std::ceil(lo / step.amount) * step.amount;
         v <= hi && out.size() < kMaxTimeTicks; v += step.amount) {
      out.push_back(v);
    }
    return out;
  }
  const double day_start = std::floor(lo / 86400.0) * 86400.0;
  const calendar::Date date =
      calendar::civil_from_days(saturating_cast<std::int64_t>(day_start) / 86400);
  const auto amount = static_cast<std::int64_t>(step.amount);
  // Instants before lo are skipped; at most `amount` of them precede the first kept one.
  std::size_t visited = 0;
  if (step.unit == TimeStep::Unit::Months) {
    std::int64_t month = euclid_floor(date.year * 12 + (date.month - 1), amount);
    for (; out.size() < kMaxTimeTicks && visited < 2 * kMaxTimeTicks; month += amount) {
      ++visited;
      const std::int64_t y = month >= 0 ? month / 12 : (month - 11) / 12;
      const double instant = static_cast<double>(calendar::days_from_civil(
                                 y, static_cast<unsigned>(month - y * 12 + 1), 1)) *
                             86400.0;
      if (instant < lo) continue;
      if (instant > hi) break;
      out.push_back(instant);
    }
  } else {
    std::int64_t year = euclid_floor(date.year, amount);
    for (; out.size() < kMaxTimeTicks && visited < 2 * kMaxTimeTicks; year += amount) {
      ++visited;
      const double instant = static_cast<double>(calendar::days_from_civil(year, 1, 1)) * 86400.0;
      if (instant < lo) continue;
      if (instant > hi) break;
      out.push_back(instant);
    }
  }
  return out;
}

}  // namespace

TickValues time_ticks(double lo, double hi, std::uint64_t count) {
  const double span = hi - lo;
  if (!(span > 0) || !std::isfinite(span)) return {{lo}, 0.0};
  const double m = std::max(static_cast<double>(count), 2.0);
  // The steps in order: the table, then, past its 100 years, 200, 500, 1000 years and on. The
  // table alone would keep 100 years for any longer span, up to 1000 ticks: a span of 30 000
  // years would draw 300 grid lines a pixel or two apart. The longer steps follow the table's
  // own rule instead, so a long span gets about as many ticks as a short one.
  std::vector<TimeStep> steps(kTimeSteps.begin(), kTimeSteps.end());
  constexpr double kFactors[] = {2.0, 2.5, 2.0};  // 100 -> 200 -> 500 -> 1000
  for (std::size_t i = 0; steps.back().amount < kMaxYearStep; ++i) {
    steps.push_back({TimeStep::Unit::Years, steps.back().amount * kFactors[i % 3]});
  }
  std::size_t row = steps.size() - 1;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    if (span / step_seconds(steps[i]) <= m) {
      row = i;
      break;
    }
  }
  std::vector<double> values = time_values(lo, hi, steps[row]);
  // Every axis keeps at least two ticks: when the chosen step leaves fewer inside the domain (a
  // span of one or two steps that starts and ends between them), the finer steps are tried in
  // turn.
  while (values.size() < 2 && row > 0) {
    --row;
    values = time_values(lo, hi, steps[row]);
  }
  if (values.size() < 2) return inner_ticks(lo, hi);  // less than two seconds
  return {std::move(values), 0.0};
}

TickValues log_ticks(double lo, double hi, double base, std::uint64_t count,
                     const LabelMeasure& measure) {
  const double lb = std::log(base);
  const double a = std::max(lo, 2.2250738585072014e-308);
  const double b = std::max(hi, a * base);
  const auto e0 = saturating_cast<std::int32_t>(std::floor(std::log(a) / lb));
  const auto e1 = saturating_cast<std::int32_t>(std::ceil(std::log(b) / lb));
  TickValues out;
  if (e1 < e0) return out;
  const std::int64_t decades = static_cast<std::int64_t>(e1) - e0;
  if (base == 10.0 && decades <= 3 && static_cast<double>(count) > std::max<double>(decades, 1)) {
    for (std::int64_t e = e0; e <= e1; ++e) {
      const double p = powi(10.0, e);
      const double next = powi(10.0, e + 1);
      out.values.push_back(p);
      if (2 * p < next) out.values.push_back(2 * p);
      if (5 * p < next) out.values.push_back(5 * p);
    }
  } else {
    // A base close to 1 spans billions of exponents; striding keeps the work bounded and is
    // invisible after the thinning below.
    const std::int64_t stride = std::max<std::int64_t>(1, (decades + 1 + 4095) / 4096);
    for (std::int64_t e = e0; e <= e1; e += stride) out.values.push_back(powi(base, e));
  }
  std::erase_if(out.values, [&](double v) { return !(0.999 * lo <= v && v <= 1.001 * hi); });
  std::ranges::sort(out.values);
  const double x = measure.measure(number_text(0, hi));
  const double w =
      x + measure.gap <= 0 ? 2.0 : std::max(std::floor(measure.length / (x + measure.gap)), 2.0);
  const double n = static_cast<double>(out.values.size());
  if (n > w) {
    const auto s = static_cast<std::size_t>(std::ceil(n / w));
    std::vector<double> kept;
    for (std::size_t i = 0; i < out.values.size(); i += s) kept.push_back(out.values[i]);
    out.values = std::move(kept);
  }
  return out;
}

std::string format_tick_label(const Scale& scale, const AxisOptions& axis, double value,
                              double step) {
  if (axis.format && *axis.format) {
    return (*axis.format)(scale.kind == ScaleKind::Time ? ChartValue::of_date(value)
                                                        : ChartValue::of_number(value));
  }
  if (scale.kind == ScaleKind::Log) {
    auto plain = [](double end) {
      const double mag = std::fabs(end);
      return end == 0 || (mag >= 1e-6 && mag < 1e13);
    };
    if (plain(scale.low) && plain(scale.high)) {
      std::uint64_t digits =
          value >= 1 ? 0 : saturating_cast<std::uint64_t>(-std::floor(std::log10(value)));
      // The generator's powers carry no step; the fallback ticks of a domain inside one decade
      // (2.2, 2.4) do, and keep the digits that tell them apart.
      if (step > 0) digits = std::max(digits, step_decimals(step));
      return number_text(digits, value);
    }
    return "1e" + number_display_text(std::round(std::log10(value)));
  }
  if (scale.kind == ScaleKind::Time) {
    const double span = scale.high - scale.low;
    l10n::DateTimeStyle style = l10n::DateTimeStyle::Year;
    if (span < 120) {
      style = l10n::DateTimeStyle::HourMinuteSecond;
    } else if (span < 172800) {
      style = l10n::DateTimeStyle::HourMinute;
    } else if (span < 17280000) {
      style = l10n::DateTimeStyle::MonthDay;
    } else if (span < 126144000) {
      style = l10n::DateTimeStyle::YearMonth;
    }
    return l10n::format_datetime(style, value);
  }
  const double s = step > 0 ? step : (scale.high - scale.low) / 10.0;
  if (std::max(std::fabs(scale.low), std::fabs(scale.high)) >= kPlainLimit) {
    return exponent_text(value, s);
  }
  return number_text(step_decimals(s), value);
}

std::string format_read_out_label(const Scale& scale, const AxisOptions& axis, double value,
                                  double step) {
  const bool custom = axis.format && *axis.format;
  if (custom || scale.kind == ScaleKind::Log) return format_tick_label(scale, axis, value, step);
  if (scale.kind == ScaleKind::Time) {
    if (scale.high - scale.low < 172800) return format_tick_label(scale, axis, value, step);
    return l10n::format_datetime(l10n::DateTimeStyle::YearMonthDay, value);
  }
  const double s = step > 0 ? step : (scale.high - scale.low) / 10.0;
  if (std::max(std::fabs(scale.low), std::fabs(scale.high)) >= kPlainLimit) {
    return exponent_text(value, s);
  }
  const std::uint64_t axis_digits = step_decimals(s);
  const std::uint64_t data_digits = std::min<std::uint64_t>(step_decimals(value), 2);
  return number_text(std::max(axis_digits, data_digits), value);
}

std::vector<Tick> ticks_for_axis(const Scale& scale, const AxisOptions& axis, const FontSpec& font,
                                 bool is_x, double length) {
  std::vector<Tick> ticks;
  if (axis.hidden) return ticks;
  if (is_categorical(scale.kind)) {
    ticks.reserve(scale.categories.size());
    for (const std::string& category : scale.categories) {
      Tick t;
      t.label =
          (axis.format && *axis.format) ? (*axis.format)(ChartValue::of_text(category)) : category;
      ticks.push_back(std::move(t));
    }
    return ticks;
  }
  if (axis.ticks) {
    for (double v : *axis.ticks) {
      ticks.push_back(Tick{std::nullopt, format_tick_label(scale, axis, v, 0.0), v, 1.0});
    }
    return ticks;
  }
  LabelMeasure measure;
  measure.length = length;
  if (is_x) {
    measure.measure = [&font](std::string_view text) { return measure_text(text, font).width; };
    measure.gap = 0.75 * font.size;
  } else {
    const double height = measure_text("0", font).height;
    measure.measure = [height](std::string_view) { return height; };
    measure.fixed = height;
    measure.gap = 0.9 * font.size;
  }
  TickValues values;
  switch (scale.kind) {
    case ScaleKind::Log:
      values = log_ticks(scale.low, scale.high, scale.parameter, axis.tick_count, measure);
      break;
    case ScaleKind::Time: values = time_ticks(scale.low, scale.high, axis.tick_count); break;
    default: values = nice_ticks(scale.low, scale.high, axis.tick_count, measure); break;
  }
  const auto inside = [&scale](double v) {
    return scale.low - 1e-9 <= v && v <= scale.high + 1e-9;
  };
  // Every axis keeps at least two ticks inside its domain: a search whose best candidate reaches
  // past the domain (or a log domain inside one decade, between its 1, 2 and 5) can leave one or
  // none there.
  if (std::ranges::count_if(values.values, inside) < 2 && scale.low < scale.high) {
    values = inner_ticks(scale.low, scale.high);
  }
  for (double v : values.values) {
    if (inside(v)) {
      ticks.push_back(Tick{std::nullopt, format_tick_label(scale, axis, v, values.step), v, 1.0});
    }
  }
  return ticks;
}

}  // namespace lumo::charts
