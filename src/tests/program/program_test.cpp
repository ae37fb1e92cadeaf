// The built program as a person starts it: from any folder, with its assets inside it, ended by a
// signal, beside another program built on the same framework. Each case starts the tickora binary
// (or a copy of it) in a child process and talks to it through its automation host, its output and
// the session bus.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "driven_program.hpp"
#include "fresh_home.hpp"
#include "lumo/base/format.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/process.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "script_driver.hpp"

namespace tickora {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using lumo::script::testing::LineClient;
using lumo::script::testing::ScriptDriver;
using Clock = std::chrono::steady_clock;

// The working directory, changed for one case.
class ScopedCwd {
 public:
  explicit ScopedCwd(const fs::path& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~ScopedCwd() { fs::current_path(old_); }
  ScopedCwd(const ScopedCwd&) = delete;
  ScopedCwd& operator=(const ScopedCwd&) = delete;

 private:
  fs::path old_;
};

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool has_digit(const std::string& text) {
  return text.find_first_of("0123456789") != std::string::npos;
}

// Started from a folder that holds nothing of it, with only TICKORA_DEMO=1, the program reads the
// demo documents compiled into it: the default symbols show prices and change chips.
TEST(Program, StartedFromAnotherFolderShowsTheBundledDemoData) {
  lumo::testing::TempDir dir("standalone");
  const fs::path copy = dir.path() / "bin" / "tickora";
  fs::create_directories(copy.parent_path());
  fs::copy_file(TICKORA_BIN, copy);
  fs::create_directories(dir.path() / "elsewhere");
  const ScopedCwd cwd(dir.path() / "elsewhere");
  auto env = fresh_home(dir.path() / "home");
  env.set("LUMO_LOCALE", "en");

  auto app = ScriptDriver::launch(copy.string(), "standalone", {{"TICKORA_DEMO", "1"}});
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(wait_until_started(*app));
  for (const char* symbol : {"SPY", "GC%3DF", "TLT"}) {
    SCOPED_TRACE(symbol);
    std::optional<std::string> price;
    std::optional<std::string> chip;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < deadline) {
      price = shown_text(*app, std::string("wl_price:") + symbol);
      chip = shown_text(*app, std::string("wl_chg:") + symbol);
      if (price && chip && has_digit(*price) && has_digit(*chip)) break;
      (void)app->step({{"op", "wait_idle"}});
    }
    ASSERT_TRUE(price && chip);
    EXPECT_TRUE(has_digit(*price)) << "price " << *price;
    EXPECT_TRUE(has_digit(*chip)) << "chip " << *chip;
  }
}

// A preference file with a line that is not UTF-8: the window says once that some settings could
// not be read, the readable ones (the list, the chip mode) are in effect, and the first save keeps
// the damaged file beside the store. The next start reads a whole file and says nothing.
TEST(Program, UnreadableSettingsAreToldOnceAndTheReadableOnesKept) {
  lumo::testing::TempDir dir("damaged");
  auto env = fresh_home(dir.path() / "home");
  env.set("LUMO_LOCALE", "en");
  const fs::path data = dir.path() / "data";
  const fs::path store = data / "config" / "preferences.store";
  fs::create_directories(store.parent_path());
  const std::string original =
      "lumo.locale=\xff\xfe\ntickora.chip=percent\ntickora.symbols=SPY,TLT\n";
  std::ofstream(store, std::ios::binary) << original;
  const std::vector<std::pair<std::string, std::string>> vars = {{"TICKORA_DEMO", "1"},
                                                                 {"LUMO_DATA_DIR", data.string()}};
  {
    auto app = ScriptDriver::launch(TICKORA_BIN, "damaged", vars);
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(wait_until_started(*app));
    EXPECT_EQ(shown_text(*app, "settings_unread_notice"),
              "Some saved settings could not be read and are back to their defaults.");
    EXPECT_TRUE(app->step({{"op", "wait_for"}, {"id", "wl_row:TLT"}}).value("ok", false));
    EXPECT_TRUE(app->step({{"op", "assert_missing"}, {"id", "wl_row:DIA"}}).value("ok", false))
        << "the saved list is in effect, not the default one";
    // Percent, read from the file, cycles to absolute.
    ASSERT_TRUE(app->step({{"op", "tap"}, {"id", "chip_mode"}}).value("ok", false));
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (file_text(store).find("tickora.chip=absolute\n") == std::string::npos &&
           Clock::now() < deadline) {
      (void)app->step({{"op", "wait_idle"}});
    }
    const std::string saved = file_text(store);
    EXPECT_NE(saved.find("tickora.chip=absolute\ntickora.symbols=SPY,TLT\n"), std::string::npos)
        << saved;
    EXPECT_EQ(saved.find("lumo.locale"), std::string::npos) << saved;
    EXPECT_EQ(file_text(store.string() + ".damaged"), original);
  }
  auto again = ScriptDriver::launch(TICKORA_BIN, "damaged", vars);
  ASSERT_NE(again, nullptr);
  ASSERT_TRUE(wait_until_started(*again));
  EXPECT_TRUE(again->step({{"op", "wait_for"}, {"id", "wl_row:TLT"}}).value("ok", false));
  EXPECT_TRUE(
      again->step({{"op", "assert_missing"}, {"id", "settings_unread_notice"}}).value("ok", false));
}

// A store that cannot be saved: the change still takes effect for the session, the window says
// once what cannot be kept and where, the store is left as it was, and once the person mends it
// the next change is saved and the notice goes.
TEST(Program, RefusedSavesAreToldInTheWindowAndTriedAgain) {
  lumo::testing::TempDir dir("refused");
  auto env = fresh_home(dir.path() / "home");
  env.set("LUMO_LOCALE", "en");
  const fs::path data = dir.path() / "data";
  const fs::path folder = data / "config";
  const fs::path store = folder / "preferences.store";
  std::string big = "tickora.chip=percent\nk=";
  big.append(4 * 1024 * 1024, 'x');
  big += "\n";
  const std::string tail = " Changes last until Tickora closes.";
  const auto place = [](const fs::path& path) { return path.string(); };
  struct Case {
    const char* name;
    std::function<void()> make;
    std::string notice;
    bool needs_unprivileged = false;
  };
  const Case cases[] = {
      {"read-only folder",
       [&] { fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec); },
       "Settings cannot be saved: " + place(folder) + " is read-only." + tail, true},
      {"dangling link", [&] { fs::create_symlink(folder / "moved.store", store); },
       "Settings cannot be saved: " + place(store) + " is a link to a file that does not exist." +
           tail},
      {"link to /dev/null", [&] { fs::create_symlink("/dev/null", store); },
       "Settings cannot be saved: " + place(store) + " is a link to something that is not a file." +
           tail},
      {"folder in the store's place", [&] { fs::create_directory(store); },
       "Settings cannot be saved: " + place(store) + " is a folder, not a file." + tail},
      {"store over 4 MiB", [&] { std::ofstream(store, std::ios::binary) << big; },
       "Settings cannot be saved: " + place(store) + " is larger than 4 MiB." + tail},
  };
  const std::vector<std::pair<std::string, std::string>> vars = {{"TICKORA_DEMO", "1"},
                                                                 {"LUMO_DATA_DIR", data.string()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_unprivileged && ::geteuid() == 0) {
      std::cerr << "skipped (permission bits do not bind root): " << c.name << "\n";
      continue;
    }
    fs::remove_all(data);
    fs::create_directories(folder);
    c.make();
    const fs::file_type type_before = fs::symlink_status(store).type();
    auto app = ScriptDriver::launch(TICKORA_BIN, "refused", vars);
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(wait_until_started(*app));
    // The store over the cap is not read: the chip starts at its default, "both", like the others.
    const std::optional<std::string> chip_before = shown_text(*app, "chip_mode");
    ASSERT_TRUE(app->step({{"op", "tap"}, {"id", "chip_mode"}}).value("ok", false));
    ASSERT_TRUE(
        app->step({{"op", "wait_for"}, {"id", "settings_unsaved_notice"}}).value("ok", false));
    EXPECT_EQ(shown_text(*app, "settings_unsaved_notice"), c.notice);
    const std::optional<std::string> chip_after = shown_text(*app, "chip_mode");
    EXPECT_NE(chip_after, chip_before) << "the change takes effect for the session";
    // A second refused change changes nothing on screen.
    ASSERT_TRUE(app->step({{"op", "tap"}, {"id", "chip_mode"}}).value("ok", false));
    (void)app->step({{"op", "wait_idle"}});
    EXPECT_EQ(shown_text(*app, "settings_unsaved_notice"), c.notice);
    // The store is as it was.
    EXPECT_EQ(fs::symlink_status(store).type(), type_before);
    if (type_before == fs::file_type::regular) {
      EXPECT_EQ(file_text(store), big);
    }
    EXPECT_FALSE(fs::exists(folder / "moved.store"));

    // Mended: the next change is saved.
    fs::permissions(folder, fs::perms::owner_all);
    fs::remove_all(store);
    ASSERT_TRUE(app->step({{"op", "tap"}, {"id", "chip_mode"}}).value("ok", false));
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (!app->step({{"op", "assert_missing"}, {"id", "settings_unsaved_notice"}})
                .value("ok", false) &&
           Clock::now() < deadline) {
      (void)app->step({{"op", "wait_idle"}});
    }
    EXPECT_TRUE(app->step({{"op", "assert_missing"}, {"id", "settings_unsaved_notice"}})
                    .value("ok", false));
    EXPECT_NE(file_text(store).find("tickora.chip="), std::string::npos) << file_text(store);
  }
}

// The program started in a child process with its store in `store_dir` under `app_id`, logging at
// info level into its output, driven through its automation host once its first window is up.
class SignalledProgram {
 public:
  SignalledProgram(const fs::path& store_dir, const std::string& app_id)
      : port_(lumo::script::testing::free_port()),
        child_({TICKORA_BIN},
               {"TICKORA_DEMO=1", "LUMO_LOG=info", "NO_COLOR=1",
                "LUMO_PREFS_DIR=" + store_dir.string(), "LUMO_APP_ID=" + app_id,
                "LUMOSCRIPT_PORT=" + std::to_string(port_), "LUMOSCRIPT_TOKEN=signal-token"},
               lumo::testing::Child::Errors::IntoOutput) {}

  // Connects and waits for the first window; false when either does not happen.
  bool start() {
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    while (!client_ && Clock::now() < deadline) {
      client_ = LineClient::connect(port_);
      if (!client_) (void)child_.read_line(std::chrono::milliseconds(50));
    }
    if (!client_) return false;
    for (int attempt = 0; attempt < 24; ++attempt) {
      if (step({{"op", "wait_idle"}}).value("ok", false)) return true;
    }
    return false;
  }

  json step(const json& s) {
    const json request = {{"token", "signal-token"}, {"step", s}};
    EXPECT_TRUE(client_->send_raw(request.dump() + "\n"));
    return json::parse(client_->read_line().value_or("{}"));
  }

  // Sends `signal` and waits for the program to end: its exit status and everything it wrote.
  std::pair<std::optional<int>, std::string> end_with(int signal) {
    child_.kill(signal);
    (void)child_.read_all(std::chrono::seconds(60));
    const std::optional<int> status = child_.wait(std::chrono::seconds(30));
    return {status, child_.output()};
  }

 private:
  std::uint16_t port_;
  lumo::testing::Child child_;
  std::optional<LineClient> client_;
};

// The element id of a keyed row, as the program makes it: the prefix, ":", the key with every byte
// but ASCII letters, digits and "-._~" written as %XX.
std::string row_id(std::string_view prefix, std::string_view key) {
  std::string id = std::string(prefix) + ":";
  for (const char c : key) {
    const auto b = static_cast<unsigned char>(c);
    if (std::isalnum(b) != 0 && b < 0x80) {
      id += c;
    } else if (c == '-' || c == '.' || c == '_' || c == '~') {
      id += c;
    } else {
      id += lumo::format("%{:02X}", b);
    }
  }
  return id;
}

// Whether the element shows `text` (the automation host compares them without isolation marks);
// the failure names what it shows.
::testing::AssertionResult shows(ScriptDriver& app, const std::string& id,
                                 const std::string& text) {
  const json reply = app.step({{"op", "assert_text"}, {"id", id}, {"text", text}});
  if (reply.value("ok", false)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << reply.dump();
}

// Waits until the saved list in `store` satisfies `holds`; true when it did within 30 s.
bool saved_list_becomes(ScriptDriver& app, const fs::path& store,
                        const std::function<bool(const std::string&)>& holds) {
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  while (Clock::now() < deadline) {
    if (holds(file_text(store))) return true;
    (void)app.step({{"op", "wait_idle"}});
  }
  return holds(file_text(store));
}

// A pasted text is cut to the 32 characters the Ticker field takes, and the window goes on
// answering; a ticker with a line break or a bidi control is refused with the invalid-ticker status
// in each language, and no row or saved entry is made.
TEST(Program, APastedOrControlledTickerIsCutOrRefused) {
  struct Case {
    const char* locale;
    const char* invalid;  // the status line's text for a refused ticker
  };
  const Case cases[] = {
      {"en", "Not a valid ticker"},
      {"fr", "Code non valide"},
      {"ar", "\u0631\u0645\u0632 \u063a\u064a\u0631 \u0635\u0627\u0644\u062d"},
      {"zh-CN", "\u4ee3\u7801\u65e0\u6548"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    lumo::testing::TempDir dir("ticker");
    auto env = fresh_home(dir.path() / "home");
    env.set("LUMO_LOCALE", c.locale);
    const fs::path data = dir.path() / "data";
    const fs::path store = data / "config" / "preferences.store";
    auto app = ScriptDriver::launch(
        TICKORA_BIN, "ticker",
        {{"TICKORA_DEMO", "1"}, {"LUMO_DATA_DIR", data.string()}, {"LUMO_DEEPLINK", "manage"}});
    ASSERT_NE(app, nullptr);
    ASSERT_TRUE(wait_until_started(*app));
    ASSERT_TRUE(app->step({{"op", "wait_for"}, {"id", "sym_row:SPY"}}).value("ok", false));

    // Refused from the page: the field keeps the text, no row comes, nothing is saved.
    for (const std::string typed : {"ab\ncd", "evil\u202e", "\u2066spy\u2069x", "r\u200fl"}) {
      SCOPED_TRACE(::testing::PrintToString(typed));
      ASSERT_TRUE(
          app->step({{"op", "input"}, {"id", "sym_field"}, {"text", typed}}).value("ok", false));
      ASSERT_TRUE(app->step({{"op", "tap"}, {"id", "sym_add"}}).value("ok", false));
      (void)app->step({{"op", "wait_idle"}});
      EXPECT_TRUE(shows(*app, "sym_status", c.invalid));
      EXPECT_TRUE(shows(*app, "sym_field", typed));
      std::string upper = typed;
      for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      EXPECT_TRUE(app->step({{"op", "assert_missing"}, {"id", row_id("sym_row", upper)}})
                      .value("ok", false));
    }
    if (std::string_view(c.locale) != "en") continue;

    // A 100 000-letter paste: the field holds its first 32 letters, which Add takes as any ticker.
    const std::string pasted(100000, 'q');
    ASSERT_TRUE(
        app->step({{"op", "input"}, {"id", "sym_field"}, {"text", pasted}}).value("ok", false));
    EXPECT_TRUE(shows(*app, "sym_field", std::string(32, 'q')));
    ASSERT_TRUE(app->step({{"op", "tap"}, {"id", "sym_add"}}).value("ok", false));
    const std::string kept(32, 'Q');
    EXPECT_TRUE(
        app->step({{"op", "wait_for"}, {"id", row_id("sym_row", kept)}}).value("ok", false));
    EXPECT_TRUE(shows(*app, "sym_status", "Added"));

    EXPECT_TRUE(saved_list_becomes(*app, store, [&](const std::string& saved) {
      return saved.find("tickora.symbols=SPY,DIA,GC\\eF,SI\\eF,CL\\eF,TLT," + kept + "\n") !=
             std::string::npos;
    })) << file_text(store);
  }
}

// A store that holds what a paste or a typed control character left there before such tickers
// were refused: the program opens at once with the other symbols, in their order.
TEST(Program, ASavedListWithPastedOrControlledEntriesOpensWithTheOthers) {
  lumo::testing::TempDir dir("saved-tickers");
  auto env = fresh_home(dir.path() / "home");
  env.set("LUMO_LOCALE", "en");
  const fs::path data = dir.path() / "data";
  const fs::path store = data / "config" / "preferences.store";
  fs::create_directories(store.parent_path());
  const std::string pasted(100000, 'A');
  // As the store writes them: "=" as \e, a line break as \n.
  std::ofstream(store, std::ios::binary)
      << "tickora.symbols=SPY," << pasted << ",AB\\nCD,GC\\eF,EVIL\u202e,\u2066X\u2069,TLT\n";
  auto app = ScriptDriver::launch(TICKORA_BIN, "saved-tickers",
                                  {{"TICKORA_DEMO", "1"}, {"LUMO_DATA_DIR", data.string()}});
  ASSERT_NE(app, nullptr);
  ASSERT_TRUE(wait_until_started(*app));
  for (const char* symbol : {"SPY", "GC=F", "TLT"}) {
    EXPECT_TRUE(
        app->step({{"op", "wait_for"}, {"id", row_id("wl_row", symbol)}}).value("ok", false))
        << symbol;
  }
  for (const std::string& symbol :
       {pasted, std::string("AB\nCD"), std::string("EVIL\u202e"), std::string("\u2066X\u2069")}) {
    EXPECT_TRUE(
        app->step({{"op", "assert_missing"}, {"id", row_id("wl_row", symbol)}}).value("ok", false))
        << symbol.substr(0, 8);
  }
  // The Symbols page lists the same three, and the next edit saves only them.
  ASSERT_TRUE(app->step({{"op", "navigate"}, {"route", "manage"}}).value("ok", false));
  ASSERT_TRUE(app->step({{"op", "wait_for"}, {"id", "sym_row:TLT"}}).value("ok", false));
  EXPECT_TRUE(app->step({{"op", "assert_missing"}, {"id", row_id("sym_row", "EVIL\u202e")}})
                  .value("ok", false));
  ASSERT_TRUE(app->step({{"op", "tap"}, {"id", "sym_remove:TLT"}}).value("ok", false));
  EXPECT_TRUE(saved_list_becomes(*app, store, [](const std::string& saved) {
    return saved.find("tickora.symbols=SPY,GC\\eF\n") != std::string::npos;
  })) << file_text(store);
}

// Logout, Ctrl+C or a closed terminal right after a change: the program quits through its normal
// path, so the queued save reaches the file, the exit line is logged and the status is 0.
TEST(Program, TerminationSignalsQuitCleanlyAndKeepTheLastChange) {
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(::sigabbrev_np(signal));
    lumo::testing::TempDir dir("signal");
    auto env = fresh_home(dir.path() / "home");
    env.set("LUMO_LOCALE", "en");
    const std::string app_id =
        "dev.tickora.SignalTest.p" + std::to_string(::getpid()) + "s" + std::to_string(signal);
    SignalledProgram program(dir.path(), app_id);
    ASSERT_TRUE(program.start());
    // The chip mode cycles from "both" to "percent"; its save is queued for the writer thread.
    ASSERT_TRUE(program.step({{"op", "tap"}, {"id", "chip_mode"}}).value("ok", false));
    const auto [status, output] = program.end_with(signal);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("Clean exit for Tickora"), std::string::npos) << output;
    EXPECT_NE(file_text(dir.path() / (app_id + ".store")).find("tickora.chip=percent\n"),
              std::string::npos);
  }
}

// Another process holds the store's lock (as one saving at that moment does) when the program is
// told to quit: the program waits a few seconds for it, then logs which change it could not save
// and quits cleanly, instead of waiting for the lock without end.
TEST(Program, QuitWhileAnotherProcessHoldsTheStoreLockLogsWhatWasNotSaved) {
  lumo::testing::TempDir dir("locked");
  auto env = fresh_home(dir.path() / "home");
  env.set("LUMO_LOCALE", "en");
  const std::string app_id = "dev.tickora.LockTest.p" + std::to_string(::getpid());
  const fs::path store = dir.path() / (app_id + ".store");
  SignalledProgram program(dir.path(), app_id);
  ASSERT_TRUE(program.start());
  const std::string store_before = file_text(store);
  lumo::testing::Child locker(
      {"flock", store.string() + ".lock", "sh", "-c", "echo held; exec cat"});
  ASSERT_TRUE(locker.wait_for_output("held"));
  ASSERT_TRUE(program.step({{"op", "tap"}, {"id", "chip_mode"}}).value("ok", false));
  const auto [status, output] = program.end_with(SIGTERM);
  EXPECT_EQ(status, 0) << output;
  EXPECT_NE(output.find("Clean exit for Tickora"), std::string::npos) << output;
  const std::size_t told = output.find("these changes were not saved: ");
  ASSERT_NE(told, std::string::npos) << output;
  const std::string line = output.substr(told, output.find('\n', told) - told);
  EXPECT_NE(line.find("\"tickora.chip\""), std::string::npos) << line;
  EXPECT_EQ(file_text(store), store_before);
}

// A store copied or edited by hand with ten thousand symbols: the window is busy building their
// rows for long, and a logout's SIGTERM still ends the program within seconds, with the store as it
// was. The bound leaves room for a loaded machine; the program itself gives the main loop a few
// seconds before it ends the process without it.
TEST(Program, SigtermEndsAProgramBusyWithTenThousandSymbols) {
  lumo::testing::TempDir dir("many");
  auto env = fresh_home(dir.path() / "home");
  env.set("LUMO_LOCALE", "en");
  const std::string app_id = "dev.tickora.ManyTest.p" + std::to_string(::getpid());
  const fs::path store = dir.path() / (app_id + ".store");
  std::string symbols;
  for (int i = 0; i < 10000; ++i) {
    if (i != 0) symbols += ',';
    symbols += 'Q';
    for (int n = i, k = 0; k < 4; ++k, n /= 26) symbols += static_cast<char>('A' + n % 26);
  }
  const std::string original = "tickora.symbols=" + symbols + "\n";
  std::ofstream(store, std::ios::binary) << original;
  lumo::testing::Child program({TICKORA_BIN},
                               {"TICKORA_MOCK=1", "LUMO_LOG=debug", "NO_COLOR=1",
                                "LUMO_PREFS_DIR=" + dir.path().string(), "LUMO_APP_ID=" + app_id},
                               lumo::testing::Child::Errors::IntoOutput);
  ASSERT_TRUE(program.wait_for_output("SIGTERM, SIGINT and SIGHUP quit the program",
                                      std::chrono::seconds(60)))
      << program.output();
  // From here the main thread builds the first window with its ten thousand rows, for far longer
  // than the bound below.
  const auto sent = Clock::now();
  program.kill(SIGTERM);
  const std::optional<int> status = program.wait(std::chrono::seconds(30));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent);
  ASSERT_TRUE(status.has_value()) << "still running 30 s after SIGTERM";
  EXPECT_EQ(*status, 0);
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_NE(file_text(store).find("tickora.symbols=" + symbols + "\n"), std::string::npos);
}

// Whether the session bus has an owner for `name`.
bool name_has_owner(GDBusConnection* bus, const char* name) {
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      nullptr);
  if (reply == nullptr) return false;
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  return owned != FALSE;
}

// Tickora registers under its own id, so another program built on the framework (here the run
// entry's probe, which names no id) starts as a program of its own instead of handing its launch
// to Tickora's process and exiting.
TEST(Program, AnotherFrameworkProgramDoesNotOpenInsideTickora) {
  lumo::testing::TempDir dir("appid");
  auto env = fresh_home(dir.path() / "home");
  env.set("LUMO_LOCALE", "en");
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  ASSERT_FALSE(name_has_owner(bus, "dev.tickora.Tickora")) << "another Tickora runs on this bus";

  lumo::testing::Child tickora({TICKORA_BIN}, {"TICKORA_DEMO=1"},
                               lumo::testing::Child::Errors::IntoOutput);
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!name_has_owner(bus, "dev.tickora.Tickora") && Clock::now() < deadline) {
    (void)tickora.read_line(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(name_has_owner(bus, "dev.tickora.Tickora"));
  EXPECT_FALSE(name_has_owner(bus, "dev.lumo.Application"));

  lumo::testing::Child probe({LUMO_RUN_PROBE}, {"PROBE_UNTIL=phase DidLaunch"},
                             lumo::testing::Child::Errors::IntoOutput);
  (void)probe.read_all(std::chrono::seconds(90));
  const std::string output = probe.output();
  EXPECT_EQ(probe.wait(std::chrono::seconds(30)), 0) << output;
  EXPECT_NE(output.find("phase DidLaunch"), std::string::npos)
      << "the probe ran as its own program\n"
      << output;

  tickora.kill(SIGTERM);
  (void)tickora.read_all(std::chrono::seconds(60));
  EXPECT_EQ(tickora.wait(std::chrono::seconds(30)), 0);
  g_object_unref(bus);
}

}  // namespace
}  // namespace tickora
