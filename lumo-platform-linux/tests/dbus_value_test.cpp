// The wire layer: signatures, names, value and message marshalling in both byte orders, limits,
// and refusal of malformed input.

#include "lumo/platform/dbus_value.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "printers.hpp"

namespace lumo::platform {
namespace {

using V = DBusValue;

// Writes `value` at depth 0 into a fresh little-endian writer.
std::vector<std::uint8_t> written(const V& value, std::size_t start_offset = 0) {
  // The bytes before start_offset are zero filler, so the value is aligned as if it began that far
  // into a message; they stay at the front of the returned vector. The write is checked with
  // EXPECT_TRUE because gtest's ASSERT macros need a function returning void, so after a failure
  // the partly filled buffer is still returned.
  WireWriter w;
  w.bytes.resize(start_offset);
  auto ok = write_value(w, value, 0);
  EXPECT_TRUE(ok) << (ok ? "" : ok.error().message());
  return w.bytes;
}

// Reading starts at offset 0 and stops once one value of `type` is complete. The reader is local,
// so bytes left after the value go unnoticed here; tests that care about leftovers go through
// unmarshal_message instead.
DBusResult<V> read_from(const std::vector<std::uint8_t>& bytes, std::string_view type,
                        bool big_endian = false) {
  WireReader r{bytes, 0, big_endian};
  return read_value(r, type, 0);
}

// Wraps from the inside out: `levels` counts only the variants, so nested_variants(2) is a variant
// holding a variant holding byte 7, and 0 gives the bare byte.
V nested_variants(int levels) {
  V value = V::byte(7);
  for (int i = 0; i < levels; ++i) value = V::variant(std::move(value));
  return value;
}

// ---------------------------------------------------------------------------------------------

TEST(DBusSignature, ParsesAndRefusesWithExactTexts) {
  struct Case {
    std::string text;
    std::optional<std::string> error;  // none: valid
  };
  // Array and struct levels are counted apart, which is why 32 of each together still pass while
  // 33 of either kind fail. A dict entry counts as a struct level: inside 31 parentheses "a{sy}"
  // reaches exactly 32, and inside 32 it goes over. An empty signature is valid as a whole, but
  // not where a type is required, so "a" and "{s" both report it for the type that should follow.
  const std::vector<Case> cases = {
      {"", std::nullopt},
      {"a{sv}", std::nullopt},
      {"{sv}", std::nullopt},
      {"a(sv)ia{s(ii)}v", std::nullopt},
      // 32 array levels and 32 struct levels, each, as the bus allows.
      {std::string(32, 'a') + "y", std::nullopt},
      {std::string(33, 'a') + "y", "signature nests too deeply"},
      {std::string(32, '(') + "y" + std::string(32, ')'), std::nullopt},
      {std::string(33, '(') + "y" + std::string(33, ')'), "signature nests too deeply"},
      {std::string(31, '(') + "a{sy}" + std::string(31, ')'), std::nullopt},
      {std::string(32, '(') + "a{sy}" + std::string(32, ')'), "signature nests too deeply"},
      {std::string(32, 'a') + std::string(32, '(') + "y" + std::string(32, ')'), std::nullopt},
      {std::string(65, 'a') + "y", "signature nests too deeply"},
      {"a{vs}", "dict entry key must be a basic type"},
      {"a{sss}", "dict entry must hold exactly two types"},
      {"{s", "empty signature"},
      {"{", "dict entry key must be a basic type"},
      {"()", "empty struct in signature"},
      {"(i", "unterminated struct in signature"},
      {"(", "unterminated struct in signature"},
      {"a", "empty signature"},
      {"h", "unsupported type code h in signature"},
      {"i)", "unsupported type code ) in signature"},
      {"\xE9", "unsupported type code \xC3\xA9 in signature"},
      {std::string(256, 'i'), "signature longer than 255 bytes"},
      {std::string(255, 'i'), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto result = validate_signature(c.text);
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind(), DBusErrorKind::Protocol);
      // Texts are compared exactly, including how a bad byte is shown: 0xE9 appears as the two
      // bytes C3 A9, the UTF-8 form of U+00E9, so the error text itself remains valid UTF-8.
      EXPECT_EQ(result.error().text(), *c.error);
    } else {
      EXPECT_TRUE(result) << result.error().message();
    }
  }
  // Splitting takes the first complete type and hands back the rest untouched, so a caller can
  // walk a body signature one value at a time.
  auto split = split_single_type("a{sv}(ii)");
  ASSERT_TRUE(split);
  EXPECT_EQ(split->first, "a{sv}");
  EXPECT_EQ(split->second, "(ii)");
}

TEST(DBusNames, ChecksPathsInterfacesMembersAndBusNames) {
  struct Case {
    // A plain function pointer lets one table drive all four name checks.
    bool (*check)(std::string_view);
    std::string text;
    bool valid;
  };
  // The rules differ by kind. Interface and bus names both need a dot, but a bus name may hold a
  // hyphen where an interface name may not. An element starting with a digit is accepted after a
  // leading colon (":1.42") and refused without one ("org.2fast"). "a." plus 254 letters is 256
  // characters, one over the limit of 255.
  const std::vector<Case> cases = {
      {is_valid_object_path, "/", true},
      {is_valid_object_path, "/StatusNotifierItem", true},
      {is_valid_object_path, "/a/b_1/C", true},
      {is_valid_object_path, "", false},
      {is_valid_object_path, "a/b", false},
      {is_valid_object_path, "/a/", false},
      {is_valid_object_path, "/a//b", false},
      {is_valid_object_path, "/a-b", false},
      {is_valid_interface_name, "org.kde.StatusNotifierItem", true},
      {is_valid_interface_name, "org", false},
      {is_valid_interface_name, "org..x", false},
      {is_valid_interface_name, "org.2x", false},
      {is_valid_interface_name, "org.x-y", false},
      {is_valid_interface_name, "a." + std::string(254, 'b'), false},
      {is_valid_member_name, "GetLayout", true},
      {is_valid_member_name, "", false},
      {is_valid_member_name, "1x", false},
      {is_valid_member_name, "a.b", false},
      {is_valid_bus_name, ":1.42", true},
      {is_valid_bus_name, "org.kde.StatusNotifierItem-12-1", true},
      {is_valid_bus_name, "org.2fast", false},
      {is_valid_bus_name, "org", false},
      {is_valid_bus_name, "", false},
      {is_valid_bus_name, ":", false},
      {is_valid_bus_name, "a." + std::string(254, 'b'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(c.check(c.text), c.valid);
  }
}

// ---------------------------------------------------------------------------------------------

// One body value of every kind, with nesting inside containers.
std::vector<V> every_kind() {
  // Order matters: the round-trip test picks out the element at index 12, the "(sv)" array, so new
  // kinds belong after it. The signatures of all values together form one body signature, which
  // has to stay within 255 bytes. Signed and unsigned values share bit patterns on purpose, such
  // as int16 -2 and uint16 0xFFFE, so a mix-up of the two types shows as an inequality.
  return {
      V::byte(0xFE),
      V::boolean(true),
      V::int16(-2),
      V::uint16(0xFFFE),
      V::int32(-70000),
      V::uint32(0xFFFFFFF0u),
      V::int64(-(std::int64_t{1} << 40)),
      V::uint64(0xFFFFFFFFFFFFFFF0ull),
      V::dbl(-1.25),
      V::string("héllo"),
      V::object_path("/MenuBar"),
      V::signature("a{sv}"),
      V::array("(sv)", {V::structure({V::string("k"), V::variant(V::int32(1))})}),
      V::structure({V::byte(1), V::int64(2), V::array("y")}),
      V::dict_entry(V::string("key"), V::array("v", {V::variant(V::uint16(9))})),
      V::variant(V::structure({V::dbl(0.5)})),
      // Arrays of every fixed-size type, held packed.
      V::array("y", {V::byte(1), V::byte(0xFF)}),
      V::array("b", {V::boolean(true), V::boolean(false)}),
      V::array("n", {V::int16(-3), V::int16(0x1234)}),
      V::array("q", {V::uint16(0xFFFE)}),
      V::array("i", {V::int32(-70000), V::int32(5)}),
      V::array("u", {V::uint32(0xFFFFFFF0u)}),
      V::array("x", {V::int64(-(std::int64_t{1} << 40))}),
      V::array("t", {V::uint64(0x0102030405060708ull), V::uint64(9)}),
      V::array("d", {V::dbl(-1.25), V::dbl(1e300)}),
  };
}

TEST(DBusValueWire, EveryKindRoundTripsInAMessageBothByteOrdersIn) {
  // The arguments are destination, path, interface, member and body. Serial and sender are not
  // among them and are set afterwards, so that the comparison also covers non-default values for
  // both.
  auto message = DBusMessage::method_call(":1.7", "/a/b", "org.example.Iface", "Do", every_kind());
  message.serial = 42;
  message.sender = ":1.9";
  EXPECT_EQ(value_signature(message.body[12]), "a(sv)");
  auto bytes = marshal_message(message);
  ASSERT_TRUE(bytes) << bytes.error().message();
  // marshal_message writes little-endian, marked by 'l', so the big-endian form has to be
  // assembled by hand below.
  EXPECT_EQ((*bytes)[0], 'l');
  auto back = unmarshal_message(*bytes);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, message);

  // The same message by hand in big-endian order reads to the same record, and marshals again
  // to the little-endian bytes.
  WireWriter body{{}, true};
  // The body is written before the header because the header needs both its byte length and its
  // signature, which is the value signatures joined in order. A separate writer aligns from its
  // own start; that agrees with the final message because the body is placed at a multiple of 8,
  // the largest alignment.
  std::string signature;
  for (const auto& v : message.body) {
    ASSERT_TRUE(write_value(body, v, 0));
    signature += value_signature(v);
  }
  WireWriter big{{}, true};
  // The fixed part comes to 12 bytes: byte order, type 1 for a method call, flags, protocol
  // version 1, body length, serial. The order of these calls is the wire layout.
  big.put_u8('B');
  big.put_u8(1);
  big.put_u8(0);
  big.put_u8(1);
  big.put_u32(static_cast<std::uint32_t>(body.bytes.size()));
  big.put_u32(42);
  // Each header field is a struct of a code byte and a variant, matching the "(yv)" element type
  // of the array below.
  const auto field = [](std::uint8_t code, V v) {
    return V::structure({V::byte(code), V::variant(std::move(v))});
  };
  // The codes are 1 path, 2 interface, 3 member, 6 destination, 7 sender and 8 body signature.
  // Writing into `big` itself keeps the alignment right: the array length sits at offset 12, so
  // the first struct falls on 16 with no padding.
  ASSERT_TRUE(write_value(
      big,
      V::array("(yv)", {field(1, V::object_path("/a/b")), field(2, V::string("org.example.Iface")),
                        field(3, V::string("Do")), field(6, V::string(":1.7")),
                        field(7, V::string(":1.9")), field(8, V::signature(signature))}),
      0));
  // The header is padded to 8 before the body starts. Neither the field array's length nor the
  // body length counts these bytes.
  big.pad_to(8);
  big.bytes.insert(big.bytes.end(), body.bytes.begin(), body.bytes.end());
  auto from_big = unmarshal_message(big.bytes);
  ASSERT_TRUE(from_big) << from_big.error().message();
  EXPECT_EQ(*from_big, message);
  // Equal bytes show that the decoded message keeps no trace of the byte order it arrived in.
  EXPECT_EQ(marshal_message(*from_big), bytes);
}

TEST(DBusValueWire, AlignsFromTheBufferStartAndCountsNoLeadingPadding) {
  // A struct after a single byte starts at offset 8, with zero padding.
  WireWriter w;
  ASSERT_TRUE(write_value(w, V::byte(0xAA), 0));
  ASSERT_TRUE(write_value(w, V::structure({V::int32(0x01020304)}), 0));
  // One byte, seven bytes of padding and a four-byte integer make 12; the struct itself adds
  // nothing but its alignment.
  ASSERT_EQ(w.bytes.size(), 12u);
  EXPECT_EQ(w.bytes[0], 0xAA);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(w.bytes[i], 0) << i;
  EXPECT_EQ(w.bytes[8], 0x04);

  // An empty dict array: a zero length, then padding to 8 that the length does not count.
  const auto empty = written(V::array("{sv}"));
  // The padding to the element's alignment is present even with no elements, so a reader has to
  // consume it as well.
  EXPECT_EQ(empty, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0}));
  auto back = read_from(empty, "a{sv}");
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, V::array("{sv}"));
}

TEST(DBusValueWire, ArraysUpTo64MiBPassBothWaysAndOneByteMoreFails) {
  // 64 strings of 1 MiB on the wire each (length, text, NUL) make exactly 64 MiB of data.
  std::vector<V> items;
  // Each item takes 4 + 1048571 + 1 = 1048576 bytes. That is a multiple of 4, so the next string's
  // length needs no padding, and 64 items give exactly 67108864.
  for (int i = 0; i < 64; ++i) items.push_back(V::string(std::string(1048571, 'x')));
  const V at_limit = V::array("s", items);
  WireWriter w;
  ASSERT_TRUE(write_value(w, at_limit, 0));
  // The extra 4 bytes are the array's own length prefix, which does not count towards the limit.
  EXPECT_EQ(w.bytes.size(), 4u + 67'108'864u);
  auto back = read_from(w.bytes, "as");
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, at_limit);

  // One more character in the last item makes the data 67108865 bytes. Lengthening an earlier item
  // would also add padding before its successor, and the excess would no longer be a single byte.
  items.back() = V::string(std::string(1048572, 'x'));
  WireWriter over;
  auto refused = write_value(over, V::array("s", std::move(items)), 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "array longer than 64 MiB");

  // A length above the limit is refused before anything is read or allocated.
  std::vector<std::uint8_t> header(4);
  // Only the four length bytes exist, so this array also runs past its input. Getting the limit's
  // error shows that the limit is tested before the length is compared with what remains.
  const std::uint32_t too_long = 67'108'865;
  std::memcpy(header.data(), &too_long, 4);
  auto read_refused = read_from(header, "ay");
  ASSERT_FALSE(read_refused);
  EXPECT_EQ(read_refused.error().text(), "array longer than 64 MiB");
}

TEST(DBusValueWire, FixedSizeArraysAreHeldPackedAndReadInOnePiece) {
  struct Case {
    std::string element;
    std::vector<V> items;
    // Bytes per element in the packed form, equal to the wire size; hence 4 for a boolean.
    std::size_t element_size;
  };
  const std::vector<Case> cases = {
      {"y", {V::byte(7), V::byte(0)}, 1}, {"b", {V::boolean(false), V::boolean(true)}, 4},
      {"n", {V::int16(-1)}, 2},           {"i", {V::int32(-5), V::int32(6), V::int32(7)}, 4},
      {"d", {V::dbl(0.25)}, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    const V array = V::array(c.element, c.items);
    const auto* held = array.get_if<DBusArray>();
    ASSERT_TRUE(held->is_packed());
    // An array keeps its elements either in `packed` or in `items`, so code that walks `items`
    // directly sees nothing here. size() and at() work for the packed form, and at() rebuilds a
    // full value from the bytes.
    EXPECT_TRUE(held->items.empty());
    EXPECT_EQ(held->packed.size(), c.items.size() * c.element_size);
    ASSERT_EQ(held->size(), c.items.size());
    for (std::size_t k = 0; k < c.items.size(); ++k) EXPECT_EQ(held->at(k), c.items[k]);
    // The packed bytes held in memory do not depend on the wire order: the big-endian round trip
    // must give an array equal to the original, so elements wider than a byte are swapped on the
    // way.
    for (const bool big : {false, true}) {
      WireWriter w{{}, big};
      ASSERT_TRUE(write_value(w, array, 0));
      auto back = read_from(w.bytes, "a" + c.element, big);
      ASSERT_TRUE(back) << back.error().message();
      EXPECT_EQ(*back, array);
    }
  }

  // A byte array is its bytes.
  const std::vector<std::uint8_t> data = {0, 1, 2, 250};
  const V bytes = byte_array(data);
  const auto held = bytes.get_if<DBusArray>()->bytes();
  EXPECT_EQ(std::vector<std::uint8_t>(held.begin(), held.end()), data);
  // Items of another type are kept for the writer to refuse.
  WireWriter w;
  auto refused = write_value(w, V::array("i", {V::string("x")}), 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "array item s does not match element signature i");

  // Packed reads keep the checks of element-wise reads.
  struct Bad {
    std::vector<std::uint8_t> bytes;
    std::string type, error;
  };
  // Each case stops at a different check. A length of 6 lets a second int32 start at byte 4 and
  // end at 8: with 8 bytes present that overruns the array, with only 6 present the input ends
  // first. A length of 9 with 6 bytes left is refused for the array as a whole.
  const std::vector<Bad> bad = {
      {{8, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, "ab", "boolean holds 2"},
      {{6, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, "ai", "array items overrun the array length"},
      {{6, 0, 0, 0, 1, 0, 0, 0, 2, 0}, "ai", "message truncated"},
      {{9, 0, 0, 0, 1, 0, 0, 0, 2, 0}, "ay", "array runs past the message"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.error);
    auto read = read_from(b.bytes, b.type);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text(), b.error);
  }
}

// A body of `count` variants each holding a byte ("av"), 4 bytes apiece on the wire: cheap to
// send, but each element is three values once read.
std::vector<std::uint8_t> variant_array_message(std::size_t count) {
  std::vector<std::uint8_t> pattern;
  pattern.reserve(count * 4);
  // The four bytes are a variant's signature length, the type 'y', its NUL and the value 7.
  // Everything in them has alignment 1, so the items follow one another without padding.
  for (std::size_t k = 0; k < count; ++k) pattern.insert(pattern.end(), {1, 'y', 0, 7});
  auto m = DBusMessage::method_call(":1.1", "/obj", "org.example.Iface", "Echo",
                                    {V::packed_array("y", std::move(pattern))});
  m.serial = 5;
  auto bytes = *marshal_message(m);
  // Turn the body signature "ay" into "av": both are one byte long with 1-byte elements.
  const std::array<std::uint8_t, 4> ay = {2, 'a', 'y', 0};
  // The pattern is the signature value as stored in the header: length 2, the text "ay" and a NUL.
  // The first match is the right one because the header precedes the body and the body bytes
  // contain no 'a'.
  auto at = std::search(bytes.begin(), bytes.end(), ay.begin(), ay.end());
  EXPECT_NE(at, bytes.end());
  // Only the type letter changes. The array's length counts bytes and not elements, so it stays
  // correct: 1000 variants are still 4000 bytes.
  at[2] = 'v';
  return bytes;
}

TEST(DBusMessageWire, WhatOneMessageMayCostIsBounded) {
  // 32 MiB of bytes cost 32 MiB once read.
  const std::vector<std::uint8_t> big(32u << 20, 0x5A);
  auto m = DBusMessage::method_call(":1.1", "/obj", "org.example.Iface", "Echo", {byte_array(big)});
  auto read = unmarshal_message(*marshal_message(m));
  ASSERT_TRUE(read) << read.error().message();
  EXPECT_EQ(read->body.at(0).get_if<DBusArray>()->bytes().size(), big.size());

  // A few MiB of small variants would take far more than the bound.
  auto small = unmarshal_message(variant_array_message(1000));
  ASSERT_TRUE(small) << small.error().message();
  EXPECT_EQ(small->body.at(0).get_if<DBusArray>()->items.at(999), V::variant(V::byte(7)));
  // 2^20 variants are 4 MiB on the wire, an eighth of the byte array accepted above. The bound
  // therefore applies to the memory the decoded values need, not to the message's size.
  auto costly = unmarshal_message(variant_array_message(1u << 20));
  ASSERT_FALSE(costly);
  EXPECT_EQ(costly.error(), DBusError::protocol("message would take too much memory"));
}

TEST(DBusValueWire, NestingStopsBelow65LevelsBothWays) {
  // The depth passed in is 0 for the outermost variant, so 64 variants leave the innermost byte at
  // depth 64, the deepest level allowed. One more variant pushes it to 65.
  const auto ok = written(nested_variants(64));
  auto back = read_from(ok, "v");
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(*back, nested_variants(64));

  WireWriter w;
  auto refused = write_value(w, nested_variants(65), 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "value nests too deeply");

  // The reader refuses the same depth from bytes written by hand.
  std::vector<std::uint8_t> deep;
  // Each triple is a variant whose signature is "v", so its content is again a variant. The four
  // bytes added after the loop are the innermost one, holding byte 7.
  for (int i = 0; i < 65; ++i) deep.insert(deep.end(), {1, 'v', 0});
  deep.insert(deep.end(), {1, 'y', 0, 7});
  auto read_refused = read_from(deep, "v");
  ASSERT_FALSE(read_refused);
  EXPECT_EQ(read_refused.error().text(), "value nests too deeply");
}

TEST(DBusValueWire, RefusesValuesThatCannotBeWritten) {
  struct Case {
    const char* name;
    V value;
    std::string error;
  };
  // Building a value checks nothing; these faulty values all exist until write_value refuses them.
  // The NUL case passes an explicit length of 3, since the string would otherwise end at "a". "ii"
  // and the empty element type fail with no items at all, so the element signature is checked by
  // itself. The last case differs from a valid array only in its brackets: a struct (sv) does not
  // stand in for a dict entry {sv}.
  const std::vector<Case> cases = {
      {"nul in string", V::string(std::string("a\0b", 3)), "string contains a NUL byte"},
      {"bad path", V::object_path("/a/"), "invalid object path /a/"},
      {"bad signature", V::signature("a{vs}"), "dict entry key must be a basic type"},
      {"two element types", V::array("ii"),
       "array element signature ii is not a single complete type"},
      {"empty element type", V::array(""), "empty signature"},
      {"item of other type", V::array("i", {V::int32(1), V::string("x")}),
       "array item s does not match element signature i"},
      {"empty struct", V::structure({}), "a struct needs at least one field"},
      {"container key", V::dict_entry(V::variant(V::int32(1)), V::int32(2)),
       "dict entry key must be a basic type"},
      {"struct item against dict type",
       V::array("{sv}", {V::structure({V::string("a"), V::variant(V::byte(1))})}),
       "array item (sv) does not match element signature {sv}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new writer for each case keeps bytes left by a refused write out of the next one.
    WireWriter w;
    auto result = write_value(w, c.value, 0);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
  }
}

TEST(DBusValueWire, RefusesMalformedValueBytes) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::string type;
    std::string error;
  };
  // Some texts cover more than one fault. "string is not NUL-terminated" is reported when the byte
  // after the text is not NUL, and also when a NUL lies within the counted length, as in 'a', 0,
  // 'b' with length 3. "a(y)" with length 0 fails because the padding up to offset 8 is required
  // even for an empty array. "items overrun" has a length of 2, less than one int32, although
  // enough bytes follow.
  const std::vector<Case> cases = {
      {"boolean 2", {2, 0, 0, 0}, "b", "boolean holds 2"},
      {"short int", {1, 2}, "i", "message truncated"},
      {"padding past end", {0, 0, 0, 0}, "a(y)", "message truncated in padding"},
      {"nul inside string", {3, 0, 0, 0, 'a', 0, 'b', 0}, "s", "string is not NUL-terminated"},
      {"string without nul", {1, 0, 0, 0, 'a', 'b'}, "s", "string is not NUL-terminated"},
      {"string past end", {9, 0, 0, 0, 'a', 0}, "s", "message truncated"},
      {"string not utf-8", {1, 0, 0, 0, 0xFF, 0}, "s", "string is not UTF-8"},
      {"bad path", {2, 0, 0, 0, 'a', 'b', 0}, "o", "invalid object path ab"},
      {"signature without nul", {1, 'i', 'x'}, "g", "signature is not NUL-terminated"},
      {"signature not ascii", {1, 0xFF, 0}, "g", "signature is not ASCII"},
      {"signature invalid", {1, 'h', 0}, "g", "unsupported type code h in signature"},
      {"array past end", {8, 0, 0, 0, 1, 2}, "ay", "array runs past the message"},
      {"items overrun",
       {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0},
       "ai",
       "array items overrun the array length"},
      {"variant of two",
       {2, 'i', 'i', 0, 1, 0, 0, 0, 1, 0, 0, 0},
       "v",
       "variant signature is not a single complete type"},
      {"variant empty", {0, 0}, "v", "empty signature"},
      {"unknown type", {0}, "h", "cannot read type h"},
      {"empty type", {0}, "", "cannot read type "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = read_from(c.bytes, c.type);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
  }
}

// ---------------------------------------------------------------------------------------------

TEST(DBusMessageWire, RequiredFieldsAndNamesAreCheckedBeforeWriting) {
  // Starts from a default message and lets `edit` set a few fields, so each case lacks just what
  // its error names.
  const auto with = [](MessageType type, auto edit) {
    DBusMessage m;
    m.message_type = type;
    edit(m);
    return m;
  };
  struct Case {
    const char* name;
    DBusMessage message;
    std::string error;
  };
  // Required fields depend on the message type, and the text names the type and what is missing.
  // Names that are present are checked too: "ab" and "Failed" have no dot, "M-1" holds a hyphen,
  // and "org.2fast" has an element starting with a digit.
  const std::vector<Case> cases = {
      {"call without path", with(MessageType::MethodCall, [](auto& m) { m.member = "M"; }),
       "MethodCall without a path"},
      {"call without member", with(MessageType::MethodCall, [](auto& m) { m.path = "/"; }),
       "MethodCall without a member"},
      {"return without serial", with(MessageType::MethodReturn, [](auto&) {}),
       "MethodReturn without a reply serial"},
      {"error without name", with(MessageType::Error, [](auto& m) { m.reply_serial = 1; }),
       "Error without an error name and reply serial"},
      {"signal without interface",
       with(MessageType::Signal,
            [](auto& m) {
              m.path = "/";
              m.member = "M";
            }),
       "Signal without a path, interface and member"},
      {"bad path", DBusMessage::method_call("a.b", "x", "a.b", "M", {}), "invalid object path x"},
      {"bad interface", DBusMessage::method_call("a.b", "/", "ab", "M", {}),
       "invalid interface name ab"},
      {"bad error name",
       with(MessageType::Error,
            [](auto& m) {
              m.reply_serial = 1;
              m.error_name = "Failed";
            }),
       "invalid error name Failed"},
      {"bad member", DBusMessage::method_call("a.b", "/", "a.b", "M-1", {}),
       "invalid member name M-1"},
      {"bad destination", DBusMessage::method_call("org.2fast", "/", "a.b", "M", {}),
       "invalid bus name org.2fast"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = marshal_message(c.message);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
  }
}

// A valid little-endian signal with one string argument, for byte surgery.
std::vector<std::uint8_t> sample_message() {
  // The body is 4 length bytes, "abc" and a NUL, 8 bytes in all. The edits in the next test rely
  // on this being small enough for the low byte of each length to be changed alone.
  auto m = DBusMessage::signal("/p", "a.b", "M", {V::string("abc")});
  m.serial = 5;
  return *marshal_message(m);
}

TEST(DBusMessageWire, RefusesMalformedMessages) {
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> edit;
    std::string error;
  };
  // The edits use fixed offsets: 0 byte order, 1 type, 3 version, 4 to 7 body length, 12 to 15
  // length of the field array. Adding or dropping a byte without touching offset 4 breaks the
  // match between header and size. Setting offset 12 to 0xF0 claims 240 bytes of fields, more than
  // the whole message has.
  const std::vector<Case> cases = {
      {"empty", [](auto& b) { b.clear(); }, "unknown byte order mark"},
      {"byte order", [](auto& b) { b[0] = 'x'; }, "unknown byte order mark"},
      {"three bytes", [](auto& b) { b.resize(3); }, "message truncated"},
      {"type 5", [](auto& b) { b[1] = 5; }, "unknown message type 5"},
      {"type 0", [](auto& b) { b[1] = 0; }, "unknown message type 0"},
      {"version 2", [](auto& b) { b[3] = 2; }, "unsupported protocol version 2"},
      {"body longer than said", [](auto& b) { b.push_back(0); },
       "body length does not match the header"},
      {"body shorter than said", [](auto& b) { b.pop_back(); },
       "body length does not match the header"},
      {"body bigger than its values",
       [](auto& b) {
         // Four more bytes and a body length raised from 8 to 12 keep the header consistent with
         // the size, so the first length check passes. The signature still describes one string of
         // 8 bytes, and the 4 left over are what gets refused.
         b.insert(b.end(), {0, 0, 0, 0});
         b[4] += 4;
       },
       "body shorter than its length"},
      {"fields past end", [](auto& b) { b[12] = 0xF0; }, "array runs past the message"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = sample_message();
    c.edit(bytes);
    auto result = unmarshal_message(bytes);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().text(), c.error);
  }

  // A non-zero unix fds field is refused; fds are never negotiated.
  WireWriter w;
  // A signal with protocol version 1, an empty body and serial 1. At 12 bytes it ends exactly
  // where the field array begins, so write_value can continue in the same buffer.
  w.bytes = {'l', 4, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0};
  // Field code 9 carries the number of file descriptors. The message has no path, interface or
  // member either, yet the descriptor error is the one expected.
  ASSERT_TRUE(
      write_value(w, V::array("(yv)", {V::structure({V::byte(9), V::variant(V::uint32(1))})}), 0));
  w.pad_to(8);
  auto fds = unmarshal_message(w.bytes);
  ASSERT_FALSE(fds);
  EXPECT_EQ(fds.error().text(), "unix fds were not negotiated");
}

TEST(DBusMessageWire, HeaderFieldsTakeTheLaterDuplicateAndIgnoreUnknownCodes) {
  WireWriter w;
  // A method return with an empty body and serial 9.
  w.bytes = {'l', 2, 0, 1, 0, 0, 0, 0, 9, 0, 0, 0};
  const auto field = [](std::uint8_t code, V v) {
    return V::structure({V::byte(code), V::variant(std::move(v))});
  };
  // The reply serial comes twice, 3 and then 4, and 4 is kept. Code 200 is unknown and skipped. A
  // descriptor count of 0 is accepted, unlike the non-zero one in the test before. The sender is
  // wrapped in a second variant and is still found. The destination holds an integer in place of
  // text, which leaves it unset and does not fail the message.
  ASSERT_TRUE(write_value(
      w,
      V::array("(yv)", {field(5, V::uint32(3)), field(5, V::uint32(4)), field(200, V::int64(1)),
                        field(9, V::uint32(0)), field(7, V::variant(V::string(":1.5"))),
                        field(6, V::int32(1))}),
      0));
  w.pad_to(8);
  auto m = unmarshal_message(w.bytes);
  ASSERT_TRUE(m) << m.error().message();
  EXPECT_EQ(m->message_type, MessageType::MethodReturn);
  EXPECT_EQ(m->serial, 9u);
  EXPECT_EQ(m->reply_serial, 4u);
  EXPECT_EQ(m->sender, ":1.5");
  EXPECT_EQ(m->destination, std::nullopt);
}

// Truncations and byte flips of a real message must fail cleanly, never read out of bounds.
TEST(DBusMessageWire, DamagedMessagesFailWithoutCrashing) {
  // A body with every kind of value lets the damage reach the decoder of each type.
  auto m = DBusMessage::method_call(":1.1", "/MenuBar", "com.canonical.dbusmenu", "GetLayout",
                                    every_kind());
  m.serial = 3;
  const auto bytes = *marshal_message(m);
  // Every strict prefix must be refused, from the empty one to the one lacking only the last byte.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    EXPECT_FALSE(unmarshal_message(part)) << cut;
  }
  // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
  std::mt19937 random(7);
  for (int round = 0; round < 3000; ++round) {
    auto damaged = bytes;
    // Three overwrites can hit the same position or write the byte already there, so a damaged
    // message may still be valid. For that reason the result is discarded, and a round fails only
    // through a crash or a report from a memory checker.
    for (int flips = 0; flips < 3; ++flips) {
      damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
    }
    (void)unmarshal_message(damaged);
  }
}

TEST(DBusValueAccess, LooksThroughVariantsAndBuildsPropertyDictionaries) {
  const V wrapped = V::variant(V::variant(V::object_path("/x")));
  // Both variant layers are removed, and an object path counts as text just as a string does. A
  // value that is not text gives nullopt.
  EXPECT_EQ(value_as_text(wrapped), "/x");
  EXPECT_EQ(value_as_text(V::int32(1)), std::nullopt);
  const V items = V::variant(V::array("s", {V::string("a")}));
  // The accessors return pointers, null when the value has another shape, so the tests assert on
  // them before use.
  ASSERT_NE(value_as_items(items), nullptr);
  EXPECT_EQ(value_as_items(items)->size(), 1u);
  EXPECT_EQ(value_as_fields(items), nullptr);
  // Packed arrays are reached as arrays.
  const V ints = V::variant(V::array("i", {V::int32(1)}));
  // There is no list of values to point to in a packed array, hence null even though the array has
  // an element. Code that must handle any element type has to use value_as_array and at().
  EXPECT_EQ(value_as_items(ints), nullptr);
  ASSERT_NE(value_as_array(ints), nullptr);
  EXPECT_EQ(value_as_array(ints)->at(0), V::int32(1));

  const std::vector<DBusProperty> pairs = {{"label", V::string("A")},
                                           {"visible", V::boolean(true)}};
  const std::vector<std::string> only_visible = {"visible"};
  // Only listed names are kept, and each value is wrapped in a variant so that entries of
  // different types share the element type {sv}.
  EXPECT_EQ(filtered_property_dictionary(pairs, only_visible),
            V::array("{sv}", {V::dict_entry(V::string("visible"), V::variant(V::boolean(true)))}));
  EXPECT_EQ(value_signature(property_dictionary(pairs)), "a{sv}");
  ASSERT_NE(property_lookup(pairs, "label"), nullptr);
  EXPECT_EQ(property_lookup(pairs, "nope"), nullptr);
}

TEST(DBusError, DisplaysEachKind) {
  EXPECT_EQ(DBusError::no_session_bus("x").message(), "no session bus: x");
  EXPECT_EQ(DBusError::auth("REJECTED").message(), "D-Bus authentication failed: REJECTED");
  EXPECT_EQ(DBusError::protocol("p").message(), "D-Bus protocol error: p");
  EXPECT_EQ(DBusError::closed().message(), "D-Bus connection closed");
  EXPECT_EQ(DBusError::timed_out().message(), "D-Bus call timed out");
  EXPECT_EQ(DBusError::called_from_reader_thread().message(),
            "blocking D-Bus call made from the connection's reader thread");
  // With an empty text the separator is dropped too, so the message is the bare error name with no
  // trailing colon.
  EXPECT_EQ(DBusError::remote("a.B", "").message(), "a.B");
  EXPECT_EQ(DBusError::remote("a.B", "why").message(), "a.B: why");
  EXPECT_EQ(DBusError::socket("message too long").message(),
            "D-Bus socket error: message too long");
}

}  // namespace
}  // namespace lumo::platform
