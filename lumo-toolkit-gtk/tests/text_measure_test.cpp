/*
 * Checks how numeric font weights map to weight classes and face names, how a Pango font
 * description is built from family, weight, slant and size, and what the measuring calls report
 * for one line of text. Many checks compare two measurements with each other, such as bold against
 * regular, so they do not depend on exact extents. The measuring and family tests expect DejaVu
 * Sans to be installed; with a substitute font the cap height or the family lookup would fail.
 */
#include "text_measure.hpp"

#include <gtest/gtest.h>
#include <pango/pango.h>

#include <cmath>

namespace lumo::gtk {
namespace {

TEST(WeightClass, Boundaries) {
  struct Case {
    std::uint16_t weight;
    FontWeight cls;
  };
  // The class limits lie halfway between the hundreds: 149 still gives 0 and 150 gives 1, 749
  // gives 6 and 750 gives 7. Both ends are open, so 0 shares the lowest class and 65535 the
  // highest.
  const Case cases[] = {{0, 0},   {100, 0}, {149, 0}, {150, 1}, {249, 1},  {250, 2},  {350, 3},
                        {380, 3}, {449, 3}, {450, 4}, {549, 4}, {550, 5},  {650, 6},  {749, 6},
                        {750, 7}, {849, 7}, {850, 8}, {900, 8}, {1000, 8}, {65535, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.weight);
    EXPECT_EQ(weight_class(c.weight), c.cls);
  }
  EXPECT_EQ(weight_face_name(6, true), "Bold Italic");
  EXPECT_EQ(weight_face_name(0, false), "Ultra Light");
  EXPECT_EQ(weight_face_name(1, false), "Thin");
  EXPECT_EQ(weight_face_name(weight_class(380), false), "Regular");
}

TEST(FontDescription, WeightStyleAndAbsoluteSize) {
  struct Case {
    double weight;
    int pango;
  };
  // A weight of zero or less selects 400, while positive weights are clamped to 100 through 1000:
  // 50 becomes 100 and 5000 becomes 1000.
  const Case cases[] = {{0, 400}, {-1, 400}, {100, 100}, {900, 900}, {50, 100}, {5000, 1000}};
  for (const auto& c : cases) {
    PangoFontDescription* d = font_description("DejaVu Sans", c.weight, c.weight == 100, 10);
    EXPECT_EQ(pango_font_description_get_weight(d), c.pango) << c.weight;
    EXPECT_EQ(pango_font_description_get_style(d),
              c.weight == 100 ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    EXPECT_TRUE(pango_font_description_get_size_is_absolute(d));
    // Pango stores sizes in units of 1/1024, so 10 becomes 10 * 1024 = 10240.
    EXPECT_EQ(pango_font_description_get_size(d), 10240);
    EXPECT_STREQ(pango_font_description_get_family(d), "DejaVu Sans");
    pango_font_description_free(d);
  }
  // Converting NaN to an integer is undefined in C++, so it has to be replaced before the scaling;
  // the result is a size of 0.
  PangoFontDescription* bad = font_description("", 0, false, std::nan(""));
  EXPECT_EQ(pango_font_description_get_size(bad), 0);
  pango_font_description_free(bad);
}

TEST(MeasureText, OneLineMetrics) {
  const TextStyle style{"DejaVu Sans", false, std::nullopt};
  const auto text = measure_text("Hello", style, 20);
  const auto empty = measure_text("", style, 20);
  EXPECT_GT(text.logical.width, 20);
  EXPECT_GT(text.ink.width, 0);
  EXPECT_GT(text.baseline, 0);
  EXPECT_LT(text.baseline, text.logical.height);
  // Cap height of DejaVu Sans is 0.729 em.
  EXPECT_NEAR(text.cap_height, 20 * 0.729, 1.0);

  EXPECT_EQ(empty.ink.x, 0);
  EXPECT_EQ(empty.ink.y, 0);
  EXPECT_EQ(empty.ink.width, 0);
  EXPECT_EQ(empty.ink.height, 0);
  // Empty text has no advance but keeps the font's line height and baseline, so a line does not
  // change height when its text is cleared.
  EXPECT_EQ(empty.logical.width, 0);
  EXPECT_EQ(empty.logical.height, text.logical.height);
  EXPECT_EQ(empty.baseline, text.baseline);
  EXPECT_EQ(empty.cap_height, text.cap_height);

  // Text that is not UTF-8 is measured with replacement characters, never refused.
  EXPECT_GT(measure_text("a\xff", style, 20).logical.width,
            measure_text("a", style, 20).logical.width);

  // A line break is not a new line.
  const auto broken = measure_text("ab\ncd", style, 20);
  EXPECT_EQ(broken.logical.height, measure_text("abcd", style, 20).logical.height);

  // Weight and style reach the font: bold is wider, italic leans (ink starts further right or
  // ends further right than upright).
  const auto bold = measure_text("mmmm", TextStyle{"DejaVu Sans", false, FontWeight{6}}, 20);
  const auto regular = measure_text("mmmm", style, 20);
  EXPECT_GT(bold.logical.width, regular.logical.width);
  // This overload takes the weight as a number; 700 falls in class 6, so the width must equal that
  // of the bold style.
  const auto by_record = measure_text("mmmm", core::FontSpec{"DejaVu Sans", 20, 700, false});
  EXPECT_EQ(by_record.logical.width, bold.logical.width);
  const auto italic = measure_text("llll", TextStyle{"DejaVu Sans", true, std::nullopt}, 20);
  const auto upright = measure_text("llll", style, 20);
  EXPECT_NE(italic.ink.x + italic.ink.width, upright.ink.x + upright.ink.width);
}

TEST(FontFamilies, ListsInstalledFamiliesWithFaces) {
  const auto families = list_font_families();
  const auto it = std::find_if(families.begin(), families.end(),
                               [](const FontFamilyInfo& f) { return f.name == "DejaVu Sans"; });
  ASSERT_NE(it, families.end());
  bool regular = false, bold = false;
  for (const auto& face : it->faces) {
    // Faces carry weight classes rather than Pango weights: 3 is the regular class and 6 the bold
    // one.
    if (face.weight == 3 && !face.italic) regular = true;
    if (face.weight == 6 && !face.italic) bold = true;
    EXPECT_FALSE(face.name.empty());
  }
  EXPECT_TRUE(regular);
  EXPECT_TRUE(bold);
}

}  // namespace
}  // namespace lumo::gtk
