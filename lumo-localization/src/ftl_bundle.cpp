// Pattern resolution: walks a pattern, writing text and the values of its placeables. References to
// messages and terms resolve recursively; a pattern met again on its own resolution path is a
// cycle.

#include "lumo/l10n/ftl_bundle.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace lumo::l10n::ftl {

// Reads number literals, stores messages and terms by id, and turns patterns into text. Bundle
// keeps the resources and finds entries through maps that point into them; format_pattern makes a
// Resolver for each call, which walks the pattern and appends to one output string. In it,
// write_expression produces what is shown and value_of what is selected on or passed to a
// function, and the two call each other. A placeable that fails adds an entry to the caller's
// error list and a fallback in braces to the text, and the walk goes on until the placeable limit
// is passed.
std::optional<Number> Number::from_text(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  const auto dot = digits.find('.');
  const std::string_view integer = digits.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view{} : digits.substr(dot + 1);
  // The form is checked by hand because from_chars alone would also take exponents, "inf" and
  // "nan". An empty part fails too, so "1." and ".5" are both refused.
  auto all_digits = [](std::string_view s) {
    return !s.empty() && std::ranges::all_of(s, [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!all_digits(integer) || (dot != std::string_view::npos && !all_digits(fraction))) {
    return std::nullopt;
  }
  Number number;
  // Parses the full text, minus sign included. A literal too large for a double passes the digit
  // check but fails here.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number.value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  // Keeps the precision as written: "1.50" has the value 1.5 and a minimum of two fraction digits,
  // so it is shown as 1.50 again.
  if (!fraction.empty()) number.options.minimum_fraction_digits = fraction.size();
  return number;
}

bool Value::operator==(const Value& other) const {
  if (data_.index() != other.data_.index()) return false;
  // The equal index above means that the other side holds a custom value as well, so it can be
  // dereferenced.
  if (const auto* a = as_custom()) return a->equals(*other.as_custom());
  return data_ == other.data_;
}

// Gives the shortest text that reads back as the same double. Very large or small values come out
// in exponent form, such as 1e+30, which callers that append digits have to allow for.
std::string default_number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, result.ptr);
}

Bundle::Bundle(std::string locale) : locale_(std::move(locale)) {}
Bundle::~Bundle() = default;
Bundle::Bundle(Bundle&&) noexcept = default;
Bundle& Bundle::operator=(Bundle&&) noexcept = default;

// The first function under a name stays; a second one is refused and the result is false.
bool Bundle::add_function(std::string name, Function function) {
  return functions_.try_emplace(std::move(name), std::move(function)).second;
}

// The first definition of an id wins, whether the second comes from the same resource or a later
// one. A clash is reported but does not stop the other entries from being added.
std::vector<std::string> Bundle::add_resource(Resource resource) {
  std::vector<std::string> clashes;
  // Element addresses survive the move of the resource into the list, so the maps can point into
  // it.
  resources_.push_back(std::move(resource));
  const Resource& stored = resources_.back();
  for (const Message& message : stored.messages) {
    if (!messages_.try_emplace(message.id, &message).second) {
      clashes.push_back("message \"" + message.id + "\" is already defined");
    }
  }
  for (const Term& term : stored.terms) {
    if (!terms_.try_emplace(term.id, &term).second) {
      clashes.push_back("term \"-" + term.id + "\" is already defined");
    }
  }
  return clashes;
}

const Message* Bundle::message(std::string_view id) const {
  const auto it = messages_.find(id);
  return it == messages_.end() ? nullptr : it->second;
}

const Term* Bundle::term(std::string_view id) const {
  const auto it = terms_.find(id);
  return it == terms_.end() ? nullptr : it->second;
}

const Function* Bundle::function(std::string_view name) const {
  const auto it = functions_.find(name);
  return it == functions_.end() ? nullptr : &it->second;
}

std::string Bundle::format_value(const Value& value) const {
  if (const auto* text = value.as_string()) return *text;
  if (const auto* number = value.as_number()) {
    if (number_formatter_) {
      // The formatter may decline by returning nothing, and the plain text below then takes over.
      if (auto text = number_formatter_(*number, *this)) return std::move(*text);
    }
    std::string text = default_number_text(number->value);
    // Keep the fraction digits a literal was written with ("1.50").
    const std::size_t wanted = number->options.minimum_fraction_digits.value_or(0);
    // Zeros appended to exponent form would change the number, and to "inf" or "NaN" would make
    // nonsense, so both are left alone.
    if (wanted > 0 && std::isfinite(number->value) && text.find('e') == std::string::npos) {
      const auto dot = text.find('.');
      // Counted before the point is added: 1.5 with two wanted has one digit and gets one zero,
      // while 3 has none and becomes "3." and then "3.00".
      const std::size_t have = dot == std::string::npos ? 0 : text.size() - dot - 1;
      if (dot == std::string::npos) text += '.';
      if (have < wanted) text.append(wanted - have, '0');
    }
    return text;
  }
  if (const auto* custom = value.as_custom()) return custom->format(*this);
  return "{???}";
}

// With no selector set each number is "other", so a select expression can then tell numbers apart
// only by numeric keys.
PluralChoice Bundle::plural_category(const Number& number) const {
  return plural_selector_ ? plural_selector_(number, *this) : PluralChoice("other");
}

namespace {

const Attribute* find_attribute(const std::vector<Attribute>& attributes, std::string_view id) {
  for (const auto& attribute : attributes) {
    if (attribute.id == id) return &attribute;
  }
  return nullptr;
}

// Names a reference as it is written in a message, for error details and fallback text: term
// "brand" with attribute "title" gives "-brand.title".
std::string reference_text(const Expression& e) {
  std::string text = e.kind == Expression::Kind::TermReference ? "-" + e.value : e.value;
  if (!e.attribute.empty()) text += "." + e.attribute;
  return text;
}

// Holds the state of one formatting: the path of open patterns, the nesting depth, the placeable
// count and the number texts already made. Nested references share it, so the limits apply to the
// whole result and not to each pattern.
class Resolver {
 public:
  Resolver(const Bundle& bundle, const Arguments* arguments, std::vector<ResolveError>& errors)
      : bundle_(bundle), arguments_(arguments), errors_(errors) {}

  void write_pattern(const Pattern& pattern, std::string& out) {
    if (stopped_) return;
    // Patterns are compared by address. Only those still open are on the path, so using one
    // message twice side by side is no cycle, while a message that reaches itself is.
    if (std::ranges::find(path_, &pattern) != path_.end()) {
      error(ResolveError::Kind::Cyclic, "cyclic reference");
      out += "{???}";
      return;
    }
    path_.push_back(&pattern);
    // A placeable that is the whole pattern has no neighbouring text to be isolated from.
    const bool isolate = bundle_.use_isolating() && pattern.elements.size() > 1;
    for (const auto& element : pattern.elements) {
      if (stopped_) break;
      if (!element.expression) {
        out += element.text;
        continue;
      }
      // The count is not reset for nested patterns. That bounds messages which multiply by
      // reference: ten levels that each use the next one twice would already write the last one
      // 1024 times.
      if (++placeables_ > kMaxPlaceables) {
        error(ResolveError::Kind::TooManyPlaceables, "too many placeables");
        out += "{???}";
        // Ends the loops of the enclosing patterns too, each at its next element. The break comes
        // before the opening isolate mark, so marks already written still get their closing
        // partner.
        stopped_ = true;
        break;
      }
      if (isolate) out += kFirstStrongIsolate;
      write_expression(*element.expression, out);
      if (isolate) out += kPopDirectionalIsolate;
    }
    // Reached after a break as well, so the path holds just the open patterns again when the
    // caller goes on.
    path_.pop_back();
  }

 private:
  void error(ResolveError::Kind kind, std::string detail) {
    errors_.push_back({kind, std::move(detail)});
  }

  // Counts one level of nesting for the life of a resolution step that can recurse; literals and
  // variables are leaves and do not count, so that whatever the parser accepts resolves in full.
  class Nesting {
   public:
    Nesting(std::size_t& depth, const Expression& e)
        : depth_(depth),
          counts_(e.kind != Expression::Kind::StringLiteral &&
                  e.kind != Expression::Kind::NumberLiteral &&
                  e.kind != Expression::Kind::VariableReference) {
      if (counts_) ++depth_;
    }
    ~Nesting() {
      if (counts_) --depth_;
    }
    // A copy would lower the depth a second time when destroyed.
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    [[nodiscard]] bool too_deep() const { return depth_ > kMaxNesting; }

   private:
    std::size_t& depth_;
    bool counts_;
  };

  void write_expression(const Expression& e, std::string& out) {
    // Needs a name: an unnamed temporary would be destroyed at the end of this line and count
    // nothing.
    const Nesting nesting(depth_, e);
    if (nesting.too_deep()) {
      error(ResolveError::Kind::TooDeep, "placeables nested too deeply");
      out += "{???}";
      return;
    }
    switch (e.kind) {
      case Expression::Kind::Select: write_pattern(select_variant(e), out); return;
      case Expression::Kind::Placeable: write_expression(*e.inner, out); return;
      case Expression::Kind::MessageReference:
      case Expression::Kind::TermReference:
        if (const Pattern* pattern = reference_pattern(e)) {
          write_with_term_scope(e, *pattern, out);
        } else {
          // reference_pattern has already recorded the error, so only the fallback is written
          // here.
          out += "{" + reference_text(e) + "}";
        }
        return;
      case Expression::Kind::VariableReference:
        if (const Value* value = variable(e.value)) {
          out += format_value(*value);
        } else {
          out += "{$" + e.value + "}";
        }
        return;
      case Expression::Kind::FunctionReference: {
        Value value = call(e);
        // Covers an unknown function as well as one that failed; call has recorded the error in
        // both cases.
        out += value.is_error() ? "{" + e.value + "()}" : format_value(value);
        return;
      }
      case Expression::Kind::StringLiteral:
      // Going through value_of gives a number literal the same formatter as a number from a
      // variable.
      case Expression::Kind::NumberLiteral: out += format_value(value_of(e)); return;
    }
  }

  // The pattern a message or term reference names, or null (with the error recorded).
  const Pattern* reference_pattern(const Expression& e) {
    const bool is_term = e.kind == Expression::Kind::TermReference;
    const std::vector<Attribute>* attributes = nullptr;
    const Pattern* value = nullptr;
    if (is_term) {
      const Term* term = bundle_.term(e.value);
      if (!term) {
        error(ResolveError::Kind::UnknownTerm, reference_text(e));
        return nullptr;
      }
      attributes = &term->attributes;
      value = &term->value;
    } else {
      const Message* message = bundle_.message(e.value);
      if (!message) {
        error(ResolveError::Kind::UnknownMessage, reference_text(e));
        return nullptr;
      }
      attributes = &message->attributes;
      // Null for a message that has only attributes. A term's value is a member whose address is
      // taken, so it cannot be null.
      value = message->value.get();
    }
    // Looked up before the value is checked, so that an attribute can be used even when its
    // message has no value.
    if (!e.attribute.empty()) {
      const Attribute* attribute = find_attribute(*attributes, e.attribute);
      if (!attribute) error(ResolveError::Kind::UnknownAttribute, reference_text(e));
      return attribute ? &attribute->value : nullptr;
    }
    if (!value) error(ResolveError::Kind::NoValue, reference_text(e));
    return value;
  }

  // A term sees only the named arguments of its call; a message keeps the current ones.
  void write_with_term_scope(const Expression& e, const Pattern& pattern, std::string& out) {
    if (e.kind != Expression::Kind::TermReference) {
      write_pattern(pattern, out);
      return;
    }
    Arguments local;
    if (e.arguments) {
      for (const auto& named : e.arguments->named) {
        // Evaluated while arguments_ is still the caller's list, so an argument can pass on a
        // variable that the term itself could not see.
        local.emplace_back(named.name, value_of(*named.value));
      }
    }
    const Arguments* saved = arguments_;
    // Without arguments the list is empty, and a variable inside the term is then reported as
    // unknown.
    arguments_ = &local;
    write_pattern(pattern, out);
    // Must be restored before local goes out of scope, or later variables would be looked up in a
    // destroyed list.
    arguments_ = saved;
  }

  // The first entry with the name wins. The pointer leads into the current argument list and is
  // good only as long as that list is.
  const Value* variable(const std::string& name) {
    if (arguments_) {
      for (const auto& [key, value] : *arguments_) {
        if (key == name) return &value;
      }
    }
    error(ResolveError::Kind::UnknownVariable, "$" + name);
    return nullptr;
  }

  Value call(const Expression& e) {
    const Function* function = bundle_.function(e.value);
    if (!function) {
      error(ResolveError::Kind::UnknownFunction, e.value);
      return Value::error();
    }
    std::vector<Value> positional;
    NamedValues named;
    if (e.arguments) {
      positional.reserve(e.arguments->positional.size());
      // An argument that cannot be resolved has its error recorded but is still passed on, so the
      // function has to cope with error values.
      for (const auto& argument : e.arguments->positional) positional.push_back(value_of(argument));
      for (const auto& argument : e.arguments->named) {
        named.emplace_back(argument.name, value_of(*argument.value));
      }
    }
    Value result = (*function)(positional, named);
    if (result.is_error()) error(ResolveError::Kind::FunctionError, e.value);
    return result;
  }

  // A value's text; a number that a select expression of this formatting already formatted to
  // find its plural category is not formatted again.
  std::string format_value(const Value& value) {
    // Hides the bundle's method of the same name inside this class; writing through the bundle
    // directly would skip the remembered texts.
    if (const Number* number = value.as_number()) {
      for (const auto& [known, text] : number_texts_) {
        if (known == *number) return text;
      }
    }
    return bundle_.format_value(value);
  }

  // The value of an expression used as a selector or a function argument.
  Value value_of(const Expression& e) {
    const Nesting nesting(depth_, e);
    if (nesting.too_deep()) {
      error(ResolveError::Kind::TooDeep, "placeables nested too deeply");
      return Value::error();
    }
    switch (e.kind) {
      case Expression::Kind::StringLiteral: return Value(e.value);
      case Expression::Kind::NumberLiteral: {
        auto number = Number::from_text(e.value);
        return number ? Value(*number) : Value::error();
      }
      case Expression::Kind::VariableReference: {
        const Value* value = variable(e.value);
        // The missing variable is already recorded. The empty value is neither text nor number, so
        // a select expression on it ends at its default variant.
        return value ? *value : Value();
      }
      case Expression::Kind::FunctionReference: return call(e);
      case Expression::Kind::Placeable: return value_of(*e.inner);
      case Expression::Kind::MessageReference:
      case Expression::Kind::TermReference:
      case Expression::Kind::Select: {
        std::string text;
        // Renders to text, so a term attribute that reads "masculine" can pick the variant of that
        // name. The expression counts as two levels of nesting, one here and one in
        // write_expression.
        write_expression(e, text);
        return Value(std::move(text));
      }
    }
    return Value();
  }

  // Takes the first variant in written order whose key matches. Numeric keys have no priority over
  // plural categories: for 1 in English, [one] placed before [1] wins.
  const Pattern& select_variant(const Expression& select) {
    const Value selector = value_of(*select.inner);
    const Number* number = selector.as_number();
    const std::string* text = selector.as_string();
    std::optional<PluralChoice> category;
    const Variant* chosen = nullptr;
    for (const auto& variant : select.variants) {
      if (variant.key.kind == VariantKey::Kind::Number) {
        // A text selector does not match a numeric key, even when the text is "5" and the key is
        // 5.
        if (!number) continue;
        const auto key = Number::from_text(variant.key.name);
        // Compared by value, so the key 1.0 matches the number 1.
        if (key && key->value == number->value) chosen = &variant;
      } else if (text) {
        if (*text == variant.key.name) chosen = &variant;
      } else if (number) {
        // Worked out at most once for each select expression, and only when a named key is reached
        // before a match.
        if (!category) {
          category = bundle_.plural_category(*number);
          if (category->text) remember_number_text(*number, *category->text);
        }
        if (category->category == variant.key.name) chosen = &variant;
      }
      if (chosen) return chosen->value;
    }
    // A separate pass, because the default may stand before a variant that matches and must not
    // win over it.
    for (const auto& variant : select.variants) {
      if (variant.is_default) return variant.value;
    }
    return select.variants.front().value;  // unreachable: the parser requires a default
  }

  // Keeps one text for each distinct number. The list lives as long as this Resolver, so texts are
  // not carried over to the next formatting.
  void remember_number_text(const Number& number, const std::string& text) {
    for (const auto& entry : number_texts_) {
      if (entry.first == number) return;
    }
    number_texts_.emplace_back(number, text);
  }

  const Bundle& bundle_;
  // Points at the caller's arguments, or at a term's own list while that term is being written.
  const Arguments* arguments_;
  std::vector<std::pair<Number, std::string>> number_texts_;
  std::size_t depth_ = 0;
  std::vector<ResolveError>& errors_;
  std::vector<const Pattern*> path_;
  std::size_t placeables_ = 0;
  bool stopped_ = false;
};

}  // namespace

// Errors are appended and the list is not cleared, so a caller can collect them over several
// patterns. The counters and limits start anew with each call.
std::string Bundle::format_pattern(const Pattern& pattern, const Arguments& arguments,
                                   std::vector<ResolveError>& errors) const {
  std::string out;
  Resolver(*this, &arguments, errors).write_pattern(pattern, out);
  return out;
}

}  // namespace lumo::l10n::ftl
