#pragma once
// A main loop for headless tests: the main and delayed posters put their jobs here, and the test
// runs them when it chooses, with a virtual clock for the delayed ones.
//
//   testing::ManualLoop loop;          // becomes the loop the posters feed
//   spawn_task(wait_then_write());     // the task's sleep posts a delayed job
//   loop.advance(250);                 // runs the jobs due within 250 ms, in deadline order
//   loop.run_ready();                  // runs posted jobs (and those they post) until none is left
//
// The process-wide poster slots are set once, to forwarders that feed whichever ManualLoop is
// alive; posting while none is alive drops the job (counted by dropped_without_loop()). Jobs run
// through run_or_defer, as the GTK loop's do, and may be posted from any thread. With
// `Drains::Posted`, while the loop is alive the constructing thread's runtime has the program's
// flush scheduler: a signal written outside a drain posts one drain job, so effects run when the
// test runs the loop, as they would on the main loop. By default writes drain as the runtime does
// without a scheduler, and posted jobs are only those the code under test posts.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "lumo/reactive/posters.hpp"

namespace lumo::core::testing {

class ManualLoop {
 public:
  enum class Drains : std::uint8_t { Immediate, Posted };
  explicit ManualLoop(Drains drains = Drains::Immediate);
  ~ManualLoop();
  ManualLoop(const ManualLoop&) = delete;
  ManualLoop& operator=(const ManualLoop&) = delete;

  // Runs ready jobs in post order, including jobs posted meanwhile, until none is left or `max`
  // jobs have run; answers how many ran.
  std::size_t run_ready(std::size_t max = static_cast<std::size_t>(-1));
  // Runs ready jobs, and then the delayed ones in deadline order (moving the clock to each), until
  // `done()` is true; checks `done()` before each job. Answers whether it became true before
  // `limit` jobs ran or the loop ran dry.
  bool pump_until(const std::function<bool()>& done, std::size_t limit = 10000);
  // Moves the virtual clock forward by `ms`, running each delayed job when its deadline is reached
  // (equal deadlines in post order) and the ready jobs after it; answers how many jobs ran.
  std::size_t advance(std::uint64_t ms);

  [[nodiscard]] std::uint64_t now_ms() const;
  [[nodiscard]] std::size_t ready_count() const;
  [[nodiscard]] std::size_t delayed_count() const;
  [[nodiscard]] std::optional<std::uint64_t> next_deadline() const;
  // Jobs posted while no ManualLoop was alive, over the whole process (they were dropped).
  [[nodiscard]] static std::size_t dropped_without_loop();

 private:
  Drains drains_;
  friend struct LoopAccess;
  void post(reactive::Job job);
  void post_delayed(std::uint32_t delay_ms, reactive::Job job);
  std::optional<reactive::Job> take_ready();

  mutable std::mutex mutex_;
  std::deque<reactive::Job> ready_;
  std::multimap<std::pair<std::uint64_t, std::uint64_t>, reactive::Job> delayed_;  // (due, seq)
  std::uint64_t now_ = 0;
  std::uint64_t seq_ = 0;
};

}  // namespace lumo::core::testing
