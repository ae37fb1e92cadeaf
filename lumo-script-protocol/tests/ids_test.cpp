/*
 * Covers element IDs from their text form to the manifest that lists them. An ID is split into a
 * family and an optional key, then matched against declared entries, which fix whether the family
 * takes a key and so which IDs are accepted. The manifest tests pin the JSON form, count builder
 * calls to show that a result or an error is produced once and then shared, and compare the host's
 * manifest with the core's declaration table.
 */
#include "lumo/script_protocol/ids.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "lumo/testing/wait.hpp"

namespace lumo::script::protocol {
namespace {

// The families a:: and a::b share a prefix but differ in kind, so a lookup that matched by prefix
// would confuse a:::b, a key under a::, with the static a::b.
std::vector<ElementIdEntry> declarations() {
  auto entry = [](std::string family, bool keyed) {
    return ElementIdEntry{std::move(family), "tickora", "0.1.7", {}, keyed};
  };
  // Sorted by family bytes, as the registry lists them.
  return {entry("a::", true), entry("a::b", false), entry("lumo::search", false),
          entry("price_chart", false), entry("wl_row", true)};
}

TEST(ElementKey, SplitsAtTheFirstUnpairedColon) {
  struct Case {
    std::string_view id;
    std::string_view family;
    // No value means the ID had no separator, which differs from an empty key: "wl_row:" has the
    // key "", "price_chart" has none.
    std::optional<std::string_view> key;
  };
  // Colons are taken in pairs from the left. In "a:::b" the first two form a pair and the third is
  // the separator, giving "a::" and "b". Everything after the separator belongs to the key, so
  // "wl_row:a:b" gives "a:b".
  const Case cases[] = {
      {"price_chart", "price_chart", std::nullopt},
      {"a::b", "a::b", std::nullopt},
      {"a::b:c", "a::b", "c"},
      {"a:::b", "a::", "b"},
      {"wl_row:", "wl_row", ""},
      {":x", "", "x"},
      {"wl_row::x", "wl_row::x", std::nullopt},
      {"wl_row:a:b", "wl_row", "a:b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id));
    ElementIdParts parts = split_element_id(c.id);
    EXPECT_EQ(parts.family, c.family);
    EXPECT_EQ(parts.key, c.key);
  }
}

TEST(ElementKey, ChecksAgainstDeclarations) {
  const auto entries = declarations();
  constexpr std::string_view kNoncanonical = "noncanonical element key; use percent-encoded UTF-8";
  constexpr std::string_view kUpper = "element key escapes require uppercase hexadecimal";
  // %41 is "A" and %7E is "~", both of which may stand raw in a key. Refusing their escapes, like
  // refusing lowercase hex, leaves one spelling per key, so IDs can be compared as plain text.
  constexpr std::string_view kUnnecessary = "unnecessary element key escape";
  // Applies to the decoded bytes: %FF is no lead byte, %C3 lacks its continuation, %C0%80 is an
  // overlong form and %ED%A0%80 encodes a surrogate.
  constexpr std::string_view kNotUtf8 = "element key is not UTF-8";
  struct Case {
    std::string_view id;
    std::string_view expected;  // the matched family, or the error
  };
  // Letters and the marks - . _ ~ stand raw, while other characters need escapes: "=" is written
  // %3D, and é is accepted as %C3%A9 but refused as raw bytes. A cut-off escape such as "%4"
  // counts as noncanonical, not as a hex error.
  const Case cases[] = {
      {"price_chart", "price_chart"},
      {"lumo::search", "lumo::search"},
      {"a::b", "a::b"},
      {"a:::b", "a::"},
      {"wl_row:AAPL", "wl_row"},
      {"wl_row:", "wl_row"},
      {"wl_row:GC%3DF", "wl_row"},
      {"wl_row:%2F", "wl_row"},
      {"wl_row:%25", "wl_row"},
      {"wl_row:%3Ax", "wl_row"},
      {"wl_row:%C3%A9", "wl_row"},
      {"wl_row:a-b.c_d~e", "wl_row"},
      {"nope", "undeclared element ID nope"},
      {"nope:%zz", "undeclared element ID nope"},  // the family is checked before the key
      {":x", "undeclared element ID "},
      {"price_chart:x", "element ID price_chart:x has wrong static/keyed shape"},
      {"wl_row", "element ID wl_row has wrong static/keyed shape"},
      {"wl_row::x", "undeclared element ID wl_row::x"},
      {"wl_row:%2f", kUpper},
      {"wl_row:%G1", kUpper},
      {"wl_row:%41", kUnnecessary},
      {"wl_row:%7E", kUnnecessary},
      {"wl_row:%", kNoncanonical},
      {"wl_row:ab%4", kNoncanonical},
      {"wl_row:a:b", kNoncanonical},
      {"wl_row:a b", kNoncanonical},
      {"wl_row:a+b", kNoncanonical},
      {"wl_row:\xC3\xA9", kNoncanonical},
      {"wl_row:a b%2f", kNoncanonical},  // the first offending position decides
      {"wl_row:%FF", kNotUtf8},
      {"wl_row:%C3", kNotUtf8},
      {"wl_row:%C0%80", kNotUtf8},
      {"wl_row:%ED%A0%80", kNotUtf8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id));
    auto found = parse_element_key(entries, c.id);
    // One column serves both outcomes: a match yields the entry's family, a refusal its message.
    EXPECT_EQ(found ? found->get().family : found.error(), c.expected);
  }
}

TEST(ElementKey, StepElementIdsInKeyOrder) {
  struct Case {
    Step step;
    std::vector<std::string> ids;
  };
  // An unset relative_to adds nothing, but an empty toolbar item is still listed as "". The `key`
  // of a Key step is a keystroke, not an element ID, so it yields no entry.
  const Case cases[] = {
      {steps::Tap{.id = "ok"}, {"ok"}},
      {steps::AssertFrame{.id = "a", .relative_to = "b"}, {"a", "b"}},
      {steps::AssertFrame{.id = "a"}, {"a"}},
      {steps::ContextMenu{.id = "row", .item_id = "open"}, {"row", "open"}},
      {steps::Key{.key = "a"}, {}},
      {steps::Menu{}, {}},
      {steps::Toolbar{.item = ""}, {""}},
      {steps::Undo{}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.step.op_name()));
    EXPECT_EQ(step_element_ids(c.step), c.ids);
  }
}

TEST(DeclarationsManifest, JsonKeysInOrder) {
  DeclarationsManifest empty;
  // An empty manifest still writes both keys, with schema version 1 as the default.
  EXPECT_EQ(manifest_to_json(empty).dump(), R"({"declarations":[],"schema_version":1})");

  DeclarationsManifest manifest{
      1,
      {{"lumo::search", "lumo", "0.1.0", {}, false},
       {"wl_row", "tickora", "0.1.7", {"src/w.cpp:3", "src/w.cpp:9"}, true}}};
  // Compares the whole dump, so the alphabetical key order at both levels is part of what is
  // checked.
  EXPECT_EQ(manifest_to_json(manifest).dump(),
            R"({"declarations":[{"family":"lumo::search","keyed":false,"locations":[],)"
            R"("package":"lumo","version":"0.1.0"},{"family":"wl_row","keyed":true,)"
            R"("locations":["src/w.cpp:3","src/w.cpp:9"],"package":"tickora","version":"0.1.7"}],)"
            R"("schema_version":1})");
}

TEST(DeclarationsManifest, BuiltOnceEvenUnderConcurrentFirstCalls) {
  std::atomic<int> builds = 0;
  std::atomic<int> callers = 0;
  // Each thread writes its own slot, so no lock is needed; a slot left null means that thread's
  // call failed.
  std::vector<const DeclarationsManifest*> seen(4, nullptr);
  // The first build holds on until every thread has come to ask, so the others meet it running.
  ManifestCell cell([&]() -> std::expected<std::vector<ElementIdEntry>, std::string> {
    ++builds;
    // Holding the first build open gives a cell without proper locking the chance to start a
    // second one, which `builds` would show.
    EXPECT_TRUE(
        lumo::testing::eventually([&] { return callers.load() == static_cast<int>(seen.size()); }));
    return declarations();
  });
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // `i` is captured by value because the loop goes on changing it while the threads run.
    threads.emplace_back([&, i] {
      // Must come before get(): the builder waits for this count, and a thread blocked inside
      // get() could not raise it afterwards.
      ++callers;
      auto manifest = cell.get();
      if (manifest) seen[i] = &manifest->get();
    });
  }
  // Joining makes the writes to `seen` visible here before they are read.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(builds.load(), 1);
  for (const auto* manifest : seen) {
    ASSERT_NE(manifest, nullptr);
    // Equal addresses show one shared manifest, where equal contents could also come from separate
    // builds.
    EXPECT_EQ(manifest, seen[0]);
  }
  EXPECT_EQ(seen[0]->schema_version, 1u);
  EXPECT_EQ(seen[0]->declarations, declarations());
}

TEST(DeclarationsManifest, RegistryErrorIsKeptForEveryLaterCall) {
  int builds = 0;
  ManifestCell cell([&]() -> std::expected<std::vector<ElementIdEntry>, std::string> {
    ++builds;
    return std::unexpected("conflicting element ID declaration: wl_row");
  });
  for (int call = 0; call < 2; ++call) {
    auto manifest = cell.get();
    ASSERT_FALSE(manifest);
    EXPECT_EQ(manifest.error(), "conflicting element ID declaration: wl_row");
  }
  // The matching texts above would also result from building twice; the count is what shows the
  // error was kept.
  EXPECT_EQ(builds, 1);
}

// The host's manifest follows the core's registry: every declaration row of the linked packages
// (here the framework's pieces and charts) shows up once under its family, with its kind and
// package, in byte order; a conflict in the registry reaches the host as its text.
TEST(DeclarationsManifest, HostManifestListsEveryDeclaredFamily) {
  auto manifest = declarations_registry();
  ASSERT_TRUE(manifest) << manifest.error();
  const std::vector<ElementIdEntry>& listed = manifest->get().declarations;
  const std::span<const core::declarations::ElementIdDeclaration> rows =
      core::declarations::table();
  // An empty table would let the loop below pass without checking anything.
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.id);
    auto found = std::ranges::find(listed, row.id, &ElementIdEntry::family);
    ASSERT_NE(found, listed.end());
    EXPECT_EQ(found->keyed, row.keyed != 0);
    EXPECT_EQ(found->package, row.package);
    EXPECT_EQ(found->version, row.version);
  }
  // Families named outright, since the loop above cannot notice a row that is missing from the
  // table itself.
  for (std::string_view family : {"lumo::search", "chart_legend", "stepper"}) {
    EXPECT_NE(std::ranges::find(listed, family, &ElementIdEntry::family), listed.end()) << family;
  }
  EXPECT_TRUE(std::ranges::is_sorted(listed, std::ranges::less{}, &ElementIdEntry::family));
  // Equal families are neighbours in a sorted list, so with the order checked first, looking at
  // adjacent pairs finds every duplicate.
  EXPECT_EQ(std::ranges::adjacent_find(listed, {}, &ElementIdEntry::family), listed.end());
  EXPECT_EQ(&declarations_registry()->get(), &manifest->get()) << "built once";

  // The linked registry has just been shown to be free of conflicts, so the error path is given a
  // registry made by hand.
  const core::declarations::Registry conflict =
      std::unexpected(std::string("conflicting element ID declaration: wl_row"));
  EXPECT_EQ(manifest_entries(conflict).error(), "conflicting element ID declaration: wl_row");
}

}  // namespace
}  // namespace lumo::script::protocol
