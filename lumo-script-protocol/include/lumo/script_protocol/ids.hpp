#pragma once
// Element ids as automation steps name them, checked against the declared element ids.
//
// A static id is a declared name ("price_chart", "lumo::search"); a keyed id is a family, a
// separating colon and a percent-encoded key ("wl_row:GC%3DF"). The separating colon is the first
// ":" that is not part of a "::" pair.

#include <expected>
#include <functional>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/core/model/declarations.hpp"
#include "lumo/script_protocol/step.hpp"

namespace lumo::script::protocol {

// One declared element id, as the application's declarations registry lists it.
struct ElementIdEntry {
  std::string family;                  // the declared id, without key
  std::string package;                 // name of the declaring package
  std::string version;                 // that package's version
  std::vector<std::string> locations;  // "file:line", sorted, without repeats; may be empty
  bool keyed = false;                  // used as family + ":" + key

  friend bool operator==(const ElementIdEntry&, const ElementIdEntry&) = default;
};

// The host's copy of the declarations, in the registry's order (ascending bytes of family).
struct DeclarationsManifest {
  std::uint32_t schema_version = 1;
  std::vector<ElementIdEntry> declarations;

  friend bool operator==(const DeclarationsManifest&, const DeclarationsManifest&) = default;
};

// The family of an id and its encoded key (none for a static id).
struct ElementIdParts {
  std::string_view family;
  std::optional<std::string_view> key;
};

// Splits an id at its separating colon.
[[nodiscard]] ElementIdParts split_element_id(std::string_view id);

// Finds the entry that declares `id` and checks the id's shape and key encoding. Returns the entry,
// or one of the texts "undeclared element ID <family>", "element ID <id> has wrong static/keyed
// shape", "noncanonical element key; use percent-encoded UTF-8", "element key escapes require
// uppercase hexadecimal", "unnecessary element key escape", "element key is not UTF-8".
[[nodiscard]] std::expected<std::reference_wrapper<const ElementIdEntry>, std::string>
parse_element_key(std::span<const ElementIdEntry> entries, std::string_view id);

// The element ids a step names: its "id", "relative_to" and "item_id" texts, then a toolbar's item.
[[nodiscard]] std::vector<std::string> step_element_ids(const Step& step);

// The manifest's JSON object:
// {"declarations":[{"family","keyed","locations","package","version"}...], "schema_version":1},
// keys in ascending order.
[[nodiscard]] nlohmann::json manifest_to_json(const DeclarationsManifest& manifest);

// Builds the manifest once from a registry and keeps the outcome (the manifest or the registry's
// error text) for the life of the object. Safe to call from several threads: the first build runs
// once and the other callers wait for it.
class ManifestCell {
 public:
  using Registry = std::function<std::expected<std::vector<ElementIdEntry>, std::string>()>;

  explicit ManifestCell(Registry registry) : registry_(std::move(registry)) {}

  // The manifest, or a copy of the kept error text.
  [[nodiscard]] std::expected<std::reference_wrapper<const DeclarationsManifest>, std::string>
  get();

 private:
  Registry registry_;
  std::once_flag once_;
  std::expected<DeclarationsManifest, std::string> outcome_;
};

// The registry's entries as the manifest lists them (id as family, sources as locations), or its
// conflict text.
[[nodiscard]] std::expected<std::vector<ElementIdEntry>, std::string> manifest_entries(
    const core::declarations::Registry& registry);

// The host's manifest of every element id the linked packages declare: built on first use from
// the core's element-id registry and kept for the process, or the registry's conflict text.
[[nodiscard]] std::expected<std::reference_wrapper<const DeclarationsManifest>, std::string>
declarations_registry();

}  // namespace lumo::script::protocol
