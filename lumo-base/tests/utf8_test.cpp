/*
 * Checks UTF-8 validation, lossy repair, and the encoding and decoding of single code points
 * against exact byte strings. Whatever cannot be decoded or encoded turns into U+FFFD, the bytes
 * EF BF BD. The sv literals carry their length, so a zero byte inside a case is kept.
 */
#include "lumo/base/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace lumo::utf8 {
namespace {

using namespace std::string_view_literals;

TEST(Utf8, ValidityFollowsTheUnicodeDefinition) {
  struct Case {
    std::string_view bytes;
    bool valid;
  };
  const Case cases[] = {
      {""sv, true},
      {"plain ASCII"sv, true},
      {"\xC3\xA9t\xC3\xA9"sv, true},         // été
      {"\xE4\xB8\xAD\xE6\x96\x87"sv, true},  // 中文
      {"\xF0\x9F\x93\x88"sv, true},          // U+1F4C8
      {"\xF4\x8F\xBF\xBF"sv, true},          // U+10FFFF
      {"\xC0\xAF"sv, false},                 // overlong '/'
      {"\xE0\x80\xAF"sv, false},             // overlong
      {"\xED\xA0\x80"sv, false},             // surrogate U+D800
      {"\xF4\x90\x80\x80"sv, false},         // above U+10FFFF
      {"\xE4\xB8"sv, false},                 // cut short
      {"\x80"sv, false},                     // lone continuation
      {"\xFF"sv, false},
      {"a\0b"sv, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(valid(c.bytes), c.valid);
  }
}

TEST(Utf8, LossyDecodingReplacesEachIllFormedStretchOnce) {
  struct Case {
    std::string_view bytes;
    std::string_view expected;
  };
  // ED must be followed by 80 to 9F, so in the surrogate case no two bytes belong together and
  // each is replaced alone; E4 B8 properly begins a three-byte character and gets one mark. "\xFF"
  // and "b" are separate literals because the hex escape would take the b as another digit.
  const Case cases[] = {
      {"ok"sv, "ok"sv},
      {"a\xFF"
       "b"sv,
       "a\xEF\xBF\xBD"
       "b"sv},
      {"\xE4\xB8"
       "x"sv,
       "\xEF\xBF\xBD"
       "x"sv},  // a cut-short sequence is one stretch
      {"\xED\xA0\x80"sv, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"sv},  // surrogate: three stretches
      {"\xC3\xA9\x80"sv, "\xC3\xA9\xEF\xBF\xBD"sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(to_valid_lossy(c.bytes), c.expected);
  }
}

TEST(Utf8, AppendEncodesAndReplacesWhatCannotBeEncoded) {
  std::string out;
  for (char32_t cp :
       {U'A', U'\u00E9', U'\u4E2D', U'\U0001F4C8', char32_t{0xD800}, char32_t{0x110000}}) {
    append(out, cp);
  }
  EXPECT_EQ(out, "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x93\x88\xEF\xBF\xBD\xEF\xBF\xBD");
  // The offset counts bytes: 'A' fills byte 0, so é starts at 1.
  Decoded d = decode(out, 1);
  EXPECT_TRUE(d.valid);
  EXPECT_EQ(d.length, 2u);
  EXPECT_EQ(d.code_point, U'\u00E9');
}

}  // namespace
}  // namespace lumo::utf8
