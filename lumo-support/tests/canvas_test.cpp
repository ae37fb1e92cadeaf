#include "lumo/support/canvas.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "non_finite.hpp"
#include "pixels.hpp"

namespace lumo::support {
namespace {

using core::Color;
using core::DrawCommand;
using core::DrawList;
using core::Paint;
using core::Path;
using core::Shape;
using core::StrokeStyle;
using testing::Pixels;

using testing::kInf;
using testing::kNaN;
const Color kRed{1, 0, 0, 1};
const Color kBlue{0, 0, 1, 1};

void fill(DrawList& list, Shape shape, Paint paint) {
  list.push(DrawCommand::Fill{std::move(shape), std::move(paint)});
}

// Every shape painted on its own: pixels inside the outline are painted, pixels outside are not.
TEST(CanvasPaint, ShapesLandWhereTheirOutlinesAre) {
  struct Probe {
    int x, y;
    bool painted;
  };
  struct Case {
    const char* name;
    DrawCommand command;
    std::vector<Probe> probes;
  };
  const StrokeStyle w4{.width = 4};
  const std::vector<Case> cases = {
      {"rect",
       DrawCommand::Fill{Shape::Rect{10, 10, 20, 10}, kRed},
       {{11, 11, true}, {29, 19, true}, {9, 11, false}, {31, 15, false}}},
      {"rounded rect",
       DrawCommand::Fill{Shape::RoundedRect{10, 10, 10, 40, 40}, kRed},
       {{30, 30, true}, {11, 11, false}, {48, 48, false}, {30, 11, true}}},
      {"radius beyond half size",
       DrawCommand::Fill{Shape::RoundedRect{100, 10, 10, 40, 20}, kRed},
       {{12, 20, true}, {30, 11, true}, {11, 11, false}}},
      {"ellipse",
       DrawCommand::Fill{Shape::Ellipse{10, 10, 60, 20}, kRed},
       {{40, 20, true}, {12, 20, true}, {12, 11, false}, {40, 9, false}}},
      {"stroked rect",
       DrawCommand::Stroke{Shape::Rect{10, 10, 40, 40}, w4, kRed},
       {{10, 30, true}, {30, 30, false}, {50, 30, true}}},
      {"stroked ellipse",
       DrawCommand::Stroke{Shape::Ellipse{10, 10, 40, 40}, w4, kRed},
       {{10, 30, true}, {30, 30, false}}},
      {"quarter arc",
       DrawCommand::Stroke{Shape::Arc{0, 90, 10, 10, 40, 40}, w4, kRed},
       {{50, 30, true}, {30, 50, true}, {10, 30, false}, {30, 10, false}}},
      {"negative arc",
       DrawCommand::Stroke{Shape::Arc{0, -90, 10, 10, 40, 40}, w4, kRed},
       {{50, 30, true}, {30, 10, true}, {10, 30, false}, {30, 50, false}}},
      {"line",
       DrawCommand::Stroke{Shape::Line{0, 30, 60, 30}, w4, kRed},
       {{30, 30, true}, {30, 35, false}}},
      {"filled line shows nothing",
       DrawCommand::Fill{Shape::Line{0, 30, 60, 30}, kRed},
       {{30, 30, false}, {30, 29, false}}},
      {"polygon",
       DrawCommand::Fill{Shape::Polygon{{{10, 10}, {50, 10}, {10, 50}}}, kRed},
       {{15, 15, true}, {45, 45, false}}},
      {"even-odd path hole",
       DrawCommand::Fill{Shape::Path{Path{}
                                         .move_to(10, 10)
                                         .line_to(50, 10)
                                         .line_to(50, 50)
                                         .line_to(10, 50)
                                         .close()
                                         .move_to(20, 20)
                                         .line_to(40, 20)
                                         .line_to(40, 40)
                                         .line_to(20, 40)
                                         .close(),
                                     1},
                         kRed},
       {{15, 15, true}, {30, 30, false}}},
      {"winding path no hole",
       DrawCommand::Fill{Shape::Path{Path{}
                                         .move_to(10, 10)
                                         .line_to(50, 10)
                                         .line_to(50, 50)
                                         .line_to(10, 50)
                                         .close()
                                         .move_to(20, 20)
                                         .line_to(40, 20)
                                         .line_to(40, 40)
                                         .line_to(20, 40)
                                         .close(),
                                     0},
                         kRed},
       {{15, 15, true}, {30, 30, true}}},
      {"arc path",
       DrawCommand::Fill{Shape::Path{Path{}.arc(30, 30, 20, 0, 360).close(), 0}, kRed},
       {{30, 30, true}, {12, 12, false}, {30, 12, true}}},
      {"zero-size ellipse",
       DrawCommand::Fill{Shape::Ellipse{10, 10, 0, 20}, kRed},
       {{10, 20, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pixels px(60, 60);
    DrawList list;
    list.push(c.command);
    px.paint(list);
    for (const auto& p : c.probes) {
      EXPECT_EQ(px.painted(p.x, p.y), p.painted) << p.x << "," << p.y;
    }
    EXPECT_EQ(px.status(), CAIRO_STATUS_SUCCESS);
  }
}

TEST(CanvasPaint, DashStyleAppliesToItsOwnStrokeOnly) {
  Pixels px(100, 40);
  DrawList list;
  list.push(DrawCommand::Stroke{Shape::Line{0, 10, 100, 10},
                                StrokeStyle{.dash = {10, 10}, .width = 4}, kRed});
  list.stroke(Shape::Line{0, 30, 100, 30}, kRed, 4);
  px.paint(list);
  px.save_png("dash_one_shot");
  EXPECT_TRUE(px.painted(5, 10));
  EXPECT_FALSE(px.painted(15, 10));  // a gap of the dashed line
  EXPECT_TRUE(px.painted(25, 10));
  for (int x : {5, 15, 25, 55}) EXPECT_TRUE(px.painted(x, 30)) << x;  // solid again
}

TEST(CanvasPaint, RoundCapOfAStyleDoesNotLeakIntoTheNextStroke) {
  Pixels px(60, 40);
  DrawList list;
  list.push(DrawCommand::Stroke{Shape::Line{20, 10, 40, 10},
                                StrokeStyle{.width = 10, .cap = core::LineCap::Round}, kRed});
  list.stroke(Shape::Line{20, 30, 40, 30}, kRed, 10);
  px.paint(list);
  EXPECT_TRUE(px.painted(17, 10));   // round cap reaches beyond the end
  EXPECT_FALSE(px.painted(17, 30));  // butt cap again
}

TEST(CanvasPaint, GradientIsUsedOnlyByItsOwnFill) {
  Pixels px(100, 40);
  DrawList list;
  fill(list, Shape::Rect{0, 0, 100, 20}, Paint::Linear{{{0, kRed}, {1, kBlue}}, 0, 0, 1, 0});
  fill(list, Shape::Rect{0, 20, 100, 20}, Color{0, 1, 0, 1});
  px.paint(list);
  px.save_png("gradient_own_fill");
  const auto left = px.at(1, 10), right = px.at(98, 10), below = px.at(98, 30);
  EXPECT_GT(left.r, 240);
  EXPECT_LT(left.b, 15);
  EXPECT_GT(right.b, 240);
  EXPECT_LT(right.r, 15);
  EXPECT_EQ(below.g, 255);
  EXPECT_EQ(below.r, 0);
}

TEST(CanvasPaint, GradientFollowsTheShapesBox) {
  Pixels px(100, 100);
  DrawList list;
  // Radial in unit coordinates of an 80 x 40 box: the colour at the box centre is the first stop,
  // at the middle of its right edge the last.
  fill(list, Shape::Ellipse{10, 10, 80, 40}, Paint::Radial{{{0, kRed}, {1, kBlue}}, 0.5, 0.5, 0.5});
  // A stroked shape takes its gradient too instead of drawing in the white placeholder colour.
  list.push(DrawCommand::Stroke{Shape::Rect{10, 70, 80, 20}, StrokeStyle{.width = 6},
                                Paint::Linear{{{0, kRed}, {1, kRed}}, 0, 0, 1, 0}});
  px.paint(list);
  px.save_png("gradient_box");
  EXPECT_GT(px.at(50, 30).r, 240);
  EXPECT_GT(px.at(88, 30).b, 180);
  EXPECT_GT(px.at(50, 11).b, 180);  // top edge of the box is radius 0.5 too (the circle stretches)
  const auto edge = px.at(10, 80);
  EXPECT_EQ(edge.r, 255);
  EXPECT_EQ(edge.g, 0);
}

// A gradient waits over state operations for the next shape, which takes it; the shape after that
// paints in its own colour.
TEST(CanvasPaint, GradientWaitsForTheNextShapeOnly) {
  Pixels px(40, 20);
  const double green = 4278255360.0;  // 0xff00ff00
  DrawOps ops;
  ops.ops = {kSetGradient, 0,  0, 1,  0,  2, 0, 0, 0,                                        //
             kSave,        0,  0, 0,  0,  0, 0, 0, 0,                                        //
             kTransform,   1,  0, 0,  1,  0, 0, 0, 0,                                        //
             kFillRect,    0,  0, 20, 20, 0, 0, 0, green, kRestore, 0, 0, 0, 0, 0, 0, 0, 0,  //
             kFillRect,    20, 0, 20, 20, 0, 0, 0, green};
  ops.texts = {"0,ffff0000 1,ffff0000"};
  paint_canvas(px.cr(), ops);
  EXPECT_EQ(px.at(10, 10).r, 255);
  EXPECT_EQ(px.at(10, 10).g, 0);
  EXPECT_EQ(px.at(30, 10).g, 255);
  EXPECT_EQ(px.at(30, 10).r, 0);
}

TEST(CanvasPaint, GradientOverAnEmptyBoxKeepsTheCommandColour) {
  Pixels px(20, 20);
  DrawOps ops;
  ops.ops = {kSetGradient, 0.5, 0.5, 0.5, 0,  1, 1, 0, 0,  // radial over a box without width
             kFillRect,    0,   0,   0,   20, 0, 0, 0, 4294901760.0};
  ops.texts = {"0,ff0000ff"};
  paint_canvas(px.cr(), ops);
  EXPECT_EQ(px.status(), CAIRO_STATUS_SUCCESS);
}

TEST(CanvasPaint, InstancesDrawTheShapeOncePerOffset) {
  Pixels px(100, 20);
  DrawList list;
  list.push(DrawCommand::Instances{Shape::Rect{0, 0, 4, 4},
                                   {{10, 5}, {30, 5}, {50, 5}, {70, 5}, {90, 5}},
                                   std::nullopt,
                                   Paint::Linear{{{0, kRed}, {1, kRed}}, 0, 0, 1, 0}});
  fill(list, Shape::Rect{0, 15, 4, 4}, kBlue);  // drawn once, untranslated
  px.paint(list);
  for (int x : {11, 31, 51, 71, 91}) {
    EXPECT_EQ(px.at(x, 6).r, 255) << x;  // every instance with the gradient
  }
  EXPECT_FALSE(px.painted(21, 6));
  EXPECT_TRUE(px.painted(1, 16));
  EXPECT_FALSE(px.painted(11, 16));
}

TEST(CanvasPaint, InstanceCountLimitsTheOffsets) {
  Pixels px(120, 20);
  DrawOps ops;
  ops.ops = {kBeginInstances, 3, 0,  0,  0, 0,  0, 0,  0,
             kInstancePoints, 0, 0,  10, 0, 20, 0, 99, 0,
             kFillRect,       0, 0,  5,  5, 0,  0, 0,  4294901760.0,
             kFillRect,       0, 10, 5,  5, 0,  0, 0,  4294901760.0};
  paint_canvas(px.cr(), ops);
  EXPECT_TRUE(px.painted(1, 1));
  EXPECT_TRUE(px.painted(11, 1));
  EXPECT_TRUE(px.painted(21, 1));
  EXPECT_FALSE(px.painted(100, 1));  // the fourth pair is beyond the count
  EXPECT_TRUE(px.painted(1, 11));    // the next command is drawn once
  EXPECT_FALSE(px.painted(11, 11));
}

TEST(CanvasPaint, ClipHoldsUntilItsRestore) {
  Pixels px(60, 60);
  DrawList list;
  list.save();
  list.clip(Shape::Ellipse{0, 0, 40, 40});
  fill(list, Shape::Rect{0, 0, 60, 60}, kRed);
  list.restore();
  fill(list, Shape::Rect{50, 50, 10, 10}, kBlue);
  px.paint(list);
  px.save_png("clip");
  EXPECT_TRUE(px.painted(20, 20));
  EXPECT_FALSE(px.painted(2, 2));    // outside the circle
  EXPECT_FALSE(px.painted(45, 20));  // outside the clip's box
  EXPECT_TRUE(px.painted(55, 55));   // after the restore
}

TEST(CanvasPaint, ClipOfALineUsesItsBoxAndAnEmptyPolygonClipsEverything) {
  Pixels px(60, 60);
  DrawList list;
  list.save();
  list.clip(Shape::Line{40, 40, 10, 10});
  fill(list, Shape::Rect{0, 0, 60, 60}, kRed);
  list.restore();
  list.save();
  list.clip(Shape::Polygon{});
  fill(list, Shape::Rect{0, 0, 60, 60}, kBlue);
  list.restore();
  px.paint(list);
  EXPECT_EQ(px.ink().x0, 10);
  EXPECT_EQ(px.ink().y1, 39);
  EXPECT_EQ(px.at(20, 20).b, 0);
}

TEST(CanvasPaint, TransformRotatesAroundTheOrigin) {
  Pixels px(60, 60);
  DrawList list;
  list.save();
  list.transform(0, 1, -1, 0, 50, 0);  // quarter turn, then 50 to the right
  fill(list, Shape::Rect{0, 0, 30, 10}, kRed);
  list.restore();
  px.paint(list);
  const auto ink = px.ink();
  EXPECT_EQ(ink.x0, 40);
  EXPECT_EQ(ink.x1, 49);
  EXPECT_EQ(ink.y0, 0);
  EXPECT_EQ(ink.y1, 29);
}

// Text placement: the ink of a centred text is centred on its anchor; a baseline-placed text has
// its ink above the anchor (the letters have no descenders).
TEST(CanvasPaint, TextAlignmentPlacesTheLayout) {
  core::DrawTextStyle style;
  style.family = "DejaVu Sans";
  style.size = 20;
  style.color = {0, 0, 0, 1};
  struct Case {
    core::TextHAlign h;
    core::TextVAlign v;
  };
  using H = core::TextHAlign;
  using V = core::TextVAlign;
  for (const Case c : {Case{H::Center, V::Center}, Case{H::Start, V::Baseline},
                       Case{H::End, V::Bottom}, Case{H::Start, V::Top}}) {
    const std::string code =
        std::to_string(static_cast<int>(c.h)) + std::to_string(static_cast<int>(c.v));
    SCOPED_TRACE(code);
    style.halign = c.h;
    style.valign = c.v;
    Pixels px(200, 100);
    DrawList list;
    list.text("HEXH", style, 100, 50);
    px.paint(list);
    px.save_png("text_" + code);
    const auto ink = px.ink(64);
    ASSERT_FALSE(ink.empty());
    switch (c.h) {
      case H::Start: EXPECT_NEAR(ink.x0, 101, 3); break;
      case H::Center: EXPECT_NEAR(ink.cx(), 100, 2.5); break;
      case H::End: EXPECT_NEAR(ink.x1, 99, 3); break;
    }
    switch (c.v) {
      case V::Top: EXPECT_GT(ink.y0, 50); break;
      case V::Center: EXPECT_NEAR(ink.cy(), 50, 4); break;  // logical box centred; capitals sit low
      case V::Baseline: EXPECT_NEAR(ink.y1, 49, 1.5); break;
      case V::Bottom: EXPECT_LT(ink.y1, 46); break;  // descent room below the capitals
    }
  }
}

TEST(CanvasPaint, TextFontAppliesToItsOwnCommand) {
  core::DrawTextStyle bold;
  bold.family = "DejaVu Sans";
  bold.size = 30;
  bold.weight = 6;
  bold.color = {0, 0, 0, 1};
  core::DrawTextStyle regular = bold;
  regular.weight.reset();
  auto dark_pixels = [](Pixels& px) {
    int n = 0;
    for (int y = 0; y < 50; ++y) {
      for (int x = 0; x < 200; ++x) n += px.alpha(x, y) > 128;
    }
    return n;
  };
  Pixels a(200, 50), b(200, 50), c(200, 50);
  DrawList bold_list, regular_list, after;
  bold_list.text("mmmm", bold, 0, 0);
  regular_list.text("mmmm", regular, 0, 0);
  after.text("", bold, 0, 0);
  after.text("mmmm", regular, 0, 0);
  a.paint(bold_list);
  b.paint(regular_list);
  c.paint(after);
  EXPECT_GT(dark_pixels(a), dark_pixels(b) * 5 / 4);
  EXPECT_EQ(dark_pixels(c), dark_pixels(b));
}

// A replay keeps one text layout for all its texts: each text still paints exactly as it does in
// a replay of its own, after font changes (family, weight, style, size) and under transforms set
// before it and undone after.
TEST(CanvasPaint, TextsOfOneListPaintAsEachOnItsOwn) {
  core::DrawTextStyle regular;
  regular.family = "DejaVu Sans";
  regular.size = 14;
  regular.color = {0, 0, 0, 1};
  core::DrawTextStyle bold = regular;
  bold.weight = 7;
  core::DrawTextStyle small = regular;
  small.size = 9;
  core::DrawTextStyle italic = regular;
  italic.italic = true;
  core::DrawTextStyle serif = regular;
  serif.family = "DejaVu Serif";
  serif.halign = core::TextHAlign::Center;
  serif.valign = core::TextVAlign::Center;
  struct Text {
    const char* text;
    const core::DrawTextStyle* style;
    double x, y;
    double scale, angle;  // a transform around the text: scale, then rotation (radians)
  };
  const Text texts[] = {
      {"Regular 123", &regular, 4, 4, 1, 0},    {"Bold 123", &bold, 4, 24, 1, 0},
      {"Regular again", &regular, 4, 44, 1, 0}, {"small", &small, 4, 64, 1, 0},
      {"scaled", &regular, 60, 40, 2, 0},       {"after", &regular, 4, 100, 1, 0},
      {"turned", &italic, 200, 60, 1, 0.5},     {"Serif", &serif, 300, 30, 1.5, 0},
      {"small again", &small, 200, 110, 1, 0},
  };
  auto add = [](DrawList& list, const Text& t) {
    const bool transformed = t.scale != 1 || t.angle != 0;
    if (transformed) {
      list.save();
      list.transform(t.scale * std::cos(t.angle), t.scale * std::sin(t.angle),
                     -t.scale * std::sin(t.angle), t.scale * std::cos(t.angle), 0, 0);
    }
    list.text(t.text, *t.style, t.x, t.y);
    if (transformed) list.restore();
  };
  Pixels together(400, 130), apart(400, 130);
  DrawList all;
  for (const Text& t : texts) add(all, t);
  together.paint(all);
  for (const Text& t : texts) {
    DrawList one;
    add(one, t);
    apart.paint(one);
  }
  together.save_png("texts_together");
  int differing = 0, inked = 0;
  for (int y = 0; y < 130; ++y) {
    for (int x = 0; x < 400; ++x) {
      const testing::Rgba a = together.at(x, y), b = apart.at(x, y);
      differing += a.r != b.r || a.g != b.g || a.b != b.b || a.a != b.a;
      inked += a.a > 0;
    }
  }
  EXPECT_GT(inked, 1000);
  EXPECT_EQ(differing, 0);
}

TEST(CanvasFont, WeightSteps) {
  struct Case {
    double weight;
    int pango;
  };
  const Case cases[] = {{0, 400},   {-5, 400},  {kNaN, 400}, {1, 200},    {100, 200}, {149, 200},
                        {150, 100}, {200, 100}, {400, 400},  {500, 500},  {700, 700}, {749, 700},
                        {750, 900}, {800, 900}, {850, 1000}, {900, 1000}, {1e9, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.weight);
    EXPECT_EQ(canvas_pango_weight(c.weight), c.pango);
  }
  PangoFontDescription* d = canvas_font_description("Serif", 500, true, 12.5);
  EXPECT_STREQ(pango_font_description_get_family(d), "Serif");
  EXPECT_EQ(pango_font_description_get_weight(d), 500);
  EXPECT_EQ(pango_font_description_get_style(d), PANGO_STYLE_ITALIC);
  EXPECT_TRUE(pango_font_description_get_size_is_absolute(d));
  EXPECT_EQ(pango_font_description_get_size(d), 12800);
  pango_font_description_free(d);
}

TEST(CanvasPathText, ParsesCommandsAndSkipsBrokenOnes) {
  struct Case {
    const char* text;
    PathBounds bounds;
    bool draws;
  };
  const Case cases[] = {
      {"M 0 0 L 10", {0, 0, 0, 0}, false},  // only the move
      {"M 0 0 L 10 0 Q 10 10 0 10 Z", {0, 0, 10, 10}, true},
      {"M 5 5 C 100 100 -50 -50 15 25", {5, 5, 10, 20}, true},  // control points excluded
      {"M 1 1 L x 5 L 20 20", {1, 1, 19, 19}, true},            // "L x 5" consumed, draws nothing
      {"m 1 1 l 20 20", {0, 0, 0, 0}, false},                   // lower case is not a command
      {"M\t2\n2\xc2\xa0L\xe2\x80\x83 30 2", {2, 2, 28, 0}, false},  // Unicode white space
      {"", {0, 0, 0, 0}, false},
      {"Z Z M NaN 3 L 4 5", {4, 3, 0, 2}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Pixels px(40, 40);
    cairo_set_line_width(px.cr(), 2);
    const PathBounds b = parse_path_text(px.cr(), c.text);
    EXPECT_EQ(b.x, c.bounds.x);
    EXPECT_EQ(b.y, c.bounds.y);
    EXPECT_EQ(b.width, c.bounds.width);
    EXPECT_EQ(b.height, c.bounds.height);
    cairo_stroke(px.cr());
    if (c.draws) {
      EXPECT_FALSE(px.ink().empty());
    }
  }
}

TEST(CanvasPaint, PointListSkipsBadPoints) {
  Pixels px(20, 20);
  DrawOps ops;
  ops.ops = {kFillPolygon, 1, 0, 0, 0, 0, 0, 0, 4294901760.0};
  ops.texts = {"0,0 10,0 bad 10,10 ,5"};
  paint_canvas(px.cr(), ops);
  EXPECT_TRUE(px.painted(8, 2));
  EXPECT_FALSE(px.painted(2, 8));  // the triangle's other side
  const auto ink = px.ink();
  EXPECT_EQ(ink.x1, 9);
  EXPECT_EQ(ink.y1, 9);
}

// The compiler writes paths and polygons as binary geometry; the replay must paint exactly what
// the text form of the same outline paints, pixel for pixel (the text form's numbers are the
// shortest round-trip decimals, so both hand cairo the same doubles).
TEST(CanvasPaint, BinaryGeometryPaintsAsTheTextFormDoes) {
  const double red = 4294901760.0;
  struct Case {
    const char* name;
    DrawCommand command;
    std::vector<double> text_ops;  // the same outline in the text form
    std::string text;
  };
  const std::vector<Case> cases = {
      {"polygon",
       DrawCommand::Fill{Shape::Polygon{{{3.5, 2}, {50, 10.25}, {12, 55}}}, kRed},
       {kFillPolygon, 1, 0, 0, 0, 0, 0, 0, red},
       "3.5,2 50,10.25 12,55"},
      {"stroked polygon",
       DrawCommand::Stroke{Shape::Polygon{{{5, 5}, {55, 5}, {30, 50}}}, StrokeStyle{.width = 3},
                           kRed},
       {kStrokePolygon, 1, 0, 0, 0, 0, 0, 3, red},
       "5,5 55,5 30,50"},
      {"curves",
       DrawCommand::Stroke{
           Shape::Path{Path{}.move_to(2, 30).quad_to(15, 0, 30, 30).cubic_to(40, 60, 50, 0, 58, 30),
                       0},
           StrokeStyle{.width = 2.5}, kRed},
       {kStrokePath, 1, 0, 0, 0, 0, 0, 2.5, red},
       "M 2 30 Q 15 0 30 30 C 40 60 50 0 58 30"},
      {"even-odd hole",
       DrawCommand::Fill{Shape::Path{Path{}
                                         .move_to(5, 5)
                                         .line_to(55, 5)
                                         .line_to(55, 55)
                                         .line_to(5, 55)
                                         .close()
                                         .move_to(20, 20)
                                         .line_to(40, 20)
                                         .line_to(40, 40)
                                         .line_to(20, 40)
                                         .close(),
                                     1},
                         kRed},
       {kFillPath, 1, 0, 0, 0, 0, 1, 0, red},
       "M 5 5 L 55 5 L 55 55 L 5 55 Z M 20 20 L 40 20 L 40 40 L 20 40 Z"},
      {"arc",
       DrawCommand::Fill{Shape::Path{Path{}.arc(30, 30, 20.5, 10, 300).close(), 0}, kRed},
       {},
       ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DrawList list;
    list.push(c.command);
    const DrawOps binary = render_drawing_list(list);
    ASSERT_TRUE(binary.texts.empty());
    DrawOps text{c.text_ops, {c.text}};
    if (text.ops.empty()) {
      // The arc's text form, written from the segments the path builder made.
      const auto& segments =
          c.command.get_if<DrawCommand::Fill>()->shape.get_if<Shape::Path>()->segments;
      std::string t;
      for (const core::PathSegment& s : segments.segments) {
        static constexpr const char* kLetters[] = {"M", "L", "Q", "C", "Z"};
        if (!t.empty()) t += ' ';
        t += kLetters[s.kind];
        for (std::size_t i = 0; i < verb_coordinates(s.kind); ++i) {
          t += ' ';
          append_number(t, s.values[i]);
        }
      }
      text = DrawOps{{kFillPath, 1, 0, 0, 0, 0, 0, 0, red}, {t}};
    }
    Pixels a(60, 60), b(60, 60);
    paint_canvas(a.cr(), binary);
    paint_canvas(b.cr(), text);
    ASSERT_FALSE(a.ink().empty());
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 60; ++x) {
        const auto p = a.at(x, y), q = b.at(x, y);
        ASSERT_TRUE(p.r == q.r && p.g == q.g && p.b == q.b && p.a == q.a) << x << "," << y;
      }
    }
  }
}

// A clip by binary geometry: an even-odd ring lets paint through only between its outlines.
TEST(CanvasPaint, GeometryClipFollowsItsOutlineAndRule) {
  Pixels px(60, 60);
  DrawList list;
  list.save();
  list.clip(Shape::Path{Path{}.arc(30, 30, 25, 0, 360).close().arc(30, 30, 10, 0, 360).close(), 1});
  fill(list, Shape::Rect{0, 0, 60, 60}, kRed);
  list.restore();
  fill(list, Shape::Rect{0, 0, 4, 4}, kBlue);  // after the restore: not clipped
  px.paint(list);
  EXPECT_TRUE(px.painted(30, 12));   // inside the ring
  EXPECT_FALSE(px.painted(30, 30));  // the hole
  EXPECT_FALSE(px.painted(57, 57));  // outside
  EXPECT_EQ(px.at(1, 1).b, 255);
}

GdkPixbuf* solid_pixbuf(int w, int h, std::uint32_t rgba) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, w, h);
  gdk_pixbuf_fill(p, rgba);
  return p;
}

TEST(CanvasPaint, ImagesComeFromTheLookupScaledIntoTheirRectangle) {
  GdkPixbuf* image = solid_pixbuf(10, 10, 0x0000ffff);
  int lookups = 0;
  const CanvasImageLookup lookup = [&](std::uint64_t id) -> GdkPixbuf* {
    ++lookups;
    return id == 7 ? GDK_PIXBUF(g_object_ref(image)) : nullptr;
  };
  Pixels px(60, 60);
  DrawList list;
  list.push(DrawCommand::Image{10, 10, 30, 20, 7, 1.0});
  list.push(DrawCommand::Image{0, 40, 20, 20, 8, 1.0});   // unknown id
  list.push(DrawCommand::Image{40, 40, 0, 20, 7, 1.0});   // no width: not even looked up
  list.push(DrawCommand::Image{45, 45, 10, 10, 7, 7.0});  // opacity clamped to 1
  px.paint(list, lookup);
  EXPECT_EQ(lookups, 3);
  EXPECT_EQ(px.at(11, 11).b, 255);
  EXPECT_EQ(px.at(38, 28).b, 255);
  EXPECT_FALSE(px.painted(43, 11));
  EXPECT_FALSE(px.painted(5, 45));
  EXPECT_EQ(px.alpha(50, 50), 255);
  EXPECT_EQ(G_OBJECT(image)->ref_count, 1u) << "a lookup reference leaked";
  g_object_unref(image);
}

// Input that cairo would refuse must not stop the rest of the list from painting.
TEST(CanvasPaint, BadValuesDrawNothingAndTheListGoesOn) {
  struct Case {
    const char* name;
    DrawCommand command;
  };
  const std::vector<Case> cases = {
      {"NaN rect", DrawCommand::Fill{Shape::Rect{kNaN, 0, 10, 10}, kRed}},
      {"infinite rect", DrawCommand::Fill{Shape::Rect{0, 0, kInf, kInf}, kRed}},
      {"NaN ellipse", DrawCommand::Fill{Shape::Ellipse{0, 0, kNaN, 10}, kRed}},
      {"zero ellipse stroke", DrawCommand::Stroke{Shape::Ellipse{5, 5, 0, 0}, {}, kRed}},
      {"NaN arc", DrawCommand::Stroke{Shape::Arc{kNaN, 90, 0, 0, 10, 10}, {}, kRed}},
      {"huge sweep", DrawCommand::Stroke{Shape::Arc{0, 1e300, 0, 0, 10, 10}, {}, kRed}},
      {"NaN rounded", DrawCommand::Fill{Shape::RoundedRect{kNaN, 0, 0, kInf, 10}, kRed}},
      {"negative dash",
       DrawCommand::Stroke{Shape::Line{0, 0, 10, 10}, StrokeStyle{.dash = {-1, 2}}, kRed}},
      {"zero dashes",
       DrawCommand::Stroke{Shape::Line{0, 0, 10, 10}, StrokeStyle{.dash = {0, 0}}, kRed}},
      {"NaN width",
       DrawCommand::Stroke{Shape::Line{0, 0, 10, 10}, StrokeStyle{.width = kNaN}, kRed}},
      {"singular transform", DrawCommand::Transform{0, 0, 0, 0, 0, 0}},
      {"NaN transform", DrawCommand::Transform{kNaN, 0, 0, 1, 0, 0}},
      {"NaN instance",
       DrawCommand::Instances{Shape::Rect{0, 0, 2, 2}, {{kNaN, 1}, {kInf, 0}}, std::nullopt, kRed}},
      {"NaN text size", DrawCommand::Text{"x", 0, 0, core::DrawTextStyle{.size = kNaN}}},
      {"negative text size", DrawCommand::Text{"x", 0, 0, core::DrawTextStyle{.size = -3}}},
      {"huge text size", DrawCommand::Text{"x", 0, 0, core::DrawTextStyle{.size = 1e300}}},
      {"NaN text position", DrawCommand::Text{"x", kNaN, kInf, core::DrawTextStyle{}}},
      {"text not UTF-8", DrawCommand::Text{"a\xff\xc3", 0, 0, core::DrawTextStyle{}}},
      {"NaN image", DrawCommand::Image{kNaN, 0, 10, 10, 1, kNaN}},
      {"NaN gradient",
       DrawCommand::Fill{Shape::Rect{0, 0, 10, 10}, Paint::Linear{{{kNaN, kRed}}, kNaN, 0, 1, 0}}},
      {"NaN polygon", DrawCommand::Fill{Shape::Polygon{{{kNaN, kNaN}, {kInf, 1}}}, kRed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pixels px(40, 40);
    DrawList list;
    list.push(c.command);
    fill(list, Shape::Rect{30, 30, 10, 10}, kBlue);
    px.paint(list, [](std::uint64_t) -> GdkPixbuf* { return nullptr; });
    EXPECT_EQ(px.status(), CAIRO_STATUS_SUCCESS);
    EXPECT_EQ(px.at(35, 35).b, 255);
  }
}

TEST(CanvasPaint, GarbageStreamsPaintWhatTheyCanAndNeverMore) {
  struct Case {
    const char* name;
    std::vector<double> ops;
    std::vector<std::string> texts;
    std::vector<std::uint8_t> verbs = {};
    std::vector<double> coordinates = {};
  };
  const double blue = 4278190335.0;
  const std::vector<std::uint8_t> square = {kVerbMove, kVerbLine, kVerbLine, kVerbLine, kVerbClose};
  const std::vector<double> corners = {0, 0, 40, 0, 40, 40, 0, 40};
  const std::vector<Case> cases = {
      {"unknown opcodes",
       {25,   1, 1, 1, 1, 1, 1, 1, 1, -5,    0, 0, 0, 0, 0, 0, 0, 0,
        kNaN, 0, 0, 0, 0, 0, 0, 0, 0, 1e300, 0, 0, 0, 0, 0, 0, 0, 0},
       {}},
      {"truncated group", {kFillRect, 0, 0, 40, 40, 0, 0}, {}},
      {"missing texts",
       {kFillPolygon, 1,   0, 0, 0, 0,  0, 0, blue, kFillPath,       1, 0, 0,  0, 0, 0, 0, blue,
        kDrawText,    0,   0, 0, 0, 12, 0, 0, blue, kSetStrokeStyle, 1, 1, 10, 0, 5, 0, 0, 0,
        kSetFont,     700, 1, 0, 0, 0,  0, 0, 0,    kSetGradient,    0, 0, 1,  0, 3, 0, 0, 0},
       {}},
      {"huge instance count", {kBeginInstances, 1e30, 0, 0, 0, 0, 0, 0, 0}, {}},
      {"colour out of range",
       {kFillRect, 0, 0, 10, 10, 0, 0, 0, -1e30, kFillRect, 0, 0, 10, 10, 0, 0, 0, kNaN},
       {}},
      // A geometry range must lie inside the lists; a walk stops where coordinates run out or at
      // a byte that is no verb, so that only the move before it is made (which draws nothing).
      {"geometry past the verbs", {kFillGeometry, 4, 2, 0, 0, 0, 0, 0, blue}, {}, square, corners},
      {"geometry count past the verbs",
       {kFillGeometry, 0, 6, 0, 0, 0, 0, 0, blue},
       {},
       square,
       corners},
      {"geometry past the coordinates",
       {kFillGeometry, 0, 5, 9, 0, 0, 0, 0, blue},
       {},
       square,
       corners},
      {"coordinates run out", {kFillGeometry, 0, 5, 0, 0, 0, 0, 0, blue}, {}, square, {0, 0, 40}},
      {"no verb",
       {kFillGeometry, 0, 3, 0, 0, 0, 0, 0, blue},
       {},
       {kVerbMove, 9, kVerbLine},
       corners},
      {"NaN range", {kStrokeGeometry, kNaN, kInf, -1, 0, 0, 0, 2, blue}, {}, square, corners},
      {"bad clip kinds",
       {kSave, 0, 0, 0,  0,  0,    0, 0, 0, kClip,    0, 0, 40, 40, 0, 1e300, 0, 0,
        kClip, 0, 0, 40, 40, kNaN, 1, 0, 0, kRestore, 0, 0, 0,  0,  0, 0,     0, 0},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Pixels px(40, 40);
    DrawOps ops{c.ops, c.texts, c.verbs, c.coordinates};
    paint_canvas(px.cr(), ops);
    EXPECT_EQ(px.status(), CAIRO_STATUS_SUCCESS);
    EXPECT_TRUE(px.ink().empty());
  }
}

// A grid of cells smaller than a pixel (a correlation grid of many symbols) is painted as one
// image of the pixels it covers, each cell's colour going over a pixel by the area it covers of it,
// with what comes before and after it (a clip, a transform, a fill on top) still in force. Square
// cells give the picture of painting them one at a time, up to the rounding of each fill. Cairo
// paints a rounded cell this small with far less than its area, so rounded cells are compared with
// the cells painted one at a time where each is many pixels large (at eight times the scale),
// brought down to the pixels: the same colours less what painting one by one loses where cells
// share a pixel.
TEST(CanvasPaint, FillsFinerThanAPixelPaintTheAreaTheyCover) {
  struct Case {
    const char* name;
    double device_scale;  // of the painted surface
    bool recorded;        // drawn into a record that is painted at the device scale later
    double radius;
    bool clipped;
    bool moved;          // under a translating and scaling transform
    double worst, mean;  // the largest and the mean difference of a channel, of 255
  };
  const std::vector<Case> cases = {
      {"rounded cells", 1, false, 2, false, false, 32, 9},
      {"rounded cells at scale 2", 2, false, 2, false, false, 32, 9},
      {"square cells, clipped", 1, false, 0, true, false, 24, 1.5},
      {"square cells recorded, painted at scale 2", 2, true, 0, true, false, 24, 1.5},
      {"square cells under a transform", 1, false, 0, false, true, 24, 1.5},
  };
  constexpr int kCells = 200, kSide = 100, kFine = 8;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<DrawList> lists;  // the commands, each in a list of its own
    auto push = [&lists](DrawCommand command) {
      lists.emplace_back();
      lists.back().push(std::move(command));
    };
    if (c.moved) push(DrawCommand::Transform{0.8, 0, 0, 0.9, 7.5, 3.25});
    if (c.clipped) push(DrawCommand::Clip{Shape::Rect{20.5, 10, 60, 70.5}});
    const double cell = 90.0 / kCells;
    for (int i = 0; i < kCells; ++i) {
      for (int j = 0; j < kCells; ++j) {
        const double r = std::sin(i * 0.37 + j * 0.11);
        const double alpha = std::fabs(r) * 0.78 + 0.12;
        const Color colour = r >= 0 ? Color{0.1, 0.6, 0.3, alpha} : Color{0.8, 0.2, 0.2, alpha};
        push(DrawCommand::Fill{
            Shape::RoundedRect{c.radius, 5 + i * cell, 5 + j * cell, cell * 0.9, cell * 0.7},
            colour});
      }
    }
    push(DrawCommand::Fill{Shape::Rect{40, 40, 10, 10}, kBlue});  // over the grid

    DrawList whole;
    for (const DrawList& l : lists) whole.push(l.commands.front());
    const int side = static_cast<int>(kSide * c.device_scale);
    const int k = c.radius > 0 ? kFine : 1;  // reference pixels a pixel, each way
    Pixels at_once(side, side), one_by_one(side * k, side * k);
    cairo_surface_set_device_scale(cairo_get_target(at_once.cr()), c.device_scale, c.device_scale);
    cairo_surface_set_device_scale(cairo_get_target(one_by_one.cr()), c.device_scale * k,
                                   c.device_scale * k);
    if (c.recorded) {
      cairo_surface_t* record = cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, nullptr);
      cairo_t* cr = cairo_create(record);
      paint_canvas(cr, render_drawing_list(whole), {}, c.device_scale);
      cairo_destroy(cr);
      cairo_set_source_surface(at_once.cr(), record, 0, 0);
      cairo_paint(at_once.cr());
      cairo_surface_destroy(record);
    } else {
      at_once.paint(whole);
    }
    // Cell by cell: the transform and the clip are state of the context, kept between the lists.
    for (const DrawList& l : lists) one_by_one.paint(l);
    ASSERT_EQ(at_once.status(), CAIRO_STATUS_SUCCESS);

    // Premultiplied channels, so that a faint pixel's colour counts as little as it shows.
    auto premultiplied = [](testing::Rgba p) {
      return std::array<double, 4>{p.r * p.a / 255.0, p.g * p.a / 255.0, p.b * p.a / 255.0,
                                   static_cast<double>(p.a)};
    };
    double total = 0, worst = 0;
    int inked = 0;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        std::array<double, 4> want{};
        for (int fy = 0; fy < k; ++fy) {
          for (int fx = 0; fx < k; ++fx) {
            const auto q = premultiplied(one_by_one.at(x * k + fx, y * k + fy));
            for (std::size_t i = 0; i < 4; ++i) want[i] += q[i] / (k * k);
          }
        }
        const auto got = premultiplied(at_once.at(x, y));
        double d = 0;
        for (std::size_t i = 0; i < 4; ++i) d = std::max(d, std::fabs(got[i] - want[i]));
        worst = std::max(worst, d);
        total += d;
        inked += want[3] > 0;
      }
    }
    EXPECT_GT(inked, side * side / 3);
    EXPECT_LE(worst, c.worst);
    EXPECT_LE(total / (side * side), c.mean);
    // The fill over the grid stays on top, and the clip cuts the grid.
    const int s = static_cast<int>(c.device_scale);
    if (!c.moved) {
      EXPECT_EQ(at_once.at(45 * s, 45 * s).b, 255);
      EXPECT_EQ(at_once.at(45 * s, 45 * s).a, 255);
    }
    if (c.clipped) {
      EXPECT_EQ(at_once.alpha(10 * s, 50 * s), 0);
      EXPECT_GT(at_once.alpha(30 * s, 50 * s), 0);
    }
  }
}
}  // namespace
}  // namespace lumo::support
