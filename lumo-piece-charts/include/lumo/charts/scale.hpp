#pragma once
// Scales: the mapping of chart values to pixels along one axis, and back.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/charts/chart_value.hpp"

namespace lumo::charts {

enum class ScaleKind : std::uint64_t {
  Linear = 0,
  Log = 1,
  Power = 2,
  Time = 3,
  Band = 4,
  Point = 5
};

[[nodiscard]] inline bool is_categorical(ScaleKind k) {
  return k == ScaleKind::Band || k == ScaleKind::Point;
}

struct ScalePadding {
  double inner = 0.2;
  double outer = 0.1;
  double align = 0.5;
  friend bool operator==(const ScalePadding&, const ScalePadding&) = default;
};

// The scale options of one axis.
struct ScaleOptions {
  bool explicit_domain = false;  // domain mode: false automatic, true explicit
  double low = 0.0;
  double high = 0.0;
  std::optional<ScalePadding> padding;
  std::optional<ScaleKind> kind;  // kind override
  double parameter = 0.0;         // log base or exponent of the override
  std::optional<std::vector<std::string>> categories;
  bool include_zero = false;
  bool reversed = false;

  [[nodiscard]] ScaleOptions with_domain(double lo, double hi) const {
    ScaleOptions o = *this;
    o.explicit_domain = true;
    o.low = lo;
    o.high = hi;
    return o;
  }
};

// The ordered categories of a Band or Point scale, with a hash index of their positions. Copies
// share one immutable list, so a copied scale copies no texts; assigning replaces the list.
struct CategoryData;  // the list and its index

class Categories {
 public:
  using value_type = std::string;
  using const_iterator = std::vector<std::string>::const_iterator;
  using iterator = const_iterator;

  Categories() = default;
  Categories(std::vector<std::string> texts);  // NOLINT(google-explicit-constructor)
  Categories(std::initializer_list<std::string> texts)
      : Categories(std::vector<std::string>(texts)) {}
  // The texts once each, in order of first appearance.
  [[nodiscard]] static Categories distinct(const std::vector<std::string>& texts);

  // Gathers distinct texts in order of first appearance, one look-up per text, and tells each
  // text's position as it goes.
  class Builder {
   public:
    explicit Builder(std::size_t expected = 0);
    std::size_t add(std::string_view text);
    [[nodiscard]] Categories finish() &&;

   private:
    std::shared_ptr<CategoryData> data_;
  };

  [[nodiscard]] std::size_t size() const;
  [[nodiscard]] bool empty() const { return size() == 0; }
  [[nodiscard]] const std::string& operator[](std::size_t i) const;
  [[nodiscard]] const_iterator begin() const;
  [[nodiscard]] const_iterator end() const;
  [[nodiscard]] const std::vector<std::string>& texts() const;
  // The position of the first category equal to `text`; none when there is none.
  [[nodiscard]] std::optional<std::size_t> find(std::string_view text) const;
  // Whether no text is listed twice (only categories given by the application can repeat one).
  [[nodiscard]] bool is_distinct() const;
  // Whether both are the one list (copies of one another), not merely equal.
  [[nodiscard]] bool shares(const Categories& o) const { return data_ && data_ == o.data_; }

  friend bool operator==(const Categories& a, const Categories& b);
  friend bool operator==(const Categories& a, const std::vector<std::string>& b) {
    return a.texts() == b;
  }

 private:
  std::shared_ptr<const CategoryData> data_;
};

// What a scale's kind and domain are worked out from: a summary of the values on its axis, so that
// a chart of many marks need not gather them into a list.
struct ScaleValues {
  bool any = false;
  bool any_non_date = false;  // a text or a number
  bool any_text = false;
  bool any_finite = false;  // a finite number or date, which `low` and `high` bound
  double low = 0.0, high = 0.0;
  double least_positive = std::numeric_limits<double>::infinity();  // of numbers and dates

  void add(const ChartValue& v);
};

struct Scale {
  ScaleKind kind = ScaleKind::Linear;
  double parameter = 0.0;
  Categories categories;
  double low = 0.0;
  double high = 1.0;
  double range_start = 0.0;
  double range_end = 1.0;
  double padding_inner = 0.2;
  double padding_outer = 0.1;
  double align = 0.5;
  bool explicit_domain = false;

  // Builds the scale of an axis from its options, the values found on it and the caller's
  // preferred kind (Linear, Band or Point).
  [[nodiscard]] static Scale create(const ScaleOptions& options, std::span<const ChartValue> values,
                                    ScaleKind preferred, double r0, double r1);
  // The same from a summary of the values; `categories` gives the distinct display texts of all of
  // them, in order of first appearance, and is called only for a Band or Point scale without
  // categories of its own.
  [[nodiscard]] static Scale create(const ScaleOptions& options, const ScaleValues& values,
                                    const std::function<Categories()>& categories,
                                    ScaleKind preferred, double r0, double r1);

  // The pixel position of a value; none when it cannot be placed.
  [[nodiscard]] std::optional<double> map(const ChartValue& v) const;
  // The pixel position of category `i` of a Band or Point scale (i < the number of categories).
  [[nodiscard]] double category_position(std::size_t i) const;
  [[nodiscard]] std::optional<double> map_number(double v) const {
    return map(ChartValue::of_number(v));
  }
  // The data value at pixel `p`; none on Band and Point scales.
  [[nodiscard]] std::optional<double> invert(double p) const;

  // Pixel distance between neighbouring categories of a Band scale, and the band width.
  [[nodiscard]] double band_step() const;
  [[nodiscard]] double band_width() const;

  // Field by field; NaN equals NaN so that an unchanged chart compares equal.
  friend bool operator==(const Scale& a, const Scale& b);
};

}  // namespace lumo::charts
