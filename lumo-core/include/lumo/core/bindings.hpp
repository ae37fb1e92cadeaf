#pragma once
// Bindings, watches and owner-scoped event callbacks: how reactive state reaches tree nodes and how
// node events reach the pieces.
//
//   bind_prop(toggle, /*seed*/ built_on, [=] { return on.get(); },
//             [](NodeId n, const bool& v) {
//               tree::set_props(n, ToggleUpdate{ToggleUpdate::Kind::On, v}, false);
//             });
//   watch(items, [=](const std::vector<Key>& keys) { reload(keys); });
//   on_event(toggle, [=](const EventPayload& p) { if (auto t = p.get_if<ev::Toggled>())
//   on.set(t->on); });
//
// - bind_prop: a property binding (priority 0). Its last-value cell starts with the value the node
//   was built with, so an unchanged source applies nothing, not even on the first run.
// - bind: a value binding (priority 0). Its cell starts empty, so the first run always applies.
// - watch: priority 1. The first value is only recorded; every later run applies, without
// comparing. Computes run tracked; applies run untracked; a binding stores the value only after its
// apply.

#include <concepts>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <utility>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/borrow_cell.hpp"
#include "lumo/core/element_key.hpp"
#include "lumo/core/events.hpp"
#include "lumo/core/node_id.hpp"
#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::core {

// What a value binding does after its apply: run the pending flush (applies that go through a raw
// tree function) or nothing (applies that post a job, call a piece or write a signal).
enum class AfterApply : std::uint8_t { Flush, Nothing };

namespace detail {

template <class T, class Compute, class Apply>
struct BindingRecord {
  BindingRecord(NodeId n, std::optional<T> seed, Compute c, Apply a, AfterApply after)
      : node(n), last(std::move(seed)), compute(std::move(c)), apply(std::move(a)), after(after) {}

  void run() {
    T value = compute();
    {
      auto last_value = last.borrow();
      if (*last_value && **last_value == value) return;
    }
    reactive::untrack([&] {
      apply(node, std::as_const(value));
      if (after == AfterApply::Flush) run_pending_flush();
    });
    *last.borrow_mut() = std::move(value);
  }

  NodeId node;
  BorrowCell<std::optional<T>> last;
  Compute compute;
  Apply apply;
  AfterApply after;
};

template <class T, class Compute, class Apply>
struct WatchRecord {
  WatchRecord(Compute c, Apply a) : compute(std::move(c)), apply(std::move(a)) {}

  void run() {
    T value = compute();
    std::optional<T> old = std::exchange(*previous.borrow_mut(), std::optional<T>(value));
    if (!old) return;  // the first run only records
    reactive::untrack([&] { apply(std::as_const(value)); });
  }

  BorrowCell<std::optional<T>> previous;
  Compute compute;
  Apply apply;
};

template <class Record>
reactive::ReactiveKey create_effect(std::shared_ptr<Record> record, std::uint8_t priority,
                                    std::source_location location) {
  return reactive::Effect::create([record] { record->run(); }, priority, location);
}

// Attaches a callback record to a node and runs the pending flush.
void attach_callback(NodeId node, EventHandler callback);

}  // namespace detail

// A property binding of `node`: applies the computed value whenever it differs from the last one
// applied, starting from `seed`, the value the node was built with. Returns the effect's key.
template <class T, class Compute, class Apply>
  requires std::equality_comparable<T> && std::convertible_to<std::invoke_result_t<Compute&>, T> &&
           std::invocable<Apply&, NodeId, const T&>
reactive::ReactiveKey bind_prop(NodeId node, T seed, Compute compute, Apply apply,
                                std::source_location location = std::source_location::current()) {
  auto record = std::make_shared<detail::BindingRecord<T, Compute, Apply>>(
      node, std::optional<T>(std::move(seed)), std::move(compute), std::move(apply),
      AfterApply::Flush);
  return detail::create_effect(std::move(record), 0, location);
}

// A value binding: as bind_prop, but nothing is known at first, so the first run applies.
template <class Compute, class Apply, class T = std::remove_cvref_t<std::invoke_result_t<Compute&>>>
  requires std::equality_comparable<T> && std::invocable<Apply&, NodeId, const T&>
reactive::ReactiveKey bind(NodeId target, Compute compute, Apply apply,
                           AfterApply after = AfterApply::Flush,
                           std::source_location location = std::source_location::current()) {
  auto record = std::make_shared<detail::BindingRecord<T, Compute, Apply>>(
      target, std::nullopt, std::move(compute), std::move(apply), after);
  return detail::create_effect(std::move(record), 0, location);
}

// A watch: records the first computed value and runs `apply` with every later one.
template <class Compute, class Apply, class T = std::remove_cvref_t<std::invoke_result_t<Compute&>>>
  requires std::invocable<Apply&, const T&>
reactive::ReactiveKey watch(Compute compute, Apply apply,
                            std::source_location location = std::source_location::current()) {
  auto record = std::make_shared<detail::WatchRecord<T, Compute, Apply>>(std::move(compute),
                                                                         std::move(apply));
  return detail::create_effect(std::move(record), 1, location);
}

// A watch of a signal's value.
template <class T, class Apply>
  requires std::invocable<Apply&, const T&>
reactive::ReactiveKey watch_signal(
    reactive::Signal<T> signal, Apply apply,
    std::source_location location = std::source_location::current()) {
  return watch([signal] { return signal.get(); }, std::move(apply), location);
}

// A watch of a trigger: subscribes without reading a value; `apply` takes no argument.
template <class T, class Apply>
  requires std::invocable<Apply&>
reactive::ReactiveKey watch_trigger(
    reactive::Signal<T> trigger, Apply apply,
    std::source_location location = std::source_location::current()) {
  return watch(
      [trigger] {
        trigger.track();
        return std::monostate{};
      },
      [apply = std::move(apply)](const std::monostate&) mutable { apply(); }, location);
}

// The keyed element id of `node`, kept as `declaration:escaped key` while the key signal changes.
reactive::ReactiveKey bind_keyed_element_id(
    NodeId node, const KeyedIdDeclaration& declaration, reactive::Signal<std::string> key,
    std::source_location location = std::source_location::current());

// An event callback tied to the owner current now: it runs only while that owner lives, with that
// owner current, on its own copy of the payload. A callback of a disposed owner stays on the node
// and does nothing. Attaching runs the pending flush, so an event raised meanwhile reaches it.
template <class F>
  requires std::invocable<F&, const EventPayload&>
void on_event(NodeId node, F handler) {
  struct Callback final : EventHandlerBase {
    Callback(OwnerKey o, F h) : owner(o), handler(std::move(h)) {}
    void call(const EventPayload& payload) const override {
      if (!reactive::Owner::is_alive(owner)) return;
      EventPayload copy = payload.clone();
      reactive::with_owner(owner, [&] { handler(std::as_const(copy)); });
    }
    OwnerKey owner;
    mutable F handler;
  };
  const OwnerKey owner = reactive::Runtime::current_owner();
  detail::attach_callback(node, std::make_shared<const Callback>(owner, std::move(handler)));
}

}  // namespace lumo::core
