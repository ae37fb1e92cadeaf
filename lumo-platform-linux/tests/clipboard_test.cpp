// The clipboard tools, with stand-in wl-copy and xclip scripts first on PATH (never a real
// clipboard).

#include "lumo/platform/clipboard.hpp"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bus_fixture.hpp"
#include "lumo/base/log.hpp"

namespace lumo::platform::clipboard {
namespace {

namespace fs = std::filesystem;

// A directory of stand-in tools that append their name, arguments and input to a log file.
class FakeTools {
 public:
  FakeTools() : dir_(fs::temp_directory_path() / testing::unique_socket_name("lumo-clip")) {
    fs::create_directories(dir_);
    log_ = dir_ / "log";
  }
  ~FakeTools() { fs::remove_all(dir_); }

  // A tool that logs and exits with `status`; `read_input` false makes it exit without reading.
  void add(const std::string& name, int status, bool read_input = true) {
    const fs::path path = dir_ / name;
    std::ofstream script(path);
    script << "#!/bin/sh\n"
           << "printf '%s' \"" << name << " $*|\" >> '" << log_.string() << "'\n";
    if (read_input) script << "/bin/cat >> '" << log_.string() << "'\n";
    script << "printf '\\n' >> '" << log_.string() << "'\n"
           << "exit " << status << "\n";
    script.close();
    fs::permissions(path, fs::perms::owner_all);
  }
  // A tool with the given shell body.
  void add_script(const std::string& name, const std::string& body) {
    const fs::path path = dir_ / name;
    std::ofstream script(path);
    script << "#!/bin/sh\n" << body << "\n";
    script.close();
    fs::permissions(path, fs::perms::owner_all);
  }
  [[nodiscard]] std::string log() const {
    std::ifstream in(log_);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  [[nodiscard]] std::string dir() const { return dir_.string(); }

 private:
  fs::path dir_;
  fs::path log_;
};

TEST(Clipboard, ChoosesTheToolByDisplayAndFallsBack) {
  struct Case {
    const char* name;
    std::optional<std::string> wayland;
    std::optional<int> wl_copy_status, xclip_status;  // none: not installed
    bool result;
    std::string log;
  };
  const std::vector<Case> cases = {
      {"x11 first", std::nullopt, 0, 0, true, "xclip -selection clipboard -in|héllo\n"},
      {"wayland first", "wayland-0", 0, 0, true, "wl-copy --type text/plain|héllo\n"},
      {"wayland fails, xclip runs", "wayland-0", 1, 0, true,
       "wl-copy --type text/plain|héllo\nxclip -selection clipboard -in|héllo\n"},
      {"no xclip, wl-copy second", std::nullopt, 0, std::nullopt, true,
       "wl-copy --type text/plain|héllo\n"},
      {"both fail", std::nullopt, 3, 4, false,
       "xclip -selection clipboard -in|héllo\nwl-copy --type text/plain|héllo\n"},
      {"none installed", "", std::nullopt, std::nullopt, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTools tools;
    if (c.wl_copy_status) tools.add("wl-copy", *c.wl_copy_status);
    if (c.xclip_status) tools.add("xclip", *c.xclip_status);
    lumo::testing::ScopedEnv path{{"PATH", tools.dir()}};
    lumo::testing::ScopedEnv display{{"WAYLAND_DISPLAY", c.wayland}};
    EXPECT_EQ(copy_text("héllo"), c.result);
    EXPECT_EQ(tools.log(), c.log);
  }
}

TEST(Clipboard, EmptyTextLargeTextAndAToolThatStopsReading) {
  FakeTools tools;
  tools.add("xclip", 0);
  tools.add("quitter", 0, false);
  lumo::testing::ScopedEnv path{{"PATH", tools.dir()}};

  EXPECT_TRUE(run_clipboard_tool("xclip", {}, ""));
  EXPECT_EQ(tools.log(), "xclip |\n");

  // More than a pipe holds, so the write must wait for the tool to read.
  const std::string big(1 << 20, 'q');
  EXPECT_TRUE(run_clipboard_tool("xclip", {"-in"}, big));
  EXPECT_EQ(tools.log(), "xclip |\nxclip -in|" + big + "\n");

  // A tool that exits without reading: the write fails (no SIGPIPE ends the test) and the
  // attempt is false.
  EXPECT_FALSE(run_clipboard_tool("quitter", {}, big));
  EXPECT_FALSE(run_clipboard_tool("missing-tool", {}, "x"));
}

// Whether this process has no child left, running or unreaped (the tests start no others).
bool no_child_left() {
  return ::waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD;
}

TEST(Clipboard, AToolThatHangsIsKilledAndReapedAtTheLimit) {
  struct Case {
    const char* name;
    std::string body;
    std::size_t text_size;
  };
  const std::vector<Case> cases = {
      // More than a pipe holds, so the write itself cannot finish.
      {"never reads", "exec /bin/sleep 1000", 1 << 20},
      {"reads, never exits", "/bin/cat > /dev/null\nexec /bin/sleep 1000", 1 << 20},
      {"never reads a short text", "exec /bin/sleep 1000", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTools tools;
    tools.add_script("stuck", c.body);
    lumo::testing::ScopedEnv path{{"PATH", tools.dir()}};
    EXPECT_FALSE(run_clipboard_tool("stuck", {}, std::string(c.text_size, 'q'),
                                    std::chrono::milliseconds(200)));
    EXPECT_TRUE(no_child_left());
  }
}

TEST(Clipboard, AFailedCopyIsLoggedOnceWithEachToolsReason) {
  struct Case {
    const char* name;
    std::optional<std::string> wl_copy, xclip;  // script bodies; none: not installed
    bool result;
    std::string warning;  // empty: none
  };
  const std::vector<Case> cases = {
      {"none installed", std::nullopt, std::nullopt, false,
       "text not copied: wl-copy not found; xclip not found"},
      {"one exits 1, one missing", "/bin/cat > /dev/null; exit 1", std::nullopt, false,
       "text not copied: wl-copy exited with status 1; xclip not found"},
      // The first tool hangs past the real limit; the fallback still copies, and nothing is
      // logged.
      {"first hangs", "exec /bin/sleep 1000", "/bin/cat > /dev/null", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeTools tools;
    if (c.wl_copy) tools.add_script("wl-copy", *c.wl_copy);
    if (c.xclip) tools.add_script("xclip", *c.xclip);
    lumo::testing::ScopedEnv path{{"PATH", tools.dir()}};
    lumo::testing::ScopedEnv display{{"WAYLAND_DISPLAY", "wayland-0"}};
    lumo::log::Capture capture;
    EXPECT_EQ(copy_text("text"), c.result);
    const auto entries = capture.entries();
    if (c.warning.empty()) {
      EXPECT_TRUE(entries.empty());
    } else {
      ASSERT_EQ(entries.size(), 1u);
      EXPECT_EQ(entries[0].level, lumo::log::Level::Warn);
      EXPECT_EQ(entries[0].target, "lumo_platform_linux::clipboard");
      EXPECT_EQ(entries[0].message, c.warning);
    }
    EXPECT_TRUE(no_child_left());
  }
}

}  // namespace
}  // namespace lumo::platform::clipboard
