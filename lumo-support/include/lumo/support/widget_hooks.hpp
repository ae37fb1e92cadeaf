#pragma once
// Per-widget tables that forget a widget when it is unmounted.
//
// The back end keeps much per-widget data in tables keyed by the widget's address. When a widget
// goes away every such table must drop its entry, or a later widget at the same address would
// inherit stale data. Each StateMap registers a forget hook with the thread's hook registry when
// it is made; run_widget_hooks(widget) calls every hook, so no unmount code names the tables.
//
//   StateMap<Color> tints;              // registers its hook
//   tints.insert(button, red);
//   run_widget_hooks(button);           // tints forgets the button

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "lumo/core/borrow_cell.hpp"

namespace lumo::support {

using WidgetKey = const void*;
using WidgetHook = std::shared_ptr<const std::function<void(WidgetKey)>>;

// Appends a hook to the calling thread's registry.
void register_widget_hook(WidgetHook hook);
// Calls every hook registered on this thread with the widget, in registration order, from a
// snapshot: hooks registered during the run are called from the next run on.
void run_widget_hooks(WidgetKey widget);

template <class V>
class StateMap {
  using Table = core::BorrowCell<std::unordered_map<WidgetKey, V>>;
  using OnRemove = std::function<void(V)>;

 public:
  explicit StateMap(OnRemove on_remove = {})
      : table_(std::make_shared<Table>()),
        on_remove_(on_remove ? std::make_shared<const OnRemove>(std::move(on_remove)) : nullptr) {
    register_widget_hook(std::make_shared<const std::function<void(WidgetKey)>>(
        [table = table_, on_remove = on_remove_](WidgetKey widget) {
          std::optional<V> removed = take(*table, widget);
          // The callback runs after the borrow is released, so it may use the table again.
          if (removed && on_remove) (*on_remove)(std::move(*removed));
        }));
  }

  std::optional<V> insert(WidgetKey widget, V value) {
    auto table = table_->borrow_mut();
    auto [it, inserted] = table->try_emplace(widget, std::move(value));
    if (inserted) return std::nullopt;
    std::optional<V> previous(std::move(it->second));
    it->second = std::move(value);
    return previous;
  }
  [[nodiscard]] std::optional<V> get(WidgetKey widget) const {
    auto table = table_->borrow();
    auto it = table->find(widget);
    return it == table->end() ? std::nullopt : std::optional<V>(it->second);
  }
  [[nodiscard]] bool contains(WidgetKey widget) const { return table_->borrow()->contains(widget); }
  // Hands a removed value to the table's on-remove callback when it has one (the caller then gets
  // none).
  std::optional<V> remove(WidgetKey widget) {
    std::optional<V> removed = take(*table_, widget);
    if (removed && on_remove_) {
      (*on_remove_)(std::move(*removed));
      return std::nullopt;
    }
    return removed;
  }
  [[nodiscard]] std::size_t size() const { return table_->borrow()->size(); }

 private:
  static std::optional<V> take(Table& cell, WidgetKey widget) {
    auto table = cell.borrow_mut();
    auto node = table->extract(widget);
    if (node.empty()) return std::nullopt;
    return std::optional<V>(std::move(node.mapped()));
  }

  std::shared_ptr<Table> table_;
  std::shared_ptr<const OnRemove> on_remove_;
};

// Reports a piece kind that no renderer builds: one warning per kind for the life of the process,
// "no renderer for piece kind "<kind>" on <backend> — is the piece's <backend> feature enabled?
// (rendering a placeholder)". The kind enters the reported set even when warnings are filtered.
void placeholder(std::string_view kind, std::string_view backend);
// The kinds reported so far, sorted by bytes (the automation host's placeholder check).
[[nodiscard]] std::vector<std::string> placeholder_kinds();

}  // namespace lumo::support
