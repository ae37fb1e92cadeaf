/*
 * Checks the conversion of text runs and font styles into Pango markup and attribute lists, and of
 * shortcuts and colours into GTK accelerator names and CSS. Runs are half-open byte ranges into
 * UTF-8 text, so offsets count bytes and not characters. The markup and CSS tests compare complete
 * strings, which fixes the order and nesting of tags and attributes as well as their values. The
 * last test needs a display, because it asks a real button for its resolved colour.
 */
#include "lumo/support/styled_text.hpp"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <pango/pango.h>

#include <cmath>
#include <limits>

#include "non_finite.hpp"

namespace lumo::support {
namespace {

using core::Color;

using testing::kNaN;

// Makes a run over bytes start up to but not including end, with every style field at its default
// for the caller to change.
TextRun run(std::size_t start, std::size_t end) {
  TextRun r;
  r.start = start;
  r.end = end;
  return r;
}

TEST(StyledTextMarkup, Table) {
  TextRun red = run(3, 6);
  red.foreground = Color{1, 0, 0, 1};
  // A link's look is not implied by its target: colour and underline are set here by hand, and
  // quoted_link below, which has neither, gets only the anchor tag. The colour is cut down, 0.478
  // * 255 = 121.89 giving 79.
  TextRun link = run(0, 1);
  link.link = "u";
  link.foreground = Color{0, 0.478, 1, 1};
  link.underline = true;
  TextRun bold = run(0, 2);
  bold.font.weight = 6;
  // Pango sizes are in 1024ths of a point, so the base 13 * 1.5 * 1024 = 19968.
  TextRun scaled = run(0, 1);
  scaled.font.scale = 1.5;
  // With this kind the run's own size replaces the base before scaling: 20 * 0.5 * 1024 = 10240.
  TextRun custom = run(0, 1);
  custom.font.kind = 11;
  custom.font.size = 20;
  custom.font.scale = 0.5;
  // A NaN scale ends up as a size of 1024, one point, so the markup stays parseable.
  TextRun nan_scale = run(0, 1);
  nan_scale.font.scale = kNaN;
  TextRun everything = run(0, 1);
  everything.font.weight = 5;
  everything.font.italic = true;
  everything.underline = true;
  everything.strikethrough = true;
  // Out-of-range channels are clamped, giving 7fff00, and the alpha of 0 leaves no trace in the
  // markup.
  everything.background = Color{0.5, 2, -1, 0};
  everything.font.monospace = true;
  TextRun quoted_link = run(0, 1);
  quoted_link.link = "a\"><b>&";
  // A run that reaches past the text is dropped whole instead of being shortened, so the c at byte
  // 2 stays plain.
  TextRun past_end = run(2, 99);
  past_end.font.italic = true;
  // Byte 1 is the second half of the two-byte character, so applying this run would cut it apart
  // and produce invalid UTF-8.
  TextRun split = run(1, 2);
  split.font.italic = true;

  struct Case {
    const char* name;
    std::string text;
    std::vector<TextRun> runs;
    double base;
    std::string markup;
  };
  const std::vector<Case> cases = {
      {"escaping", "a < b & c\n\"'>", {}, 13, "a &lt; b &amp; c\n&quot;&#39;&gt;"},
      {"colour span", "an err here", {red}, 13, "an <span foreground=\"#ff0000\">err</span> here"},
      {"link", "x", {link}, 13, "<a href=\"u\"><span foreground=\"#0079ff\"><u>x</u></span></a>"},
      {"bold only", "ab", {bold}, 13, "<b>ab</b>"},
      {"scaled", "x", {scaled}, 13, "<span size=\"19968\">x</span>"},
      {"custom size", "x", {custom}, 13, "<span size=\"10240\">x</span>"},
      {"NaN scale", "x", {nan_scale}, 13, "<span size=\"1024\">x</span>"},
      {"all styles",
       "x",
       {everything},
       13,
       "<span background=\"#7fff00\" "
       "font_family=\"monospace\"><b><i><u><s>x</s></u></i></b></span>"},
      {"escaped link", "x", {quoted_link}, 13, "<a href=\"a&quot;&gt;&lt;b&gt;&amp;\">x</a>"},
      {"run past the end is plain", "abc", {past_end}, 13, "abc"},
      {"run inside a character is plain", "\xc3\xa9!", {split}, 13, "\xc3\xa9!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(styled_text_markup(c.text, c.runs, c.base), c.markup);
  }
}

TEST(ValidateRuns, MessagesOfTheFirstProblem) {
  struct Case {
    std::string text;
    std::vector<TextRun> runs;
    std::optional<std::string> message;
  };
  // Run numbers in the messages count from 0. Runs may touch, as 1..3 and 3..6 do, and an empty
  // run is valid even in an empty text. The accented letter takes bytes 1 and 2, which is why 0..2
  // splits it and 1..3 does not.
  const std::vector<Case> cases = {
      {"hello world", {run(0, 5), run(6, 11)}, std::nullopt},
      {"hello world",
       {run(0, 5), run(3, 8)},
       "run 1 starts at 3 but the previous run ends at 5 \u2014 runs must be ascending and "
       "non-overlapping"},
      {"hello", {run(0, 6)}, "run 0 ends at 6 but the text is 5 bytes"},
      {"hello", {run(0, 1), run(4, 2)}, "run 1 has an inverted range 4..2"},
      {"h\xc3\xa9llo", {run(0, 2)}, "run 0 range 0..2 splits a multi-byte character"},
      {"h\xc3\xa9llo", {run(1, 3), run(3, 6)}, std::nullopt},
      {"", {run(0, 0)}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(validate_runs(c.text, c.runs), c.message);
  }
}

TEST(NumberMarkup, SpanAttributes) {
  struct Case {
    const char* name;
    TextStyleRecord style;
    std::string markup;
  };
  // Both a family and monospace are set, and monospace takes precedence. The size is the custom
  // one, 11 * 1024 = 11264.
  TextStyleRecord mono12;
  mono12.code = 12;
  mono12.custom_family = "Inter";
  mono12.custom_size = 11;
  mono12.monospace = true;
  TextStyleRecord family;
  family.code = 12;
  family.custom_size = 9.5;
  family.custom_family = "A\"&<B";
  TextStyleRecord coloured;
  // Channels are rounded here, 127.5 up to 80, whereas the run markup above cuts 0.5 down to 7f.
  coloured.color = Color{1, 0.5, 0, 1};
  TextStyleRecord translucent;
  // An alpha below 1 becomes a separate 16-bit attribute, cut down from 0.5 * 65535 = 32767.5.
  translucent.color = Color{0, 0, 0, 0.5};
  translucent.italic = true;
  translucent.tabular = true;
  // The override replaces the weight that belongs to the code, 600 for code 4, with 900.
  TextStyleRecord heavy;
  heavy.code = 4;
  heavy.weight_override = 7;
  // A NaN size becomes 0, unlike a NaN scale in a run, which becomes one point.
  TextStyleRecord nan_size;
  nan_size.code = 11;
  nan_size.custom_size = kNaN;
  const std::vector<Case> cases = {
      {"code 4", TextStyleRecord{.code = 4}, "<span size=\"13312\" weight=\"600\">1</span>"},
      {"code 6", TextStyleRecord{.code = 6}, "<span size=\"13312\" weight=\"400\">1</span>"},
      {"override 7", heavy, "<span size=\"13312\" weight=\"900\">1</span>"},
      {"monospace wins", mono12,
       "<span font_family=\"monospace\" size=\"11264\" weight=\"400\">1</span>"},
      {"custom family escaped", family,
       "<span font_family=\"A&quot;&amp;&lt;B\" size=\"9728\" weight=\"400\">1</span>"},
      {"opaque colour", coloured,
       "<span size=\"13312\" weight=\"400\" foreground=\"#ff8000\">1</span>"},
      {"alpha", translucent,
       "<span size=\"13312\" weight=\"400\" style=\"italic\" font_features=\"tnum 1\" "
       "foreground=\"#000000\" alpha=\"32767\">1</span>"},
      {"NaN size", nan_size, "<span size=\"0\" weight=\"400\">1</span>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(number_markup("1", {}, c.style), c.markup);
    // The result is markup Pango accepts (a size of 0 is refused by Pango, as for any label).
    if (c.style.code != 11) {
      EXPECT_TRUE(pango_parse_markup(c.markup.c_str(), -1, 0, nullptr, nullptr, nullptr, nullptr));
    }
  }
  // Runs take the style's base size.
  TextRun scaled = run(0, 1);
  scaled.font.scale = 2;
  EXPECT_EQ(number_markup("x", {scaled}, TextStyleRecord{.code = 0}),
            "<span size=\"26624\" weight=\"400\"><span size=\"53248\">x</span></span>");
}

TEST(AcceleratorString, Table) {
  struct Case {
    Shortcut shortcut;
    const char* text;
  };
  // The four flags are primary, shift, alt and control, and the modifiers are written in that
  // order. Letters are lowered, and punctuation, Enter and accented letters take their GDK key
  // names. An empty key leaves the modifiers alone.
  const Case cases[] = {
      {{"S", true, true, false, false}, "<Primary><Shift>s"},
      {{"Backspace", false, false, false, true}, "<Control>Delete"},
      {{"Delete", false, false, false, false}, "Delete"},
      {{",", true, false, false, false}, "<Primary>comma"},
      {{"F5", false, false, false, false}, "F5"},
      {{"Enter", false, false, true, false}, "<Alt>Return"},
      {{"Space", false, false, false, false}, "space"},
      {{"7", false, false, false, false}, "7"},
      {{"\xc3\xa9", false, false, false, false}, "eacute"},
      {{"", true, false, false, false}, "<Primary>"},
      {{"Tab", true, true, true, true}, "<Primary><Shift><Alt><Control>Tab"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shortcut.key);
    EXPECT_EQ(accelerator_string(c.shortcut), c.text);
  }
}

TEST(ContrastingTextColor, PicksTheStrongerContrast) {
  struct Case {
    Color background;
    bool black;
  };
  // Alpha plays no part, so fully transparent white still gets black text. The last row shows that
  // channels outside the range and NaN still give a definite answer.
  const Case cases[] = {{{1, 1, 0, 1}, true},  {{0, 0, 1, 1}, false}, {{0.5, 0.5, 0.5, 1}, true},
                        {{0, 0, 0, 1}, false}, {{1, 1, 1, 0}, true},  {{kNaN, 2, -1, 1}, true}};
  for (const auto& c : cases) {
    const Color t = contrasting_text_color(c.background);
    EXPECT_EQ(t, c.black ? (Color{0, 0, 0, 1}) : (Color{1, 1, 1, 1}));
  }
  EXPECT_EQ(tint_css("ffff00", {1, 1, 0, 1}, "lumo-tint-ffff00"),
            "button.lumo-tint-ffff00 { background-image: image(#ffff00); color: #000000; }");
  EXPECT_EQ(color_key({0.5, 1.5, kNaN, 1}), "7fff00");
}

TEST(LabelAttributes, FontAndColourAttributes) {
  // The list and the string made from it both belong to the caller, so each is released once the
  // text has been copied. In that text 4294967295 is the largest unsigned index, which Pango uses
  // for a range that runs to the end of the text.
  auto attrs = [](const TextFont& font, const std::optional<Color>& color) {
    PangoAttrList* list = label_attr_list(font, color);
    gchar* text = pango_attr_list_to_string(list);
    std::string out = text;
    g_free(text);
    pango_attr_list_unref(list);
    return out;
  };
  TextFont semibold;
  semibold.kind = 4;
  EXPECT_EQ(attrs(semibold, Color{1, 0, 0, 1}),
            "0 4294967295 size 13312\n0 4294967295 weight semibold\n"
            "0 4294967295 foreground #ffff00000000");
  TextFont mono;
  mono.monospace = true;
  mono.italic = true;
  mono.tabular = true;
  // Weight 0 is a real weight, ultralight, and not a request for the default.
  mono.weight = 0;
  // Alpha 0 is written as 1, the smallest non-zero step.
  EXPECT_EQ(attrs(mono, Color{0, 0, 0, 0}),
            "0 4294967295 family \"monospace\"\n0 4294967295 size 13312\n"
            "0 4294967295 weight ultralight\n0 4294967295 style italic\n"
            "0 4294967295 font-features \"tnum 1\"\n0 4294967295 foreground #000000000000\n"
            "0 4294967295 foreground-alpha 1");
  // Without a colour no foreground attribute is added. The size is 7.5 * 1024 = 7680.
  TextFont custom;
  custom.kind = 12;
  custom.family = "Serif";
  custom.size = 7.5;
  custom.weight = 8;
  EXPECT_EQ(
      attrs(custom, std::nullopt),
      "0 4294967295 family \"Serif\"\n0 4294967295 size 7680\n0 4294967295 weight ultraheavy");
}

}  // namespace
}  // namespace lumo::support

namespace lumo::support {
namespace {

TEST(TintCss, OneRulePerColourAndTheRuleApplies) {
  // Widgets need a display, so the test is skipped instead of failing where there is none.
  if (!gtk_init_check()) GTEST_SKIP() << "no display";
  const core::Color blue{0, 0, 1, 1};
  const std::string key = color_key(blue);
  // The result is true only when the rule is newly added. This relies on no earlier test in the
  // process registering the same key; tint_css above only builds text.
  EXPECT_TRUE(ensure_tint_css(key, blue, "lumo-tint-" + key));
  EXPECT_FALSE(ensure_tint_css(key, blue, "lumo-tint-" + key));  // the second button shares it

  // New widgets start with a floating reference. Sinking it makes this test the owner, so the
  // unref at the end releases the button.
  GtkWidget* button = g_object_ref_sink(gtk_button_new_with_label("x"));
  gtk_widget_add_css_class(button, ("lumo-tint-" + key).c_str());
  GdkRGBA color;
  gtk_widget_get_color(button, &color);
  // Blue calls for white text. Black would give 0 in both channels checked here.
  EXPECT_EQ(color.red, 1.0f);  // white text on blue
  EXPECT_EQ(color.green, 1.0f);
  g_object_unref(button);
}

}  // namespace
}  // namespace lumo::support
