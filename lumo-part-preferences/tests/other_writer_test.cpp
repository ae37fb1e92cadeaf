// The store beside other processes: a program that rewrites it in place while this one saves, and
// one that holds its lock while this one quits.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "lumo/base/format.hpp"
#include "lumo/base/log.hpp"
#include "lumo/prefs/file.hpp"
#include "lumo/testing/process.hpp"
#include "store_fixture.hpp"

namespace lumo::prefs::file {
namespace {

namespace fs = std::filesystem;
using PrefsOtherWriter = testing::StoreTest;

// The file as it is now, without waiting for queued saves.
std::string on_disk(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Another program that rewrites the store in place, as an editor or a sync tool does: it truncates
// the file, writes the first `cut` bytes of its text in small pieces and stops there until the test
// has made its save; then it writes the rest through the same descriptor and closes the file.
class InPlaceWriter {
 public:
  InPlaceWriter(fs::path store, std::string text)
      : store_(std::move(store)), text_(std::move(text)), thread_([this] { run(); }) {}
  ~InPlaceWriter() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  InPlaceWriter(const InPlaceWriter&) = delete;
  InPlaceWriter& operator=(const InPlaceWriter&) = delete;

  // Starts a rewrite and returns once the file holds the first `cut` bytes of the text.
  void begin(std::size_t cut) {
    std::unique_lock lock(mutex_);
    cut_ = cut;
    ++asked_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return halfway_ == asked_; });
  }
  // Lets the rewrite finish and returns once the file is closed.
  void finish() {
    std::unique_lock lock(mutex_);
    ++released_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return finished_ == asked_; });
  }
  [[nodiscard]] std::size_t size() const { return text_.size(); }

 private:
  void write_pieces(int fd, std::string_view bytes) {
    constexpr std::size_t kPiece = 5;
    while (!bytes.empty()) {
      const std::string_view piece = bytes.substr(0, kPiece);
      if (::write(fd, piece.data(), piece.size()) != static_cast<ssize_t>(piece.size())) {
        ADD_FAILURE() << "the other program could not write the store";
        return;
      }
      bytes.remove_prefix(piece.size());
    }
  }

  void run() {
    for (;;) {
      std::size_t cut = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || asked_ > finished_; });
        if (stop_) return;
        cut = cut_;
      }
      const int fd = ::open(store_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
      EXPECT_GE(fd, 0);
      const std::string_view text(text_);
      write_pieces(fd, text.substr(0, cut));
      {
        std::unique_lock lock(mutex_);
        ++halfway_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_ == asked_; });
      }
      write_pieces(fd, text.substr(cut));
      ::close(fd);
      {
        std::lock_guard lock(mutex_);
        ++finished_;
      }
      changed_.notify_all();
    }
  }

  fs::path store_;
  std::string text_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t cut_ = 0;
  int asked_ = 0, halfway_ = 0, released_ = 0, finished_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// Another program rewrites the store in place while this one saves: whatever part of the file the
// save reads (nothing, whole lines, a line cut inside its key, its value or an escape), the saved
// file holds every value the program read or set, with the value it holds; a key only the other
// program writes is kept when the save read its line whole; a key the program removed stays
// removed.
TEST_F(PrefsOtherWriter, SavesKeepEveryHeldValueWhileAnotherProgramRewritesTheStore) {
  const std::string text =
      "other.app=1\n"
      "tickora.demo=true\n"
      "tickora.proxy=http://proxy.example:8080/%u\n"
      "tickora.symbols=SPY,DIA,GC\\eF,TLT\n";
  write_store(text);
  Map held;
  for (const char* key : {"tickora.demo", "tickora.proxy", "tickora.symbols"}) {
    const std::optional<std::string> value = get(key);
    ASSERT_TRUE(value) << key;
    held[key] = *value;
  }
  ASSERT_TRUE(set("tickora.sort", "name"));
  held["tickora.sort"] = "name";

  InPlaceWriter other(store(), text);
  struct Save {
    const char* name;
    std::function<void(const std::string&)> make;
  };
  const Save saves[] = {
      {"direct set", [](const std::string& v) { ASSERT_TRUE(set("lumo.nav.page", v)); }},
      {"queued set",
       [](const std::string& v) {
         ASSERT_TRUE(set_later("lumo.nav.page", v));
         flush();
       }},
  };
  const std::size_t other_line = std::string_view("other.app=1\n").size();
  for (std::size_t cut = 0; cut <= other.size(); ++cut) {
    for (const Save& save : saves) {
      SCOPED_TRACE(lumo::format("{}, save read {} bytes", save.name, cut));
      const std::string page = lumo::format("page{}", cut);
      other.begin(cut);
      save.make(page);
      other.finish();
      const Map saved = parse(on_disk(store()));
      for (const auto& [key, value] : held) {
        auto it = saved.find(key);
        ASSERT_NE(it, saved.end()) << key << " lost from\n" << on_disk(store());
        EXPECT_EQ(it->second, value) << key;
      }
      EXPECT_EQ(saved.at("lumo.nav.page"), page);
      if (cut >= other_line) {
        EXPECT_EQ(saved.at("other.app"), "1");
      }
    }
  }

  // The program removes a key the other program writes: the removal stands, and a later save that
  // reads an emptied file does not bring it back.
  other.begin(other.size() - 1);
  remove_later("tickora.proxy");
  flush();
  other.finish();
  held.erase("tickora.proxy");
  EXPECT_FALSE(parse(on_disk(store())).contains("tickora.proxy")) << on_disk(store());
  other.begin(0);
  ASSERT_TRUE(set("lumo.nav.page", "last"));
  other.finish();
  held["lumo.nav.page"] = "last";
  EXPECT_EQ(parse(on_disk(store())), held);
}

// Another process holds the store's lock when the program quits: the flush waits for it only as
// long as it is told, then names the changes it could not save and returns. They are not lost to
// the session: reads see them and, once the lock is free, the next change saves them along. A lock
// freed within the wait lets the flush save everything.
TEST_F(PrefsOtherWriter, QuitWaitsForAnotherProcessesLockOnlySoLong) {
  write_store("kept=1\n");
  fs::path lock_file = store();
  lock_file += ".lock";
  {
    lumo::testing::Child locker({"flock", lock_file.string(), "sh", "-c", "echo held; exec cat"});
    ASSERT_TRUE(locker.wait_for_output("held"));
    ASSERT_TRUE(set_later("tickora.sort", "name"));
    ASSERT_TRUE(set_later("tickora.chip", "percent"));
    log::Capture capture(log::Level::Warn);
    EXPECT_EQ(flush_at_quit(std::chrono::milliseconds(100)),
              (std::vector<std::string>{"tickora.chip", "tickora.sort"}));
    EXPECT_EQ(capture.count("another process held the preference store's lock for 0.1 s; these "
                            "changes were not saved: \"tickora.chip\", \"tickora.sort\""),
              1u);
    EXPECT_EQ(on_disk(store()), "kept=1\n");
    EXPECT_EQ(get("tickora.chip"), "percent");
    locker.close_input();
    ASSERT_EQ(locker.wait(std::chrono::seconds(30)), 0);
  }
  ASSERT_TRUE(set_later("tickora.overlay", "0"));
  flush();
  EXPECT_EQ(on_disk(store()),
            "kept=1\ntickora.chip=percent\ntickora.overlay=0\ntickora.sort=name\n");

  lumo::testing::Child locker({"flock", lock_file.string(), "sh", "-c", "echo held; exec cat"});
  ASSERT_TRUE(locker.wait_for_output("held"));
  ASSERT_TRUE(set_later("tickora.chip", "both"));
  auto quit = std::async(std::launch::async, [] { return flush_at_quit(std::chrono::minutes(5)); });
  locker.close_input();
  EXPECT_EQ(quit.get(), std::vector<std::string>{});
  EXPECT_EQ(on_disk(store()), "kept=1\ntickora.chip=both\ntickora.overlay=0\ntickora.sort=name\n");
}

}  // namespace
}  // namespace lumo::prefs::file
