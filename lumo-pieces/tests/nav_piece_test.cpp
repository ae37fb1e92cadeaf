// The navigation piece on a recording renderer: the presentation choice, the pages it builds and
// tears down, the rows it shows, routes and the saved route, and outside data it must survive.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "lumo/core/app/ambient.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/core/structure_props.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/l10n/locale.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/pieces/builder.hpp"
#include "lumo/pieces/conditional.hpp"
#include "lumo/pieces/containers.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/nav/piece.hpp"
#include "lumo/pieces/toolbar.hpp"
#include "lumo/reactive/diagnostics.hpp"
#include "lumo/reactive/runtime.hpp"
#include "memory_route_store.hpp"
#include "updates_tap.hpp"

namespace lumo::pieces {
namespace {

using core::NavPresentation;
using core::testing::FakeWidget;
using core::testing::TreeHarness;
using enum core::SizeClass;

// ---- the presentation choice ----------------------------------------------------------------

TEST(NavPresentationChoice, FollowsTheRequestTheLevelsAndTheSizeClass) {
  using P = NavPresentation;
  using Pref = NavPreference;
  struct Case {
    std::optional<P> requested;
    Pref preferred;
    NavChoiceInputs in;
    P expected;
  };
  using L = core::SupportLevel;
  using C = core::SizeClass;
  const NavChoiceInputs wide{.vertical = C::Medium, .horizontal = C::Expanded};
  const NavChoiceInputs medium{.vertical = C::Medium, .horizontal = C::Medium};
  const NavChoiceInputs compact{.vertical = C::Medium, .horizontal = C::Compact};
  const NavChoiceInputs unmeasured{};
  const NavChoiceInputs no_split{
      .split = L::Unsupported, .vertical = C::Medium, .horizontal = C::Expanded};
  const NavChoiceInputs no_tabs{
      .tabs = L::Unsupported, .vertical = C::Medium, .horizontal = C::Compact};
  const NavChoiceInputs no_adaptive{
      .adaptive = L::Unsupported, .vertical = C::Medium, .horizontal = C::Compact};
  const NavChoiceInputs fixed{
      .represent = L::Unsupported, .vertical = C::Medium, .horizontal = C::Compact};
  const NavChoiceInputs by_event{
      .represent = L::Emulated, .vertical = C::Medium, .horizontal = C::Expanded};
  const Case cases[] = {
      {std::nullopt, Pref::Automatic, wide, P::Sidebar},
      {std::nullopt, Pref::Automatic, medium, P::TabsMedium},
      {std::nullopt, Pref::Automatic, compact, P::Tabs},
      {std::nullopt, Pref::Automatic, unmeasured, P::Sidebar},
      {std::nullopt, Pref::Automatic, no_adaptive, P::Stack},
      {std::nullopt, Pref::Automatic, no_tabs, P::Stack},  // treated as preferring the sidebar
      {std::nullopt, Pref::Automatic, fixed, P::Sidebar},
      {std::nullopt, Pref::Automatic, by_event, P::Tabs},
      {std::nullopt, Pref::Sidebar, wide, P::Sidebar},
      {std::nullopt, Pref::Sidebar, compact, P::Stack},
      {std::nullopt, Pref::Sidebar, no_split, P::Stack},
      {std::nullopt, Pref::Tabs, wide, P::Tabs},
      {P::Sidebar, Pref::Tabs, no_split, P::Stack},
      {P::Tabs, Pref::Sidebar, no_tabs, P::Sidebar},
      {P::TabsMedium, Pref::Sidebar, wide, P::TabsMedium},
      {P::Stack, Pref::Sidebar, wide, P::Stack},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "preferred " << int(c.preferred) << " horizontal "
                                    << int(c.in.horizontal) << " split " << int(c.in.split));
    EXPECT_EQ(resolve_nav_presentation(c.requested, c.preferred, c.in), c.expected);
  }
}

// ---- a navigation on the recording renderer --------------------------------------------------

// Labels shown under a widget, depth first.
void collect_texts(const FakeWidget* w, std::vector<std::string>& out) {
  if (const auto* props = w->props_as<core::LabelProps>()) out.push_back(props->text);
  // A label whose text changed since it was made shows the new text.
  if (const auto* update = w->props_as<core::LabelUpdate>()) {
    if (const auto* text = std::get_if<core::LabelUpdate::Text>(&update->value)) {
      out.push_back(text->text);
    }
  }
  for (const auto& child : w->children) collect_texts(child.get(), out);
}

// A navigation of rows "a", "b", "c" (titles "A", "B", "C"), each page a label "page <id>".
struct NavWorld {
  TreeHarness h{800, 600};
  reactive::Signal<std::string> selection = reactive::Signal<std::string>::create(std::string());
  NodeId outer;

  // The page's label carries the element id "page_<id>", so that a test finds its node.
  static PageBuilder label_page(std::string id) {
    return PageBuilder([id] {
      return boxed(PieceBuilder(Label::plain(TextValue("page " + id))).element_id("page_" + id));
    });
  }
  NavSpec<std::string> spec(std::vector<std::string> ids = {"a", "b", "c"},
                            NavPreference preferred = NavPreference::Automatic) {
    auto spec = NavSpec<std::string>::create(selection, preferred).title("Nav");
    for (const std::string& id : ids) {
      std::string title = id;
      for (char& ch : title) ch = static_cast<char>(std::toupper(ch));
      spec = std::move(spec).row(id, title, label_page(id));
    }
    return spec;
  }
  void mount(NavSpec<std::string> s) {
    outer = build_boxed(nav_piece(std::move(s)), h.root());
    reactive::Runtime::drain();
  }
  [[nodiscard]] NodeId nav() const { return *core::tree::find_by_element_id("nav"); }
  [[nodiscard]] std::optional<NodeId> menu() const {
    return core::tree::find_by_element_id("nav_menu");
  }
  [[nodiscard]] std::vector<std::string> texts() const {
    std::vector<std::string> out;
    collect_texts(h.root_widget(), out);
    return out;
  }
  [[nodiscard]] bool shows(const std::string& text) const {
    const auto all = texts();
    return std::ranges::find(all, text) != all.end();
  }
  void select_row(std::int64_t index) {
    core::dispatch_event(menu()->bits(), core::ev::Selected{.selected = index});
    reactive::Runtime::drain();
  }
};

// The presentation of the nav node built last.
NavPresentation created_with(NavWorld&) {
  return nav_counters().last_host;
}

TEST(NavPiece, SidebarShowsTheRowsAndTheFirstRowsPage) {
  NavWorld w;
  core::ambient::set(w.h.root(), Medium, Expanded);
  w.mount(w.spec());
  ASSERT_TRUE(w.menu().has_value());
  const auto* menu = w.h.widget(*w.menu())->props_as<core::NavMenuProps>();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->rows.size(), 3u);
  EXPECT_EQ(menu->rows[1].title, "B");
  EXPECT_EQ(w.selection.get_untracked(), "a");
  EXPECT_TRUE(w.shows("page a"));
  EXPECT_FALSE(w.shows("page b"));
  // The nav node holds the sidebar page and the content page.
  EXPECT_EQ(core::tree::child_count(w.nav()), 2u);
}

// The rows take the whole height of the sidebar column below its header, however many rows
// there are: a list taller than its natural 120 points and one of 900 points both get what the
// header leaves, so no row is cut off below the list's end while the column goes on.
TEST(NavPiece, SidebarRowsTakeTheColumnsHeightBelowTheHeader) {
  for (const double natural : {120.0, 900.0}) {
    SCOPED_TRACE(natural);
    NavWorld w;
    w.h.log().set_kind_size("lumo.nav_menu",
                            [natural](core::Proposal) { return core::Size{240, natural}; });
    core::ambient::set(w.h.root(), Medium, Expanded);
    w.mount(
        w.spec().with_header([] { return boxed(piece(Spacer{}).frame(Frame::of_size(240, 60))); }));
    ASSERT_TRUE(w.menu().has_value());
    std::optional<NodeId> side;
    for (auto up = core::tree::parent_of(*w.menu()); up && !side; up = core::tree::parent_of(*up)) {
      if (core::tree::kind_of(*up) == "lumo.nav_page") side = up;
    }
    ASSERT_TRUE(side.has_value());
    // The split view's sidebar cell reports its size.
    core::dispatch_event(side->bits(), core::ev::Resized{.width = 240, .height = 600});
    reactive::Runtime::drain();
    const std::optional<core::Rect> menu = core::tree::node_frame(*w.menu());
    ASSERT_TRUE(menu.has_value());
    EXPECT_EQ(menu->width, 240);
    EXPECT_EQ(menu->height, 600 - 60 - 4);  // below the header and the column's spacing
  }
}

TEST(NavPiece, SelectingARowBuildsExactlyItsPageAndDisposesTheLastOne) {
  NavWorld w;
  core::ambient::set(w.h.root(), Medium, Expanded);
  w.mount(w.spec());
  const NavCounters before = nav_counters();
  w.select_row(2);
  EXPECT_EQ(w.selection.get_untracked(), "c");
  EXPECT_EQ(nav_counters().pages_built - before.pages_built, 1u);
  EXPECT_EQ(nav_counters().pages_disposed - before.pages_disposed, 1u);
  EXPECT_TRUE(w.shows("page c"));
  EXPECT_FALSE(w.shows("page a"));
  // Writing the key it already holds builds nothing.
  w.selection.set("c");
  reactive::Runtime::drain();
  EXPECT_EQ(nav_counters().pages_built - before.pages_built, 1u);
}

// A row's page in the sidebar starts at the size the host last gave the content column, so that
// its content is laid out once, at the width it is shown at (a chart on it drawn once), rather
// than first at the page's own minimum and again when the host's size for the new page arrives.
TEST(NavPiece, ANewContentPageIsLaidOutAtTheColumnsSizeFromTheStart) {
  NavWorld w;
  core::ambient::set(w.h.root(), Medium, Expanded);
  w.mount(w.spec());
  const auto page_of = [](const char* id) {
    std::optional<NodeId> page;
    for (auto up = core::tree::parent_of(*core::tree::find_by_element_id(id)); up && !page;
         up = core::tree::parent_of(*up)) {
      if (core::tree::kind_of(*up) == "lumo.nav_page") page = up;
    }
    return page;
  };
  const std::optional<NodeId> first = page_of("page_a");
  ASSERT_TRUE(first.has_value());
  // The split view's content cell reports its size to the page on view.
  core::dispatch_event(first->bits(), core::ev::Resized{.width = 560, .height = 400});
  reactive::Runtime::drain();
  ASSERT_EQ(core::tree::node_frame(*core::tree::find_by_element_id("page_a"))->width, 560);

  w.select_row(1);
  core::tree::relayout();  // the layout pass the toolkit runs before it draws
  ASSERT_TRUE(w.shows("page b"));
  const std::optional<NodeId> second = page_of("page_b");
  ASSERT_TRUE(second.has_value());
  EXPECT_NE(*second, *first);
  const std::optional<core::Rect> frame =
      core::tree::node_frame(*core::tree::find_by_element_id("page_b"));
  ASSERT_TRUE(frame.has_value());
  EXPECT_EQ(frame->width, 560);
  EXPECT_EQ(frame->height, 400);
}

TEST(NavPiece, AThousandPagesLeaveNoNodesOwnersOrSignalsBehind) {
  NavWorld w;
  core::ambient::set(w.h.root(), Medium, Expanded);
  w.mount(w.spec());
  // One round first, so that every lazily made record exists before counting.
  w.selection.set("b");
  reactive::Runtime::drain();
  w.selection.set("a");
  reactive::Runtime::drain();
  const std::size_t tree_nodes = core::tree::all_nodes().size();
  const reactive::RuntimeInfo start = reactive::inspect_runtime();
  const char* keys[] = {"b", "c", "a"};
  for (int i = 0; i < 1000; ++i) {
    w.selection.set(keys[i % 3]);
    reactive::Runtime::drain();
  }
  w.selection.set("a");
  reactive::Runtime::drain();
  const reactive::RuntimeInfo end = reactive::inspect_runtime();
  EXPECT_EQ(core::tree::all_nodes().size(), tree_nodes);
  EXPECT_EQ(end.nodes, start.nodes);
  EXPECT_EQ(end.owners, start.owners);
  EXPECT_TRUE(w.shows("page a"));
}

TEST(NavPiece, TheWindowsSizeClassSwitchesThePresentationKeepingTheSelection) {
  NavWorld w;
  core::ambient::set(w.h.root(), Medium, Expanded);
  w.mount(w.spec());
  w.select_row(1);
  struct Step {
    core::SizeClass horizontal;
    NavPresentation expected;
    std::size_t pages;  // page nodes under the nav node
  };
  const Step steps[] = {{Compact, NavPresentation::Tabs, 3},
                        {Medium, NavPresentation::TabsMedium, 3},
                        {Expanded, NavPresentation::Sidebar, 2}};
  for (const Step& s : steps) {
    SCOPED_TRACE(int(s.horizontal));
    core::ambient::set(w.h.root(), Medium, s.horizontal);
    reactive::Runtime::drain();
    EXPECT_EQ(created_with(w), s.expected);
    EXPECT_EQ(core::tree::child_count(w.nav()), s.pages);
    EXPECT_EQ(w.selection.get_untracked(), "b");
    EXPECT_TRUE(w.shows("page b"));
  }
}

// The node of the label on the page of row `id`, while that page exists.
std::optional<NodeId> page_label(const std::string& id) {
  return core::tree::find_by_element_id("page_" + id);
}

// A presentation switch keeps the pages the new presentation still shows: between the rows beside
// the pages and the stack the page on view moves whole, built once; the tabs keep it and build
// only the other rows' pages; leaving them keeps only the page on view.
TEST(NavPiece, APresentationSwitchKeepsThePagesItStillShows) {
  using P = NavPresentation;
  struct Step {
    core::SizeClass horizontal;
    P expected;
    std::uint64_t built, disposed;  // page bodies, in this step
    std::size_t pages;              // page nodes under the nav node
  };
  struct Case {
    const char* name;
    NavPreference preferred;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"sidebar and stack",
       NavPreference::Sidebar,
       {{Compact, P::Stack, 0, 0, 2},
        {Expanded, P::Sidebar, 0, 0, 2},
        {Compact, P::Stack, 0, 0, 2}}},
      {"sidebar and tabs",
       NavPreference::Automatic,
       {{Compact, P::Tabs, 2, 0, 3},
        {Medium, P::TabsMedium, 0, 0, 3},
        {Expanded, P::Sidebar, 0, 2, 2},
        {Medium, P::TabsMedium, 2, 0, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavWorld w;
    core::ambient::set(w.h.root(), Medium, Expanded);
    w.mount(w.spec({"a", "b", "c"}, c.preferred));
    w.select_row(1);
    const std::optional<NodeId> page_b = page_label("b");
    ASSERT_TRUE(page_b.has_value());
    for (const Step& s : c.steps) {
      SCOPED_TRACE(int(s.horizontal));
      const NavCounters before = nav_counters();
      core::ambient::set(w.h.root(), Medium, s.horizontal);
      reactive::Runtime::drain();
      EXPECT_EQ(created_with(w), s.expected);
      EXPECT_EQ(nav_counters().pages_built - before.pages_built, s.built);
      EXPECT_EQ(nav_counters().pages_disposed - before.pages_disposed, s.disposed);
      EXPECT_EQ(core::tree::child_count(w.nav()), s.pages);
      EXPECT_EQ(w.selection.get_untracked(), "b");
      EXPECT_EQ(page_label("b"), page_b) << "the same page, not one built again";
      EXPECT_EQ(nav_counters().hosts_built - before.hosts_built, 0u);
    }
  }
}

// Back from a row's page in the stack leaves nothing selected: a wider window then shows the first
// row's page, not the page left.
TEST(NavPiece, APageLeftWithBackInTheStackStaysLeftWhenTheWindowWidens) {
  NavWorld w;
  core::ambient::set(w.h.root(), Medium, Expanded);
  w.mount(w.spec({"a", "b", "c"}, NavPreference::Sidebar));
  w.select_row(2);
  core::ambient::set(w.h.root(), Medium, Compact);
  reactive::Runtime::drain();
  ASSERT_EQ(created_with(w), NavPresentation::Stack);
  ASSERT_TRUE(w.shows("page c"));
  core::dispatch_event(w.nav().bits(), core::ev::BackRequested{.source = core::BackSource::Popped});
  reactive::Runtime::drain();
  EXPECT_EQ(w.selection.get_untracked(), "");
  EXPECT_FALSE(w.shows("page c"));
  core::ambient::set(w.h.root(), Medium, Expanded);
  reactive::Runtime::drain();
  EXPECT_EQ(created_with(w), NavPresentation::Sidebar);
  EXPECT_EQ(w.selection.get_untracked(), "a");
  EXPECT_TRUE(w.shows("page a"));
  EXPECT_FALSE(w.shows("page c"));
}

// In the tabs, rows that come get a page each and rows that go take only theirs; the other pages
// stay as they are, and rows that trade places reorder the node's pages without building any.
TEST(NavPiece, RowsThatComeOrGoInTheTabsBuildOrTearDownOnlyTheirPages) {
  NavWorld w;
  core::ambient::set(w.h.root(), Medium, Compact);
  auto extra = reactive::Signal<std::vector<std::string>>::create({"x"});
  auto spec = w.spec().group([extra] {
    std::vector<NavRowSpec<std::string>> rows;
    for (const std::string& id : extra.get()) {
      NavRowSpec<std::string> row = nav_row(id, TextValue(id));
      row.page = NavWorld::label_page(id);
      rows.push_back(std::move(row));
    }
    return rows;
  });
  w.mount(std::move(spec).present(NavPresentation::Tabs));
  w.selection.set("b");
  reactive::Runtime::drain();
  const std::optional<NodeId> page_a = page_label("a");
  const std::optional<NodeId> page_x = page_label("x");
  ASSERT_TRUE(page_a && page_x);
  struct Step {
    std::vector<std::string> rows;
    std::uint64_t built, disposed;
    std::vector<std::vector<std::uint64_t>> orders;  // the Reorder commands sent
  };
  const Step steps[] = {
      {{"x", "y"}, 1, 0, {}},
      {{"y", "x"}, 0, 0, {{0, 1, 2, 4, 3}}},
      {{"y"}, 0, 1, {}},
      {{}, 0, 1, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.rows.size());
    const NavCounters before = nav_counters();
    test::UpdateTap tap(w.h, w.nav());
    extra.set(s.rows);
    reactive::Runtime::drain();
    EXPECT_EQ(nav_counters().pages_built - before.pages_built, s.built);
    EXPECT_EQ(nav_counters().pages_disposed - before.pages_disposed, s.disposed);
    EXPECT_EQ(core::tree::child_count(w.nav()), 3 + s.rows.size());
    std::vector<std::vector<std::uint64_t>> orders;
    for (const core::NavCommand& command : tap.of<core::NavCommand>()) {
      if (const auto* r = std::get_if<core::NavCommand::Reorder>(&command.value)) {
        orders.push_back(r->order);
      }
    }
    EXPECT_EQ(orders, s.orders);
    EXPECT_EQ(page_label("a"), page_a);
    if (std::ranges::contains(s.rows, "x")) {
      EXPECT_EQ(page_label("x"), page_x);
    }
    EXPECT_EQ(w.selection.get_untracked(), "b");
  }
}

// A selected row that leaves the rows takes its page with it and the first row is selected, unless
// the description knows its key; the stack, which starts at its rows, selects nothing.
TEST(NavPiece, ASelectedRowThatLeavesIsReplacedByTheFirstRow) {
  struct Case {
    const char* name;
    std::optional<NavPresentation> presentation;
    bool known;
    std::string selected_after;
    const char* page_after;  // the page shown, or none
  };
  const Case cases[] = {
      {"sidebar", std::nullopt, false, "a", "page a"},
      {"sidebar, a known key", std::nullopt, true, "x", "page x"},
      {"stack", NavPresentation::Stack, false, "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NavWorld w;
    core::ambient::set(w.h.root(), Medium, Expanded);
    auto extra = reactive::Signal<std::vector<std::string>>::create({"x"});
    auto spec = w.spec().group([extra] {
      std::vector<NavRowSpec<std::string>> rows;
      for (const std::string& id : extra.get()) {
        NavRowSpec<std::string> row = nav_row(id, TextValue(id));
        row.page = NavWorld::label_page(id);
        rows.push_back(std::move(row));
      }
      return rows;
    });
    if (c.known) spec = std::move(spec).known([](const std::string& key) { return key == "x"; });
    if (c.presentation) spec = std::move(spec).present(*c.presentation);
    w.mount(std::move(spec));
    w.select_row(3);
    ASSERT_EQ(w.selection.get_untracked(), "x");
    ASSERT_TRUE(w.shows("page x"));
    const NavCounters before = nav_counters();
    extra.set({});
    reactive::Runtime::drain();
    EXPECT_EQ(w.selection.get_untracked(), c.selected_after);
    EXPECT_EQ(nav_counters().pages_disposed - before.pages_disposed, c.known ? 0u : 1u);
    if (c.page_after) {
      EXPECT_TRUE(w.shows(c.page_after));
    }
    EXPECT_EQ(w.shows("page x"), c.known);
  }
}

// A footer sits below the rows at the bottom of the sidebar column, which the rows fill above it.
TEST(NavPiece, TheFooterSitsBelowTheRows) {
  NavWorld w;
  w.h.log().set_kind_size("lumo.nav_menu", [](core::Proposal) { return core::Size{240, 120}; });
  w.h.log().set_kind_size("lumo.label", [](core::Proposal) { return core::Size{80, 30}; });
  core::ambient::set(w.h.root(), Medium, Expanded);
  w.mount(w.spec().with_footer(
      [] { return boxed(piece(Label::plain(TextValue("footer"))).id("nav_footer")); }));
  ASSERT_TRUE(w.shows("footer"));
  std::optional<NodeId> side;
  for (auto up = core::tree::parent_of(*w.menu()); up && !side; up = core::tree::parent_of(*up)) {
    if (core::tree::kind_of(*up) == "lumo.nav_page") side = up;
  }
  ASSERT_TRUE(side.has_value());
  core::dispatch_event(side->bits(), core::ev::Resized{.width = 240, .height = 600});
  reactive::Runtime::drain();
  // Frames in the sidebar page's coordinates.
  auto frame_in_page = [&](NodeId node) {
    core::Rect f = core::tree::node_frame(node).value_or(core::Rect{});
    for (auto up = core::tree::parent_of(node); up && *up != *side;
         up = core::tree::parent_of(*up)) {
      const core::Rect p = core::tree::node_frame(*up).value_or(core::Rect{});
      f.x += p.x;
      f.y += p.y;
    }
    return f;
  };
  const core::Rect menu = frame_in_page(*w.menu());
  const core::Rect footer = frame_in_page(*core::tree::find_by_element_id("nav_footer"));
  EXPECT_EQ(footer.height, 30);
  EXPECT_DOUBLE_EQ(footer.y + footer.height, 600);
  EXPECT_DOUBLE_EQ(menu.y + menu.height, footer.y);
}

// A tab view's configuration reaches the navigation node, and the description's event handler
// hears every event of that node, also of the node a presentation switch builds anew.
TEST(NavPiece, TheTabViewAndTheEventHandlerReachTheNode) {
  NavWorld w;
  core::ambient::set(w.h.root(), Medium, Expanded);
  std::vector<std::string> heard;
  w.mount(w.spec()
              .tab_view(core::TabConfig{.allow_new = true, .new_tab_text = "New tab"})
              .events([&heard](const core::EventPayload& p) {
                if (const auto* c = p.get_if<core::ev::Custom>()) heard.emplace_back(c->name);
              }));
  const auto* props = w.h.widget(w.nav())->props_as<core::NavProps>();
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(props->tabs, (core::TabConfig{.allow_new = true, .new_tab_text = "New tab"}));
  core::dispatch_event(w.nav().bits(), core::ev::Custom{.text = {}, .name = "lumo:tab-new"});
  reactive::Runtime::drain();
  core::ambient::set(w.h.root(), Medium, Compact);
  reactive::Runtime::drain();
  ASSERT_EQ(created_with(w), NavPresentation::Tabs);
  core::dispatch_event(w.nav().bits(), core::ev::Custom{.text = {}, .name = "lumo:tab-close"});
  reactive::Runtime::drain();
  EXPECT_EQ(heard, (std::vector<std::string>{"lumo:tab-new", "lumo:tab-close"}));
}

TEST(NavPiece, StackPushesTheSelectedPageAndBackPopsIt) {
  NavWorld w;
  core::ambient::set(w.h.root(), Medium, Compact);
  w.mount(std::move(w.spec()).present(NavPresentation::Stack));
  // The stack starts at its rows: nothing selected, nothing pushed.
  EXPECT_EQ(core::tree::child_count(w.nav()), 1u);
  w.select_row(1);
  EXPECT_EQ(core::tree::child_count(w.nav()), 2u);
  EXPECT_TRUE(w.shows("page b"));
  // The view popped the page (the user went back).
  core::dispatch_event(w.nav().bits(), core::ev::BackRequested{.source = core::BackSource::Popped});
  reactive::Runtime::drain();
  EXPECT_EQ(core::tree::child_count(w.nav()), 1u);
  EXPECT_FALSE(w.shows("page b"));
  // The same row again pushes its page again.
  w.select_row(1);
  EXPECT_TRUE(w.shows("page b"));
  // Back through the routes pops it.
  EXPECT_TRUE(core::nav::navigate_back());
  reactive::Runtime::drain();
  EXPECT_FALSE(w.shows("page b"));
  EXPECT_FALSE(core::nav::navigate_back());
}

TEST(NavPiece, TheSearchListsTheRowsWhoseTitleHoldsTheQuery) {
  NavWorld w;
  core::ambient::set(w.h.root(), Medium, Expanded);
  auto query = reactive::Signal<std::string>::create(std::string());
  w.mount(std::move(w.spec({"alpha", "beta", "gamma", "delta"})).search(query, "Search"));
  auto titles = [&] {
    std::vector<std::string> out;
    for (const auto& row : w.h.widget(*w.menu())->props_as<core::NavMenuProps>()->rows) {
      out.push_back(row.title);
    }
    return out;
  };
  struct Case {
    const char* query;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"", {"ALPHA", "BETA", "GAMMA", "DELTA"}},
      {"ta", {"BETA", "DELTA"}},
      {"MM", {"GAMMA"}},
      {"zzz", {}},
      {"", {"ALPHA", "BETA", "GAMMA", "DELTA"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    query.set(c.query);
    reactive::Runtime::drain();
    EXPECT_EQ(titles(), c.rows);
  }
  // A pick in the filtered menu selects the row it shows, not the row at that position.
  query.set("ta");
  reactive::Runtime::drain();
  w.select_row(1);
  EXPECT_EQ(w.selection.get_untracked(), "delta");
  EXPECT_TRUE(w.shows("page delta"));
  // The page stays while the search hides its row.
  query.set("alp");
  reactive::Runtime::drain();
  EXPECT_TRUE(w.shows("page delta"));
}

// The query matches titles without regard to case in any script (Unicode case folding).
TEST(NavPiece, TheSearchComparesTitlesWithoutRegardToCaseInAnyScript) {
  NavWorld w;
  core::ambient::set(w.h.root(), Medium, Expanded);
  auto query = reactive::Signal<std::string>::create(std::string());
  auto spec = NavSpec<std::string>::create(w.selection, NavPreference::Automatic).title("Nav");
  for (const char* title : {"Éclair", "école", "Straße", "Ωmega", "plain"}) {
    spec = std::move(spec).row(title, TextValue(title), NavWorld::label_page(title));
  }
  w.mount(std::move(spec).search(query, "Search"));
  auto titles = [&] {
    std::vector<std::string> out;
    for (const auto& row : w.h.widget(*w.menu())->props_as<core::NavMenuProps>()->rows) {
      out.push_back(row.title);
    }
    return out;
  };
  struct Case {
    const char* query;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"É", {"Éclair", "école"}}, {"ÉCOLE", {"école"}}, {"STRASSE", {"Straße"}},
      {"ω", {"Ωmega"}},           {"PLAIN", {"plain"}}, {"e", {"école", "Straße", "Ωmega"}},
      {"straß", {"Straße"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.query);
    query.set(c.query);
    reactive::Runtime::drain();
    EXPECT_EQ(titles(), c.rows);
  }
}

// Where the renderer has a header-bar search, the search is the bar's "lumo::search" field: typing
// writes the query (without an echo back to the field), a query set by the program reaches the
// field, the suggestions follow the query and Enter hands the text to the description.
TEST(NavPiece, TheSearchFieldSitsInTheHeaderBar) {
  core::toolbar::reset_toolbar_state();
  {
    NavWorld w;
    core::ambient::set(w.h.root(), Medium, Expanded);
    auto query = reactive::Signal<std::string>::create(std::string());
    std::vector<std::string> submitted;
    NavSearchOptions options;
    options.suggestions = [](const std::string& q) {
      return q.empty() ? std::vector<std::string>{} : std::vector<std::string>{q + " fund"};
    };
    options.on_submit = [&submitted](const std::string& text) { submitted.push_back(text); };
    w.mount(std::move(w.spec({"alpha", "beta", "gamma", "delta"}))
                .search(query, "Search", std::move(options)));
    auto field = [&]() -> std::optional<core::ToolbarEntry> {
      for (const core::toolbar::OwnerBar& bar : core::toolbar::bars()) {
        for (const core::ToolbarEntry& e : bar.entries) {
          if (e.id == "lumo::search") return e;
        }
      }
      return std::nullopt;
    };
    const std::optional<core::ToolbarEntry> entry = field();
    ASSERT_TRUE(entry.has_value());
    ASSERT_TRUE(std::holds_alternative<core::ToolbarSearch>(entry->control));
    EXPECT_EQ(std::get<core::ToolbarSearch>(entry->control).placeholder, "Search");
    EXPECT_FALSE(w.shows("Search")) << "no second field above the rows";
    const std::uint64_t collected = core::toolbar::collection_count();
    core::toolbar::apply_item_value(entry->command, {core::ToolbarValue::EditedText{"ta"}});
    reactive::Runtime::drain();
    EXPECT_EQ(query.get_untracked(), "ta");
    auto search = [&] { return std::get<core::ToolbarSearch>(field()->control); };
    EXPECT_EQ(search().text, "ta");
    EXPECT_EQ(search().suggestions, std::vector<std::string>{"ta fund"});
    EXPECT_EQ(w.h.widget(*w.menu())->props_as<core::NavMenuProps>()->rows.size(), 2u);
    // The typed text is not pushed back: only the suggestions changed the bar.
    EXPECT_EQ(core::toolbar::collection_count() - collected, 1u);
    query.set("gam");
    reactive::Runtime::drain();
    EXPECT_EQ(search().text, "gam");
    EXPECT_EQ(search().suggestions, std::vector<std::string>{"gam fund"});
    core::toolbar::apply_item_value(entry->command, {core::ToolbarValue::SubmittedText{"gam"}});
    EXPECT_EQ(submitted, std::vector<std::string>{"gam"});
  }
  core::toolbar::reset_toolbar_state();
}

// The header-bar search's field as the bar has it.
std::optional<core::ToolbarEntry> search_item() {
  for (const core::toolbar::OwnerBar& bar : core::toolbar::bars()) {
    for (const core::ToolbarEntry& e : bar.entries) {
      if (e.id == "lumo::search") return e;
    }
  }
  return std::nullopt;
}

// Scope labels, a result count and a computed placeholder: each reaches the header bar's field;
// the count follows its signal and the language, and a new placeholder rebuilds the item with the
// typed text and the count kept.
TEST(NavPiece, TheHeaderBarSearchShowsItsCountAndScopesAndFollowsItsPlaceholder) {
  core::toolbar::reset_toolbar_state();
  const std::string locale_before = reactive::untrack([] { return l10n::current_locale(); });
  l10n::set_locale_tag("en");
  {
    NavWorld w;
    core::ambient::set(w.h.root(), Medium, Expanded);
    auto query = reactive::Signal<std::string>::create(std::string());
    auto count = reactive::Signal<std::uint64_t>::create(3);
    auto hint = reactive::Signal<std::string>::create("Search rows");
    NavSearchOptions options;
    options.scopes = {TextValue("Rows"),
                      TextValue(SharedFn<std::string()>([] { return std::string("Sections"); }))};
    options.count = reactive::AnySignal<std::uint64_t>::create(count);
    w.mount(w.spec().search(query,
                            TextValue(SharedFn<std::string()>([hint] { return hint.get(); })),
                            std::move(options)));
    auto search = [] { return std::get<core::ToolbarSearch>(search_item()->control); };
    auto count_shown = [&] { return l10n::strip_bidi_isolates(search().count.value_or("none")); };
    ASSERT_TRUE(search_item().has_value());
    EXPECT_EQ(search().scopes, (std::vector<std::string>{"Rows", "Sections"}));
    EXPECT_EQ(count_shown(), "3 results");
    EXPECT_EQ(search().placeholder, "Search rows");
    count.set(1);
    reactive::Runtime::drain();
    EXPECT_EQ(count_shown(), "1 result");
    count.set(0);
    reactive::Runtime::drain();
    EXPECT_EQ(count_shown(), "0 results");
    l10n::set_locale_tag("fr");
    reactive::Runtime::drain();
    EXPECT_EQ(count_shown(), "0 résultat");
    l10n::set_locale_tag("en");
    count.set(2);
    reactive::Runtime::drain();
    EXPECT_EQ(count_shown(), "2 results");
    // Typed text, then a new placeholder: the item is declared again with both.
    core::toolbar::apply_item_value(search_item()->command, {core::ToolbarValue::EditedText{"al"}});
    reactive::Runtime::drain();
    EXPECT_EQ(query.get_untracked(), "al");
    hint.set("Find a row");
    reactive::Runtime::drain();
    EXPECT_EQ(search().placeholder, "Find a row");
    EXPECT_EQ(search_item()->label, "Find a row");
    EXPECT_EQ(search().text, "al");
    EXPECT_EQ(count_shown(), "2 results");
    EXPECT_EQ(search().scopes, (std::vector<std::string>{"Rows", "Sections"}));
    // Typing still reaches the query through the rebuilt item.
    core::toolbar::apply_item_value(search_item()->command, {core::ToolbarValue::EditedText{"b"}});
    reactive::Runtime::drain();
    EXPECT_EQ(query.get_untracked(), "b");
  }
  l10n::set_locale_tag(locale_before);
  core::toolbar::reset_toolbar_state();
}

// A fixed placeholder makes no placeholder effect: the item is declared once.
TEST(NavPiece, AFixedPlaceholderLeavesTheHeaderBarSearchAsDeclared) {
  core::toolbar::reset_toolbar_state();
  {
    NavWorld w;
    core::ambient::set(w.h.root(), Medium, Expanded);
    auto query = reactive::Signal<std::string>::create(std::string());
    w.mount(w.spec().search(query, "Search"));
    ASSERT_TRUE(search_item().has_value());
    EXPECT_FALSE(std::get<core::ToolbarSearch>(search_item()->control).count.has_value());
    EXPECT_TRUE(std::get<core::ToolbarSearch>(search_item()->control).scopes.empty());
    const std::uint64_t collected = core::toolbar::collection_count();
    query.set("x");
    reactive::Runtime::drain();
    query.set("x");
    reactive::Runtime::drain();
    EXPECT_EQ(core::toolbar::collection_count() - collected, 1u) << "only the new text collected";
  }
  core::toolbar::reset_toolbar_state();
}

// Above the rows, the search field has a line below it with the scope labels and the result
// count, which follows its signal; without either there is no such line. The navigation node takes
// the window's search events.
TEST(NavPiece, TheSearchAboveTheRowsShowsItsScopesAndCount) {
  const std::string locale_before = reactive::untrack([] { return l10n::current_locale(); });
  l10n::set_locale_tag("en");
  std::vector<std::string> submitted;
  {
    NavWorld w;
    core::ambient::set(w.h.root(), Medium, Expanded);
    auto query = reactive::Signal<std::string>::create(std::string());
    auto count = reactive::Signal<std::uint64_t>::create(3);
    NavSearchOptions options;
    options.scopes = {TextValue("Rows"), TextValue("Sections")};
    options.count = reactive::AnySignal<std::uint64_t>::create(count);
    options.placement = NavSearchPlacement::Node;
    options.on_submit = [&submitted](const std::string& text) { submitted.push_back(text); };
    w.mount(w.spec().search(query, "Search", std::move(options)));
    EXPECT_FALSE(search_item().has_value()) << "no field in the header bar";
    auto counts = [&] {
      std::vector<std::string> out;
      for (const std::string& t : w.texts()) {
        const std::string plain = l10n::strip_bidi_isolates(t);
        if (plain.ends_with(" results") || plain.ends_with(" result")) out.push_back(plain);
      }
      return out;
    };
    EXPECT_TRUE(w.shows("Rows"));
    EXPECT_TRUE(w.shows("Sections"));
    EXPECT_EQ(counts(), std::vector<std::string>{"3 results"});
    count.set(1);
    reactive::Runtime::drain();
    EXPECT_EQ(counts(), std::vector<std::string>{"1 result"});
    // The count follows the signal, not the query: the application counts what it finds.
    query.set("b");
    count.set(1);
    reactive::Runtime::drain();
    EXPECT_EQ(counts(), std::vector<std::string>{"1 result"});
    // The navigation node is the window's search: search events set the query and submit.
    core::dispatch_event(w.nav().bits(), core::ev::SearchChanged{.text = "c"});
    reactive::Runtime::drain();
    EXPECT_EQ(query.get_untracked(), "c");
    core::dispatch_event(w.nav().bits(), core::ev::SearchSubmitted{.text = "c"});
    reactive::Runtime::drain();
    EXPECT_EQ(submitted, std::vector<std::string>{"c"});
  }
  {
    NavWorld w;
    core::ambient::set(w.h.root(), Medium, Expanded);
    auto query = reactive::Signal<std::string>::create(std::string());
    NavSearchOptions options;
    options.placement = NavSearchPlacement::Node;
    w.mount(w.spec().search(query, "Search", std::move(options)));
    for (const std::string& t : w.texts()) {
      EXPECT_FALSE(l10n::strip_bidi_isolates(t).ends_with("results")) << t;
    }
  }
  l10n::set_locale_tag(locale_before);
}

// The field's two display flags, wherever it sits: without `show_scopes` no scope label shows
// with it, without `show_count` no result count.
TEST(NavPiece, TheSearchsFlagsHideItsScopesOrItsCountWhereverTheFieldSits) {
  const std::string locale_before = reactive::untrack([] { return l10n::current_locale(); });
  l10n::set_locale_tag("en");
  for (const NavSearchPlacement placement :
       {NavSearchPlacement::Toolbar, NavSearchPlacement::Node}) {
    for (const bool scopes : {true, false}) {
      for (const bool count : {true, false}) {
        SCOPED_TRACE(testing::Message() << "placement " << int(placement) << " scopes " << scopes
                                        << " count " << count);
        core::toolbar::reset_toolbar_state();
        NavWorld w;
        core::ambient::set(w.h.root(), Medium, Expanded);
        auto query = reactive::Signal<std::string>::create(std::string());
        NavSearchOptions options;
        options.scopes = {TextValue("Rows")};
        options.count =
            reactive::AnySignal<std::uint64_t>::create(reactive::Signal<std::uint64_t>::create(3));
        options.placement = placement;
        options.show_scopes = scopes;
        options.show_count = count;
        w.mount(w.spec().search(query, "Search", std::move(options)));
        bool scopes_shown = false;
        bool count_shown = false;
        if (placement == NavSearchPlacement::Toolbar) {
          const std::optional<core::ToolbarEntry> item = search_item();
          ASSERT_TRUE(item.has_value());
          const auto& field = std::get<core::ToolbarSearch>(item->control);
          scopes_shown = field.scopes == std::vector<std::string>{"Rows"};
          count_shown = l10n::strip_bidi_isolates(field.count.value_or("")) == "3 results";
        } else {
          scopes_shown = w.shows("Rows");
          for (const std::string& t : w.texts()) {
            count_shown = count_shown || l10n::strip_bidi_isolates(t) == "3 results";
          }
        }
        EXPECT_EQ(scopes_shown, scopes);
        EXPECT_EQ(count_shown, count);
      }
    }
  }
  core::toolbar::reset_toolbar_state();
  l10n::set_locale_tag(locale_before);
}

// ---- the menu flag ----------------------------------------------------------------------------

// The menu flags among the updates a tap took.
std::vector<bool> flags_sent(const test::UpdateTap& tap) {
  std::vector<bool> out;
  for (const core::NavMenuChange& change : tap.of<core::NavMenuChange>()) {
    if (const auto* f = std::get_if<core::NavMenuChange::Flag>(&change.value)) {
      out.push_back(f->on);
    }
  }
  return out;
}

// The menu sends the flag on its first run, then only when the flag changes: a closure that runs
// again with the same answer sends nothing.
TEST(NavPieceMenuFlag, TheFlagIsSentFirstAndThenOnlyWhenItChanges) {
  NavWorld w;
  core::ambient::set(w.h.root(), Medium, Expanded);
  auto on = reactive::Signal<bool>::create(true);
  auto other = reactive::Signal<int>::create(0);
  int reads = 0;
  w.mount(w.spec().with_menu_flag(
      [on, other, &reads] {
        ++reads;
        (void)other.get();
        return on.get();
      },
      [] {}));
  ASSERT_TRUE(w.menu().has_value());
  EXPECT_EQ(core::tree::node_value(*w.menu())->flag, 1) << "sent on the first run";
  test::UpdateTap tap(w.h, *w.menu());
  const int reads_before = reads;
  on.set(true);  // an equal value
  other.set(1);  // the closure answers the same
  reactive::Runtime::drain();
  EXPECT_GT(reads, reads_before) << "the closure is read tracked";
  EXPECT_TRUE(flags_sent(tap).empty());
  on.set(false);
  reactive::Runtime::drain();
  on.set(true);
  reactive::Runtime::drain();
  EXPECT_EQ(flags_sent(tap), (std::vector<bool>{false, true}));
  EXPECT_EQ(core::tree::node_value(*w.menu())->flag, 1);
  // The flag changes nothing else of the menu.
  EXPECT_EQ(w.selection.get_untracked(), "a");
  EXPECT_TRUE(w.shows("page a"));
}

// A menu flag request calls `on_off` only while the flag reads false, then sends the flag as it
// reads afterwards; while the flag reads true it calls nothing and sends true again.
TEST(NavPieceMenuFlag, ARequestCallsTheHandlerOnlyWhileTheFlagIsOffAndSendsItAgain) {
  NavWorld w;
  core::ambient::set(w.h.root(), Medium, Expanded);
  auto on = reactive::Signal<bool>::create(false);
  int calls = 0;
  w.mount(w.spec().with_menu_flag([on] { return on.get(); },
                                  [on, &calls] {
                                    ++calls;
                                    on.set(true);
                                  }));
  const NodeId menu = *w.menu();
  EXPECT_EQ(core::tree::node_value(menu)->flag, 0);
  test::UpdateTap tap(w.h, menu);
  core::dispatch_event(menu.bits(), core::ev::MenuToggle{});
  reactive::Runtime::drain();
  EXPECT_EQ(calls, 1);
  // The request sends the flag as it reads after the handler; the binding then sends the change
  // it saw.
  EXPECT_EQ(flags_sent(tap), (std::vector<bool>{true, true}));
  (void)tap.take();
  core::dispatch_event(menu.bits(), core::ev::MenuToggle{});
  reactive::Runtime::drain();
  EXPECT_EQ(calls, 1) << "nothing is called while the flag reads true";
  EXPECT_EQ(flags_sent(tap), (std::vector<bool>{true})) << "the flag is sent again";
  EXPECT_EQ(core::tree::node_value(menu)->flag, 1);
}

// A fixed flag: false calls the handler at every request and sends false again; true never calls
// it. Without the pair the menu sends no flag and ignores the request.
TEST(NavPieceMenuFlag, AFixedFlagAndNoFlag) {
  for (const bool fixed : {false, true}) {
    SCOPED_TRACE(fixed);
    NavWorld w;
    core::ambient::set(w.h.root(), Medium, Expanded);
    int calls = 0;
    w.mount(w.spec().with_menu_flag(fixed, [&calls] { ++calls; }));
    const NodeId menu = *w.menu();
    EXPECT_EQ(core::tree::node_value(menu)->flag, fixed ? 1 : 0);
    test::UpdateTap tap(w.h, menu);
    for (int i = 0; i < 2; ++i) {
      core::dispatch_event(menu.bits(), core::ev::MenuToggle{});
      reactive::Runtime::drain();
    }
    EXPECT_EQ(calls, fixed ? 0 : 2);
    EXPECT_EQ(flags_sent(tap), (std::vector<bool>{fixed, fixed}));
  }
  NavWorld w;
  core::ambient::set(w.h.root(), Medium, Expanded);
  w.mount(w.spec());
  const NodeId menu = *w.menu();
  EXPECT_EQ(core::tree::node_value(menu)->flag, 0);
  test::UpdateTap tap(w.h, menu);
  core::dispatch_event(menu.bits(), core::ev::MenuToggle{});
  reactive::Runtime::drain();
  EXPECT_EQ(tap.count(), 0u) << "a request without the pair changes nothing";
}

// A menu built again for another presentation sends the flag on its own first run, and only the
// menu on view follows the flag.
TEST(NavPieceMenuFlag, AMenuBuiltAgainSendsTheFlag) {
  NavWorld w;
  core::ambient::set(w.h.root(), Medium, Expanded);
  auto on = reactive::Signal<bool>::create(true);
  auto spec = NavSpec<std::string>::create(w.selection, NavPreference::Sidebar)
                  .row("a", "A", NavWorld::label_page("a"))
                  .row("b", "B", NavWorld::label_page("b"))
                  .with_menu_flag([on] { return on.get(); }, [] {});
  w.mount(std::move(spec));
  const NodeId first = *w.menu();
  core::ambient::set(w.h.root(), Medium, Compact);
  reactive::Runtime::drain();
  ASSERT_EQ(created_with(w), NavPresentation::Stack);
  const NodeId second = *w.menu();
  EXPECT_NE(first, second);
  EXPECT_FALSE(core::tree::contains(first));
  EXPECT_EQ(core::tree::node_value(second)->flag, 1);
  test::UpdateTap tap(w.h, second);
  on.set(false);
  reactive::Runtime::drain();
  EXPECT_EQ(flags_sent(tap), std::vector<bool>{false});
}

// Every event of the menu node reaches the description's event handler (the menu's own handlers
// still run), as the navigation node's events do.
TEST(NavPiece, EveryEventOfTheMenuReachesTheEventHandler) {
  NavWorld w;
  core::ambient::set(w.h.root(), Medium, Expanded);
  std::vector<std::uint8_t> heard;
  w.mount(w.spec().events([&heard](const core::EventPayload& p) { heard.push_back(p.tag()); }));
  const NodeId menu = *w.menu();
  core::dispatch_event(menu.bits(), core::ev::Custom{.text = {}, .name = "lumo:menu"});
  core::dispatch_event(menu.bits(), core::ev::MenuToggle{});
  core::dispatch_event(menu.bits(), core::ev::KeyPressed{.key = "Down"});
  reactive::Runtime::drain();
  w.select_row(1);
  EXPECT_EQ(heard, (std::vector<std::uint8_t>{33, 47, 24, 6}));
  EXPECT_EQ(w.selection.get_untracked(), "b") << "the menu still picks the row";
  EXPECT_TRUE(w.shows("page b"));
  // The navigation node's events reach it as before, once each.
  heard.clear();
  core::dispatch_event(w.nav().bits(), core::ev::Custom{.text = {}, .name = "lumo:nav"});
  reactive::Runtime::drain();
  EXPECT_EQ(heard, std::vector<std::uint8_t>{33});
}

// ---- routes ---------------------------------------------------------------------------------

TEST(NavPiece, RoutesOpenRowsAndTheSavedRouteRestoresThem) {
  auto store = std::make_shared<test::MemoryRouteStore>();
  {
    NavWorld w;
    core::nav::reset_navigation();
    core::nav::set_route_store(store);
    core::ambient::set(w.h.root(), Medium, Expanded);
    w.mount(std::move(w.spec()).persist("main"));
    EXPECT_EQ(store->saved["main"], "a");
    for (const char* route : {"c", "b", "a", "c"}) {
      SCOPED_TRACE(route);
      EXPECT_TRUE(core::nav::open_route(route));
      reactive::Runtime::drain();
      EXPECT_EQ(w.selection.get_untracked(), route);
      EXPECT_TRUE(w.shows(std::string("page ") + route));
      EXPECT_EQ(core::nav::current_route(), std::optional<std::string>(route));
      EXPECT_EQ(store->saved["main"], route);
    }
    // An unknown segment opens nothing and changes nothing.
    EXPECT_FALSE(core::nav::open_route("zzz"));
    reactive::Runtime::drain();
    EXPECT_EQ(w.selection.get_untracked(), "c");
  }
  {
    // The next start shows the saved row.
    NavWorld w;
    core::nav::reset_navigation();
    core::nav::set_route_store(store);
    core::ambient::set(w.h.root(), Medium, Expanded);
    w.mount(std::move(w.spec()).persist("main"));
    EXPECT_EQ(w.selection.get_untracked(), "c");
    EXPECT_TRUE(w.shows("page c"));
  }
  {
    // A saved route naming no row is ignored: the first row is shown.
    store->saved["main"] = "gone";
    NavWorld w;
    core::nav::reset_navigation();
    core::nav::set_route_store(store);
    w.mount(std::move(w.spec()).persist("main"));
    EXPECT_EQ(w.selection.get_untracked(), "a");
  }
  core::nav::set_route_store(nullptr);
  core::nav::reset_navigation();
}

// ---- outside data -----------------------------------------------------------------------------

TEST(NavPiece, OutsideDataShowsTheFallbackOrNothingAndNeverPanics) {
  {
    // A selection naming no row: the fallback page.
    NavWorld w;
    w.mount(std::move(w.spec()).with_fallback_page(SharedFn<PiecePtr(const std::string&)>(
        [](const std::string& key) { return boxed(Label::plain(TextValue("fallback " + key))); })));
    w.selection.set("nope");
    reactive::Runtime::drain();
    EXPECT_TRUE(w.shows("fallback nope"));
    // A route naming no row is refused all the same: a link opens no fallback page.
    EXPECT_TRUE(core::nav::open_route("b"));
    reactive::Runtime::drain();
    EXPECT_FALSE(core::nav::open_route("zzz"));
    reactive::Runtime::drain();
    EXPECT_EQ(w.selection.get_untracked(), "b");
    EXPECT_FALSE(w.shows("fallback zzz"));
    EXPECT_EQ(core::nav::current_route(), std::optional<std::string>("b"));
  }
  {
    // Without a fallback: an empty page.
    NavWorld w;
    w.mount(w.spec());
    w.selection.set("nope");
    reactive::Runtime::drain();
    EXPECT_FALSE(w.shows("page a"));
    EXPECT_FALSE(w.shows("page nope"));
  }
  {
    // No rows at all: nothing selected, an empty menu.
    NavWorld w;
    w.mount(w.spec({}));
    EXPECT_EQ(w.selection.get_untracked(), "");
    EXPECT_TRUE(w.h.widget(*w.menu())->children.empty());
    EXPECT_EQ(w.texts(), std::vector<std::string>{});
    core::ambient::set(w.h.root(), Medium, Compact);
    reactive::Runtime::drain();
    EXPECT_EQ(core::tree::child_count(w.nav()), 0u);
  }
  {
    // Duplicate ids: both rows are listed, and either selects the first row's page.
    NavWorld w;
    w.mount(w.spec({"a", "b", "a"}));
    w.select_row(2);
    EXPECT_EQ(w.selection.get_untracked(), "a");
    EXPECT_TRUE(w.shows("page a"));
    // Menu selections out of range are ignored.
    w.select_row(7);
    w.select_row(-1);
    EXPECT_EQ(w.selection.get_untracked(), "a");
  }
}

// A row's computed title that changes after the rows were built reaches the row wherever it is
// on view: the menu's row and the title of the page pushed for it.
TEST(NavPiece, AComputedTitleChangedAfterTheBuildReachesTheRow) {
  struct Case {
    const char* name;
    bool list;
    bool stack;
  };
  for (const Case& c : {Case{"menu", false, false}, Case{"stack", false, true}}) {
    SCOPED_TRACE(c.name);
    NavWorld w;
    core::ambient::set(w.h.root(), Medium, c.stack ? Compact : Expanded);
    auto title = reactive::Signal<std::string>::create(std::string("Beta"));
    auto spec = NavSpec<std::string>::create(w.selection, NavPreference::Automatic)
                    .row("a", "A", NavWorld::label_page("a"))
                    .row("b", TextValue(SharedFn<std::string()>([title] { return title.get(); })),
                         NavWorld::label_page("b"));
    if (c.list) {
      spec = std::move(spec).reorder({.movable = [](const std::string&) { return true; },
                                      .on_reorder = [](const std::string&, const std::string&) {}});
    }
    if (c.stack) spec = std::move(spec).present(NavPresentation::Stack);
    w.mount(std::move(spec));
    w.selection.set("b");
    reactive::Runtime::drain();
    ASSERT_TRUE(w.shows("page b"));
    title.set("Beta 2");
    reactive::Runtime::drain();
    if (c.list) {
      EXPECT_TRUE(w.shows("Beta 2"));
      EXPECT_FALSE(w.shows("Beta"));
    } else {
      const auto* menu = w.h.widget(*w.menu())->props_as<core::NavMenuProps>();
      ASSERT_NE(menu, nullptr);
      EXPECT_EQ(menu->rows[1].title, "Beta 2");
    }
    if (c.stack) {
      std::vector<std::string> titles;
      for (const auto& page : w.h.widget(w.nav())->children) {
        const auto* p = page->props_as<core::NavPageProps>();
        if (p != nullptr && p->role == core::NavPageRole::Content) titles.push_back(p->title);
      }
      EXPECT_EQ(titles, std::vector<std::string>{"Beta 2"});
    }
  }
}

// ---- toolbar scopes ----------------------------------------------------------------------------

namespace tb = core::toolbar;

// The toolbar entries on view now, as "id:scope kind", bar by bar.
std::vector<std::string> toolbar_on_view() {
  tb::collect_items();
  std::vector<std::string> out;
  for (const tb::OwnerBar& bar : tb::bars()) {
    for (const core::ToolbarEntry& e : bar.entries) {
      out.push_back(e.id + ":" + std::to_string(std::to_underlying(e.scope)));
    }
  }
  std::ranges::sort(out);
  return out;
}

// A page that declares the header-bar button "tb_<id>" while it builds.
PageBuilder page_with_button(std::string id) {
  struct Page {
    std::string id;
    NodeId build(NodeId parent) && {
      Toolbar::build(std::nullopt, ToolbarItem::new_button("tb_" + id, "Do " + id).into_list());
      return build_boxed(boxed(Label::plain(TextValue("page " + id))), parent);
    }
  };
  return PageBuilder([id] { return boxed(Page{id}); });
}

struct ToolbarWorld : NavWorld {
  ToolbarWorld() {
    tb::reset_toolbar_state();
    core::nav::reset_navigation();
  }
  ~ToolbarWorld() { tb::reset_toolbar_state(); }
  NavSpec<std::string> spec_with_buttons() {
    return NavSpec<std::string>::create(selection, NavPreference::Automatic)
        .title("Nav")
        .row("a", "A", page_with_button("a"))
        .row("b", "B", page_with_button("b"))
        .row("c", "C", page_with_button("c"))
        .toolbar(ToolbarItem::new_button("tb_rows", "Rows").into_list());
  }
};

// Each presentation shows the buttons of the page on view: the selected row's (of the kept tabs,
// only the selected one's), and the sidebar column's while the rows are on view.
TEST(NavPieceToolbars, OnlyThePageOnViewShowsItsButtons) {
  struct Case {
    const char* name;
    core::SizeClass horizontal;
    std::optional<NavPresentation> present;
    std::vector<std::string> with_a, with_c;
  };
  const Case cases[] = {
      {"sidebar",
       Expanded,
       std::nullopt,
       {"lumo::sidebar_toggle:1", "tb_a:3", "tb_rows:1"},
       {"lumo::sidebar_toggle:1", "tb_c:3", "tb_rows:1"}},
      {"tabs", Compact, std::nullopt, {"tb_a:3", "tb_rows:1"}, {"tb_c:3", "tb_rows:1"}},
      // The rows' buttons go while a page is pushed over them.
      {"stack", Compact, NavPresentation::Stack, {"tb_a:3"}, {"tb_c:3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ToolbarWorld w;
    core::ambient::set(w.h.root(), Medium, c.horizontal);
    NavSpec<std::string> spec = w.spec_with_buttons();
    if (c.present) spec = std::move(spec).present(*c.present);
    w.mount(std::move(spec));
    if (c.present) {
      EXPECT_EQ(toolbar_on_view(), std::vector<std::string>{"tb_rows:1"}) << "rows on view";
    }
    w.selection.set("a");
    reactive::Runtime::drain();
    EXPECT_EQ(toolbar_on_view(), c.with_a);
    w.selection.set("c");
    reactive::Runtime::drain();
    EXPECT_EQ(toolbar_on_view(), c.with_c);
  }
}

// A navigation built inside a page of another shows its buttons only while that page is on view.
TEST(NavPieceToolbars, ANestedNavigationFollowsTheEnclosingPage) {
  ToolbarWorld w;
  core::ambient::set(w.h.root(), Medium, Compact);
  auto inner = reactive::Signal<std::string>::create(std::string("x"));
  auto outer = NavSpec<std::string>::create(w.selection, NavPreference::Tabs)
                   .row("a", "A", PageBuilder([inner] {
                          return nav_piece(NavSpec<std::string>::create(inner, NavPreference::Tabs)
                                               .row("x", "X", page_with_button("x")));
                        }))
                   .row("b", "B", page_with_button("b"));
  w.mount(std::move(outer));
  EXPECT_EQ(toolbar_on_view(), std::vector<std::string>{"tb_x:3"});
  w.selection.set("b");
  reactive::Runtime::drain();
  EXPECT_EQ(toolbar_on_view(), std::vector<std::string>{"tb_b:3"});
}

// A gated row's page declares its buttons in a scope of its own kind, on view only while the
// gate is open.
TEST(NavPieceToolbars, AGatedRowsButtonsShowWhileItsGateIsOpen) {
  ToolbarWorld w;
  core::ambient::set(w.h.root(), Medium, Compact);
  auto open = reactive::Signal<bool>::create(true);
  w.mount(std::move(w.spec_with_buttons())
              .without_sidebar_toggle()
              .gated(reactive::AnySignal<bool>::create(open),
                     [](const std::string& id) { return id == "b"; }));
  w.selection.set("b");
  reactive::Runtime::drain();
  EXPECT_EQ(toolbar_on_view(), (std::vector<std::string>{"tb_b:2", "tb_rows:1"}));
  open.set(false);
  reactive::Runtime::drain();
  EXPECT_EQ(toolbar_on_view(), std::vector<std::string>{"tb_rows:1"});
}

// ---- the detail column -------------------------------------------------------------------------

// The detail column sits between the rows and the pages in the sidebar presentation, and shows
// (with its buttons) while `detail_for` accepts the selected row.
TEST(NavPieceDetail, TheColumnFollowsTheRowsItAppliesTo) {
  ToolbarWorld w;
  core::ambient::set(w.h.root(), Medium, Expanded);
  struct DetailPage {
    reactive::Signal<std::string> selection;
    NodeId build(NodeId parent) && {
      Toolbar::build(std::nullopt, ToolbarItem::new_button("tb_detail", "Detail").into_list());
      return build_boxed(boxed(Label::plain(TextValue(SharedFn<std::string()>(
                             [s = selection] { return "detail of " + s.get(); })))),
                         parent);
    }
  };
  w.mount(std::move(w.spec_with_buttons())
              .without_sidebar_toggle()
              .with_detail([s = w.selection] { return boxed(DetailPage{s}); }, 250.0,
                           [](const std::string& id) { return id != "c"; }));
  const auto* props = w.h.widget(w.nav())->props_as<core::NavProps>();
  ASSERT_NE(props, nullptr);
  EXPECT_EQ(props->sidebar_width, std::optional<double>(250.0));
  EXPECT_TRUE(props->sidebar_visible);
  // Sidebar, detail and content pages, the detail one with its role.
  std::vector<core::NavPageRole> roles;
  for (const auto& page : w.h.widget(w.nav())->children) {
    if (const auto* p = page->props_as<core::NavPageProps>()) roles.push_back(p->role);
  }
  EXPECT_EQ(roles,
            (std::vector<core::NavPageRole>{core::NavPageRole::Sidebar, core::NavPageRole::Detail,
                                            core::NavPageRole::Content}));
  EXPECT_TRUE(w.shows("detail of a"));
  EXPECT_EQ(toolbar_on_view(), (std::vector<std::string>{"tb_a:3", "tb_detail:2", "tb_rows:1"}));

  auto last_command = [&]() -> std::optional<core::NavCommand> {
    const auto* c = w.h.widget(w.nav())->props_as<core::NavCommand>();
    return c != nullptr ? std::optional(*c) : std::nullopt;
  };
  w.selection.set("b");
  reactive::Runtime::drain();
  EXPECT_TRUE(w.shows("detail of b"));
  EXPECT_FALSE(last_command().has_value()) << "still shown: no command for the column";
  w.selection.set("c");
  reactive::Runtime::drain();
  EXPECT_EQ(last_command(), core::NavCommand{core::NavCommand::MiddleColumn{false}});
  EXPECT_EQ(toolbar_on_view(), (std::vector<std::string>{"tb_c:3", "tb_rows:1"}));
  w.selection.set("a");
  reactive::Runtime::drain();
  EXPECT_EQ(last_command(), core::NavCommand{core::NavCommand::MiddleColumn{true}});
  EXPECT_EQ(toolbar_on_view(), (std::vector<std::string>{"tb_a:3", "tb_detail:2", "tb_rows:1"}));
}

// While the detail column is in force, the content page of a row it applies to carries the
// description's detail title; other rows show the navigation's title.
TEST(NavPieceDetail, TheDetailTitleNamesThePagesOfTheRowsItAppliesTo) {
  NavWorld w;
  core::ambient::set(w.h.root(), Medium, Expanded);
  w.mount(w.spec()
              .with_detail([] { return boxed(Label::plain(TextValue("detail"))); }, 250.0,
                           [](const std::string& id) { return id != "c"; })
              .with_detail_title(TextValue("Details")));
  auto content_title = [&]() -> std::string {
    for (const auto& page : w.h.widget(w.nav())->children) {
      const auto* p = page->props_as<core::NavPageProps>();
      if (p != nullptr && p->role == core::NavPageRole::Content) return p->title;
    }
    return "<none>";
  };
  EXPECT_EQ(content_title(), "Details");
  w.selection.set("c");
  reactive::Runtime::drain();
  EXPECT_EQ(content_title(), "Nav");
  w.selection.set("b");
  reactive::Runtime::drain();
  EXPECT_EQ(content_title(), "Details");
}

// Tabs show no detail column: the detail stands beside each page of the rows it applies to while
// the window has room (not compact), through the page host.
TEST(NavPieceDetail, InTabsTheDetailSitsBesideThePagesOfItsRowsWhileTheWindowHasRoom) {
  struct Case {
    core::SizeClass horizontal;
    std::size_t details;  // pages a and b take it, c does not
  };
  for (const Case c : {Case{core::SizeClass::Expanded, 2}, Case{core::SizeClass::Compact, 0}}) {
    SCOPED_TRACE(int(c.horizontal));
    NavWorld w;
    core::ambient::set(w.h.root(), core::SizeClass::Medium, c.horizontal);
    w.mount(std::move(w.spec())
                .present(NavPresentation::TabsMedium)
                .with_detail([] { return boxed(Label::plain(TextValue("detail"))); }, 250.0,
                             [](const std::string& id) { return id != "c"; }));
    const std::vector<std::string> texts = w.texts();
    EXPECT_EQ(std::ranges::count(texts, std::string("detail")), c.details);
    EXPECT_EQ(std::ranges::count(texts, std::string("page c")), 1);
  }
}

// ---- the tree of sections ----------------------------------------------------------------------

// Two sections; the tree's expanded headers follow the collapsed set both ways.
TEST(NavPieceSections, CollapsingAHeaderWritesTheSetAndTellsTheDescription) {
  NavWorld w;
  core::ambient::set(w.h.root(), Medium, Expanded);
  auto collapsed = reactive::Signal<reactive::KeySet>::create({"tools"});
  std::vector<std::pair<std::string, bool>> told;
  auto spec = NavSpec<std::string>::create(w.selection, NavPreference::Sidebar).title("Nav");
  for (const char* id : {"a", "b", "t"}) {
    NavRowSpec<std::string> row = nav_row<std::string>(id, id);
    row.page = NavWorld::label_page(id);
    if (std::string(id) == "a") row.section = NavSection{"markets", "Markets"};
    if (std::string(id) == "t") row.section = NavSection{"tools", "Tools"};
    spec = std::move(spec).push(std::move(row));
  }
  w.mount(std::move(spec).sections(
      reactive::AnySignal<reactive::KeySet>::create(collapsed),
      [&](const std::string& key, bool expanded) { told.emplace_back(key, expanded); }));
  const std::optional<NodeId> tree = core::tree::find_by_element_id("nav_sections");
  ASSERT_TRUE(tree.has_value());
  EXPECT_FALSE(w.menu().has_value()) << "the tree stands in for the menu";
  EXPECT_TRUE(w.shows("page a"));

  struct Step {
    const char* header;
    bool expanded;
    reactive::KeySet after;
  };
  const Step steps[] = {{"header:markets", false, {"tools", "markets"}},
                        {"header:tools", true, {"markets"}},
                        {"item:a", false, {"markets"}}};  // a row has no section to collapse
  for (const Step& s : steps) {
    SCOPED_TRACE(s.header);
    core::dispatch_event(tree->bits(), core::ev::TreeRowExpanded{.item = key_hash(s.header),
                                                                 .expanded = s.expanded});
    reactive::Runtime::drain();
    EXPECT_EQ(collapsed.get_untracked(), s.after);
  }
  EXPECT_EQ(told, (std::vector<std::pair<std::string, bool>>{{"markets", false}, {"tools", true}}));

  // A row chosen in the tree is selected; a header chooses nothing.
  core::dispatch_event(tree->bits(),
                       core::ev::TreeSelected{.positions = {key_hash("header:tools")}});
  reactive::Runtime::drain();
  EXPECT_EQ(w.selection.get_untracked(), "a");
  core::dispatch_event(tree->bits(), core::ev::TreeSelected{.positions = {key_hash("item:t")}});
  reactive::Runtime::drain();
  EXPECT_EQ(w.selection.get_untracked(), "t");
  EXPECT_TRUE(w.shows("page t"));
}

}  // namespace
}  // namespace lumo::pieces
