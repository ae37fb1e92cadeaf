/*
 * Checks how typed preferences turn stored text into values and back, against a real store file in
 * a private directory. Most tests put raw text in the file, convert or persist through a key, then
 * compare the whole file, so a stray change to another key shows up too. Persisting only queues a
 * write; reading the file back through the fixture flushes the queue first, which is why few tests
 * flush by hand. Nothing here uses signals, so the effect that normally drives persisting is
 * imitated by calling the persister directly.
 */
#include "lumo/prefs/typed.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lumo/base/log.hpp"
#include "lumo/prefs/file.hpp"
#include "store_fixture.hpp"

namespace lumo::prefs {
namespace {

using testing::StoreTest;

using testing::kDemo;
using testing::kProxy;

// The key is spelled out in the text, so this matches only refusals for `kDemo`.
constexpr std::string_view kRefused =
    "lumo-part-preferences: the store refused to write `tickora.demo`; the value will not survive "
    "a "
    "relaunch";

TEST(PrefsCodec, ParsesExactWordsOnly) {
  struct BoolCase {
    std::string_view text;
    std::optional<bool> expected;
  };
  // "True" and " 1" pin down that case is not folded and blanks are not trimmed.
  const BoolCase bools[] = {{"true", true},       {"1", true},           {"false", false},
                            {"0", false},         {"yes", std::nullopt}, {"True", std::nullopt},
                            {" 1", std::nullopt}, {"", std::nullopt}};
  for (const BoolCase& c : bools) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(PrefCodec<bool>::parse(c.text), c.expected);
  }
  EXPECT_EQ(PrefCodec<Appearance>::parse("dark"), Appearance::Dark);
  EXPECT_EQ(PrefCodec<Appearance>::parse("light"), Appearance::Light);
  EXPECT_EQ(PrefCodec<Appearance>::parse("system"), Appearance::System);
  EXPECT_EQ(PrefCodec<Appearance>::parse("Dark"), std::nullopt);
  EXPECT_EQ(PrefCodec<Appearance>::format(Appearance::Dark), "dark");
  EXPECT_EQ(PrefCodec<bool>::format(true), "true");
}

using TypedPrefs = StoreTest;

TEST_F(TypedPrefs, InitialValueConvertsStoredTextOrFallsBackToTheDefault) {
  write_store(
      "lumo.appearance=Dark\n"
      "lumo.locale=\n"
      "tickora.demo=1\n"
      "tickora.proxy=http://127.0.0.1:8080/%p\n");
  EXPECT_EQ(APPEARANCE.initial_value(), Appearance::System);  // "Dark" is not a stored word
  EXPECT_EQ(LOCALE.initial_value(), "");
  EXPECT_TRUE(kDemo.initial_value());
  EXPECT_EQ(kProxy.initial_value(), "http://127.0.0.1:8080/%p");
  // Replaces the whole file. The flag was true a moment ago, so false now shows that the text is
  // read afresh and that "yes" falls back to the default.
  write_store("tickora.demo=yes\nlumo.appearance=dark\n");
  EXPECT_FALSE(kDemo.initial_value());
  EXPECT_EQ(APPEARANCE.initial_value(), Appearance::Dark);
}

TEST_F(TypedPrefs, NonEmptyOverrideStartsAtTheDefaultWithoutReadingTheStore) {
  write_store("lumo.appearance=dark\nlumo.locale=fr\n");
  set_env("LUMO_THEME", "light");
  set_env("LUMO_LOCALE", "");
  EXPECT_EQ(APPEARANCE.initial_value(), Appearance::System);
  EXPECT_EQ(LOCALE.initial_value(), "fr");  // an empty override counts as unset
  // A change made while overridden is still written.
  APPEARANCE.persist(Appearance::Light);
  // The locale line survives: persisting one key leaves the others as they were.
  EXPECT_EQ(read_store(), "lumo.appearance=light\nlumo.locale=fr\n");
}

TEST_F(TypedPrefs, PersistWritesOtherValuesAndRemovesTheDefault) {
  write_store("tickora.demo=1\n");
  kDemo.persist(true);
  EXPECT_EQ(read_store(), "tickora.demo=true\n");
  kProxy.persist("http://proxy/%u");
  // Reads the new value while its write may still be queued.
  EXPECT_EQ(file::get("tickora.proxy"), "http://proxy/%u");
  // Empty text and false are the defaults of these two keys, so both lines go and nothing is left.
  kProxy.persist("");
  kDemo.persist(false);
  EXPECT_EQ(read_store(), "");
}

TEST_F(TypedPrefs, PersisterSkipsItsFirstRunAndRewritesOnEveryLaterOne) {
  write_store("tickora.demo=maybe\n");
  Persister<bool> persister(kDemo);
  // "maybe" does not parse, so the value passed is the default, false. Persisting it would remove
  // the line; the unchanged text proves that the run was skipped.
  persister.run(kDemo.initial_value());  // creating the preference never writes
  EXPECT_EQ(read_store(), "tickora.demo=maybe\n");

  persister.run(true);
  EXPECT_EQ(read_store(), "tickora.demo=true\n");
  // The same value again is written again: no comparison with the previous value.
  ASSERT_TRUE(file::set("tickora.demo", "1"));
  // "1" and "true" are the same value but different text, which makes the rewrite visible in the
  // file.
  persister.run(true);
  EXPECT_EQ(read_store(), "tickora.demo=true\n");
  persister.run(false);
  EXPECT_EQ(read_store(), "");
  EXPECT_EQ(persister.last(), false);
}

TEST_F(TypedPrefs, RefusedWriteLogsOneWarningPerAttemptNamingTheKey) {
  std::filesystem::create_directory(store());  // a store that cannot be read is never replaced
  log::Capture capture(log::Level::Warn);
  kDemo.persist(true);
  typed::flush();  // two writes queued together would be one save, and one refusal
  kDemo.persist(true);
  typed::flush();
  std::vector<log::Capture::Entry> entries;
  // The capture takes warnings from any source, so only those of the typed layer are counted.
  for (const auto& entry : capture.entries()) {
    if (entry.target == "lumo_part_preferences::typed") entries.push_back(entry);
  }
  // Fatal on mismatch, because the lines below index into the list.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].level, log::Level::Warn);
  EXPECT_EQ(entries[0].message, kRefused);
  EXPECT_TRUE(std::filesystem::is_directory(store()));
}

TEST_F(TypedPrefs, RemovingAnAbsentKeyLogsNothing) {
  log::Capture capture(log::Level::Trace);
  EXPECT_TRUE(typed::remove_key("tickora.demo"));
  kDemo.persist(false);
  EXPECT_EQ(capture.entries().size(), 0u);
}

TEST_F(TypedPrefs, RemovalThatCannotBeSavedIsReportedAsRefused) {
  // The key has to exist first: removing an absent one succeeds.
  ASSERT_TRUE(file::set("tickora.demo", "true"));
  // Keep the file readable but make its directory refuse the temporary file.
  std::filesystem::permissions(
      dir_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec,
      std::filesystem::perm_options::replace);
  // Under root the body runs in a forked child, where a failed expectation would not reach this
  // process. Each check therefore sets its own bit in the exit status: 5 would mean that the
  // removal claimed success (1) and the value was gone (4).
  int failures = run_unprivileged([] {
    log::Capture capture(log::Level::Warn);
    int bad = 0;
    if (typed::remove_key("tickora.demo")) bad |= 1;
    if (capture.count(kRefused) != 1) bad |= 2;
    if (file::get("tickora.demo") != "true") bad |= 4;
    return bad;
  });
  EXPECT_EQ(failures, 0);
}

}  // namespace
}  // namespace lumo::prefs
