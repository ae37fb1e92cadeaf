#pragma once
// The values a chart mark carries: categories, quantities and instants, and the texts derived from
// them.

#include <compare>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace lumo::charts {

// The text of a chart value or a channel name: 16 bytes, with texts of up to 14 bytes held in
// place and longer ones in a heap block of their own. A million line points carry three channels
// of a name and a value each, mostly short ("date", "close", a series "AAPL"): as std::strings
// they made half of each mark record. Its last byte is padding that a potentially-overlapping
// text lends to the member after it (ChartValue keeps its kind there).
//
// It reads as a std::string_view (an implicit conversion, and the common read members) and is made
// implicitly from texts of every kind; a std::string is made from it explicitly (`str()`), and +
// with a std::string or a literal gives a std::string. Its data ends with a NUL.
class ChartText {
 public:
  ChartText() noexcept { set_inline_size(0); }
  ChartText(const char* text) : ChartText(std::string_view(text)) {}         // NOLINT
  ChartText(const std::string& text) : ChartText(std::string_view(text)) {}  // NOLINT
  ChartText(std::string_view text) { assign(text); }  // NOLINT(google-explicit-constructor)
  ChartText(const ChartText& o) { assign(o.view()); }
  ChartText(ChartText&& o) noexcept {
    std::memcpy(bytes_, o.bytes_, sizeof bytes_);
    o.set_inline_size(0);
  }
  ChartText& operator=(const ChartText& o) {
    if (this != &o) *this = ChartText(o);
    return *this;
  }
  ChartText& operator=(ChartText&& o) noexcept {
    if (this != &o) {
      release();
      std::memcpy(bytes_, o.bytes_, sizeof bytes_);
      o.set_inline_size(0);
    }
    return *this;
  }
  ~ChartText() { release(); }

  [[nodiscard]] const char* data() const noexcept { return is_heap() ? heap_data() : bytes_; }
  [[nodiscard]] const char* c_str() const noexcept { return data(); }
  [[nodiscard]] std::size_t size() const noexcept {
    return is_heap() ? heap_size() : kInline - static_cast<std::size_t>(bytes_[kInline]);
  }
  [[nodiscard]] std::size_t length() const noexcept { return size(); }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  [[nodiscard]] const char* begin() const noexcept { return data(); }
  [[nodiscard]] const char* end() const noexcept { return data() + size(); }
  [[nodiscard]] char operator[](std::size_t i) const noexcept { return data()[i]; }
  [[nodiscard]] std::string_view view() const noexcept { return {data(), size()}; }
  [[nodiscard]] std::string str() const { return std::string(view()); }
  operator std::string_view() const noexcept { return view(); }  // NOLINT
  explicit operator std::string() const { return str(); }

  friend bool operator==(const ChartText& a, const ChartText& b) noexcept {
    return a.view() == b.view();
  }
  friend bool operator==(const ChartText& a, std::string_view b) noexcept { return a.view() == b; }
  friend bool operator==(const ChartText& a, const std::string& b) noexcept {
    return a.view() == b;
  }
  friend bool operator==(const ChartText& a, const char* b) noexcept {
    return a.view() == std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const ChartText& a, const ChartText& b) noexcept {
    return a.view() <=> b.view();
  }
  friend std::strong_ordering operator<=>(const ChartText& a, std::string_view b) noexcept {
    return a.view() <=> b;
  }
  friend std::strong_ordering operator<=>(const ChartText& a, const std::string& b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::strong_ordering operator<=>(const ChartText& a, const char* b) noexcept {
    return a.view() <=> std::string_view(b);
  }
  friend std::string operator+(const ChartText& a, std::string_view b) {
    std::string out(a.view());
    out += b;
    return out;
  }
  friend std::string operator+(std::string_view a, const ChartText& b) {
    std::string out(a);
    out += b.view();
    return out;
  }
  friend std::string operator+(const ChartText& a, const ChartText& b) { return a + b.view(); }
  friend std::string operator+(const ChartText& a, const std::string& b) {
    return a + std::string_view(b);
  }
  friend std::string operator+(const std::string& a, const ChartText& b) {
    return std::string_view(a) + b;
  }
  friend std::string operator+(const ChartText& a, const char* b) {
    return a + std::string_view(b);
  }
  friend std::string operator+(const char* a, const ChartText& b) {
    return std::string_view(a) + b;
  }
  friend std::ostream& operator<<(std::ostream& out, const ChartText& t);

 private:
  // bytes_[14] holds 14 - size for a text in place (so a 14-byte text ends with the NUL there),
  // kHeap for one in a heap block, whose pointer and 32-bit size come first.
  static constexpr std::size_t kInline = 14;
  static constexpr char kHeap = 127;

  [[nodiscard]] bool is_heap() const noexcept { return bytes_[kInline] == kHeap; }
  [[nodiscard]] const char* heap_data() const noexcept {
    const char* p;
    std::memcpy(&p, bytes_, sizeof p);
    return p;
  }
  [[nodiscard]] std::size_t heap_size() const noexcept {
    std::uint32_t n;
    std::memcpy(&n, bytes_ + sizeof(char*), sizeof n);
    return n;
  }
  void set_inline_size(std::size_t n) noexcept {
    bytes_[n] = '\0';
    bytes_[kInline] = static_cast<char>(kInline - n);
  }
  // On a text without a heap block; a short one is copied here, in line.
  void assign(std::string_view text) {
    if (text.size() > kInline) return assign_heap(text);
    if (!text.empty()) std::memcpy(bytes_, text.data(), text.size());
    set_inline_size(text.size());
  }
  void assign_heap(std::string_view text);
  void release() noexcept {
    if (is_heap()) delete[] heap_data();
  }

  alignas(char*) char bytes_[kInline + 1];
};

}  // namespace lumo::charts

template <>
struct std::hash<lumo::charts::ChartText> {
  std::size_t operator()(const lumo::charts::ChartText& t) const noexcept {
    return std::hash<std::string_view>{}(t.view());
  }
};

namespace lumo::charts {

// One channel value of a mark. Dates are seconds since 1970-01-01 00:00 UTC; a date that failed to
// parse travels as NaN.
//
// 24 bytes: the kind sits in the text's last byte, which the text leaves free. Every mark record
// carries three of these (x, y and series), a chart of 100 000 bars as many records.
struct ChartValue {
  enum class Kind : std::uint8_t { Text = 0, Number = 1, Date = 2 };

  [[no_unique_address]] ChartText text;  // Text only
  Kind kind = Kind::Number;
  double number = 0.0;  // Number and Date

  [[nodiscard]] static ChartValue of_text(ChartText t) { return {std::move(t), Kind::Text, 0.0}; }
  [[nodiscard]] static ChartValue of_number(double v) { return {{}, Kind::Number, v}; }
  [[nodiscard]] static ChartValue of_date(double v) { return {{}, Kind::Date, v}; }

  [[nodiscard]] bool is_text() const { return kind == Kind::Text; }
  // Number or Date.
  [[nodiscard]] bool is_numeric() const { return kind != Kind::Text; }
  // A text, or a number or date that is neither infinite nor NaN.
  [[nodiscard]] bool is_finite() const;
  // The number of a Number or Date, none for a Text.
  [[nodiscard]] std::optional<double> as_number() const;

  // Same kind and equal value; numbers compare as doubles, so NaN is never equal.
  friend bool operator==(const ChartValue& a, const ChartValue& b);
};
static_assert(sizeof(ChartValue) == 24);

// The shortest decimal text that reads back as the same double, without exponent and without a
// fraction part when integral: 2, 0.5, 86400.
[[nodiscard]] std::string number_display_text(double v);
// The shortest round-trip text that always keeps a fraction part (2.0) and switches to exponent
// form (1e16, 1.5e-5) when the magnitude is at least 1e16 or below 1e-4 and not zero.
[[nodiscard]] std::string number_key_text(double v);

// A Number or Date as number_display_text, a Text as itself. Series keys, group keys and band
// categories are display texts.
[[nodiscard]] std::string display_text(const ChartValue& v);
// A Number or Date as number_key_text, a Text as itself: how marks are grouped by x.
[[nodiscard]] std::string x_key(const ChartValue& v);

// Seconds since 1970-01-01 00:00 UTC of the calendar date at the start of `text` ("2023-02-31"
// counts as 2023-03-03; a time part after "T" is ignored). None when the text holds no date.
[[nodiscard]] std::optional<double> parse_iso_date(std::string_view text);

}  // namespace lumo::charts
