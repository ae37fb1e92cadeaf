// The built program as a screen reader finds it: each page, wide (sidebar) and narrow (tabs), is
// read from outside the process over the accessibility bus. The test plays the registry on its
// session bus, the program (with GTK's AT-SPI back end) embeds its root there, and the tree under
// that root is walked over D-Bus. A control a reader can reach must have a role and a name, a
// chart-sized focus stop must be named, and siblings that do different things must not share a
// name.
#include "lumo/testing/atspi.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driven_program.hpp"
#include "fresh_home.hpp"
#include "lumo/base/format.hpp"
#include "lumo/testing/environment.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "lumo/testing/xtest.hpp"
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

// A focus stop: a control Tab can reach. A focusable container that hands the focus on (a pane,
// a list) is not a stop of its own: the controls inside it are.
bool stop(const atspi::Node& node) {
  return focusable(node) && !has_focusable_descendant(node);
}

// The controls of a form: named by their row's title (or a label of their own), never by what
// they hold.
bool form_control(const atspi::Node& node) {
  for (const char* role : {"combo box", "switch", "entry", "password text", "text", "slider",
                           "spin button", "check box"}) {
    if (node.role_name == role) return true;
  }
  return false;
}

// The texts shown under `node` (its labels), and the names of the stops under it: a drop-down's
// stop is the button inside it, which shows the choice.
void inner_names(const atspi::Node& node, std::vector<std::string>& texts,
                 std::vector<std::string>& stops) {
  for (const atspi::Node& child : node.children) {
    // An open drop-down's list shows every choice, each named by its own text.
    if (!child.has(atspi::State::Showing) || child.role_name == "list box") continue;
    if (!child.name.empty() && child.role_name == "label") texts.push_back(child.name);
    if (!child.name.empty() && focusable(child)) stops.push_back(child.name);
    inner_names(child, texts, stops);
  }
}

// Whether a text holds a figure: a digit, Western or Arabic-Indic.
bool has_figure(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= '0' && c <= '9') return true;
    if (i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if ((c == 0xD9 && next >= 0xA0 && next <= 0xA9) ||
          (c == 0xDB && next >= 0xB0 && next <= 0xB9)) {
        return true;
      }
    }
  }
  return false;
}

struct Walk {
  std::vector<std::string> out;
  std::vector<const atspi::Node*> ancestors;
  // Every stop on the page by where it is heard (the menu bar, an open dialog, a drop-down's open
  // list or the page) and its name, with where it sits. A menu of the menu bar may share a page's
  // name ("Symbols"): a reader is told it is in the menu bar, as an option is told to be one of
  // its drop-down's list.
  std::multimap<std::string, std::pair<const atspi::Node*, std::string>> stops;
  // Every object reached, by its path: one object is in one place.
  std::map<std::string, std::string> seen;
  // The texts shown on the page: the names of its labels and rows.
  std::vector<std::string> texts;
  std::vector<std::pair<const atspi::Node*, std::string>> forms;
};

void check(const atspi::Node& node, Walk& walk) {
  if (!walk.ancestors.empty() && !node.has(atspi::State::Showing)) return;
  const std::string where = trail_of(walk.ancestors);
  if (!walk.ancestors.empty()) {
    if (auto [at, fresh] = walk.seen.emplace(node.ref.bus_name + node.ref.path, where); !fresh) {
      walk.out.push_back("one object under two parents: " + at->second + " and " + where +
                         node.describe());
      return;
    }
  }
  if (!node.name.empty() && !focusable(node)) walk.texts.push_back(node.name);
  if (stop(node)) {
    if (without_role(node))
      walk.out.push_back("focusable without a role: " + where + node.describe());
    if (node.role_name == "label") {
      walk.out.push_back("focusable text (a link has the link role): " + where + node.describe());
    }
    // A chart is an image to a reader: its description says what a sighted reader takes from it.
    if (node.role_name == "image" && !has_figure(node.description)) {
      walk.out.push_back("chart without figures in its description: " + where + node.describe() +
                         " description \"" + node.description + "\"");
    }
    if (node.name.empty()) {
      const bool chart = node.width >= kChartWidth && node.height >= kChartHeight;
      walk.out.push_back(std::string(chart ? "chart-sized focus stop without a name: "
                                           : "focusable without a name: ") +
                         where + node.describe());
    } else {
      std::string scope;
      for (const atspi::Node* above : walk.ancestors) {
        if (above->role_name == "menu bar" || above->role_name == "dialog" ||
            above->role_name == "combo box") {
          scope = above->ref.path + "|";
        }
      }
      walk.stops.emplace(scope + node.name, std::pair{&node, where});
    }
  }
  // A row that takes the focus and is named as the control inside it: a reader hears the name
  // twice, at a stop that does nothing. A row around a switch or a check box toggles it when
  // activated, as a switch row of the platform's does.
  const bool row = node.role_name == "list item" || node.role_name == "table row" ||
                   node.role_name == "tree item";
  if (row && focusable(node) && !node.name.empty() && has_focusable_descendant(node)) {
    const atspi::Node* same = nullptr;
    std::function<void(const atspi::Node&)> look = [&](const atspi::Node& n) {
      for (const atspi::Node& child : n.children) {
        if (same != nullptr || !child.has(atspi::State::Showing)) continue;
        if (focusable(child) && child.name == node.name && child.role_name != "switch" &&
            child.role_name != "check box") {
          same = &child;
        }
        look(child);
      }
    };
    look(node);
    if (same != nullptr) {
      walk.out.push_back("a stop named as the control inside it: " + where + node.describe() +
                         " around " + same->describe());
    }
  }
  // Segments of a picker are heard as one group, named by what they choose.
  if (node.role_name == "group" && node.name.empty() &&
      std::ranges::count_if(node.children, [](const atspi::Node& child) {
        return stop(child) &&
               (child.role_name == "toggle button" || child.role_name == "radio button");
      }) >= 2) {
    walk.out.push_back("a group of choices without a name: " + where + node.describe());
  }
  if (form_control(node) && (focusable(node) || has_focusable_descendant(node))) {
    walk.forms.emplace_back(&node, where);
  }
  walk.ancestors.push_back(&node);
  for (const atspi::Node& child : node.children) check(child, walk);
  walk.ancestors.pop_back();
}

// What a reader cannot use in the tree under a program's root: a stop without a role or a name;
// text that takes the focus; one object in two places; two stops on the page with one name (a
// reader cannot tell which one it is on: "Remove" in every row says not which row it removes);
// a form control named by what it holds (a drop-down heard by its choice) or by no text of its
// row.
std::vector<std::string> problems(const atspi::Node& root) {
  Walk walk;
  check(root, walk);
  for (auto it = walk.stops.begin(); it != walk.stops.end();) {
    const auto last = walk.stops.upper_bound(it->first);
    if (std::next(it) != last) {
      std::string text = "one name for two stops on the page:";
      for (auto at = it; at != last; ++at) {
        text += "\n  " + at->second.second + at->second.first->describe();
      }
      walk.out.push_back(std::move(text));
    }
    it = last;
  }
  for (const auto& [form, where] : walk.forms) {
    std::vector<std::string> inside, stops;
    inner_names(*form, inside, stops);
    stops.push_back(form->name);
    if (std::ranges::any_of(stops, [&](const std::string& name) {
          return std::ranges::find(inside, name) != inside.end();
        })) {
      walk.out.push_back("form control named by what it holds: " + where + form->describe());
    } else if (form->role_name != "combo box" && !form->name.empty() &&
               std::ranges::find(walk.texts, form->name) == walk.texts.end()) {
      // A drop-down may stand alone, named by its job ("Sort by"); a switch or a field is named
      // by its row.
      walk.out.push_back("form control named by no text of its row: " + where + form->describe());
    }
  }
  return walk.out;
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
  static int made = 0;
  n.ref.path = "/n" + std::to_string(++made);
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

atspi::Node chart(std::string name, std::string description = "1Y: first 401.20, last 452.10") {
  atspi::Node n = node("image", 27, std::move(name), true);
  n.description = std::move(description);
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
        RuleCase{"ChartWithoutFigures", window({chart("Drawdown of SPY, 1Y", "Drawdown chart")}),
                 "chart without figures in its description"},
        RuleCase{"ChartWithArabicFigures",
                 window({chart("Drawdown of SPY, 1Y",
                               "\u0623\u0639\u0645\u0642 \u062a\u0631\u0627\u062c\u0639 "
                               "\u0668\u066b\u0664")}),
                 nullptr},
        RuleCase{"SameNameOtherRole",
                 window({node("button", kButton, "Percent", true),
                         node("toggle button", kToggle, "Percent", true)}),
                 "one name for two stops on the page"},
        // A row's button that says only what it does, not to which row: every row's is heard
        // alike.
        RuleCase{
            "SameNameInTwoRows",
            window({node("list item", 32, "SPY", false, {node("button", kButton, "Remove", true)}),
                    node("list item", 32, "TLT", false,
                         {node("button", kButton, "Remove", true)})}),
            "one name for two stops on the page"},
        RuleCase{"MenuBarBesidePage",
                 window({node("menu bar", 34, "", false, {node("menu item", 35, "Symbols", true)}),
                         node("list item", 32, "Symbols", true)}),
                 nullptr},
        RuleCase{"RowsNameTheirButtons",
                 window({node("list item", 32, "SPY", false,
                              {node("button", kButton, "Remove SPY", true)}),
                         node("list item", 32, "TLT", false,
                              {node("button", kButton, "Remove TLT", true)})}),
                 nullptr},
        // A label beside the control it names is text, not a second control.
        RuleCase{"LabelBesideItsControl",
                 window({node("label", 29, "Theme", false), node("combo box", 11, "Theme", true)}),
                 nullptr},
        // GTK's drop-down: the stop is the button inside it, which shows the choice.
        RuleCase{"DropDownHeardByItsChoice",
                 window({node("label", 29, "Theme", false),
                         node("combo box", 11, "", false,
                              {node("toggle button", kToggle, "System", true,
                                    {node("label", 29, "System", false)})})}),
                 "form control named by what it holds"},
        RuleCase{"DropDownNamedByItsRow",
                 window({node("label", 29, "Theme", false),
                         node("combo box", 11, "Theme", false,
                              {node("toggle button", kToggle, "Theme", true,
                                    {node("label", 29, "System", false)})})}),
                 nullptr},
        // An open list: its options are named by their texts, and may share a name with a stop
        // of the page, being heard as options of their drop-down.
        RuleCase{"OpenDropDownBesideASegment",
                 window({node("toggle button", kToggle, "System", true),
                         node("combo box", 11, "Language", false,
                              {node("toggle button", kToggle, "Language", true,
                                    {node("label", 29, "English", false)}),
                               node("list box", 33, "", false,
                                    {node("list item", 32, "System", true,
                                          {node("label", 29, "System", false)}),
                                     node("list item", 32, "English", true,
                                          {node("label", 29, "English", false)})})})}),
                 nullptr},
        RuleCase{"OpenDropDownWithAnUnnamedOption",
                 window({node("combo box", 11, "Sort by", false,
                              {node("toggle button", kToggle, "Sort by", true),
                               node("list box", 33, "", false,
                                    {node("list item", 32, "", true)})})}),
                 "focusable without a name"},
        RuleCase{"SwitchNamedByNoRowText",
                 window({node("label", 29, "Use cached demo data", false),
                         node("switch", 130, "Demo", true)}),
                 "form control named by no text of its row"},
        RuleCase{"FocusableText", window({node("label", 29, "Privacy policy", true)}),
                 "focusable text"},
        RuleCase{"OnePageUnderTwoPanels",
                 [] {
                   atspi::Node page = node("panel", kPanel, "", false,
                                           {node("button", kButton, "Add", true)});
                   return window({node("page tab", 38, "Watchlist", false, {page}),
                                  node("page tab", 38, "Symbols", false, {page})});
                 }(),
                 "one object under two parents"},
        // A focusable pane that hands the focus on to its controls is not a stop of its own.
        RuleCase{
            "PaneAroundControls",
            window({node("generic", kPanel, "", true, {node("button", kButton, "Add", true)})}),
            nullptr},
        RuleCase{"UnnamedSegments",
                 window({node("group", kPanel, "", false,
                              {node("toggle button", kToggle, "1M", true),
                               node("toggle button", kToggle, "3M", true)})}),
                 "a group of choices without a name"},
        RuleCase{"NamedSegments",
                 window({node("group", kPanel, "Range", false,
                              {node("toggle button", kToggle, "1M", true),
                               node("toggle button", kToggle, "3M", true)})}),
                 nullptr},
        // A settings row that takes the focus itself, named as its drop-down.
        RuleCase{"RowNamedAsItsControl",
                 window({node("list item", 32, "Language", true,
                              {node("label", 29, "Language", false),
                               node("combo box", 11, "Language", false,
                                    {node("toggle button", kToggle, "Language", true)})})}),
                 "a stop named as the control inside it"},
        // Nothing under a page that is not on screen is read.
        RuleCase{"HiddenPage",
                 window({hidden(node("panel", kPanel, "", false, {chart("")})),
                         node("button", kButton, "Add", true)}),
                 nullptr}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The real program.

// The first showing node under `node` (itself included) for which `match` holds.
const atspi::Node* find(const atspi::Node& node,
                        const std::function<bool(const atspi::Node&)>& match) {
  if (match(node)) return &node;
  for (const atspi::Node& child : node.children) {
    if (!child.has(atspi::State::Showing)) continue;
    if (const atspi::Node* found = find(child, match)) return found;
  }
  return nullptr;
}

std::function<bool(const atspi::Node&)> role_and_name(std::string role, std::string name) {
  return [role = std::move(role), name = std::move(name)](const atspi::Node& n) {
    return n.role_name == role && n.name == name;
  };
}

const atspi::Node* focused(const atspi::Node& tree) {
  return find(tree, [](const atspi::Node& n) { return n.has(atspi::State::Focused); });
}

// The program started for one test, as a reader meets it: its automation host, the registry it
// embedded its root in, and real keys through the X server.
class Session {
 public:
  // Starts the program in a fresh home at `window` ("1280x800") in `locale` on `route`; a reader
  // listening for `listened` events.
  static std::expected<std::unique_ptr<Session>, std::string> start(
      const char* locale, const char* window, const char* route,
      std::vector<std::string> listened = {}) {
    std::unique_ptr<Session> s(new Session());
    // The registry's names belong to one test at a time (ctest runs these cases one after
    // another); a case started beside another one outside ctest waits a while for its turn.
    auto registry = atspi::RegistryStandIn::start(std::chrono::seconds(60), std::move(listened));
    if (!registry) return std::unexpected(registry.error());
    s->registry_ = std::move(*registry);
    s->env_.reset(new lumo::testing::ScopedEnv(fresh_home(s->dir_.path() / "home")));
    s->app_ = ScriptDriver::launch(TICKORA_BIN, "atspi",
                                   {{"TICKORA_DEMO", "1"},
                                    {"GTK_A11Y", "atspi"},
                                    {"LUMO_LOCALE", locale},
                                    {"LUMO_WINDOW", window},
                                    {"LUMO_DEEPLINK", route}});
    if (s->app_ == nullptr) return std::unexpected("the program's automation host never answered");
    if (!wait_until_started(*s->app_)) return std::unexpected("the first window never came up");
    const std::optional<atspi::Reference> root =
        s->registry_->wait_for_application(std::chrono::seconds(90));
    if (!root) {
      return std::unexpected(
          "the program never embedded its accessible root; it asked the "
          "registry: " +
          ::testing::PrintToString(s->registry_->calls()));
    }
    s->root_ = *root;
    return s;
  }

  ScriptDriver& app() { return *app_; }
  atspi::RegistryStandIn& registry() { return *registry_; }

  // One automation step; an error text when the program refused it.
  std::string step(const json& step) {
    const json reply = app_->step(step);
    return reply.value("ok", false) ? std::string() : step.dump() + ": " + reply.dump();
  }

  // Presses and lets go of the key, as a person does: the window under the pointer takes the keys
  // (no window manager gives the focus), so the pointer rests on the window's top corner.
  std::string key(std::uint32_t keysym) {
    if (std::string failed = place(); !failed.empty()) return failed;
    const std::optional<std::uint8_t> code = keys_.keycode_of(keysym);
    if (!code) return lumo::format("no key types the keysym {:#x}", keysym);
    keys_.tap_key(*code);
    return {};
  }

  // Holds the modifier `held` down while it presses and lets go of the key.
  std::string chord(std::uint32_t held, std::uint32_t keysym) {
    if (std::string failed = place(); !failed.empty()) return failed;
    const std::optional<std::uint8_t> modifier = keys_.keycode_of(held);
    const std::optional<std::uint8_t> code = keys_.keycode_of(keysym);
    if (!modifier || !code) return lumo::format("no key types {:#x} with {:#x}", keysym, held);
    keys_.key_down(*modifier);
    keys_.tap_key(*code);
    keys_.key_up(*modifier);
    return {};
  }

  // Carries out the "click" action of the showing object `match` finds, as a reader does.
  std::string press(const std::function<bool(const atspi::Node&)>& match, const char* what) {
    auto tree = atspi::read_tree(*registry_, root_);
    if (!tree) return tree.error();
    const atspi::Node* node = find(*tree, match);
    if (node == nullptr) return std::string("nothing to press: ") + what;
    auto done = atspi::do_action(*registry_, node->ref, "click");
    return done ? std::string() : done.error();
  }

  // The tree once it has settled (two readings in a row agree: the page has its data and its
  // layout; a reading that met an object going away is read again) and `ready` holds for it.
  std::expected<atspi::Node, std::string> settled(
      const std::function<bool(const atspi::Node&)>& ready = nullptr) {
    std::optional<atspi::Node> tree;
    std::string last_error;
    const auto deadline = Clock::now() + std::chrono::minutes(3);
    while (Clock::now() < deadline) {
      (void)app_->step({{"op", "wait_idle"}});
      auto reading = atspi::read_tree(*registry_, root_);
      if (!reading) {
        last_error = reading.error();
        tree.reset();
        continue;
      }
      if (count_focusable(*reading) == 0) {
        last_error = "no control on screen yet";
        continue;
      }
      if (ready && !ready(*reading)) {
        last_error = "what was awaited never showed";
        tree = std::move(*reading);
        continue;
      }
      if (tree && *tree == *reading) return std::move(*reading);
      tree = std::move(*reading);
      last_error = "the tree was still changing";
    }
    std::string text;
    if (tree) outline(*tree, 0, text);
    return std::unexpected("no settled reading of the tree within three minutes: " + last_error +
                           "\nthe last reading:\n" + text);
  }

 private:
  Session() : dir_("atspi") {}

  // Rests the pointer on the window's top corner, once.
  std::string place() {
    if (!keys_.usable()) return "no XTEST on this display";
    if (!placed_) {
      const std::optional<std::uint32_t> window = keys_.window_of(app_->pid());
      const auto origin = window ? keys_.origin_of(*window) : std::nullopt;
      if (!origin) return "the program's window is not on the display";
      keys_.move_to(origin->first + 4, origin->second + 4);
      placed_ = true;
    }
    return {};
  }

  lumo::testing::TempDir dir_;
  std::unique_ptr<lumo::testing::ScopedEnv> env_;
  std::unique_ptr<atspi::RegistryStandIn> registry_;
  std::unique_ptr<ScriptDriver> app_;
  atspi::Reference root_;
  lumo::testing::XTest keys_;
  bool placed_ = false;
};

// Reports each problem of the tree, and the tree itself when there is one.
void report(const atspi::Node& tree, const std::string& state) {
  const std::vector<std::string> found = problems(tree);
  for (const std::string& problem : found) ADD_FAILURE() << state << ": " << problem;
  if (!found.empty()) {
    std::string text;
    outline(tree, 0, text);
    ADD_FAILURE() << state << ": what a reader finds:\n" << text;
  }
}

// What a person does to reach a state of a page: an automation step, a key, or an action a reader
// carries out on an object of the bus. Answers what went wrong, or nothing.
using Act = std::function<std::string(Session&)>;
using Ready = std::function<bool(const atspi::Node&)>;

Act step(json s) {
  return [s = std::move(s)](Session& session) { return session.step(s); };
}
Act tap(const char* id) {
  return step(json{{"op", "tap"}, {"id", id}});
}
Act select(const char* id, int index) {
  return step(json{{"op", "select"}, {"id", id}, {"index", index}});
}
Act menu(const char* key) {
  return step(json{{"op", "menu"}, {"key", key}});
}
Act wait_for(const char* id) {
  return step(json{{"op", "wait_for"}, {"id", id}, {"timeout_secs", 50}});
}
// The drop-down `id` opened as a person does from the keyboard: focused, then Space.
Act open_drop_down(const char* id) {
  return [id](Session& session) {
    if (std::string failed = session.step(json{{"op", "focus"}, {"id", id}}); !failed.empty()) {
      return failed;
    }
    auto on_it = session.settled([](const atspi::Node& tree) {
      const atspi::Node* box = find(tree, [](const atspi::Node& n) {
        return n.role_name == "combo box" && focused(n) != nullptr;
      });
      return box != nullptr;
    });
    if (!on_it) return std::string(id) + " never took the focus: " + on_it.error();
    return session.key(0x20);
  };
}
Act key(std::uint32_t keysym) {
  return [keysym](Session& session) { return session.key(keysym); };
}
// A tab of the Preferences window, by its label.
Act open_tab(std::string name) {
  return [name = std::move(name)](Session& session) {
    return session.press(
        [&](const atspi::Node& n) {
          return n.name == name && (n.role_name == "toggle button" || n.role_name == "page tab" ||
                                    n.role_name == "tab");
        },
        name.c_str());
  };
}

// A drop-down's list is open: its options are on screen.
bool option(const atspi::Node& n) {
  return n.role_name == "list item" || n.role_name == "option" || n.role_name == "menu item";
}
bool drop_down_open(const atspi::Node& tree) {
  return find(tree, [](const atspi::Node& n) {
           return n.role_name == "combo box" && find(n, option) != nullptr;
         }) != nullptr;
}
bool no_drop_down_open(const atspi::Node& tree) {
  return !drop_down_open(tree);
}

// One state of a page a reader walks: what leads there from the state before, and what shows
// once it is reached.
struct State {
  const char* name;
  std::vector<Act> acts;
  Ready ready = nullptr;
};

struct Page {
  const char* name;
  const char* route;   // LUMO_DEEPLINK
  const char* window;  // LUMO_WINDOW
  const char* shown;   // an element id that the page shows once it has its data
  const char* locale = "en";
  std::vector<State> states = {{"as it opens", {}}};
};

void PrintTo(const Page& page, std::ostream* out) {
  *out << page.name;
}

class AccessibleTreeOverTheBus : public ::testing::TestWithParam<Page> {};

TEST_P(AccessibleTreeOverTheBus, EveryControlHasARoleAndANameAndSiblingsAreTellApart) {
  const Page& page = GetParam();
  auto session = Session::start(page.locale, page.window, page.route);
  ASSERT_TRUE(session) << session.error();
  Session& s = **session;
  ASSERT_EQ(s.step({{"op", "wait_for"}, {"id", page.shown}, {"timeout_secs", 50}}), "");
  for (const State& state : page.states) {
    SCOPED_TRACE(state.name);
    for (const Act& act : state.acts) ASSERT_EQ(act(s), "") << state.name;
    auto tree = s.settled(state.ready);
    ASSERT_TRUE(tree) << state.name << ": " << tree.error();
    report(*tree, state.name);
  }
}

// The four analyses of a symbol's page, one after another.
std::vector<State> every_analysis() {
  return {{"drawdown", {wait_for("analysis_drawdown")}},
          {"daily moves", {select("analysis_picker", 1), wait_for("analysis_returns")}},
          {"monthly returns", {select("analysis_picker", 2), wait_for("analysis_monthly")}},
          {"volume profile", {select("analysis_picker", 3), wait_for("analysis_profile")}}};
}

// The watchlist, then its sort drop-down open.
std::vector<State> watchlist_and_sort() {
  return {{"as it opens", {}},
          {"sort drop-down open", {open_drop_down("sort_picker")}, drop_down_open}};
}

// The settings' General page, with its language and appearance drop-downs open in turn.
std::vector<State> general_settings() {
  return {{"General", {tap("prefs_group:general"), wait_for("language_picker")}},
          {"language drop-down open", {open_drop_down("language_picker")}, drop_down_open},
          {"language drop-down closed", {key(0xff1b)}, no_drop_down_open},
          {"appearance drop-down open", {open_drop_down("theme_picker")}, drop_down_open}};
}

INSTANTIATE_TEST_SUITE_P(
    Pages, AccessibleTreeOverTheBus,
    ::testing::Values(
        Page{"WatchlistWide", "watchlist", "1280x800", "wl_row:SPY", "en", watchlist_and_sort()},
        Page{"WatchlistNarrow", "watchlist", "480x800", "wl_row:SPY", "en", watchlist_and_sort()},
        Page{"WatchlistWideArabic", "watchlist", "1280x800", "wl_row:SPY", "ar",
             watchlist_and_sort()},
        Page{"WatchlistNarrowArabic", "watchlist", "480x800", "wl_row:SPY", "ar",
             watchlist_and_sort()},
        Page{"DetailWide", "SPY", "1280x800", "price_chart", "en", every_analysis()},
        Page{"DetailNarrow", "SPY", "480x800", "price_chart", "en", every_analysis()},
        Page{"DetailWideArabic", "SPY", "1280x800", "price_chart", "ar", every_analysis()},
        Page{"DetailNarrowArabic", "SPY", "480x800", "price_chart", "ar", every_analysis()},
        Page{"ManageWide", "manage", "1280x800", "sym_row:SPY"},
        Page{"ManageNarrow", "manage", "480x800", "sym_row:SPY"},
        Page{"ManageNarrowArabic", "manage", "480x800", "sym_row:SPY", "ar"},
        Page{"SettingsWide", "settings", "1280x800", "settings_about"},
        Page{"SettingsNarrow", "settings", "480x800", "settings_about"},
        Page{"SettingsGeneralWide", "settings", "1280x800", "settings_about", "en",
             general_settings()},
        Page{"SettingsGeneralNarrowArabic", "settings", "480x800", "settings_about", "ar",
             general_settings()},
        Page{"SettingsAboutWide",
             "settings",
             "1280x800",
             "settings_about",
             "en",
             {{"About", {tap("settings_about"), wait_for("about_link:0")}}}},
        Page{"SettingsDataWide",
             "settings",
             "1280x800",
             "settings_about",
             "en",
             {{"Data", {tap("prefs_group:data"), wait_for("proxy_field")}}}},
        Page{"SettingsDataNarrow",
             "settings",
             "480x800",
             "settings_about",
             "en",
             {{"Data", {tap("prefs_group:data"), wait_for("proxy_field")}}}},
        Page{"SettingsDataNarrowArabic",
             "settings",
             "480x800",
             "settings_about",
             "ar",
             {{"Data", {tap("prefs_group:data"), wait_for("proxy_field")}}}},
        Page{"PreferencesWide",
             "watchlist",
             "1280x800",
             "wl_row:SPY",
             "en",
             {{"General", {menu("lumo_preferences"), wait_for("demo_toggle")}},
              {"Data", {open_tab("Data"), wait_for("proxy_field")}}}},
        Page{"PreferencesNarrowArabic",
             "watchlist",
             "480x800",
             "wl_row:SPY",
             "ar",
             {{"General", {menu("lumo_preferences"), wait_for("demo_toggle")}},
              {"Data",
               {open_tab("\u0627\u0644\u0628\u064a\u0627\u0646\u0627\u062a"),
                wait_for("proxy_field")}}}}),
    [](const ::testing::TestParamInfo<Page>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tickora

namespace tickora {
namespace {

constexpr std::uint32_t kTab = 0xff09;
constexpr std::uint32_t kEscape = 0xff1b;
constexpr std::uint32_t kRight = 0xff53;
constexpr std::uint32_t kF10 = 0xffc7;
constexpr std::uint32_t kLeft = 0xff51;
constexpr std::uint32_t kUp = 0xff52;
constexpr std::uint32_t kDown = 0xff54;
constexpr std::uint32_t kReturn = 0xff0d;
constexpr std::uint32_t kMenu = 0xff67;
constexpr std::uint32_t kShift = 0xffe1;

// The item of the menu bar whose menu is open, by name; empty when none is.
std::string open_menu(const atspi::Node& tree) {
  const atspi::Node* bar =
      find(tree, [](const atspi::Node& n) { return n.role_name == "menu bar"; });
  if (bar == nullptr) return {};
  for (const atspi::Node& item : bar->children) {
    if (item.has(atspi::State::Showing) &&
        find(item, [](const atspi::Node& n) { return n.role_name == "menu"; }) != nullptr) {
      return item.name;
    }
  }
  return {};
}

std::vector<std::string> menu_bar_items(const atspi::Node& tree) {
  std::vector<std::string> names;
  const atspi::Node* bar =
      find(tree, [](const atspi::Node& n) { return n.role_name == "menu bar"; });
  if (bar == nullptr) return names;
  for (const atspi::Node& item : bar->children) {
    if (item.has(atspi::State::Showing) && item.role_name == "menu item")
      names.push_back(item.name);
  }
  return names;
}

struct Layout {
  const char* name;
  const char* window;
  const char* locale;
};

void PrintTo(const Layout& layout, std::ostream* out) {
  *out << layout.name;
}

class MenusOverTheBus : public ::testing::TestWithParam<Layout> {};

// F10 opens the first menu of the menu bar and the arrow key the next: every item of every menu
// is heard by its name, and no two items of a menu share one.
TEST_P(MenusOverTheBus, EveryItemOfEveryMenuIsNamed) {
  const Layout& layout = GetParam();
  auto session = Session::start(layout.locale, layout.window, "watchlist");
  ASSERT_TRUE(session) << session.error();
  Session& s = **session;
  ASSERT_EQ(s.step({{"op", "wait_for"}, {"id", "wl_row:SPY"}, {"timeout_secs", 50}}), "");
  auto start = s.settled();
  ASSERT_TRUE(start) << start.error();
  const std::vector<std::string> menus = menu_bar_items(*start);
  ASSERT_FALSE(menus.empty()) << "no menu bar on the page";

  std::vector<std::string> walked;
  ASSERT_EQ(s.key(kF10), "");
  // The arrow goes on to the next menu in the reading order; in Arabic that is the other way,
  // so the walk ends once every menu has been open, whichever way it goes round.
  for (std::size_t press = 0; press < 2 * menus.size() && walked.size() < menus.size(); ++press) {
    auto tree = s.settled([&](const atspi::Node& t) {
      const std::string open = open_menu(t);
      return !open.empty() && std::ranges::find(walked, open) == walked.end();
    });
    ASSERT_TRUE(tree) << "after " << walked.size() << " menus: " << tree.error();
    walked.push_back(open_menu(*tree));
    report(*tree, "menu " + walked.back());
    ASSERT_EQ(s.key(kRight), "");
  }
  EXPECT_THAT(walked, ::testing::UnorderedElementsAreArray(menus));
}

// Escape closes an open menu and hands the focus back to the control that had it before the menu
// bar, not to the menu bar.
TEST_P(MenusOverTheBus, EscapeReturnsTheFocusToWhereItWas) {
  const Layout& layout = GetParam();
  auto session = Session::start(layout.locale, layout.window, "watchlist");
  ASSERT_TRUE(session) << session.error();
  Session& s = **session;
  ASSERT_EQ(s.step({{"op", "wait_for"}, {"id", "wl_row:SPY"}, {"timeout_secs", 50}}), "");
  ASSERT_EQ(s.key(kTab), "");
  auto before = s.settled([](const atspi::Node& t) { return focused(t) != nullptr; });
  ASSERT_TRUE(before) << before.error();
  const atspi::Node had = *focused(*before);

  ASSERT_EQ(s.key(kF10), "");
  auto open = s.settled([](const atspi::Node& t) { return !open_menu(t).empty(); });
  ASSERT_TRUE(open) << open.error();
  const atspi::Node* in_menu = focused(*open);
  ASSERT_NE(in_menu, nullptr);
  EXPECT_NE(in_menu->ref, had.ref) << "the menu took no focus";

  ASSERT_EQ(s.key(kEscape), "");
  auto closed = s.settled([](const atspi::Node& t) { return open_menu(t).empty(); });
  ASSERT_TRUE(closed) << closed.error();
  const atspi::Node* now = focused(*closed);
  ASSERT_NE(now, nullptr) << "nothing has the focus after Escape";
  EXPECT_EQ(now->ref, had.ref) << "the focus is on " << now->describe() << ", not on "
                               << had.describe();
}

// Where a person is: the focused object and the selected rows (the page on view).
std::string selected_rows(const atspi::Node& node) {
  std::string out;
  if (node.has(atspi::State::Selected) && node.role_name == "list item") out += node.name + ";";
  for (const atspi::Node& child : node.children) {
    if (child.has(atspi::State::Showing)) out += selected_rows(child);
  }
  return out;
}

// The item of the open menu that has the focus, by name; empty when none has.
std::string focused_menu_item(const atspi::Node& tree) {
  const atspi::Node* now = focused(tree);
  return now != nullptr && now->role_name == "menu item" ? now->name : std::string();
}

// An item chosen with Enter closes its menu; the dialog it opens takes the focus, and once it is
// closed the focus is back where it was before F10: Tab goes on from there, and opens no page.
TEST_P(MenusOverTheBus, AnItemChosenByKeyClosesItsMenuAndItsDialogGivesTheFocusBack) {
  const Layout& layout = GetParam();
  auto session = Session::start(layout.locale, layout.window, "watchlist");
  ASSERT_TRUE(session) << session.error();
  Session& s = **session;
  ASSERT_EQ(s.step({{"op", "wait_for"}, {"id", "wl_row:SPY"}, {"timeout_secs", 50}}), "");
  ASSERT_EQ(s.key(kTab), "");
  auto before = s.settled([](const atspi::Node& t) { return focused(t) != nullptr; });
  ASSERT_TRUE(before) << before.error();
  const atspi::Node had = *focused(*before);
  const std::string page = selected_rows(*before);
  const std::vector<std::string> menus = menu_bar_items(*before);
  ASSERT_FALSE(menus.empty()) << "no menu bar on the page";

  // F10 opens the first menu; Left goes round to the last one, Help (GTK goes by the bar's
  // order in either direction of writing).
  ASSERT_EQ(s.key(kF10), "");
  ASSERT_TRUE(s.settled([](const atspi::Node& t) { return !open_menu(t).empty(); }));
  ASSERT_EQ(s.key(kLeft), "");
  auto help = s.settled([&](const atspi::Node& t) { return open_menu(t) == menus.back(); });
  ASSERT_TRUE(help) << help.error();
  ASSERT_EQ(s.key(kDown), "");
  auto on_item = s.settled([](const atspi::Node& t) { return !focused_menu_item(t).empty(); });
  ASSERT_TRUE(on_item) << on_item.error();
  const std::string item = focused_menu_item(*on_item);
  ASSERT_EQ(s.key(kReturn), "");
  auto dialog = s.settled([](const atspi::Node& t) {
    const atspi::Node* box = find(t, [](const atspi::Node& n) { return n.role_name == "dialog"; });
    return box != nullptr && focused(*box) != nullptr;
  });
  ASSERT_TRUE(dialog) << "\"" << item << "\" opened no dialog with the focus: " << dialog.error();
  EXPECT_EQ(open_menu(*dialog), "") << "the menu stays open under the dialog";

  ASSERT_EQ(s.key(kEscape), "");
  auto back = s.settled([](const atspi::Node& t) {
    return find(t, [](const atspi::Node& n) { return n.role_name == "dialog"; }) == nullptr &&
           focused(t) != nullptr;
  });
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(open_menu(*back), "");
  EXPECT_EQ(focused(*back)->ref, had.ref)
      << "the focus is on " << focused(*back)->describe() << ", not on " << had.describe();

  // Tab after Tab goes on through the page's stops and leaves the page on view as it was.
  for (int press = 0; press < 3; ++press) {
    ASSERT_EQ(s.key(kTab), "");
    auto next = s.settled([](const atspi::Node& t) { return focused(t) != nullptr; });
    ASSERT_TRUE(next) << next.error();
    EXPECT_EQ(open_menu(*next), "") << "after Tab " << press + 1;
    EXPECT_EQ(selected_rows(*next), page) << "after Tab " << press + 1;
  }
}

// A menu none of whose items can act (Edit, with no text to act on) still holds the focus on a
// named object; Down leaves it there, and Escape hands the focus back to where it was.
TEST_P(MenusOverTheBus, AMenuWithNothingToActOnKeepsTheFocusNamedUntilEscape) {
  const Layout& layout = GetParam();
  auto session = Session::start(layout.locale, layout.window, "watchlist");
  ASSERT_TRUE(session) << session.error();
  Session& s = **session;
  ASSERT_EQ(s.step({{"op", "wait_for"}, {"id", "wl_row:SPY"}, {"timeout_secs", 50}}), "");
  ASSERT_EQ(s.key(kTab), "");
  auto before = s.settled([](const atspi::Node& t) { return focused(t) != nullptr; });
  ASSERT_TRUE(before) << before.error();
  const atspi::Node had = *focused(*before);
  const std::vector<std::string> menus = menu_bar_items(*before);
  ASSERT_FALSE(menus.empty()) << "no menu bar on the page";

  ASSERT_EQ(s.key(kF10), "");
  auto open = s.settled([&](const atspi::Node& t) { return open_menu(t) == menus.front(); });
  ASSERT_TRUE(open) << open.error();
  for (const std::uint32_t key : {0u, kDown, kDown, kUp}) {
    SCOPED_TRACE(lumo::format("after {:#x}", key));
    if (key != 0) {
      ASSERT_EQ(s.key(key), "");
    }
    auto now = s.settled([](const atspi::Node& t) { return focused(t) != nullptr; });
    ASSERT_TRUE(now) << now.error();
    const atspi::Node* in = focused(*now);
    EXPECT_EQ(open_menu(*now), menus.front());
    EXPECT_FALSE(in->name.empty()) << "the focus is on an unnamed " << in->describe();
    EXPECT_NE(in->ref, had.ref);
    const atspi::Node* bar =
        find(*now, [](const atspi::Node& n) { return n.role_name == "menu bar"; });
    ASSERT_NE(bar, nullptr);
    EXPECT_NE(find(*bar, [&](const atspi::Node& n) { return n.ref == in->ref; }), nullptr)
        << "the focus left the menu bar for " << in->describe();
  }
  // Right goes on to the next menu and Left back to this one, as from an item.
  ASSERT_EQ(s.key(kRight), "");
  auto next = s.settled([&](const atspi::Node& t) { return open_menu(t) == menus[1]; });
  ASSERT_TRUE(next) << next.error();
  ASSERT_EQ(s.key(kLeft), "");
  auto again = s.settled([&](const atspi::Node& t) {
    const atspi::Node* in = focused(t);
    return open_menu(t) == menus.front() && in != nullptr && !in->name.empty();
  });
  ASSERT_TRUE(again) << again.error();
  ASSERT_EQ(s.key(kEscape), "");
  auto closed = s.settled([](const atspi::Node& t) { return open_menu(t).empty(); });
  ASSERT_TRUE(closed) << closed.error();
  const atspi::Node* now = focused(*closed);
  ASSERT_NE(now, nullptr) << "nothing has the focus after Escape";
  EXPECT_EQ(now->ref, had.ref) << "the focus is on " << now->describe() << ", not on "
                               << had.describe();
}

// The windows the program shows.
std::size_t windows_of(const atspi::Node& tree) {
  return static_cast<std::size_t>(std::ranges::count_if(tree.children, [](const atspi::Node& n) {
    return n.has(atspi::State::Showing) && (n.role_name == "frame" || n.role_name == "window");
  }));
}

// A symbol page's menu from the keyboard: Shift+F10 (wide) or the Menu key (narrow) with the
// focus on the page opens the menu that a right click opens, with the focus on its item; Enter
// on "Open in New Window" opens the symbol's window.
TEST_P(MenusOverTheBus, TheMenuKeyOpensTheMenuOfWhereTheFocusIsAndItsItemActs) {
  const Layout& layout = GetParam();
  const bool wide = std::string_view(layout.window) == "1280x800";
  auto session = Session::start(layout.locale, layout.window, "SPY");
  ASSERT_TRUE(session) << session.error();
  Session& s = **session;
  ASSERT_EQ(s.step({{"op", "wait_for"}, {"id", "price_chart"}, {"timeout_secs", 50}}), "");
  // Tab into the page, to its first range button (the header's Back button comes first in the
  // narrow window).
  std::expected<atspi::Node, std::string> before = std::unexpected("no Tab pressed");
  for (int press = 0; press < 4; ++press) {
    ASSERT_EQ(s.key(kTab), "");
    before = s.settled([](const atspi::Node& t) { return focused(t) != nullptr; });
    ASSERT_TRUE(before) << before.error();
    if (focused(*before)->role_name == "toggle button") break;
  }
  ASSERT_EQ(focused(*before)->role_name, "toggle button") << focused(*before)->describe();
  const std::size_t windows = windows_of(*before);
  const atspi::Node had = *focused(*before);

  // Shift+F10 on the row; the Menu key on the page.
  ASSERT_EQ(wide ? s.chord(kShift, kF10) : s.key(kMenu), "");
  auto open = s.settled([](const atspi::Node& t) { return !focused_menu_item(t).empty(); });
  ASSERT_TRUE(open) << "no menu took the focus on " << had.describe() << ": " << open.error();
  if (std::string_view(layout.locale) == "en") {
    EXPECT_EQ(focused_menu_item(*open), "Open in New Window");
  }
  ASSERT_EQ(s.key(kReturn), "");
  auto opened = s.settled([&](const atspi::Node& t) { return windows_of(t) > windows; });
  ASSERT_TRUE(opened) << "no window opened: " << opened.error();
  EXPECT_EQ(windows_of(*opened), windows + 1);
}

INSTANTIATE_TEST_SUITE_P(Layouts, MenusOverTheBus,
                         ::testing::Values(Layout{"Wide", "1280x800", "en"},
                                           Layout{"NarrowArabic", "480x800", "ar"}),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tickora

namespace tickora {
namespace {

// A text as a reader speaks it: without the marks that isolate its placeables' direction
// (U+2066 to U+2069).
std::string spoken(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 2) == "\xE2\x81" && i + 2 < text.size() &&
        static_cast<unsigned char>(text[i + 2]) >= 0xA6 &&
        static_cast<unsigned char>(text[i + 2]) <= 0xA9) {
      i += 2;
      continue;
    }
    out += text[i];
  }
  return out;
}

// A chart's description follows its range, and a reader hears the change: switching the range
// sends the price chart's new description as an event, and it gives the new range's figures.
TEST(ChartsOverTheBus, ARangeSwitchReachesTheReaderAsTheChartsNewDescription) {
  auto session =
      Session::start("en", "1280x800", "SPY", {"object:property-change:accessible-description"});
  ASSERT_TRUE(session) << session.error();
  Session& s = **session;
  ASSERT_EQ(s.step({{"op", "wait_for"}, {"id", "price_chart"}, {"timeout_secs", 50}}), "");
  const auto price_chart = [](const atspi::Node& n) {
    return n.role_name == "image" && n.name.starts_with("Price chart") && has_figure(n.description);
  };
  auto before = s.settled([&](const atspi::Node& t) { return find(t, price_chart) != nullptr; });
  ASSERT_TRUE(before) << before.error();
  const atspi::Node chart = *find(*before, price_chart);
  // The description opens with its range ("1Y: first ..."): the switch goes to another one.
  const std::string said = spoken(chart.description);
  const std::string range = said.substr(0, said.find(':'));
  const std::string next = range == "1M" ? "5Y" : "1M";
  ASSERT_EQ(s.press(role_and_name("toggle button", next), next.c_str()), "");

  const std::optional<atspi::Event> heard = s.registry().wait_for_event(
      [&](const atspi::Event& e) {
        return e.member == "PropertyChange" && e.detail == "accessible-description" &&
               e.source == chart.ref && e.text != chart.description;
      },
      std::chrono::seconds(60));
  ASSERT_TRUE(heard) << "no description change of " << chart.describe() << " reached the bus";
  EXPECT_TRUE(spoken(heard->text).starts_with(next + ":")) << heard->text;
  EXPECT_TRUE(has_figure(heard->text)) << heard->text;
  // What the reader heard is what the chart now says.
  auto after = s.settled([&](const atspi::Node& t) {
    const atspi::Node* now = find(t, [&](const atspi::Node& n) { return n.ref == chart.ref; });
    return now != nullptr && spoken(now->description).starts_with(next + ":");
  });
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ(find(*after, [&](const atspi::Node& n) { return n.ref == chart.ref; })->description,
            heard->text);
}

}  // namespace
}  // namespace tickora

namespace tickora {
namespace {

struct DropDownCase {
  const char* name;
  const char* locale;
  const char* window;
  const char* route;
  const char* shown;
  const char* picker;  // its element id
  std::vector<Act> reach;
};

void PrintTo(const DropDownCase& c, std::ostream* out) {
  *out << c.name;
}

class DropDownsOverTheBus : public ::testing::TestWithParam<DropDownCase> {};

const atspi::Node* drop_down_of(const atspi::Node& tree) {
  return find(tree, [](const atspi::Node& n) { return n.role_name == "combo box"; });
}

// The choice a closed drop-down carries, on itself and on its button (the focus stop), which
// must agree; empty when they do not.
std::string carried_choice(const atspi::Node& tree) {
  const atspi::Node* box = drop_down_of(tree);
  if (box == nullptr || drop_down_open(tree)) return {};
  const atspi::Node* button = find(*box, [](const atspi::Node& n) { return focusable(n); });
  if (button == nullptr || button->description != box->description) return {};
  return box->description;
}

// A closed drop-down tells a reader its choice without being opened: the description of the
// drop-down and its button is the chosen option's text, and it follows a new choice.
TEST_P(DropDownsOverTheBus, AClosedDropDownCarriesItsChoice) {
  const DropDownCase& c = GetParam();
  auto session = Session::start(c.locale, c.window, c.route);
  ASSERT_TRUE(session) << session.error();
  Session& s = **session;
  ASSERT_EQ(s.step({{"op", "wait_for"}, {"id", c.shown}, {"timeout_secs", 50}}), "");
  for (const Act& act : c.reach) ASSERT_EQ(act(s), "");

  std::vector<std::string> heard;
  for (int index : {1, 0}) {
    ASSERT_EQ(s.step({{"op", "select"}, {"id", c.picker}, {"index", index}}), "");
    auto tree = s.settled([&](const atspi::Node& t) {
      const std::string now = carried_choice(t);
      return !now.empty() && std::ranges::find(heard, now) == heard.end();
    });
    ASSERT_TRUE(tree) << "choice " << index << ": " << tree.error();
    heard.push_back(carried_choice(*tree));
  }
  // What it carries is the text of the option chosen, as the open list names it.
  ASSERT_EQ(open_drop_down(c.picker)(s), "");
  auto open = s.settled(drop_down_open);
  ASSERT_TRUE(open) << open.error();
  for (const std::string& choice : heard) {
    EXPECT_NE(find(*open, [&](const atspi::Node& n) { return option(n) && n.name == choice; }),
              nullptr)
        << "no option reads \"" << choice << "\"";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pickers, DropDownsOverTheBus,
    ::testing::Values(
        DropDownCase{"SortWide", "en", "1280x800", "watchlist", "wl_row:SPY", "sort_picker", {}},
        DropDownCase{
            "SortNarrowArabic", "ar", "480x800", "watchlist", "wl_row:SPY", "sort_picker", {}},
        DropDownCase{"LanguageWide",
                     "en",
                     "1280x800",
                     "settings",
                     "settings_about",
                     "language_picker",
                     {tap("prefs_group:general"), wait_for("language_picker")}}),
    [](const ::testing::TestParamInfo<DropDownCase>& info) {
      return std::string(info.param.name);
    });

}  // namespace
}  // namespace tickora
