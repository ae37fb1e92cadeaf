// The route-driven navigation stack on a recording renderer: pages that follow the path, what
// pushing and popping leaves behind, back with and without a guard, routes nested under a
// navigation piece's row, and the saved route.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "lumo/core/app/ambient.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/nav/piece.hpp"
#include "lumo/pieces/nav/stack.hpp"
#include "lumo/pieces/toolbar.hpp"
#include "lumo/reactive/diagnostics.hpp"
#include "lumo/reactive/runtime.hpp"
#include "memory_route_store.hpp"

namespace lumo::pieces {
namespace nav_stack_test {
namespace {

using core::testing::FakeWidget;
using core::testing::TreeHarness;
using Path = std::vector<std::string>;

void collect_texts(const FakeWidget* w, std::vector<std::string>& out) {
  if (const auto* props = w->props_as<core::LabelProps>()) out.push_back(props->text);
  for (const auto& child : w->children) collect_texts(child.get(), out);
}

// Widgets under a widget, itself included.
std::size_t widget_count(const FakeWidget* w) {
  std::size_t n = 1;
  for (const auto& child : w->children) n += widget_count(child.get());
  return n;
}

// A stack whose root is the label "root" and whose page of segment s is the label "page s".
struct StackWorld {
  TreeHarness h{800, 600};
  reactive::Signal<Path> path = reactive::Signal<Path>::create(Path{});
  NodeId nav;

  StackWorld() { core::nav::reset_navigation(); }
  ~StackWorld() { core::nav::reset_navigation(); }

  static NavStack stack_of(reactive::Signal<Path> path) {
    return NavStack::create(path, [] { return boxed(Label::plain(TextValue("root"))); })
        .with_title("Symbols")
        .pages([](const std::string& s) { return boxed(Label::plain(TextValue("page " + s))); });
  }
  NavStack spec() const { return stack_of(path); }
  void mount(NavStack s) {
    nav = build_boxed(nav_stack(std::move(s)), h.root());
    reactive::Runtime::drain();
  }
  void go(Path p) {
    path.set(std::move(p));
    reactive::Runtime::drain();
  }
  void back_event(core::BackSource source) {
    core::dispatch_event(nav.bits(), core::ev::BackRequested{.source = source});
    reactive::Runtime::drain();
  }
  [[nodiscard]] std::vector<std::string> texts() const {
    std::vector<std::string> out;
    collect_texts(h.root_widget(), out);
    return out;
  }
  // The pages under the stack's node, the root first.
  [[nodiscard]] std::size_t pages() const { return core::tree::child_count(nav); }
  // Widgets the renderer made and has not unmounted.
  [[nodiscard]] std::ptrdiff_t live_widgets() {
    std::ptrdiff_t n = 0;
    for (const std::string& op : h.log().ops()) {
      if (op.starts_with("create_widget ") && !op.ends_with("-> none")) ++n;
      if (op.starts_with("unmount ")) --n;
    }
    return n;
  }
};

TEST(NavStack, PagesFollowThePathRebuildingOnlyAboveTheCommonPrefix) {
  StackWorld w;
  w.mount(w.spec());
  EXPECT_EQ(w.pages(), 1u);
  EXPECT_EQ(w.texts(), std::vector<std::string>{"root"});
  struct Step {
    Path path;
    std::uint64_t built, disposed, pops;
  };
  const Step steps[] = {
      {{"AAPL"}, 1, 0, 0},
      {{"AAPL", "MSFT", "IBM"}, 2, 0, 0},
      {{"AAPL", "ORCL"}, 1, 2, 2},  // two popped above "AAPL", one pushed
      {{"AAPL", "ORCL"}, 0, 0, 0},  // the same path again: nothing
      {{"IBM", "ORCL"}, 2, 2, 2},   // a new first segment rebuilds everything above the root
      {{}, 0, 2, 2},
      {{"X", "X", "X"}, 3, 0, 0},  // repeated segments are pages of their own
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.path.size() << " segments");
    const NavStackCounters before = nav_stack_counters();
    w.go(s.path);
    EXPECT_EQ(nav_stack_counters().pages_built - before.pages_built, s.built);
    EXPECT_EQ(nav_stack_counters().pages_disposed - before.pages_disposed, s.disposed);
    EXPECT_EQ(nav_stack_counters().pops_sent - before.pops_sent, s.pops);
    EXPECT_EQ(w.pages(), s.path.size() + 1);
    std::vector<std::string> expected{"root"};
    for (const std::string& seg : s.path) expected.push_back("page " + seg);
    EXPECT_EQ(w.texts(), expected);
  }
}

// A pushed page takes the size its host reports, whatever its content would like: its padded
// column, and the filling child in it, get the page's width less the padding. A row of content
// wider than the page widens the column and every filling sibling with it (a stack is as wide as
// its widest child), unless the row scrolls sideways, which keeps the column at the page's width.
TEST(NavStack, APushedPageTakesTheHostsWidthWhateverItsContentWants) {
  struct Case {
    const char* segment;
    double content;  // the width the row's content asks for
    bool scrolls;    // the row scrolls sideways
    double column;   // the column's width, and its filling child's
  };
  const Case cases[] = {
      {"narrow", 100, false, 438},
      {"wide_scrolls", 700, true, 438},
      {"wide", 700, false, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.segment);
    StackWorld w;
    NavStack spec = StackWorld::stack_of(w.path);
    spec.page_builder = [c](const std::string&) {
      auto row = Row(std::tuple{piece(Spacer{}).frame(Frame::of_size(c.content, 20))}, 8.0);
      PiecePtr line = c.scrolls ? boxed(std::move(row).scrolling()) : boxed(std::move(row));
      return boxed(
          piece(Column(
                    std::tuple{
                        std::move(line),
                        piece(Spacer{}).frame(Frame::of_height(10)).fill(true, false).id("filler")},
                    12.0))
              .id("column")
              .padding(16, 16, 16, 16)
              .fill(true, true));
    };
    w.mount(std::move(spec));
    w.go({c.segment});
    const std::optional<NodeId> filler = core::tree::find_by_element_id("filler");
    ASSERT_TRUE(filler.has_value());
    std::optional<NodeId> page;
    for (auto up = core::tree::parent_of(*filler); up && !page; up = core::tree::parent_of(*up)) {
      if (core::tree::kind_of(*up) == "lumo.nav_page") page = up;
    }
    ASSERT_TRUE(page.has_value());
    // The host's cell reports the room it gives the page.
    core::dispatch_event(page->bits(), core::ev::Resized{.width = 470, .height = 800});
    reactive::Runtime::drain();

    const std::optional<core::Rect> page_frame = core::tree::node_frame(*page);
    ASSERT_TRUE(page_frame.has_value());
    EXPECT_EQ(page_frame->width, 470);
    EXPECT_EQ(page_frame->height, 800);
    const std::optional<core::Rect> column =
        core::tree::node_frame(*core::tree::find_by_element_id("column"));
    ASSERT_TRUE(column.has_value());
    EXPECT_EQ(column->x, 16);
    EXPECT_EQ(column->width, c.column);
    EXPECT_EQ(core::tree::node_frame(*filler)->width, c.column);
  }
}

TEST(NavStack, PushingAndPoppingManyPagesLeavesNoNodesOwnersOrSignals) {
  StackWorld w;
  w.mount(w.spec());
  // One round first, so that every lazily made record exists before counting.
  w.go({"a", "b"});
  w.go({});
  const std::size_t widgets = widget_count(w.h.root_widget());
  const std::ptrdiff_t live = w.live_widgets();
  const reactive::RuntimeInfo start = reactive::inspect_runtime();
  Path deep;
  for (int i = 0; i < 60; ++i) {
    deep.push_back("s" + std::to_string(i));
    w.go(deep);
  }
  EXPECT_EQ(w.pages(), 61u);
  EXPECT_GE(widget_count(w.h.root_widget()), widgets + 120);  // a page and its label each
  for (int i = 0; i < 300; ++i) {
    w.go(i % 2 == 0 ? Path{"x", std::to_string(i)} : Path{std::to_string(i)});
  }
  // Back one page at a time, as the view does when the user goes back.
  w.go(deep);
  while (!w.path.get_untracked().empty()) w.back_event(core::BackSource::Popped);
  const reactive::RuntimeInfo end = reactive::inspect_runtime();
  EXPECT_EQ(w.pages(), 1u);
  EXPECT_EQ(widget_count(w.h.root_widget()), widgets);
  EXPECT_EQ(w.live_widgets(), live);
  EXPECT_EQ(end.nodes, start.nodes);
  EXPECT_EQ(end.owners, start.owners);
  EXPECT_EQ(w.texts(), std::vector<std::string>{"root"});
}

TEST(NavStack, BackPopsOnePageAndAGuardTakesTheRequestsTheViewDidNotDoItself) {
  {
    StackWorld w;
    w.mount(w.spec());
    w.go({"a", "b"});
    // The view popped the page itself: the stack follows without asking it to pop again.
    const NavStackCounters before = nav_stack_counters();
    w.back_event(core::BackSource::Popped);
    EXPECT_EQ(w.path.get_untracked(), Path{"a"});
    EXPECT_EQ(nav_stack_counters().pops_sent, before.pops_sent);
    EXPECT_EQ(w.pages(), 2u);
    // A back request the view did not act on: the stack pops the page in the view.
    w.back_event(core::BackSource::EscapeKey);
    EXPECT_EQ(w.path.get_untracked(), Path{});
    EXPECT_EQ(nav_stack_counters().pops_sent, before.pops_sent + 1);
    // At the root nothing happens, and the routes go back no further.
    w.back_event(core::BackSource::EscapeKey);
    w.back_event(core::BackSource::Popped);
    EXPECT_EQ(w.pages(), 1u);
    EXPECT_FALSE(core::nav::navigate_back());
  }
  {
    StackWorld w;
    std::optional<SharedFn<void()>> held;
    int asked = 0;
    w.mount(w.spec().guard_back([&](SharedFn<void()> pop) {
      ++asked;
      held = pop;
      return true;
    }));
    w.go({"a", "b"});
    w.back_event(core::BackSource::EscapeKey);
    EXPECT_TRUE(core::nav::navigate_back());
    reactive::Runtime::drain();
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(w.path.get_untracked(), (Path{"a", "b"}));
    // The guard pops later, through the action it was given.
    ASSERT_TRUE(held.has_value());
    (*held)();
    reactive::Runtime::drain();
    EXPECT_EQ(w.path.get_untracked(), Path{"a"});
    EXPECT_EQ(w.pages(), 2u);
    // A pop the view made by itself asks no guard.
    w.back_event(core::BackSource::Popped);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(w.path.get_untracked(), Path{});
  }
}

// A navigation piece whose row "symbols" shows a stack, and whose row "news" shows a label.
struct NestedWorld {
  TreeHarness h{800, 600};
  reactive::Signal<std::string> selection = reactive::Signal<std::string>::create("news");
  reactive::Signal<Path> path = reactive::Signal<Path>::create(Path{});
  std::shared_ptr<test::MemoryRouteStore> store = std::make_shared<test::MemoryRouteStore>();

  NestedWorld() {
    core::nav::reset_navigation();
    core::nav::set_route_store(store);
  }
  ~NestedWorld() {
    core::nav::set_route_store(nullptr);
    core::nav::reset_navigation();
  }
  void mount() {
    auto spec = NavSpec<std::string>::create(selection, NavPreference::Sidebar)
                    .title("Nav")
                    .row("news", "News", [] { return boxed(Label::plain(TextValue("news"))); })
                    .row("symbols", "Symbols", [path = path] {
                      return nav_stack(StackWorld::stack_of(path).persist("symbols"));
                    });
    core::ambient::set(h.root(), core::SizeClass::Medium, core::SizeClass::Expanded);
    (void)build_boxed(nav_piece(std::move(spec)), h.root());
    reactive::Runtime::drain();
  }
  bool open(const char* route) {
    const bool taken = core::nav::open_route(route);
    reactive::Runtime::drain();
    return taken;
  }
  [[nodiscard]] std::vector<std::string> texts() const {
    std::vector<std::string> out;
    collect_texts(h.root_widget(), out);
    return out;
  }
};

TEST(NavStack, NestedRoutesOpenPushedPagesAndRoundTrip) {
  NestedWorld w;
  w.mount();
  struct Case {
    const char* route;
    const char* row;
    Path path;
    const char* current;  // the current route afterwards
  };
  const Case cases[] = {
      // From another row: the row's page mounts its stack, which takes the pending segments.
      {"symbols/AAPL/MSFT", "symbols", {"AAPL", "MSFT"}, "symbols/AAPL/MSFT"},
      // On the row already: its stack goes back to its root, then takes the segments.
      {"symbols/IBM", "symbols", {"IBM"}, "symbols/IBM"},
      {"symbols/IBM/ORCL", "symbols", {"IBM", "ORCL"}, "symbols/IBM/ORCL"},
      // The root route: the innermost navigation that is not at its root goes there.
      {"", "symbols", {}, "symbols"},
      {"symbols/a%2Fb", "symbols", {"a/b"}, "symbols/a%2Fb"},  // a "/" inside stays one page
      {"news", "news", {}, "news"},
      {"symbols/Z", "symbols", {"Z"}, "symbols/Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route);
    EXPECT_TRUE(w.open(c.route));
    EXPECT_EQ(w.selection.get_untracked(), c.row);
    EXPECT_EQ(core::nav::current_route(), std::optional<std::string>(c.current));
    if (std::string(c.row) != "symbols") continue;
    EXPECT_EQ(w.path.get_untracked(), c.path);
    const std::vector<std::string> all = w.texts();
    EXPECT_NE(std::ranges::find(all, "root"), all.end());
    for (const std::string& seg : c.path) {
      EXPECT_NE(std::ranges::find(all, "page " + seg), all.end()) << seg;
    }
    EXPECT_EQ(w.store->saved["symbols"], core::nav::format_route(c.path));
  }
  // Back pops the stack's top page first; at the stack's root the routes go back no further.
  EXPECT_TRUE(w.open("symbols/A/B"));
  for (const char* expected : {"symbols/A", "symbols"}) {
    EXPECT_TRUE(core::nav::navigate_back());
    reactive::Runtime::drain();
    EXPECT_EQ(core::nav::current_route(), std::optional<std::string>(expected));
  }
  EXPECT_FALSE(core::nav::navigate_back());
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

TEST(NavStack, EachPagesToolbarShowsOnlyWhileItsPageIsTheShownOne) {
  StackWorld w;
  core::toolbar::reset_toolbar_state();
  w.mount(NavStack::create(w.path, [] { return boxed(Label::plain(TextValue("root"))); })
              .toolbar(ToolbarItem::new_button("add", "Add").into_list())
              .pages([](const std::string& s) {
                Toolbar::build(std::nullopt,
                               ToolbarItem::new_button("buy-" + s, "Buy").into_list());
                return boxed(Label::plain(TextValue("page " + s)));
              }));
  struct Case {
    Path path;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {{}, {"add"}},
      {{"AAPL"}, {"buy-AAPL"}},
      {{"AAPL", "MSFT"}, {"buy-MSFT"}},
      {{"AAPL"}, {"buy-AAPL"}},
      {{"IBM"}, {"buy-IBM"}},  // a popped page's entries go with its owner
      {{}, {"add"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path.size() << " pages");
    w.go(c.path);
    EXPECT_EQ(toolbar_ids(), c.shown);
  }
  core::toolbar::reset_toolbar_state();
}

TEST(NavStack, TheSavedRouteRestoresThePagesUnlessADeepLinkIsPending) {
  {
    StackWorld w;
    test::MemoryRouteStore* raw = nullptr;
    auto store = std::make_shared<test::MemoryRouteStore>();
    raw = store.get();
    core::nav::set_route_store(store);
    w.mount(w.spec().persist("s"));
    EXPECT_EQ(raw->saved["s"], "");  // the first path is saved at once
    w.go({"AAPL", "a/b"});
    EXPECT_EQ(raw->saved["s"], "AAPL/a%2Fb");
    core::nav::set_route_store(nullptr);
  }
  struct Case {
    const char* saved;
    bool deep_link;
    Path restored;
  };
  const Case cases[] = {
      {"AAPL/MSFT", false, {"AAPL", "MSFT"}},
      {"AAPL?tab=chart", false, {"AAPL"}},  // the query is ignored
      {"", false, {}},
      {"AAPL/MSFT", true, {"given"}},  // the link decides: the saved route stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.saved);
    auto store = std::make_shared<test::MemoryRouteStore>();
    store->saved["s"] = c.saved;
    StackWorld w;
    core::nav::set_route_store(store);
    if (c.deep_link) ::setenv("LUMO_DEEPLINK", "elsewhere", 1);
    w.path.set(Path{"given"});
    w.mount(w.spec().persist("s"));
    ::unsetenv("LUMO_DEEPLINK");
    EXPECT_EQ(w.path.get_untracked(), c.restored);
    EXPECT_EQ(w.pages(), c.restored.size() + 1);
    EXPECT_EQ(store->saved["s"],
              c.deep_link ? std::string(c.saved) : core::nav::format_route(c.restored));
    core::nav::set_route_store(nullptr);
  }
}

}  // namespace
}  // namespace nav_stack_test
}  // namespace lumo::pieces

namespace lumo::pieces {
namespace nav_stack_title_test {
namespace {

// The title a page node was last given.
std::string page_title(const core::testing::FakeWidget* w) {
  const auto* props = w ? w->props_as<core::NavPageProps>() : nullptr;
  return props ? props->title : std::string("(none)");
}

TEST(NavStackTitles, ComputedTitlesOfTheRootAndOfPushedPagesFollowTheirSignals) {
  core::testing::TreeHarness h{800, 600};
  core::nav::reset_navigation();
  auto path = reactive::Signal<std::vector<std::string>>::create({});
  auto name = reactive::Signal<std::string>::create("Symbols");
  auto price = reactive::Signal<std::string>::create("1.00");
  const NodeId nav = build_boxed(
      nav_stack(NavStack::create(path, [] { return boxed(Spacer{}); })
                    .with_title(SharedFn<std::string()>([name] { return name.get(); }))
                    .page_titles([price](const std::string& s) {
                      if (s == "fixed") return TextValue("Fixed title");
                      return TextValue(
                          SharedFn<std::string()>([price, s] { return s + " " + price.get(); }));
                    })),
      h.root());
  reactive::Runtime::drain();
  const auto page_at = [&](std::size_t i) -> const core::testing::FakeWidget* {
    const core::testing::FakeWidget* host = h.widget(nav);
    return host && i < host->children.size() ? host->children[i].get() : nullptr;
  };
  EXPECT_EQ(page_title(page_at(0)), "Symbols");
  name.set("Watchlist");
  reactive::Runtime::drain();
  EXPECT_EQ(page_title(page_at(0)), "Watchlist");

  path.set({"AAPL", "fixed"});
  reactive::Runtime::drain();
  EXPECT_EQ(page_title(page_at(1)), "AAPL 1.00");
  EXPECT_EQ(page_title(page_at(2)), "Fixed title");
  price.set("2.50");
  reactive::Runtime::drain();
  EXPECT_EQ(page_title(page_at(1)), "AAPL 2.50");
  // A popped page's title follows its signal no longer, and the others still do.
  path.set({});
  reactive::Runtime::drain();
  EXPECT_EQ(core::tree::child_count(nav), 1u);
  price.set("3.00");
  name.set("Quotes");
  reactive::Runtime::drain();
  EXPECT_EQ(page_title(page_at(0)), "Quotes");
  core::nav::reset_navigation();
}

}  // namespace
}  // namespace nav_stack_title_test
}  // namespace lumo::pieces
