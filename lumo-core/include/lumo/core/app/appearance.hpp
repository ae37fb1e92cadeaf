#pragma once
// Small per-thread facts about the interface: whether it shows the dark style (a tracked read, so
// colour choices re-run when it changes), the modifier keys the automation host imposes, and which
// search field belongs to which window.

#include <cstdint>
#include <optional>

#include "lumo/core/node_id.hpp"

namespace lumo::core {

// The style the application asks for: light, dark, or the desktop's.
enum class Appearance : std::uint8_t { Light = 0, Dark = 1, System = 2 };

}  // namespace lumo::core

namespace lumo::core::appearance {

// Tracked: a reader re-runs when the style changes.
[[nodiscard]] bool is_dark();
// Asks the tree for the style, then reads the resulting style back from it.
void set_dark(Appearance appearance);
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
