#pragma once
// Picker: one value out of a list of options, shown as a drop-down (style 0), a row of linked
// segment buttons (style 1) or a column of radio buttons (any other style).
//
//   Picker<SortMode>{
//       .options = sort_options,
//       .selected = [store] { return std::optional(store.sort_mode()); },
//       .on_change = [store](const SortMode& m) { store.set_sort_mode(m); },
//   }
//
// The picker does not own the chosen value: `selected` reads it and `on_change` receives the
// user's choice. Three bindings keep the options, the enabled state and the selection current;
// the user's choice arrives as a selection event and goes to `on_change` only.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "lumo/core/bindings.hpp"
#include "lumo/core/borrow_cell.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/props.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/pieces/piece.hpp"
#include "lumo/pieces/shared_fn.hpp"
#include "lumo/pieces/text_value.hpp"
#include "lumo/pieces/values.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::pieces {

template <class V>
struct PickerOption {
  V value;
  TextValue label;
};

template <class V>
using PickerOptions = std::vector<PickerOption<V>>;

// A drop-down list, segmented buttons or radio buttons.
using PickerStyle = core::PickerStyle;

namespace detail {
// Where the first option equal to `value` sits among `values`.
template <class V>
std::optional<std::size_t> position_of(const std::vector<V>& values,
                                       const std::optional<V>& value) {
  if (!value) return std::nullopt;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] == *value) return i;
  }
  return std::nullopt;
}

// Sends a picker update and runs the pending tree work.
void send_picker_update(NodeId node, core::PickerUpdate update, bool remeasure);
}  // namespace detail

template <class V>
struct Picker {
  std::variant<PickerOptions<V>, SharedFn<PickerOptions<V>()>> options;
  SharedFn<std::optional<V>()> selected;
  SharedFn<void(const V&)> on_change;
  BoolValue enabled{true, {}};
  PickerStyle style = PickerStyle::DropDown;

  // The options' values and label texts, in option order. A computed list is called directly and
  // every label read with TextValue::get, so a running effect subscribes to both.
  [[nodiscard]] static std::pair<std::vector<V>, std::vector<std::string>> collect_options(
      const std::variant<PickerOptions<V>, SharedFn<PickerOptions<V>()>>& source) {
    PickerOptions<V> computed;
    const PickerOptions<V>* list = std::get_if<PickerOptions<V>>(&source);
    if (list == nullptr) {
      computed = std::get<SharedFn<PickerOptions<V>()>>(source)();
      list = &computed;
    }
    std::pair<std::vector<V>, std::vector<std::string>> out;
    out.first.reserve(list->size());
    out.second.reserve(list->size());
    for (const PickerOption<V>& option : *list) {
      out.first.push_back(option.value);
      out.second.push_back(option.label.get());
    }
    return out;
  }

  NodeId build(NodeId parent) && {
    using Values = core::BorrowCell<std::vector<V>>;
    auto [values, labels] = reactive::untrack([&] { return collect_options(options); });
    const std::optional<std::size_t> found =
        reactive::untrack([&] { return detail::position_of(values, selected()); });
    const std::size_t position = found.value_or(0);
    const bool has_options = !values.empty();
    const bool shown_enabled = enabled.read_untracked() && has_options;
    auto cell = std::make_shared<Values>(std::move(values));
    // Whether the options are non-empty, as a signal: the enabled state follows a change of the
    // options as well as of `enabled`.
    auto populated = reactive::Signal<bool>::create(has_options);

    NodeId node = mount_child(
        parent, "lumo.picker",
        core::PickerProps{
            .options = labels, .selected = position, .enabled = shown_enabled, .style = style});

    core::bind_prop(
        node, shown_enabled,
        [enabled = enabled, populated] { return enabled.read() && populated.get(); },
        [](NodeId n, const bool& on) {
          core::tree::set_props(n, core::PickerUpdate{core::PickerUpdate::Enabled{on}}, false);
        });

    const bool drop_down = style == PickerStyle::DropDown;
    core::bind_prop(
        node, labels,
        [options = options, cell, populated] {
          auto [now_values, now_labels] = collect_options(options);
          const bool now_populated = !now_values.empty();
          *cell->borrow_mut() = std::move(now_values);
          if (reactive::untrack([&] { return populated.get(); }) != now_populated) {
            populated.set(now_populated);
          }
          return now_labels;
        },
        [cell, selected = selected, drop_down](NodeId n, const std::vector<std::string>& now) {
          detail::send_picker_update(n, core::PickerUpdate{core::PickerUpdate::Options{now}}, true);
          std::optional<std::size_t> at;
          {
            std::optional<V> current = selected();
            auto held = cell->borrow();
            at = detail::position_of(*held, current);
          }
          if (at) {
            detail::send_picker_update(n, core::PickerUpdate{core::PickerUpdate::Selected{*at}},
                                       drop_down);
          }
        });

    core::bind_prop(
        node, std::optional<std::size_t>(position),
        [cell, selected = selected] {
          std::optional<V> current = selected();
          auto held = cell->borrow();
          return detail::position_of(*held, current);
        },
        [drop_down](NodeId n, const std::optional<std::size_t>& at) {
          if (at) {
            core::tree::set_props(n, core::PickerUpdate{core::PickerUpdate::Selected{*at}},
                                  drop_down);
          }
        });

    core::on_event(node, [cell, on_change = on_change](const core::EventPayload& payload) {
      const auto* chosen = payload.get_if<core::ev::Selected>();
      if (chosen == nullptr || chosen->selected < 0) return;
      std::optional<V> value;
      {
        auto held = cell->borrow();
        const auto p = static_cast<std::size_t>(chosen->selected);
        if (p < held->size()) value = (*held)[p];
      }
      if (value && on_change) on_change(*value);
    });
    return node;
  }
};

}  // namespace lumo::pieces
