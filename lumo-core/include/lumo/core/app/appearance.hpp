#pragma once
// Small per-thread facts about the interface: whether it shows the dark style (a tracked read, so
// colour choices re-run when it changes), the modifier keys the automation host imposes, and which
// search field belongs to which window.

#include <optional>

#include "lumo/core/node_id.hpp"

namespace lumo::core::appearance {

// Tracked: a reader re-runs when the style changes.
[[nodiscard]] bool is_dark();
// 0 light, 1 dark, 2 follow the system; then reads the resulting style back from the tree.
void set_dark(std::uint8_t appearance);
// Reads the style from the tree (nothing when the tree is absent or busy).
void refresh_dark();

}  // namespace lumo::core::appearance

namespace lumo::core::input {

struct Modifiers {
  bool shift = false;
  bool primary = false;
  bool alt = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// The override when set; otherwise none held (the toolkit tree reports none).
[[nodiscard]] Modifiers modifier_keys();
void set_modifier_override(std::optional<Modifiers> modifiers);

// The search field of the window being built (the current window); a node registers once.
void register_window_search(NodeId search);
void unregister_window_search(NodeId search);
// The search field of the active window, the one registered last.
[[nodiscard]] std::optional<NodeId> active_window_search();

}  // namespace lumo::core::input
