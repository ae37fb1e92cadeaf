/*
 * Pins down the text helpers with inputs and exact results: ASCII case folding and trimming,
 * Unicode trimming, quoting for debug output, substring replacement and strict decimal parsing.
 * The closing section covers CPtr, an owning pointer whose deleter is part of its type, and counts
 * the deleter's calls.
 */
#include "lumo/base/text.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

namespace lumo::text {
namespace {

TEST(Text, AsciiCaseFoldsOnlyAsciiLetters) {
  struct Case {
    std::string_view a, b;
    bool equal;
  };
  const Case cases[] = {
      {"Content-Type", "content-type", true},
      {"", "", true},
      {"abc", "abcd", false},
      {"\xC3\x89", "\xC3\xA9", false},  // É and é differ: no Unicode folding
      {"[", "{", false},                // '[' + 32 would be '{': only letters fold
      {"@", "`", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " / " + std::string(c.b));
    EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal);
  }
  EXPECT_EQ(ascii_lower("Set-COOKIE \xC3\x89"), "set-cookie \xC3\x89");
  // Only a-z rise: the bytes beside them ('`' and '{') and UTF-8 (é) stay as they are.
  EXPECT_EQ(ascii_upper("md5-sess `{} \xC3\xA9 aZ"), "MD5-SESS `{} \xC3\xA9 AZ");
  EXPECT_TRUE(ascii_istarts_with("Bearer abc", "bearer "));
  EXPECT_FALSE(ascii_istarts_with("Bear", "bearer"));
}

TEST(Text, AsciiTrim) {
  EXPECT_EQ(ascii_trim("  \t value \r\n"), "value");
  EXPECT_EQ(ascii_trim(" \t "), "");
  EXPECT_EQ(ascii_trim(" a b "), "a b");
  EXPECT_EQ(ascii_trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // no-break space is not ASCII
  // The second argument replaces the default set; both ends are tabs, so with only the space in
  // the set nothing is removed.
  EXPECT_EQ(ascii_trim("\tx \t", " "), "\tx \t");
}

TEST(Text, UnicodeTrim) {
  struct Case {
    std::string_view input, expected;
  };
  const Case cases[] = {
      {"  abc  ", "abc"},
      {"\xE3\x80\x80x\xE2\x80\xA8", "x"},        // ideographic space, line separator
      {"\xC2\xA0\xC2\x85 x \xE2\x80\x8A", "x"},  // no-break space, NEL, hair space
      {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"},        // zero width space is not White_Space
      {"\x85x\xA0", "\x85x\xA0"},                // stray bytes are not spaces
      {"\xC0\xA0x", "\xC0\xA0x"},                // overlong encoding of a space is kept
      {" \xFF ", "\xFF"},
      {"   ", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(debug_quoted(c.input));
    EXPECT_EQ(trim_unicode(c.input), c.expected);
  }
}

TEST(Text, DebugQuoted) {
  EXPECT_EQ(debug_quoted("a\"b\\c"), R"("a\"b\\c")");
  EXPECT_EQ(debug_quoted("l\n\t\r"), R"("l\n\t\r")");
  EXPECT_EQ(debug_quoted(std::string_view("\x01\x7f", 2)), R"("\u{1}\u{7f}")");
  // A properly encoded control character is shown by its code point, whereas the bytes in the next
  // check form no character and are shown one by one in hex.
  EXPECT_EQ(debug_quoted("\xC2\x85"), R"("\u{85}")");
  EXPECT_EQ(debug_quoted("\xFF\xC3"), R"("\xff\xc3")");
  EXPECT_EQ(debug_quoted("d\xC3\xA9j\xC3\xA0"), "\"d\xC3\xA9j\xC3\xA0\"");
  // The length is given because a view made from the bare literal would end at the zero byte.
  const std::string_view nul("a\0b", 3);
  EXPECT_EQ(debug_quoted(nul), R"("a\u{0}b")");
  EXPECT_EQ(debug_quoted(nul, {.nul_as_backslash_zero = true}), R"("a\0b")");
}

TEST(Text, ReplaceAll) {
  EXPECT_EQ(replace_all("%u and %u", "%u", "X"), "X and X");
  // Scanning resumes after the inserted text: the first two letters become one and the third is
  // copied, giving two. Rescanning the result would shrink it to one.
  EXPECT_EQ(replace_all("aaa", "aa", "a"), "aa");
  // An empty search text would match at every position, so the input comes back unchanged.
  EXPECT_EQ(replace_all("abc", "", "x"), "abc");
}

// Decimal numbers: the standard syntax and its spellings of infinity and not-a-number, rounding
// past the range as the exact value would, and nothing of C's extensions.
TEST(Text, ParseDecimal) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::string_view text;
    std::optional<double> expected;
  };
  // The range is judged on the whole value, not on the exponent alone: 0.0001e400 is 1e396 and
  // becomes infinity, while 123456789e-400 is about 1.2e-392, below the smallest subnormal, and
  // becomes zero. An exponent too large for a signed 64-bit integer still gives infinity, or zero
  // when the digits before it are zero.
  const Case cases[] = {
      {"1", 1},
      {"-12.5", -12.5},
      {"+.5", 0.5},
      {"5.", 5},
      {"1e2", 100},
      {"1E+2", 100},
      {"2.5e-1", 0.25},
      {"1.7976931348623157e308", std::numeric_limits<double>::max()},
      {"4.9e-324", std::numeric_limits<double>::denorm_min()},
      {"1e400", kInf},
      {"-1e400", -kInf},
      {"1.8e308", kInf},
      {"0.0001e400", kInf},
      {"1e99999999999999999999", kInf},
      {"1e-400", 0.0},
      {"-1e-400", -0.0},
      {"123456789e-400", 0.0},
      {"0e99999999999999999999", 0.0},
      {"inf", kInf},
      {"-Infinity", -kInf},
      {"NaN", kNan},
      {"nan(1)", std::nullopt},
      {"nan()", std::nullopt},
      {"infin", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {".", std::nullopt},
      {"e5", std::nullopt},
      {"1e", std::nullopt},
      {"1e+", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"0x10", std::nullopt},
      {"1,5", std::nullopt},
      {"--1", std::nullopt},
      {"+-1", std::nullopt},
      {"1e5.5", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<double> got = parse_decimal(c.text);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (!got) continue;
    // NaN compares unequal to itself, so EXPECT_EQ could not confirm it.
    if (std::isnan(*c.expected)) {
      EXPECT_TRUE(std::isnan(*got));
      continue;
    }
    EXPECT_EQ(*got, *c.expected);
    // Since -0.0 == 0.0 holds, the check above cannot tell the result of -1e-400 from that of
    // 1e-400; the sign bit can.
    EXPECT_EQ(std::signbit(*got), std::signbit(*c.expected)) << "the sign of zero stays";
  }
}

}  // namespace
}  // namespace lumo::text

#include "lumo/base/c_ptr.hpp"

namespace lumo {
namespace {

int released = 0;
void release_int(int* p) {
  ++released;
  delete p;
}

TEST(CPtr, ReleasesOnceAndNeverNull) {
  released = 0;
  {
    CPtr<int, release_int> owned{new int(4)};
    CPtr<int, release_int> empty;
    // After the move, owned holds nothing and empty never did, so only moved calls the deleter at
    // the end of the block, which makes the count 1.
    CPtr<int, release_int> moved = std::move(owned);
    EXPECT_EQ(*moved, 4);
  }
  EXPECT_EQ(released, 1);
  CPtr<int, release_int> handed{new int(5)};
  // Ownership passes to raw without a call of the deleter, so the count stays at 1 and the test
  // has to delete the int itself.
  int* raw = handed.release();
  EXPECT_EQ(released, 1);
  delete raw;
}

}  // namespace
}  // namespace lumo
