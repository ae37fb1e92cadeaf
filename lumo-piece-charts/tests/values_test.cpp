/*
 * Checks the value layer under the charts: parsing dates, turning values into display text and x
 * keys, compact storage for optional fields, lists and texts, easing time into progress, and
 * caching text measurements. Table-driven tests walk an array of cases and name the current row
 * with SCOPED_TRACE, so a failure points at its input. The box and channel tests establish that
 * copies are independent, and the mark record tests then check the same for a whole ChartSeries.
 * The measuring tests install a measurer through set_text_measurer, which feeds the cache they
 * count on, so they run on a thread of their own and finish by setting the measurer to null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "lumo/charts/boxed_optional.hpp"
#include "lumo/charts/chart_value.hpp"
#include "lumo/charts/easing.hpp"
#include "lumo/charts/resolve.hpp"
#include "lumo/charts/series.hpp"
#include "lumo/charts/text_measure.hpp"

namespace lumo::charts {
namespace {

TEST(ParseIsoDate, Table) {
  struct Case {
    std::string_view input;
    std::optional<double> expected;
  };
  // Results are seconds from 1970-01-01, negative before it. A time after "T" is dropped, so 21:00
  // on 1970-01-02 still gives 86400. The day is checked against 1 to 31 and not against the month:
  // 2023-02-31 passes and lands three days after 28 February, while day 32 is refused.
  const Case cases[] = {
      {"1970-01-02", 86400.0},
      {"1970-01-02T21:00:00Z", 86400.0},
      {"  1970-01-01 \t", 0.0},
      {"\xC2\xA0"
       "1970-01-01\xE3\x80\x80",
       0.0},  // no-break and ideographic spaces
      {"+1970-01-02", 86400.0},
      {"1969-12-31", -86400.0},
      {"2000-03-01", 951868800.0},
      {"2023-02-31", 1677801600.0},  // rolls over to 2023-03-03
      {"2023-03-03", 1677801600.0},
      {"-2023-01-01", std::nullopt},  // negative years are refused: the year is empty
      {"2023-13-01", std::nullopt},
      {"2023-00-01", std::nullopt},
      {"2023-01-00", std::nullopt},
      {"2023-01-32", std::nullopt},
      {"2023-01", std::nullopt},
      {"2023/01/01", std::nullopt},
      {"2023-01-01-05", std::nullopt},
      {"2023-+-01", std::nullopt},
      {"20x3-01-01", std::nullopt},
      {"99999999999999999999-01-01", std::nullopt},  // overflows 64 bits
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(parse_iso_date(c.input), c.expected);
  }
}

TEST(ParseIsoDate, HugeYearDoesNotOverflow) {
  // The year is the largest signed 64-bit integer, so it parses, unlike the 20-digit year in the
  // table above. A count of seconds kept in 64 signed bits tops out near 9.2e18, so a result above
  // 2.9e20 shows that the sum was not held in one.
  auto v = parse_iso_date("9223372036854775807-12-31");
  ASSERT_TRUE(v.has_value());
  EXPECT_GT(*v, 2.9e20);
}

TEST(ChartValueText, DisplayAndKey) {
  struct Case {
    double value;
    std::string_view display;
    std::string_view key;
  };
  // Display text spells numbers out without an exponent and drops a trailing ".0"; the key keeps
  // ".0" on whole numbers and switches to an exponent at the extremes. So 1e-4 stays "0.0001" in
  // both, but 1.5e-5 becomes "0.000015" for display and "1.5e-5" as a key. Both keep enough digits
  // to tell 0.1 + 0.2 from 0.3.
  const Case cases[] = {
      {2.0, "2", "2.0"},
      {0.5, "0.5", "0.5"},
      {86400.0, "86400", "86400.0"},
      {0.0, "0", "0.0"},
      {-3.25, "-3.25", "-3.25"},
      {1e16, "10000000000000000", "1e16"},
      {1.5e-5, "0.000015", "1.5e-5"},
      {1e-4, "0.0001", "0.0001"},
      {123456789012345.6, "123456789012345.6", "123456789012345.6"},
      {-2.5e20, "-250000000000000000000", "-2.5e20"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004"},
      {NAN, "NaN", "NaN"},
      {-INFINITY, "-inf", "-inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.display);
    EXPECT_EQ(display_text(ChartValue::of_number(c.value)), c.display);
    // The key is taken from a date while the display text comes from a number, so this also fixes
    // that a date's key is its plain count of seconds.
    EXPECT_EQ(x_key(ChartValue::of_date(c.value)), c.key);
  }
  EXPECT_EQ(display_text(ChartValue::of_text("AAPL")), "AAPL");
  // A text is its own key, and a key does not record the kind: the text "2.0" gets the same key as
  // the numeric value 2.0 in the table.
  EXPECT_EQ(x_key(ChartValue::of_text("2.0")), "2.0");
}

TEST(ChartValue, EqualityNeedsSameKindAndNaNNeverEqual) {
  EXPECT_EQ(ChartValue::of_number(1), ChartValue::of_number(1));
  EXPECT_NE(ChartValue::of_number(1), ChartValue::of_date(1));
  // NaN follows the floating-point rule and differs even from itself, so code that looks for
  // changes with this operator would see one on every comparison of a NaN value.
  EXPECT_NE(ChartValue::of_number(NAN), ChartValue::of_number(NAN));
  EXPECT_NE(ChartValue::of_text("1"), ChartValue::of_number(1));
}

TEST(BoxedOptional, ReadsAndWritesAsAnOptional) {
  BoxedOptional<std::string> a;
  EXPECT_FALSE(a);
  EXPECT_TRUE(a == std::nullopt);
  EXPECT_EQ(a.value_or("none"), "none");
  a = "text";  // from anything the value is made from
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(*a, "text");
  EXPECT_TRUE(a == std::string("text"));
  EXPECT_FALSE(a == std::string("other"));
  // The box must unwrap what it is given: assigning an empty std::optional has to leave it empty,
  // not holding something made from the optional.
  a = std::optional<std::string>{};  // an empty std::optional empties it
  EXPECT_FALSE(a);
  a = std::optional<std::string>{"from optional"};
  EXPECT_EQ(*a, "from optional");
  const std::optional<std::string> back = a;
  EXPECT_EQ(back, std::optional<std::string>{"from optional"});
  EXPECT_TRUE(a == back);
  EXPECT_FALSE(BoxedOptional<std::string>{} == back);
  EXPECT_TRUE(BoxedOptional<std::string>{} == std::optional<std::string>{});
  // The arguments go to the string's own constructor, here three times 'x', and replace the
  // earlier value.
  a.emplace(3, 'x');
  EXPECT_EQ(*a, "xxx");
  a->append("y");
  EXPECT_EQ(a.value_or(""), "xxxy");
  a = std::nullopt;
  EXPECT_FALSE(a);

  // Copies copy the value; a move hands it over.
  BoxedOptional<std::string> b = std::string("shared?");
  BoxedOptional<std::string> c = b;
  // The write goes through c only. If the two boxes shared storage, b would read "changed" as
  // well.
  c->assign("changed");
  EXPECT_EQ(*b, "shared?");
  EXPECT_FALSE(b == c);
  b = c;
  EXPECT_EQ(*b, "changed");
  EXPECT_TRUE(b == c);
  BoxedOptional<std::string> d = std::move(c);
  EXPECT_EQ(*d, "changed");
  b = BoxedOptional<std::string>{};
  EXPECT_FALSE(b);
}

// An absent channel is a mark in the value's kind: no channel value, whatever its kind, reads as
// absent, and writes of the channel or of its value keep presence as std::optional does.
TEST(OptionalChannel, ReadsAndWritesAsAnOptional) {
  OptionalChannel a;
  EXPECT_FALSE(a);
  EXPECT_TRUE(a == std::nullopt);
  EXPECT_THROW((void)a.value(), std::bad_optional_access);
  EXPECT_EQ(a.value_or(Channel{"none", {}}).name, "none");
  // Values that could be mistaken for "nothing there" if presence were judged by content: an empty
  // text, zero, NaN and a negative date. The long text covers storage outside the object.
  const ChartValue values[] = {ChartValue::of_text(""), ChartValue::of_text("a text over 14 bytes"),
                               ChartValue::of_number(0), ChartValue::of_number(NAN),
                               ChartValue::of_date(-1)};
  for (const ChartValue& v : values) {
    SCOPED_TRACE(display_text(v));
    a = Channel{"x", v};
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->value.kind, v.kind);
    // A NaN channel is not equal to a copy of itself, so that row is let through by the second
    // condition.
    EXPECT_TRUE((a == Channel{"x", v}) || std::isnan(v.number));
    const OptionalChannel copy = a;
    EXPECT_TRUE(copy.has_value());
    OptionalChannel moved = std::move(a);
    EXPECT_TRUE(moved.has_value());
    EXPECT_TRUE(a.has_value());  // NOLINT(bugprone-use-after-move): as std::optional leaves it
    a = std::nullopt;
    EXPECT_FALSE(a);
    // Copying an absent channel must carry the absent mark along and not produce a default
    // channel.
    EXPECT_FALSE(OptionalChannel(a).has_value());
  }
  a.emplace("n", ChartValue::of_number(2));
  EXPECT_EQ(a.value().value, ChartValue::of_number(2));
  // This replaces the whole value, including the kind that doubles as the presence mark, so the
  // channel must come out present and of the text kind.
  a->value = ChartValue::of_text("now a text");
  EXPECT_TRUE(a.has_value());
  const std::optional<Channel> back = a;
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->value, ChartValue::of_text("now a text"));
  EXPECT_TRUE(a == back);
  a = std::optional<Channel>{};
  EXPECT_FALSE(a);
  EXPECT_TRUE(a == std::optional<Channel>{});
  // Absent against present is unequal, whatever the present channel holds.
  EXPECT_FALSE(a == back);
  a.emplace();
  EXPECT_TRUE(a.has_value());  // a default channel is a number channel, present
  a.reset();
  EXPECT_FALSE(a);
}

// The small fields of a mark sit in the padding of their neighbours: a chart value's kind after its
// text, the record's kind, stacking and caps after the height rule. Writes of a neighbour leave
// them.
TEST(MarkRecord, SmallFieldsSurviveWritesOfTheirNeighbours) {
  // The starting record sets the small fields to chosen values, so that a neighbour's write
  // spilling over them would show up in the checks below.
  ChartSeries m = ChartSeries::line({"x", ChartValue::of_date(5)}, {"y", ChartValue::of_number(1)});
  m.cap = core::LineCap::Square;
  m.join = core::LineJoin::Round;
  m.curve = Interpolation::StepAfter;
  m.symbol = PointSymbol::Diamond;
  m.stack = StackMethod::Center;
  struct Write {
    const char* field;
    void (*apply)(ChartSeries&);
  };
  // The 14-byte texts take 15 bytes with their NUL, close to the 16 bytes of a ChartText, so a
  // write that runs too far would reach the kind stored behind them. The 40-byte text cannot fit
  // in the object at all and takes the other storage path.
  const Write writes[] = {
      {"height", [](ChartSeries& s) { s.height = {MarkDimension::Kind::Fixed, 3}; }},
      {"height copied", [](ChartSeries& s) { s.height = ChartSeries{}.height; }},
      {"width", [](ChartSeries& s) { s.width = MarkDimension{MarkDimension::Kind::Ratio, 0.5}; }},
      {"x text", [](ChartSeries& s) { s.x->value.text = "fourteen bytes"; }},
      {"x long text", [](ChartSeries& s) { s.x->value.text = std::string(40, 'x'); }},
      {"x name", [](ChartSeries& s) { s.x->name = ChartText("a name of 14 b"); }},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(w.field);
    // Every write starts from a fresh copy of m, so a failure belongs to the named field alone and
    // not to an earlier write.
    ChartSeries edited = m;
    w.apply(edited);
    EXPECT_EQ(edited.kind, SeriesKind::Line);
    EXPECT_EQ(edited.stack, StackMethod::Center);
    EXPECT_EQ(edited.cap, core::LineCap::Square);
    EXPECT_EQ(edited.join, core::LineJoin::Round);
    EXPECT_EQ(edited.curve, Interpolation::StepAfter);
    EXPECT_EQ(edited.symbol, PointSymbol::Diamond);
    // The writes to x replace its text or its name, never its kind or number, so the value remains
    // the date 5 even with a text stored beside it.
    EXPECT_EQ(edited.x->value.kind, ChartValue::Kind::Date);
    EXPECT_EQ(edited.x->value.number, 5);
    EXPECT_EQ(edited.y->value, ChartValue::of_number(1));
  }
  ChartSeries edited = m;
  edited.height = {MarkDimension::Kind::Inset, 2};
  EXPECT_EQ(edited.height.kind, MarkDimension::Kind::Inset);
  // An inset is taken off both sides: 10 - 2 * 2 = 6.
  EXPECT_EQ(edited.height.apply(10), 6);
}

TEST(BoxedContainer, ReadsAsItsContainerAndKeepsNoEmptyOne) {
  BoxedContainer<std::vector<double>> a;
  EXPECT_TRUE(a.empty());
  EXPECT_EQ(a.size(), 0u);
  // With nothing stored, begin() and end() must still form a valid empty range, so that a loop
  // over an unset list runs zero times.
  EXPECT_EQ(a.begin(), a.end());
  const std::vector<double>& none = a;
  EXPECT_TRUE(none.empty());
  a = {1, 2.5};
  EXPECT_EQ(a.size(), 2u);
  EXPECT_EQ(a, (std::vector<double>{1, 2.5}));
  std::vector<double> out;
  out = a;  // as the stroke style takes it
  EXPECT_EQ(out, (std::vector<double>{1, 2.5}));
  BoxedContainer<std::vector<double>> b = a;
  b = {3};
  EXPECT_EQ(a, (std::vector<double>{1, 2.5}));  // a copy owns its own list
  EXPECT_FALSE(a == b);
  // Assigning an empty vector must equal never having set one; otherwise two marks without a dash
  // could compare as different.
  b = std::vector<double>{};
  EXPECT_TRUE(b.empty());
  EXPECT_TRUE(b == BoxedContainer<std::vector<double>>{});
  BoxedContainer<std::vector<double>> c = std::move(a);
  EXPECT_EQ(c, (std::vector<double>{1, 2.5}));

  BoxedContainer<std::map<std::string, int>> fields;
  // Iterators may only be compared within one container, so on an unset box find() and end() have
  // to refer to the same empty map.
  EXPECT_EQ(fields.find("k"), fields.end());
  fields = std::map<std::string, int>{{"k", 1}};
  ASSERT_NE(fields.find("k"), fields.end());
  EXPECT_EQ(fields.find("k")->second, 1);
}

// Texts of every length around the in-place limit: their bytes, the NUL after them, copies,
// moves, comparison with the other kinds of text, and concatenation.
TEST(ChartText, KeepsTextsOfEveryLength) {
  // Lengths 14, 15 and 16 straddle the point where a text and its NUL stop fitting in the 16-byte
  // object; 301 bytes is far beyond it, and the empty text is the lower end.
  const std::string texts[] = {"",
                               "A",
                               "close",
                               std::string(14, 'x'),
                               std::string(15, 'y'),
                               std::string(16, 'z'),
                               std::string(300, 'w') + "!"};
  for (const std::string& t : texts) {
    SCOPED_TRACE(t.size());
    const ChartText c = t;
    EXPECT_EQ(c.size(), t.size());
    EXPECT_EQ(c.empty(), t.empty());
    EXPECT_EQ(c.view(), t);
    EXPECT_EQ(c.c_str()[t.size()], '\0');
    EXPECT_EQ(std::string(c.c_str()), t);
    EXPECT_EQ(c.str(), t);
    EXPECT_TRUE(c == t);
    EXPECT_TRUE(c == std::string_view(t));
    EXPECT_TRUE(c == t.c_str());
    // One extra byte must make the texts differ, so comparison cannot stop at the shorter length.
    EXPECT_FALSE(c == t + "-");
    EXPECT_EQ("<" + c + ">", "<" + t + ">");
    EXPECT_EQ(c + std::string("."), t + ".");
    ChartText copy = c;
    EXPECT_EQ(copy, c);
    ChartText moved = std::move(copy);
    EXPECT_EQ(moved, c);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
    // Assigns to a moved-from text, which must be usable again. The next assignments swap a text
    // of up to 301 bytes for a 5-byte one, crossing between the two kinds of storage.
    copy = moved;
    EXPECT_EQ(copy, t);
    moved = ChartText("short");
    EXPECT_EQ(moved, "short");
    copy = std::move(moved);
    EXPECT_EQ(copy, "short");
  }
  // A text that is a prefix of another sorts first.
  EXPECT_LT(ChartText("apple"), ChartText("apples"));
  EXPECT_LT(ChartText(std::string(20, 'a')), std::string(20, 'b'));
  // Hashing the same as std::string_view lets a hash computed from a plain view of the bytes match
  // that of the stored text.
  EXPECT_EQ(std::hash<ChartText>{}(ChartText("AAPL")), std::hash<std::string_view>{}("AAPL"));
  EXPECT_EQ(sizeof(ChartText), 16u);
}

// The rarely set fields of a mark are boxed: a copied record owns its own values, and equality
// still looks at them.
TEST(MarkRecord, CopiesOwnTheirBoxedFields) {
  // The upper bound of the range ends up in y_end, which is read back as 3 near the end of the
  // test.
  ChartSeries m = ChartSeries::with_y_range(
      ChartSeries::bar({"x", ChartValue::of_text("a")}, {"y", ChartValue::of_number(1)}),
      {"low", ChartValue::of_number(1)}, {"high", ChartValue::of_number(3)});
  m.label = ValueLabel{std::nullopt, "3", 0};
  m.identifier = "a-3";
  m.caption = "A";
  m.gradient = std::pair{Color{1, 0, 0, 1}, Color{0, 0, 1, 1}};
  m.group = Channel{"g", ChartValue::of_text("g1")};
  m.color = Color{0, 1, 0, 1};
  m.dash = {4, 2};
  m.fields = std::map<std::string, ChartValue>{{"volume", ChartValue::of_number(7)}};
  ChartSeries copy = m;
  EXPECT_TRUE(series_eq(m, copy));
  struct Edit {
    const char* field;
    void (*apply)(ChartSeries&);
  };
  // The edits mix writes inside a held value, replacement and clearing. Were a box shared between
  // copies, an inside write such as the one to y_end would change m along with the edited record,
  // and the check that they differ would fail.
  const Edit edits[] = {
      {"y_end", [](ChartSeries& s) { s.y_end->value.number = 4; }},
      {"label", [](ChartSeries& s) { s.label->text = "4"; }},
      {"identifier", [](ChartSeries& s) { *s.identifier = "a-4"; }},
      {"caption", [](ChartSeries& s) { s.caption.reset(); }},
      {"gradient", [](ChartSeries& s) { s.gradient->first.g = 1; }},
      {"group", [](ChartSeries& s) { s.group = std::nullopt; }},
      {"x_end", [](ChartSeries& s) { s.x_end = Channel{"x2", ChartValue::of_text("b")}; }},
      {"color", [](ChartSeries& s) { s.color->b = 1; }},
      {"dash", [](ChartSeries& s) { s.dash = {4, 3}; }},
      {"no dash", [](ChartSeries& s) { s.dash = std::vector<double>{}; }},
      {"fields", [](ChartSeries& s) { s.fields = std::map<std::string, ChartValue>{}; }},
      {"x name", [](ChartSeries& s) { s.x->name = "a much longer axis title"; }},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.field);
    ChartSeries edited = m;
    e.apply(edited);
    EXPECT_FALSE(series_eq(m, edited));
    EXPECT_TRUE(series_eq(m, copy));  // the original kept its values
  }
  // Reads the values directly, because comparing m with its copy would also succeed if both had
  // been changed together.
  EXPECT_DOUBLE_EQ(m.y_end->value.number, 3);
  EXPECT_EQ(m.label->text, "3");
  EXPECT_EQ(*m.identifier, "a-3");
  EXPECT_EQ(m.dash, (std::vector<double>{4, 2}));
  EXPECT_EQ(m.fields.find("volume")->second, ChartValue::of_number(7));
  ChartSeries moved = std::move(copy);
  EXPECT_TRUE(series_eq(m, moved));
}

TEST(EasingCurve, Values) {
  struct Case {
    EasingCurve curve;
    double t, d, expected;
  };
  // Time is clamped to the duration for the eased kinds: at half time EaseIn gives 0.5 * 0.5 =
  // 0.25 and EaseOut mirrors it, 1 - 0.25 = 0.75. A spring goes by its own first argument instead:
  // undamped with period 1 it follows 1 - cos(2 * pi * t), which is 2 at t = 0.5 and back to 0 at
  // t = 1. A zero there means it has already arrived.
  const Case cases[] = {
      {{EasingCurve::Kind::Linear}, 0.5, 1, 0.5},
      {{EasingCurve::Kind::Linear}, 2, 1, 1.0},
      {{EasingCurve::Kind::Linear}, -1, 1, 0.0},
      {{EasingCurve::Kind::EaseIn}, 0.5, 1, 0.25},
      {{EasingCurve::Kind::EaseOut}, 0.5, 1, 0.75},
      {{EasingCurve::Kind::EaseInOut}, 0.5, 1, 0.5},
      {{EasingCurve::Kind::EaseIn}, 0.3, 0, 1.0},   // zero duration finishes at once
      {EasingCurve::spring(0.6, 0.86), 0, 0, 0.0},  // spring ignores the duration
      {EasingCurve::spring(0, 0.5), 0.1, 1, 1.0},
      {EasingCurve::spring(1, 0), 0.5, 1, 2.0},  // undamped: 0..2 with the period
      {EasingCurve::spring(1, 0), 1.0, 1, 0.0},
      {EasingCurve::spring(1, -3), 0.5, 1, 2.0},  // negative damping counts as 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << static_cast<int>(c.curve.kind) << " t=" << c.t);
    EXPECT_NEAR(c.curve.value(c.t, c.d), c.expected, 1e-12);
  }
}

TEST(EasingCurve, CriticallyDampedSpringNeverOvershoots) {
  // Damping 1 is the boundary at which a spring still approaches its target from one side. The 400
  // steps cover 4 seconds, long after a 0.6 second response has settled, and each sample may not
  // fall below the one before.
  const EasingCurve curve = EasingCurve::spring(0.6, 1.0);
  double previous = 0;
  for (int i = 1; i <= 400; ++i) {
    const double v = curve.value(i * 0.01, 0.6);
    EXPECT_LE(v, 1.0);
    EXPECT_GE(v, previous);
    previous = v;
  }
  EXPECT_GT(previous, 0.999);
  // The chart's default spring overshoots on the way.
  double peak = 0;
  // The duration passed is 0 on purpose, as springs take no notice of it; 200 steps sample the
  // first 2 seconds.
  for (int i = 1; i <= 200; ++i)
    peak = std::max(peak, EasingCurve::spring(0.6, 0.3).value(i * 0.01, 0));
  EXPECT_GT(peak, 1.0);
}

TEST(AnimationSpec, Progress) {
  // The spec is in milliseconds but progress() takes seconds. The fields are a 1000 ms duration, a
  // 500 ms delay, one repeat (two runs in all) and autoreverse, so it ends at 0.5 + 2 * 1 = 2.5 s.
  // At 1.75 s, 1.25 s have run, which is a quarter into the second run.
  AnimationSpec spec{{EasingCurve::Kind::Linear}, 1000, 500, 1, 1};
  EXPECT_EQ(spec.progress(0.2), std::make_pair(false, 0.0));    // in the delay
  EXPECT_EQ(spec.progress(1.0), std::make_pair(false, 0.5));    // first iteration
  EXPECT_EQ(spec.progress(1.75), std::make_pair(false, 0.75));  // second runs backwards: 1 - 0.25
  EXPECT_EQ(spec.progress(3.0), std::make_pair(true, 0.0));  // odd repeat, autoreverse: ends at 0
  spec.autoreverse = 0;
  EXPECT_EQ(spec.progress(3.0), std::make_pair(true, 1.0));
  spec.duration_ms = 0;
  // 0.6 s is past the delay, so with no duration both runs are over at once and no division by
  // zero may leak into the result.
  EXPECT_EQ(spec.progress(0.6), std::make_pair(true, 1.0));
  // An unusable time counts as not started, so the answer is a plain 0 instead of NaN.
  EXPECT_EQ(spec.progress(NAN), std::make_pair(false, 0.0));
  AnimationSpec forever{{EasingCurve::Kind::Linear}, 1000, 0, -1, 0};
  // A repeat of -1 never finishes, and only the fraction of the current run matters. 0.25 is exact
  // in binary even after a million seconds, so exact equality is fine.
  EXPECT_EQ(forever.progress(1e6 + 0.25), std::make_pair(false, 0.25));
}

TEST(MeasureText, CachesAnswersButNotEstimates) {
  std::thread([] {
    int calls = 0;
    set_text_measurer(
        [&calls](std::string_view text, const FontSpec&) -> std::optional<TextMetrics> {
          // Counts the times the measurer is really asked; a lookup answered from the cache leaves
          // it unchanged.
          ++calls;
          if (text == "unknown") return std::nullopt;
          TextMetrics m;
          m.width = 42;
          return m;
        });
    const FontSpec font;
    EXPECT_EQ(measure_text("abc", font).width, 42);
    EXPECT_EQ(measure_text("abc", font).width, 42);
    EXPECT_EQ(calls, 1);
    FontSpec bold = font;
    bold.weight = core::FontWeight::Bold;
    (void)measure_text("abc", bold);  // another font is another entry
    EXPECT_EQ(calls, 2);
    // No answer: the estimate, asked again next time. 7 characters (one of them two bytes).
    EXPECT_DOUBLE_EQ(measure_text("unknown", font).width, 0.6 * 11 * 7);
    (void)measure_text("unknown", font);
    // Both lookups of "unknown" reached the measurer, taking the count from 2 to 4. Caching the
    // estimate would hide a real answer that becomes available later.
    EXPECT_EQ(calls, 4);
    // Width is counted per character and not per byte: three characters at 0.6 * 10 make 18,
    // although the text is four bytes long.
    EXPECT_DOUBLE_EQ(estimate_text_metrics("ab\u00e9", 10).width, 18);
    // Without an installed tree the tree measurer has no answer.
    set_text_measurer(tree_text_measurer());
    // "abc" was cached under the previous measurer, so getting the estimate here also shows that
    // old answers do not outlive a change of measurer.
    EXPECT_DOUBLE_EQ(measure_text("abc", font).height, 1.2 * 11);
    // The measurer set first captured the local count by reference, so none may stay installed
    // once this scope ends.
    set_text_measurer(nullptr);
  }).join();
}

// The cache is bounded: past its capacity the least recently used answer is dropped and measured
// again when it is asked for, while one that keeps being used stays.
TEST(MeasureText, CacheDropsTheLeastRecentlyUsed) {
  std::thread([] {
    std::map<std::string, int> calls;
    set_text_measurer([&calls](std::string_view text, const FontSpec&) {
      ++calls[std::string(text)];
      TextMetrics m;
      m.width = static_cast<double>(text.size());
      return std::optional<TextMetrics>(m);
    });
    const FontSpec font;
    (void)measure_text("kept", font);
    (void)measure_text("old", font);
    // With "kept" and "old" this makes two more texts than the cache holds, so two must go. "kept"
    // is used again every 100 labels, which leaves "old" as the first to be dropped.
    for (std::size_t i = 0; i < kTextMeasureCacheCapacity; ++i) {
      (void)measure_text("label " + std::to_string(i), font);
      if (i % 100 == 0) (void)measure_text("kept", font);
    }
    EXPECT_EQ(text_measure_cache_size(), kTextMeasureCacheCapacity);
    EXPECT_EQ(measure_text("kept", font).width, 4);
    // Still 1 after the whole loop: the repeated lookups were cache hits that also renewed its
    // place.
    EXPECT_EQ(calls["kept"], 1);
    EXPECT_EQ(measure_text("old", font).width, 3);  // dropped, measured again
    EXPECT_EQ(calls["old"], 2);
    // Measuring "old" again brought it back in at the cost of another entry, so the size stays at
    // the capacity.
    EXPECT_EQ(text_measure_cache_size(), kTextMeasureCacheCapacity);
    // Family absent and family "" are different fonts.
    FontSpec empty_family = font;
    empty_family.family = "";
    (void)measure_text("kept", empty_family);
    EXPECT_EQ(calls["kept"], 2);
    set_text_measurer(nullptr);
    // Removing the measurer empties the cache too, since its answers came from that measurer.
    EXPECT_EQ(text_measure_cache_size(), 0u);
  }).join();
}

}  // namespace
}  // namespace lumo::charts
