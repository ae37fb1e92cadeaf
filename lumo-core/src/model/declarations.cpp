// The element-id declarations table and the registry built from it.
#include "lumo/core/model/declarations.hpp"

#include <algorithm>
#include <format>
#include <map>
#include <utility>
#include <vector>

#include "lumo/base/format.hpp"

namespace lumo::core::declarations {
namespace {

// The registered groups, one per registrar, in registration order (which the linker decides).
std::vector<std::span<const ElementIdDeclaration>>& groups() {
  // Built on first call, so registrars may run in any order during static initialisation. The
  // spans only refer to the rows, which must still exist when table() copies them.
  static std::vector<std::span<const ElementIdDeclaration>> registered;
  return registered;
}

// Words one side of a conflict message, such as "static in forms 1.2 at form.cpp:12". Only the
// first source is named.
std::string describe(const ElementIdEntry& e) {
  std::string out = lumo::format("{} in {} {}", e.keyed ? "keyed" : "static", e.package, e.version);
  if (!e.sources.empty()) out += " at " + e.sources.front();
  return out;
}

}  // namespace

DeclarationRegistrar::DeclarationRegistrar(std::span<const ElementIdDeclaration> rows) {
  // Empty groups are kept out because table() reads the front row of each one.
  if (!rows.empty()) groups().push_back(rows);
}

std::span<const ElementIdDeclaration> table() {
  // Gathered once, after static initialisation: the order of the linker is not the table's, so
  // the groups go by package name (a package's rows stay in the order it declared them).
  static const std::vector<ElementIdDeclaration> gathered = [] {
    std::vector<std::span<const ElementIdDeclaration>> ordered = groups();
    std::ranges::stable_sort(ordered, {}, [](std::span<const ElementIdDeclaration> group) {
      // The first row speaks for its whole group, so a group should hold rows of one package and
      // version. Groups with equal keys stay in registration order.
      return std::pair{group.front().package, group.front().version};
    });
    std::vector<ElementIdDeclaration> rows;
    for (std::span<const ElementIdDeclaration> group : ordered) {
      rows.insert(rows.end(), group.begin(), group.end());
    }
    return rows;
  }();
  return gathered;
}

std::vector<ElementIdEntry> entries_from(std::span<const ElementIdDeclaration> declarations) {
  std::vector<ElementIdEntry> out;
  out.reserve(declarations.size());
  for (const ElementIdDeclaration& d : declarations) {
    ElementIdEntry e{
        std::string(d.id), std::string(d.package), std::string(d.version), {}, d.keyed != 0};
    // A row without a file gets no source, and describe() then leaves out the " at" part.
    if (!d.file.empty()) e.sources.push_back(lumo::format("{}:{}", d.file, d.line));
    out.push_back(std::move(e));
  }
  return out;
}

// Merges entries by id. Repeats are accepted when keyed, package and version all agree, and their
// sources are pooled; the first disagreement ends the build with an error naming both sides. The
// result is ordered by id, because it is read out of the map.
Registry build_registry(std::vector<ElementIdEntry> entries) {
  std::map<std::string, ElementIdEntry, std::less<>> by_id;
  for (ElementIdEntry& entry : entries) {
    auto it = by_id.find(entry.id);
    if (it == by_id.end()) {
      // The key is copied first, since moving the entry takes its id along.
      std::string id = entry.id;
      by_id.emplace(std::move(id), std::move(entry));
      continue;
    }
    ElementIdEntry& existing = it->second;
    if (existing.keyed != entry.keyed || existing.package != entry.package ||
        existing.version != entry.version) {
      return std::unexpected(lumo::format("conflicting element ID declaration: {} ({}; {})",
                                          entry.id, describe(existing), describe(entry)));
    }
    std::ranges::move(entry.sources, std::back_inserter(existing.sources));
    // unique() removes only neighbours that are equal, so the sort has to come first. Pooling
    // "a.cpp:9" with "a.cpp:10" and "a.cpp:9" leaves "a.cpp:10", "a.cpp:9", in text order.
    std::ranges::sort(existing.sources);
    auto [first, last] = std::ranges::unique(existing.sources);
    existing.sources.erase(first, last);
  }
  std::vector<ElementIdEntry> out;
  out.reserve(by_id.size());
  for (auto& [id, entry] : by_id) out.push_back(std::move(entry));
  return out;
}

const Registry& registry() {
  // Built once per process; a conflict error is kept just as a good registry is, and each later
  // call returns it again.
  static const Registry built = build_registry(entries_from(table()));
  return built;
}

}  // namespace lumo::core::declarations
