// The built program as a desktop and a person's session meet it: the name its window class and
// its accessible application carry, and the locale and display variables that the start command
// hands it past the build's fixed environment. Each case starts the tickora binary in a child
// process and reads it from outside: over the X server, over the accessibility bus (a registry
// stand-in on the tests' session bus) and through its automation host.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driven_program.hpp"
#include "fresh_home.hpp"
#include "lumo/testing/atspi.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "script_driver.hpp"

// Last: the X headers define macros (None, True, Status) that other headers spell as names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tickora {
namespace {

namespace fs = std::filesystem;
namespace atspi = lumo::testing::atspi;
using json = nlohmann::json;
using lumo::script::testing::ScriptDriver;
using Clock = std::chrono::steady_clock;

// The WM_CLASS (instance, class) of the top-level X windows of process `pid`.
std::vector<std::pair<std::string, std::string>> window_classes(pid_t pid) {
  std::vector<std::pair<std::string, std::string>> out;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return out;
  const Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (pid_atom != None &&
      XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0) {
    for (unsigned int i = 0; i < count; ++i) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      const bool has_pid =
          XGetWindowProperty(display, children[i], pid_atom, 0, 1, False, XA_CARDINAL, &type,
                             &format, &items, &after, &data) == Success &&
          data != nullptr && items == 1 && format == 32 &&
          static_cast<pid_t>(*reinterpret_cast<unsigned long*>(data)) == pid;
      if (data != nullptr) XFree(data);
      XClassHint hint{};
      if (has_pid && XGetClassHint(display, children[i], &hint) != 0) {
        out.emplace_back(hint.res_name != nullptr ? hint.res_name : "",
                         hint.res_class != nullptr ? hint.res_class : "");
        if (hint.res_name != nullptr) XFree(hint.res_name);
        if (hint.res_class != nullptr) XFree(hint.res_class);
      }
    }
    if (children != nullptr) XFree(children);
  }
  XCloseDisplay(display);
  return out;
}

// The window's class and the accessible application are Tickora's own, as its application id
// says ("dev.tickora.Tickora"), not the framework's "lumo" that every program built on it would
// share: a desktop matches the window to the application, a screen reader names it.
TEST(ProgramIdentity, WindowClassAndAccessibleApplicationAreTickoras) {
  auto registry = atspi::RegistryStandIn::start(std::chrono::seconds(60));
  ASSERT_TRUE(registry) << registry.error();
  lumo::testing::TempDir dir("identity");
  const auto env = fresh_home(dir.path() / "home");
  auto app =
      ScriptDriver::launch(TICKORA_BIN, "identity",
                           {{"TICKORA_DEMO", "1"}, {"GTK_A11Y", "atspi"}, {"LUMO_LOCALE", "en"}});
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(wait_until_started(*app));

  std::vector<std::pair<std::string, std::string>> classes;
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (classes.empty() && Clock::now() < deadline) {
    (void)app->step({{"op", "wait_idle"}});
    classes = window_classes(app->pid());
  }
  ASSERT_FALSE(classes.empty()) << "no window of the program on the X server";
  for (const auto& [instance, klass] : classes) {
    EXPECT_EQ(instance, "tickora");
    EXPECT_EQ(klass, "Tickora");
  }

  const std::optional<atspi::Reference> root =
      (*registry)->wait_for_application(std::chrono::seconds(90));
  ASSERT_TRUE(root) << "the program never embedded its accessible root";
  std::optional<std::string> name;
  for (int attempt = 0; attempt < 10 && !name; ++attempt) {
    auto tree = atspi::read_tree(**registry, *root);
    if (tree) name = tree->name;
  }
  // GTK names the accessible application after the program.
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(*name, "tickora");
}

// The start command's last step hands the program the person's locale and display variables that
// the build went without: with LANG=C.UTF-8 in the build's environment and a French one held for
// the program, the window speaks French, and a variable that is none of those stays behind.
TEST(ProgramStart, ThePersonsLocaleReachesTheProgram) {
  lumo::testing::TempDir dir("person-env");
  const auto env = fresh_home(dir.path() / "home");
  const lumo::testing::ScopedEnv locale{{"LANG", "C.UTF-8"},
                                        {"LANGUAGE", std::nullopt},
                                        {"LC_ALL", std::nullopt},
                                        {"LC_MESSAGES", std::nullopt},
                                        {"LUMO_LOCALE", std::nullopt}};
  // The automation driver starts one program file: this one runs the start step on the binary.
  const fs::path start = dir.path() / "start-tickora";
  std::ofstream(start) << "#!/bin/sh\nexec bash '" << TICKORA_START_SCRIPT << "' '" << TICKORA_BIN
                       << "'\n";
  fs::permissions(start, fs::perms::owner_all);
  auto app = ScriptDriver::launch(start.string(), "person-env",
                                  {{"TICKORA_DEMO", "1"},
                                   {"TICKORA_PERSON_LANG", "fr_FR.UTF-8"},
                                   {"TICKORA_PERSON_HOME", "/nowhere"}});
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(wait_until_started(*app));
  EXPECT_EQ(shown_text(*app, "watchlist_title"), "Suivi");
  std::ifstream environ("/proc/" + std::to_string(app->pid()) + "/environ");
  const std::string vars((std::istreambuf_iterator<char>(environ)),
                         std::istreambuf_iterator<char>());
  EXPECT_NE(vars.find(std::string("LANG=fr_FR.UTF-8\0", 17)), std::string::npos);
  EXPECT_EQ(vars.find("TICKORA_PERSON_"), std::string::npos);
  EXPECT_EQ(vars.find("HOME=/nowhere"), std::string::npos);
}

}  // namespace
}  // namespace tickora
