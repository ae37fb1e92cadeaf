#include "lumo/base/json_reader.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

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
