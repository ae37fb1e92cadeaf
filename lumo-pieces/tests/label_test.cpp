/*
 * Tests labels and links without a window: each test builds a piece under a TreeHarness root, then
 * reads the fake widget's latest props and its count of applied props to see what was sent. Tests
 * that write a signal note that count after the build, write, drain the runtime and compare, so a
 * needless update fails as surely as a missing one. Link tests share a fixture that turns opened
 * routes and URLs into one list of strings. The markdown renderer, URL opener, link probe and
 * route handler are installed through free functions, so they are cleared again when a test is
 * done with them.
 */
#include "lumo/pieces/label.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "lumo/base/log.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::pieces {
namespace {

using core::testing::TreeHarness;
using reactive::Runtime;
using reactive::Signal;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Offsets count bytes and the end is exclusive, so run(0, 5) and run(5, 9) cover nine bytes
// without overlapping.
TextRun run(std::uint64_t start, std::uint64_t end) {
  TextRun r;
  r.start = start;
  r.end = end;
  return r;
}

TEST(LabelRuns, ValidationMessagesNameTheFirstFailingRun) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<TextRun> runs;
    std::optional<std::string> message;
  };
  // A nullopt message means the runs are accepted. In the last two texts the middle character
  // takes bytes 1 and 2, so the text has four bytes: 0..2 ends inside that character, while 1..4
  // starts and ends on character boundaries.
  const std::vector<Case> cases = {
      {"adjacent", "abcdefghi", {run(0, 5), run(5, 9)}, std::nullopt},
      {"overlap",
       "abcdefghi",
       {run(0, 5), run(4, 9)},
       "run 1 starts at 4 but the previous run ends at 5 — runs must be ascending and "
       "non-overlapping"},
      {"past end", "abcdefghi", {run(0, 10)}, "run 0 ends at 10 but the text is 9 bytes"},
      {"inverted", "abcdefghi", {run(6, 3)}, "run 0 has an inverted range 6..3"},
      {"split", "a\xc3\xa9z", {run(0, 2)}, "run 0 range 0..2 splits a multi-byte character"},
      {"to the end", "a\xc3\xa9z", {run(1, 4)}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(validate_runs(c.text, c.runs), c.message);
  }
}

// The fake renderer cuts the two asterisks and returns the four bytes "bold" with a run ending at
// 99. The label must drop the bad run but keep the rendered text, not fall back to the markdown
// source.
TEST(LabelRuns, InvalidMarkdownRunsGiveOneWarningAndPlainText) {
  TreeHarness h;
  set_markdown_renderer([](std::string_view md, const TextStyle&) {
    return StyledText{std::string(md.substr(2)), {run(0, 99)}};
  });
  // Capturing has to begin before the build, because that is when the runs are checked and the
  // warning is written.
  log::Capture capture;
  NodeId node = Label::plain("**bold").markdown_text().build(h.root());
  // The renderer would otherwise stay installed for later tests.
  set_markdown_renderer(nullptr);
  const auto* props = h.widget(node)->props_as<core::LabelProps>();
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(props->text, "bold");
  EXPECT_TRUE(props->runs.empty());
  auto records = capture.entries();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].target, "lumo_pieces::leaves");
  EXPECT_THAT(records[0].message, HasSubstr("label runs ignored — run 0 ends at 99"));
  EXPECT_THAT(records[0].message, HasSubstr("; the text renders unstyled"));
}

TEST(Label, AReactiveTextSendsOnlyChangedTextsAsPlainText) {
  TreeHarness h;
  auto name = Signal<std::string>::create("AAPL");
  NodeId node =
      Label::plain(SharedFn<std::string()>([name] { return name.get(); })).build(h.root());
  core::testing::FakeWidget* w = h.widget(node);
  // The build itself applies props, so later counts are measured from here.
  const std::size_t built = w->props_applied;
  name.set("AAPL");
  Runtime::drain();
  EXPECT_EQ(w->props_applied, built);
  name.set("MSFT");
  Runtime::drain();
  EXPECT_EQ(w->props_applied, built + 1);
  // A plain reactive text travels as the Text alternative of the update, not as Styled with an
  // empty run list.
  EXPECT_EQ(*w->props_as<core::LabelUpdate>(), core::LabelUpdate{core::LabelUpdate::Text{"MSFT"}});
  EXPECT_EQ(core::tree::node_value(node)->text, "MSFT");
}

// NaN compares unequal even to itself, so a colour holding one never matches the colour last sent
// and goes out on each run of the function.
TEST(Label, AReactiveColourWithANanComponentIsSentOnEveryRun) {
  TreeHarness h;
  auto red = Signal<double>::create(std::nan(""));
  auto tick = Signal<int>::create(0);
  Label label = Label::plain("x");
  // Reading tick makes the function run again without changing the colour, which separates "ran
  // again" from "has a new colour".
  label.color = SharedFn<Color()>([=] {
    tick.get();
    return Color{red.get(), 0, 0, 1};
  });
  NodeId node = std::move(label).build(h.root());
  core::testing::FakeWidget* w = h.widget(node);
  const std::size_t built = w->props_applied;
  tick.set(1);
  Runtime::drain();
  EXPECT_EQ(w->props_applied, built + 1);
  red.set(0.25);
  Runtime::drain();
  // The function runs once more but returns the same 0.25 red, now comparable, so the count stays
  // at built + 2.
  tick.set(2);
  Runtime::drain();
  EXPECT_EQ(w->props_applied, built + 2) << "an equal colour is not sent again";
}

TEST(Label, ABuilderColourReplacesAReactiveColourAndMakesNoBinding) {
  TreeHarness h;
  int calls = 0;
  Label label = Label::plain("x");
  label.color = SharedFn<Color()>([&calls] {
    ++calls;
    return Color{1, 0, 0, 1};
  });
  NodeId node = piece(std::move(label)).color(Color{0, 1, 0, 1}).build(h.root());
  // Zero calls shows that the reactive function was dropped before the build, not evaluated and
  // then overridden.
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(h.widget(node)->props_as<core::LabelProps>()->color, (Color{0, 1, 0, 1}));
}

// Routes reach the navigation model's route handlers; one handler here records what it is asked
// to show.
struct LinkRouting : ::testing::Test {
  void SetUp() override {
    core::nav::reset_navigation();
    core::nav::RouteHandler handler;
    // Returning true reports the route as handled. The "route " prefix keeps these entries apart
    // from the "url " ones in the shared list.
    handler.navigate = [this](const std::string& r) {
      opened.push_back("route " + r);
      return true;
    };
    handler.back = [] { return false; };
    handler.top_key = [] { return std::string(); };
    handler.accept_pending = [](const std::string&) { return false; };
    handler.segments = [] { return std::vector<std::string>{}; };
    handler.activation = [] { return std::uint64_t{0}; };
    handler.is_active = [] { return true; };
    (void)core::nav::register_route_handler(std::move(handler));
    set_url_opener([this](std::string u) { opened.push_back("url " + u); });
  }
  // The handler and the opener both capture this fixture, so they must be removed before it is
  // destroyed.
  void TearDown() override {
    core::nav::reset_navigation();
    set_url_opener(nullptr);
    set_link_support_probe(nullptr);
  }
  std::vector<std::string> opened;
};

// Seven links go in and four come out. A leading "#" is stripped and the rest is the route, so "#"
// alone opens the empty route. The mail scheme matches in any letter case and the URL is passed on
// unchanged. The empty link and the file and javascript schemes open nothing.
TEST_F(LinkRouting, RoutesGoToTheNavigationModelAndOnlyWebAndMailLinksLeave) {
  for (std::string_view link : {"#detail/AAPL", "#", "https://example.org/a", "MAILTO:x@y.z", "",
                                "file:///etc/passwd", "javascript:alert(1)"}) {
    open_link(link);
  }
  EXPECT_THAT(opened, ElementsAre("route detail", "route ", "url https://example.org/a",
                                  "url MAILTO:x@y.z"));
}

// The handler receives the target as written, with its "#", and takes the place of the default
// routing: nothing reaches the opened list.
TEST_F(LinkRouting, ALabelWithAnOnLinkHandlerGetsLinkEventsWithoutRuns) {
  TreeHarness h;
  std::vector<std::string> got;
  Label label = Label::plain("see docs");
  label.on_link = [&got](const std::string& t) { got.push_back(t); };
  NodeId node = std::move(label).build(h.root());
  core::dispatch_event(node.bits(), core::ev::LinkActivated{"#about"});
  EXPECT_THAT(got, ElementsAre("#about"));
  EXPECT_TRUE(opened.empty());
}

// The run must follow the text's length: it ends at 4 for "Docs" and at 6 for "Manual".
TEST_F(LinkRouting, AFullySupportedLinkIsOneLabelWithOneRunOverItsText) {
  TreeHarness h;
  set_link_support_probe([] { return core::SupportLevel::Native; });
  auto text = Signal<std::string>::create("Docs");
  NodeId node = Link{Label::plain(SharedFn<std::string()>([text] { return text.get(); })),
                     "https://example.org/"}
                    .build(h.root());
  const auto* props = h.widget(node)->props_as<core::LabelProps>();
  ASSERT_EQ(props->runs.size(), 1u);
  EXPECT_EQ(props->runs[0].link, "https://example.org/");
  EXPECT_EQ(props->runs[0].end, 4u);
  const std::size_t built = h.widget(node)->props_applied;
  text.set("Manual");
  Runtime::drain();
  EXPECT_EQ(h.widget(node)->props_applied, built + 1) << "one update per change";
  const auto* update = h.widget(node)->props_as<core::LabelUpdate>();
  // Styled carries text and runs together, so the new text is never paired with the old run's end
  // and one update is enough.
  const auto* styled = std::get_if<core::LabelUpdate::Styled>(&update->value);
  ASSERT_NE(styled, nullptr);
  EXPECT_EQ(styled->text, "Manual");
  ASSERT_EQ(styled->runs.size(), 1u);
  EXPECT_EQ(styled->runs[0].end, 6u);
  core::dispatch_event(node.bits(), core::ev::LinkActivated{"https://example.org/"});
  EXPECT_THAT(opened, ElementsAre("url https://example.org/"));
}

// With link runs unsupported, the whole label stands in for the link: the colour sits on the
// label, the role is Button, and a tap opens the target by the same routing as a link event.
TEST_F(LinkRouting, ElsewhereALinkIsATappableButtonInTheLinkColour) {
  TreeHarness h;
  set_link_support_probe([] { return core::SupportLevel::Unsupported; });
  NodeId node = Link{Label::plain("About"), "#about"}.build(h.root());
  EXPECT_EQ(h.widget(node)->props_as<core::LabelProps>()->color, (Color{0, 0.478, 1, 1}));
  EXPECT_EQ(core::tree::accessibility_of(node)->role, core::AccessibilityRole::Button);
  core::dispatch_event(node.bits(), core::ev::TappedAt{3, 3});
  EXPECT_THAT(opened, ElementsAre("route about"));
}

}  // namespace
}  // namespace lumo::pieces
