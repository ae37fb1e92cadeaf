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
#include <cstring>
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
  static constexpr bool kOverAligned = alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__;
  void allocate(std::size_t capacity) {
    const std::size_t bytes = header_bytes() + capacity * sizeof(T);
    void* block =
        kOverAligned ? ::operator new(bytes, std::align_val_t{alignof(T)}) : ::operator new(bytes);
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
    void* block = reinterpret_cast<char*>(data_) - header_bytes();
    if constexpr (kOverAligned) {
      ::operator delete(block, std::align_val_t{alignof(T)});
    } else {
      ::operator delete(block);
    }
    data_ = nullptr;
  }

  T* data_ = nullptr;
};

struct Member;

// A text that costs 16 bytes: up to 12 bytes sit in place (most object keys), a longer one in a
// heap block of its exact size.
class Text {
 public:
  static constexpr std::size_t kInline = 12;

  Text() = default;
  Text(std::string_view text) { assign(text); }  // NOLINT: built from any string
  Text(const char* text) : Text(std::string_view(text)) {}
  Text(const std::string& text) : Text(std::string_view(text)) {}
  Text(const Text& other) { assign(other.view()); }
  Text(Text&& other) noexcept : size_(std::exchange(other.size_, 0)) {
    std::memcpy(bytes_, other.bytes_, sizeof bytes_);
  }
  Text& operator=(Text other) noexcept {
    std::swap(size_, other.size_);
    std::swap(bytes_, other.bytes_);
    return *this;
  }
  ~Text() { release(); }

  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] bool empty() const { return size_ == 0; }
  [[nodiscard]] const char* data() const { return size_ <= kInline ? bytes_ : heap(); }
  [[nodiscard]] std::string_view view() const { return {data(), size_}; }
  operator std::string_view() const { return view(); }  // NOLINT: reads as a string
  [[nodiscard]] std::string str() const { return std::string(view()); }
  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }

 private:
  void assign(std::string_view text) {
    size_ = static_cast<std::uint32_t>(text.size());
    if (size_ <= kInline) {
      if (size_ != 0) std::memcpy(bytes_, text.data(), size_);
      return;
    }
    char* block = static_cast<char*>(::operator new(size_));
    std::memcpy(block, text.data(), size_);
    std::memcpy(bytes_, &block, sizeof block);
  }
  char* heap() const {
    char* block;
    std::memcpy(&block, bytes_, sizeof block);
    return block;
  }
  void release() {
    if (size_ > kInline) ::operator delete(heap());
  }

  char bytes_[kInline];  // the text, or the heap block's address
  std::uint32_t size_ = 0;
};

// A JSON value as read, held until the step's kind is known. 24 bytes: the kind, the position
// behind the value, and one word that holds the number, the text (up to 8 bytes in place, longer
// on the heap) or the list of items or members, whichever `kind` names.
//
//     [kind|boolean|..][end.line][end.column][size][ number | text | items | members ]
//      0               4         8           12    16                               24
//
// Built by the reader, or by hand through the named constructors; the accessors of another kind
// answer an empty text or list, false or 0.
class Value {
 public:
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

  Value() = default;
  Value(const Value& other) : kind_(other.kind_), boolean_(other.boolean_), end(other.end) {
    copy_payload(other);
  }
  Value(Value&& other) noexcept
      : kind_(std::exchange(other.kind_, Kind::Null)),
        boolean_(other.boolean_),
        end(other.end),
        size_(other.size_),
        bits_(other.bits_) {}
  Value& operator=(const Value& other) {
    if (this != &other) *this = Value(other);
    return *this;
  }
  Value& operator=(Value&& other) noexcept {
    if (this != &other) {
      release();
      kind_ = std::exchange(other.kind_, Kind::Null);
      boolean_ = other.boolean_;
      end = other.end;
      size_ = other.size_;
      bits_ = other.bits_;
    }
    return *this;
  }
  ~Value() { release(); }

  [[nodiscard]] static Value boolean_of(bool b) {
    Value v(Kind::Bool);
    v.boolean_ = b;
    return v;
  }
  [[nodiscard]] static Value unsigned_of(std::uint64_t n) {
    Value v(Kind::Unsigned);
    v.bits_ = n;
    return v;
  }
  // A negative integer (the reader reads 0 and above as unsigned).
  [[nodiscard]] static Value signed_of(std::int64_t n) {
    Value v(Kind::Signed);
    v.bits_ = static_cast<std::uint64_t>(n);
    return v;
  }
  [[nodiscard]] static Value float_of(double x) {
    Value v(Kind::Float);
    std::memcpy(&v.bits_, &x, sizeof x);
    return v;
  }
  [[nodiscard]] static Value string_of(std::string_view text) {
    Value v(Kind::String);
    v.set_text(text);
    return v;
  }
  [[nodiscard]] static Value array_of(List<Value> items) {
    Value v(Kind::Array);
    std::construct_at(&v.items_, std::move(items));
    return v;
  }
  [[nodiscard]] static Value object_of(List<Member> members);

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] bool boolean() const { return boolean_; }
  [[nodiscard]] std::uint64_t unsigned_value() const { return is_number() ? bits_ : 0; }
  [[nodiscard]] std::int64_t signed_value() const {
    return is_number() ? static_cast<std::int64_t>(bits_) : 0;
  }
  [[nodiscard]] double float_value() const {
    double x = 0;
    if (is_number()) std::memcpy(&x, &bits_, sizeof x);
    return x;
  }
  [[nodiscard]] std::string_view text() const {
    if (kind_ != Kind::String) return {};
    return {size_ <= kInlineText ? chars_ : heap_text_, size_};
  }
  [[nodiscard]] const List<Value>& items() const {
    return kind_ == Kind::Array ? items_ : empty_items();
  }
  [[nodiscard]] const List<Member>& members() const;
  // The lists of an array or object, for building one by hand; a value of another kind becomes
  // an empty one of that kind first.
  List<Value>& items_for_edit();
  List<Member>& members_for_edit();

  // The value of the last member named `key` (a repeated key keeps its last value); null when this
  // is not an object or has no such member. A linear search: objects here have a few members.
  [[nodiscard]] const Value* find(std::string_view key) const;

 private:
  friend class ValueBuilder;
  static constexpr std::uint32_t kInlineText = 8;

  explicit Value(Kind kind) : kind_(kind) {}
  [[nodiscard]] bool is_number() const {
    return kind_ == Kind::Unsigned || kind_ == Kind::Signed || kind_ == Kind::Float;
  }
  static const List<Value>& empty_items();
  void set_text(std::string_view text) {
    size_ = static_cast<std::uint32_t>(text.size());
    if (size_ <= kInlineText) {
      if (size_ != 0) std::memcpy(chars_, text.data(), size_);
    } else {
      heap_text_ = static_cast<char*>(::operator new(size_));
      std::memcpy(heap_text_, text.data(), size_);
    }
  }
  void copy_payload(const Value& other);
  void release() noexcept;

  Kind kind_ = Kind::Null;
  bool boolean_ = false;

 public:
  Position end;  // just behind the value

 private:
  std::uint32_t size_ = 0;  // strings: bytes
  union {
    std::uint64_t bits_ = 0;  // numbers: unsigned, signed (negative only) or float bits
    char chars_[kInlineText];
    char* heap_text_;
    List<Value> items_;
    List<Member> members_;  // in text order, repeats kept
  };
};

struct Member {
  Text key;
  Position key_end;  // just behind the key
  Value value;
};

inline Value Value::object_of(List<Member> members) {
  Value v(Kind::Object);
  std::construct_at(&v.members_, std::move(members));
  return v;
}

inline const List<Member>& Value::members() const {
  static const List<Member> kEmpty;
  return kind_ == Kind::Object ? members_ : kEmpty;
}

inline const Value* Value::find(std::string_view key) const {
  const List<Member>& list = members();
  for (std::size_t i = list.size(); i-- > 0;) {
    if (list[i].key == key) return &list[i].value;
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
// as parse(), in less memory (16 bytes per value instead of a Value's 24, and no positions).
[[nodiscard]] std::expected<Document, ReadError> parse_document(std::string_view text);

}  // namespace lumo::json
