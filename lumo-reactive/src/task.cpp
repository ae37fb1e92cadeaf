/*
 * Keeps a thread's current waker as a borrowed pointer that nested scopes save and restore, so
 * each waker must outlive its scope.
 */
#include "lumo/reactive/task.hpp"

namespace lumo {
namespace {
thread_local const Waker* t_current_waker = nullptr;
const Waker kNoWaker;
}  // namespace

const Waker& current_waker() {
  return t_current_waker ? *t_current_waker : kNoWaker;
}

namespace detail {
CurrentWakerScope::CurrentWakerScope(const Waker& waker) : previous_(t_current_waker) {
  t_current_waker = &waker;
}
CurrentWakerScope::~CurrentWakerScope() {
  t_current_waker = previous_;
}
}  // namespace detail

}  // namespace lumo
