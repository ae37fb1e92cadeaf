#pragma once
// The strict JSON reader of the system (RFC 8259, nothing more): the automation protocol's request
// lines and the quote documents go through it. It keeps what a general JSON library drops: object
// members in text order (with repeats), the integer kinds (unsigned, signed, float) and the
// position after every value and key, so that errors can say " at line L column C". Strings must be
// well-formed UTF-8 ("invalid unicode code point" otherwise). Every failure has a fixed text:
// "EOF while parsing a value|list|object|string", "expected value", "expected ident",
// "expected `:`", "expected `,` or `]`", "expected `,` or `}`", "key must be a string",
// "trailing comma", "trailing characters", "invalid number", "number out of range",
// "invalid escape", "lone leading surrogate in hex escape", "unexpected end of hex escape",
// "control character (\\u0000-\\u001F) found while parsing a string", "recursion limit exceeded".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo::json {

// Where the reader stood: one-based line, column counted in bytes since the line began.
struct Position {
  std::uint32_t line = 1;
  std::uint32_t column = 0;
};

// The elements of an array or the members of an object: a contiguous list that costs its owner one
// pointer (an empty list allocates nothing), so that a value stays small. The size and capacity sit
// in one block in front of the elements:
//
//     data_ ----------------------.
//                                 v
//     [ size | capacity | (pad) ][ T0 ][ T1 ] ... [ T(capacity-1) ]
//
// The reader sizes each list exactly once; push_back doubles like std::vector for the callers that
// build values by hand.
template <class T>
class List {
 public:
  List() = default;
  List(const List& other) {
    if (other.empty()) return;
    allocate(other.size());
    for (const T& item : other) std::construct_at(data_ + header()->size++, item);
  }
  List(List&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
  List& operator=(List other) noexcept {
    std::swap(data_, other.data_);
    return *this;
  }
  ~List() { release(); }

  [[nodiscard]] std::size_t size() const { return data_ != nullptr ? header()->size : 0; }
  [[nodiscard]] std::size_t capacity() const { return data_ != nullptr ? header()->capacity : 0; }
  [[nodiscard]] bool empty() const { return size() == 0; }
  T* data() { return data_; }
  const T* data() const { return data_; }
  T* begin() { return data_; }
  T* end() { return data_ + size(); }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size(); }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  T& front() { return data_[0]; }
  const T& front() const { return data_[0]; }
  T& back() { return data_[size() - 1]; }
  const T& back() const { return data_[size() - 1]; }

  void reserve(std::size_t capacity) {
    if (capacity > this->capacity()) regrow(capacity);
  }
  void push_back(T item) {
    if (size() == capacity()) regrow(capacity() == 0 ? 4 : capacity() * 2);
    std::construct_at(data_ + header()->size, std::move(item));
    ++header()->size;
  }
  void clear() {
    if (data_ == nullptr) return;
    std::destroy(begin(), end());
    header()->size = 0;
  }

  // Moves `count` items out of `from` into a list of exactly that capacity.
  [[nodiscard]] static List take(T* from, std::size_t count) {
    List list;
    if (count == 0) return list;
    list.allocate(count);
    std::uninitialized_move(from, from + count, list.data_);
    list.header()->size = static_cast<std::uint32_t>(count);
    return list;
  }

 private:
  struct Header {
    std::uint32_t size;
    std::uint32_t capacity;
  };
  // Bytes in front of the elements: the header, padded to the elements' alignment.
  static constexpr std::size_t header_bytes() {
    return (sizeof(Header) + alignof(T) - 1) / alignof(T) * alignof(T);
  }

  Header* header() const {
    return std::launder(reinterpret_cast<Header*>(reinterpret_cast<char*>(data_) - header_bytes()));
  }
  void allocate(std::size_t capacity) {
    void* block =
        ::operator new(header_bytes() + capacity * sizeof(T), std::align_val_t{alignof(T)});
    std::construct_at(static_cast<Header*>(block), Header{0, static_cast<std::uint32_t>(capacity)});
    data_ = reinterpret_cast<T*>(static_cast<char*>(block) + header_bytes());
  }
  void regrow(std::size_t capacity) {
    List bigger;
    bigger.allocate(capacity);
    std::uninitialized_move(begin(), end(), bigger.data_);
    bigger.header()->size = static_cast<std::uint32_t>(size());
    std::swap(data_, bigger.data_);
  }
  void release() {
    if (data_ == nullptr) return;
    std::destroy(begin(), end());
    ::operator delete(reinterpret_cast<char*>(data_) - header_bytes(),
                      std::align_val_t{alignof(T)});
    data_ = nullptr;
  }

  T* data_ = nullptr;
};

struct Member;

// A JSON value as read, held until the step's kind is known. Kept small (72 bytes): the numbers
// share one slot, which `kind` names, and the lists are one pointer each.
struct Value {
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

  Kind kind = Kind::Null;
  bool boolean = false;
  Position end;  // just behind the value
  union {
    std::uint64_t unsigned_value = 0;  // Kind::Unsigned
    std::int64_t signed_value;         // Kind::Signed: negative integers only
    double float_value;                // Kind::Float
  };
  std::string text;
  List<Value> items;
  List<Member> members;  // in text order, repeats kept

  // The value of the last member named `key` (a repeated key keeps its last value); null when this
  // is not an object or has no such member. A linear search: objects here have a few members.
  [[nodiscard]] const Value* find(std::string_view key) const;
};

struct Member {
  std::string key;
  Position key_end;  // just behind the key
  Value value;
};

inline const Value* Value::find(std::string_view key) const {
  if (kind != Kind::Object) return nullptr;
  for (std::size_t i = members.size(); i-- > 0;) {
    if (members[i].key == key) return &members[i].value;
  }
  return nullptr;
}

// A whole document read into one compact tree, for large documents read for their data (chart
// documents): every value is one 16-byte slot in text order, and the texts of strings and keys sit
// in one buffer. It keeps no positions; the reader's errors still carry them.
//
//   slots:   [object 2 ->7][key "a"][array 2 ->5][1][2][key "b"][true]      {"a":[1,2],"b":true}
//             0             1       2            3  4  5        6
//
// A container's slot holds its item or member count and the index just past its subtree, so that a
// reader skips a whole item in one step; an object's members are a key slot followed by the value.
// The slots live in fixed blocks of 2048 (32 KiB), so growing never copies and only the pages the
// document reaches are touched. The size matters: glibc's free hands the heap's top back to the
// system only after freeing a chunk of 64 KiB or more, so with smaller blocks the next document
// reuses the pages of the last one instead of faulting them in again.
class Document {
  // Trivial, so that a new block is not written before its slots are used: its pages are touched
  // (and faulted in) only as far as the document reaches.
  struct Slot {
    Value::Kind kind;
    bool boolean;
    std::uint32_t count;  // strings: bytes; arrays: items; objects: members
    std::uint64_t word;   // numbers: their bits; strings: offset in texts_; containers: end
  };

 public:
  // One value of a document, valid while the document lives.
  class Node {
   public:
    [[nodiscard]] Value::Kind kind() const { return slot().kind; }
    [[nodiscard]] bool boolean() const { return slot().boolean; }
    [[nodiscard]] std::uint64_t unsigned_value() const { return slot().word; }
    [[nodiscard]] std::int64_t signed_value() const;
    [[nodiscard]] double float_value() const;
    // Any of the three number kinds as a double; none for other kinds.
    [[nodiscard]] std::optional<double> number() const;
    // A string's text; empty for other kinds.
    [[nodiscard]] std::string_view text() const;
    // Items of an array, members of an object, 0 for anything else.
    [[nodiscard]] std::size_t size() const;
    // Item `i` of an array; none past the end or when this is not an array. Constant time when
    // the items are scalars (no nested containers), a walk over the items otherwise.
    [[nodiscard]] std::optional<Node> at(std::size_t i) const;
    // The value of the last member named `key` (a repeated key keeps its last value); none when
    // this is not an object or has no such member.
    [[nodiscard]] std::optional<Node> find(std::string_view key) const;

   private:
    friend class Document;
    Node(const Document* document, std::size_t index) : document_(document), index_(index) {}
    const Slot& slot() const { return document_->slot(index_); }

    const Document* document_;
    std::size_t index_;
  };

  Document() = default;
  Document(Document&&) noexcept = default;
  Document& operator=(Document&&) noexcept = default;

  // The value the whole text holds.
  [[nodiscard]] Node root() const { return Node(this, 0); }

 private:
  friend class DocumentBuilder;
  static constexpr std::size_t kBlockShift = 11;
  static constexpr std::size_t kBlockSlots = std::size_t{1} << kBlockShift;

  const Slot& slot(std::size_t i) const { return blocks_[i >> kBlockShift][i & (kBlockSlots - 1)]; }
  Slot& slot(std::size_t i) { return blocks_[i >> kBlockShift][i & (kBlockSlots - 1)]; }
  // The index just past the subtree that starts at `i`.
  std::size_t skip(std::size_t i) const {
    const Slot& s = slot(i);
    return s.kind == Value::Kind::Array || s.kind == Value::Kind::Object ? s.word : i + 1;
  }

  std::vector<std::unique_ptr<Slot[]>> blocks_;
  std::size_t size_ = 0;  // slots in use
  std::string texts_;
};

// An error text and, when read from text, where the reader stood.
struct ReadError {
  std::string message;
  std::optional<Position> at;

  // The message with " at line L column C" appended when a position is known.
  [[nodiscard]] std::string text() const;
};

// Nesting deeper than this fails with "recursion limit exceeded".
inline constexpr int kMaxDepth = 128;

// Reads exactly one JSON value from `text`; white space may surround it, anything else after it
// fails with "trailing characters".
[[nodiscard]] std::expected<Value, ReadError> parse(std::string_view text);

// Reads exactly one JSON value into a compact Document: the same grammar, limits and error texts
// as parse(), at a fraction of the memory (16 bytes per value instead of a Value's 72).
[[nodiscard]] std::expected<Document, ReadError> parse_document(std::string_view text);

}  // namespace lumo::json
