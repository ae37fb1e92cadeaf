#pragma once
// The element-id declarations table and the registry built from it.
//
// Every package declares the element ids its pieces carry, once, in a source file of its own that
// the build links into every program using the package (cmake: lumo_registrations):
//
//   constexpr ElementIdDeclaration kIds[] = {{"price_chart", "tickora", "0.1.7", "", 0, 0}};
//   const DeclarationRegistrar kRegistered{kIds};
//
// The table gathers the registered rows in a fixed order: packages by name, each package's rows
// as it declared them. The registry merges repeated declarations of an id (same kind, package and
// version) and reports the first conflicting one as a text instead of entries. The automation
// host publishes the registry.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::core::declarations {

struct ElementIdDeclaration {
  std::string_view id;
  std::string_view package;
  std::string_view version;
  std::string_view file;  // empty when the declaration names no source
  std::uint32_t line = 0;
  std::uint32_t keyed = 0;  // 1: the element repeats and its id carries ":" and a key
};

struct ElementIdEntry {
  std::string id;
  std::string package;
  std::string version;
  std::vector<std::string> sources;  // "file:line", sorted, without repeats
  bool keyed = false;
  friend bool operator==(const ElementIdEntry&, const ElementIdEntry&) = default;
};

// Sorted by id (bytes), one entry per id; or the text of the first conflict.
using Registry = std::expected<std::vector<ElementIdEntry>, std::string>;

// Adds a package's rows (a static array that lives as long as the program) to the table during
// static initialisation. Rows registered after the table was first read are not seen.
struct DeclarationRegistrar {
  explicit DeclarationRegistrar(std::span<const ElementIdDeclaration> rows);
};

// The table of every linked package's declarations: packages by name (then version), each
// package's rows in their declared order.
[[nodiscard]] std::span<const ElementIdDeclaration> table();
[[nodiscard]] std::vector<ElementIdEntry> entries_from(std::span<const ElementIdDeclaration> table);
[[nodiscard]] Registry build_registry(std::vector<ElementIdEntry> entries);
// Built once per process from table(), on first use from any thread.
[[nodiscard]] const Registry& registry();

}  // namespace lumo::core::declarations
