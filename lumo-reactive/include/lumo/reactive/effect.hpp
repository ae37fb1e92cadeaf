#pragma once
// Effects: closures that run once at creation and again, in the next drain, whenever something they
// read with tracking has changed.
//
//   Effect::create([=] { label.set_text(name.get()); });
//
// Each run rebuilds the effect's dependencies from what the body read, so conditional reads follow
// the branch taken last time.

#include <cstdint>
#include <functional>
#include <source_location>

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
                            std::source_location location = std::source_location::current());
};

}  // namespace lumo::reactive
