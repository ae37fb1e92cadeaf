#pragma once
// Test and benchmark helper: waits on the calling thread for a response handle that the transport's
// worker completes, polling it whenever its waker fires.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "lumo/http/client.hpp"

namespace lumo::http::testing {

// The handle's result, or an error when nothing arrived within `limit`. The wake state is shared
// with the waker, so a wake that comes after a time-out finds it still alive.
inline ResponseHandle::Result wait_for(ResponseHandle& handle,
                                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  struct WakeState {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
  };
  auto state = std::make_shared<WakeState>();
  Waker waker = Waker::from([state] {
    std::lock_guard lock(state->mutex);
    state->woken = true;
    state->cv.notify_all();
  });
  const auto until = std::chrono::steady_clock::now() + limit;
  for (;;) {
    {
      std::lock_guard lock(state->mutex);
      state->woken = false;
    }
    if (auto result = handle.poll(waker)) return std::move(*result);
    std::unique_lock lock(state->mutex);
    if (!state->cv.wait_until(lock, until, [&] { return state->woken; })) {
      return std::unexpected(HttpError::other("test: no result in time"));
    }
  }
}

}  // namespace lumo::http::testing
