#include "lumo/script_protocol/format.hpp"

#include <array>
#include <cmath>

#include "lumo/base/panic.hpp"
#include "lumo/base/text.hpp"
#include "lumo/base/utf8.hpp"

namespace lumo::script::protocol {

namespace {

using Json = nlohmann::json;

bool is_reserved_word(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kWords{
      "null", "~", "true", "false", "yes", "no", "on", "off", "y", "n", "<<", "="};
  const std::string lower = lumo::text::ascii_lower(text);
  for (auto word : kWords) {
    if (lower == word) return true;
  }
  return false;
}

// Whether YAML allows the character in a document at all (its printable set): tab, line feed,
// carriage return, U+0020..U+007E, NEL, U+00A0..U+D7FF, U+E000..U+FFFD and U+10000 up. The other
// C0 and C1 controls, DEL, U+FFFE and U+FFFF must be escaped.
bool yaml_printable(char32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E) || c == 0x85 ||
         (c >= 0xA0 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || c >= 0x10000;
}

// Characters that are printable but that a reader may take for a line break (NEL, LINE SEPARATOR,
// PARAGRAPH SEPARATOR) or strip (the byte-order mark): never written unquoted.
bool breaks_plain(char32_t c) {
  return c == 0x85 || c == 0x2028 || c == 0x2029 || c == 0xFEFF;
}

// Whether a text may be written without quotes and still read back as the same string (never as a
// null, a boolean, a number, a comment or an indicator).
bool plain_safe(std::string_view text) {
  if (text.empty() || is_reserved_word(text)) return false;
  constexpr std::string_view kLeadIndicators = "-?:,[]{}#&*!|>'\"%@`.+ \t";
  if (kLeadIndicators.find(text.front()) != std::string_view::npos) return false;
  if (text.front() >= '0' && text.front() <= '9') return false;
  if (text.back() == ' ' || text.back() == ':') return false;
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    if (!d.valid) return false;
    const char32_t c = d.code_point;
    if (c < 0x20 || !yaml_printable(c) || breaks_plain(c)) return false;
    if (c == ':' && i + 1 < text.size() && text[i + 1] == ' ') return false;
    if (c == '#' && i > 0 && text[i - 1] == ' ') return false;
    i += d.length;
  }
  return true;
}

void put_hex_escape(std::string& out, char prefix, char32_t c, int digits) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out += '\\';
  out += prefix;
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += kHex[(c >> shift) & 0xF];
}

// A double-quoted scalar: every character YAML does not allow raw is escaped, and bytes that are
// not UTF-8 become U+FFFD (a YAML document is Unicode text).
void put_double_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    const utf8::Decoded d = utf8::decode(text, i);
    const std::string_view raw = text.substr(i, d.length);
    i += d.length;
    if (!d.valid) {
      out += "\\uFFFD";
      continue;
    }
    const char32_t c = d.code_point;
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case 0: out += "\\0"; continue;
      case 0x2028: out += "\\L"; continue;
      case 0x2029: out += "\\P"; continue;
      case 0xFEFF: out += "\\uFEFF"; continue;
      default: break;
    }
    // NEL is written as "\x85" rather than "\N": both mean U+0085, and some readers turn "\N"
    // into a lone byte.
    if (c <= 0xFF && (!yaml_printable(c) || c == 0x85)) {
      put_hex_escape(out, 'x', c, 2);
    } else if (!yaml_printable(c)) {
      put_hex_escape(out, 'u', c, 4);
    } else {
      out += raw;
    }
  }
  out += '"';
}

void put_string_scalar(std::string& out, std::string_view text) {
  if (plain_safe(text)) {
    out += text;
  } else {
    put_double_quoted(out, text);
  }
}

void put_scalar(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::string: put_string_scalar(out, value.get_ref<const std::string&>()); return;
    case Json::value_t::number_float: {
      double number = value.get<double>();
      if (std::isnan(number)) {
        out += ".nan";
      } else if (std::isinf(number)) {
        out += number < 0 ? "-.inf" : ".inf";
      } else {
        out += value.dump();
      }
      return;
    }
    case Json::value_t::array: out += "[]"; return;
    case Json::value_t::object: out += "{}"; return;
    default: out += value.dump(); return;  // null, booleans, integers
  }
}

bool is_block(const Json& value) {
  return (value.is_object() || value.is_array()) && !value.empty();
}

void put_indent(std::string& out, int indent) {
  out.append(static_cast<std::size_t>(indent), ' ');
}

void put_sequence(std::string& out, const Json& array, int indent, bool inline_first);

// Writes the entries of a non-empty mapping at `indent`; with `inline_first` the first key
// continues the current line (right after a sequence dash).
void put_mapping(std::string& out, const Json& object, int indent, bool inline_first) {
  bool first = true;
  for (const auto& [key, value] : object.items()) {
    if (!(first && inline_first)) put_indent(out, indent);
    first = false;
    put_string_scalar(out, key);
    out += ':';
    if (!is_block(value)) {
      out += ' ';
      put_scalar(out, value);
      out += '\n';
    } else if (value.is_object()) {
      out += '\n';
      put_mapping(out, value, indent + 2, false);
    } else {
      out += '\n';
      put_sequence(out, value, indent, false);  // a sequence under a key is not indented further
    }
  }
}

void put_sequence(std::string& out, const Json& array, int indent, bool inline_first) {
  bool first = true;
  for (const auto& item : array) {
    if (!(first && inline_first)) put_indent(out, indent);
    first = false;
    out += "- ";
    if (!is_block(item)) {
      put_scalar(out, item);
      out += '\n';
    } else if (item.is_object()) {
      put_mapping(out, item, indent + 2, true);
    } else {
      put_sequence(out, item, indent + 2, true);
    }
  }
}

Json checked_step_json(const Step& step) {
  Json json = step.serialize();
  if (!json.is_object()) {
    lumo::panic("internal error: entered unreachable code: internally tagged step is an object");
  }
  return json;
}

}  // namespace

Json step_to_json(const Step& step) {
  return checked_step_json(step);
}

Json script_step_to_json(const ScriptStep& script_step) {
  Json merged(script_step.extra_keys);
  if (script_step.step.get_if<steps::NavBack>() != nullptr) merged.erase("native");
  Json own = checked_step_json(script_step.step);
  for (auto& [key, value] : own.items()) merged[key] = std::move(value);
  return merged;
}

Json flow_to_json(const std::vector<ScriptStep>& flow) {
  Json entries = Json::array();
  for (const auto& script_step : flow) {
    Json fields = script_step_to_json(script_step);
    fields.erase("op");
    for (auto it = fields.begin(); it != fields.end();) {
      if (it->is_null() && !script_step.extra_keys.contains(it.key())) {
        it = fields.erase(it);
      } else {
        ++it;
      }
    }
    Json entry = Json::object();
    entry[std::string(script_step.step.op_name())] = fields.empty() ? Json(nullptr) : fields;
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::string json_to_yaml(const Json& value) {
  std::string out;
  if (!is_block(value)) {
    put_scalar(out, value);
    out += '\n';
  } else if (value.is_object()) {
    put_mapping(out, value, 0, false);
  } else {
    put_sequence(out, value, 0, false);
  }
  return out;
}

std::string document_to_yaml(const ScriptDocument& document) {
  Json root(document.other_keys);
  root.erase("on_failure");
  if (document.on_failure) root["on_failure"] = "stop";
  root["flow"] = flow_to_json(document.flow);
  return json_to_yaml(root);
}

std::string steps_to_yaml(const std::vector<Step>& steps) {
  ScriptDocument document;
  document.flow.reserve(steps.size());
  for (const auto& step : steps) document.flow.push_back(ScriptStep{step, {}});
  return document_to_yaml(document);
}

}  // namespace lumo::script::protocol
