#pragma once
// Effects: closures that run once at creation and again, in the next drain, whenever something they
// read with tracking has changed.
//
//   Effect::create([=] { label.set_text(name.get()); });
//
// Each run rebuilds the effect's dependencies from what the body read, so conditional reads follow
// the branch taken last time.

#include <concepts>
#include <cstdint>
#include <functional>
#include <source_location>
#include <type_traits>
#include <utility>

#include "lumo/reactive/detail/core.hpp"
#include "lumo/reactive/keys.hpp"

namespace lumo::reactive {

using EffectBody = std::function<void()>;

class Effect {
 public:
  Effect() = delete;

  // Creates an effect under the current owner and runs `body` at once (also inside a batch or a
  // drain). Priority is the first ordering key of the drain: 0 for effects that apply a computed
  // value to an element's properties, 1 for everything else.
  static ReactiveKey create(EffectBody body, std::uint8_t priority = 1,
                            std::source_location location = std::source_location::current()) {
    return detail::create_effect(detail::kBodyOps<EffectBody>, &body, priority, location);
  }
  // The same for a closure of its own type, kept in the effect's block without a std::function
  // around it.
  template <class F>
    requires(!std::same_as<std::decay_t<F>, EffectBody> && std::invocable<std::decay_t<F>&>)
  static ReactiveKey create(F&& body, std::uint8_t priority = 1,
                            std::source_location location = std::source_location::current()) {
    std::decay_t<F> local(std::forward<F>(body));
    return detail::create_effect(detail::kBodyOps<std::decay_t<F>>, &local, priority, location);
  }
};

}  // namespace lumo::reactive
