#include "lumo/base/json_reader.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace {
// Heap blocks handed out on this thread while `t_counting` is set (see
// JsonValue.AllocationsPerValue).
thread_local bool t_counting = false;
thread_local std::size_t t_blocks = 0;
}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  if (t_counting) ++t_blocks;
  return p;
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  if (t_counting) ++t_blocks;
  return std::malloc(size == 0 ? 1 : size);
}
// The counting operator new pairs with malloc, so operator delete frees.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace lumo::json {
namespace {

// Both trees hold what the text says: kinds, numbers, texts, nesting and repeated keys.
TEST(JsonDocument, HoldsWhatTheValueTreeHolds) {
  constexpr std::string_view kText =
      R"({"a":[1,-2,2.5,"x\u00e9",null,true,[3,[4]],{"k":false}],"b":"first","b":"last",)"
      R"("big":18446744073709551615,"e":[],"o":{}})";
  auto value = parse(kText);
  auto document = parse_document(kText);
  ASSERT_TRUE(value.has_value()) << value.error().text();
  ASSERT_TRUE(document.has_value()) << document.error().text();
  const Document::Node root = document->root();

  EXPECT_EQ(root.kind(), Value::Kind::Object);
  EXPECT_EQ(root.size(), value->members().size());
  EXPECT_EQ(root.find("b")->text(), "last");
  EXPECT_EQ(value->find("b")->text(), "last");
  EXPECT_EQ(root.find("big")->unsigned_value(), 18446744073709551615u);
  EXPECT_FALSE(root.find("missing").has_value());
  EXPECT_EQ(root.find("e")->size(), 0u);
  EXPECT_EQ(root.find("o")->kind(), Value::Kind::Object);

  const Document::Node a = *root.find("a");
  const Value& va = *value->find("a");
  ASSERT_EQ(a.size(), 8u);
  ASSERT_EQ(va.items().size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.at(i)->kind(), va.items()[i].kind());
  }
  EXPECT_EQ(a.at(0)->number(), 1.0);
  EXPECT_EQ(a.at(1)->signed_value(), -2);
  EXPECT_EQ(va.items()[1].signed_value(), -2);
  EXPECT_EQ(a.at(2)->float_value(), 2.5);
  EXPECT_EQ(a.at(3)->text(), "x\xc3\xa9");
  EXPECT_FALSE(a.at(4)->number().has_value());
  EXPECT_TRUE(a.at(5)->boolean());
  // Items after a nested container are found by skipping its whole subtree.
  EXPECT_EQ(a.at(6)->at(1)->at(0)->unsigned_value(), 4u);
  EXPECT_EQ(a.at(7)->find("k")->kind(), Value::Kind::Bool);
  EXPECT_FALSE(a.at(8).has_value());
  EXPECT_FALSE(root.at(0).has_value());  // not an array
}

// A document over several slot blocks (2048 values each) reads back every value in place.
TEST(JsonDocument, SpansSlotBlocks) {
  std::string text = "[";
  for (int i = 0; i < 10000; ++i) text += (i == 0 ? "" : ",") + std::to_string(i);
  text += "]";
  auto document = parse_document(text);
  ASSERT_TRUE(document.has_value());
  const Document::Node root = document->root();
  ASSERT_EQ(root.size(), 10000u);
  for (std::size_t i : {0u, 2046u, 2047u, 2048u, 4095u, 4096u, 9999u}) {
    EXPECT_EQ(root.at(i)->unsigned_value(), i);
  }
}

// Both readers fail alike, at the same place.
TEST(JsonDocument, FailsLikeTheValueReader) {
  for (std::string_view text : {"[1,]", "{\"a\" 1}", "\n  [tru", "\"\\uD800x\"", "[1] x"}) {
    SCOPED_TRACE(text);
    auto value = parse(text);
    auto document = parse_document(text);
    ASSERT_FALSE(value.has_value());
    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(document.error().text(), value.error().text());
  }
}

// What a number literal must read as, worked out by std::from_chars alone: an integer that fits
// 64 bits keeps its unsigned (0 and above, "-0" included) or signed form, anything else is the
// double from_chars gives for the whole literal.
struct ReadNumber {
  Value::Kind kind;
  std::uint64_t bits;
  friend bool operator==(const ReadNumber&, const ReadNumber&) = default;
};

ReadNumber reference_number(std::string_view literal) {
  const char* first = literal.data();
  const char* last = first + literal.size();
  if (literal.find_first_of(".eE") == std::string_view::npos) {
    const auto whole = [last](std::from_chars_result r) {
      return r.ec == std::errc{} && r.ptr == last;
    };
    std::uint64_t u = 0;
    if (literal[0] != '-' && whole(std::from_chars(first, last, u))) {
      return {Value::Kind::Unsigned, u};
    }
    std::int64_t i = 0;
    if (literal[0] == '-' && whole(std::from_chars(first, last, i))) {
      if (i == 0) return {Value::Kind::Unsigned, 0};
      return {Value::Kind::Signed, std::bit_cast<std::uint64_t>(i)};
    }
  }
  double d = 0;
  // The cases here never overflow; an underflow reads as a zero of the literal's sign.
  if (std::from_chars(first, last, d).ec == std::errc::result_out_of_range) {
    d = literal[0] == '-' ? -0.0 : 0.0;
  }
  return {Value::Kind::Float, std::bit_cast<std::uint64_t>(d)};
}

void expect_reads_as_from_chars(std::string_view literal) {
  SCOPED_TRACE(literal);
  const ReadNumber expected = reference_number(literal);
  auto document = parse_document(literal);
  auto value = parse(literal);
  ASSERT_TRUE(document.has_value()) << document.error().text();
  ASSERT_TRUE(value.has_value()) << value.error().text();
  const Document::Node root = document->root();
  EXPECT_EQ((ReadNumber{root.kind(), root.unsigned_value()}), expected);
  EXPECT_EQ((ReadNumber{value->kind(), value->unsigned_value()}), expected);
}

// Numbers read exactly as from_chars reads them, on both sides of every limit of the reader's own
// arithmetic: 19 and 20 digits, 2^53 and 2^63 and 2^64, powers of ten up to 10^22 and past it,
// halfway cases, signs and zeros.
TEST(JsonNumber, ReadsAsFromCharsAtTheLimits) {
  for (std::string_view literal : {"0",
                                   "-0",
                                   "-0.0",
                                   "0.0",
                                   "0e999",
                                   "-0e-999",
                                   "7",
                                   "-7",
                                   "1e0",
                                   "123.456",
                                   "9999999999999999999",
                                   "10000000000000000000",
                                   "18446744073709551615",
                                   "18446744073709551616",
                                   "99999999999999999999",
                                   "-9223372036854775807",
                                   "-9223372036854775808",
                                   "-9223372036854775809",
                                   "-9999999999999999999",
                                   "9007199254740992.0",
                                   "9007199254740993.0",
                                   "9007199254740993",
                                   "-9007199254740993.5",
                                   "1e22",
                                   "1e23",
                                   "9.007199254740991e22",
                                   "4.5e-22",
                                   "45e-23",
                                   "1.7976931348623157e308",
                                   "1e-400",
                                   "-1e-400",
                                   "4.9e-324",
                                   "2.4703282292062327e-324",
                                   "0.1",
                                   "0.3",
                                   "0.1000000000000000055511151231257827",
                                   "123456789012345678.9",
                                   "1.2345678901234567e-5",
                                   "0.000000000000000000001",
                                   "17976931348623157e292",
                                   "1E2",
                                   "-0.5e-1",
                                   "12.5E+3",
                                   "1e0000000000000000000000001",
                                   "100000000000000000000000e-24"}) {
    expect_reads_as_from_chars(literal);
  }
}

// A spread of literals of every shape (1 to 22 digits, the point anywhere, exponents around the
// exact range) reads as from_chars reads them.
TEST(JsonNumber, ReadsAsFromCharsAcrossShapes) {
  std::uint64_t seed = 0x9e3779b97f4a7c15ULL;
  auto next = [&seed](std::uint64_t bound) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return (seed >> 33) % bound;
  };
  auto digit = [&next](unsigned low) { return static_cast<char>('0' + low + next(10 - low)); };
  for (int n = 0; n < 20000; ++n) {
    std::string literal = next(2) == 0 ? "-" : "";
    const std::size_t whole_digits = 1 + next(12);
    const std::size_t fraction_digits = next(12);  // 0: no fraction
    literal += digit(whole_digits == 1 ? 0 : 1);   // no leading zero before other digits
    for (std::size_t i = 1; i < whole_digits; ++i) literal += digit(0);
    if (fraction_digits > 0) literal += '.';
    for (std::size_t i = 0; i < fraction_digits; ++i) literal += digit(0);
    if (next(3) == 0) {
      literal += next(2) == 0 ? "e" : "E";
      literal += std::to_string(static_cast<int>(next(61)) - 30);
    }
    expect_reads_as_from_chars(literal);
  }
}

// Malformed numbers fail where they did, with the same texts.
TEST(JsonNumber, RefusesMalformedLiterals) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"01", "invalid number at line 1 column 1"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"1e+", "EOF while parsing a value at line 1 column 3"},
      {"[1e-x]", "invalid number at line 1 column 5"},
      {"-\n1", "invalid number at line 2 column 0"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-123456789012345678901234e300", "number out of range at line 1 column 29"},
      {"[1.5.2]", "expected `,` or `]` at line 1 column 5"},
  };
  for (const auto& [text, error] : cases) {
    SCOPED_TRACE(text);
    auto value = parse(text);
    auto document = parse_document(text);
    ASSERT_FALSE(value.has_value());
    ASSERT_FALSE(document.has_value());
    EXPECT_EQ(value.error().text(), error);
    EXPECT_EQ(document.error().text(), error);
  }
}

// Values built by hand (the automation protocol does) copy deeply and grow their lists; texts of
// every length around the in-place limits survive copies and moves.
TEST(JsonValue, ListsAndTextsCopyAndGrow) {
  Value array;
  for (int i = 0; i < 100; ++i) {
    array.items_for_edit().push_back(Value::string_of(
        std::string(static_cast<std::size_t>(i % 20), static_cast<char>('a' + i % 26))));
  }
  Value copy = array;
  array.items_for_edit()[1] = Value::string_of("changed");
  ASSERT_EQ(copy.items().size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(copy.items()[static_cast<std::size_t>(i)].text(),
              std::string(static_cast<std::size_t>(i % 20), static_cast<char>('a' + i % 26)));
  }
  Value moved = std::move(copy);
  EXPECT_EQ(moved.items().size(), 100u);
  EXPECT_EQ(copy.kind(), Value::Kind::Null);
  EXPECT_TRUE(copy.items().empty());
  EXPECT_EQ(array.items()[1].text(), "changed");

  for (std::size_t n : {0u, 1u, 8u, 9u, 12u, 13u, 40u}) {
    SCOPED_TRACE(n);
    const std::string text(n, 'k');
    Text key(text);
    Text key_copy = key;
    Text key_moved = std::move(key);
    EXPECT_EQ(key_copy, text);
    EXPECT_EQ(key_moved, text);
    Value value = Value::string_of(text);
    Value value_copy = value;
    value = Value::unsigned_of(n);  // releases the text
    EXPECT_EQ(value_copy.text(), text);
    EXPECT_EQ(value.unsigned_value(), n);
  }
  // The accessors of another kind answer empty.
  EXPECT_EQ(Value::unsigned_of(5).text(), "");
  EXPECT_TRUE(Value::string_of("x").items().empty());
  EXPECT_EQ(Value::string_of("x").find("x"), nullptr);
  EXPECT_EQ(sizeof(Value), 24u);
}

// Heap blocks one read of `text` takes (the second read of it, so the thread's scratch is there).
std::size_t blocks_to_read(const std::string& text) {
  (void)parse(text);
  t_blocks = 0;
  t_counting = true;
  auto value = parse(text);
  t_counting = false;
  EXPECT_TRUE(value.has_value());
  return t_blocks;
}

// A value tree costs one block per list and per text too long to sit in place, whatever the size
// of the document: numbers, short texts and short keys take none, and nothing grows per value.
TEST(JsonValue, AllocationsPerValue) {
  struct Case {
    std::string_view name;
    std::string_view item;  // repeated inside one array
    std::size_t per_item;   // blocks each item takes
  };
  const Case cases[] = {
      {"numbers", "-12.5e3", 0},
      {"short texts", R"("AAPL")", 0},
      {"eight-byte texts", R"("12345678")", 0},
      {"long texts", R"("a text past eight")", 1},
      {"objects with short keys", R"({"open":1,"exchangeName":2})", 1},
      {"objects with a long key", R"({"regularMarketPrice":1})", 2},
      {"arrays", "[1,2]", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto array_of = [&](std::size_t n) {
      std::string text = "[";
      for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) text += ',';
        text += c.item;
      }
      return text + "]";
    };
    const std::size_t small = blocks_to_read(array_of(100));
    const std::size_t large = blocks_to_read(array_of(1000));
    EXPECT_EQ(large - small, 900 * c.per_item);
    // The outer list, and the text buffer the reader copies long texts through.
    EXPECT_LE(small - 100 * c.per_item, 2u);
  }
}

}  // namespace
}  // namespace lumo::json
