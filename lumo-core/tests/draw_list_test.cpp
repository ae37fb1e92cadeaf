/*
 * Checks how arcs become path segments, how copies of a path share and then split their storage,
 * what the draw list writers record, and when two recorded pictures count as equal. The cases
 * build values with the public builders and read back kinds, coordinates and stored fields;
 * nothing is drawn. Paths go into shapes, shapes into commands and commands into lists, so a
 * change in path equality or copying also shows up in the command and list tests.
 */
#include "lumo/core/draw_list.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace lumo::core {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Reduces a path to its sequence of segment kinds, so the arc table can compare structure without
// coordinates. An empty path gives an empty vector.
std::vector<PathSegment::Kind> kinds(const Path& p) {
  std::vector<PathSegment::Kind> out;
  for (const auto& s : p.segments) out.push_back(s.kind);
  return out;
}

TEST(PathArc, SegmentCountsAndJoins) {
  using K = PathSegment::Kind;
  // One arc call: before is the path it is appended to, sweep is in degrees, and expected covers
  // the whole path afterwards, including the segments that were already there.
  struct Case {
    const char* name;
    Path before;
    double radius;
    double sweep;
    std::vector<K> expected;
  };
  // The number of cubics is the size of the sweep divided by 90, rounded up: 91 gives 2, -180
  // gives 2 and 360 gives 4. A zero, negative or non-finite input leaves just the start point. An
  // empty or closed path begins a new subpath with MoveTo, while an open one is joined to the
  // arc's start by a LineTo.
  const std::vector<Case> cases = {
      {"quarter turn", {}, 10, 90, {K::MoveTo, K::CubicTo}},
      {"full turn", {}, 10, 360, {K::MoveTo, K::CubicTo, K::CubicTo, K::CubicTo, K::CubicTo}},
      {"just over a quarter", {}, 10, 91, {K::MoveTo, K::CubicTo, K::CubicTo}},
      {"negative sweep", {}, 10, -180, {K::MoveTo, K::CubicTo, K::CubicTo}},
      {"zero sweep", {}, 10, 0, {K::MoveTo}},
      {"zero radius", {}, 0, 90, {K::MoveTo}},
      {"negative radius", {}, -5, 90, {K::MoveTo}},
      {"NaN radius", {}, kNaN, 90, {K::MoveTo}},
      {"infinite sweep", {}, 10, kInf, {K::MoveTo}},
      {"after close",
       Path{}.move_to(0, 0).line_to(1, 0).close(),
       10,
       90,
       {K::MoveTo, K::LineTo, K::Close, K::MoveTo, K::CubicTo}},
      {"after line",
       Path{}.move_to(0, 0).line_to(1, 0),
       10,
       90,
       {K::MoveTo, K::LineTo, K::LineTo, K::CubicTo}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is const and arc appends in place, so the call works on a copy.
    Path p = c.before;
    p.arc(50, 50, c.radius, 0, c.sweep);
    EXPECT_EQ(kinds(p), c.expected);
  }
}

TEST(PathArc, ZeroRadiusStartsAtTheCentre) {
  // With radius 0 the start angle of 45 degrees has no effect, because the offset from the centre
  // is zero in both axes.
  const Path p = Path{}.arc(7, 9, 0, 45, 90);
  ASSERT_EQ(p.size(), 1u);
  EXPECT_DOUBLE_EQ(p.segments[0].values[0], 7);
  EXPECT_DOUBLE_EQ(p.segments[0].values[1], 9);
}

// Every cubic ends on the circle, and its midpoint stays within a hair of it (the quarter-turn
// approximation is off by about 0.03% of the radius).
TEST(PathArc, CubicsFollowTheCircleClockwiseOnScreen) {
  const double cx = 100, cy = 50, r = 40;
  const Path p = Path{}.arc(cx, cy, r, -90, 270);
  // A sweep of 270 degrees needs 270 / 90 = 3 cubics, plus the MoveTo that starts them.
  ASSERT_EQ(p.size(), 4u);
  EXPECT_NEAR(p.segments[0].values[0], cx, 1e-9);
  EXPECT_NEAR(p.segments[0].values[1], cy - r, 1e-9);  // -90 degrees is straight up
  // A cubic stores two control points and its end (values 0-1, 2-3 and 4-5) but not its start, so
  // the loop carries the previous end point along in px and py.
  double px = p.segments[0].values[0], py = p.segments[0].values[1];
  for (std::size_t i = 1; i < p.size(); ++i) {
    const auto& v = p.segments[i].values;
    const double x = v[4], y = v[5];
    EXPECT_NEAR(std::hypot(x - cx, y - cy), r, 1e-9);
    // Evaluates the cubic at its halfway parameter for one axis, k = 0 for x and 1 for y. At t =
    // 0.5 the four points weigh 1/8, 3/8, 3/8 and 1/8.
    auto bez = [&](int k) {
      const double t = 0.5, u = 1 - t;
      const double p0 = k ? py : px, p1 = v[k], p2 = v[2 + k], p3 = v[4 + k];
      return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3;
    };
    // For r = 40 the tolerance is 0.02, a little above the expected error of about 0.012.
    // Splitting the arc into wider pieces than quarter turns would exceed it.
    EXPECT_NEAR(std::hypot(bez(0) - cx, bez(1) - cy), r, r * 5e-4);
    px = x;
    py = y;
  }
  // 270 degrees from the top clockwise ends at the left.
  EXPECT_NEAR(px, cx - r, 1e-9);
  // The end point is (60, 50). Going the other way round would finish on the right, at (140, 50).
  EXPECT_NEAR(py, cy, 1e-9);
}

// Copies of a path share its segments until one is written; the writer gets a list of its own
// and no other copy sees the change, whichever copy writes and however it writes.
TEST(PathSegmentsCopies, ShareUntilOneIsWritten) {
  // The write is a plain function pointer, so the lambdas in the table cannot capture anything.
  struct Case {
    const char* name;
    void (*write)(Path&);
    bool changes;  // the segments differ afterwards
  };
  // Reserve is the odd row: it counts as a write and separates the storage, yet the segments stay
  // equal.
  const std::vector<Case> cases = {
      {"line_to", [](Path& p) { p.line_to(5, 5); }, true},
      {"close", [](Path& p) { p.close(); }, true},
      {"arc", [](Path& p) { p.arc(0, 0, 3, 0, 90); }, true},
      {"reserve", [](Path& p) { p.segments.reserve(100); }, false},
      {"edit", [](Path& p) { p.segments.edit()[0].values[0] = 42; }, true},
      {"clear", [](Path& p) { p.segments.clear(); }, true},
  };
  const Path original = Path{}.move_to(1, 2).line_to(3, 4);
  for (const Case& c : cases) {
    // Runs each write from both sides, since the first holder of the block has no special right to
    // change it in place.
    for (const bool original_writes : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (original_writes ? ", the first writes" : ", a copy"));
      Path first = original;
      Path copy = first;
      // The command takes its share before the write, so it stands for a picture already recorded
      // while its source path is edited further.
      const DrawCommand held(DrawCommand::Stroke{.shape = Shape::Path{copy, 0}});
      EXPECT_TRUE(copy.segments.shares_with(first.segments));
      Path& writer = original_writes ? first : copy;
      const Path& reader = original_writes ? copy : first;
      c.write(writer);
      EXPECT_FALSE(writer.segments.shares_with(reader.segments));
      // Inequality compares segment contents, not storage, so after reserve the writer no longer
      // shares and still equals the original.
      EXPECT_EQ(writer != original, c.changes);
      EXPECT_EQ(reader, original);
      EXPECT_EQ(reader.segments.size(), 2u);
      const auto* path = held.get_if<DrawCommand::Stroke>()->shape.get_if<Shape::Path>();
      ASSERT_NE(path, nullptr);
      EXPECT_EQ(path->segments, original);
    }
  }
  // An empty path holds no block and equals another empty one.
  EXPECT_EQ(Path{}.segments, PathSegments(std::vector<PathSegment>{}));
  // Sharing means having a common block. Two empty paths are equal but have none, so shares_with
  // cannot stand in for an equality test.
  EXPECT_FALSE(Path{}.segments.shares_with(Path{}.segments));
}

TEST(DrawListWriters, AppendTheNamedCommandsWithDefaults) {
  DrawList list;
  DrawTextStyle style;
  style.family = "Sans";
  style.halign = TextHAlign::Center;
  list.save();
  list.clip(Shape::Rect{0, 0, 10, 10});
  // The entries at the second and third place have opposite signs, so swapping yx and xy would be
  // noticed below.
  list.transform(0, 1, -1, 0, 5, 6);
  list.stroke(Shape::Line{0, 0, 5, 5}, Color{1, 0, 0, 1}, 2.5);
  std::string owned = "label";
  list.text(owned, style, 3, 4);
  owned[0] = 'X';  // the command holds its own copy
  list.restore();

  // Stops the test here on a wrong count, since the checks below index into the list.
  ASSERT_EQ(list.size(), 6u);
  const std::vector<std::uint8_t> expected_kinds = {DrawCommand::kSave,      DrawCommand::kClip,
                                                    DrawCommand::kTransform, DrawCommand::kStroke,
                                                    DrawCommand::kText,      DrawCommand::kRestore};
  for (std::size_t i = 0; i < list.size(); ++i) EXPECT_EQ(list[i].kind(), expected_kinds[i]) << i;

  const auto* t = list[2].get_if<DrawCommand::Transform>();
  ASSERT_NE(t, nullptr);
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ((std::array{t->xx, t->yx, t->xy, t->yy, t->x0, t->y0}),
            (std::array{0.0, 1.0, -1.0, 0.0, 5.0, 6.0}));

  const auto* s = list[3].get_if<DrawCommand::Stroke>();
  ASSERT_NE(s, nullptr);
  // Of the stroke style just the width was passed, so the values from the miter limit to the join
  // are the defaults a caller gets.
  EXPECT_EQ(s->style.width, 2.5);
  EXPECT_EQ(s->style.miter_limit, 10.0);
  EXPECT_EQ(s->style.dash_offset, 0.0);
  EXPECT_TRUE(s->style.dash.empty());
  EXPECT_EQ(s->style.cap, LineCap::Butt);
  EXPECT_EQ(s->style.join, LineJoin::Miter);
  // The colour given to stroke was turned into a paint; kind 0 is the solid alternative read on
  // the next line.
  ASSERT_EQ(s->paint.kind(), 0);
  EXPECT_EQ(s->paint.get_if<Paint::Solid>()->color, (Color{1, 0, 0, 1}));
  EXPECT_EQ(s->shape.kind(), Shape::kLine);

  const auto* text = list[4].get_if<DrawCommand::Text>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->text, "label");
  EXPECT_EQ(text->style, style);
  EXPECT_EQ(text->x, 3);
  EXPECT_EQ(text->y, 4);
}

// Puts the coordinate into a polygon vertex, an instance offset and a path point, so comparing two
// samples has to look inside three differently stored commands.
DrawList sample_list(double coordinate) {
  DrawList list;
  list.push(DrawCommand::Fill{Shape::Polygon{{{0, 0}, {coordinate, 0}, {5, 5}}},
                              Paint::Linear{{{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}}, 0, 0, 1, 0}});
  list.push(DrawCommand::Instances{Shape::Ellipse{-2, -2, 4, 4},
                                   {{1, 2}, {3, coordinate}},
                                   StrokeStyle{.dash = {2, 1}, .width = 1},
                                   Color{0, 1, 0, 1}});
  list.push(DrawCommand::Fill{Shape::Path{Path{}.move_to(0, 0).line_to(coordinate, 1).close(), 1},
                              Color{}});
  return list;
}

TEST(DrawListEquality, NaNEqualsNaNButValuesStillMatter) {
  EXPECT_EQ(sample_list(10), sample_list(10));
  // Plain floating-point comparison would make these lists unequal, as NaN differs from itself.
  EXPECT_EQ(sample_list(kNaN), sample_list(kNaN));  // an unchanged picture with NaN is unchanged
  EXPECT_NE(sample_list(10), sample_list(11));
  EXPECT_NE(sample_list(10), sample_list(kNaN));

  // Copies of the boxed instances record are deep.
  DrawList a = sample_list(10);
  DrawList b = a;
  EXPECT_EQ(a, b);
  // The new record has the same kind but empty contents, so the lists differ by their fields and
  // not by their command kinds.
  a.commands[1].value = DrawCommand(DrawCommand::Instances{}).value;
  EXPECT_NE(a, b);
  ASSERT_NE(b[1].get_if<DrawCommand::Instances>(), nullptr);
  EXPECT_EQ(b[1].get_if<DrawCommand::Instances>()->offsets.size(), 2u);

  // Same fields under a different kind are different commands.
  DrawList rect, ellipse;
  rect.clip(Shape::Rect{1, 2, 3, 4});
  ellipse.clip(Shape::Ellipse{1, 2, 3, 4});
  EXPECT_NE(rect, ellipse);

  DrawTextStyle bold, regular;
  // A single differing style field must be enough to make two text commands unequal.
  bold.weight = 6;
  DrawList t1, t2;
  t1.text("a", bold, 0, 0);
  t2.text("a", regular, 0, 0);
  EXPECT_NE(t1, t2);
}

TEST(ColorChannelByte, QuantisesByTruncation) {
  struct Case {
    double in;
    int out;
  };
  // The channel is clamped to 0..1 and scaled by 255 with the fraction dropped: 0.5 gives 127.5
  // and so 127, and 0.999 gives 254.745 and so 254. Rounding would yield 128 and 255. NaN becomes
  // 0.
  const Case cases[] = {{0.0, 0},  {0.5, 127},  {1.0, 255}, {1.5, 255},  {-0.1, 0},
                        {kNaN, 0}, {kInf, 255}, {-kInf, 0}, {0.999, 254}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(color_channel_byte(c.in), c.out);
  }
}

}  // namespace
}  // namespace lumo::core
