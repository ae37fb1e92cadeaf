#pragma once
// The wire layer of our own D-Bus client: the value model, type signatures, the message record,
// the one error type of the D-Bus code, and the conversion of values and messages to and from
// bytes. Pure computation on memory buffers, usable from any thread.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace lumo::platform {

// ---------------------------------------------------------------------------------------------
// Errors

enum class DBusErrorKind : std::uint8_t {
  NoSessionBus,
  Socket,
  Auth,
  Protocol,
  Closed,
  TimedOut,
  CalledFromReaderThread,
  Remote,
};

// The error of every D-Bus operation. `message()` is the display text.
class DBusError {
 public:
  static DBusError no_session_bus(std::string text);
  // A system I/O failure; `text` is the I/O error's own text.
  static DBusError socket(std::string text);
  // A system I/O failure from errno.
  static DBusError socket_errno(int error_number);
  static DBusError auth(std::string text);
  static DBusError protocol(std::string text);
  static DBusError closed();
  static DBusError timed_out();
  static DBusError called_from_reader_thread();
  static DBusError remote(std::string name, std::string message);

  [[nodiscard]] DBusErrorKind kind() const { return kind_; }
  // The carried text: the reason for NoSessionBus/Socket/Auth/Protocol, the error name for Remote.
  [[nodiscard]] const std::string& text() const { return text_; }
  // The remote error's message text (Remote only).
  [[nodiscard]] const std::string& remote_message() const { return remote_message_; }
  [[nodiscard]] std::string message() const;

  friend bool operator==(const DBusError&, const DBusError&) = default;

 private:
  DBusError(DBusErrorKind kind, std::string text, std::string remote_message = {})
      : kind_(kind), text_(std::move(text)), remote_message_(std::move(remote_message)) {}

  DBusErrorKind kind_;
  std::string text_;
  std::string remote_message_;
};

template <class T>
using DBusResult = std::expected<T, DBusError>;

// ---------------------------------------------------------------------------------------------
// Values

class DBusValue;

// A heap cell with value semantics: copying it copies the value inside.
class DBusBox {
 public:
  explicit DBusBox(DBusValue value);
  DBusBox(const DBusBox& other);
  DBusBox(DBusBox&&) noexcept = default;
  DBusBox& operator=(const DBusBox& other);
  DBusBox& operator=(DBusBox&&) noexcept = default;
  ~DBusBox();

  [[nodiscard]] const DBusValue& get() const { return *value_; }
  [[nodiscard]] DBusValue& get() { return *value_; }
  friend bool operator==(const DBusBox& a, const DBusBox& b);

 private:
  std::unique_ptr<DBusValue> value_;
};

struct DBusObjectPath {
  std::string text;
  friend bool operator==(const DBusObjectPath&, const DBusObjectPath&) = default;
};
struct DBusSignature {
  std::string text;
  friend bool operator==(const DBusSignature&, const DBusSignature&) = default;
};
// An array carries its element signature, so an empty array still has a type. An array whose
// element type is fixed-size (y b n q i u x t d) holds its elements packed in `packed`, each at its
// wire size in host byte order (a boolean as a 32-bit 0 or 1), so that a byte array is bytes and
// `items` stays empty; every other array holds its elements in `items`. `DBusValue::array` packs
// the items it is given when they all match a fixed-size element type.
struct DBusArray {
  std::string element_signature;
  std::vector<DBusValue> items;
  std::vector<std::uint8_t> packed;

  // Whether the elements are held in `packed`.
  [[nodiscard]] bool is_packed() const;
  [[nodiscard]] std::size_t size() const;
  // A copy of one element (cheap for packed arrays).
  [[nodiscard]] DBusValue at(std::size_t index) const;
  // The elements of a byte array ("ay"), else an empty span.
  [[nodiscard]] std::span<const std::uint8_t> bytes() const;

  friend bool operator==(const DBusArray&, const DBusArray&);
};

// The wire size of an element of a fixed-size basic type (y b n q i u x t d), else 0.
[[nodiscard]] std::size_t packed_element_size(std::string_view element_signature);
struct DBusStruct {
  std::vector<DBusValue> fields;
  friend bool operator==(const DBusStruct&, const DBusStruct&);
};
struct DBusDictEntry {
  DBusBox key;
  DBusBox value;
  friend bool operator==(const DBusDictEntry&, const DBusDictEntry&) = default;
};
struct DBusVariant {
  DBusBox inner;
  friend bool operator==(const DBusVariant&, const DBusVariant&) = default;
};

// One D-Bus value. The alternatives are in the order of `Kind`; a value owns everything inside
// it and copying it is a deep copy.
class DBusValue {
 public:
  enum class Kind : std::uint8_t {
    Byte,
    Boolean,
    Int16,
    UInt16,
    Int32,
    UInt32,
    Int64,
    UInt64,
    Double,
    String,
    ObjectPath,
    Signature,
    Array,
    Struct,
    DictEntry,
    Variant,
  };
  using Storage =
      std::variant<std::uint8_t, bool, std::int16_t, std::uint16_t, std::int32_t, std::uint32_t,
                   std::int64_t, std::uint64_t, double, std::string, DBusObjectPath, DBusSignature,
                   DBusArray, DBusStruct, DBusDictEntry, DBusVariant>;

  static DBusValue byte(std::uint8_t v) { return DBusValue(Storage(std::in_place_index<0>, v)); }
  static DBusValue boolean(bool v) { return DBusValue(Storage(std::in_place_index<1>, v)); }
  static DBusValue int16(std::int16_t v) { return DBusValue(Storage(std::in_place_index<2>, v)); }
  static DBusValue uint16(std::uint16_t v) { return DBusValue(Storage(std::in_place_index<3>, v)); }
  static DBusValue int32(std::int32_t v) { return DBusValue(Storage(std::in_place_index<4>, v)); }
  static DBusValue uint32(std::uint32_t v) { return DBusValue(Storage(std::in_place_index<5>, v)); }
  static DBusValue int64(std::int64_t v) { return DBusValue(Storage(std::in_place_index<6>, v)); }
  static DBusValue uint64(std::uint64_t v) { return DBusValue(Storage(std::in_place_index<7>, v)); }
  static DBusValue dbl(double v) { return DBusValue(Storage(std::in_place_index<8>, v)); }
  static DBusValue string(std::string v) {
    return DBusValue(Storage(std::in_place_index<9>, std::move(v)));
  }
  static DBusValue object_path(std::string v) {
    return DBusValue(Storage(std::in_place_index<10>, DBusObjectPath{std::move(v)}));
  }
  static DBusValue signature(std::string v) {
    return DBusValue(Storage(std::in_place_index<11>, DBusSignature{std::move(v)}));
  }
  // Items that all match a fixed-size element type are packed (see `DBusArray`).
  static DBusValue array(std::string element_signature, std::vector<DBusValue> items = {});
  // An array of a fixed-size element type from its packed elements (host byte order); the size of
  // `packed` must be a multiple of the element size.
  static DBusValue packed_array(std::string element_signature, std::vector<std::uint8_t> packed);
  static DBusValue structure(std::vector<DBusValue> fields) {
    return DBusValue(Storage(std::in_place_index<13>, DBusStruct{std::move(fields)}));
  }
  static DBusValue dict_entry(DBusValue key, DBusValue value);
  static DBusValue variant(DBusValue inner);

  [[nodiscard]] Kind kind() const { return static_cast<Kind>(storage_.index()); }
  [[nodiscard]] const Storage& storage() const { return storage_; }
  [[nodiscard]] Storage& storage() { return storage_; }

  // The payload when the value is of that alternative, else null.
  template <class T>
  [[nodiscard]] const T* get_if() const {
    return std::get_if<T>(&storage_);
  }

  friend bool operator==(const DBusValue&, const DBusValue&) = default;

 private:
  explicit DBusValue(Storage storage) : storage_(std::move(storage)) {}

  Storage storage_;
};

// A list of values that the arguments are moved into; a braced list would copy each of them,
// with everything inside.
template <class... Values>
[[nodiscard]] std::vector<DBusValue> value_list(Values&&... values) {
  std::vector<DBusValue> out;
  out.reserve(sizeof...(Values));
  (out.push_back(std::forward<Values>(values)), ...);
  return out;
}

// The signature text of a value ('v' for a variant, "a" + element signature for an array, ...).
[[nodiscard]] std::string value_signature(const DBusValue& value);
// Whether the value has exactly the single complete type `type`.
[[nodiscard]] bool value_matches_signature(const DBusValue& value, std::string_view type);
// Length of the first single complete type at the start of `text`.
[[nodiscard]] DBusResult<std::size_t> parse_single_type(std::string_view text, int depth);
// The first single complete type of `text` and the rest.
[[nodiscard]] DBusResult<std::pair<std::string_view, std::string_view>> split_single_type(
    std::string_view text);
// At most 255 bytes of zero or more single complete types.
[[nodiscard]] DBusResult<void> validate_signature(std::string_view text);

[[nodiscard]] bool is_valid_object_path(std::string_view text);
// Also used for error names.
[[nodiscard]] bool is_valid_interface_name(std::string_view text);
[[nodiscard]] bool is_valid_member_name(std::string_view text);
[[nodiscard]] bool is_valid_bus_name(std::string_view text);

// Accessors that look through any number of variant wrappers.
[[nodiscard]] std::optional<std::string_view> value_as_text(const DBusValue& value);
// The items of an array that is not packed; null for a packed array (use `value_as_array`).
[[nodiscard]] const std::vector<DBusValue>* value_as_items(const DBusValue& value);
[[nodiscard]] const DBusArray* value_as_array(const DBusValue& value);
[[nodiscard]] const std::vector<DBusValue>* value_as_fields(const DBusValue& value);

// ---------------------------------------------------------------------------------------------
// Value builders used by the exported objects and the launcher code.

using DBusProperty = std::pair<std::string, DBusValue>;

[[nodiscard]] DBusValue byte_array(std::span<const std::uint8_t> bytes);
[[nodiscard]] std::vector<DBusValue> text_list(std::span<const std::string> texts);
// An "a{sv}" of the pairs, in order.
[[nodiscard]] DBusValue property_dictionary(const std::vector<DBusProperty>& pairs);
// As above, keeping only the pairs named in `names`; an empty list keeps every pair.
[[nodiscard]] DBusValue filtered_property_dictionary(const std::vector<DBusProperty>& pairs,
                                                     std::span<const std::string> names);
// As above, moving the values out of `pairs` instead of copying them.
[[nodiscard]] DBusValue filtered_property_dictionary(std::vector<DBusProperty>&& pairs,
                                                     std::span<const std::string> names);
[[nodiscard]] const DBusValue* property_lookup(const std::vector<DBusProperty>& pairs,
                                               std::string_view name);
// Items of type "(ia{sv})": one struct of id and property dictionary per group.
[[nodiscard]] std::vector<DBusValue> identified_property_groups(
    const std::vector<std::pair<std::int32_t, std::vector<DBusProperty>>>& groups,
    std::span<const std::string> names);

// ---------------------------------------------------------------------------------------------
// Messages

enum class MessageType : std::uint8_t { MethodCall = 1, MethodReturn = 2, Error = 3, Signal = 4 };

// "MethodCall", "MethodReturn", "Error", "Signal".
[[nodiscard]] std::string_view message_type_name(MessageType type);

inline constexpr std::uint8_t kNoReplyExpected = 0x1;

struct DBusMessage {
  std::vector<DBusValue> body;
  std::optional<std::string> path;
  std::optional<std::string> interface;
  std::optional<std::string> member;
  std::optional<std::string> error_name;
  std::optional<std::string> destination;
  std::optional<std::string> sender;
  std::optional<std::uint32_t> reply_serial;
  // 0 until the connection assigns one.
  std::uint32_t serial = 0;
  MessageType message_type = MessageType::MethodCall;
  std::uint8_t flags = 0;

  [[nodiscard]] static DBusMessage method_call(std::string destination, std::string path,
                                               std::string interface, std::string member,
                                               std::vector<DBusValue> body);
  [[nodiscard]] static DBusMessage signal(std::string path, std::string interface,
                                          std::string member, std::vector<DBusValue> body);
  // An Error answering `call`, with one string argument `text`.
  [[nodiscard]] static DBusMessage error_reply(const DBusMessage& call, std::string name,
                                               std::string text);

  friend bool operator==(const DBusMessage&, const DBusMessage&) = default;
};

// ---------------------------------------------------------------------------------------------
// Wire format

// A growable byte buffer; positions (and so alignment) count from its start.
struct WireWriter {
  std::vector<std::uint8_t> bytes;
  bool big_endian = false;

  void pad_to(std::size_t alignment);
  void put_u8(std::uint8_t v) { bytes.push_back(v); }
  void put_u16(std::uint16_t v);
  void put_u32(std::uint32_t v);
  void put_u64(std::uint64_t v);
};

// A read position over a borrowed byte slice.
struct WireReader {
  std::span<const std::uint8_t> bytes;
  std::size_t position = 0;
  bool big_endian = false;
  // Memory the values read so far take, counted against `kMaxReadCost`.
  std::size_t cost = 0;
};

// Appends one value at `depth` (0 for a body value).
[[nodiscard]] DBusResult<void> write_value(WireWriter& writer, const DBusValue& value, int depth);
// Reads one value of the single complete type `type`.
[[nodiscard]] DBusResult<DBusValue> read_value(WireReader& reader, std::string_view type,
                                               int depth);

// The message's bytes (always little-endian).
[[nodiscard]] DBusResult<std::vector<std::uint8_t>> marshal_message(const DBusMessage& message);
// `bytes` is exactly one whole message of either byte order.
[[nodiscard]] DBusResult<DBusMessage> unmarshal_message(std::span<const std::uint8_t> bytes);

// Limits that bound work and memory.
inline constexpr int kMaxDepth = 64;
inline constexpr std::size_t kMaxSignatureLength = 255;
inline constexpr std::size_t kMaxArrayLength = 67'108'864;     // 64 MiB
inline constexpr std::size_t kMaxMessageLength = 134'217'728;  // 128 MiB
// What the values read from one message may take in memory; a peer cannot make one message cost
// more ("message would take too much memory").
inline constexpr std::size_t kMaxReadCost = 134'217'728;  // 128 MiB
// Container nesting within one signature, as the bus enforces: 32 array levels and 32 struct
// (or dict entry) levels, each.
inline constexpr int kMaxArrayNesting = 32;
inline constexpr int kMaxStructNesting = 32;

}  // namespace lumo::platform
