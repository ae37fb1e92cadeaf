#pragma once
// Test helper: runs one of the local test servers (python3 scripts next to the tests) on 127.0.0.1
// and stops it when the fixture goes. The script prints its port as its first line.

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "lumo/testing/process.hpp"
#include "lumo/testing/temp_dir.hpp"

namespace lumo::http::testing {

class LocalServer {
 public:
  // Starts `python3 <script> args...`; port() is 0 when the server did not come up.
  LocalServer(const std::string& script, const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv = {"python3", "-u", script};
    argv.insert(argv.end(), args.begin(), args.end());
    child_.emplace(std::move(argv));
    if (auto line = child_->read_line(std::chrono::seconds(30))) port_ = std::atoi(line->c_str());
  }
  ~LocalServer() {
    child_->kill(SIGTERM);
    (void)child_->wait(std::chrono::seconds(30));  // a server that ignores SIGTERM is killed
  }
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  [[nodiscard]] int port() const { return port_; }
  [[nodiscard]] std::string url(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  std::optional<lumo::testing::Child> child_;
  int port_ = 0;
};

// The directory of the test sources (set by the build), where the server scripts live.
inline std::string script_path(const std::string& name) {
  return std::string(LUMO_HTTP_TEST_DIR) + "/" + name;
}

// Runs a shell command; true when it exits with status 0.
inline bool run(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A temporary directory removed with everything in it.
using ScratchDir = lumo::testing::TempDir;

}  // namespace lumo::http::testing
