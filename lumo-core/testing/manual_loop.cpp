#include "lumo/core/testing/manual_loop.hpp"

#include "lumo/core/events.hpp"

namespace lumo::core::testing {

struct LoopAccess {
  static void post(ManualLoop& loop, reactive::Job job) { loop.post(std::move(job)); }
  static void post_delayed(ManualLoop& loop, std::uint32_t ms, reactive::Job job) {
    loop.post_delayed(ms, std::move(job));
  }
};

namespace {

std::mutex g_active_mutex;
ManualLoop* g_active = nullptr;

void install_forwarders() {
  static std::once_flag once;
  std::call_once(once, [] {
    reactive::install_main_poster([](reactive::Job job) {
      std::lock_guard lock(g_active_mutex);
      if (g_active != nullptr) LoopAccess::post(*g_active, std::move(job));
    });
    reactive::install_delayed_poster([](std::uint32_t ms, reactive::Job job) {
      std::lock_guard lock(g_active_mutex);
      if (g_active != nullptr) LoopAccess::post_delayed(*g_active, ms, std::move(job));
    });
  });
}

}  // namespace

ManualLoop::ManualLoop() {
  install_forwarders();
  std::lock_guard lock(g_active_mutex);
  g_active = this;
}

ManualLoop::~ManualLoop() {
  {
    std::lock_guard lock(g_active_mutex);
    if (g_active == this) g_active = nullptr;
  }
  // Jobs never run are dropped with the loop, as a main loop drops its sources.
  std::deque<reactive::Job> ready;
  std::multimap<std::pair<std::uint64_t, std::uint64_t>, reactive::Job> delayed;
  {
    std::lock_guard lock(mutex_);
    ready.swap(ready_);
    delayed.swap(delayed_);
  }
}

void ManualLoop::post(reactive::Job job) {
  std::lock_guard lock(mutex_);
  ready_.push_back(std::move(job));
}

void ManualLoop::post_delayed(std::uint32_t delay_ms, reactive::Job job) {
  std::lock_guard lock(mutex_);
  delayed_.emplace(std::pair{now_ + delay_ms, seq_++}, std::move(job));
}

std::optional<reactive::Job> ManualLoop::take_ready() {
  std::lock_guard lock(mutex_);
  if (ready_.empty()) return std::nullopt;
  reactive::Job job = std::move(ready_.front());
  ready_.pop_front();
  return job;
}

std::size_t ManualLoop::run_ready() {
  std::size_t ran = 0;
  while (auto job = take_ready()) {
    run_or_defer(std::move(*job));
    ++ran;
  }
  return ran;
}

std::size_t ManualLoop::advance(std::uint64_t ms) {
  std::uint64_t target;
  {
    std::lock_guard lock(mutex_);
    target = now_ + ms;
  }
  std::size_t ran = run_ready();
  for (;;) {
    std::optional<reactive::Job> job;
    {
      std::lock_guard lock(mutex_);
      auto first = delayed_.begin();
      if (first == delayed_.end() || first->first.first > target) break;
      now_ = first->first.first;
      job = std::move(first->second);
      delayed_.erase(first);
    }
    run_or_defer(std::move(*job));
    ++ran;
    ran += run_ready();
  }
  std::lock_guard lock(mutex_);
  now_ = target;
  return ran;
}

std::uint64_t ManualLoop::now_ms() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::size_t ManualLoop::ready_count() const {
  std::lock_guard lock(mutex_);
  return ready_.size();
}

std::size_t ManualLoop::delayed_count() const {
  std::lock_guard lock(mutex_);
  return delayed_.size();
}

std::optional<std::uint64_t> ManualLoop::next_deadline() const {
  std::lock_guard lock(mutex_);
  if (delayed_.empty()) return std::nullopt;
  return delayed_.begin()->first.first;
}

}  // namespace lumo::core::testing
