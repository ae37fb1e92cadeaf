#pragma once
// Selections, brush and view windows, and the predicates that read them.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lumo/charts/chart_value.hpp"
#include "lumo/charts/scale.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::charts {

// The data behind a mark.
struct Datum {
  std::optional<std::string> id;
  std::optional<ChartValue> x;
  std::optional<ChartValue> y;
  std::optional<ChartValue> series;
  std::map<std::string, ChartValue> fields;

  friend bool operator==(const Datum&, const Datum&) = default;
};

struct MatchRule {
  enum class Kind : std::uint8_t {
    Identity = 0,
    SameX = 1,
    SameY = 2,
    SameXY = 3,
    SameSeries = 4,
    SameFields = 5
  };
  Kind kind = Kind::Identity;
  std::vector<std::string> fields;  // SameFields

  // Whether candidate `c` matches selected datum `s`.
  [[nodiscard]] bool matches(const Datum& s, const Datum& c) const;
};

struct PointSelection {
  MatchRule rule;
  reactive::Signal<std::vector<Datum>> values;
  bool all_when_empty = false;
};

// The window of one axis.
struct WindowPart {
  struct Unrestricted {
    friend bool operator==(const Unrestricted&, const Unrestricted&) = default;
  };
  struct Span {
    double lo = 0;
    double hi = 0;
    friend bool operator==(const Span&, const Span&) = default;  // NaN never equal
  };
  struct Categories {
    std::vector<std::string> items;
    friend bool operator==(const Categories&, const Categories&) = default;
  };
  std::variant<Unrestricted, Span, Categories> part;

  [[nodiscard]] static WindowPart unrestricted() { return {Unrestricted{}}; }
  [[nodiscard]] static WindowPart span(double lo, double hi) { return {Span{lo, hi}}; }
  [[nodiscard]] static WindowPart categories(std::vector<std::string> c) {
    return {Categories{std::move(c)}};
  }
  [[nodiscard]] const Span* as_span() const { return std::get_if<Span>(&part); }

  // The pixel interval (not ordered) of the part on `scale`, given the plot interval of its axis.
  [[nodiscard]] std::optional<std::pair<double, double>> to_pixels(
      const Scale& scale, std::pair<double, double> plot_interval) const;

  friend bool operator==(const WindowPart&, const WindowPart&) = default;
};

struct Window2D {
  WindowPart x;
  WindowPart y;
  friend bool operator==(const Window2D&, const Window2D&) = default;
};

using WindowSignal = reactive::Signal<std::optional<Window2D>>;

enum class WindowAxes : std::uint8_t { X = 0, Y = 1, Both = 2 };

[[nodiscard]] inline bool acts_on_x(WindowAxes a) {
  return a != WindowAxes::Y;
}
[[nodiscard]] inline bool acts_on_y(WindowAxes a) {
  return a != WindowAxes::X;
}

// Tracked reads: (lo, hi) of the window's Span on that axis when hi > lo.
[[nodiscard]] std::optional<std::pair<double, double>> window_x_span(const WindowSignal& window);
[[nodiscard]] std::optional<std::pair<double, double>> window_y_span(const WindowSignal& window);

struct Predicate;
using PredicatePtr = std::shared_ptr<const Predicate>;

struct Predicate {
  struct Selected {
    PointSelection selection;
  };
  struct InWindow {
    WindowSignal window;
    bool all_when_empty = false;
  };
  struct And {
    PredicatePtr a, b;
  };
  struct Or {
    PredicatePtr a, b;
  };
  struct Not {
    PredicatePtr a;
  };
  std::variant<Selected, InWindow, And, Or, Not> op;

  [[nodiscard]] bool eval(const Datum& d) const;
};

// Removes the first selected datum that `d` matches, or appends `d`; always notifies.
void toggle_selected(const PointSelection& selection, const Datum& d);
[[nodiscard]] bool selection_is_empty(const PointSelection& selection);
[[nodiscard]] bool selection_contains(const PointSelection& selection, const Datum& d);
[[nodiscard]] bool window_contains(const WindowSignal& window, bool all_when_empty, const Datum& d);

}  // namespace lumo::charts
