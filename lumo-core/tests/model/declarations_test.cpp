// The element-id declarations registry.
#include "lumo/core/model/declarations.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "lumo/core/element_key.hpp"

namespace lumo::core::declarations {
namespace {

// Checks the path from declared element ids to the merged registry. Registrars at namespace scope
// add two packages before the tests run; table gives their raw rows, while registry gives one
// process-wide result sorted by id. The other tests call the separate steps with their own data,
// turning declarations into entries, merging them and finding an id's family. This helper takes
// keyed ahead of sources so that sources can default to empty, although the entry stores them the
// other way round.
ElementIdEntry entry(std::string id, std::string package, std::string version, bool keyed,
                     std::vector<std::string> sources = {}) {
  return {std::move(id), std::move(package), std::move(version), std::move(sources), keyed};
}

// Two packages register here, the later name first: the table takes packages by name, each with its
// rows in declared order, and the registry merges the repeated id.
constexpr ElementIdDeclaration kZetaIds[] = {{"zeta_b", "zeta", "2", "", 0, 0},
                                             {"zeta_a", "zeta", "2", "", 0, 1}};
// The last number gives the kind: 0 becomes static and 1 keyed. The repeated alpha_row stays twice
// in the table and appears once in the registry.
constexpr ElementIdDeclaration kAlphaIds[] = {{"alpha_row", "alpha", "1", "", 0, 1},
                                              {"alpha_row", "alpha", "1", "", 0, 1},
                                              {"alpha_title", "alpha", "1", "", 0, 0}};
// The arrays have static storage, so their rows stay valid for the whole run.
const DeclarationRegistrar kZetaRegistered{kZetaIds};
const DeclarationRegistrar kAlphaRegistered{kAlphaIds};

TEST(ModelDeclarations, RegisteredPackagesMakeTheTableAndTheRegistry) {
  std::vector<std::string> rows;
  for (const ElementIdDeclaration& d : table()) rows.push_back(std::string(d.id));
  EXPECT_THAT(rows,
              ::testing::ElementsAre("alpha_row", "alpha_row", "alpha_title", "zeta_b", "zeta_a"));
  // Each thread writes its own slot and both are joined before the comparison, so the test itself
  // adds no data race while the two calls compete to build the registry.
  const Registry* seen[2] = {};
  std::thread a([&] { seen[0] = &registry(); });
  std::thread b([&] { seen[1] = &registry(); });
  a.join();
  b.join();
  EXPECT_EQ(seen[0], seen[1]) << "built once";
  const Registry& r = registry();
  // This has to stop the test on failure, because reading the value of an expected that holds an
  // error is undefined.
  ASSERT_TRUE(r.has_value()) << r.error();
  EXPECT_THAT(*r, ::testing::ElementsAre(entry("alpha_row", "alpha", "1", true),
                                         entry("alpha_title", "alpha", "1", false),
                                         entry("zeta_a", "zeta", "2", true),
                                         entry("zeta_b", "zeta", "2", false)));
}

TEST(ModelDeclarations, MergeAndConflictTable) {
  struct Case {
    const char* name;
    std::vector<ElementIdEntry> entries;
    Registry expected;
  };
  // Merging sorts by id and removes repeated sources: z.rs:9 twice and a.rs:1 become a.rs:1,
  // z.rs:9. A different version is a conflict even when the kind agrees. With several conflicts
  // only the first id is reported, so row is named and x is not.
  const std::vector<Case> cases = {
      {"same kind, package and version merge their sources",
       {entry("b", "p", "1", false, {"z.rs:9"}), entry("a", "p", "1", true),
        entry("b", "p", "1", false, {"a.rs:1"}), entry("b", "p", "1", false, {"z.rs:9"})},
       std::vector{entry("a", "p", "1", true), entry("b", "p", "1", false, {"a.rs:1", "z.rs:9"})}},
      {"static then keyed in another package",
       {entry("row", "tickora", "0.1.7", false, {"main.rs:4"}),
        entry("row", "lumo-pieces", "0.6.4", true), entry("x", "p", "1", true),
        entry("x", "q", "1", false)},
       std::unexpected(std::string(
           "conflicting element ID declaration: row (static in tickora 0.1.7 at main.rs:4; keyed "
           "in lumo-pieces 0.6.4)"))},
      {"same package, another version",
       {entry("id", "p", "1", true), entry("id", "p", "2", true)},
       std::unexpected(
           std::string("conflicting element ID declaration: id (keyed in p 1; keyed in p 2)"))},
      {"nothing", {}, std::vector<ElementIdEntry>{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_registry(c.entries), c.expected);
  }
}

TEST(ModelDeclarations, EntriesCarryASourceOnlyWhenAFileIsNamed) {
  // Any nonzero last number means keyed, here 7, and the line number 12 joins the file name as
  // f.rs:12.
  const ElementIdDeclaration decls[] = {{"a", "p", "1", "", 0, 0}, {"b", "p", "1", "f.rs", 12, 7}};
  EXPECT_THAT(entries_from(decls), ::testing::ElementsAre(entry("a", "p", "1", false),
                                                          entry("b", "p", "1", true, {"f.rs:12"})));
}

TEST(ModelDeclarations, Families) {
  // The family ends at the first single colon, and a double colon does not count as one. So
  // a::b:c:d skips the pair, stops after b and gives a::b.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"wl_row:AAPL", "wl_row"},
      {"lumo::search", "lumo::search"},
      {":x", ""},
      {"tail:", "tail"},
      {"a::b:c:d", "a::b"},
      {"plain", "plain"},
  };
  for (const auto& [id, family] : cases) EXPECT_EQ(id_family(id), family) << id;
}

}  // namespace
}  // namespace lumo::core::declarations
