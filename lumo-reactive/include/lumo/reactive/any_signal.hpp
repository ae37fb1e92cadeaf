#pragma once
// Shared signal handles: `SignalLike<T>` is the interface through which a piece reads and writes
// state its caller keeps, without knowing how it is kept; `AnySignal<T>` is a copyable handle to a
// runtime node whose value is a shared SignalLike object. Key sets (sets of texts shared through an
// AnySignal) sit on top.
//
//   AnySignal<KeySet> expanded = AnySignal<KeySet>::create(my_keys);  // node under the current
//   owner key_set_contains(expanded, "header:Funds");                       // tracked read of
//   my_keys key_set_toggle(expanded, true, "header:Funds", ToggleForm::InsertOnFlag);
//
// Reading the object out of the AnySignal node is untracked (except `try_get`), so callers
// subscribe to the wrapped signal, never to the AnySignal node itself. Disposing the AnySignal's
// owner releases the shared object; the wrapped signal belongs to its own owner and stays.

#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::reactive {

// A signal-like object of value type T.
template <class T>
class SignalLike {
 public:
  virtual ~SignalLike() = default;
  // A copy of the value, tracked.
  [[nodiscard]] virtual T get() const = 0;
  // A copy of the value without subscribing the running observer.
  [[nodiscard]] virtual T get_untracked() const = 0;
  // Stores a new value.
  virtual void set(T value) const = 0;
};

// The one implementation: a Signal. It holds nothing but the handle.
template <class T>
class SignalAdapter final : public SignalLike<T> {
 public:
  explicit SignalAdapter(Signal<T> signal) : signal_(signal) {}
  T get() const override { return signal_.get(); }
  T get_untracked() const override { return signal_.get_untracked(); }
  void set(T value) const override { signal_.set(std::move(value)); }

 private:
  Signal<T> signal_;
};

template <class T>
class AnySignal {
 public:
  using Shared = std::shared_ptr<const SignalLike<T>>;

  AnySignal() = default;

  // Wraps `signal` in a shared object held by a new signal node under the current owner. The node
  // records this function's own location.
  [[nodiscard]] static AnySignal create(Signal<T> signal) {
    Shared object = std::make_shared<const SignalAdapter<T>>(signal);
    return AnySignal(Signal<Shared>::create(std::move(object), std::source_location::current()));
  }

  [[nodiscard]] ReactiveKey key() const { return node_.key(); }
  [[nodiscard]] const std::source_location& location() const { return node_.location(); }

  // The shared object, read untracked out of the node; panics like a disposed read when the node is
  // gone.
  [[nodiscard]] Shared object() const { return node_.get_untracked(); }

  // A copy of the wrapped signal's value; subscribes the caller to the wrapped signal only.
  T get() const { return object()->get(); }
  // A tracked read of the node as well; none when the AnySignal node is gone.
  [[nodiscard]] std::optional<T> try_get() const {
    std::optional<Shared> object = node_.try_with([](const Shared& s) { return s; });
    if (!object) return std::nullopt;
    return (*object)->get();
  }
  void set(T value) const { object()->set(std::move(value)); }
  // Writes only when `value` differs from the current value (read untracked).
  void set_if_changed(T value) const
    requires std::equality_comparable<T>
  {
    Shared shared = object();
    if (shared->get_untracked() == value) return;
    shared->set(std::move(value));
  }

 private:
  explicit AnySignal(Signal<Shared> node) : node_(node) {}
  Signal<Shared> node_;
};

// A set of keys compared by their bytes.
using KeySet = std::unordered_set<std::string>;

enum class ToggleForm : std::uint8_t {
  RemoveOnFlag,  // flag set: remove the key; clear: insert it
  InsertOnFlag,  // flag set: insert the key; clear: remove it
};

// Whether `key` is in the set; subscribes the caller to the set's signal (also when the set is
// empty).
[[nodiscard]] bool key_set_contains(const AnySignal<KeySet>& set, std::string_view key);
// Inserts or removes `key` by `form` and writes the whole set back (a change even when nothing
// changed). Reads the set untracked.
void key_set_toggle(const AnySignal<KeySet>& set, bool flag, std::string_view key, ToggleForm form);

// The tree piece's own set of expanded item ids.
using ItemIdSet = std::unordered_set<std::uint64_t>;
// Tracked membership test.
[[nodiscard]] bool item_id_set_contains(Signal<ItemIdSet> set, std::uint64_t id);
// Inserts `id` when `flag` is set, removes it otherwise; always a change.
void item_id_set_change(Signal<ItemIdSet> set, bool flag, std::uint64_t id);

}  // namespace lumo::reactive
