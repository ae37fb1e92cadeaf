// The launch path as a running program sees it: a small application (tests/probe) runs through
// run_app in a child process and reports lifecycle phases, routes, opened files, commands and what
// GTK shows, one line each.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "lumo/testing/environment.hpp"
#include "lumo/testing/process.hpp"
#include "lumo/testing/temp_dir.hpp"

namespace lumo {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

struct ProbeRun {
  std::vector<std::string> lines;  // standard output and error, line by line
  std::optional<int> status;
  [[nodiscard]] std::size_t count(std::string_view line) const {
    return static_cast<std::size_t>(std::ranges::count(lines, line));
  }
  [[nodiscard]] std::ptrdiff_t position(std::string_view line) const {
    auto it = std::ranges::find(lines, line);
    return it == lines.end() ? -1 : it - lines.begin();
  }
  [[nodiscard]] std::optional<std::string> starting(std::string_view prefix) const {
    for (const std::string& l : lines) {
      if (l.starts_with(prefix)) return l;
    }
    return std::nullopt;
  }
};

std::string probe_app_id() {
  static std::atomic<int> n{0};
  return "dev.lumo.RunProbe.p" + std::to_string(::getpid()) + "n" + std::to_string(++n);
}

// Runs the probe (or a copy of it at `program`) with `args` and extra environment entries until it
// exits.
ProbeRun run_probe(std::vector<std::string> args, std::vector<std::string> env,
                   std::string program = LUMO_RUN_PROBE) {
  std::vector<std::string> argv{std::move(program)};
  argv.insert(argv.end(), args.begin(), args.end());
  env.push_back("LUMO_APP_ID=" + probe_app_id());
  env.push_back("LUMO_LOG=info");
  env.push_back("NO_COLOR=1");
  testing::Child child(argv, env, testing::Child::Errors::IntoOutput);
  const std::string all = child.read_all(std::chrono::seconds(90));
  ProbeRun run;
  run.status = child.wait(std::chrono::seconds(10));
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    run.lines.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return run;
}

std::string transcript(const ProbeRun& run) {
  std::string out;
  for (const std::string& l : run.lines) out += l + "\n";
  return out;
}

TEST(LaunchPath, PhasesMenusToolbarMarkdownAndRouteLinks) {
  const ProbeRun run =
      run_probe({}, {"PROBE_MODE=interact",
                     "PROBE_UNTIL=command tray|toolbar on=|route manage|animation stepped 3",
                     "LUMO_MEMORY_PROFILE=1"});
  SCOPED_TRACE(transcript(run));
  EXPECT_EQ(run.status, 0);

  // The phases, in order: each once, WillTerminate at least once and before DidExit.
  for (const char* once : {"phase WillLaunch", "phase DidLaunch", "phase DidExit"}) {
    EXPECT_EQ(run.count(once), 1u) << once;
  }
  EXPECT_GE(run.count("phase WillTerminate"), 1u);
  EXPECT_LT(run.position("phase WillLaunch"), run.position("phase DidLaunch"));
  EXPECT_LT(run.position("phase DidLaunch"), run.position("phase WillTerminate"));
  EXPECT_LT(run.position("phase WillTerminate"), run.position("phase DidExit"));

  // A menu-bar item activated through its GAction, a tray-menu click from the bus reader and
  // the header bar's toggle each reach their handler once.
  EXPECT_EQ(run.count("command app-menu"), 1u);
  EXPECT_EQ(run.count("command tray"), 1u);
  EXPECT_EQ(run.count("toolbar on=1"), 1u);

  // The markdown label shows its runs (no markers left, a bold span and a link), and its "#route"
  // link opens the route.
  EXPECT_THAT(run.lines, Contains("markdown text Bold then Settings"));
  const std::optional<std::string> markup = run.starting("markdown markup ");
  ASSERT_TRUE(markup);
  EXPECT_THAT(*markup, HasSubstr("<a href=\"#settings\""));
  EXPECT_THAT(*markup, HasSubstr("<b>Bold</b>"));
  EXPECT_THAT(run.lines, Contains("route settings"));
  // The root window's own kinds: undo/redo and edit commands reach the application's handlers,
  // an opened route becomes a deep link.
  EXPECT_EQ(run.count("undo 1"), 1u);
  EXPECT_EQ(run.count("edit 2"), 1u);
  EXPECT_LT(run.position("route settings"), run.position("route manage"));
  // Frame ticks reach animations past their first frame.
  EXPECT_EQ(run.count("animation stepped 3"), 1u);

  // One exit line, carrying the memory profile.
  std::size_t exits = 0;
  for (const std::string& l : run.lines) {
    if (l.find("Clean exit for Probe v0.1.7 (release)") == std::string::npos) continue;
    ++exits;
    EXPECT_THAT(l, HasSubstr(". Memory profile: min "));
    EXPECT_LT(run.position("phase DidExit"), &l - run.lines.data());
  }
  EXPECT_EQ(exits, 1u);
}

TEST(LaunchPath, DeepLinksOpenedUrlsAndAutodriveTakeEffect) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    const char* expected;
  };
  const Case cases[] = {
      {"open-url argument", {"--lumo-open-url", "tickora://settings"}, {}, "route settings"},
      {"open-url variable", {}, {"LUMO_OPEN_URL=tickora://manage"}, "route manage"},
      {"deep link", {}, {"LUMO_DEEPLINK=settings"}, "route settings"},
      {"autodrive", {}, {"LUMO_AUTODRIVE=probe_button:press"}, "pressed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env = c.env;
    env.push_back(std::string("PROBE_UNTIL=") + c.expected);
    const ProbeRun run = run_probe(c.args, env);
    SCOPED_TRACE(transcript(run));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.count(c.expected), 1u);
    EXPECT_EQ(run.count("timeout"), 0u);
  }
}

TEST(LaunchPath, AClosedSecondWindowLeavesNoToolbarEntriesOrFrameRequests) {
  const ProbeRun run = run_probe({}, {"PROBE_MODE=window", "PROBE_UNTIL=window closed"});
  SCOPED_TRACE(transcript(run));
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.lines, Contains("window open bars 1 frames 1"));
  EXPECT_THAT(run.lines, Contains("window closed bars 0 frames 0"));
}

// Pixels of a PNG file that are plainly red, or none when the file is not a readable PNG.
std::optional<int> red_pixels(const std::filesystem::path& png) {
  GdkPixbuf* image = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
  if (image == nullptr) return std::nullopt;
  const int channels = gdk_pixbuf_get_n_channels(image);
  const int stride = gdk_pixbuf_get_rowstride(image);
  const guchar* pixels = gdk_pixbuf_read_pixels(image);
  int red = 0;
  for (int y = 0; y < gdk_pixbuf_get_height(image); ++y) {
    for (int x = 0; x < gdk_pixbuf_get_width(image); ++x) {
      const guchar* p = pixels + y * stride + x * channels;
      if (p[0] > 200 && p[1] < 80 && p[2] < 80) ++red;
    }
  }
  g_object_unref(image);
  return red;
}

// The press turns the probe's label red; the shot right after it shows the red label, and the
// press after the shot runs once the shot is taken.
TEST(LaunchPath, AutodriveShotsShowTheWindowAsTheCommandsBeforeThemLeftIt) {
  testing::TempDir dir;
  const std::filesystem::path before = dir.path() / "before.png";
  const std::filesystem::path after = dir.path() / "after.png";
  const ProbeRun run =
      run_probe({}, {"LUMO_AUTODRIVE=shot:" + before.string() +
                         ";probe_button:press;shot:" + after.string() + ";probe_button:press",
                     "PROBE_UNTIL=pressed 2"});
  SCOPED_TRACE(transcript(run));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(red_pixels(before), 0);
  const std::optional<int> red = red_pixels(after);
  ASSERT_TRUE(red) << "no PNG written after the press";
  EXPECT_GT(*red, 20) << "the shot shows the label before the press turned it red";
}

TEST(LaunchPath, WithoutLaunchRequestsTheDefaultRouteStays) {
  const ProbeRun run = run_probe({}, {"PROBE_UNTIL=phase DidLaunch"});
  SCOPED_TRACE(transcript(run));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.count("route settings"), 0u);
  EXPECT_EQ(run.count("pressed"), 0u);
  EXPECT_FALSE(run.starting("files"));
}

// run_app adds the system's locales and installs the descriptor's catalogs before any window, so
// the chosen locale and the title provider's French title hold from the first frame; LUMO_LOCALE
// overrides the system's choice, and a locale without a catalog falls back to English.
TEST(LaunchPath, SystemLocalesAndCatalogsChooseTheLocaleBeforeTheFirstWindow) {
  struct Case {
    const char* name;
    std::vector<std::string> env;
    const char* preferred;
    const char* locale;
    const char* title;
  };
  const Case cases[] = {
      {"LANGUAGE list",
       {"LANGUAGE=de:fr", "LANG=C.UTF-8"},
       "preferred de fr",
       "locale fr",
       "title Sonde"},
      {"LANG alone", {"LANG=fr_FR.UTF-8"}, "preferred fr-FR", "locale fr-FR", "title Sonde"},
      {"no catalog for it", {"LANG=de_DE.UTF-8"}, "preferred de-DE", "locale en", "title Probe"},
      {"LUMO_LOCALE wins",
       {"LANG=fr_FR.UTF-8", "LUMO_LOCALE=en"},
       "preferred fr-FR",
       "locale en",
       "title Probe"},
  };
  testing::ScopedEnv clear({{"LANGUAGE", std::nullopt},
                            {"LC_ALL", std::nullopt},
                            {"LC_MESSAGES", std::nullopt},
                            {"LANG", std::nullopt},
                            {"LUMO_LOCALE", std::nullopt}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> env = c.env;
    // The root has no French or German C locale, so GTK warns that it falls back to "C"; that
    // warning is the machine's, not a fault of the launch.
    env.push_back("G_DEBUG=");
    env.push_back("PROBE_UNTIL=title ");
    const ProbeRun run = run_probe({}, env);
    SCOPED_TRACE(transcript(run));
    EXPECT_EQ(run.status, 0);
    EXPECT_THAT(run.lines, Contains(c.preferred));
    EXPECT_THAT(run.lines, Contains(c.locale));
    EXPECT_THAT(run.lines, Contains(c.title));
  }
}

TEST(LaunchPath, ASecondLaunchHandsItsFileToTheFirstInstance) {
  testing::TempDir dir;
  const std::filesystem::path file = dir.path() / "watchlist.txt";
  std::ofstream(file) << "AAPL\n";
  const ProbeRun run =
      run_probe({}, {"PROBE_MODE=primary", "PROBE_FILE=" + file.string(),
                     std::string("PROBE_SELF=") + LUMO_RUN_PROBE, "PROBE_UNTIL=files "});
  SCOPED_TRACE(transcript(run));
  EXPECT_EQ(run.status, 0);
  EXPECT_THAT(run.lines, Contains("files file://" + file.string()));
}

// A program with no asset folder beside it (a copy of the probe in an empty folder) reads its
// assets from the resource bundle that LUMO_GRESOURCE names, here the application's own.
TEST(LaunchPath, AssetsComeFromTheResourceBundleWithoutAFolder) {
  testing::TempDir dir;
  const std::filesystem::path copy = dir.path() / "probe";
  std::filesystem::copy_file(LUMO_RUN_PROBE, copy);
  const auto size =
      std::filesystem::file_size(std::filesystem::path(TICKORA_ASSET_DIR) / "demo" / "GC_F.json");
  testing::ScopedEnv env({{"LUMO_ASSET_ROOT", std::nullopt},
                          {"LUMO_PIECE_ASSET_ROOT", std::nullopt},
                          {"LUMO_GRESOURCE", std::nullopt}});
  const std::string asset = "PROBE_ASSET=demo/GC_F.json";
  const ProbeRun bundled = run_probe(
      {}, {asset, std::string("LUMO_GRESOURCE=") + TICKORA_GRESOURCE, "PROBE_UNTIL=asset "},
      copy.string());
  SCOPED_TRACE(transcript(bundled));
  EXPECT_EQ(bundled.status, 0);
  EXPECT_THAT(bundled.lines, Contains("asset demo/GC_F.json " + std::to_string(size)));

  const ProbeRun without = run_probe({}, {asset, "PROBE_UNTIL=asset "}, copy.string());
  SCOPED_TRACE(transcript(without));
  EXPECT_THAT(without.lines, Contains("asset demo/GC_F.json missing")) << "no folder, no bundle";
}

}  // namespace
}  // namespace lumo
