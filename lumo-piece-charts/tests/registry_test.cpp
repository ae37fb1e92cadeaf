/*
 * Checks that a chart's registry entry lives as long as the reactive owner it was registered
 * under, and that the legend's element id is declared as keyed. The main test registers two charts
 * under separate owners, draws one of them, then disposes the owners in turn and looks at what is
 * left. ids lists the entries in the order the registry walks them.
 */
#include "lumo/charts/registry.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "chart_fixtures.hpp"
#include "lumo/base/panic.hpp"
#include "lumo/core/model/declarations.hpp"
#include "lumo/reactive/owner.hpp"

namespace lumo::charts {
namespace {

using testing::fresh_thread;

ChartDescription line_chart() {
  ChartDescription d(
      [] {
        return std::vector<ChartSeries>{
            ChartSeries::line({"x", ChartValue::of_number(0)}, {"y", ChartValue::of_number(1)}),
            ChartSeries::line({"x", ChartValue::of_number(1)}, {"y", ChartValue::of_number(2)})};
      },
      testing::palette_color);
  d.animation.reset();
  return d;
}

std::vector<std::uint64_t> ids(const ChartRegistry& r) {
  std::vector<std::uint64_t> out;
  r.for_each([&](const RegistryEntry& e) { out.push_back(e.id); });
  return out;
}

TEST(ChartRegistry, EntriesLiveAsLongAsTheirOwner) {
  fresh_thread([] {
    auto registry = std::make_shared<ChartRegistry>();
    const auto first_owner = reactive::Owner::create();
    const auto second_owner = reactive::Owner::create();
    // The entry is tied to the owner that is current during registration, so state and entry are
    // made inside with_owner.
    ChartState first = reactive::with_owner(first_owner, [&] {
      ChartState s = ChartState::create(line_chart());
      (void)ChartRegistry::register_state(registry, s);
      return s;
    });
    ChartState second = reactive::with_owner(second_owner, [&] {
      ChartState s = ChartState::create(line_chart());
      (void)ChartRegistry::register_state(registry, s);
      return s;
    });
    EXPECT_EQ(ids(*registry), (std::vector<std::uint64_t>{0, 1}));
    // Nothing drawn yet: the size is absent. A draw records it; the export draws at any size.
    registry->for_each([](const RegistryEntry& e) { EXPECT_FALSE(e.size->has_value()); });
    DrawList shown;
    chart_draw(second, shown, 400, 300);
    DrawList exported;
    registry->for_each([&](const RegistryEntry& e) {
      // Id 1 is the second chart, the only one drawn so far. Exported at the same 400 x 300, it
      // must give the same commands.
      if (e.id == 1) {
        EXPECT_EQ(*e.size, std::pair(400.0, 300.0));
        (*e.draw)(exported, false, 400, 300);
      }
    });
    EXPECT_EQ(exported, shown);
    reactive::Owner::dispose(first_owner);
    // The remaining entry keeps its id 1; ids are not renumbered.
    EXPECT_EQ(ids(*registry), std::vector<std::uint64_t>{1});
    // Registering while the entries are walked is a programming error.
    bool panicked = false;
    // The panic is caught inside the callback, so the walk itself ends normally.
    registry->for_each([&](const RegistryEntry&) {
      try {
        (void)ChartRegistry::register_state(registry, first);
      } catch (const lumo::Panic&) {
        panicked = true;
      }
    });
    EXPECT_TRUE(panicked);
    // The refused registration has added nothing.
    EXPECT_EQ(registry->size(), 1u);
    reactive::Owner::dispose(second_owner);
    EXPECT_EQ(registry->size(), 0u);
    EXPECT_TRUE(context_menu_entries(ContextMenuProvider{}).empty());
  });
}

// The chart piece declares its legend's keyed id; programs that link charts have it registered.
TEST(ChartElementIds, TheLegendIdIsDeclaredKeyed) {
  const core::declarations::Registry& registry = core::declarations::registry();
  ASSERT_TRUE(registry.has_value()) << registry.error();
  auto legend =
      std::ranges::find(*registry, "chart_legend", &core::declarations::ElementIdEntry::id);
  // Must hold before the iterator is dereferenced below.
  ASSERT_NE(legend, registry->end());
  EXPECT_EQ(*legend, (core::declarations::ElementIdEntry{
                         "chart_legend", "lumo-piece-charts", "0.4.2", {}, true}));
}

}  // namespace
}  // namespace lumo::charts
