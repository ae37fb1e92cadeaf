/*
 * Drives lazy coroutine tasks by hand, with no executor: a test polls a task, opens the gate it
 * waits on and polls again. Gates are the leaves that suspend, and small coroutines stack on them
 * to check resumption, results, exceptions, frame destruction and the current waker. Opening a
 * gate only signals the stored waker; the task advances at the next poll.
 */
#include "lumo/reactive/task.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace lumo {
namespace {

// A leaf that becomes ready when the test says so, remembering the waker it was last polled with.
struct Gate {
  struct State {
    bool open = false;
    int value = 0;
    int polls = 0;
    Waker waker;
  };
  // Shared by every copy, so opening the test's gate also opens the one copied into a coroutine
  // frame.
  std::shared_ptr<State> state = std::make_shared<State>();

  std::optional<int> poll(const Waker& w) {
    ++state->polls;
    if (state->open) return state->value;
    // Each pending poll replaces the stored waker, so open() wakes the latest poller.
    state->waker = w;
    return std::nullopt;
  }
  void open(int v) {
    state->open = true;
    state->value = v;
    state->waker.wake();
  }
};

Task<int> wait_for(Gate gate) {
  int v = co_await gate;
  co_return v * 2;
}

// `steps` counts the stretches of this body that have run; a restart from the top would push it
// too high.
Task<std::string> outer(Gate a, Gate b, int* steps) {
  ++*steps;
  int x = co_await wait_for(a);
  ++*steps;
  int y = co_await wait_for(b);
  ++*steps;
  co_return std::to_string(x) + "," + std::to_string(y);
}

TEST(Task, NestedChainResumesAtTheInnermostWait) {
  Gate a, b;
  int steps = 0;
  int wakes = 0;
  Waker waker = Waker::from([&] { ++wakes; });
  Task<std::string> task = outer(a, b, &steps);
  EXPECT_EQ(steps, 0) << "tasks start lazily";

  EXPECT_FALSE(task.poll(waker));
  EXPECT_EQ(steps, 1);
  EXPECT_FALSE(task.poll(waker)) << "a spurious poll leaves the task waiting";
  EXPECT_EQ(steps, 1);

  // Only the waker runs here; `steps` moves at the poll below. The results are doubled on the way
  // up: 3 and 5 give "6,10".
  a.open(3);
  EXPECT_EQ(wakes, 1);
  EXPECT_FALSE(task.poll(waker));
  EXPECT_EQ(steps, 2);
  b.open(5);
  EXPECT_TRUE(task.poll(waker));
  EXPECT_EQ(steps, 3);
  EXPECT_EQ(task.take_result(), "6,10");
}

TEST(Task, ReadyLeafDoesNotSuspend) {
  Gate g;
  g.state->open = true;
  g.state->value = 4;
  Task<int> task = wait_for(g);
  EXPECT_TRUE(task.poll(Waker()));
  EXPECT_EQ(task.take_result(), 8);
  EXPECT_EQ(g.state->polls, 1);
}

Task<int> throws_after(Gate g) {
  co_await g;
  throw std::runtime_error("load failed");
}

Task<int> catches(Gate g) {
  try {
    co_return co_await throws_after(g);
  } catch (const std::runtime_error& e) {
    co_return -1;
  }
}

TEST(Task, ExceptionsPropagateToTheAwaiterAndTheOwner) {
  Gate g;
  Task<int> caught = catches(g);
  EXPECT_FALSE(caught.poll(Waker()));
  g.open(1);
  EXPECT_TRUE(caught.poll(Waker()));
  EXPECT_EQ(caught.take_result(), -1);

  // With no awaiter to catch it, the exception still completes the task and is rethrown by
  // take_result().
  Gate h;
  h.state->open = true;
  Task<int> raw = throws_after(h);
  EXPECT_TRUE(raw.poll(Waker()));
  EXPECT_THROW(raw.take_result(), std::runtime_error);
}

Task<void> holds(std::shared_ptr<int> resource, Gate g) {
  co_await g;
  ++*resource;
}

TEST(Task, DroppingAWaitingTaskDestroysItsFrames) {
  auto resource = std::make_shared<int>(0);
  std::weak_ptr<int> watch = resource;
  Gate g;
  {
    // The move leaves the coroutine frame as sole owner, so `watch` expires only if the suspended
    // frame is destroyed.
    Task<void> task = holds(std::move(resource), g);
    EXPECT_FALSE(task.poll(Waker()));
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired()) << "the frame and what it held are gone";
}

TEST(Task, CurrentWakerIsSetOnlyDuringPoll) {
  EXPECT_FALSE(static_cast<bool>(current_waker()));
  Waker seen;
  // The pointer is a parameter because parameters are copied into the coroutine frame, while
  // captures stay in the lambda object.
  auto body = [](Waker* out) -> Task<void> {
    *out = current_waker();
    co_return;
  };
  Waker w = Waker::from([] {});
  Task<void> t = body(&seen);
  EXPECT_TRUE(t.poll(w));
  EXPECT_TRUE(seen.same_as(w));
  EXPECT_FALSE(static_cast<bool>(current_waker()));
}

}  // namespace
}  // namespace lumo
