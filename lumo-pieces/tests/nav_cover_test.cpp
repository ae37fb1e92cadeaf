// The cover on a recording renderer: content that follows the presented key, the toolkit's own
// dismissal and back events, and the routes of a routable cover, which go to the most recently
// presented cover and what it shows before the window below.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "lumo/core/app/ambient.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/core/piece_props.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/nav/cover.hpp"
#include "lumo/pieces/nav/stack.hpp"
#include "lumo/pieces/toolbar.hpp"
#include "lumo/reactive/diagnostics.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::pieces {
namespace nav_cover_test {
namespace {

using core::testing::FakeWidget;
using core::testing::TreeHarness;
using Key = std::optional<std::string>;
using Path = std::vector<std::string>;

void collect_texts(const FakeWidget* w, std::vector<std::string>& out) {
  if (const auto* props = w->props_as<core::LabelProps>()) out.push_back(props->text);
  for (const auto& child : w->children) collect_texts(child.get(), out);
}

// A cover whose content for key k is the label "cover k".
struct CoverWorld {
  TreeHarness h{800, 600};
  reactive::Signal<Key> key = reactive::Signal<Key>::create(std::nullopt);
  NodeId cover;

  CoverWorld() { core::nav::reset_navigation(); }
  ~CoverWorld() { core::nav::reset_navigation(); }

  NavCoverSpec spec(bool routable = false) const {
    return NavCoverSpec{
        .content =
            [](const std::string& k) { return boxed(Label::plain(TextValue("cover " + k))); },
        .presented = key,
        .flag2 = 1,
        .routable = routable};
  }
  void mount(NavCoverSpec s) {
    cover = NavCover::mount(std::move(s), h.root());
    reactive::Runtime::drain();
  }
  void present(Key k) {
    key.set(std::move(k));
    reactive::Runtime::drain();
  }
  void event(core::EventPayload payload) {
    core::dispatch_event(cover.bits(), std::move(payload));
    reactive::Runtime::drain();
  }
  [[nodiscard]] std::vector<std::string> texts() const {
    std::vector<std::string> out;
    collect_texts(h.root_widget(), out);
    return out;
  }
  // The last show or hide the cover node was sent.
  [[nodiscard]] std::optional<core::CoverUpdate::Action> last_update() const {
    const FakeWidget* w = h.widget(cover);
    if (w == nullptr) return std::nullopt;
    const auto* update = w->props_as<core::CoverUpdate>();
    return update ? std::optional(update->action) : std::nullopt;
  }
};

TEST(NavCover, ContentFollowsThePresentedKeyAndTheSameKeyBuildsOnce) {
  CoverWorld w;
  w.mount(w.spec());
  EXPECT_TRUE(w.texts().empty());
  EXPECT_EQ(w.last_update(), std::nullopt);  // nothing shown at mount
  const reactive::RuntimeInfo start = reactive::inspect_runtime();
  struct Step {
    Key key;
    std::uint64_t built, disposed;
    std::vector<std::string> texts;
    std::optional<core::CoverUpdate::Action> update;
  };
  using A = core::CoverUpdate::Action;
  const Step steps[] = {
      {"AAPL", 1, 0, {"cover AAPL"}, A::Present},
      {"AAPL", 0, 0, {"cover AAPL"}, A::Present},  // presented again: nothing rebuilt
      {"MSFT", 1, 1, {"cover MSFT"}, A::Present},  // another key replaces the content
      {std::nullopt, 0, 1, {}, A::Dismiss},
      {std::nullopt, 0, 0, {}, A::Dismiss},
      {"", 1, 0, {"cover "}, A::Present},  // an empty key is a key like any other
      {std::nullopt, 0, 1, {}, A::Dismiss},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.key.value_or("(none)"));
    const NavCoverCounters before = nav_cover_counters();
    w.present(s.key);
    EXPECT_EQ(nav_cover_counters().contents_built - before.contents_built, s.built);
    EXPECT_EQ(nav_cover_counters().contents_disposed - before.contents_disposed, s.disposed);
    EXPECT_EQ(w.texts(), s.texts);
    EXPECT_EQ(w.last_update(), s.update);
  }
  const reactive::RuntimeInfo end = reactive::inspect_runtime();
  EXPECT_EQ(end.owners, start.owners);
  EXPECT_EQ(end.nodes, start.nodes);
}

TEST(NavCover, TheToolkitsDismissalAndBackEventsClearTheKeyUnlessNothingIsShown) {
  CoverWorld w;
  w.mount(w.spec());
  w.present("a");
  // The toolkit took the cover away: the content goes and the key is cleared, so presenting the
  // same key shows it again.
  const NavCoverCounters before = nav_cover_counters();
  w.event(core::ev::CoverDismissed{});
  EXPECT_EQ(w.key.get_untracked(), std::nullopt);
  EXPECT_TRUE(w.texts().empty());
  EXPECT_EQ(nav_cover_counters().contents_disposed - before.contents_disposed, 1u);
  w.present("a");
  EXPECT_EQ(w.texts(), std::vector<std::string>{"cover a"});
  // Escape on the cover arrives as a back event.
  w.event(core::ev::BackRequested{core::BackSource::EscapeKey});
  EXPECT_EQ(w.key.get_untracked(), std::nullopt);
  EXPECT_EQ(w.last_update(), core::CoverUpdate::Action::Dismiss);
  // A late dismissal of a cover already hidden changes nothing.
  w.event(core::ev::CoverDismissed{});
  w.event(core::ev::BackRequested{core::BackSource::EscapeKey});
  EXPECT_EQ(w.key.get_untracked(), std::nullopt);
  EXPECT_TRUE(w.texts().empty());
}

TEST(NavCover, ARoutableCoverIsPresentedByASegmentAndDismissedByBack) {
  CoverWorld w;
  w.mount(w.spec(/*routable=*/true));
  EXPECT_EQ(core::nav::current_route(), "");
  EXPECT_TRUE(core::nav::open_route("AAPL"));
  EXPECT_EQ(w.key.get_untracked(), Key("AAPL"));
  EXPECT_EQ(w.texts(), std::vector<std::string>{"cover AAPL"});
  EXPECT_EQ(core::nav::current_route(), "AAPL");
  EXPECT_TRUE(core::nav::navigate_back());
  EXPECT_EQ(w.key.get_untracked(), std::nullopt);
  EXPECT_TRUE(w.texts().empty());
  // Back on a dismissed cover answers false and changes nothing.
  EXPECT_FALSE(core::nav::navigate_back());
  EXPECT_EQ(w.key.get_untracked(), std::nullopt);
  EXPECT_EQ(nav_cover_counters().contents_built, nav_cover_counters().contents_disposed);
  // The root route dismisses the cover rather than presenting an empty key.
  w.present("MSFT");
  EXPECT_TRUE(core::nav::open_route(""));
  EXPECT_EQ(w.key.get_untracked(), std::nullopt);
}

TEST(NavCover, BackGoesToWhatTheCoverShowsBeforeStacksMountedAfterIt) {
  CoverWorld w;
  auto inner = reactive::Signal<Path>::create(Path{});
  NavCoverSpec s = w.spec(/*routable=*/true);
  s.content = [inner](const std::string&) {
    return nav_stack(
        NavStack::create(inner, [] {
          return boxed(Label::plain(TextValue("in")));
        }).pages([](const std::string& p) { return boxed(Label::plain(TextValue("in " + p))); }));
  };
  w.mount(std::move(s));
  // A stack of the window below, registered after the cover and at the same depth.
  auto outer = reactive::Signal<Path>::create(Path{"o"});
  (void)build_boxed(
      nav_stack(NavStack::create(outer, [] { return boxed(Label::plain(TextValue("out"))); })),
      w.h.root());
  reactive::Runtime::drain();
  w.present("c");
  inner.set(Path{"p"});
  reactive::Runtime::drain();

  // The cover's own stack first, then the cover, and only then the stack below it.
  ASSERT_TRUE(core::nav::navigate_back());
  EXPECT_EQ(inner.get_untracked(), Path{});
  EXPECT_EQ(outer.get_untracked(), Path{"o"});
  EXPECT_EQ(w.key.get_untracked(), Key("c"));
  ASSERT_TRUE(core::nav::navigate_back());
  EXPECT_EQ(w.key.get_untracked(), std::nullopt);
  EXPECT_EQ(outer.get_untracked(), Path{"o"});
  ASSERT_TRUE(core::nav::navigate_back());
  EXPECT_EQ(outer.get_untracked(), Path{});
}

// The ids of the toolbar entries shown now, over every owner's bar.
std::vector<std::string> toolbar_ids() {
  reactive::Runtime::drain();
  std::vector<std::string> out;
  for (const core::toolbar::OwnerBar& b : core::toolbar::bars()) {
    for (const core::ToolbarEntry& e : b.entries) out.push_back(e.id);
  }
  std::ranges::sort(out);
  return out;
}

TEST(NavCover, ToolbarEntriesOfTheContentGoWithTheContent) {
  CoverWorld w;
  core::toolbar::reset_toolbar_state();
  NavCoverSpec s = w.spec();
  s.content = [](const std::string& k) {
    Toolbar::build(std::nullopt, ToolbarItem::new_button("close-" + k, "Close").into_list());
    return boxed(Label::plain(TextValue("cover " + k)));
  };
  w.mount(std::move(s));
  const std::pair<Key, std::vector<std::string>> cases[] = {
      {"a", {"close-a"}},
      {"b", {"close-b"}},  // the replaced content's entries go with it
      {std::nullopt, {}},
  };
  for (const auto& [key, shown] : cases) {
    SCOPED_TRACE(key.value_or("(none)"));
    w.present(key);
    EXPECT_EQ(toolbar_ids(), shown);
  }
  core::toolbar::reset_toolbar_state();
}

// A sheet asked of a renderer without sheets is drawn by the cover: the content on a panel over a
// transparent cover (the scrim is the sheet's own), except in a compact window, where it fills
// the cover and the application's colour goes behind it.
TEST(NavCover, ASheetWithoutNativeSheetsIsDrawnWithNestedContainers) {
  struct Case {
    const char* name;
    core::SizeClass horizontal;
    bool sheet;
    std::array<double, 4> behind;
  };
  const Case cases[] = {{"wide", core::SizeClass::Expanded, true, {0, 0, 0, 0}},
                        {"compact", core::SizeClass::Compact, false, {0.1, 0.2, 0.3, 0.5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoverWorld w;
    ASSERT_EQ(core::tree::capability(core::Cap::CoverSheet), core::SupportLevel::Unsupported);
    core::ambient::set(w.h.root(), core::SizeClass::Medium, c.horizontal);
    std::vector<std::string> asked;
    NavCoverSpec spec = w.spec();
    spec.background = [&asked](const std::string& k) -> std::optional<core::Color> {
      asked.push_back(k);
      return core::Color{0.1, 0.2, 0.3, 0.5};
    };
    spec.flag1 = 1;
    spec.flag2 = 0;
    w.mount(std::move(spec));
    w.present("a");
    EXPECT_EQ(w.texts(), std::vector<std::string>{"cover a"});
    const FakeWidget* cover = w.h.widget(w.cover);
    ASSERT_NE(cover, nullptr);
    const auto* update = cover->props_as<core::CoverUpdate>();
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->background, std::optional(c.behind));
    EXPECT_EQ(asked.empty(), c.sheet) << "a drawn sheet asks for no colour";
    ASSERT_EQ(cover->children.size(), 1u);
    const FakeWidget* outer = cover->children[0].get();
    if (c.sheet) {
      // The sheet: a scrim and a rounded panel holding the content.
      ASSERT_EQ(outer->children.size(), 2u);
      const auto* scrim = outer->children[0]->props_as<core::ContainerProps>();
      const auto* panel = outer->children[1]->props_as<core::ContainerProps>();
      ASSERT_TRUE(scrim && panel);
      EXPECT_EQ(scrim->background, std::optional(core::Color{0, 0, 0, 0.32}));
      EXPECT_EQ(panel->corner_radius, 12);
      std::vector<std::string> on_panel;
      collect_texts(outer->children[1].get(), on_panel);
      EXPECT_EQ(on_panel, std::vector<std::string>{"cover a"});
    } else {
      EXPECT_EQ(outer->props_as<core::ContainerProps>(), nullptr) << "no sheet in a compact window";
    }
    // Dismissed and presented again, the content is built the same way, once.
    w.present(std::nullopt);
    EXPECT_TRUE(w.texts().empty());
    w.present("b");
    EXPECT_EQ(w.texts(), std::vector<std::string>{"cover b"});
  }
}

}  // namespace
}  // namespace nav_cover_test
}  // namespace lumo::pieces
