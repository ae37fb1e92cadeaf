// The chart registry.

#include "lumo/charts/registry.hpp"

#include <algorithm>

#include "lumo/base/panic.hpp"
#include "lumo/reactive/owner.hpp"

namespace lumo::charts {

// Keeps a list of live charts, each with its size and a function that draws it, for others to
// walk. A chart enters through register_state or register_chart and leaves through a cleanup of
// the owner that registered it. While for_each lends the entries out, a borrowed flag makes
// registering, unregistering or a nested walk panic, so the callback must do none of these, nor
// dispose of a registered chart.
void ChartRegistry::check_not_borrowed() const {
  if (borrowed_) lumo::panic("lumo-charts: chart registry entries already borrowed");
}

std::uint64_t ChartRegistry::register_chart(
    const std::shared_ptr<ChartRegistry>& registry,
    std::shared_ptr<std::optional<std::pair<double, double>>> size,
    std::shared_ptr<const ChartDrawer> draw) {
  registry->check_not_borrowed();
  const std::uint64_t id = registry->next_id_++;
  registry->entries_.push_back({std::move(size), std::move(draw), id});
  // The cleanup shares ownership of the registry, so the registry is still there when the entry
  // has to go.
  reactive::on_cleanup([registry, id] { registry->unregister_chart(id); });
  return id;
}

std::uint64_t ChartRegistry::register_state(const std::shared_ptr<ChartRegistry>& registry,
                                            const ChartState& state) {
  // Only the description and interactions are captured, so the drawer does not hold the whole
  // state.
  auto description = state.description;
  auto interactions = state.interactions;
  auto draw = std::make_shared<const ChartDrawer>(
      [description, interactions](DrawList& list, bool dark, double width, double height) {
        chart_draw_static(*description, *interactions, list, dark, width, height);
      });
  return register_chart(registry, state.size, std::move(draw));
}

void ChartRegistry::unregister_chart(std::uint64_t id) {
  check_not_borrowed();
  std::erase_if(entries_, [id](const RegistryEntry& e) { return e.id == id; });
}

void ChartRegistry::for_each(const std::function<void(const RegistryEntry&)>& f) const {
  check_not_borrowed();
  borrowed_ = true;
  // Cleared by a destructor, so a callback that throws does not leave the entries borrowed.
  struct Release {
    bool& flag;
    ~Release() { flag = false; }
  } release{borrowed_};
  for (const RegistryEntry& e : entries_) f(e);
}

std::vector<core::MenuItem> context_menu_entries(const ContextMenuProvider& provider) {
  // Calling an empty std::function would throw, so an empty provider gives no entries.
  return provider ? provider() : std::vector<core::MenuItem>{};
}

}  // namespace lumo::charts
