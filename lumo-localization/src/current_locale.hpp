#pragma once
// Storage of the current locale tag: a text signal created under the runtime's root owner, so that
// no page or piece scope can dispose it. Reads are tracked, so effects that format text re-run when
// the locale changes.

#include <string>
#include <utility>

#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"

namespace lumo::l10n::detail {

class CurrentLocale {
 public:
  explicit CurrentLocale(std::string initial)
      : signal_(reactive::Signal<std::string>::create_in(reactive::Runtime::root_owner(),
                                                         std::move(initial))) {}

  [[nodiscard]] std::string get() const { return signal_.get(); }
  // Replaces the value even when it is equal, which marks every subscriber.
  void set(std::string tag) const { signal_.set(std::move(tag)); }
  [[nodiscard]] const reactive::Signal<std::string>& signal() const { return signal_; }

 private:
  reactive::Signal<std::string> signal_;
};

}  // namespace lumo::l10n::detail
