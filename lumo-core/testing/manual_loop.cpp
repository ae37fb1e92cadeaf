/*
 * Gives a test a job loop it drives by hand, with a clock that moves only when the test asks.
 * Posters installed once per process forward each posted job to the loop that is active at that
 * moment, under g_active_mutex. Jobs land in a ready queue or in a map ordered by deadline, both
 * guarded by mutex_. run_ready, pump_until and advance take jobs out under that lock, then release
 * it before passing them to run_or_defer, so a job may post again.
 */
#include "lumo/core/testing/manual_loop.hpp"

#include <atomic>

#include "lumo/core/flush.hpp"
#include "lumo/reactive/runtime.hpp"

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
std::atomic<std::size_t> g_dropped{0};

void install_forwarders() {
  static std::once_flag once;
  // The posters are installed only for the first loop. They read g_active on every post rather
  // than capturing a loop, so later loops need no new installation.
  std::call_once(once, [] {
    reactive::install_main_poster([](reactive::Job job) {
      std::lock_guard lock(g_active_mutex);
      if (g_active != nullptr) {
        LoopAccess::post(*g_active, std::move(job));
      } else {
        // With no active loop the job is discarded and counted. The count belongs to the process
        // and carries over from one loop to the next.
        g_dropped.fetch_add(1, std::memory_order_relaxed);
      }
    });
    reactive::install_delayed_poster([](std::uint32_t ms, reactive::Job job) {
      std::lock_guard lock(g_active_mutex);
      if (g_active != nullptr) {
        LoopAccess::post_delayed(*g_active, ms, std::move(job));
      } else {
        g_dropped.fetch_add(1, std::memory_order_relaxed);
      }
    });
  });
}

}  // namespace

ManualLoop::ManualLoop(Drains drains) : drains_(drains) {
  install_forwarders();
  {
    std::lock_guard lock(g_active_mutex);
    // The newest loop takes over from any earlier one, which keeps the jobs it already holds.
    g_active = this;
  }
  // As the program's: a write outside a drain posts one drain, which runs through run_or_defer.
  if (drains_ == Drains::Posted) {
    reactive::Runtime::set_flush_scheduler(
        [] { reactive::post_to_main([] { reactive::Runtime::drain(); }); });
  }
}

ManualLoop::~ManualLoop() {
  if (drains_ == Drains::Posted) reactive::Runtime::set_flush_scheduler(nullptr);
  {
    std::lock_guard lock(g_active_mutex);
    // A loop created later may have taken the slot; it must stay active when this one goes.
    if (g_active == this) g_active = nullptr;
  }
  // Jobs never run are dropped with the loop, as a main loop drops its sources.
  std::deque<reactive::Job> ready;
  std::multimap<std::pair<std::uint64_t, std::uint64_t>, reactive::Job> delayed;
  {
    // The queues are swapped into locals so that the jobs are destroyed after mutex_ is released;
    // a captured object's destructor may then use the loop's methods without locking twice.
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
  // The sequence number breaks ties, so equal deadlines run in posting order: at time 10, two
  // posts with delay 5 get keys (15, 0) and (15, 1).
  delayed_.emplace(std::pair{now_ + delay_ms, seq_++}, std::move(job));
}

std::optional<reactive::Job> ManualLoop::take_ready() {
  std::lock_guard lock(mutex_);
  if (ready_.empty()) return std::nullopt;
  reactive::Job job = std::move(ready_.front());
  ready_.pop_front();
  return job;
}

// Jobs posted by a running job join the same pass, so one that keeps reposting itself runs until
// max is reached.
std::size_t ManualLoop::run_ready(std::size_t max) {
  std::size_t ran = 0;
  while (ran < max) {
    std::optional<reactive::Job> job = take_ready();
    if (!job) break;
    run_or_defer(std::move(*job));
    ++ran;
  }
  return ran;
}

// Tests done() before each job and prefers ready jobs to delayed ones. When only delayed jobs
// remain, it jumps the clock to the earliest deadline instead of waiting. A limit of 0 tests
// done() once and runs nothing.
bool ManualLoop::pump_until(const std::function<bool()>& done, std::size_t limit) {
  for (std::size_t ran = 0;; ++ran) {
    if (done()) return true;
    if (ran >= limit) return false;
    if (run_ready(1) == 1) continue;
    std::optional<reactive::Job> job;
    {
      std::lock_guard lock(mutex_);
      auto first = delayed_.begin();
      if (first == delayed_.end()) return done();
      now_ = std::max(now_, first->first.first);
      job = std::move(first->second);
      delayed_.erase(first);
    }
    run_or_defer(std::move(*job));
  }
}

std::size_t ManualLoop::dropped_without_loop() {
  return g_dropped.load(std::memory_order_relaxed);
}

// Runs what falls due within ms. The target is fixed at the start: from time 0, advance(100) runs
// a job due at 30, and if that job posts another with delay 50, it runs too, at 80.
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
      // The clock stands at the job's own deadline while it runs, so delays it posts count from
      // there and not from the target.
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
