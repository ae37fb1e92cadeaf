// Rows the user may drag: the sidebar lists its display entries in "nav_reorder_list", a drag is
// let through or refused by the reorder and regroup rules, a drop hands the move to the
// application's handler, and the automation host's reorder answers with the rules' texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "lumo/core/app/ambient.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/list/list.hpp"
#include "lumo/core/model/nav.hpp"
#include "lumo/core/piece_props.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/label.hpp"
#include "lumo/pieces/lists/row_item.hpp"
#include "lumo/pieces/nav/piece.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::pieces {
namespace {

using core::testing::TreeHarness;
using enum core::SizeClass;

// Two sections of rows kept by the application: "Markets" (a, b, c) and "Tools" (d, e). Row "c"
// is fixed; the others move. Display entries:
//   0 header:markets  1 a  2 b  3 c  4 header:tools  5 d  6 e
struct ReorderWorld {
  TreeHarness h{800, 600};
  reactive::Signal<std::string> selection = reactive::Signal<std::string>::create(std::string());
  reactive::Signal<std::vector<std::vector<std::string>>> sections =
      reactive::Signal<std::vector<std::vector<std::string>>>::create(
          std::vector<std::vector<std::string>>{{"a", "b", "c"}, {"d", "e"}});
  std::vector<std::pair<std::string, std::string>> reorders;
  std::vector<RegroupPlan<std::string>> plans;

  NavSpec<std::string> spec() {
    auto source = [s = sections] {
      std::vector<NavRowSpec<std::string>> rows;
      const char* names[] = {"markets", "tools"};
      const auto all = s.get();
      for (std::size_t i = 0; i < all.size(); ++i) {
        for (std::size_t j = 0; j < all[i].size(); ++j) {
          NavRowSpec<std::string> row;
          row.id = all[i][j];
          row.title = "Row " + all[i][j];
          if (j == 0) row.section = NavSection{names[i], std::string(names[i])};
          const std::string id = all[i][j];
          row.page = [id] { return boxed(Label::plain(TextValue("page " + id))); };
          rows.push_back(std::move(row));
        }
      }
      return rows;
    };
    return NavSpec<std::string>::create(selection, NavPreference::Sidebar)
        .title("Nav")
        .group(typename NavGroup<std::string>::Source(source));
  }
  NavSpec<std::string> reorder_spec() {
    return std::move(spec()).reorder(ReorderHandlers<std::string>{
        .movable = [](const std::string& id) { return id != "c"; },
        .on_reorder =
            [this](std::string from, std::string to) {
              reorders.emplace_back(from, to);
              auto all = sections.get_untracked();
              for (auto& rows : all) {
                auto f = std::ranges::find(rows, from);
                auto t = std::ranges::find(rows, to);
                if (f == rows.end() || t == rows.end()) continue;
                const auto at = t - rows.begin();
                rows.erase(f);
                rows.insert(rows.begin() + at, from);
              }
              sections.set(all);
            },
    });
  }
  NavSpec<std::string> regroup_spec() {
    return std::move(spec()).regroup(RegroupHandlers<std::string>{
        .mobility =
            [](const std::string& id) {
              return id == "c" ? RowMobility::Fixed : RowMobility::Free;
            },
        .on_regroup = [this](RegroupPlan<std::string> plan) { plans.push_back(plan); },
    });
  }
  void mount(NavSpec<std::string> s) {
    core::ambient::set(h.root(), Medium, Expanded);
    (void)build_boxed(nav_piece(std::move(s)), h.root());
    reactive::Runtime::drain();
  }
  [[nodiscard]] NodeId list() const { return *core::tree::find_by_element_id("nav_reorder_list"); }
  [[nodiscard]] core::ListDriver driver() const {
    return core::list::make_driver(list(), core::tree::list_state(list()),
                                   core::list::sections_of(list()));
  }
  [[nodiscard]] std::vector<std::vector<std::string>> order() const {
    return sections.get_untracked();
  }
};

TEST(NavReorder, RowsThatMoveAreListedInTheReorderListInsteadOfTheMenu) {
  {
    // Without a rule the menu stays.
    ReorderWorld plain;
    plain.mount(plain.spec());
    EXPECT_TRUE(core::tree::find_by_element_id("nav_menu").has_value());
    EXPECT_FALSE(core::tree::find_by_element_id("nav_reorder_list").has_value());
  }
  ReorderWorld w;
  w.mount(w.reorder_spec());
  EXPECT_FALSE(core::tree::find_by_element_id("nav_menu").has_value());
  const auto config = core::tree::list_state(w.list());
  ASSERT_NE(config, nullptr);
  // Two headers and five rows.
  EXPECT_EQ(config->row_count(), 7u);
  EXPECT_EQ(w.selection.get_untracked(), "a");
}

TEST(NavReorder, ADragIsLetThroughOnlyWithinItsSectionOverMovableRows) {
  ReorderWorld w;
  w.mount(w.reorder_spec());
  const core::ListDriver d = w.driver();
  ASSERT_TRUE(d.reorder_target);
  struct Case {
    std::uint64_t from, to;
    bool allowed;
  };
  const Case cases[] = {
      {1, 2, true},   // a onto b
      {2, 1, true},   // b onto a
      {1, 3, false},  // over the fixed row c
      {5, 6, true},   // d onto e
      {2, 5, false},  // across the Tools header
      {0, 1, false},  // a header is dragged
      {1, 9, false},  // beyond the entries
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    EXPECT_EQ(d.reorder_target(c.from, c.to) >= 0, c.allowed);
  }
  EXPECT_TRUE(w.reorders.empty());
}

TEST(NavReorder, ADropHandsTheMoveToTheApplicationAndTheRowsFollowItsData) {
  ReorderWorld w;
  w.mount(w.reorder_spec());
  const core::ListDriver d = w.driver();
  ASSERT_GE(d.reorder_target(5, 6), 0);
  d.reorder_commit(5, 6);
  reactive::Runtime::drain();
  ASSERT_EQ(w.reorders.size(), 1u);
  EXPECT_EQ(w.reorders[0], std::pair(std::string("d"), std::string("e")));
  EXPECT_EQ(w.order()[1], (std::vector<std::string>{"e", "d"}));
  // The list shows the application's order: e now opens the Tools section.
  const auto config = core::tree::list_state(w.list());
  EXPECT_EQ(config->row_id(4), row_key_hash(std::string("header:tools")));
  EXPECT_EQ(config->row_id(5), row_key_hash(std::string("item:e")));
  EXPECT_EQ(config->row_id(6), row_key_hash(std::string("item:d")));
}

TEST(NavReorder, AnIgnoredDropLeavesTheListAsTheApplicationsDataSays) {
  ReorderWorld w;
  w.mount(std::move(w.spec()).reorder(ReorderHandlers<std::string>{
      .movable = [](const std::string&) { return true; },
      .on_reorder = [](std::string, std::string) {},
  }));
  const core::ListDriver d = w.driver();
  const auto config = core::tree::list_state(w.list());
  const std::uint64_t first = config->row_id(1);
  d.reorder_commit(1, 2);
  reactive::Runtime::drain();
  EXPECT_EQ(config->row_id(1), first);
}

TEST(NavReorder, TheAutomationsReorderAnswersWithTheRulesTexts) {
  ReorderWorld w;
  w.mount(w.reorder_spec());
  struct Case {
    std::uint64_t from, to;
    std::optional<std::string_view> refusal;
  };
  const Case cases[] = {
      {1, 3, kReorderPathBlocked},  // the fixed row c is in the way
      {3, 1, kReorderRowFixed},     // c itself
      {2, 5, kReorderPathBlocked},  // the Tools header is in the way
      {1, 40, kReorderRowFixed},    // beyond the entries
      {2, 1, std::nullopt},         // b before a
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
    auto result = core::list::reorder_row(w.list(), c.from, c.to);
    reactive::Runtime::drain();
    if (c.refusal) {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), *c.refusal);
    } else {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(*result, c.to);
    }
  }
  EXPECT_EQ(w.order()[0], (std::vector<std::string>{"b", "a", "c"}));
}

TEST(NavReorder, RegroupDropsCrossSectionsAndRefusalsCallNothing) {
  ReorderWorld w;
  w.mount(w.regroup_spec());
  const core::ListDriver d = w.driver();
  // a into Tools, landing before e (position 6 of the list without a).
  ASSERT_GE(d.reorder_target(1, 5), 0);
  d.reorder_commit(1, 5);
  reactive::Runtime::drain();
  ASSERT_EQ(w.plans.size(), 1u);
  EXPECT_EQ(w.plans[0].row, "a");
  EXPECT_EQ(w.plans[0].section, std::optional<std::string>("tools"));
  EXPECT_EQ(w.plans[0].before, std::optional<std::string>("e"));
  // The fixed row c refuses, both as a drag and through the automation with the rule's text.
  EXPECT_LT(d.reorder_target(3, 5), 0);
  auto refused = core::list::reorder_row(w.list(), 3, 5);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), kRegroupRowFixed);
  EXPECT_EQ(w.plans.size(), 1u);
}

TEST(NavReorder, PickingAnEntrySelectsItsRowAndAHeaderChangesNothing) {
  ReorderWorld w;
  w.mount(w.reorder_spec());
  core::dispatch_event(w.list().bits(), core::ev::Selected{.selected = 5});
  reactive::Runtime::drain();
  EXPECT_EQ(w.selection.get_untracked(), "d");
  EXPECT_EQ(core::nav::current_route(), std::optional<std::string>("d"));
  core::dispatch_event(w.list().bits(), core::ev::Selected{.selected = 4});
  reactive::Runtime::drain();
  EXPECT_EQ(w.selection.get_untracked(), "d");
}

void collect_label_texts(const core::testing::FakeWidget* w, std::vector<std::string>& out) {
  if (const auto* props = w->props_as<core::LabelProps>()) out.push_back(props->text);
  for (const auto& child : w->children) collect_label_texts(child.get(), out);
}

// A drag let go over a refused place, as the list reports it.
void report_refused(const ReorderWorld& w, std::uint64_t from, std::uint64_t to) {
  core::dispatch_event(w.list().bits(), core::ev::Custom{.text = std::to_string(from),
                                                         .name = "lumo-list-move-refused",
                                                         .value = static_cast<double>(to)});
  reactive::Runtime::drain();
}

// A drop the rules refused shows their text under the rows, in both forms, until the next drag
// asks the rules again or a few seconds have passed; a place the rules allow says nothing.
TEST(NavReorder, ARefusedDropShowsTheRulesTextUntilTheNextDragOrAWhile) {
  struct Case {
    const char* name;
    bool regroup;
    std::uint64_t from, to;
    std::string_view why;
  };
  const Case cases[] = {
      {"reorder over the fixed row", false, 1, 3, kReorderPathBlocked},
      {"reorder of the fixed row", false, 3, 1, kReorderRowFixed},
      {"regroup above the first header", true, 1, 0, kRegroupAboveFirstHeader},
      {"regroup of the fixed row", true, 3, 5, kRegroupRowFixed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReorderWorld w;
    core::testing::ManualLoop& loop = w.h.loop();
    w.mount(c.regroup ? w.regroup_spec() : w.reorder_spec());
    auto shown = [&] {
      loop.run_ready();
      std::vector<std::string> texts;
      collect_label_texts(w.h.root_widget(), texts);
      return std::ranges::find(texts, c.why) != texts.end();
    };
    EXPECT_FALSE(shown());
    report_refused(w, c.from, c.to);
    EXPECT_TRUE(shown());
    EXPECT_TRUE(core::tree::find_by_element_id("nav_reorder_refusal").has_value());
    // The next drag clears it as soon as the list asks about a place.
    (void)w.driver().reorder_target(5, 6);
    reactive::Runtime::drain();
    EXPECT_FALSE(shown());
    // Shown again, it goes by itself.
    report_refused(w, c.from, c.to);
    loop.advance(5000);
    reactive::Runtime::drain();
    EXPECT_TRUE(shown());
    loop.advance(1000);
    reactive::Runtime::drain();
    EXPECT_FALSE(shown());
    // A place the rules allow has nothing to say, and nothing moved.
    report_refused(w, 5, 6);
    EXPECT_FALSE(core::tree::find_by_element_id("nav_reorder_refusal").has_value());
    EXPECT_TRUE(w.reorders.empty());
    EXPECT_TRUE(w.plans.empty());
  }
}

}  // namespace
}  // namespace lumo::pieces
