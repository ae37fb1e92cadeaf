#pragma once
// Catalogs compiled into the program and the bundles built from them.
//
// A catalog is a table of records, one per locale, each holding a complete FTL resource.
// `build_bundles` turns a table into a map from the record's tag (exactly as written) to a ready
// bundle.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lumo/l10n/ftl_bundle.hpp"

namespace lumo::l10n {

// One locale of a catalog: its tag ("en", "zh-CN") and its FTL text.
struct CatalogRecord {
  std::string_view tag;
  std::string_view ftl;
};

// A catalog of its own that a localisable text may carry. Its identity is its address: two
// descriptors with the same name are two catalogs.
struct MessageCatalog {
  std::string_view name;
  std::string_view fallback;
  std::span<const CatalogRecord> records;
};

using BundleMap = std::unordered_map<std::string, ftl::Bundle, ftl::TextHash, std::equal_to<>>;

// The framework's own catalog ("en", "fr", "zh", "ar"), compiled in from locales/<tag>/lumo.ftl.
[[nodiscard]] std::span<const CatalogRecord> core_catalog();

// One bundle per record, in table order (a later record with the same tag replaces an earlier one).
// Each bundle isolates placeables, formats numbers for its locale, offers NUMBER and DATETIME, and
// holds the record's parsed resource; syntax errors are logged as one warning per record and the
// entries that did parse are kept.
[[nodiscard]] BundleMap build_bundles(std::span<const CatalogRecord> records);

// The tag with every "_" replaced by "-"; case is kept.
[[nodiscard]] std::string normalise_locale_tag(std::string_view tag);

// The tag when it is a BCP 47 language identifier (language, then optional script, region and
// variants;
// "-" or "_" between subtags), nothing otherwise.
[[nodiscard]] bool is_language_identifier(std::string_view tag);

// Makes sure this thread holds the catalog's bundles (built once per catalog identity and thread).
void register_catalog(const MessageCatalog& catalog);

// The formatted message `id` (optionally "id.attribute") of the one bundle that the tag selects in
// the map: the tag, the tag without its "-u-" extension, its language, or its Chinese alias.
// Nothing when no bundle is selected or it lacks the message, the attribute or a value. Formatting
// problems are dropped.
[[nodiscard]] std::optional<std::string> lookup_in_bundles(const BundleMap& bundles,
                                                           std::string_view tag,
                                                           std::string_view id,
                                                           const ftl::Arguments& arguments);

}  // namespace lumo::l10n
