#include "lumo/base/json_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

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
  EXPECT_EQ(root.size(), value->members.size());
  EXPECT_EQ(root.find("b")->text(), "last");
  EXPECT_EQ(value->find("b")->text, "last");
  EXPECT_EQ(root.find("big")->unsigned_value(), 18446744073709551615u);
  EXPECT_FALSE(root.find("missing").has_value());
  EXPECT_EQ(root.find("e")->size(), 0u);
  EXPECT_EQ(root.find("o")->kind(), Value::Kind::Object);

  const Document::Node a = *root.find("a");
  const Value& va = *value->find("a");
  ASSERT_EQ(a.size(), 8u);
  ASSERT_EQ(va.items.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(a.at(i)->kind(), va.items[i].kind);
  }
  EXPECT_EQ(a.at(0)->number(), 1.0);
  EXPECT_EQ(a.at(1)->signed_value(), -2);
  EXPECT_EQ(va.items[1].signed_value, -2);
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

// Values built by hand (the automation protocol does) copy deeply and grow their lists.
TEST(JsonValue, ListsCopyAndGrow) {
  Value array;
  array.kind = Value::Kind::Array;
  for (int i = 0; i < 100; ++i) {
    Value item;
    item.kind = Value::Kind::String;
    item.text = std::string(40, static_cast<char>('a' + i % 26));
    array.items.push_back(std::move(item));
  }
  Value copy = array;
  array.items[0].text = "changed";
  ASSERT_EQ(copy.items.size(), 100u);
  EXPECT_EQ(copy.items[0].text, std::string(40, 'a'));
  EXPECT_EQ(copy.items[99].text, std::string(40, 'a' + 99 % 26));
  Value moved = std::move(copy);
  EXPECT_EQ(moved.items.size(), 100u);
  EXPECT_LE(sizeof(Value), 72u);
}

}  // namespace
}  // namespace lumo::json
