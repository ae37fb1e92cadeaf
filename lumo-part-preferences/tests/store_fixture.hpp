#pragma once
// A private preference directory per test, with the environment variables the store reads saved and
// restored around it.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "lumo/prefs/typed.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"

namespace lumo::prefs::testing {

// Two keys of the typed-preference tests.
inline constexpr PrefKey<bool> kDemo{"tickora.demo", [] { return false; }};
inline constexpr PrefKey<std::string> kProxy{"tickora.proxy", [] { return std::string(); }};

class StoreTest : public ::testing::Test {
 protected:
  // The variables the store reads; every one is restored when the test ends, whatever the test set.
  static constexpr std::array<const char*, 7> kVars = {
      "LUMO_PREFS_DIR", "LUMO_APP_ID", "LUMO_DATA_DIR", "XDG_CONFIG_HOME",
      "HOME",           "LUMO_THEME",  "LUMO_LOCALE"};

  void SetUp() override {
    env_.emplace(std::initializer_list<lumo::testing::ScopedEnv::Entry>{});
    for (const char* name : kVars) {
      const char* value = std::getenv(name);
      env_->set(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    env_->set("LUMO_PREFS_DIR", dir_.string());
    env_->set("LUMO_APP_ID", "org.example.Test");
    env_->set("LUMO_THEME", std::nullopt);
    env_->set("LUMO_LOCALE", std::nullopt);
  }

  // Queued writes land in this test's directory, not the next one's.
  void TearDown() override {
    typed::flush();
    env_.reset();
  }

  // Sets (or, with nullptr, unsets) one of the variables for the rest of the test.
  void set_env(const char* name, const char* value) {
    env_->set(name, value ? std::optional<std::string>(value) : std::nullopt);
  }

  [[nodiscard]] std::filesystem::path store() const { return dir_ / "org.example.Test.store"; }

  void write_store(const std::string& text) const {
    std::ofstream out(store(), std::ios::binary | std::ios::trunc);
    out << text;
  }

  // The file once the writes queued so far are saved (their outcomes noted on this thread).
  [[nodiscard]] std::string read_store() const {
    typed::flush();
    std::ifstream in(store(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }

  // Runs `body` (returning 0 on success, a bit mask of failed checks otherwise) as an unprivileged
  // user when the tests run as root, so that permission bits apply; the test directory is handed to
  // that user. Returns the body's result, or 255 when the child could not run it.
  template <class F>
  int run_unprivileged(F body) {
    if (::geteuid() != 0) return body();
    constexpr uid_t kNobody = 65534;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_)) {
      if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) return 255;
    }
    if (::chown(dir_.c_str(), kNobody, kNobody) != 0) return 255;
    pid_t pid = ::fork();
    if (pid == 0) {
      if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(255);
      ::_exit(body());
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 255;
    return WEXITSTATUS(status);
  }

  lumo::testing::TempDir temp_{"prefs"};
  std::filesystem::path dir_ = temp_.path();

 private:
  std::optional<lumo::testing::ScopedEnv> env_;
};

}  // namespace lumo::prefs::testing
