// Values, signatures, name checks, value builders and message constructors.

#include <algorithm>
#include <cstring>
#include <format>
#include <stdexcept>
#include <system_error>

#include "lumo/base/format.hpp"
#include "lumo/platform/dbus_value.hpp"

namespace lumo::platform {

// ---------------------------------------------------------------------------------------------
// DBusError

DBusError DBusError::no_session_bus(std::string text) {
  return {DBusErrorKind::NoSessionBus, std::move(text)};
}
DBusError DBusError::socket(std::string text) {
  return {DBusErrorKind::Socket, std::move(text)};
}
DBusError DBusError::socket_errno(int error_number) {
  // Only the system's text for the number is kept, so callers that need the errno value itself
  // must read it before this call.
  return socket(std::system_category().message(error_number));
}
DBusError DBusError::auth(std::string text) {
  return {DBusErrorKind::Auth, std::move(text)};
}
DBusError DBusError::protocol(std::string text) {
  return {DBusErrorKind::Protocol, std::move(text)};
}
DBusError DBusError::closed() {
  // The text stays empty because message() prints a fixed sentence for this kind.
  return {DBusErrorKind::Closed, {}};
}
DBusError DBusError::timed_out() {
  return {DBusErrorKind::TimedOut, {}};
}
DBusError DBusError::called_from_reader_thread() {
  return {DBusErrorKind::CalledFromReaderThread, {}};
}
DBusError DBusError::remote(std::string name, std::string message) {
  // The remote error's name takes the slot where other kinds keep their text, and the peer's own
  // message is stored apart from it; message() relies on that split.
  return {DBusErrorKind::Remote, std::move(name), std::move(message)};
}

// Builds the text on demand from the kind and the stored parts. A remote error named "a.b.Failed"
// with the message "no" gives "a.b.Failed: no"; with an empty message the name stands alone,
// without a trailing colon.
std::string DBusError::message() const {
  switch (kind_) {
    case DBusErrorKind::NoSessionBus: return "no session bus: " + text_;
    case DBusErrorKind::Socket: return "D-Bus socket error: " + text_;
    case DBusErrorKind::Auth: return "D-Bus authentication failed: " + text_;
    case DBusErrorKind::Protocol: return "D-Bus protocol error: " + text_;
    case DBusErrorKind::Closed: return "D-Bus connection closed";
    case DBusErrorKind::TimedOut: return "D-Bus call timed out";
    case DBusErrorKind::CalledFromReaderThread:
      return "blocking D-Bus call made from the connection's reader thread";
    case DBusErrorKind::Remote:
      return remote_message_.empty() ? text_ : text_ + ": " + remote_message_;
  }
  // Reached only when kind_ holds none of the listed enumerators. The switch has no default, so
  // compilers can warn when a new kind is not handled.
  return text_;
}

// ---------------------------------------------------------------------------------------------
// Boxes and equality

DBusBox::DBusBox(DBusValue value) : value_(std::make_unique<DBusValue>(std::move(value))) {}
// Copies the whole tree below the box, so two boxes never share a value. The source pointer is
// dereferenced unchecked: `other` must hold a value.
DBusBox::DBusBox(const DBusBox& other) : value_(std::make_unique<DBusValue>(*other.value_)) {}
// The new copy is finished before the old value is released. If copying throws, this box keeps its
// value, and `other` may even live inside the tree that is being replaced.
DBusBox& DBusBox::operator=(const DBusBox& other) {
  if (this != &other) value_ = std::make_unique<DBusValue>(*other.value_);
  return *this;
}
// Defaulted here, where DBusValue is a complete type, because deleting through the unique_ptr
// needs that.
DBusBox::~DBusBox() = default;

// Compares contents, not addresses. A box without a value equals only another box without one.
bool operator==(const DBusBox& a, const DBusBox& b) {
  if (!a.value_ || !b.value_) return a.value_ == b.value_;
  return *a.value_ == *b.value_;
}
// Packed elements are compared as raw bytes, so for doubles 0.0 and -0.0 differ while a NaN equals
// one with the same bits. Arrays of the same type whose items are held in different forms compare
// unequal.
bool operator==(const DBusArray& a, const DBusArray& b) {
  return a.element_signature == b.element_signature && a.items == b.items && a.packed == b.packed;
}

// ---------------------------------------------------------------------------------------------
// Packed arrays

std::size_t packed_element_size(std::string_view element_signature) {
  // Zero means "cannot be packed", and callers test for it before dividing by the result. Longer
  // signatures such as "ai" or "(ii)" are not packed even when their parts have a fixed size. A
  // boolean takes 4 bytes, as it does on the wire.
  if (element_signature.size() != 1) return 0;
  switch (element_signature[0]) {
    case 'y': return 1;
    case 'n':
    case 'q': return 2;
    case 'b':
    case 'i':
    case 'u': return 4;
    case 'x':
    case 't':
    case 'd': return 8;
    default: return 0;
  }
}

namespace {

// Reads element `index` in host byte order. The copy through memcpy is needed because a byte
// vector promises no alignment for T. The index is not checked here; DBusArray::at does that
// first.
template <class T>
T packed_at(const std::vector<std::uint8_t>& packed, std::size_t index) {
  T v;
  std::memcpy(&v, packed.data() + index * sizeof(T), sizeof(T));
  return v;
}

// Appends the bytes of `v` in host order, the order that packed_at expects.
template <class T>
void append_packed(std::vector<std::uint8_t>& packed, T v) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&v);
  packed.insert(packed.end(), p, p + sizeof(T));
}

// Appends one item of the fixed-size type `code`; false when the item is of another type.
bool pack_item(std::vector<std::uint8_t>& packed, char code, const DBusValue& item) {
  // The get_if numbers are positions in the storage variant and follow the order of kBasicCodes: 0
  // is 'y', 8 is 'd'. Reordering the alternatives would break this switch as well as the readers
  // and writers that use the same numbers.
  const auto& s = item.storage();
  switch (code) {
    case 'y':
      if (const auto* v = std::get_if<0>(&s)) return append_packed(packed, *v), true;
      return false;
    case 'b':
      if (const auto* v = std::get_if<1>(&s)) {
        // A C++ bool is widened to 32 bits so that the element fills the 4 bytes that
        // packed_element_size reports for 'b'.
        return append_packed(packed, static_cast<std::uint32_t>(*v ? 1 : 0)), true;
      }
      return false;
    case 'n':
      if (const auto* v = std::get_if<2>(&s)) return append_packed(packed, *v), true;
      return false;
    case 'q':
      if (const auto* v = std::get_if<3>(&s)) return append_packed(packed, *v), true;
      return false;
    case 'i':
      if (const auto* v = std::get_if<4>(&s)) return append_packed(packed, *v), true;
      return false;
    case 'u':
      if (const auto* v = std::get_if<5>(&s)) return append_packed(packed, *v), true;
      return false;
    case 'x':
      if (const auto* v = std::get_if<6>(&s)) return append_packed(packed, *v), true;
      return false;
    case 't':
      if (const auto* v = std::get_if<7>(&s)) return append_packed(packed, *v), true;
      return false;
    case 'd':
      if (const auto* v = std::get_if<8>(&s)) return append_packed(packed, *v), true;
      return false;
    default: return false;
  }
}

}  // namespace

// The form is derived, not stored. An empty array of a fixed-size type counts as packed with size
// 0, while an "i" array that holds items, because one of them was no int32, counts as unpacked.
bool DBusArray::is_packed() const {
  return items.empty() && packed_element_size(element_signature) != 0;
}

// Counts elements in either form: a "q" array with 6 packed bytes has 6 / 2 = 3 elements.
std::size_t DBusArray::size() const {
  if (!is_packed()) return items.size();
  return packed.size() / packed_element_size(element_signature);
}

// Returns a fresh value rather than a reference, since packed elements do not exist as DBusValue
// objects. An index past the end throws std::out_of_range in both forms.
DBusValue DBusArray::at(std::size_t index) const {
  if (!is_packed()) return items.at(index);
  // packed_at does no bounds check, so this one has to come before the switch.
  if (index >= size()) throw std::out_of_range("DBusArray::at");
  switch (element_signature[0]) {
    case 'y': return DBusValue::byte(packed[index]);
    case 'b': return DBusValue::boolean(packed_at<std::uint32_t>(packed, index) != 0);
    case 'n': return DBusValue::int16(packed_at<std::int16_t>(packed, index));
    case 'q': return DBusValue::uint16(packed_at<std::uint16_t>(packed, index));
    case 'i': return DBusValue::int32(packed_at<std::int32_t>(packed, index));
    case 'u': return DBusValue::uint32(packed_at<std::uint32_t>(packed, index));
    case 'x': return DBusValue::int64(packed_at<std::int64_t>(packed, index));
    case 't': return DBusValue::uint64(packed_at<std::uint64_t>(packed, index));
    // Only 'd' can arrive here: is_packed() admits no codes beyond those handled above and this
    // one.
    default: return DBusValue::dbl(packed_at<double>(packed, index));
  }
}

// The span points into this array and lasts only as long as `packed` is neither changed nor
// destroyed. Other element types give an empty span, so an empty result does not prove that the
// array is empty.
std::span<const std::uint8_t> DBusArray::bytes() const {
  if (element_signature != "y") return {};
  return packed;
}

// Chooses the storage form. Items that all have the fixed-size element type are packed into one
// byte block; everything else is kept value by value. No error is raised here for a wrong item or
// a malformed signature, as write_value checks both.
DBusValue DBusValue::array(std::string element_signature, std::vector<DBusValue> items) {
  if (packed_element_size(element_signature) != 0) {
    std::vector<std::uint8_t> packed;
    packed.reserve(items.size() * packed_element_size(element_signature));
    bool all = true;
    // The items are only read in this loop, so when one fails to pack, the full list is still
    // intact for the unpacked form and the partial block is dropped.
    for (const auto& item : items) {
      if (!pack_item(packed, element_signature[0], item)) {
        all = false;
        break;
      }
    }
    // Items of another type stay as they are; writing the array reports them.
    if (all) return packed_array(std::move(element_signature), std::move(packed));
  }
  return DBusValue(Storage(std::in_place_index<12>,
                           DBusArray{std::move(element_signature), std::move(items), {}}));
}

// Takes the bytes as they are. They must be in host byte order and a whole number of elements
// long. With an element type that has no fixed size, is_packed() would be false and the bytes
// would be ignored.
DBusValue DBusValue::packed_array(std::string element_signature, std::vector<std::uint8_t> packed) {
  return DBusValue(Storage(std::in_place_index<12>,
                           DBusArray{std::move(element_signature), {}, std::move(packed)}));
}
bool operator==(const DBusStruct& a, const DBusStruct& b) {
  return a.fields == b.fields;
}

// Any key is accepted at this point; write_value is where a container or variant as key is
// refused.
DBusValue DBusValue::dict_entry(DBusValue key, DBusValue value) {
  return DBusValue(Storage(std::in_place_index<14>,
                           DBusDictEntry{DBusBox(std::move(key)), DBusBox(std::move(value))}));
}
// No signature is stored with the variant. write_value derives it from the inner value, so the two
// cannot disagree.
DBusValue DBusValue::variant(DBusValue inner) {
  return DBusValue(Storage(std::in_place_index<15>, DBusVariant{DBusBox(std::move(inner))}));
}

// ---------------------------------------------------------------------------------------------
// Signatures

namespace {

// Indexed by DBusValue::Kind in value_signature and value_matches_signature, so the order must
// follow the enumerators from Byte to Signature. The file descriptor code 'h' is absent, which
// makes parse_type reject it.
constexpr std::string_view kBasicCodes = "ybnqiuxtdsog";

bool is_basic_code(char c) {
  return kBasicCodes.find(c) != std::string_view::npos;
}

// A byte as the character whose code point equals its value, UTF-8 encoded.
std::string byte_as_char(unsigned char c) {
  std::string out;
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else {
    // Two-byte form for 0x80 to 0xFF: 0xE9 gives 0xC0 | 3 = 0xC3 here and 0x80 | 0x29 = 0xA9 next.
    // Error texts thus stay valid UTF-8 whatever byte was met.
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return out;
}

}  // namespace

// Builds the signature recursively from the value's shape. A struct of an int32 and a string gives
// "(is)". The result is not validated: a struct without fields yields "()", which
// validate_signature then refuses.
std::string value_signature(const DBusValue& value) {
  switch (value.kind()) {
    // The declared element type is used, not the items, so an empty array still has a full
    // signature.
    case DBusValue::Kind::Array: return "a" + value.get_if<DBusArray>()->element_signature;
    case DBusValue::Kind::Struct: {
      std::string out = "(";
      for (const auto& field : value.get_if<DBusStruct>()->fields) out += value_signature(field);
      out += ")";
      return out;
    }
    case DBusValue::Kind::DictEntry: {
      const auto* entry = value.get_if<DBusDictEntry>();
      return "{" + value_signature(entry->key.get()) + value_signature(entry->value.get()) + "}";
    }
    case DBusValue::Kind::Variant: return "v";
    default: return std::string(1, kBasicCodes[static_cast<std::size_t>(value.kind())]);
  }
}

namespace {

// `arrays` and `structs` count the containers open around `text` within this signature.
DBusResult<std::size_t> parse_type(std::string_view text, int depth, int arrays, int structs) {
  // Returns the length of the first complete type in `text` and ignores what follows it. Depth
  // grows with every container, while arrays and structs also have limits of their own, with dict
  // entries counted as structs.
  if (depth > kMaxDepth || arrays > kMaxArrayNesting || structs > kMaxStructNesting) {
    return std::unexpected(DBusError::protocol("signature nests too deeply"));
  }
  if (text.empty()) return std::unexpected(DBusError::protocol("empty signature"));
  const char c = text[0];
  // A variant ends the descent, because its content brings its own signature inside the message.
  if (c == 'v' || is_basic_code(c)) return 1;
  if (c == 'a') {
    if (arrays + 1 > kMaxArrayNesting) {
      return std::unexpected(DBusError::protocol("signature nests too deeply"));
    }
    auto inner = parse_type(text.substr(1), depth + 1, arrays + 1, structs);
    if (!inner) return inner;
    // One for the 'a' plus the element: for "a{sv}" the element is 4 long, so the result is 5.
    return 1 + *inner;
  }
  // Testing before the bracket is entered makes a container beyond the limit report its nesting,
  // even when its content is also empty or malformed.
  if ((c == '(' || c == '{') && structs + 1 > kMaxStructNesting) {
    return std::unexpected(DBusError::protocol("signature nests too deeply"));
  }
  if (c == '(') {
    // `pos` is the offset of the next field. For "(is)" it goes 1, 2, 3, finds ')' there and
    // returns 4.
    std::size_t pos = 1;
    while (true) {
      if (pos >= text.size()) {
        return std::unexpected(DBusError::protocol("unterminated struct in signature"));
      }
      if (text[pos] == ')') {
        if (pos == 1) return std::unexpected(DBusError::protocol("empty struct in signature"));
        return pos + 1;
      }
      auto field = parse_type(text.substr(pos), depth + 1, arrays, structs + 1);
      if (!field) return field;
      pos += *field;
    }
  }
  if (c == '{') {
    // A basic key is exactly one character long, which is why the value type can be taken from
    // offset 2.
    if (text.size() < 2 || !is_basic_code(text[1])) {
      return std::unexpected(DBusError::protocol("dict entry key must be a basic type"));
    }
    auto value = parse_type(text.substr(2), depth + 1, arrays, structs + 1);
    if (!value) return value;
    // For "{sv}" the value is 1 long, so the brace is expected at 3 and the length is 4. For
    // "{svs}" offset 3 holds 's' and the entry is refused.
    const std::size_t close = 2 + *value;
    if (close >= text.size() || text[close] != '}') {
      return std::unexpected(DBusError::protocol("dict entry must hold exactly two types"));
    }
    return close + 1;
  }
  return std::unexpected(DBusError::protocol(lumo::format(
      "unsupported type code {} in signature", byte_as_char(static_cast<unsigned char>(c)))));
}

}  // namespace

DBusResult<std::size_t> parse_single_type(std::string_view text, int depth) {
  // Depth continues from the caller's level, but the separate array and struct counts start afresh
  // for each signature.
  return parse_type(text, depth, 0, 0);
}

DBusResult<std::pair<std::string_view, std::string_view>> split_single_type(std::string_view text) {
  auto length = parse_single_type(text, 0);
  if (!length) return std::unexpected(length.error());
  // Both halves are views into `text`, which must outlive them. "a{sv}i" splits into "a{sv}" and
  // "i".
  return std::pair{text.substr(0, *length), text.substr(*length)};
}

DBusResult<void> validate_signature(std::string_view text) {
  // A signature's length travels in a single byte, so write_signature_bytes depends on this bound.
  if (text.size() > kMaxSignatureLength) {
    return std::unexpected(DBusError::protocol("signature longer than 255 bytes"));
  }
  // An empty signature is valid and means no values. Each pass removes at least one character, so
  // the loop ends.
  while (!text.empty()) {
    auto length = parse_single_type(text, 0);
    if (!length) return std::unexpected(length.error());
    text.remove_prefix(*length);
  }
  return {};
}

bool value_matches_signature(const DBusValue& value, std::string_view type) {
  switch (value.kind()) {
    case DBusValue::Kind::Array:
      // Only the declared element type is compared; whether the items fit it is tested by
      // write_value, item by item.
      return type.size() >= 1 && type[0] == 'a' &&
             type.substr(1) == value.get_if<DBusArray>()->element_signature;
    case DBusValue::Kind::Struct: {
      const auto& fields = value.get_if<DBusStruct>()->fields;
      if (type.size() < 2 || type.front() != '(' || type.back() != ')' || fields.empty()) {
        return false;
      }
      // Each field takes one type off the front. Too many fields fail because an empty rest cannot
      // be split, and too few leave types over, which the final test catches.
      std::string_view rest = type.substr(1, type.size() - 2);
      for (const auto& field : fields) {
        auto split = split_single_type(rest);
        if (!split || !value_matches_signature(field, split->first)) return false;
        rest = split->second;
      }
      return rest.empty();
    }
    case DBusValue::Kind::DictEntry: {
      if (type.size() < 2 || type.front() != '{' || type.back() != '}') return false;
      const auto* entry = value.get_if<DBusDictEntry>();
      auto split = split_single_type(type.substr(1, type.size() - 2));
      // The value is matched against all the text after the key, so a surplus type makes the match
      // fail: a variant compared with "vs" is no match.
      return split && value_matches_signature(entry->key.get(), split->first) &&
             value_matches_signature(entry->value.get(), split->second);
    }
    case DBusValue::Kind::Variant: return type == "v";
    default:
      return type.size() == 1 && type[0] == kBasicCodes[static_cast<std::size_t>(value.kind())];
  }
}

// ---------------------------------------------------------------------------------------------
// Name checks

namespace {

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// Accepts "/" and paths such as "/a/b1"; refuses "a", "//a" and "/a/". Elements may start with a
// digit here, unlike in interface names.
bool is_valid_object_path(std::string_view text) {
  if (text.empty() || text[0] != '/') return false;
  if (text == "/") return true;
  if (text.back() == '/') return false;
  std::size_t element = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '/') {
      // `element` counts the characters since the last slash, so zero here means two slashes in a
      // row.
      if (element == 0) return false;
      element = 0;
    } else if (is_name_char(c)) {
      ++element;
    } else {
      return false;
    }
  }
  return element > 0;
}

// Needs at least two elements joined by dots, none of them empty. marshal_message applies the same
// rule to error names.
bool is_valid_interface_name(std::string_view text) {
  if (text.size() >= 256 || text.find('.') == std::string_view::npos) return false;
  std::size_t element = 0;
  for (const char c : text) {
    if (c == '.') {
      if (element == 0) return false;
      element = 0;
    } else if (is_name_char(c)) {
      // A digit may not open an element: "org.a1" passes, "org.1a" does not.
      if (element == 0 && is_digit(c)) return false;
      ++element;
    } else {
      return false;
    }
  }
  return element > 0;
}

bool is_valid_member_name(std::string_view text) {
  // Dots need no test of their own, as is_name_char already refuses them.
  if (text.empty() || text.size() > 255 || is_digit(text[0])) return false;
  for (const char c : text) {
    if (!is_name_char(c)) return false;
  }
  return true;
}

bool is_valid_bus_name(std::string_view text) {
  if (text.empty() || text.size() > 255) return false;
  // Unique names such as ":1.42" may have elements that start with a digit; well-known names may
  // not. The length was tested before the colon is removed, so the colon counts towards the 255.
  const bool unique = text[0] == ':';
  if (unique) text.remove_prefix(1);
  if (text.find('.') == std::string_view::npos) return false;
  std::size_t element = 0;
  for (const char c : text) {
    if (c == '.') {
      if (element == 0) return false;
      element = 0;
    } else if (is_name_char(c) || c == '-') {
      if (element == 0 && !unique && is_digit(c)) return false;
      ++element;
    } else {
      return false;
    }
  }
  return element > 0;
}

// ---------------------------------------------------------------------------------------------
// Accessors and builders

namespace {

// Follows any number of nested variants and returns a reference into `value`, without copying.
const DBusValue& unwrap_variants(const DBusValue& value) {
  const DBusValue* current = &value;
  while (const auto* variant = current->get_if<DBusVariant>()) current = &variant->inner.get();
  return *current;
}

}  // namespace

// Strings, object paths and signatures are all read as text, through variants too. The view points
// into `value`, so the value must outlive it.
std::optional<std::string_view> value_as_text(const DBusValue& value) {
  const DBusValue& inner = unwrap_variants(value);
  if (const auto* s = inner.get_if<std::string>()) return *s;
  if (const auto* p = inner.get_if<DBusObjectPath>()) return p->text;
  if (const auto* g = inner.get_if<DBusSignature>()) return g->text;
  return std::nullopt;
}

// Null for packed arrays as well as for values that are no array, since a packed array has no item
// objects to point at. Even an empty "i" array gives null, whereas an empty "s" array gives an
// empty list. value_as_array serves both forms.
const std::vector<DBusValue>* value_as_items(const DBusValue& value) {
  const auto* array = unwrap_variants(value).get_if<DBusArray>();
  return array && !array->is_packed() ? &array->items : nullptr;
}

const DBusArray* value_as_array(const DBusValue& value) {
  return unwrap_variants(value).get_if<DBusArray>();
}

const std::vector<DBusValue>* value_as_fields(const DBusValue& value) {
  const auto* s = unwrap_variants(value).get_if<DBusStruct>();
  return s ? &s->fields : nullptr;
}

DBusValue byte_array(std::span<const std::uint8_t> bytes) {
  return DBusValue::packed_array("y", std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

std::vector<DBusValue> text_list(std::span<const std::string> texts) {
  std::vector<DBusValue> out;
  out.reserve(texts.size());
  for (const auto& t : texts) out.push_back(DBusValue::string(t));
  return out;
}

DBusValue filtered_property_dictionary(const std::vector<DBusProperty>& pairs,
                                       std::span<const std::string> names) {
  std::vector<DBusValue> entries;
  entries.reserve(pairs.size());
  for (const auto& [name, value] : pairs) {
    // An empty `names` means no filter, not "nothing wanted". Kept entries stay in the order of
    // `pairs`, and names that match no property are ignored.
    if (!names.empty() && std::find(names.begin(), names.end(), name) == names.end()) continue;
    entries.push_back(DBusValue::dict_entry(DBusValue::string(name), DBusValue::variant(value)));
  }
  // With no entries left the result is still typed as a{sv}, which the receiver can read as an
  // empty dictionary.
  return DBusValue::array("{sv}", std::move(entries));
}

// Same selection as the copying overload, but the kept names and values are moved out. The name is
// compared before it is moved, and the caller must not rely on the contents of `pairs` afterwards.
DBusValue filtered_property_dictionary(std::vector<DBusProperty>&& pairs,
                                       std::span<const std::string> names) {
  std::vector<DBusValue> entries;
  entries.reserve(pairs.size());
  for (auto& [name, value] : pairs) {
    if (!names.empty() && std::find(names.begin(), names.end(), name) == names.end()) continue;
    entries.push_back(DBusValue::dict_entry(DBusValue::string(std::move(name)),
                                            DBusValue::variant(std::move(value))));
  }
  return DBusValue::array("{sv}", std::move(entries));
}

DBusValue property_dictionary(const std::vector<DBusProperty>& pairs) {
  return filtered_property_dictionary(pairs, {});
}

// Returns the first match, or null. The pointer refers into `pairs` and is lost when that vector
// is changed or destroyed.
const DBusValue* property_lookup(const std::vector<DBusProperty>& pairs, std::string_view name) {
  for (const auto& [n, value] : pairs) {
    if (n == name) return &value;
  }
  return nullptr;
}

std::vector<DBusValue> identified_property_groups(
    const std::vector<std::pair<std::int32_t, std::vector<DBusProperty>>>& groups,
    std::span<const std::string> names) {
  // Each group becomes one "(ia{sv})" struct. A group whose properties are all filtered out is
  // kept with an empty dictionary, so the result has as many entries as `groups`.
  std::vector<DBusValue> out;
  out.reserve(groups.size());
  for (const auto& [id, pairs] : groups) {
    out.push_back(DBusValue::structure(
        value_list(DBusValue::int32(id), filtered_property_dictionary(pairs, names))));
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Messages

std::string_view message_type_name(MessageType type) {
  switch (type) {
    case MessageType::MethodCall: return "MethodCall";
    case MessageType::MethodReturn: return "MethodReturn";
    case MessageType::Error: return "Error";
    case MessageType::Signal: return "Signal";
  }
  return "MethodCall";
}

DBusMessage DBusMessage::method_call(std::string destination, std::string path,
                                     std::string interface, std::string member,
                                     std::vector<DBusValue> body) {
  // Nothing is checked while the message is built; names, path and body are validated by
  // marshal_message. The serial is left for the caller to set.
  DBusMessage m;
  m.message_type = MessageType::MethodCall;
  m.destination = std::move(destination);
  m.path = std::move(path);
  m.interface = std::move(interface);
  m.member = std::move(member);
  m.body = std::move(body);
  return m;
}

DBusMessage DBusMessage::signal(std::string path, std::string interface, std::string member,
                                std::vector<DBusValue> body) {
  DBusMessage m;
  m.message_type = MessageType::Signal;
  m.path = std::move(path);
  m.interface = std::move(interface);
  m.member = std::move(member);
  m.body = std::move(body);
  return m;
}

DBusMessage DBusMessage::error_reply(const DBusMessage& call, std::string name, std::string text) {
  DBusMessage m;
  m.message_type = MessageType::Error;
  m.error_name = std::move(name);
  // The reply finds its way back through two values of the call: its serial, which the caller
  // matches on, and its sender, which becomes the destination. A call without a sender gives a
  // reply without a destination.
  m.reply_serial = call.serial;
  m.destination = call.sender;
  // An error is itself the answer to a call, so no answer to it is wanted.
  m.flags = kNoReplyExpected;
  m.body.push_back(DBusValue::string(std::move(text)));
  return m;
}

}  // namespace lumo::platform
