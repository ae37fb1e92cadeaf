#pragma once
// The drawing-list format: the one picture description shared by the canvas contents, the chart
// engine and the renderer. A `DrawList` is an ordered list of `DrawCommand` values in canvas
// coordinates (logical pixels, origin top-left, y downward, angles in degrees turning clockwise).
//
// Every variant below keeps the order of its alternatives fixed: the index of an alternative is
// its kind number (`Shape::kind()`, `Paint::kind()`, `DrawCommand::kind()`), which compilers of
// the list and tests rely on.
//
// Equality of lists compares every field; floats compare with ==, except that a not-a-number
// value equals another not-a-number value, so that a list holding NaN still compares equal to its
// own copy and a redraw that produces the same picture is recognised as unchanged.

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace lumo::core {

// True when a == b, or when both are not-a-number.
[[nodiscard]] bool same_float(double a, double b);

// A colour: r, g, b, a in 0..1 (a = 1 opaque). Nothing clamps on the writing side; receivers say
// how they treat values outside 0..1.
struct Color {
  double r = 0;
  double g = 0;
  double b = 0;
  double a = 1;

  // NaN channels compare equal to NaN channels.
  friend bool operator==(const Color& x, const Color& y);
};

// The 8-bit value a painted channel gets: above 1 gives 255, negative or NaN gives 0, any other
// value c gives c × 255 truncated toward zero (0.5 gives 127).
[[nodiscard]] std::uint8_t color_channel_byte(double c);

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point& a, const Point& b);
};

// One segment of a path: a kind and up to six values (unused values are 0).
//   MoveTo x, y | LineTo x, y | QuadTo cx, cy, x, y | CubicTo c1x, c1y, c2x, c2y, x, y | Close
struct PathSegment {
  enum Kind : std::uint8_t { MoveTo = 0, LineTo = 1, QuadTo = 2, CubicTo = 3, Close = 4 };

  Kind kind = MoveTo;
  std::array<double, 6> values{};

  friend bool operator==(const PathSegment& a, const PathSegment& b);
};

// The segments of a path: a list whose copies share one block until one of them is written (the
// writer then takes a copy of its own). A drawn picture copied from a kept one, such as a chart's
// cached line of a million segments going into each frame's list, then copies a pointer instead
// of the segments. Reads go through the list itself (`list()`, or the common read members).
// A path is used by one thread at a time, as any value; copies may live on other threads.
class PathSegments {
 public:
  using value_type = PathSegment;
  using const_iterator = std::vector<PathSegment>::const_iterator;

  PathSegments() = default;
  PathSegments(std::vector<PathSegment> segments)  // NOLINT(google-explicit-constructor)
      : block_(segments.empty() ? nullptr
                                : std::make_shared<std::vector<PathSegment>>(std::move(segments))) {
  }
  PathSegments(std::initializer_list<PathSegment> segments)
      : PathSegments(std::vector<PathSegment>(segments)) {}

  [[nodiscard]] const std::vector<PathSegment>& list() const {
    return block_ ? *block_ : empty_list();
  }
  operator const std::vector<PathSegment>&() const { return list(); }  // NOLINT
  [[nodiscard]] const_iterator begin() const { return list().begin(); }
  [[nodiscard]] const_iterator end() const { return list().end(); }
  [[nodiscard]] std::size_t size() const { return block_ ? block_->size() : 0; }
  [[nodiscard]] bool empty() const { return size() == 0; }
  [[nodiscard]] std::size_t capacity() const { return block_ ? block_->capacity() : 0; }
  [[nodiscard]] const PathSegment& operator[](std::size_t i) const { return (*block_)[i]; }
  [[nodiscard]] const PathSegment& front() const { return block_->front(); }
  [[nodiscard]] const PathSegment& back() const { return block_->back(); }
  // Whether the two share one block (a copy neither has written since).
  [[nodiscard]] bool shares_with(const PathSegments& o) const {
    return block_ != nullptr && block_ == o.block_;
  }

  // The list to write, this path's alone.
  [[nodiscard]] std::vector<PathSegment>& edit();
  void push_back(const PathSegment& segment) { edit().push_back(segment); }
  void reserve(std::size_t n) { edit().reserve(n); }
  void clear();

  friend bool operator==(const PathSegments& a, const PathSegments& b);

 private:
  static const std::vector<PathSegment>& empty_list();

  std::shared_ptr<std::vector<PathSegment>> block_;  // null while nothing was written
};

// An ordered list of segments with a builder. Each builder call appends and returns the path (a
// reference for a named path, the path itself for a temporary), so that
// `Path{}.move_to(0, 0).line_to(10, 0).close()` reads as the outline it makes.
struct Path {
  PathSegments segments;

  Path& move_to(double x, double y) &;
  Path move_to(double x, double y) && {
    move_to(x, y);
    return std::move(*this);
  }
  Path& line_to(double x, double y) &;
  Path line_to(double x, double y) && {
    line_to(x, y);
    return std::move(*this);
  }
  Path& quad_to(double cx, double cy, double x, double y) &;
  Path quad_to(double cx, double cy, double x, double y) && {
    quad_to(cx, cy, x, y);
    return std::move(*this);
  }
  Path& cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y) &;
  Path cubic_to(double c1x, double c1y, double c2x, double c2y, double x, double y) && {
    cubic_to(c1x, c1y, c2x, c2y, x, y);
    return std::move(*this);
  }
  Path& close() &;
  Path close() && {
    close();
    return std::move(*this);
  }

  // The circular arc about (cx, cy) from `start` to `start + sweep` degrees. Its start point is
  // joined with a LineTo when the path has an open sub-path, else it starts one with a MoveTo;
  // the arc itself follows as up to one cubic segment per quarter turn. A radius that is not a
  // positive finite number, or a zero or non-finite sweep, adds only the start point.
  Path& arc(double cx, double cy, double radius, double start, double sweep) &;
  Path arc(double cx, double cy, double radius, double start, double sweep) && {
    arc(cx, cy, radius, start, sweep);
    return std::move(*this);
  }

  [[nodiscard]] std::size_t size() const { return segments.size(); }
  [[nodiscard]] bool empty() const { return segments.empty(); }

  friend bool operator==(const Path& a, const Path& b) = default;
};

// A shape; the alternative's index is its kind (0 Rect ... 6 Path).
struct Shape {
  struct Rect {
    double x = 0, y = 0, width = 0, height = 0;
  };
  // Corners of radius min(radius, width / 2, height / 2), not below 0.
  struct RoundedRect {
    double radius = 0;
    double x = 0, y = 0, width = 0, height = 0;
  };
  // The ellipse inscribed in the rectangle.
  struct Ellipse {
    double x = 0, y = 0, width = 0, height = 0;
  };
  // Circular arc of radius min(width, height) / 2 about the box's centre; always stroked, with
  // round caps.
  struct Arc {
    double start = 0, sweep = 0;
    double x = 0, y = 0, width = 0, height = 0;
  };
  // Always stroked.
  struct Line {
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  };
  // Closed polygon through the points.
  struct Polygon {
    std::vector<Point> points;
  };
  // Filled with the even-odd rule when `even_odd` is non-zero, else non-zero winding.
  struct Path {
    core::Path segments;
    std::uint8_t even_odd = 0;
  };

  enum Kind : std::uint8_t {
    kRect = 0,
    kRoundedRect = 1,
    kEllipse = 2,
    kArc = 3,
    kLine = 4,
    kPolygon = 5,
    kPath = 6
  };

  using Value = std::variant<Rect, RoundedRect, Ellipse, Arc, Line, Polygon, Path>;
  Value value;

  Shape();  // an empty rectangle at the origin
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Shape> && std::is_constructible_v<Value, T &&>)
  Shape(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit on purpose

  [[nodiscard]] std::uint8_t kind() const { return static_cast<std::uint8_t>(value.index()); }
  template <typename T>
  [[nodiscard]] const T* get_if() const {
    return std::get_if<T>(&value);
  }

  friend bool operator==(const Shape& a, const Shape& b);
};

struct GradientStop {
  double offset = 0;  // 0 at the gradient's start, 1 at its end
  Color color;
  friend bool operator==(const GradientStop& a, const GradientStop& b);
};

// A paint; the alternative's index is its kind (0 Solid, 1 Linear, 2 Radial). Gradient
// coordinates are unit coordinates of the painted shape's bounding rectangle.
struct Paint {
  struct Solid {
    Color color;
  };
  struct Linear {
    std::vector<GradientStop> stops;
    double x0 = 0, y0 = 0, x1 = 1, y1 = 0;
  };
  struct Radial {
    std::vector<GradientStop> stops;
    double cx = 0.5, cy = 0.5, r = 0.5;
  };

  using Value = std::variant<Solid, Linear, Radial>;
  Value value;

  Paint();                                     // opaque black
  Paint(Color color) : value(Solid{color}) {}  // NOLINT: implicit on purpose
  template <typename T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Paint> &&
             !std::is_same_v<std::remove_cvref_t<T>, Color> && std::is_constructible_v<Value, T &&>)
  Paint(T&& v) : value(std::forward<T>(v)) {}  // NOLINT: implicit on purpose

  [[nodiscard]] std::uint8_t kind() const { return static_cast<std::uint8_t>(value.index()); }
  template <typename T>
  [[nodiscard]] const T* get_if() const {
    return std::get_if<T>(&value);
  }

  friend bool operator==(const Paint& a, const Paint& b);
};

// How a stroke's open ends and its corners are drawn.
enum class LineCap : std::uint8_t { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin : std::uint8_t { Miter = 0, Round = 1, Bevel = 2 };

// How a stroke is drawn; it applies to the one command that carries it.
struct StrokeStyle {
  std::vector<double> dash;  // alternating on and off lengths; empty = solid
  double width = 1.0;
  double miter_limit = 10.0;
  double dash_offset = 0.0;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;

  friend bool operator==(const StrokeStyle& a, const StrokeStyle& b);
};

// Where a text command's text sits relative to its point: horizontally it starts at x, is centred
// on x or ends at x; vertically its top, centre, first baseline or bottom is at y.
enum class TextHAlign : std::uint8_t { Start = 0, Center = 1, End = 2 };
enum class TextVAlign : std::uint8_t { Top = 0, Center = 1, Baseline = 2, Bottom = 3 };

// Font, colour and placement of one text command. Family, italic and weight apply to that one
// command only. U+001E and U+001F in a family are painted as spaces.
struct DrawTextStyle {
  std::optional<std::string> family;  // absent: the desktop's default font
  bool italic = false;
  std::optional<std::uint8_t> weight;  // code n means weight n × 100 + 100; absent: family default
  double size = 12.0;                  // absolute size in canvas units
  Color color;
  TextHAlign halign = TextHAlign::Start;
  TextVAlign valign = TextVAlign::Top;

  friend bool operator==(const DrawTextStyle& a, const DrawTextStyle& b);
};

// One drawing command; the alternative's index is its kind (0 Fill ... 8 Transform).
struct DrawCommand {
  // Fills the shape's interior; a Line or Arc is stroked with width 0 instead (shows nothing).
  struct Fill {
    Shape shape;
    Paint paint;
  };
  struct Stroke {
    Shape shape;
    StrokeStyle style;
    Paint paint;
  };
  // One line of text placed at (x, y) by the style's alignments.
  struct Text {
    std::string text;
    double x = 0, y = 0;
    DrawTextStyle style;
  };
  // The shape once per offset, translated by it: stroked with `stroke` when present, else
  // filled; nothing for an empty offset list.
  struct Instances {
    Shape shape;
    std::vector<Point> offsets;
    std::optional<StrokeStyle> stroke;
    Paint paint;
  };
  // The renderer's image `image` scaled into the rectangle; opacity clamped to 0..1. Unknown ids
  // and rectangles without positive size paint nothing.
  struct Image {
    double x = 0, y = 0, width = 0, height = 0;
    std::uint64_t image = 0;
    double opacity = 1.0;
  };
  // Intersects the clip with the shape's interior (a Line or Arc: its bounding rectangle).
  struct Clip {
    Shape shape;
  };
  struct Save {};
  struct Restore {};
  // Multiplies the transform by (x, y) -> (xx·x + xy·y + x0, yx·x + yy·y + y0).
  struct Transform {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
  };

  // The instances record lives behind one owned pointer so that the common commands stay small;
  // copies are deep.
  class InstancesBox {
   public:
    explicit InstancesBox(Instances v) : ptr_(std::make_unique<Instances>(std::move(v))) {}
    InstancesBox(const InstancesBox& o) : ptr_(std::make_unique<Instances>(*o.ptr_)) {}
    InstancesBox(InstancesBox&&) noexcept = default;
    InstancesBox& operator=(const InstancesBox& o) {
      if (this != &o) ptr_ = std::make_unique<Instances>(*o.ptr_);
      return *this;
    }
    InstancesBox& operator=(InstancesBox&&) noexcept = default;
    [[nodiscard]] const Instances& operator*() const { return *ptr_; }
    [[nodiscard]] Instances& operator*() { return *ptr_; }
    const Instances* operator->() const { return ptr_.get(); }
    Instances* operator->() { return ptr_.get(); }

   private:
    std::unique_ptr<Instances> ptr_;  // never null, except after being moved from
  };

  enum Kind : std::uint8_t {
    kFill = 0,
    kStroke = 1,
    kText = 2,
    kInstances = 3,
    kImage = 4,
    kClip = 5,
    kSave = 6,
    kRestore = 7,
    kTransform = 8
  };

  using Value =
      std::variant<Fill, Stroke, Text, InstancesBox, Image, Clip, Save, Restore, Transform>;
  Value value;

  DrawCommand() : value(Save{}) {}
  DrawCommand(Fill v) : value(std::move(v)) {}                     // NOLINT
  DrawCommand(Stroke v) : value(std::move(v)) {}                   // NOLINT
  DrawCommand(Text v) : value(std::move(v)) {}                     // NOLINT
  DrawCommand(Instances v) : value(InstancesBox(std::move(v))) {}  // NOLINT
  DrawCommand(Image v) : value(v) {}                               // NOLINT
  DrawCommand(Clip v) : value(std::move(v)) {}                     // NOLINT
  DrawCommand(Save v) : value(v) {}                                // NOLINT
  DrawCommand(Restore v) : value(v) {}                             // NOLINT
  DrawCommand(Transform v) : value(v) {}                           // NOLINT

  [[nodiscard]] std::uint8_t kind() const { return static_cast<std::uint8_t>(value.index()); }
  // The command as `T` (any of the record types above, `Instances` included), or null.
  template <typename T>
  [[nodiscard]] const T* get_if() const {
    if constexpr (std::is_same_v<T, Instances>) {
      const auto* box = std::get_if<InstancesBox>(&value);
      return box ? &**box : nullptr;
    } else {
      return std::get_if<T>(&value);
    }
  }

  friend bool operator==(const DrawCommand& a, const DrawCommand& b);
};

// The ordered commands of one picture; later commands paint over earlier ones. Every Save is
// followed by its Restore in the same list.
struct DrawList {
  std::vector<DrawCommand> commands;

  // Appends a text command with copies of the text and the style.
  void text(std::string_view text, const DrawTextStyle& style, double x, double y);
  // Appends a solid stroke of `width` with the default style (no dash, butt, miter, limit 10).
  void stroke(Shape shape, const Color& color, double width);
  void clip(Shape shape);
  void save();
  void restore();
  void transform(double xx, double yx, double xy, double yy, double x0, double y0);
  // Appends any command (fills and instances are built by their writers).
  void push(DrawCommand command) { commands.push_back(std::move(command)); }

  [[nodiscard]] std::size_t size() const { return commands.size(); }
  [[nodiscard]] bool empty() const { return commands.empty(); }
  [[nodiscard]] auto begin() const { return commands.begin(); }
  [[nodiscard]] auto end() const { return commands.end(); }
  [[nodiscard]] const DrawCommand& operator[](std::size_t i) const { return commands[i]; }

  friend bool operator==(const DrawList& a, const DrawList& b) = default;
};

}  // namespace lumo::core
