/*
 * Tests the pieces that draw: when a canvas sends a new draw list, how shapes resolve and are
 * hit-tested, and when an image source is sent again. The canvas and image tests build into a
 * TreeHarness, change a signal or dispatch an event, call Runtime::drain, and only then compare
 * counts with a baseline taken after the build. The shape tests need no tree and call resolve,
 * contains, draw and hit directly with a frame size.
 */
#include "lumo/pieces/canvas.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "lumo/core/events.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::pieces {
namespace {

using core::testing::TreeHarness;
using reactive::Runtime;
using reactive::Signal;

// Counts log entries under this canvas's widget name, so redraws of other widgets do not add to
// the figure.
std::size_t draw_lists_sent(TreeHarness& h, NodeId canvas) {
  return h.log().count("redraw " + h.widget(canvas)->name());
}

TEST(Canvas, SendsAListOnlyWhenThePictureChanged) {
  TreeHarness h;
  auto x = Signal<double>::create(1.0);
  auto unrelated = Signal<int>::create(0);
  int runs = 0;
  NodeId canvas = Canvas{CanvasContent{[&runs, x, unrelated](DrawList& out, double, double) {
                    ++runs;
                    // The value is dropped, but reading it makes the drawing depend on this
                    // signal, so a change runs the function again and yields an identical list.
                    unrelated.get();
                    out.stroke(core::Shape::Line{0, 0, x.get(), 0}, Color{}, 1);
                  }}}.build(h.root());
  const std::size_t first = draw_lists_sent(h, canvas);
  EXPECT_EQ(runs, 1);
  unrelated.set(1);
  Runtime::drain();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(draw_lists_sent(h, canvas), first) << "an equal list is not sent";
  x.set(2.0);
  Runtime::drain();
  EXPECT_EQ(draw_lists_sent(h, canvas), first + 1);
  // A NaN equals a NaN in list comparisons, so an unchanged picture with NaN is not re-sent.
  x.set(std::nan(""));
  Runtime::drain();
  unrelated.set(2);
  Runtime::drain();
  // One list for x = 2 and one for NaN make two; the last change of the unrelated signal ran the
  // drawing again but added none.
  EXPECT_EQ(draw_lists_sent(h, canvas), first + 2);
}

TEST(Canvas, AResizeRedrawsForTheNewSize) {
  TreeHarness h;
  std::vector<std::pair<double, double>> sizes;
  NodeId canvas = Canvas{CanvasContent{[&sizes](DrawList&, double w, double hgt) {
                    sizes.emplace_back(w, hgt);
                  }}}.build(h.root());
  EXPECT_EQ(sizes.size(), 1u);
  // The drawing reads no signal, so the second entry in sizes can only come from this event.
  core::dispatch_event(canvas.bits(), core::ev::Resized{40, 30});
  Runtime::drain();
  EXPECT_EQ(sizes.size(), 2u);
}

TEST(ShapeSpec, ResolvesEachFigureInItsFrame) {
  struct Case {
    const char* name;
    ShapeSpec spec;
    double w, h;
    core::Shape expected;
  };
  auto tri = std::make_shared<const std::vector<core::Point>>(
      std::vector<core::Point>{{0, 0}, {1, 0}, {0.5, 1}});
  // Worked by hand: the circle takes the shorter side, 50, as diameter and is centred at x = (100
  // - 50) / 2 = 25. Radii that are too large, 2 relative or 30 absolute, are cut to half the
  // shorter side, 20 / 2 = 10, which is also the capsule's radius. Line and polygon points are
  // fractions of the frame, so (0.5, 1) in 40 × 20 becomes (20, 20).
  const std::vector<Case> cases = {
      {"circle", {ShapeSpec::Circle{}}, 100, 50, core::Shape::Ellipse{25, 0, 50, 50}},
      {"relative radius",
       {ShapeSpec::RoundedRect{2, true}},
       40,
       20,
       core::Shape::RoundedRect{10, 0, 0, 40, 20}},
      {"absolute radius",
       {ShapeSpec::RoundedRect{30, false}},
       40,
       20,
       core::Shape::RoundedRect{10, 0, 0, 40, 20}},
      {"capsule", {ShapeSpec::Capsule{}}, 40, 20, core::Shape::RoundedRect{10, 0, 0, 40, 20}},
      {"line", {ShapeSpec::Line{{0, 1}, {1, 0}}}, 40, 20, core::Shape::Line{0, 20, 40, 0}},
      {"polygon",
       {ShapeSpec::Polygon{tri}},
       40,
       20,
       core::Shape::Polygon{{{0, 0}, {40, 0}, {20, 20}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.spec.resolve(0, 0, c.w, c.h), c.expected);
  }
}

TEST(ShapeSpec, HitTestsPerFigure) {
  struct Case {
    const char* name;
    ShapeSpec spec;
    double px, py;
    bool inside;
  };
  auto two =
      std::make_shared<const std::vector<core::Point>>(std::vector<core::Point>{{0, 0}, {1, 1}});
  // A rounded rectangle is hit over its whole frame, corners included, and so is a line, even far
  // from its stroke. An ellipse follows its curve: for (2, 2) the sum is 2 × (48 / 50)² = 1.84,
  // above 1 and so outside. Two points enclose no area, so that polygon is never hit.
  const std::vector<Case> cases = {
      {"rounded corner pixel", {ShapeSpec::RoundedRect{10, false}}, 0, 0, true},
      {"ellipse centre", {ShapeSpec::Ellipse{}}, 50, 50, true},
      {"just outside the curve", {ShapeSpec::Ellipse{}}, 2, 2, false},
      {"two-point polygon", {ShapeSpec::Polygon{two}}, 50, 50, false},
      {"line uses its frame", {ShapeSpec::Line{{0, 0}, {1, 1}}}, 90, 10, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.spec.contains(0, 0, 100, 100, c.px, c.py), c.inside);
  }
  // With a width of 0 the horizontal radius is 0, so the ellipse test cannot divide by it; even a
  // point on the flat line counts as outside.
  EXPECT_FALSE(ShapeSpec{ShapeSpec::Ellipse{}}.contains(0, 0, 0, 10, 0, 5)) << "a flat ellipse";
}

TEST(ShapePiece, DrawsInTheInsetFrameWithAtMostFiveCommands) {
  ShapePiece shape;
  shape.spec = ShapeSpec{ShapeSpec::Rect{}};
  shape.fill.value = ShapeFill::Solid{Color{1, 0, 0, 1}};
  shape.stroke = Source<Color>(Color{0, 0, 0, 1});
  shape.stroke_width = 4.0;
  shape.inset = 2.0;
  DrawList plain;
  shape.draw(plain, 100, 100);
  ASSERT_EQ(plain.size(), 2u) << "no transform for rotation 0, scale 1, no offset";
  // The frame shrinks on each side by the inset plus half the stroke width, 2 + 4 / 2 = 4, which
  // leaves 100 - 2 × 4 = 92 and keeps the stroke inside the inset.
  EXPECT_EQ(plain[0].get_if<core::DrawCommand::Fill>()->shape,
            core::Shape(core::Shape::Rect{4, 4, 92, 92}));
  shape.rotation = 90.0;
  DrawList rotated;
  shape.draw(rotated, 100, 100);
  // Save, transform, fill, stroke, restore: the rotation adds three commands around the two from
  // before.
  ASSERT_EQ(rotated.size(), 5u);
  EXPECT_EQ(rotated[0].kind(), core::DrawCommand::kSave);
  EXPECT_EQ(rotated[1].kind(), core::DrawCommand::kTransform);
  EXPECT_EQ(rotated[4].kind(), core::DrawCommand::kRestore);
  // 100 - 2 × 60 is negative, so no frame is left. The rotation is still 90, yet not even the save
  // and restore are emitted.
  shape.inset = 60.0;
  DrawList none;
  shape.draw(none, 100, 100);
  EXPECT_TRUE(none.empty()) << "an inset past half the frame draws nothing";
}

TEST(ShapePiece, TapsAreTestedInTheFiguresOwnCoordinates) {
  ShapePiece shape;
  shape.spec = ShapeSpec{ShapeSpec::Rect{}};
  shape.frame = RelativeFrame{0.25, 0.45, 0.5, 0.1};  // a bar 50 × 10 across the middle
  // The bar covers x from 25 to 75 and y from 45 to 55, so (50, 50) is on it and (50, 30) lies
  // above it.
  EXPECT_TRUE(shape.hit(50, 50, 100, 100));
  EXPECT_FALSE(shape.hit(50, 30, 100, 100));
  shape.rotation = 90.0;  // now standing upright
  // The point is turned back around the centre (50, 50) before the test, which moves (50, 30) to
  // 20 left or right of the centre, inside the bar's half-length of 25.
  EXPECT_TRUE(shape.hit(50, 30, 100, 100));
  shape.scale = 0.0;  // no inverse: the point is tested unmapped
  EXPECT_FALSE(shape.hit(50, 30, 100, 100));
}

TEST(Image, AFixedOrUnchangedSourceIsNeverSentAgain) {
  TreeHarness h;
  auto tick = Signal<int>::create(0);
  ImagePiece image;
  image.source = SharedFn<core::ImageSource()>(
      [tick] { return core::ImageSource{tick.get() < 2 ? "logo" : "logo-dark"}; });
  NodeId node = std::move(image).build(h.root());
  // Baseline after the build, so the checks below count only what later ticks apply.
  const std::size_t built = h.widget(node)->props_applied;
  tick.set(1);
  Runtime::drain();
  // Tick 1 is still below 2, so the source function gives "logo" again and the equal result is not
  // applied.
  EXPECT_EQ(h.widget(node)->props_applied, built);
  tick.set(2);
  Runtime::drain();
  EXPECT_EQ(h.widget(node)->props_applied, built + 1);
  // std::get throws if the source holds another alternative than a string, so this checks the kind
  // of source as well as its name.
  EXPECT_EQ(std::get<std::string>(h.widget(node)->props_as<core::ImageUpdate>()->source.value),
            "logo-dark");
}

}  // namespace
}  // namespace lumo::pieces
