/*
 * Drives coroutine tasks through spawning, waking, cancelling and shutdown on a main loop that the
 * tests turn by hand, and checks sleeps and the open-URL queue on the same loop. spawn_task polls
 * a task once before it returns; a leaf that is not ready keeps the waker, and waking it posts a
 * poll job that waits until the test calls run_ready or advance. Task ids and the task table
 * belong to thread state that the fixture resets around each test, so the expected ids depend on
 * the spawn order within one test.
 */
#include "lumo/core/tasks.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "lumo/base/log.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/testing/manual_loop.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::core {
namespace {

using ::testing::ElementsAre;

// A leaf the test opens by hand (from any thread), keeping the last waker it was polled with.
struct Gate {
  // Shared by the copies of a Gate: await_gate takes its gate by value, yet opening the test's
  // copy opens the one inside the coroutine.
  struct State {
    std::mutex mutex;
    bool open = false;
    Waker waker;
    int polls = 0;
  };
  std::shared_ptr<State> state = std::make_shared<State>();

  // Checks the flag and stores the waker under one lock, so an open() from another thread cannot
  // fall between the two and leave the task without a wake.
  std::optional<int> poll(const Waker& w) {
    std::lock_guard lock(state->mutex);
    ++state->polls;
    if (state->open) return 1;
    state->waker = w;
    return std::nullopt;
  }
  void open() {
    Waker w;
    {
      std::lock_guard lock(state->mutex);
      state->open = true;
      w = state->waker;
    }
    // Woken after the lock is released: a waker that polled at once would lock the same
    // non-recursive mutex again and deadlock.
    w.wake();
  }
};

// The gate and name live in the coroutine frame, but the log is a plain pointer and must outlive
// every resume of the task.
Task<void> await_gate(Gate gate, std::vector<std::string>* log, std::string name) {
  log->push_back(name + " starts");
  co_await gate;
  log->push_back(name + " ends");
}

Task<void> done_at_once(int* runs) {
  ++*runs;
  co_return;
}

// The loop is built before SetUp and destroyed after TearDown, so both resets run while it exists.
class Tasks : public ::testing::Test {
 protected:
  void SetUp() override { reset_thread_state(); }
  void TearDown() override { reset_thread_state(); }
  testing::ManualLoop loop;
};

TEST_F(Tasks, IdsStartAtOneAndAReadyTaskIsGoneAtOnce) {
  int runs = 0;
  EXPECT_EQ(spawn_task(done_at_once(&runs)), 1u);
  EXPECT_EQ(runs, 1) << "polled once inside spawn_task";
  EXPECT_TRUE(thread_state().tasks.tasks.borrow_mut()->empty());
  std::vector<std::string> log;
  Gate gate;
  // Id 1 is not reused although its task has already finished.
  EXPECT_EQ(spawn_task(await_gate(gate, &log, "t")), 2u);
  EXPECT_EQ(thread_state().tasks.tasks.borrow_mut()->size(), 1u);
}

TEST_F(Tasks, AWakeFromAnotherThreadPollsOnTheLoop) {
  std::vector<std::string> log;
  Gate gate;
  std::uint64_t id = spawn_task(await_gate(gate, &log, "t"));
  std::thread other([&] { gate.open(); });
  // Joining first makes the log safe to read here and shows that the missing "t ends" is not a
  // matter of timing.
  other.join();
  EXPECT_THAT(log, ElementsAre("t starts")) << "the wake only posts a poll";
  EXPECT_EQ(loop.run_ready(), 1u);
  EXPECT_THAT(log, ElementsAre("t starts", "t ends"));
  EXPECT_FALSE(thread_state().tasks.tasks.borrow_mut()->contains(id));
  gate.state->waker.wake();  // a stale wake of a finished task
  loop.run_ready();
  // One poll came from spawn_task and one from the loop; the stale wake adds none.
  EXPECT_EQ(gate.state->polls, 2);
}

// A wake whose poll job runs while the task is still being polled (a nested main-loop run) makes
// the running poll repeat at once; the nested job polls nothing itself.
TEST_F(Tasks, APollRequestedDuringAPollRepeatsItOnce) {
  struct Nested {
    testing::ManualLoop* loop;
    int polls = 0;
    std::optional<int> poll(const Waker& w) {
      ++polls;
      if (polls == 1) {
        w.wake();
        loop->run_ready();  // the posted poll runs nested
        return std::nullopt;
      }
      return 7;
    }
  };
  Nested leaf{&loop};
  bool finished = false;
  // Takes the leaf by pointer so that the polls are counted in the test's own object.
  auto task = [](Nested* leaf, bool* finished) -> Task<void> {
    co_await *leaf;
    *finished = true;
  };
  (void)spawn_task(task(&leaf, &finished));
  EXPECT_TRUE(finished);
  EXPECT_EQ(leaf.polls, 2);
  // The posted job was used up by the nested run, so nothing is left on the loop.
  EXPECT_EQ(loop.run_ready(), 0u);
}

TEST_F(Tasks, CancelDropsTheTaskAlsoFromInsideItsOwnPoll) {
  std::vector<std::string> log;
  Gate gate;
  std::uint64_t id = spawn_task(await_gate(gate, &log, "t"));
  cancel_task(id);
  gate.open();
  loop.run_ready();
  EXPECT_THAT(log, ElementsAre("t starts")) << "a cancelled task never resumes";

  struct CancelSelf {
    std::uint64_t* id;
    std::optional<int> poll(const Waker&) {
      cancel_task(*id);
      return std::nullopt;
    }
  };
  // The leaf cancels during the first poll, before spawn_task has returned the id, so the id must
  // be known beforehand. The cancelled task above took 1.
  std::uint64_t self_id = 2;  // the next id
  std::weak_ptr<int> frame_alive;
  auto task = [](CancelSelf leaf, std::shared_ptr<int> token) -> Task<void> {
    co_await leaf;
    (void)token;
  };
  // After the move the coroutine frame holds the one strong reference, so the weak pointer expires
  // exactly when the frame is destroyed.
  auto token = std::make_shared<int>(0);
  frame_alive = token;
  EXPECT_EQ(spawn_task(task(CancelSelf{&self_id}, std::move(token))), 2u);
  EXPECT_TRUE(frame_alive.expired()) << "dropped when its poll returned pending";
}

TEST_F(Tasks, ShutdownDropsPendingTasksOnceAndRefusesNewOnes) {
  std::vector<std::string> log;
  Gate a, b;
  (void)spawn_task(await_gate(a, &log, "a"));
  (void)spawn_task(await_gate(b, &log, "b"));
  auto guard = std::make_shared<int>(0);
  std::weak_ptr<int> alive = guard;
  // State goes in as parameters, not captures: a coroutine frame keeps its parameters, while
  // captures stay in the lambda object.
  auto holder = [](Gate g, std::shared_ptr<int> keep) -> Task<void> {
    co_await g;
    (void)keep;
  };
  (void)spawn_task(holder(Gate{}, std::move(guard)));
  shutdown_tasks();
  EXPECT_TRUE(alive.expired());
  EXPECT_TRUE(thread_state().tasks.tasks.borrow_mut()->empty());
  int runs = 0;
  // A refused task gets id 0 and its body does not run, since creating the coroutine alone does
  // not start it.
  EXPECT_EQ(spawn_task(done_at_once(&runs)), 0u);
  EXPECT_EQ(runs, 0);
  // Wakes a task that shutdown has already dropped; the log must stay as it was.
  a.open();
  loop.run_ready();
  EXPECT_THAT(log, ElementsAre("a starts", "b starts"));
  shutdown_tasks();  // a second call does nothing
}

// A local whose destructor panics, as a guard object releasing a resource might.
struct PanicsWhenDropped {
  bool* dropped;
  // Destructors are noexcept by default, and a panic leaving one would then end the program;
  // noexcept(false) lets it reach the code that drops the task.
  ~PanicsWhenDropped() noexcept(false) {
    *dropped = true;
    panic("dropped badly");
  }
};

TEST_F(Tasks, APanicWhileDroppingAtShutdownIsLoggedAndTheOthersStillDrop) {
  log::Capture capture(log::Level::Warn);
  bool first_dropped = false;
  auto panicking = [](Gate g, bool* dropped) -> Task<void> {
    // Built during the first poll and alive while the task waits at the gate, so destroying the
    // suspended frame runs the panicking destructor.
    PanicsWhenDropped guard{dropped};
    co_await g;
  };
  auto guard = std::make_shared<int>(0);
  std::weak_ptr<int> alive = guard;
  auto holder = [](Gate g, std::shared_ptr<int> keep) -> Task<void> {
    co_await g;
    (void)keep;
  };
  (void)spawn_task(panicking(Gate{}, &first_dropped));
  (void)spawn_task(holder(Gate{}, std::move(guard)));
  shutdown_tasks();
  EXPECT_TRUE(first_dropped);
  EXPECT_TRUE(alive.expired()) << "the other task is still dropped";
  EXPECT_EQ(capture.count("an async task panicked during shutdown; continuing task cleanup"), 1u);
}

TEST_F(Tasks, APanicInATaskReachesTheCallerOfTheFirstPoll) {
  auto failing = []() -> Task<void> {
    panic("task failed");
    // Not reached, but it makes the lambda a coroutine, so the panic happens in the first poll and
    // not when the task is created.
    co_return;
  };
  try {
    (void)spawn_task(failing());
    FAIL();
  } catch (const Panic& p) {
    EXPECT_EQ(p.message(), "task failed");
  }
  // The failed task must not stay in the table after its panic has passed through spawn_task.
  EXPECT_TRUE(thread_state().tasks.tasks.borrow_mut()->empty());
}

TEST_F(Tasks, SleepPostsOnceAndWakesTheLastWaker) {
  Sleep nap = sleep(250);
  int wakes_a = 0, wakes_b = 0;
  Waker a = Waker::from([&] { ++wakes_a; });
  Waker b = Waker::from([&] { ++wakes_b; });
  EXPECT_FALSE(nap.poll(a));
  EXPECT_FALSE(nap.poll(a));
  // The last poll replaces waker a with b but posts no second timer, so at 250 ms b alone is
  // woken.
  EXPECT_FALSE(nap.poll(b));
  EXPECT_EQ(loop.delayed_count(), 1u);
  EXPECT_EQ(loop.next_deadline(), 250u);
  loop.advance(249);
  EXPECT_EQ(wakes_b, 0);
  loop.advance(1);
  EXPECT_EQ(wakes_a, 0);
  EXPECT_EQ(wakes_b, 1);
  EXPECT_TRUE(nap.poll(b));
}

TEST_F(Tasks, SleepingTasksWakeInDeadlineOrderOnTheVirtualClock) {
  std::vector<std::string> log;
  auto sleeper = [](std::uint32_t ms, std::vector<std::string>* log, std::string name,
                    testing::ManualLoop* loop) -> Task<void> {
    co_await sleep(ms);
    log->push_back(name + "@" + std::to_string(loop->now_ms()));
  };
  (void)spawn_task(sleeper(300, &log, "slow", &loop));
  (void)spawn_task(sleeper(100, &log, "fast", &loop));
  (void)spawn_task(sleeper(100, &log, "fast2", &loop));
  // The clock stops at each deadline on the way, so the sleepers read 100 and 300, not 1000. Equal
  // deadlines wake in spawn order.
  loop.advance(1000);
  EXPECT_THAT(log, ElementsAre("fast@100", "fast2@100", "slow@300"));
  EXPECT_EQ(loop.now_ms(), 1000u);
}

TEST_F(Tasks, TheSpawnerHookCancelsThroughItsHandle) {
  install_task_spawner();
  std::vector<std::string> log;
  Gate gate;
  reactive::CancelFn cancel = reactive::spawn(await_gate(gate, &log, "s"));
  cancel();
  gate.open();
  loop.run_ready();
  EXPECT_THAT(log, ElementsAre("s starts"));
}

TEST_F(Tasks, UrlsQueuedBeforeAHandlerWaitForIt) {
  (void)take_open_urls();
  set_open_url_handler(nullptr);
  queue_open_url("https://example.org/early");
  // Runs with no handler set and must leave the URL queued.
  loop.run_ready();
  std::vector<std::string> opened;
  set_open_url_handler([&](std::string url) { opened.push_back(std::move(url)); });
  loop.run_ready();
  EXPECT_THAT(opened, ElementsAre("https://example.org/early"));
  EXPECT_TRUE(take_open_urls().empty());
  // The handler refers to the local vector, so it is removed before that goes out of scope.
  set_open_url_handler(nullptr);
}

TEST_F(Tasks, OpenUrlQueue) {
  (void)take_open_urls();
  queue_open_url("");
  EXPECT_EQ(loop.ready_count(), 0u) << "an empty text neither queues nor posts";
  std::vector<std::string> opened;
  set_open_url_handler([&](std::string url) { opened.push_back(std::move(url)); });
  std::thread other([] { queue_open_url("https://example.org/a"); });
  // Joined before the next URL is queued, which fixes the expected order.
  other.join();
  queue_open_url("https://example.org/b");
  loop.run_ready();
  EXPECT_THAT(opened, ElementsAre("https://example.org/a", "https://example.org/b"));
  set_open_url_handler(nullptr);
}

}  // namespace
}  // namespace lumo::core
