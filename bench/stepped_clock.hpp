#pragma once
// A chart frame clock that a benchmark steps by hand: each `frame()` advances 1/60 s and runs every
// waiting callback once.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "lumo/charts/transition.hpp"

class SteppedClock : public lumo::charts::FrameClock {
 public:
  std::uint64_t add_frame_callback(std::function<bool(double)> callback) override {
    callbacks_.emplace_back(++next_, std::move(callback));
    return next_;
  }
  void cancel_frame_callback(std::uint64_t id) override {
    std::erase_if(callbacks_, [id](const auto& c) { return c.first == id; });
  }
  // Runs one frame; false when nothing waits for frames.
  bool frame() {
    if (callbacks_.empty()) return false;
    now_ += 1.0 / 60;
    auto running = std::move(callbacks_);
    callbacks_.clear();
    for (auto& [id, callback] : running) {
      if (!callback(now_)) callbacks_.emplace_back(id, std::move(callback));
    }
    return true;
  }

 private:
  std::vector<std::pair<std::uint64_t, std::function<bool(double)>>> callbacks_;
  std::uint64_t next_ = 0;
  double now_ = 0;
};
