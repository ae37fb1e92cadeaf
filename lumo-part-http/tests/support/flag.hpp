#pragma once
// Test helper: a flag one thread raises and another waits for, without polling.

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lumo::http::testing {

class Flag {
 public:
  void set() {
    std::lock_guard lock(mutex_);  // held while notifying: a waiter may destroy the flag next
    set_ = true;
    cv_.notify_all();
  }
  void reset() {
    std::lock_guard lock(mutex_);
    set_ = false;
  }
  // True once raised; false when `limit` passed first.
  bool wait(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return set_; });
  }
  [[nodiscard]] bool is_set() const {
    std::lock_guard lock(mutex_);
    return set_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  bool set_ = false;
};

}  // namespace lumo::http::testing
