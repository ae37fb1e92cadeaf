#pragma once
// Marks: one ChartSeries record per bar, point, cell, rule, line vertex, area slice or arc sector.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumo/charts/boxed_optional.hpp"
#include "lumo/charts/chart_value.hpp"
#include "lumo/core/draw_list.hpp"

namespace lumo::charts {

using core::Color;

struct Channel {
  ChartText name;  // the axis title is taken from it
  ChartValue value;

  friend bool operator==(const Channel&, const Channel&) = default;
};

// A channel or none, held in place like std::optional<Channel> and read and written like one, at 40
// bytes instead of 48: an empty one is marked by a value kind that no value has. The x, y and
// series channels of every mark record are these.
class OptionalChannel {
 public:
  using value_type = Channel;

  OptionalChannel() noexcept { mark_empty(); }
  OptionalChannel(std::nullopt_t) noexcept { mark_empty(); }  // NOLINT(google-explicit-constructor)
  OptionalChannel(Channel c) : channel_(std::move(c)) {}      // NOLINT(google-explicit-constructor)
  OptionalChannel(const std::optional<Channel>& o) {          // NOLINT(google-explicit-constructor)
    if (o) {
      channel_ = *o;
    } else {
      mark_empty();
    }
  }
  OptionalChannel(std::optional<Channel>&& o) {  // NOLINT(google-explicit-constructor)
    if (o) {
      channel_ = std::move(*o);
    } else {
      mark_empty();
    }
  }

  OptionalChannel& operator=(std::nullopt_t) {
    reset();
    return *this;
  }
  OptionalChannel& operator=(Channel c) {
    channel_ = std::move(c);
    return *this;
  }
  OptionalChannel& operator=(const std::optional<Channel>& o) { return *this = OptionalChannel(o); }
  OptionalChannel& operator=(std::optional<Channel>&& o) {
    return *this = OptionalChannel(std::move(o));
  }

  [[nodiscard]] bool has_value() const noexcept { return channel_.value.kind != kEmpty; }
  explicit operator bool() const noexcept { return has_value(); }
  [[nodiscard]] Channel& operator*() { return channel_; }
  [[nodiscard]] const Channel& operator*() const { return channel_; }
  [[nodiscard]] Channel* operator->() { return &channel_; }
  [[nodiscard]] const Channel* operator->() const { return &channel_; }
  [[nodiscard]] const Channel& value() const {
    if (!has_value()) throw std::bad_optional_access();
    return channel_;
  }
  [[nodiscard]] Channel& value() {
    if (!has_value()) throw std::bad_optional_access();
    return channel_;
  }
  template <class U>
  [[nodiscard]] Channel value_or(U&& fallback) const {
    return has_value() ? channel_ : static_cast<Channel>(std::forward<U>(fallback));
  }
  void reset() noexcept {
    channel_ = Channel{};
    mark_empty();
  }
  template <class... Args>
  Channel& emplace(Args&&... args) {
    channel_ = Channel{std::forward<Args>(args)...};
    return channel_;
  }
  // A std::optional holding a copy of the channel, for code written against std::optional.
  operator std::optional<Channel>() const {  // NOLINT(google-explicit-constructor)
    return has_value() ? std::optional<Channel>(channel_) : std::nullopt;
  }

  friend bool operator==(const OptionalChannel& a, const OptionalChannel& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || *a == *b;
  }
  friend bool operator==(const OptionalChannel& a, const std::optional<Channel>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || *a == *b;
  }
  friend bool operator==(const OptionalChannel& a, std::nullopt_t) { return !a; }
  friend bool operator==(const OptionalChannel& a, const Channel& b) { return a && *a == b; }

 private:
  static constexpr auto kEmpty = static_cast<ChartValue::Kind>(0xff);
  void mark_empty() noexcept { channel_.value.kind = kEmpty; }

  Channel channel_;
};

enum class SeriesKind : std::uint8_t {
  Bar = 0,
  Line = 1,
  Area = 2,
  Points = 3,
  Cells = 4,
  Rule = 5,
  Arc = 6
};

enum class StackMethod : std::uint8_t { Standard = 0, Normalized = 1, Center = 2, Unstacked = 3 };

// How a line or area joins its points.
enum class Interpolation : std::uint8_t {
  Linear = 0,
  Monotone = 1,
  CatmullRom = 2,
  Cardinal = 3,
  StepBefore = 4,
  StepMiddle = 5,
  StepAfter = 6
};

enum class PointSymbol : std::uint8_t {
  Circle = 0,
  Square = 1,
  Triangle = 2,
  Diamond = 3,
  Pentagon = 4,
  Cross = 5,
  Plus = 6,
  Asterisk = 7,
  Automatic = 255
};

struct ValueLabel {
  std::optional<Color> color;  // absent: the theme's label colour
  std::string text;            // empty draws nothing
  std::uint8_t position = 0;   // 0, 1 above; 2 below; 3 left; 4 right; 5 inside
};

// The width or height rule of a bar or cell. The kind comes last, so that the bytes after it are
// tail padding that a mark record fills with its small fields.
struct MarkDimension {
  enum class Kind : std::uint8_t { Automatic = 0, Fixed = 1, Ratio = 2, Inset = 3 };

  MarkDimension() = default;
  MarkDimension(Kind k, double v) : value(v), kind(k) {}

  double value = 0.0;
  Kind kind = Kind::Automatic;

  // The rule applied to an available size, never below 0.
  [[nodiscard]] double apply(double available) const;
};

// The fields that most marks leave unset are boxed (BoxedOptional, BoxedContainer): a record is
// read and written like one of std::optionals and standard containers, at a fraction of their
// size. A chart of a million line points holds a million of these records, built by the
// application's data callable, so every byte here is a megabyte there; the small fields sit
// together in the tail padding of the height.
struct ChartSeries {
  BoxedOptional<Color> color;
  // Top and bottom: the fill of a bar or an area, or of the plot under a cartesian line.
  BoxedOptional<std::pair<Color, Color>> gradient;
  BoxedContainer<std::vector<double>> dash;
  double opacity = 1.0;
  double corner_radius = 0.0;
  double stroke_width = 2.0;
  double symbol_area = 64.0;
  BoxedOptional<ValueLabel> label;
  MarkDimension width;
  [[no_unique_address]] MarkDimension height;
  // In the height's tail padding.
  core::LineCap cap = core::LineCap::Butt;
  core::LineJoin join = core::LineJoin::Miter;
  Interpolation curve = Interpolation::Linear;
  PointSymbol symbol = PointSymbol::Automatic;
  StackMethod stack = StackMethod::Unstacked;
  SeriesKind kind = SeriesKind::Bar;
  BoxedOptional<std::string> caption;
  OptionalChannel x;
  BoxedOptional<Channel> x_end;
  OptionalChannel y;
  BoxedOptional<Channel> y_end;
  OptionalChannel series;
  BoxedOptional<Channel> group;
  BoxedOptional<Channel> symbol_channel;
  BoxedOptional<Channel> label_channel;
  BoxedOptional<std::string> identifier;
  BoxedContainer<std::map<std::string, ChartValue>> fields;
  double offset_x = 0.0;
  double offset_y = 0.0;
  double order = 0.0;
  double inner_ratio = 0.0;
  double outer_ratio = 1.0;
  double pad = 0.0;

  [[nodiscard]] static ChartSeries bar(Channel x, Channel y);
  [[nodiscard]] static ChartSeries line(Channel x, Channel y);
  [[nodiscard]] static ChartSeries area(Channel x, Channel y);
  [[nodiscard]] static ChartSeries points(Channel x, Channel y);
  [[nodiscard]] static ChartSeries cells(Channel x, Channel y);
  [[nodiscard]] static ChartSeries x_rule(Channel x);
  [[nodiscard]] static ChartSeries y_rule(Channel y);
  [[nodiscard]] static ChartSeries arc(Channel value);

  [[nodiscard]] static ChartSeries with_x_range(ChartSeries mark, Channel x, Channel x_end);
  [[nodiscard]] static ChartSeries with_y_range(ChartSeries mark, Channel y, Channel y_end);
  [[nodiscard]] static ChartSeries with_series(ChartSeries mark, Channel series);
  // Gives the value label an own colour, creating an empty label first when there is none.
  [[nodiscard]] static ChartSeries with_label_color(ChartSeries mark, Color color);
};
static_assert(sizeof(ChartSeries) == 328);

// Blue (0) through near-white (0.5) to dark red (1); t is clamped to [0, 1].
[[nodiscard]] Color diverging_color(double t);

}  // namespace lumo::charts
