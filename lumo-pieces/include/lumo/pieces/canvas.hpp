#pragma once
// Canvases, shapes and images.
//
//   Canvas{[](core::DrawList& out, double w, double h) { out.stroke(core::Shape::Line{0, 0, w, h},
//   ink, 1); }}
//
// A canvas draws its content into a fresh list for the node's current size inside an effect, and
// hands the list to the node only when it differs from the last one (a NaN equals a NaN there,
// so an unchanged picture holding NaN is not sent again).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "lumo/core/draw_list.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/piece_props.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/pieces/shared_fn.hpp"

namespace lumo::pieces {

using core::Color;
using core::DrawList;

// The values of one drag event: the point, the movement and the phase.
struct DragValues {
  double x = 0, y = 0, dx = 0, dy = 0;
  core::GesturePhase phase = core::GesturePhase::Began;
};

// What a canvas draws: `draw` writes the picture for a size; `hit` (optional) answers whether a tap
// at a point of a canvas of that size hits the content.
struct CanvasContent {
  SharedFn<void(DrawList&, double width, double height)> draw;
  SharedFn<bool(double x, double y, double width, double height)> hit;
};

struct Canvas {
  CanvasContent content;
  SharedFn<void()> on_tap;
  SharedFn<void(const DragValues&)> on_drag;

  NodeId build(NodeId parent) &&;
};

// A figure relative to the frame it is resolved in.
struct ShapeSpec {
  struct Rect {};
  struct RoundedRect {
    double radius = 0;
    bool relative = false;  // a fraction of half the frame's shorter side
  };
  struct Circle {};
  struct Ellipse {};
  struct Capsule {};
  struct Arc {
    double start = 0, sweep = 0;
  };
  struct Line {
    core::Point from, to;  // unit coordinates of the frame
  };
  struct Polygon {
    std::shared_ptr<const std::vector<core::Point>> points;  // unit coordinates
  };
  std::variant<Rect, RoundedRect, Circle, Ellipse, Capsule, Arc, Line, Polygon> value;

  [[nodiscard]] core::Shape resolve(double x, double y, double w, double h) const;
  [[nodiscard]] bool contains(double x, double y, double w, double h, double px, double py) const;
};

// A value that is fixed or computed from signals (called each time it is needed).
template <class T>
struct Source {
  T fixed{};
  SharedFn<T()> computed;
  Source() = default;
  Source(T value) : fixed(std::move(value)) {}           // NOLINT: implicit by design
  Source(SharedFn<T()> fn) : computed(std::move(fn)) {}  // NOLINT
  [[nodiscard]] T get() const { return computed ? computed() : fixed; }
};

struct ShapeFill {
  struct None {};
  struct Solid {
    Source<Color> color;
  };
  struct Linear {
    Source<std::vector<core::GradientStop>> stops;
    double x0 = 0, y0 = 0, x1 = 1, y1 = 0;
  };
  struct Radial {
    Source<std::vector<core::GradientStop>> stops;
    double cx = 0.5, cy = 0.5, r = 0.5;
  };
  std::variant<None, Solid, Linear, Radial> value;
};

struct RelativeFrame {
  double fx = 0, fy = 0, fw = 1, fh = 1;
};

struct ShapePiece {
  std::optional<RelativeFrame> frame;  // none: the whole canvas
  Source<ShapeSpec> spec;
  ShapeFill fill;
  std::optional<Source<Color>> stroke;
  Source<double> stroke_width{1.0};
  Source<double> inset{0.0};
  Source<double> rotation{0.0};
  Source<double> scale{1.0};
  Source<double> offset_x{0.0};
  Source<double> offset_y{0.0};
  SharedFn<void()> on_tap;
  SharedFn<void(const DragValues&)> on_drag;

  // The figure for a canvas of `width` × `height`: at most save, transform, fill, stroke, restore.
  void draw(DrawList& out, double width, double height) const;
  // Whether a tap at (px, py) falls inside the figure.
  [[nodiscard]] bool hit(double px, double py, double width, double height) const;

  NodeId build(NodeId parent) &&;
};

struct ImagePiece {
  std::optional<double> aspect;  // width ÷ height
  std::optional<Color> tint;
  Source<core::ImageSource> source;
  std::uint8_t flag = 0;
  bool symbolic = false;
  core::ImageFit fit = core::ImageFit::Contain;

  NodeId build(NodeId parent) &&;
};

}  // namespace lumo::pieces
