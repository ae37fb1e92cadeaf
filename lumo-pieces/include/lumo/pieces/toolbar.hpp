#pragma once
// Toolbars: item descriptions that pieces attach to the window's header bar.
//
//   Toolbar::build(nav_node, ToolbarItem::new_button("add", "Add").on_press(add).into_list());
//   Toolbar::build(std::nullopt, SharedFn<std::vector<ToolbarItem>()>([=] { return items(); }));
//
// Building makes no node: the items are resolved into plain toolbar entries (labels as text,
// handlers as command or value-handler ids, menus as MenuItem lists, states as initial values) and
// declared to the application model for the innermost toolbar scope: the scope's owner node gets
// them, with the scope's byte, and they are shown only while the scope's predicate holds (a watch
// collects the bars again when what it reads changes, without rebuilding the items). Outside any
// scope they go to the anchor, else to the current window. Reactive parts stay current through
// effects that update single entries. A toolbar built from a callable is rebuilt, under a fresh
// owner, whenever what the callable reads or the locale changes; the previous items' handlers and
// effects end with their owner. Disposing the owner that built the toolbar removes its entries.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/model/toolbar.hpp"
#include "lumo/pieces/menus.hpp"
#include "lumo/pieces/shared_fn.hpp"
#include "lumo/pieces/text_value.hpp"
#include "lumo/pieces/values.hpp"
#include "lumo/reactive/any_signal.hpp"

namespace lumo::pieces {

template <class T>
using SignalHandle = std::shared_ptr<const reactive::SignalLike<T>>;

// A type-erased handle of `signal`.
template <class T>
[[nodiscard]] SignalHandle<T> signal_handle(reactive::Signal<T> signal) {
  return std::make_shared<const reactive::SignalAdapter<T>>(signal);
}

struct SegmentOption {
  TextValue label;
  MenuIcon icon;
};

struct ToolbarItemKind {
  struct Button {};
  struct Segmented {
    std::vector<SegmentOption> options;
    SignalHandle<std::uint64_t> selected;
  };
  struct ToggleSignal {
    SignalHandle<bool> state;
  };
  struct ToggleComputed {
    SharedFn<bool()> state;
  };
  struct Menu {
    std::vector<MenuEntry> entries;
  };
  struct Caption {};
  struct Separator {};
  std::variant<Button, Segmented, ToggleSignal, ToggleComputed, Menu, Caption, Separator> value;
};

struct ToolbarItem {
  std::string item_id;
  std::optional<TextValue> label;
  std::optional<TextValue> tooltip;
  MenuIcon icon;
  ToolbarItemKind kind;
  BoolValue enabled{true, {}};
  SharedFn<void()> action;
  // Carried unchanged.
  std::uint8_t flags[2] = {0, 0};
  // Where the entry sits in the window's header bar.
  core::ToolbarPlacement placement = core::ToolbarPlacement::Default;

  [[nodiscard]] static ToolbarItem with_kind(std::string id, ToolbarItemKind kind);
  [[nodiscard]] static ToolbarItem new_button(std::string id, TextValue label);
  // The standard sidebar toggle of a navigation node.
  [[nodiscard]] static ToolbarItem sidebar_toggle(NodeId nav);
  [[nodiscard]] static ToolbarItem from_action(const Action& action);

  ToolbarItem id(std::string id) && {
    item_id = std::move(id);
    return std::move(*this);
  }
  ToolbarItem icon_name(std::string name) && {
    icon = MenuIcon{std::move(name)};
    return std::move(*this);
  }
  ToolbarItem on_press(SharedFn<void()> run) && {
    action = std::move(run);
    return std::move(*this);
  }
  ToolbarItem enabled_when(SharedFn<bool()> condition) && {
    enabled = BoolValue{false, std::move(condition)};
    return std::move(*this);
  }
  ToolbarItem placed(core::ToolbarPlacement where) && {
    placement = where;
    return std::move(*this);
  }
  ToolbarItem with_tooltip(TextValue text) && {
    tooltip = std::move(text);
    return std::move(*this);
  }
  [[nodiscard]] std::vector<ToolbarItem> into_list() && {
    std::vector<ToolbarItem> list;
    list.push_back(std::move(*this));
    return list;
  }
};

using ToolbarSource = std::variant<std::vector<ToolbarItem>, SharedFn<std::vector<ToolbarItem>()>>;

struct Toolbar {
  // Declares the items for the innermost toolbar scope; with none open, for `anchor`, else for the
  // current window.
  static void build(std::optional<NodeId> anchor, ToolbarSource source);
};

// `condition` limited by the innermost toolbar scope's predicate: with no scope open, or a scope
// without a predicate, `condition` itself; otherwise a predicate that asks the scope's first and is
// false when that is, else answers `condition` (true when `condition` is empty).
[[nodiscard]] core::toolbar::Visibility and_toolbar_scope_condition(
    core::toolbar::Visibility condition);

}  // namespace lumo::pieces
