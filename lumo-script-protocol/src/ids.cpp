/*
 * Checks element IDs against declared families and builds the manifest of those declarations. An
 * ID is a family with an optional key after a lone colon; parse_element_key splits it, finds the
 * family, compares the keyed flag and then checks the key's escaping. For the manifest, core
 * registry entries are copied into protocol entries on first use, and a ManifestCell keeps the
 * result or its error for later calls.
 */
#include "lumo/script_protocol/ids.hpp"

#include <nlohmann/json.hpp>

#include "lumo/base/panic.hpp"
#include "lumo/base/utf8.hpp"

namespace lumo::script::protocol {

namespace {

bool unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

// Lowercase hexadecimal gives -1, so check_key accepts "%2F" but refuses "%2f"; a byte then has
// one spelling.
int upper_hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kNoncanonical = "noncanonical element key; use percent-encoded UTF-8";

// Decodes a canonical key; the error text names the first offending position's problem.
std::optional<std::string_view> check_key(std::string_view key) {
  std::string decoded;
  std::size_t i = 0;
  while (i < key.size()) {
    auto c = static_cast<unsigned char>(key[i]);
    if (unreserved(c)) {
      decoded += static_cast<char>(c);
      ++i;
      continue;
    }
    // The subtraction cannot wrap because i is below the size, and it guards the reads of key[i +
    // 1] and key[i + 2]. A raw colon, space or non-ASCII byte also ends here.
    if (c != '%' || key.size() - i < 3) return kNoncanonical;
    int high = upper_hex_digit(static_cast<unsigned char>(key[i + 1]));
    int low = upper_hex_digit(static_cast<unsigned char>(key[i + 2]));
    if (high < 0 || low < 0) return "element key escapes require uppercase hexadecimal";
    auto byte = static_cast<unsigned char>(high * 16 + low);
    // "%41" decodes to 'A', which needs no escape; accepting it would give one element two
    // different keys.
    if (unreserved(byte)) return "unnecessary element key escape";
    decoded += static_cast<char>(byte);
    i += 3;
  }
  // Checked on the decoded bytes, because one character may span several escapes, as in "%C3%A9".
  if (!utf8::valid(decoded)) return "element key is not UTF-8";
  return std::nullopt;
}

}  // namespace

// Splits at the first colon that is not part of a pair: "a::b:c" gives family "a::b" and key "c".
// "row:" has an empty key, which still counts as keyed, while "row" has none. Both views point
// into id.
ElementIdParts split_element_id(std::string_view id) {
  std::size_t i = 0;
  while (i < id.size()) {
    if (id[i] != ':') {
      ++i;
    } else if (i + 1 < id.size() && id[i + 1] == ':') {
      i += 2;  // a "::" pair belongs to the family
    } else {
      return {id.substr(0, i), id.substr(i + 1)};
    }
  }
  return {id, std::nullopt};
}

// The result refers into entries, so that storage must outlive it. If a family is listed twice,
// the first entry decides.
std::expected<std::reference_wrapper<const ElementIdEntry>, std::string> parse_element_key(
    std::span<const ElementIdEntry> entries, std::string_view id) {
  ElementIdParts parts = split_element_id(id);
  const ElementIdEntry* entry = nullptr;
  for (const auto& candidate : entries) {
    if (candidate.family == parts.family) {
      entry = &candidate;
      break;
    }
  }
  if (entry == nullptr)
    return std::unexpected("undeclared element ID " + std::string(parts.family));
  if (entry->keyed != parts.key.has_value()) {
    return std::unexpected("element ID " + std::string(id) + " has wrong static/keyed shape");
  }
  if (parts.key) {
    if (auto problem = check_key(*parts.key)) return std::unexpected(std::string(*problem));
  }
  return std::cref(*entry);
}

std::vector<std::string> step_element_ids(const Step& step) {
  nlohmann::json object = step.serialize();
  if (!object.is_object()) lumo::panic("serializable step");
  std::vector<std::string> ids;
  for (const char* key : {"id", "relative_to", "item_id"}) {
    auto found = object.find(key);
    // Unset optional fields serialize as null and are skipped by the string test.
    if (found != object.end() && found->is_string()) ids.push_back(found->get<std::string>());
  }
  // Toolbar keeps its element ID in "item". Other kinds have an "item" field too, so the kind is
  // tested instead of adding that key to the loop.
  if (const auto* toolbar = step.get_if<steps::Toolbar>()) ids.push_back(toolbar->item);
  return ids;
}

nlohmann::json manifest_to_json(const DeclarationsManifest& manifest) {
  auto declarations = nlohmann::json::array();
  for (const auto& entry : manifest.declarations) {
    declarations.push_back({{"family", entry.family},
                            {"keyed", entry.keyed},
                            {"package", entry.package},
                            {"version", entry.version},
                            {"locations", entry.locations}});
  }
  return {{"schema_version", manifest.schema_version}, {"declarations", std::move(declarations)}};
}

std::expected<std::reference_wrapper<const DeclarationsManifest>, std::string> ManifestCell::get() {
  // A failed listing is kept as well: later calls return the same error without asking registry_
  // again.
  std::call_once(once_, [this] {
    auto listed = registry_();
    if (listed) {
      outcome_ = DeclarationsManifest{1, std::move(*listed)};
    } else {
      outcome_ = std::unexpected(std::move(listed.error()));
    }
  });
  if (!outcome_) return std::unexpected(outcome_.error());
  return std::cref(*outcome_);
}

std::expected<std::vector<ElementIdEntry>, std::string> manifest_entries(
    const core::declarations::Registry& registry) {
  if (!registry) return std::unexpected(registry.error());
  std::vector<ElementIdEntry> entries;
  entries.reserve(registry->size());
  for (const core::declarations::ElementIdEntry& entry : *registry) {
    entries.push_back(
        ElementIdEntry{entry.id, entry.package, entry.version, entry.sources, entry.keyed});
  }
  return entries;
}

std::expected<std::reference_wrapper<const DeclarationsManifest>, std::string>
declarations_registry() {
  // Lives for the process: the automation host answers from it until exit.
  static ManifestCell* cell =
      new ManifestCell([] { return manifest_entries(core::declarations::registry()); });
  return cell->get();
}

}  // namespace lumo::script::protocol
