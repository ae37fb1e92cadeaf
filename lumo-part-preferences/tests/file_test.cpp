#include "lumo/prefs/file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lumo/base/format.hpp"
#include "store_fixture.hpp"

namespace lumo::prefs::file {
namespace {

namespace fs = std::filesystem;
using testing::StoreTest;

TEST(PrefsEscape, EscapesTheFourSpecialCharacters) {
  EXPECT_EQ(escape("a\\b=c\nd\re\tf"), "a\\\\b\\ec\\nd\\re\tf");
  EXPECT_EQ(escape("h\xc3\xa9"), "h\xc3\xa9");
}

TEST(PrefsEscape, UnescapeIsLenient) {
  struct Case {
    std::string_view input;
    std::string_view expected;
  };
  const Case cases[] = {
      {"\\\\", "\\"},     {"\\e", "="},     {"\\n", "\n"},      {"\\r", "\r"},
      {"\\q", "q"},       {"abc\\", "abc"}, {"\\\\e", "\\e"},   {"a\\=b", "a=b"},
      {"plain", "plain"}, {"", ""},         {"\\\\\\e", "\\="}, {"\\\xc3\xa9", "\xc3\xa9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(unescape(c.input), c.expected);
  }
}

TEST(PrefsEscape, RoundTripsAwkwardText) {
  for (std::string_view text : {"=", "\\", "\n", "\r", "a=b=c", "\\e", "x\\", "\r\n", "=\\n="}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(unescape(escape(text)), text);
  }
}

TEST(PrefsParse, ReadsLinesByTheFileRules) {
  Map map = parse(
      "a=b=c\n"       // only the first "=" separates
      "=empty key\n"  // a line that begins with "=" gives the empty key
      "no separator\n"
      "\n"
      "crlf=v\r\n"  // CR before LF is dropped
      "dup=first\n"
      "k\\ey=v\\nal\n"
      "dup=second\n"
      "empty=\n"
      "last=cr\r");  // a final line keeps its CR
  Map expected{{"a", "b=c"},     {"", "empty key"}, {"crlf", "v"},   {"dup", "second"},
               {"k=y", "v\nal"}, {"empty", ""},     {"last", "cr\r"}};
  // "k\ey" unescapes to "k=y": the escaped "=" in a key does not split the line.
  EXPECT_EQ(map, expected);
}

TEST(PrefsParse, SerializeWritesSortedEscapedLines) {
  Map map{{"b", "2"}, {"a", "x=y\n"}, {"", ""}};
  EXPECT_EQ(serialize(map), "=\na=x\\ey\\n\nb=2\n");
  EXPECT_EQ(serialize({}), "");
  EXPECT_EQ(parse(serialize(map)), map);
}

using PrefsFile = StoreTest;

TEST_F(PrefsFile, SetWritesKeysInByteOrderAndGetReadsThemBack) {
  ASSERT_TRUE(set("b", "2"));
  ASSERT_TRUE(set("a", "line\nbreak=\\"));
  ASSERT_TRUE(set("B", "upper"));
  EXPECT_EQ(read_store(), "B=upper\na=line\\nbreak\\e\\\\\nb=2\n");
  EXPECT_EQ(get("a"), "line\nbreak=\\");
  EXPECT_EQ(get("missing"), std::nullopt);
  EXPECT_FALSE(fs::exists(temp_path(store())));
}

TEST_F(PrefsFile, DuplicateLinesAreWrittenOnceAfterTheNextSave) {
  write_store("k=old\nk=new\n");
  EXPECT_EQ(get("k"), "new");
  ASSERT_TRUE(set("other", "1"));
  EXPECT_EQ(read_store(), "k=new\nother=1\n");
}

TEST_F(PrefsFile, RemoveOfAbsentKeyDoesNotTouchTheFile) {
  write_store("a=1\n");
  // Age the file so that any rewrite would show in its modification time.
  struct timespec old_times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, store().c_str(), old_times, 0), 0);
  EXPECT_EQ(remove("b"), std::unexpected(WriteError::AbsentKey));
  struct stat st{};
  ASSERT_EQ(::stat(store().c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  EXPECT_EQ(read_store(), "a=1\n");
}

TEST_F(PrefsFile, RemovingTheLastKeyLeavesAnEmptyFile) {
  ASSERT_TRUE(set("a", "1"));
  EXPECT_TRUE(remove("a"));
  EXPECT_TRUE(fs::exists(store()));
  EXPECT_EQ(read_store(), "");
  EXPECT_FALSE(remove("a"));
}

TEST_F(PrefsFile, StaleTemporaryFileIsReplaced) {
  {
    std::ofstream stale(temp_path(store()));
    stale << "garbage that must not leak into the store\n";
  }
  ASSERT_TRUE(set("a", "1"));
  EXPECT_EQ(read_store(), "a=1\n");
  EXPECT_FALSE(fs::exists(temp_path(store())));
  EXPECT_EQ(temp_path(store()).filename(), "org.example.Test.store.tmp");
}

TEST_F(PrefsFile, CreatesMissingParentDirectories) {
  fs::path nested = dir_ / "x" / "y";
  set_env("LUMO_PREFS_DIR", nested.c_str());
  ASSERT_TRUE(set("a", "1"));
  EXPECT_TRUE(fs::is_regular_file(nested / "org.example.Test.store"));
}

TEST_F(PrefsFile, FailedSaveReportsFalseAndLeavesNoTemporaryFile) {
  // The store's directory cannot be created: its would-be parent is a regular file.
  fs::path blocker = dir_ / "blocker";
  {
    std::ofstream(blocker) << "x";
  }
  set_env("LUMO_PREFS_DIR", (blocker / "sub").c_str());
  EXPECT_FALSE(set("a", "1"));
  EXPECT_FALSE(remove("a"));
  EXPECT_EQ(get("a"), std::nullopt);
}

// The text of the file at `path` ("" when missing).
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets the file's modification time `seconds` in the past (another program wrote it a while ago).
void age(const fs::path& path, int seconds) {
  struct timespec times[2]{};
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// One stray byte costs its own line: the other settings read, the problem is raised once, and the
// first save keeps the damaged file's bytes beside the store before replacing it.
TEST_F(PrefsFile, LinesThatAreNotUtf8AreLeftOutAndTheFileIsCopiedBeforeASave) {
  (void)take_read_problem();
  const std::string original = "good=1\nbad=\xff\xfe\nalso=caf\xc3\xa9\n";
  write_store(original);
  EXPECT_EQ(get("good"), "1");
  EXPECT_EQ(get("also"), "caf\xc3\xa9");
  EXPECT_EQ(get("bad"), std::nullopt);
  EXPECT_TRUE(take_read_problem());
  EXPECT_FALSE(take_read_problem()) << "told once";

  fs::path copy = store();
  copy += ".damaged";
  EXPECT_FALSE(fs::exists(copy)) << "reading alone changes nothing";
  ASSERT_TRUE(set("new", "v"));
  EXPECT_EQ(read_store(), "also=caf\xc3\xa9\ngood=1\nnew=v\n");
  EXPECT_EQ(file_text(copy), original);
  // The store is whole again: later saves leave the copy alone and raise nothing.
  ASSERT_TRUE(set("more", "w"));
  EXPECT_EQ(file_text(copy), original);
  EXPECT_FALSE(take_read_problem());
}

// Each damaged store keeps a copy of its own, up to kMaxDamagedCopies; past that the oldest copy
// (by time, not by name) makes way for the newest.
TEST_F(PrefsFile, EachDamagedStoreKeepsItsOwnCopyUpToTheBound) {
  const auto copy = [&](int n) {
    fs::path path = store();
    path += n == 1 ? std::string(".damaged") : lumo::format(".damaged.{}", n);
    return path;
  };
  std::vector<std::string> originals;
  for (int n = 1; n <= kMaxDamagedCopies + 1; ++n) {
    SCOPED_TRACE(n);
    originals.push_back(lumo::format("n={}\nbad=\xff{}\n", n, n));
    write_store(originals.back());
    ASSERT_TRUE(set("new", "v"));
    ASSERT_EQ(read_store(), lumo::format("n={}\nnew=v\n", n));
    // The last numbered copy is made the oldest.
    if (n <= kMaxDamagedCopies) age(copy(n), 100 + n);
  }
  for (int n = 1; n < kMaxDamagedCopies; ++n) EXPECT_EQ(file_text(copy(n)), originals[n - 1]) << n;
  EXPECT_EQ(file_text(copy(kMaxDamagedCopies)), originals.back());
  EXPECT_FALSE(fs::exists(copy(kMaxDamagedCopies + 1)));
}

// Without its copy the damaged file is not replaced: its unreadable lines would be lost.
TEST_F(PrefsFile, DamagedFileWhoseCopyCannotBeMadeIsNotReplaced) {
  const std::string original = "good=1\nbad=\xff\n";
  write_store(original);
  fs::path copy = store();
  copy += ".damaged.tmp";
  fs::create_directories(copy / "occupied");
  EXPECT_EQ(set("new", "v"), std::unexpected(WriteError::Unreadable));
  EXPECT_EQ(remove("good"), std::unexpected(WriteError::Unreadable));
  EXPECT_EQ(read_store(), original);
  EXPECT_EQ(get("good"), "1");
}

// A runaway file is not read at all: reads find nothing, writes refuse to replace it, and the
// problem is raised for the person to be told.
TEST_F(PrefsFile, StoreLargerThanTheCapIsRefusedWhole) {
  (void)take_read_problem();
  std::string big = "k=";
  big.append(kMaxStoreBytes, 'x');
  big += "\nsmall=1\n";
  write_store(big);
  const std::uint64_t parses = store_parses();
  EXPECT_EQ(get("small"), std::nullopt);
  EXPECT_TRUE(load().empty());
  EXPECT_EQ(store_parses(), parses);
  EXPECT_TRUE(take_read_problem());
  EXPECT_EQ(set("new", "v"), std::unexpected(WriteError::Unreadable));
  EXPECT_EQ(fs::file_size(store()), big.size());

  write_store("small=1\n");  // the person cut it down
  EXPECT_EQ(get("small"), "1");
}

// Reads of an unchanged store parse nothing after the first; a store another program replaced or
// edited is read again at the next read.
TEST_F(PrefsFile, StoreIsParsedOncePerVersion) {
  write_store("a=1\nb=2\n");
  age(store(), 60);
  const std::uint64_t first = store_parses();
  for (int i = 0; i < 50; ++i) {
    EXPECT_EQ(get("a"), "1");
    EXPECT_EQ(load().size(), 2u);
  }
  EXPECT_EQ(store_parses(), first + 1);

  // Edited in place (same inode, same size) by another program.
  write_store("a=3\nb=2\n");
  age(store(), 30);
  EXPECT_EQ(get("a"), "3");
  // Replaced by another program's rename.
  fs::path other = dir_ / "other";
  std::ofstream(other) << "a=4\n";
  fs::rename(other, store());
  EXPECT_EQ(get("a"), "4");
  EXPECT_EQ(get("b"), std::nullopt);

  // This process's own save is known whole: the reads after it parse nothing.
  ASSERT_TRUE(set("c", "5"));
  const std::uint64_t saved = store_parses();
  EXPECT_EQ(get("c"), "5");
  EXPECT_EQ(get("a"), "4");
  EXPECT_EQ(store_parses(), saved);
}

TEST_F(PrefsFile, StoreWithoutReadPermissionIsNeverOverwritten) {
  write_store("a=1\n");
  fs::permissions(store(), fs::perms::owner_write, fs::perm_options::replace);
  // Permission bits bind only an unprivileged user, so the checks run as one.
  int failures = run_unprivileged([] {
    int bad = 0;
    if (get("a").has_value()) bad |= 1;
    if (set("b", "2")) bad |= 2;
    if (remove("a")) bad |= 4;
    return bad;
  });
  EXPECT_EQ(failures, 0);
  fs::permissions(store(), fs::perms::owner_read | fs::perms::owner_write,
                  fs::perm_options::replace);
  EXPECT_EQ(read_store(), "a=1\n");
}

TEST_F(PrefsFile, DirectoryInPlaceOfTheStoreIsRefused) {
  fs::create_directory(store());
  EXPECT_EQ(get("a"), std::nullopt);
  EXPECT_FALSE(set("a", "1"));
  EXPECT_TRUE(fs::is_directory(store()));
}

TEST_F(PrefsFile, ConcurrentSetsFromManyThreadsKeepEveryEntry) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 25; ++i) EXPECT_TRUE(set(lumo::format("t{}.k{}", t, i), "v"));
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(load().size(), 100u);
}

TEST_F(PrefsFile, WritesThatAreNotUtf8AreRefusedAndTheStoreStaysReadable) {
  ASSERT_TRUE(set("kept", "1"));
  struct Case {
    std::string_view name;
    std::string key;
    std::string value;
  };
  const Case cases[] = {
      {"invalid byte in a value", "k", "\xff"},        {"invalid byte in a key", "\xfe", "v"},
      {"overlong encoding of \"/\"", "k", "\xc0\xaf"}, {"encoded surrogate", "k", "\xed\xa0\x80"},
      {"truncated sequence", "k", "ok\xe2\x82"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(set(c.key, c.value), std::unexpected(WriteError::NotUtf8));
    EXPECT_EQ(read_store(), "kept=1\n");
  }
  std::map<std::string, std::string, std::less<>> bad{{"k", "\xff"}};
  EXPECT_EQ(save(bad), std::unexpected(WriteError::NotUtf8));
  // Every later write and read still works.
  EXPECT_TRUE(set("later", "\xc3\xa9"));
  EXPECT_EQ(get("kept"), "1");
  EXPECT_EQ(get("later"), "\xc3\xa9");
}

TEST_F(PrefsFile, ProcessesSharingTheStoreLoseNoWrites) {
  // Each child process sets its own keys at the same time as the others; without a lock between
  // processes, saves based on stale reads drop each other's entries.
  constexpr int kProcesses = 4;
  constexpr int kKeys = 40;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      int failed = 0;
      for (int i = 0; i < kKeys; ++i) {
        if (!set(lumo::format("p{}.k{}", p, i), std::to_string(i))) ++failed;
      }
      ::_exit(failed);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "writes reported as failed";
  }
  const Map map = load();
  EXPECT_EQ(map.size(), static_cast<std::size_t>(kProcesses * kKeys));
  for (int p = 0; p < kProcesses; ++p) {
    for (int i = 0; i < kKeys; ++i) {
      EXPECT_EQ(get(lumo::format("p{}.k{}", p, i)), std::to_string(i)) << p << " " << i;
    }
  }
  // The lock file sits beside the store; the temporary file is gone.
  EXPECT_TRUE(fs::exists(fs::path(store()) += ".lock"));
  EXPECT_FALSE(fs::exists(temp_path(store())));
}

TEST_F(PrefsFile, SymlinkedStoreIsWrittenThroughItsTarget) {
  const fs::path elsewhere = dir_ / "dotfiles";
  fs::create_directory(elsewhere);
  const fs::path target = elsewhere / "prefs";
  {
    std::ofstream(target) << "a=1\n";
  }
  struct Case {
    std::string_view name;
    fs::path link_text;
  };
  const Case cases[] = {
      {"absolute link", target},
      {"relative link", fs::path("dotfiles") / "prefs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(store());
    fs::create_symlink(c.link_text, store());
    ASSERT_TRUE(set("b", std::string(c.name)));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(store())));
    EXPECT_EQ(read_store(), "a=1\nb=" + std::string(c.name) + "\n");
    EXPECT_TRUE(remove("b"));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(store())));
    EXPECT_EQ(read_store(), "a=1\n");
    EXPECT_FALSE(fs::exists(temp_path(target)));
    EXPECT_FALSE(fs::exists(temp_path(store())));
  }
}

// A link is followed only to an existing regular file of this user: any other refuses the write,
// leaves what it names alone and creates nothing.
TEST_F(PrefsFile, LinkToAnythingButOwnRegularFileRefusesTheWrite) {
  const fs::path other = dir_ / "other";
  {
    std::ofstream(other) << "theirs\n";
  }
  fs::create_directory(dir_ / "folder");
  struct Case {
    std::string_view name;
    fs::path link_text;
  };
  const Case cases[] = {
      {"nowhere, in a missing folder", dir_ / "missing" / "deeper" / "prefs"},
      {"a folder", dir_ / "folder"},
      {"a device", "/dev/null"},
      {"a loop", "org.example.Test.store"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(store());
    fs::create_symlink(c.link_text, store());
    EXPECT_EQ(set("a", "1"), std::unexpected(WriteError::UnsafeLink));
    EXPECT_EQ(save({{"a", "1"}}), std::unexpected(WriteError::UnsafeLink));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(store())));
  }
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_TRUE(fs::is_empty(dir_ / "folder"));

  // Another user's file (only root can make one here).
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown(other.c_str(), 65534, 65534), 0);
    fs::remove(store());
    fs::create_symlink(other, store());
    EXPECT_EQ(set("a", "1"), std::unexpected(WriteError::UnsafeLink));
    EXPECT_EQ(read_store(), "theirs\n");
  }
}

TEST_F(PrefsFile, LinksPlantedAtTheTemporaryOrLockPathAreNeverFollowed) {
  const fs::path victim = dir_ / "victim";
  {
    std::ofstream(victim) << "precious\n";
  }
  fs::create_symlink(victim, temp_path(store()));
  ASSERT_TRUE(set("a", "1"));
  EXPECT_EQ(read_store(), "a=1\n");
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(store())));
  std::ifstream in(victim);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "precious\n");
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp_path(store()))));

  // A link in place of the lock file refuses the write rather than open the file it names.
  fs::path lock = store();
  lock += ".lock";
  fs::remove(lock);
  fs::create_symlink(victim, lock);
  EXPECT_FALSE(set("b", "2"));
  EXPECT_EQ(read_store(), "a=1\n");
}

TEST_F(PrefsFile, StoreLocationFollowsTheEnvironment) {
  struct Case {
    const char* name;
    const char* prefs_dir;  // nullptr: unset
    const char* app_id;
    const char* data_dir;
    const char* xdg;
    const char* home;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"prefs dir names the file after the app id", "/p", "org.a.B", nullptr, "/x", "/h",
       "/p/org.a.B.store"},
      {"relative prefs dir kept as given", "rel/dir", "org.a.B", nullptr, nullptr, nullptr,
       "rel/dir/org.a.B.store"},
      {"empty app id falls back to the built-in id", "/p", "", nullptr, nullptr, nullptr,
       "/p/" + std::string(builtin_application_id()) + ".store"},
      {"app id with a path cannot leave the directory", "/p", "../../etc/x", nullptr, nullptr,
       nullptr, "/p/.._.._etc_x.store"},
      {"empty prefs dir uses the config directory", "", "org.a.B", nullptr, "/xdg", "/h",
       "/xdg/org.a.B/preferences.store"},
      {"data dir wins over XDG", nullptr, "org.a.B", "/data", "/xdg", "/h",
       "/data/config/preferences.store"},
      {"relative data dir is ignored", nullptr, "org.a.B", "data", "/xdg", "/h",
       "/xdg/org.a.B/preferences.store"},
      {"HOME when XDG is relative", nullptr, "org.a.B", nullptr, "xdg", "/h",
       "/h/.config/org.a.B/preferences.store"},
      {"no base at all", nullptr, "org.a.B", nullptr, nullptr, "relative", std::nullopt},
  };
  auto put = [this](const char* name, const char* value) { set_env(name, value); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    put("LUMO_PREFS_DIR", c.prefs_dir);
    put("LUMO_APP_ID", c.app_id);
    put("LUMO_DATA_DIR", c.data_dir);
    put("XDG_CONFIG_HOME", c.xdg);
    put("HOME", c.home);
    auto path = store_path();
    if (c.expected) {
      ASSERT_TRUE(path.has_value());
      EXPECT_EQ(path->string(), *c.expected);
    } else {
      EXPECT_EQ(path, std::nullopt);
    }
  }
}

TEST_F(PrefsFile, NoLocationReadsNothingAndRefusesWrites) {
  set_env("LUMO_PREFS_DIR", nullptr);
  set_env("LUMO_DATA_DIR", nullptr);
  set_env("XDG_CONFIG_HOME", nullptr);
  set_env("HOME", nullptr);
  EXPECT_EQ(get("a"), std::nullopt);
  EXPECT_EQ(set("a", "1"), std::unexpected(WriteError::NoLocation));
  EXPECT_EQ(remove("a"), std::unexpected(WriteError::NoLocation));
}

// The save watcher while a test runs.
class Watched {
 public:
  Watched() {
    set_save_watcher(
        [this](const std::optional<SaveProblem>& problem) { told.push_back(problem); });
  }
  ~Watched() { set_save_watcher({}); }
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;
  std::vector<std::optional<SaveProblem>> told;
};

// Each way the store can refuse a save is told with why and where, the store stays as it was, and
// once the person mends it the next save succeeds and is told as the end of the refusals.
TEST_F(PrefsFile, RefusedSavesAreToldWithWhyAndWhere) {
  std::string big = "k=";
  big.append(kMaxStoreBytes, 'x');
  big += "\n";
  const fs::path blocker = dir_ / "blocker";
  struct Case {
    std::string_view name;
    std::function<void()> make;
    SaveProblem expected;
  };
  const Case cases[] = {
      {"a link to nowhere",
       [&] { fs::create_symlink(dir_ / "gone", store()); },
       {Refusal::DanglingLink, store()}},
      {"a link to a device",
       [&] { fs::create_symlink("/dev/null", store()); },
       {Refusal::LinkNotToAFile, store()}},
      {"a folder in its place", [&] { fs::create_directory(store()); }, {Refusal::Folder, store()}},
      {"a store over the cap", [&] { write_store(big); }, {Refusal::TooLarge, store()}},
      {"a folder that cannot be made",
       [&] {
         std::ofstream(blocker) << "x";
         set_env("LUMO_PREFS_DIR", (blocker / "sub").c_str());
       },
       {Refusal::FolderMissing, blocker / "sub"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    const Watched watched;
    EXPECT_FALSE(set("a", "1"));
    EXPECT_FALSE(set("b", "2"));
    EXPECT_EQ(watched.told, (std::vector<std::optional<SaveProblem>>{c.expected, c.expected}));
    EXPECT_EQ(explain(WriteError::Io), c.expected);
    if (c.expected.cause == Refusal::TooLarge) {
      EXPECT_EQ(fs::file_size(store()), big.size());
    }

    // Mended: the next save goes through and ends the refusals; the one after is not told.
    set_env("LUMO_PREFS_DIR", dir_.c_str());
    fs::remove_all(store());
    fs::remove_all(blocker);
    ASSERT_TRUE(set("c", "3"));
    ASSERT_TRUE(set("d", "4"));
    EXPECT_EQ(watched.told.size(), 3u);
    EXPECT_EQ(watched.told.back(), std::nullopt);
    EXPECT_EQ(read_store(), "c=3\nd=4\n");
    fs::remove(store());
  }
}

// A folder the user cannot write: the refusal names the folder. Permission bits bind only an
// unprivileged user, so the check runs as one.
TEST_F(PrefsFile, ReadOnlyFolderIsToldAsSuch) {
  const fs::path folder = dir_ / "ro";
  fs::create_directory(folder);
  set_env("LUMO_PREFS_DIR", folder.c_str());
  fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec, fs::perm_options::replace);
  const int failures = run_unprivileged([&] {
    const Watched watched;
    int bad = 0;
    if (set("a", "1")) bad |= 1;
    if (watched.told !=
        std::vector<std::optional<SaveProblem>>{SaveProblem{Refusal::FolderReadOnly, folder}}) {
      bad |= 2;
    }
    return bad;
  });
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(fs::is_empty(folder));
}

TEST(PrefsDirectoryName, ReplacesUnsafeCharactersAndTrims) {
  struct Case {
    std::string_view id;
    std::string_view expected;
  };
  const Case cases[] = {
      {"org.example.App", "org.example.App"},
      {"a/b:c*d", "a_b_c_d"},
      {"  spaced ", "spaced"},
      {"..", "lumo-app"},
      {"", "lumo-app"},
      {" . ", "lumo-app"},
      {"tab\t\x01", "tab__"},
      {"\xc2\xa0x\xe3\x80\x80", "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(safe_directory_name(c.id), c.expected);
  }
}

}  // namespace
}  // namespace lumo::prefs::file
