#include "app/app_state.hpp"

#include "lumo/base/panic.hpp"

namespace lumo::core::app_detail {
namespace {

// The holder's flag outlives its state: it tells later calls during thread teardown that the
// state is gone.
struct Holder {
  std::unique_ptr<AppThreadState> state;
  bool destroyed = false;
  ~Holder() {
    destroyed = true;
    state.reset();
  }
};

thread_local Holder t_holder;

}  // namespace

AppThreadState* try_app_state() {
  if (t_holder.destroyed) return nullptr;
  if (!t_holder.state) t_holder.state = std::make_unique<AppThreadState>();
  return t_holder.state.get();
}

AppThreadState& app_state() {
  AppThreadState* state = try_app_state();
  if (state == nullptr) {
    panic("cannot access a Thread Local Storage value during or after destruction");
  }
  return *state;
}

}  // namespace lumo::core::app_detail
