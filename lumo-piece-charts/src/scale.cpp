// Scales.

#include "lumo/charts/scale.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "numeric.hpp"

namespace lumo::charts {

namespace {

constexpr double kMinPositive = 2.2250738585072014e-308;
// 100 million days either side of 1970-01-01, in seconds: the range of instants that calendars
// and date formatting handle.
constexpr double kMaxInstant = 8.64e12;
// Half the largest double: two ends within it are a finite span apart.
constexpr double kMaxHalfSpan = std::numeric_limits<double>::max() / 2;

double signed_power(double x, double e) {
  const double s = x > 0 ? 1.0 : (x < 0 ? -1.0 : 0.0);
  return s * std::pow(std::fabs(x), e);
}

const std::vector<std::string>& no_texts() {
  static const std::vector<std::string> empty;
  return empty;
}

}  // namespace

Categories::Categories(std::vector<std::string> texts) {
  auto data = std::make_shared<Data>();
  data->texts = std::move(texts);
  data->index.reserve(data->texts.size());
  for (std::size_t i = 0; i < data->texts.size(); ++i) data->index.emplace(data->texts[i], i);
  data_ = std::move(data);
}

Categories Categories::distinct(const std::vector<std::string>& texts) {
  // One pass that fills the list and its index together: the index holds views into the list,
  // which is given its full room first so that no view moves.
  auto data = std::make_shared<Data>();
  data->texts.reserve(texts.size());
  data->index.reserve(texts.size());
  for (const std::string& t : texts) {
    if (data->index.contains(t)) continue;
    data->texts.push_back(t);
    data->index.emplace(data->texts.back(), data->texts.size() - 1);
  }
  // A list of many repeated texts gives its spare room back; the move of the texts (short ones
  // keep their characters inside) invalidates the views, so the index is made again, over the
  // few texts that remain.
  if (data->texts.size() < texts.size() / 2) {
    data->texts.shrink_to_fit();
    data->index.clear();
    for (std::size_t i = 0; i < data->texts.size(); ++i) data->index.emplace(data->texts[i], i);
  }
  Categories out;
  out.data_ = std::move(data);
  return out;
}

Categories::const_iterator Categories::begin() const {
  return texts().begin();
}

Categories::const_iterator Categories::end() const {
  return texts().end();
}

const std::vector<std::string>& Categories::texts() const {
  return data_ ? data_->texts : no_texts();
}

std::optional<std::size_t> Categories::find(std::string_view text) const {
  if (!data_) return std::nullopt;
  const auto it = data_->index.find(text);
  if (it == data_->index.end()) return std::nullopt;
  return it->second;
}

bool operator==(const Categories& a, const Categories& b) {
  return a.data_ == b.data_ || a.texts() == b.texts();
}

void ScaleValues::add(const ChartValue& v) {
  any = true;
  if (v.kind != ChartValue::Kind::Date) any_non_date = true;
  if (v.is_text()) {
    any_text = true;
    return;
  }
  if (v.number > 0) least_positive = std::min(least_positive, v.number);
  if (!std::isfinite(v.number)) return;
  if (!any_finite) {
    low = high = v.number;
    any_finite = true;
  } else {
    low = std::min(low, v.number);
    high = std::max(high, v.number);
  }
}

Scale Scale::create(const ScaleOptions& options, std::span<const ChartValue> values,
                    ScaleKind preferred, double r0, double r1) {
  ScaleValues summary;
  for (const ChartValue& v : values) summary.add(v);
  return create(
      options, summary,
      [values] {
        std::vector<std::string> texts;
        texts.reserve(values.size());
        for (const ChartValue& v : values) texts.push_back(display_text(v));
        return texts;
      },
      preferred, r0, r1);
}

Scale Scale::create(const ScaleOptions& options, const ScaleValues& values,
                    const std::function<std::vector<std::string>()>& texts, ScaleKind preferred,
                    double r0, double r1) {
  Scale s;
  s.range_start = options.reversed ? r1 : r0;
  s.range_end = options.reversed ? r0 : r1;

  if (values.any_non_date) {
    if (options.kind) {
      s.kind = *options.kind;
      s.parameter = options.parameter;
    } else if (values.any_text) {
      s.kind = preferred == ScaleKind::Point ? ScaleKind::Point : ScaleKind::Band;
    } else {
      s.kind = preferred;
    }
  } else if (values.any) {
    s.kind = options.kind.value_or(ScaleKind::Time);
    if (options.kind) s.parameter = options.parameter;
  } else {
    s.kind = options.kind.value_or(preferred);
    if (options.kind) s.parameter = options.parameter;
  }

  if (options.padding) {
    s.padding_inner = options.padding->inner;
    s.padding_outer = options.padding->outer;
    s.align = options.padding->align;
  }

  if (is_categorical(s.kind)) {
    if (options.categories) {
      s.categories = *options.categories;
    } else {
      s.categories = Categories::distinct(texts());
    }
    s.low = 0.0;
    s.high = 1.0;
    s.explicit_domain = false;
    return s;
  }

  double lo = 0.0;
  double hi = 1.0;
  if (options.explicit_domain) {
    lo = options.low;
    hi = options.high;
  } else {
    if (values.any_finite) {
      lo = values.low;
      hi = values.high;
    }
    if (options.include_zero) {
      lo = std::min(lo, 0.0);
      hi = std::max(hi, 0.0);
    }
  }
  if (s.kind == ScaleKind::Log && lo <= 0) {
    const double m = values.least_positive;
    lo = std::isfinite(m) ? std::pow(10.0, std::floor(std::log10(m))) : 1.0;
    if (lo >= hi) hi = 10.0 * lo;
  }
  // What can be drawn: a domain whose span overflows maps every value to NaN, and instants beyond
  // the calendar's range cannot be labelled; such domains are narrowed to the drawable range.
  if (s.kind == ScaleKind::Time) {
    lo = std::clamp(lo, -kMaxInstant, kMaxInstant);
    hi = std::clamp(hi, -kMaxInstant, kMaxInstant);
  } else if (s.kind == ScaleKind::Linear && std::isinf(hi - lo)) {
    lo = std::clamp(lo, -kMaxHalfSpan, kMaxHalfSpan);
    hi = std::clamp(hi, -kMaxHalfSpan, kMaxHalfSpan);
  }
  if (!(lo < hi)) {
    const double g = lo == 0 ? 0.5 : 0.05 * std::fabs(lo);
    lo -= g;
    hi += g;
    if (hi < lo) std::swap(lo, hi);
  }
  s.low = lo;
  s.high = hi;
  s.explicit_domain = options.explicit_domain;
  return s;
}

double Scale::band_step() const {
  const double n = static_cast<double>(categories.size());
  return std::fabs(range_end - range_start) /
         std::max(2.0 * padding_outer + (n - padding_inner), 1e-9);
}

double Scale::band_width() const {
  return band_step() * (1.0 - padding_inner);
}

std::optional<double> Scale::map(const ChartValue& v) const {
  const double r0 = range_start;
  const double r1 = range_end;
  if (!is_categorical(kind)) {
    if (v.is_text() || !std::isfinite(v.number)) return std::nullopt;
    const double x = v.number;
    double t = 0.0;
    switch (kind) {
      case ScaleKind::Log: {
        const double lb = std::log(parameter);
        const double l = std::max(low, kMinPositive);
        const double xv = std::max(x, kMinPositive);
        const double a = std::log(l) / lb;
        t = (std::log(xv) / lb - a) / (std::log(high) / lb - a);
        break;
      }
      case ScaleKind::Power: {
        const double sl = signed_power(low, parameter);
        t = (signed_power(x, parameter) - sl) / (signed_power(high, parameter) - sl);
        break;
      }
      default: t = (x - low) / (high - low); break;
    }
    return r0 + (r1 - r0) * t;
  }
  if (categories.empty()) return std::nullopt;
  const std::optional<std::size_t> at =
      v.is_text() ? categories.find(v.text) : categories.find(display_text(v));
  if (!at) return std::nullopt;
  const double i = static_cast<double>(*at);
  const double n = static_cast<double>(categories.size());
  const double lo = std::isnan(r1) ? r0 : std::min(r0, r1);
  if (kind == ScaleKind::Point) {
    if (categories.size() == 1) return (r0 + r1) * 0.5;
    const double step = std::fabs(r1 - r0) / std::max(2.0 * padding_outer + (n - 1.0), 1e-9);
    return lo + padding_outer * step + i * step;
  }
  const double step = band_step();
  return lo + padding_outer * step + i * step + (1.0 - padding_inner) * step * 0.5;
}

std::optional<double> Scale::invert(double p) const {
  const double t = (p - range_start) / (range_end - range_start);
  switch (kind) {
    case ScaleKind::Linear:
    case ScaleKind::Time: return low + t * (high - low);
    case ScaleKind::Log: {
      const double b = parameter;
      const double l0 = std::log(std::max(low, kMinPositive)) / std::log(b);
      const double l1 = std::log(high) / std::log(b);
      return std::pow(b, l0 + t * (l1 - l0));
    }
    case ScaleKind::Power: {
      const double e = parameter;
      const double fl = signed_power(low, e);
      const double u = fl + t * (signed_power(high, e) - fl);
      return signed_power(u, 1.0 / e);
    }
    default: return std::nullopt;
  }
}

bool operator==(const Scale& a, const Scale& b) {
  return a.kind == b.kind && same(a.parameter, b.parameter) && a.categories == b.categories &&
         same(a.low, b.low) && same(a.high, b.high) && same(a.range_start, b.range_start) &&
         same(a.range_end, b.range_end) && same(a.padding_inner, b.padding_inner) &&
         same(a.padding_outer, b.padding_outer) && same(a.align, b.align) &&
         a.explicit_domain == b.explicit_domain;
}

}  // namespace lumo::charts
