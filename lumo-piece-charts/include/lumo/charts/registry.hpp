#pragma once
// The chart registry: a scope that offers chart export places one in the reactive context, and
// every chart built below it registers its size and a drawer that redraws it off screen.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "lumo/charts/chart_view.hpp"
#include "lumo/core/backend_types.hpp"

namespace lumo::charts {

// Draws a chart once into a list: (list, dark, width, height).
using ChartDrawer = std::function<void(DrawList&, bool, double, double)>;
using ContextMenuProvider = std::function<std::vector<core::MenuItem>()>;

struct RegistryEntry {
  std::shared_ptr<std::optional<std::pair<double, double>>> size;
  std::shared_ptr<const ChartDrawer> draw;
  std::uint64_t id = 0;
};

class ChartRegistry {
 public:
  // Registers a chart and removes it again when the current owner is disposed (with a disposed
  // current owner the entry stays until the registry is dropped). Returns its id.
  static std::uint64_t register_chart(
      const std::shared_ptr<ChartRegistry>& registry,
      std::shared_ptr<std::optional<std::pair<double, double>>> size,
      std::shared_ptr<const ChartDrawer> draw);
  // Registers a built chart with a drawer over its description and interactions.
  static std::uint64_t register_state(const std::shared_ptr<ChartRegistry>& registry,
                                      const ChartState& state);
  void unregister_chart(std::uint64_t id);

  // Calls `f` with each entry in registration order; registering or unregistering meanwhile is a
  // programming error and panics.
  void for_each(const std::function<void(const RegistryEntry&)>& f) const;
  [[nodiscard]] std::size_t size() const { return entries_.size(); }

  void set_context_menu_provider(std::shared_ptr<const ContextMenuProvider> provider) {
    provider_ = std::move(provider);
  }
  [[nodiscard]] std::shared_ptr<const ContextMenuProvider> context_menu_provider() const {
    return provider_;
  }

 private:
  void check_not_borrowed() const;

  std::vector<RegistryEntry> entries_;
  std::uint64_t next_id_ = 0;
  std::shared_ptr<const ContextMenuProvider> provider_;
  mutable bool borrowed_ = false;
};

// The entries of the chart context menu: the provider's, unchanged.
[[nodiscard]] std::vector<core::MenuItem> context_menu_entries(const ContextMenuProvider& provider);

}  // namespace lumo::charts
