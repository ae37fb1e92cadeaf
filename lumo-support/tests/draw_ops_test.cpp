/*
 * Checks how render_drawing_list flattens a DrawList into a DrawOps, and how the small number,
 * gradient and dash texts beside it are written and read back. The ops stream is a run of
 * fixed-width records of doubles, each starting with an opcode; strings, path verbs and
 * coordinates go into separate lists, and geometry records point into the last two by start and
 * count. The tests cut the stream up with opcodes and op_at and compare whole records exactly, so
 * a word that moves, or a new non-zero word, shows up as a failure. State records such as fonts,
 * gradients and stroke styles are expected directly before the drawing record they affect.
 */
#include "lumo/support/draw_ops.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "non_finite.hpp"

namespace lumo::support {
namespace {

using core::Color;
using core::DrawCommand;
using core::DrawList;
using core::Paint;
using core::Path;
using core::Shape;
using core::StrokeStyle;

using testing::kInf;
using testing::kNaN;

// Steps by kOpWords and keeps the first word of each record, so the result is the order of
// operations without their arguments.
std::vector<int> opcodes(const DrawOps& ops) {
  std::vector<int> out;
  for (std::size_t i = 0; i < ops.ops.size(); i += kOpWords)
    out.push_back(static_cast<int>(ops.ops[i]));
  return out;
}

// Copies the first nine words of record n, which begins at n * kOpWords. Nothing checks the range,
// so record n has to exist; tests compare the opcodes or know the count first.
std::array<double, 9> op_at(const DrawOps& ops, std::size_t n) {
  std::array<double, 9> a{};
  std::copy_n(ops.ops.begin() + static_cast<std::ptrdiff_t>(n * kOpWords), 9, a.begin());
  return a;
}

// Each number is written and then parsed again, and the result must be the same double, not merely
// a near one. This is what lets 0.1 be written as three characters.
TEST(AppendNumber, ShortestFixedForm) {
  struct Case {
    double in;
    const char* out;
  };
  // No exponent appears at either end of the scale: 1e21 is spelled out as 22 digits and 1.5e-7 as
  // 0.00000015.
  const Case cases[] = {{12.0, "12"},
                        {0.5, "0.5"},
                        {-3.25, "-3.25"},
                        {0.1, "0.1"},
                        {1e21, "1000000000000000000000"},
                        {1.5e-7, "0.00000015"},
                        {kNaN, "NaN"},
                        {kInf, "inf"},
                        {-kInf, "-inf"},
                        {0.0, "0"}};
  for (const auto& c : cases) {
    // The string starts empty for each case because append_number adds to what is already there.
    std::string s;
    append_number(s, c.in);
    EXPECT_EQ(s, c.out);
    double back = 0;
    ASSERT_TRUE(parse_number(s, back)) << s;
    // NaN compares unequal even to itself, so the equality check below would fail for a correct
    // round trip.
    if (std::isnan(c.in)) {
      EXPECT_TRUE(std::isnan(back));
    } else {
      EXPECT_EQ(back, c.in);
    }
  }
}

TEST(ParseNumber, AcceptsOnlyWholeDecimalTokens) {
  struct Case {
    const char* in;
    bool ok;
    double value;
  };
  // Numbers beyond the range of a double are still accepted: 1e400 becomes infinity with its sign
  // kept, and 1e-400 becomes 0. One leading plus is allowed, but a sign without digits, a second
  // sign, spaces on either side, a comma or a hex prefix rejects the whole token.
  const Case cases[] = {
      {"1", true, 1},        {"+2.5", true, 2.5},     {"-4", true, -4},    {"1e3", true, 1000},
      {"1e400", true, kInf}, {"-1e400", true, -kInf}, {"1e-400", true, 0}, {"inf", true, kInf},
      {"", false, 0},        {"+", false, 0},         {"+-1", false, 0},   {" 1", false, 0},
      {"1 ", false, 0},      {"1,2", false, 0},       {"0x10", false, 0},  {"abc", false, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    // -99 is not an expected value in the table, so an accepted token that leaves v untouched
    // fails. For rejected tokens v is not examined.
    double v = -99;
    EXPECT_EQ(parse_number(c.in, v), c.ok);
    if (c.ok) {
      EXPECT_EQ(v, c.value);
    }
  }
  double v = 0;
  EXPECT_TRUE(parse_number("NaN", v));
  EXPECT_TRUE(std::isnan(v));
}

TEST(DrawOpsEncodings, GeometryOfPathsAndPolygonsTextsOfStopsAndDashes) {
  DrawList list;
  list.push(
      DrawCommand::Fill{Shape::Path{Path{}.move_to(0, 0).line_to(10.5, 0).close(), 0}, Color{}});
  // Three points become four verbs, a move, two lines and a close, but only six coordinates, since
  // a close carries none.
  list.push(DrawCommand::Fill{Shape::Polygon{{{0, 0}, {10, 0}, {10, 5}}}, Color{}});
  list.push(
      DrawCommand::Fill{Shape::Rect{0, 0, 1, 1},
                        Paint::Linear{{{0.5, {1, 0, 0, 1}}, {1, {0, 0, 0.5, 0}}}, 0, 0, 1, 0}});
  list.push(DrawCommand::Stroke{
      Shape::Path{Path{}.move_to(1, 2).quad_to(3, 4, 5, 6).cubic_to(7, 8, 9, 10, 11, 12), 1},
      StrokeStyle{.dash = {4, 2.5}, .width = 2, .cap = core::LineCap::Round}, Color{}});
  const DrawOps ops = render_drawing_list(list);
  EXPECT_EQ(opcodes(ops), (std::vector<int>{kFillGeometry, kFillGeometry, kSetGradient, kFillRect,
                                            kSetStrokeStyle, kStrokeGeometry}));
  // Paths and polygons take no text: their verbs and coordinates follow each other in the
  // geometry lists, each operation naming its first verb, verb count and first coordinate.
  EXPECT_EQ(ops.texts, (std::vector<std::string>{"0.5,ffff0000 1,0000007f", "4 2.5"}));
  EXPECT_EQ(ops.verbs, (std::vector<std::uint8_t>{kVerbMove, kVerbLine, kVerbClose,  // path
                                                  kVerbMove, kVerbLine, kVerbLine, kVerbClose,
                                                  kVerbMove, kVerbQuad, kVerbCubic}));
  EXPECT_EQ(ops.coordinates, (std::vector<double>{0, 0, 10.5, 0,         // path
                                                  0, 0, 10,   0, 10, 5,  // polygon
                                                  1, 2, 3,    4, 5,  6, 7, 8, 9, 10, 11, 12}));
  // 4278190080 is 0xff000000, the opaque black of a default Color.
  EXPECT_EQ(op_at(ops, 0),
            (std::array<double, 9>{kFillGeometry, 0, 3, 0, 0, 0, 0, 0, 4278190080.0}));
  // The path before it used three verbs and four coordinates, so the polygon starts at verb 3 and
  // coordinate 4.
  EXPECT_EQ(op_at(ops, 1),
            (std::array<double, 9>{kFillGeometry, 3, 4, 4, 0, 0, 0, 0, 4278190080.0}));
  // Gradient fills paint over opaque white; the gradient words carry its geometry.
  EXPECT_EQ(op_at(ops, 2), (std::array<double, 9>{kSetGradient, 0, 0, 1, 0, 2, 0, 0, 0}));
  EXPECT_EQ(op_at(ops, 3)[8], 4294967295.0);
  EXPECT_EQ(op_at(ops, 4), (std::array<double, 9>{kSetStrokeStyle, 1, 0, 10, 0, 2, 0, 0, 0}));
  // The start values add up over the earlier shapes: 3 + 4 = 7 verbs and 4 + 6 = 10 coordinates.
  // Word 7 is the stroke width and word 8 the packed colour.
  EXPECT_EQ(op_at(ops, 5),
            (std::array<double, 9>{kStrokeGeometry, 7, 3, 10, 0, 0, 1, 2, 4278190080.0}));
}

TEST(DrawOpsCompile, CommandTable) {
  struct Case {
    const char* name;
    DrawCommand command;
    std::vector<int> ops;
    std::vector<std::string> texts;
  };
  // A style left at its defaults needs no kSetFont record; changing just the slant or the family
  // brings one in, along with a family text that is empty when no family was given.
  core::DrawTextStyle plain;
  core::DrawTextStyle italic;
  italic.italic = true;
  core::DrawTextStyle family;
  // The control characters 0x1f and 0x1e inside a family name come out as spaces.
  family.family = std::string("Deja\x1fVu\x1eSans");
  family.weight = 4;
  // Width travels in the drawing record itself, so a stroke that differs only in width emits no
  // kSetStrokeStyle. A changed miter limit does, with an empty text where the dashes would be.
  const StrokeStyle plain_stroke{.width = 3};
  const StrokeStyle limit_stroke{.width = 3, .miter_limit = 10.5};
  // Filling a line or an arc turns into a stroke operation. An instance command without positions
  // emits nothing at all, not even the gradient of its paint.
  const std::vector<Case> cases = {
      {"default text", DrawCommand::Text{"hi", 1, 2, plain}, {kDrawText}, {"hi"}},
      {"italic text", DrawCommand::Text{"hi", 1, 2, italic}, {kSetFont, kDrawText}, {"", "hi"}},
      {"family text",
       DrawCommand::Text{"x", 0, 0, family},
       {kSetFont, kDrawText},
       {"Deja Vu Sans", "x"}},
      {"filled line", DrawCommand::Fill{Shape::Line{0, 0, 1, 1}, Color{}}, {kStrokeLine}, {}},
      {"filled arc", DrawCommand::Fill{Shape::Arc{0, 90, 0, 0, 4, 4}, Color{}}, {kStrokeArc}, {}},
      {"default stroke",
       DrawCommand::Stroke{Shape::Rect{}, plain_stroke, Color{}},
       {kStrokeRect},
       {}},
      {"miter 10.5",
       DrawCommand::Stroke{Shape::Ellipse{}, limit_stroke, Color{}},
       {kSetStrokeStyle, kStrokeEllipse},
       {""}},
      {"no instances",
       DrawCommand::Instances{
           Shape::Rect{}, {}, std::nullopt, Paint::Radial{{{0, Color{}}}, 0.5, 0.5, 0.5}},
       {},
       {}},
      {"image", DrawCommand::Image{1, 2, 3, 4, 77, 0.5}, {kDrawImage}, {}},
      {"save", DrawCommand::Save{}, {kSave}, {}},
      {"restore", DrawCommand::Restore{}, {kRestore}, {}},
      {"transform", DrawCommand::Transform{}, {kTransform}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DrawList list;
    list.push(c.command);
    const DrawOps ops = render_drawing_list(list);
    EXPECT_EQ(opcodes(ops), c.ops);
    EXPECT_EQ(ops.texts, c.texts);
  }

  DrawList weighted;
  weighted.text("x", family, 0, 0);
  EXPECT_EQ(op_at(render_drawing_list(weighted), 0)[1], 500);  // code 4 is weight 500

  DrawList filled_line;
  filled_line.push(DrawCommand::Fill{Shape::Line{0, 0, 1, 1}, Color{}});
  EXPECT_EQ(op_at(render_drawing_list(filled_line), 0)[7], 0);  // stroked with width 0
}

TEST(DrawOpsCompile, TextWordsAndPackedColours) {
  core::DrawTextStyle style;
  style.size = 14;
  style.halign = core::TextHAlign::Center;
  style.valign = core::TextVAlign::Baseline;
  style.color = {0.5, 0.5, 0.5, 1};
  DrawList list;
  list.text("t", style, 3, 4);
  // Word 6 packs both alignments as horizontal * 4 + vertical, here 1 * 4 + 2 = 6. The grey shows
  // the same cut as above, 127.5 to 0x7f.
  EXPECT_EQ(op_at(render_drawing_list(list), 0),
            (std::array<double, 9>{kDrawText, 3, 4, 0, 0, 14, 6, 0, 0xff7f7f7fu}));

  struct Case {
    Color color;
    std::uint32_t packed;
  };
  // Channels are clamped to 0..1 first, with NaN counting as 0, so {2, -1, NaN} packs as ff0000.
  // Colour is not multiplied by alpha: blue with alpha 0 keeps its ff.
  const Case cases[] = {{{0.5, 0.5, 0.5, 1}, 0xff7f7f7f},
                        {{2, -1, kNaN, 1}, 0xffff0000},
                        {{0, 0, 1, 0}, 0x000000ff},
                        {{1, 1, 1, kInf}, 0xffffffff}};
  for (const auto& c : cases) EXPECT_EQ(pack_argb(c.color), c.packed);
}

TEST(DrawOpsCompile, InstancesCarryPositionsFourPerOperation) {
  DrawList list;
  list.push(DrawCommand::Instances{
      Shape::Rect{0, 0, 2, 2}, {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}}, std::nullopt, Color{}});
  const DrawOps ops = render_drawing_list(list);
  EXPECT_EQ(opcodes(ops),
            (std::vector<int>{kBeginInstances, kInstancePoints, kInstancePoints, kFillRect}));
  // The first record holds the true number of positions. Five positions at four per record take
  // two records, and this count tells the last one's padding from real points at 0, 0.
  EXPECT_EQ(op_at(ops, 0)[1], 5);
  EXPECT_EQ(op_at(ops, 1), (std::array<double, 9>{kInstancePoints, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(op_at(ops, 2), (std::array<double, 9>{kInstancePoints, 9, 10, 0, 0, 0, 0, 0, 0}));

  DrawList stroked;
  stroked.push(DrawCommand::Instances{Shape::Ellipse{0, 0, 2, 2},
                                      {{1, 1}},
                                      StrokeStyle{.width = 2, .join = core::LineJoin::Round},
                                      Color{}});
  EXPECT_EQ(opcodes(render_drawing_list(stroked)),
            (std::vector<int>{kBeginInstances, kInstancePoints, kSetStrokeStyle, kStrokeEllipse}));
}

TEST(DrawOpsCompile, ClipKinds) {
  DrawList list;
  // A line clips to its bounding box: the smaller ends 4 and 2 become the origin, and the
  // distances 10 - 4 = 6 and 20 - 2 = 18 the size.
  list.clip(Shape::Line{10, 20, 4, 2});
  // The NaN end is ignored in favour of the other one, so the box sits at x 3 with width 0 while y
  // still spans 1 to 5.
  list.clip(Shape::Line{kNaN, 5, 3, 1});
  // The two angles are dropped and the arc clips to its whole box.
  list.clip(Shape::Arc{0, 90, 1, 2, 3, 4});
  list.clip(Shape::RoundedRect{6, 1, 2, 3, 4});
  list.clip(Shape::Ellipse{1, 2, 3, 4});
  list.clip(Shape::Polygon{{{1, 1}}});
  list.clip(Shape::Path{Path{}.move_to(1, 1), 1});
  const DrawOps ops = render_drawing_list(list);
  EXPECT_EQ(op_at(ops, 0), (std::array<double, 9>{kClip, 4, 2, 6, 18, 0, kClipRect, 0, 0}));
  EXPECT_EQ(op_at(ops, 1), (std::array<double, 9>{kClip, 3, 1, 0, 4, 0, kClipRect, 0, 0}));
  EXPECT_EQ(op_at(ops, 2), (std::array<double, 9>{kClip, 1, 2, 3, 4, 0, kClipRect, 0, 0}));
  EXPECT_EQ(op_at(ops, 3), (std::array<double, 9>{kClip, 1, 2, 3, 4, 6, kClipRoundedRect, 0, 0}));
  EXPECT_EQ(op_at(ops, 4)[6], kClipEllipse);
  // Even a single point is closed, which makes two verbs, so the path after it starts at verb 2
  // and coordinate 2.
  EXPECT_EQ(op_at(ops, 5), (std::array<double, 9>{kClip, 0, 2, 0, 0, 0, kClipGeometry, 0, 0}));
  EXPECT_EQ(op_at(ops, 6), (std::array<double, 9>{kClip, 2, 1, 2, 0, 1, kClipGeometry, 0, 0}));
  EXPECT_TRUE(ops.texts.empty());
  EXPECT_EQ(ops.verbs, (std::vector<std::uint8_t>{kVerbMove, kVerbClose, kVerbMove}));
  EXPECT_EQ(ops.coordinates, (std::vector<double>{1, 1, 1, 1}));
}

TEST(DrawOpsCompile, EmptyListHasNothing) {
  const DrawOps ops = render_drawing_list(DrawList{});
  EXPECT_TRUE(ops.ops.empty());
  EXPECT_TRUE(ops.texts.empty());
  EXPECT_TRUE(ops.verbs.empty());
  EXPECT_TRUE(ops.coordinates.empty());
}

TEST(DrawOpsReading, AlignmentStopsAndDashes) {
  struct Align {
    double in;
    int h, v;
  };
  // The code is rounded to the nearest integer and held to 0..11, then split by 4: 5.5 becomes 6,
  // giving 1 and 2, while 12 and 1e300 both become 11, giving 2 and 3. NaN counts as 0.
  const Align aligns[] = {{0, 0, 0},  {5, 1, 1},   {6, 1, 2},   {11, 2, 3},   {12, 2, 3},
                          {-3, 0, 0}, {5.5, 1, 2}, {4.4, 1, 0}, {kNaN, 0, 0}, {1e300, 2, 3}};
  for (const auto& a : aligns) {
    SCOPED_TRACE(a.in);
    EXPECT_EQ(decode_text_alignment(a.in), (std::pair<int, int>{a.h, a.v}));
  }

  // A malformed entry is skipped without ending the list. Only the first entry and 1,+FF survive;
  // the others lack a comma, an offset or a colour, have an unreadable offset, a negative colour,
  // or a colour wider than 32 bits.
  const auto stops =
      parse_gradient_stops("0.5,ffff0000  bad 1,+FF 0.2, ,1 x,1 0.7,-1 0.9,1ffffffff");
  ASSERT_EQ(stops.size(), 2u);
  EXPECT_EQ(stops[0].offset, 0.5);
  EXPECT_EQ(stops[0].argb, 0xffff0000u);
  EXPECT_EQ(stops[1].offset, 1);
  EXPECT_EQ(stops[1].argb, 0xffu);

  // The unreadable x is left out and the lengths after it are kept.
  EXPECT_EQ(parse_dash_list("4 2  x 1.5"), (std::vector<double>{4, 2, 1.5}));
  EXPECT_TRUE(parse_dash_list("").empty());
}

}  // namespace
}  // namespace lumo::support
