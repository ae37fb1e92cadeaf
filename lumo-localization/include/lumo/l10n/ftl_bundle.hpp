#pragma once
// Fluent values and bundles: a bundle holds the messages and terms of its resources for one locale
// and formats their patterns with named arguments.
//
// Locale behaviour comes through hooks, so that this component knows no locale data of its own: the
// number formatter (every number written into a message), the plural selector (plural categories of
// select expressions) and the functions a message may call.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "lumo/l10n/ftl_syntax.hpp"

namespace lumo::l10n::ftl {

class Bundle;

// Hash for maps keyed by text that are searched with string views.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

// The options of a number, as the NUMBER function names them.
struct NumberOptions {
  enum class Style : std::uint8_t { Decimal, Currency, Percent };
  Style style = Style::Decimal;
  std::string currency;
  std::string currency_display;
  bool use_grouping = true;
  std::optional<std::size_t> minimum_integer_digits;
  std::optional<std::size_t> minimum_fraction_digits;
  std::optional<std::size_t> maximum_fraction_digits;
  std::optional<std::size_t> minimum_significant_digits;
  std::optional<std::size_t> maximum_significant_digits;

  bool operator==(const NumberOptions&) const = default;
};

struct Number {
  double value = 0;
  NumberOptions options;

  // A number literal or numeric text ("-1.50"); the count of fraction digits written becomes the
  // minimum count of fraction digits. Nothing when the text is not a decimal number.
  [[nodiscard]] static std::optional<Number> from_text(std::string_view text);
  bool operator==(const Number&) const = default;
};

// A value of a type the formatter does not know (a date made by DATETIME, for example).
class CustomValue {
 public:
  virtual ~CustomValue() = default;
  [[nodiscard]] virtual std::string format(const Bundle& bundle) const = 0;
  [[nodiscard]] virtual bool equals(const CustomValue& other) const = 0;
};

// A resolved value: nothing, an error (a failed function call), text, a number or a custom value.
class Value {
 public:
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Error {
    bool operator==(const Error&) const = default;
  };

  Value() = default;
  Value(std::string text) : data_(std::move(text)) {}  // NOLINT: implicit by design
  Value(const char* text) : data_(std::string(text)) {}
  Value(Number number) : data_(std::move(number)) {}
  Value(double number) : data_(Number{number, {}}) {}
  Value(std::shared_ptr<const CustomValue> custom) : data_(std::move(custom)) {}
  [[nodiscard]] static Value error() { return Value(Error{}); }

  [[nodiscard]] bool is_none() const { return std::holds_alternative<None>(data_); }
  [[nodiscard]] bool is_error() const { return std::holds_alternative<Error>(data_); }
  [[nodiscard]] const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  [[nodiscard]] const Number* as_number() const { return std::get_if<Number>(&data_); }
  [[nodiscard]] Number* as_number() { return std::get_if<Number>(&data_); }
  [[nodiscard]] const CustomValue* as_custom() const {
    auto* p = std::get_if<std::shared_ptr<const CustomValue>>(&data_);
    return p ? p->get() : nullptr;
  }

  bool operator==(const Value& other) const;

 private:
  explicit Value(Error e) : data_(e) {}
  std::variant<None, Error, std::string, Number, std::shared_ptr<const CustomValue>> data_;
};

// Named arguments of one formatting, in the order given; a later duplicate name is ignored.
using Arguments = std::vector<std::pair<std::string, Value>>;

// Named arguments of a function call, in source order.
using NamedValues = std::vector<std::pair<std::string, Value>>;

using Function = std::function<Value(std::span<const Value> positional, const NamedValues& named)>;

// Text for a number written into a message, or nothing to use the default text.
using NumberFormatter = std::function<std::optional<std::string>(const Number&, const Bundle&)>;

// The plural category ("zero", "one", "two", "few", "many", "other") of a number and, when the
// selector had to format the number to find it, that text, which must equal what the number
// formatter writes for it: a variant that writes the selected number then reuses it instead of
// formatting the number again.
struct PluralChoice {
  PluralChoice(std::string category_, std::optional<std::string> text_ = std::nullopt)  // NOLINT
      : category(std::move(category_)), text(std::move(text_)) {}
  std::string category;
  std::optional<std::string> text;
};
using PluralSelector = std::function<PluralChoice(const Number&, const Bundle&)>;

// One problem met while formatting; the text is still produced.
struct ResolveError {
  enum class Kind : std::uint8_t {
    UnknownVariable,
    UnknownMessage,
    UnknownTerm,
    UnknownAttribute,
    NoValue,
    UnknownFunction,
    FunctionError,
    Cyclic,
    TooManyPlaceables,
    TooDeep,
  };
  Kind kind;
  std::string detail;
};

// Marks wrapped around placeable values in formatted text.
inline constexpr std::string_view kFirstStrongIsolate = "\u2068";
inline constexpr std::string_view kPopDirectionalIsolate = "\u2069";

// Formatting stops resolving placeables after this many in one call, so that nested references
// cannot grow a text without bound; the text shows "{???}" where it stopped.
inline constexpr std::size_t kMaxPlaceables = 100;

// Data that the hooks keep with a bundle (its locale data, formatters built on first use).
class BundleContext {
 public:
  virtual ~BundleContext() = default;
};

class Bundle {
 public:
  explicit Bundle(std::string locale);
  ~Bundle();
  Bundle(Bundle&&) noexcept;
  Bundle& operator=(Bundle&&) noexcept;

  // The locale given at construction, as written.
  [[nodiscard]] const std::string& locale() const { return locale_; }

  // Wrap the value of each placeable of a pattern that has text or other placeables beside it in
  // U+2068 ... U+2069 (on by default).
  void set_use_isolating(bool on) { use_isolating_ = on; }
  [[nodiscard]] bool use_isolating() const { return use_isolating_; }

  void set_number_formatter(NumberFormatter formatter) { number_formatter_ = std::move(formatter); }
  void set_plural_selector(PluralSelector selector) { plural_selector_ = std::move(selector); }

  // Adds a function under `name`; false (and nothing changes) when the name is taken.
  bool add_function(std::string name, Function function);

  // Adds the entries of a resource. An id already present keeps its first definition; each such
  // clash is returned as a text.
  std::vector<std::string> add_resource(Resource resource);

  [[nodiscard]] const Message* message(std::string_view id) const;
  [[nodiscard]] const Term* term(std::string_view id) const;
  [[nodiscard]] bool has_message(std::string_view id) const { return message(id) != nullptr; }

  // Formats a pattern of this bundle's messages with the arguments. Problems are appended to
  // `errors` and the text shows the unresolved parts as "{$name}", "{id}", "{-id}", "{NAME()}" or
  // "{???}".
  [[nodiscard]] std::string format_pattern(const Pattern& pattern, const Arguments& arguments,
                                           std::vector<ResolveError>& errors) const;

  // The text of a value as this bundle writes it into a message.
  [[nodiscard]] std::string format_value(const Value& value) const;

  // The plural category of a number through the installed selector; "other" without one.
  [[nodiscard]] PluralChoice plural_category(const Number& number) const;

  [[nodiscard]] const Function* function(std::string_view name) const;

  void set_context(std::shared_ptr<BundleContext> context) { context_ = std::move(context); }
  [[nodiscard]] BundleContext* context() const { return context_.get(); }

 private:
  std::string locale_;
  std::shared_ptr<BundleContext> context_;
  bool use_isolating_ = true;
  NumberFormatter number_formatter_;
  PluralSelector plural_selector_;
  std::vector<Resource> resources_;
  std::unordered_map<std::string, const Message*, TextHash, std::equal_to<>> messages_;
  std::unordered_map<std::string, const Term*, TextHash, std::equal_to<>> terms_;
  std::unordered_map<std::string, Function, TextHash, std::equal_to<>> functions_;
};

// Default text of a number: the shortest text that reads back as the same value, "NaN", "inf",
// "-inf".
[[nodiscard]] std::string default_number_text(double value);

}  // namespace lumo::l10n::ftl
