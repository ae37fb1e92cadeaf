#pragma once
// Records every props record the recording renderer applies to one widget, in order, so that a
// test can check which updates a piece sent and in which order.

#include <any>
#include <memory>
#include <vector>

#include "lumo/core/testing/recording_renderer.hpp"
#include "lumo/core/testing/tree_harness.hpp"

namespace lumo::pieces::test {

class UpdateTap {
 public:
  UpdateTap(core::testing::TreeHarness& h, core::NodeId node) : state_(std::make_shared<State>()) {
    state_->widget = h.widget(node);
    state_->seen = state_->widget->props_applied;
    arm(h.log(), state_);
  }
  ~UpdateTap() { state_->widget = nullptr; }

  // The records applied since the tap was made (or last taken).
  [[nodiscard]] std::vector<std::any> take() { return std::exchange(state_->got, {}); }
  [[nodiscard]] std::size_t count() const { return state_->got.size(); }
  // The records of type T among them.
  template <class T>
  [[nodiscard]] std::vector<T> of() const {
    std::vector<T> out;
    for (const std::any& a : state_->got) {
      if (const T* t = std::any_cast<T>(&a)) out.push_back(*t);
    }
    return out;
  }

 private:
  struct State {
    core::testing::FakeWidget* widget = nullptr;
    std::size_t seen = 0;
    std::vector<std::any> got;
  };
  static void arm(core::testing::RendererLog& log, std::shared_ptr<State> state) {
    log.during("apply_props", [&log, state] {
      if (state->widget == nullptr) return;
      if (state->widget->props_applied != state->seen) {
        state->seen = state->widget->props_applied;
        state->got.push_back(state->widget->last_props);
      }
      arm(log, state);
    });
  }
  std::shared_ptr<State> state_;
};

}  // namespace lumo::pieces::test
