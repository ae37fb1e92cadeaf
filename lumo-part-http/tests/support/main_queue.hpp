#pragma once
// The main poster of the test process: jobs posted from any thread wait in a queue that the test
// thread runs, standing in for the GLib main loop.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "lumo/reactive/posters.hpp"

namespace lumo::http::testing {

class MainQueue {
 public:
  static MainQueue& get() {
    static MainQueue q;
    return q;
  }
  // Notifies under the lock: once the test thread sees the job, the poster no longer touches the
  // queue, which the end of the process may then destroy.
  void post(lumo::reactive::Job job) {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    cv_.notify_all();
  }
  // Runs queued jobs until `done()` holds or `timeout` passes; returns done().
  template <class Pred>
  bool run_until(Pred done, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto until = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
      lumo::reactive::Job job;
      {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_until(lock, until, [&] { return !jobs_.empty(); })) return done();
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
    }
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<lumo::reactive::Job> jobs_;
};

inline void install_main_queue() {
  lumo::reactive::install_main_poster(
      [](lumo::reactive::Job job) { MainQueue::get().post(std::move(job)); });
}

}  // namespace lumo::http::testing
