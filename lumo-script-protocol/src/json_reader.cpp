/*
 * Converts between the strict reader's values and nlohmann::json, and words values for error
 * messages. Both conversions recurse through arrays and objects and build independent copies.
 * describe gives the "found" half of a type error and relies on float_text for floating point
 * numbers.
 */
#include "json_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <system_error>

#include "lumo/base/text.hpp"

namespace lumo::script::protocol::detail {

Value from_json(const nlohmann::json& json) {
  using T = nlohmann::json::value_t;
  switch (json.type()) {
    case T::null:
    case T::discarded: return Value();
    case T::boolean: return Value::boolean_of(json.get<bool>());
    case T::number_unsigned: return Value::unsigned_of(json.get<std::uint64_t>());
    case T::number_integer: {
      auto n = json.get<std::int64_t>();
      // nlohmann may hold a non-negative number as signed. Moving it to Unsigned leaves Signed for
      // negatives here, so 5 reads the same however it was stored.
      return n >= 0 ? Value::unsigned_of(static_cast<std::uint64_t>(n)) : Value::signed_of(n);
    }
    case T::number_float: return Value::float_of(json.get<double>());
    case T::string: return Value::string_of(json.get_ref<const std::string&>());
    case T::binary: {  // not a JSON type; read as a list of byte values
      lumo::json::List<Value> items;
      items.reserve(json.get_binary().size());
      for (auto byte : json.get_binary()) items.push_back(Value::unsigned_of(byte));
      return Value::array_of(std::move(items));
    }
    case T::array: {
      lumo::json::List<Value> items;
      items.reserve(json.size());
      for (const auto& item : json) items.push_back(from_json(item));
      return Value::array_of(std::move(items));
    }
    case T::object: {
      lumo::json::List<Member> members;
      members.reserve(json.size());
      for (const auto& [key, item] : json.items()) {
        // A value built from nlohmann::json has no source text, so the key position stays
        // default-initialized.
        members.push_back(Member{key, {}, from_json(item)});
      }
      return Value::object_of(std::move(members));
    }
  }
  return Value();
}

nlohmann::json to_json(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: return nullptr;
    case Value::Kind::Bool: return value.boolean();
    case Value::Kind::Unsigned: return value.unsigned_value();
    case Value::Kind::Signed: return value.signed_value();
    case Value::Kind::Float: return value.float_value();
    case Value::Kind::String: return std::string(value.text());
    case Value::Kind::Array: {
      auto array = nlohmann::json::array();
      for (const auto& item : value.items()) array.push_back(to_json(item));
      return array;
    }
    case Value::Kind::Object: {
      auto object = nlohmann::json::object();
      // Assignment by key makes a later duplicate replace an earlier one.
      for (const auto& member : value.members()) object[member.key.str()] = to_json(member.value);
      return object;
    }
  }
  return nullptr;
}

// Rebuilds the number from its digits and decimal exponent. 1500 becomes "1.5e+03", so the digits
// are "15" and point is 4, giving "1500.0". Large magnitudes give long texts, since no exponent is
// written.
std::string float_text(double value) {
  // NaN and infinities must leave before the layout below, which depends on finding an 'e' in the
  // text.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Shortest round-trip digits in scientific form, then laid out without an exponent.
  char buffer[64];
  auto [ptr, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(ptr - buffer));
  std::string out;
  std::size_t i = 0;
  if (sci[0] == '-') {
    out += '-';
    i = 1;
  }
  std::size_t e = sci.find('e');
  std::string digits;
  for (std::size_t k = i; k < e; ++k) {
    if (sci[k] != '.') digits += sci[k];
  }
  int exponent = 0;
  // from_chars accepts a minus sign but not a plus sign, so "e+03" skips two characters and "e-03"
  // skips one.
  std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
  // The value is 0.d1d2d3... × 10^(exponent + 1).
  int point = exponent + 1;
  // For 0.001 the digits are "1" and the exponent is -3, so point is -2 and two zeros go before
  // the digit.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    // Zero takes this branch too: digits "0" and point 1 give "0.0".
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    // The decimal point falls inside the digits: 2.5 has digits "25" and point 1.
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

std::string describe(const Value& value) {
  switch (value.kind()) {
    case Value::Kind::Null: return "unit value";
    case Value::Kind::Bool: return value.boolean() ? "boolean `true`" : "boolean `false`";
    case Value::Kind::Unsigned: return "integer `" + std::to_string(value.unsigned_value()) + "`";
    case Value::Kind::Signed: return "integer `" + std::to_string(value.signed_value()) + "`";
    case Value::Kind::Float: return "floating point `" + float_text(value.float_value()) + "`";
    case Value::Kind::String:
      return "string " + lumo::text::debug_quoted(value.text(), {.nul_as_backslash_zero = true});
    case Value::Kind::Array: return "sequence";
    case Value::Kind::Object: return "map";
  }
  return "unit value";
}

}  // namespace lumo::script::protocol::detail
