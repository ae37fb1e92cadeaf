// The built program as a screen reader finds it: each page, wide (sidebar) and narrow (tabs), is
// read from outside the process over the accessibility bus. The test plays the registry on its
// session bus, the program (with GTK's AT-SPI back end) embeds its root there, and the tree under
// that root is walked over D-Bus. A control a reader can reach must have a role and a name, a
// chart-sized focus stop must be named, and siblings that do different things must not share a
// name.
#include "lumo/testing/atspi.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "script_driver.hpp"

namespace tickora {
namespace {

namespace fs = std::filesystem;
namespace atspi = lumo::testing::atspi;
using json = nlohmann::json;
using lumo::script::testing::ScriptDriver;
using Clock = std::chrono::steady_clock;

// A focus stop at least this large is a chart or a card: a reader must hear what it shows.
constexpr int kChartWidth = 100;
constexpr int kChartHeight = 60;

bool focusable(const atspi::Node& node) {
  return node.has(atspi::State::Showing) && node.has(atspi::State::Focusable);
}

bool has_focusable_descendant(const atspi::Node& node) {
  for (const atspi::Node& child : node.children) {
    if (focusable(child) || (child.has(atspi::State::Showing) && has_focusable_descendant(child))) {
      return true;
    }
  }
  return false;
}

// GTK names its roles itself ("generic" is the role of a plain container, read as a panel);
// the bus's own numbers cover programs that name them as AT-SPI does.
bool without_role(const atspi::Node& node) {
  const auto role = static_cast<atspi::Role>(node.role);
  if (role == atspi::Role::Invalid || role == atspi::Role::Unknown || role == atspi::Role::Filler) {
    return true;
  }
  for (const char* empty :
       {"", "invalid", "unknown", "filler", "generic", "none", "presentation"}) {
    if (node.role_name == empty) return true;
  }
  return false;
}

// Whether a reader can act on the node. Not every object with actions: GTK gives labels the
// clipboard's actions.
bool control(const atspi::Node& node) {
  return focusable(node);
}

// Where a node sits, by its named ancestors (the nearest three), for failure messages.
std::string trail_of(const std::vector<const atspi::Node*>& ancestors) {
  std::vector<std::string> named;
  for (auto it = ancestors.rbegin(); it != ancestors.rend() && named.size() < 3; ++it) {
    if (!(*it)->name.empty())
      named.insert(named.begin(), (*it)->role_name + " \"" + (*it)->name + "\"");
  }
  std::string text;
  for (const std::string& step : named) text += step + " > ";
  return text;
}

void check(const atspi::Node& node, std::vector<const atspi::Node*>& ancestors,
           std::vector<std::string>& out) {
  if (ancestors.empty() || node.has(atspi::State::Showing)) {
    const std::string where = trail_of(ancestors);
    // A focusable container that hands the focus on (a pane, a list) is not a stop of its own:
    // the controls inside it are.
    if (focusable(node) && !has_focusable_descendant(node)) {
      if (without_role(node)) out.push_back("focusable without a role: " + where + node.describe());
      if (node.name.empty()) {
        const bool chart = node.width >= kChartWidth && node.height >= kChartHeight;
        out.push_back(std::string(chart ? "chart-sized focus stop without a name: "
                                        : "focusable without a name: ") +
                      where + node.describe());
      }
    }
    // Siblings a reader can act on that share a name must be the same kind of control doing the
    // same thing: a role or an action list of its own tells them apart in use, not by ear.
    std::map<std::string, const atspi::Node*> by_name;
    for (const atspi::Node& child : node.children) {
      if (!control(child) || child.name.empty()) continue;
      auto [at, fresh] = by_name.emplace(child.name, &child);
      if (!fresh && (at->second->role != child.role || at->second->actions != child.actions)) {
        out.push_back("one name for siblings that do different things: " + where +
                      at->second->describe() + " and " + child.describe());
      }
    }
    ancestors.push_back(&node);
    for (const atspi::Node& child : node.children) check(child, ancestors, out);
    ancestors.pop_back();
  }
}

// What a reader cannot use in the tree under a program's root.
std::vector<std::string> problems(const atspi::Node& root) {
  std::vector<std::string> out;
  std::vector<const atspi::Node*> ancestors;
  check(root, ancestors, out);
  return out;
}

// The showing part of the tree, one node a line, indented by depth (printed when a case fails).
void outline(const atspi::Node& node, int depth, std::string& out) {
  out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + node.describe() + "\n";
  if (depth > 0 && !node.has(atspi::State::Showing)) return;
  for (const atspi::Node& child : node.children) {
    if (child.has(atspi::State::Showing)) outline(child, depth + 1, out);
  }
}

int count_focusable(const atspi::Node& node) {
  int count = focusable(node) ? 1 : 0;
  for (const atspi::Node& child : node.children) count += count_focusable(child);
  return count;
}

// ---------------------------------------------------------------------------------------------
// The rules on small trees: what each one finds and what it lets pass.

atspi::Node node(std::string role_name, std::uint32_t role, std::string name, bool can_focus,
                 std::vector<atspi::Node> children = {}, std::vector<std::string> actions = {}) {
  atspi::Node n;
  n.role_name = std::move(role_name);
  n.role = role;
  n.name = std::move(name);
  n.width = 40;
  n.height = 24;
  n.states[0] = (1u << static_cast<unsigned>(atspi::State::Showing)) |
                (1u << static_cast<unsigned>(atspi::State::Sensitive)) |
                (can_focus ? 1u << static_cast<unsigned>(atspi::State::Focusable) : 0u);
  n.actions = std::move(actions);
  n.children = std::move(children);
  n.ref.path = "/n";
  return n;
}

constexpr std::uint32_t kButton = 43;  // "button"
constexpr std::uint32_t kToggle = 62;  // "toggle button"
constexpr std::uint32_t kPanel = 39;
constexpr std::uint32_t kFiller = 20;

atspi::Node window(std::vector<atspi::Node> children) {
  atspi::Node app = node("application", 75, "tickora", false,
                         {node("frame", 23, "Tickora", false,
                               {node("panel", kPanel, "", false, std::move(children))})});
  app.states = {};
  return app;
}

atspi::Node chart(std::string name) {
  atspi::Node n = node("image", 27, std::move(name), true);
  n.width = 300;
  n.height = 180;
  return n;
}

atspi::Node hidden(atspi::Node n) {
  n.states[0] &= ~(1u << static_cast<unsigned>(atspi::State::Showing));
  return n;
}

struct RuleCase {
  const char* name;
  atspi::Node tree;
  const char* found;  // the start of the one problem found, or none
};

class AccessibleTreeRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(AccessibleTreeRules, FindWhatAReaderCannotUse) {
  const RuleCase& c = GetParam();
  const std::vector<std::string> found = problems(c.tree);
  if (c.found == nullptr) {
    EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
  } else {
    ASSERT_EQ(found.size(), 1u) << ::testing::PrintToString(found);
    EXPECT_TRUE(found[0].starts_with(c.found)) << found[0];
  }
}

INSTANTIATE_TEST_SUITE_P(
    Trees, AccessibleTreeRules,
    ::testing::Values(
        RuleCase{"NamedControls",
                 window({node("button", kButton, "Add", true),
                         node("button", kButton, "Remove", true), chart("SPY, 1 year")}),
                 nullptr},
        RuleCase{"UnnamedButton", window({node("button", kButton, "", true)}),
                 "focusable without a name"},
        RuleCase{"FocusableGeneric", window({node("generic", kPanel, "Prices", true)}),
                 "focusable without a role"},
        RuleCase{"FocusableFiller", window({node("filler", kFiller, "Prices", true)}),
                 "focusable without a role"},
        RuleCase{"UnnamedChart", window({chart("")}), "chart-sized focus stop without a name"},
        RuleCase{"SameNameOtherRole",
                 window({node("button", kButton, "Percent", true),
                         node("toggle button", kToggle, "Percent", true)}),
                 "one name for siblings that do different things"},
        RuleCase{"SameNameOtherActions",
                 window({node("button", kButton, "Sort", true, {}, {"click"}),
                         node("button", kButton, "Sort", true, {}, {"click", "activate"})}),
                 "one name for siblings that do different things"},
        // The same name in two rows (different parents) is how a list reads: each row says which.
        RuleCase{
            "SameNameInTwoRows",
            window({node("list item", 32, "SPY", false, {node("button", kButton, "Remove", true)}),
                    node("list item", 32, "TLT", false,
                         {node("button", kButton, "Remove", true)})}),
            nullptr},
        // A label beside the control it names is text, not a second control.
        RuleCase{"LabelBesideItsControl",
                 window({node("label", 29, "Theme", false), node("combo box", 11, "Theme", true)}),
                 nullptr},
        // A focusable pane that hands the focus on to its controls is not a stop of its own.
        RuleCase{
            "PaneAroundControls",
            window({node("generic", kPanel, "", true, {node("button", kButton, "Add", true)})}),
            nullptr},
        // Nothing under a page that is not on screen is read.
        RuleCase{"HiddenPage",
                 window({hidden(node("panel", kPanel, "", false, {chart("")})),
                         node("button", kButton, "Add", true)}),
                 nullptr}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The real program.

struct Page {
  const char* name;
  const char* route;   // LUMO_DEEPLINK
  const char* window;  // LUMO_WINDOW
  const char* shown;   // an element id that the page shows once it has its data
};

// The program's own output sent nowhere of ours: its home, data and settings in a fresh folder.
lumo::testing::ScopedEnv fresh_home(const fs::path& home) {
  return lumo::testing::ScopedEnv{{"LUMO_GRESOURCE", std::nullopt},
                                  {"LUMO_ASSET_ROOT", std::nullopt},
                                  {"LUMO_PIECE_ASSET_ROOT", std::nullopt},
                                  {"LUMO_PREFS_DIR", std::nullopt},
                                  {"LUMO_DATA_DIR", std::nullopt},
                                  {"TICKORA_MOCK", std::nullopt},
                                  {"AT_SPI_BUS_ADDRESS", std::nullopt},
                                  {"NO_AT_BRIDGE", std::nullopt},
                                  {"HOME", home.string()},
                                  {"XDG_CONFIG_HOME", (home / "config").string()},
                                  {"XDG_DATA_HOME", (home / "data").string()},
                                  {"XDG_CACHE_HOME", (home / "cache").string()}};
}

bool wait_until_started(ScriptDriver& app) {
  for (int attempt = 0; attempt < 24; ++attempt) {
    const json idle = app.step({{"op", "wait_idle"}});
    if (idle.value("ok", false)) return true;
    if (idle.value("error", std::string()) != "the app is still starting") return false;
  }
  return false;
}

class AccessibleTreeOverTheBus : public ::testing::TestWithParam<Page> {};

TEST_P(AccessibleTreeOverTheBus, EveryControlHasARoleAndANameAndSiblingsAreTellApart) {
  const Page& page = GetParam();
  // The registry's names belong to one test at a time (ctest runs these cases one after another);
  // a case started beside another one outside ctest waits a while for its turn.
  auto registry = atspi::RegistryStandIn::start(std::chrono::seconds(60));
  ASSERT_TRUE(registry) << registry.error();

  lumo::testing::TempDir dir("atspi");
  const auto env = fresh_home(dir.path() / "home");
  auto app = ScriptDriver::launch(TICKORA_BIN, "atspi",
                                  {{"TICKORA_DEMO", "1"},
                                   {"GTK_A11Y", "atspi"},
                                   {"LUMO_LOCALE", "en"},
                                   {"LUMO_WINDOW", page.window},
                                   {"LUMO_DEEPLINK", page.route}});
  ASSERT_NE(app, nullptr) << "the program's automation host never answered";
  ASSERT_TRUE(wait_until_started(*app)) << "the first window never came up";
  ASSERT_TRUE(
      app->step({{"op", "wait_for"}, {"id", page.shown}, {"timeout_secs", 50}}).value("ok", false))
      << "the page never showed " << page.shown;

  const std::optional<atspi::Reference> root =
      (*registry)->wait_for_application(std::chrono::seconds(90));
  ASSERT_TRUE(root) << "the program never embedded its accessible root; it asked the registry: "
                    << ::testing::PrintToString((*registry)->calls());

  // The tree is read until two readings in a row agree: the page has settled (its data shown, its
  // layout done), and a reading that met an object going away is read again.
  std::optional<atspi::Node> tree;
  std::string last_error;
  bool settled = false;
  const auto deadline = Clock::now() + std::chrono::minutes(3);
  while (!settled && Clock::now() < deadline) {
    (void)app->step({{"op", "wait_idle"}});
    auto reading = atspi::read_tree(**registry, *root);
    if (!reading) {
      last_error = reading.error();
      tree.reset();
      continue;
    }
    if (count_focusable(*reading) == 0) {
      last_error = "no control on screen yet";
      continue;
    }
    settled = tree && *tree == *reading;
    tree = std::move(*reading);
    last_error = "the tree was still changing";
  }
  ASSERT_TRUE(settled) << "no settled reading of the tree within three minutes: " << last_error;

  for (const std::string& problem : problems(*tree)) ADD_FAILURE() << problem;
  if (HasFailure()) {
    std::string text;
    outline(*tree, 0, text);
    ADD_FAILURE() << "what a reader finds on the page:\n" << text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, AccessibleTreeOverTheBus,
    ::testing::Values(Page{"WatchlistWide", "watchlist", "1280x800", "wl_row:SPY"},
                      Page{"WatchlistNarrow", "watchlist", "480x800", "wl_row:SPY"},
                      Page{"DetailWide", "SPY", "1280x800", "price_chart"},
                      Page{"DetailNarrow", "SPY", "480x800", "price_chart"},
                      Page{"ManageWide", "manage", "1280x800", "sym_row:SPY"},
                      Page{"ManageNarrow", "manage", "480x800", "sym_row:SPY"},
                      Page{"SettingsWide", "settings", "1280x800", "settings_about"},
                      Page{"SettingsNarrow", "settings", "480x800", "settings_about"}),
    [](const ::testing::TestParamInfo<Page>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tickora
