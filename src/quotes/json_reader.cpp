/*
 * Checks the text's size before parsing, so an oversized document costs no parse, and reduces a
 * parser error to its text.
 */
#include "quotes/json_reader.hpp"

namespace tickora::quotes::detail {

std::expected<lumo::json::Document, std::string> read_json(std::string_view text) {
  if (text.size() > kMaxDocumentBytes) {
    return std::unexpected(std::string("document larger than 8 MiB"));
  }
  auto value = lumo::json::parse_document(text);
  if (!value) return std::unexpected(value.error().text());
  return std::move(*value);
}

}  // namespace tickora::quotes::detail
