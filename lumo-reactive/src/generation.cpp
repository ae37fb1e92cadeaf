/*
 * Counts generations and holds at most one pending cancel callback: advancing takes it out and
 * calls it, while storing a new one drops the old uncalled.
 */
#include "lumo/reactive/generation.hpp"

#include <utility>

#include "lumo/base/panic.hpp"

namespace lumo::reactive {
namespace {
[[noreturn]] void slot_borrowed() {
  panic("lumo-reactive: a Generation's pending slot is already borrowed");
}
}  // namespace

std::uint64_t Generation::advance() {
  ++counter_;
  if (borrowed_) slot_borrowed();
  std::optional<CancelFn> cancel = std::exchange(pending_, std::nullopt);
  // The slot is already empty here, so the callback may itself advance or store.
  if (cancel && *cancel) (*cancel)();
  return counter_;
}

void Generation::store_pending(CancelFn cancel) {
  if (borrowed_) slot_borrowed();
  borrowed_ = true;
  std::optional<CancelFn> old = std::exchange(pending_, std::move(cancel));
  borrowed_ = false;
  // `old` is dropped here, uncalled, with the slot released.
}

}  // namespace lumo::reactive
