#include "quotes/json_reader.hpp"

#include "lumo/base/json_reader.hpp"

namespace tickora::quotes::detail {
namespace {

nlohmann::json to_nlohmann(const lumo::json::Value& value) {
  using Kind = lumo::json::Value::Kind;
  switch (value.kind) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return value.boolean;
    case Kind::Unsigned: return value.unsigned_value;
    case Kind::Signed: return value.signed_value;
    case Kind::Float: return value.float_value;
    case Kind::String: return value.text;
    case Kind::Array: {
      auto array = nlohmann::json::array();
      for (const auto& item : value.items) array.push_back(to_nlohmann(item));
      return array;
    }
    case Kind::Object: {
      auto object = nlohmann::json::object();
      // Members come in text order, so a repeated key keeps its last value.
      for (const auto& member : value.members) object[member.key] = to_nlohmann(member.value);
      return object;
    }
  }
  return nullptr;
}

}  // namespace

std::expected<nlohmann::json, std::string> read_json(std::string_view text) {
  if (text.size() > kMaxDocumentBytes) {
    return std::unexpected(std::string("document larger than 8 MiB"));
  }
  auto value = lumo::json::parse(text);
  if (!value) return std::unexpected(value.error().text());
  return to_nlohmann(*value);
}

}  // namespace tickora::quotes::detail
