#include "lumo/support/markdown.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace lumo::support {
namespace {

struct ExpectedRun {
  std::size_t start, end;
  bool bold = false, italic = false, code = false, strike = false;
  std::optional<std::string> link;
};

TEST(RenderMarkdown, Table) {
  struct Case {
    std::string input;
    std::string text;
    std::vector<ExpectedRun> runs;
  };
  const std::vector<Case> cases = {
      {"plain", "plain", {}},
      {"a *b* c", "a b c", {{2, 3, false, true}}},
      {"**bold _both_**", "bold both", {{0, 5, true}, {5, 9, true, true}}},
      {"`a*b*`", "a*b*", {{0, 4, false, false, true}}},
      {"\\*not\\*", "*not*", {}},
      {"[docs](page-2)", "docs", {{0, 4, false, false, false, false, "page-2"}}},
      {"[docs]", "[docs]", {}},
      {"[docs] (x)", "[docs] (x)", {}},
      {"*open", "*open", {}},
      {"**x*", "*x", {{1, 2, false, true}}},
      {"a ~ b", "a ~ b", {}},
      {"~~gone~~", "gone", {{0, 4, false, false, false, true}}},
      {"# Title\n- item", "# Title\n- item", {}},
      {"[](u)", "", {}},
      {"x __y__ z", "x y z", {{2, 3, true}}},
      {"`\\``", "`", {{0, 1, false, false, true}}},
      {"[*a* b](t) c",
       "a b c",
       {{0, 1, false, true, false, false, "t"}, {1, 3, false, false, false, false, "t"}}},
      {"*a [b](t)*", "a b", {{0, 2, false, true}, {2, 3, false, true, false, false, "t"}}},
      {"**unclosed *em*", "*unclosed em*", {{1, 10, false, true}}},  // "*u" opens, "*e" closes
      {"caf\xc3\xa9 *\xc3\xa9*", "caf\xc3\xa9 \xc3\xa9", {{6, 8, false, true}}},
  };
  TextFont base;
  base.kind = 12;
  base.size = 15;
  base.family = "Inter";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const MarkdownText md = render_markdown(c.input, base);
    EXPECT_EQ(md.text, c.text);
    ASSERT_EQ(md.runs.size(), c.runs.size());
    for (std::size_t i = 0; i < c.runs.size(); ++i) {
      SCOPED_TRACE(i);
      const auto& r = md.runs[i];
      const auto& e = c.runs[i];
      EXPECT_EQ(r.start, e.start);
      EXPECT_EQ(r.end, e.end);
      EXPECT_EQ(r.font.weight, e.bold ? 6 : 255);
      EXPECT_EQ(r.font.italic, e.italic);
      EXPECT_EQ(r.font.monospace, e.code);
      EXPECT_EQ(r.strikethrough, e.strike);
      EXPECT_EQ(r.link, e.link);
      EXPECT_EQ(r.underline, e.link.has_value());
      EXPECT_EQ(r.foreground.has_value(), e.link.has_value());
      if (r.foreground) {
        EXPECT_EQ(*r.foreground, (core::Color{0, 0.478, 1, 1}));
      }
      EXPECT_EQ(r.font.kind, 12);
      EXPECT_EQ(r.font.size, 15);
      EXPECT_EQ(r.font.family, "Inter");
      EXPECT_EQ(r.font.scale, 1);
    }
    EXPECT_EQ(validate_runs(md.text, md.runs), std::nullopt);
  }
}

// Openers that never close at their own level: each one nests the next, and every attempt fails
// at the end of the input. Re-reading after each failure grows exponentially unless failed attempts
// are remembered (with them the cost is at most quadratic). Letters are never lost.
TEST(RenderMarkdown, UnmatchedMarkersStayLinearAndBounded) {
  std::string input;
  for (int i = 0; i < 1000; ++i) input += "*_~~[`a";
  const MarkdownText md = render_markdown(input, TextFont{});
  EXPECT_EQ(validate_runs(md.text, md.runs), std::nullopt);
  EXPECT_EQ(std::count(md.text.begin(), md.text.end(), 'a'), 1000);

  // Deep nesting of matched pairs beyond the depth limit: still a valid result, no stack overflow.
  std::string nested(100000, '*');
  nested += "x";
  nested += std::string(100000, '*');
  const MarkdownText deep = render_markdown(nested, TextFont{});
  EXPECT_EQ(validate_runs(deep.text, deep.runs), std::nullopt);
  EXPECT_NE(deep.text.find('x'), std::string::npos);
}

}  // namespace
}  // namespace lumo::support
