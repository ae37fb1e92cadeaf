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

namespace lumo::prefs::testing {

class StoreTest : public ::testing::Test {
 protected:
  static constexpr std::array<const char*, 7> kVars = {
      "LUMO_PREFS_DIR", "LUMO_APP_ID", "LUMO_DATA_DIR", "XDG_CONFIG_HOME",
      "HOME",           "LUMO_THEME",  "LUMO_LOCALE"};

  void SetUp() override {
    for (std::size_t i = 0; i < kVars.size(); ++i) {
      const char* v = std::getenv(kVars[i]);
      saved_[i] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "lumo-prefs-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    ::setenv("LUMO_PREFS_DIR", dir_.c_str(), 1);
    ::setenv("LUMO_APP_ID", "org.example.Test", 1);
    ::unsetenv("LUMO_THEME");
    ::unsetenv("LUMO_LOCALE");
  }

  void TearDown() override {
    std::error_code ignored;
    std::filesystem::permissions(dir_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(dir_, ignored);
    for (std::size_t i = 0; i < kVars.size(); ++i) {
      if (saved_[i]) {
        ::setenv(kVars[i], saved_[i]->c_str(), 1);
      } else {
        ::unsetenv(kVars[i]);
      }
    }
  }

  [[nodiscard]] std::filesystem::path store() const { return dir_ / "org.example.Test.store"; }

  void write_store(const std::string& text) const {
    std::ofstream out(store(), std::ios::binary | std::ios::trunc);
    out << text;
  }

  [[nodiscard]] std::string read_store() const {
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

  std::filesystem::path dir_;

 private:
  std::array<std::optional<std::string>, kVars.size()> saved_;
};

}  // namespace lumo::prefs::testing
