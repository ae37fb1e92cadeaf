// The store's writer thread: queued changes, reads that see them, coalescing and the save at exit.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "lumo/prefs/file.hpp"
#include "lumo/prefs/typed.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/testing/isolated.hpp"
#include "store_fixture.hpp"

namespace lumo::prefs {
namespace {

using testing::kDemo;
using testing::kProxy;
using PrefsWriter = testing::StoreTest;

// Holds the store's cross-process lock, as another process saving would.
class HeldLock {
 public:
  explicit HeldLock(const std::filesystem::path& store) {
    std::filesystem::path lock = store;
    lock += ".lock";
    fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    EXPECT_GE(fd_, 0);
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
  }
  ~HeldLock() { release(); }
  void release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Each keystroke of a text preference writes its signal; the persisting effect queues the write
// and returns without waiting for the disk. While the store is busy (its lock held), every write
// waits in the queue, reads see the latest one, and once the store is free they are saved
// together: a bounded number of file writes for any number of changes.
TEST_F(PrefsWriter, QuickChangesAreSavedTogetherAndReadsSeeTheLatest) {
  write_store("keep=1\n");
  lumo::testing::isolated([&] {
    auto proxy = kProxy.signal();
    auto demo = kDemo.signal();
    const std::uint64_t saves_before = file::saves_written();
    HeldLock busy(store());
    std::string typed_text;
    for (char c : std::string("http://proxy.example:8080/%u")) {
      typed_text += c;
      proxy.set(typed_text);
      reactive::Runtime::drain();
      EXPECT_EQ(file::get("tickora.proxy"), typed_text);
    }
    demo.set(true);
    reactive::Runtime::drain();
    EXPECT_EQ(file::get("tickora.demo"), "true");
    EXPECT_EQ(file::load().size(), 3u);
    EXPECT_EQ(file::saves_written(), saves_before);  // nothing could be saved yet

    busy.release();
    typed::flush();
    EXPECT_LE(file::saves_written() - saves_before, 2u);
    EXPECT_EQ(read_store(),
              "keep=1\ntickora.demo=true\ntickora.proxy=http://proxy.example:8080/%u\n");
    EXPECT_TRUE(typed::unsaved_keys().get_untracked().empty());
  });
}

// A direct write of a key supersedes the change queued for it: the queued value never lands over
// it later.
TEST_F(PrefsWriter, DirectWriteSupersedesTheQueuedChange) {
  ASSERT_TRUE(file::set_later("k", "queued"));
  ASSERT_TRUE(file::set("k", "direct"));
  file::flush();
  EXPECT_EQ(file::get("k"), "direct");
  file::remove_later("k");
  EXPECT_EQ(file::get("k"), std::nullopt);
  file::flush();
  EXPECT_EQ(read_store(), "");
}

// A refused queued write is reported on the thread that made it, once it is flushed.
TEST_F(PrefsWriter, RefusedQueuedWriteIsNotedOnTheWritingThread) {
  std::filesystem::create_directory(store());  // a store that cannot be read is never replaced
  lumo::testing::isolated([&] {
    auto demo = kDemo.signal();
    demo.set(true);
    reactive::Runtime::drain();
    typed::flush();
    EXPECT_EQ(typed::unsaved_keys().get_untracked(), std::vector<std::string>{"tickora.demo"});
  });
  EXPECT_TRUE(std::filesystem::is_directory(store()));
}

// A queued change the store refuses stays in memory for the session (reads see it, the file is
// left as it was) and rides along with the next change once the store can be written again.
TEST_F(PrefsWriter, RefusedQueuedChangeIsKeptAndSavedWithTheNextChange) {
  std::vector<std::optional<file::SaveProblem>> told;
  file::set_save_watcher([&](const std::optional<file::SaveProblem>& p) { told.push_back(p); });
  std::filesystem::create_directory(store());
  ASSERT_TRUE(file::set_later("tickora.chip", "percent"));
  file::remove_later("tickora.gone");
  file::flush();
  EXPECT_TRUE(std::filesystem::is_directory(store()));
  EXPECT_EQ(file::get("tickora.chip"), "percent");
  EXPECT_EQ(file::load(), (file::Map{{"tickora.chip", "percent"}}));
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0], (file::SaveProblem{file::Refusal::Folder, store()}));

  std::filesystem::remove(store());
  ASSERT_TRUE(file::set_later("tickora.sort", "name"));
  file::flush();
  EXPECT_EQ(read_store(), "tickora.chip=percent\ntickora.sort=name\n");
  EXPECT_EQ(told.size(), 2u);
  EXPECT_EQ(told.back(), std::nullopt);

  // Settled: a later change saves only what the store holds and what it brings.
  file::remove_later("tickora.sort");
  file::flush();
  EXPECT_EQ(read_store(), "tickora.chip=percent\n");
  file::set_save_watcher({});
}

// "Fetch directly" resets the proxy from a settings row: the removal is queued like any change, so
// the row returns while the store is busy (a direct removal would wait for the lock).
TEST_F(PrefsWriter, ResetIsQueuedAndDoesNotWaitForTheStore) {
  write_store("tickora.proxy=http://p/%u\n");
  lumo::testing::isolated([&] {
    auto proxy = kProxy.signal();
    HeldLock busy(store());
    kProxy.reset();
    EXPECT_EQ(proxy.get_untracked(), "");
    EXPECT_EQ(file::get("tickora.proxy"), std::nullopt) << "the queued removal reads at once";
    busy.release();
    reactive::Runtime::drain();
    EXPECT_EQ(read_store(), "");
    EXPECT_TRUE(typed::unsaved_keys().get_untracked().empty());
  });
}

// The program quits right after a burst of changes: the writer saves them before the process
// ends. The child process runs this test again from its start, in a folder of its own, so it is
// told the parent's folder through the environment.
TEST_F(PrefsWriter, NothingIsLostWhenTheProgramQuitsRightAfterAWrite) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  constexpr const char* kParentDir = "LUMO_TEST_WRITER_PARENT_DIR";
  if (std::getenv(kParentDir) == nullptr) set_env(kParentDir, dir_.c_str());
  const std::string parent_dir = std::getenv(kParentDir);
  EXPECT_EXIT(
      {
        set_env("LUMO_PREFS_DIR", parent_dir.c_str());
        for (int i = 0; i < 20; ++i) {
          (void)file::set_later("key" + std::to_string(i % 5), "value" + std::to_string(i));
        }
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(read_store(), "key0=value15\nkey1=value16\nkey2=value17\nkey3=value18\nkey4=value19\n");
}

}  // namespace
}  // namespace lumo::prefs
