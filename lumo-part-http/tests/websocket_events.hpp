#pragma once
// Test helper: a WebSocket sink that records events and lets a test wait for them.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "lumo/http/websocket.hpp"

namespace lumo::http::testing {

class WsRecorder {
 public:
  WsRecorder()
      : sink_(std::make_shared<const std::function<void(WsEvent)>>(
            [this](WsEvent e) { add(std::move(e)); })) {}

  [[nodiscard]] const WsEventSink& sink() const { return sink_; }

  // Waits until at least `count` events arrived (or the time-out passed); returns the events so
  // far.
  std::vector<WsEvent> wait_for(std::size_t count,
                                std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
    return events_;
  }
  [[nodiscard]] std::vector<WsEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  // Notifies with the lock held: a waiter that wakes may destroy the recorder as soon as it can
  // take the lock, so the notifying thread must be done with the condition variable by then.
  void add(WsEvent e) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(e));
    cv_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<WsEvent> events_;
  WsEventSink sink_;
};

// Records send results in order.
class SendResults {
 public:
  WsSendDone done() {
    return [this](WsSendResult r) {
      std::lock_guard lock(mutex_);  // held while notifying, as in WsRecorder::add
      results_.push_back(std::move(r));
      cv_.notify_all();
    };
  }
  std::vector<WsSendResult> wait_for(std::size_t count,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, timeout, [&] { return results_.size() >= count; });
    return results_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<WsSendResult> results_;
};

inline WsEvent text_event(std::string text) {
  return ws_event::Received{TextMessage{std::move(text)}};
}

}  // namespace lumo::http::testing
