// Frame requests and animation ticks, against a scheduler whose ticks the test fires by hand.

#include "lumo/core/layout/frame.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "lumo/testing/isolated.hpp"

namespace lumo::core::frame {
namespace {

// Keeps each requested tick until the test fires it; counts requests and cancellations.
class ManualScheduler final : public TickScheduler {
 public:
  // A slot stays in the list after its tick was fired or cancelled, so an index given out once
  // keeps meaning the same tick. An empty callback marks a tick that has run.
  struct Pending {
    NodeId node;
    TickCallback callback;
    bool cancelled = false;
  };
  // Refers to its slot by index, because a pointer into the vector would dangle once a later
  // request makes it grow. The scheduler must outlive its handles.
  class Handle final : public TickHandle {
   public:
    Handle(ManualScheduler& owner, std::size_t index) : owner_(owner), index_(index) {}
    // Only marks the slot and keeps the callback, so that deliver_late can still run a cancelled
    // tick.
    void cancel() override {
      owner_.pending_[index_].cancelled = true;
      ++owner_.cancels;
    }

   private:
    ManualScheduler& owner_;
    std::size_t index_;
  };

  std::unique_ptr<TickHandle> request_tick(NodeId node, TickCallback callback) override {
    pending_.push_back({node, std::move(callback)});
    ++requests;
    return std::make_unique<Handle>(*this, pending_.size() - 1);
  }

  // Fires every tick requested so far and not cancelled, once, with the frame time.
  std::size_t fire(double time, std::optional<double> target = std::nullopt) {
    std::size_t fired = 0;
    // The count is taken before the loop because a callback may request the next tick and append
    // to the list. Such ticks wait for the next call; otherwise a running animation would keep
    // this loop going forever.
    const std::size_t n = pending_.size();
    for (std::size_t i = 0; i < n; ++i) {
      if (pending_[i].cancelled || !pending_[i].callback) continue;
      // The callback is moved out before it runs, since a request made inside it may reallocate
      // the vector that holds it. The slot is then cleared explicitly, as a moved-from
      // std::function is not guaranteed to be empty.
      TickCallback callback = std::move(pending_[i].callback);
      pending_[i].callback = nullptr;
      callback(FrameInfo{target, time});
      ++fired;
    }
    return fired;
  }
  // Runs a tick the scheduler handed out earlier, even one since cancelled (a late delivery).
  void deliver_late(std::size_t index, double time) {
    // The cancelled flag is deliberately not looked at. The reference into the vector is not used
    // after the call, which may make the vector grow; an index out of range throws.
    if (auto& cb = pending_.at(index).callback) {
      TickCallback callback = std::move(cb);
      cb = nullptr;
      callback(FrameInfo{std::nullopt, time});
    }
  }

  std::size_t requests = 0;
  std::size_t cancels = 0;

 private:
  std::vector<Pending> pending_;
};

// Records its steps; finishes at its `finish_at`-th step (never when 0).
class Recorder final : public Animation {
 public:
  explicit Recorder(int finish_at = 0, std::vector<std::string>* log = nullptr,
                    std::string name = "")
      : finish_at_(finish_at), log_(log), name_(std::move(name)) {}
  // Returning true means finished. The step is recorded before the count is compared, so with
  // finish_at 3 the third call returns true.
  bool step(const FrameTiming& timing) override {
    steps.push_back(timing);
    if (log_ != nullptr) log_->push_back(name_);
    return finish_at_ != 0 && static_cast<int>(steps.size()) >= finish_at_;
  }
  std::vector<FrameTiming> steps;

 private:
  int finish_at_;
  // Borrowed, may be null; the test's vector must outlive the recorder.
  std::vector<std::string>* log_;
  std::string name_;
};

// The frame state is per thread: each test runs on a fresh thread.
using lumo::testing::isolated;

// Must be made inside the isolated body, because the scheduler is installed for the current
// thread. The node is a bare id with no tree behind it, which is all these calls need.
struct Fixture {
  std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
  NodeId node{7, 1};
  Fixture() { install_scheduler(scheduler); }
};

TEST(FrameRequests, TwoRequestsBeforeATickGiveOneTick) {
  isolated([] {
    Fixture f;
    auto anim = std::make_shared<Recorder>();
    start_animation(f.node, anim);
    request_frame(f.node);
    request_frame(f.node);
    EXPECT_EQ(f.scheduler->requests, 1u);
    EXPECT_EQ(f.scheduler->fire(1.0), 1u);
    EXPECT_EQ(anim->steps.size(), 1u);
    EXPECT_EQ(f.scheduler->requests, 2u);  // still running: the next frame is asked
  });
}

TEST(FrameRequests, NothingTicksWithoutARunningAnimationOrScheduler) {
  isolated([] {
    Fixture f;
    request_frame(f.node);
    EXPECT_EQ(f.scheduler->requests, 0u);
    // The fixture still holds the removed scheduler, so its counter can show that the request
    // below did not reach it.
    install_scheduler(nullptr);
    start_animation(f.node, std::make_shared<Recorder>());
    request_frame(f.node);
    EXPECT_EQ(f.scheduler->requests, 0u);
  });
}

TEST(FrameRequests, FinishedAnimationGetsNoFurtherTick) {
  isolated([] {
    Fixture f;
    auto anim = std::make_shared<Recorder>(3);
    const std::uint64_t id = start_animation(f.node, anim);
    request_frame(f.node);
    for (double t : {1.0, 1.016, 1.033, 1.05, 1.066}) f.scheduler->fire(t);
    EXPECT_EQ(anim->steps.size(), 3u);
    // One request comes from the test and one after each of the first two steps. The third step
    // finishes and asks for nothing, so the fires at 1.05 and 1.066 find no tick.
    EXPECT_EQ(f.scheduler->requests, 3u);
    EXPECT_FALSE(tick_pending(f.node));
    EXPECT_TRUE(animation_exists(id));  // kept until stopped or forgotten
    EXPECT_FALSE(animation_active(id));
    // The first step has no earlier frame to measure from, so its delta is 0; the third gets 1.033
    // - 1.016 = 0.017.
    EXPECT_DOUBLE_EQ(anim->steps[0].delta, 0.0);
    EXPECT_NEAR(anim->steps[2].delta, 0.017, 1e-9);
  });
}

TEST(FrameRequests, AnimationsOfANodeStepInStartOrderAndKeepTheNodeTicking) {
  isolated([] {
    Fixture f;
    std::vector<std::string> order;
    auto first = std::make_shared<Recorder>(1, &order, "first");
    auto second = std::make_shared<Recorder>(3, &order, "second");
    start_animation(f.node, first);
    start_animation(f.node, second);
    request_frame(f.node);
    for (double t : {1.0, 2.0, 3.0, 4.0}) f.scheduler->fire(t);
    // Both step in the first tick, where "first" finishes. The other keeps the node ticking for
    // two more frames, and the fire at 4.0 steps nothing.
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "second", "second"}));
  });
}

TEST(FrameRequests, StoppingTheLastAnimationCancelsThePendingTick) {
  isolated([] {
    Fixture f;
    auto a = std::make_shared<Recorder>();
    auto b = std::make_shared<Recorder>();
    const std::uint64_t ia = start_animation(f.node, a);
    const std::uint64_t ib = start_animation(f.node, b);
    request_frame(f.node);
    // The animations of a node share one tick, so it may be cancelled only when the last of them
    // stops.
    stop_animation(ia);
    EXPECT_EQ(f.scheduler->cancels, 0u);  // b still runs
    EXPECT_TRUE(tick_pending(f.node));
    stop_animation(ib);
    EXPECT_EQ(f.scheduler->cancels, 1u);
    EXPECT_FALSE(tick_pending(f.node));
    EXPECT_EQ(f.scheduler->fire(1.0), 0u);
    stop_animation(12345);  // unknown: nothing happens
  });
}

TEST(FrameRequests, BackgroundStopsTicksAndTheReturnRestartsTiming) {
  isolated([] {
    Fixture f;
    auto anim = std::make_shared<Recorder>();
    start_animation(f.node, anim);
    request_frame(f.node);
    f.scheduler->fire(1.0);
    f.scheduler->fire(1.5);
    // 1 puts the frame state in the background and 0 brings it back.
    run_activity_callbacks(1);
    EXPECT_FALSE(tick_pending(f.node));
    EXPECT_EQ(f.scheduler->fire(5.0), 0u);
    request_frame(f.node);  // a no-op in the background
    EXPECT_FALSE(tick_pending(f.node));
    run_activity_callbacks(0);
    // The return asks for the tick itself, without a new request_frame from the test.
    EXPECT_TRUE(tick_pending(f.node));
    f.scheduler->fire(9.0);
    ASSERT_EQ(anim->steps.size(), 3u);
    // Steps came at 1.0, 1.5 and 9.0. Measured from the last one the delta would be 7.5 and an
    // animation would jump, so timing starts afresh.
    EXPECT_EQ(anim->steps[2].delta, 0.0);
    EXPECT_EQ(anim->steps[2].now, 9.0);
  });
}

TEST(FrameRequests, TimeGoingBackwardsGivesZeroDelta) {
  isolated([] {
    Fixture f;
    auto anim = std::make_shared<Recorder>();
    start_animation(f.node, anim);
    request_frame(f.node);
    f.scheduler->fire(2.0);
    f.scheduler->fire(1.0);
    ASSERT_EQ(anim->steps.size(), 2u);
    EXPECT_EQ(anim->steps[1].delta, 0.0);
    // The time handed to animations never runs backwards: the frame at 1.0 is reported as 2.0, the
    // latest time seen.
    EXPECT_EQ(anim->steps[1].now, 2.0);
  });
}

TEST(FrameRequests, StaleOrInvalidTicksStepNothing) {
  // Negative, not a number, infinite, and finite but far too large: a tick with such a time must
  // not reach the animation.
  const double bad[] = {-1.0, std::numeric_limits<double>::quiet_NaN(),
                        std::numeric_limits<double>::infinity(), 1e30};
  for (double time : bad) {
    SCOPED_TRACE(time);
    isolated([&] {
      Fixture f;
      auto anim = std::make_shared<Recorder>();
      start_animation(f.node, anim);
      request_frame(f.node);
      f.scheduler->fire(time);
      EXPECT_TRUE(anim->steps.empty());
    });
  }
  isolated([] {
    Fixture f;
    auto anim = std::make_shared<Recorder>();
    const std::uint64_t id = start_animation(f.node, anim);
    request_frame(f.node);
    stop_animation(id);  // cancels tick 0
    // Starting again gives the node a running animation and a new tick in slot 1. Without it the
    // late tick would have nothing to step, and the check would pass whether or not stale ticks
    // are recognised.
    start_animation(f.node, anim);
    request_frame(f.node);
    f.scheduler->deliver_late(0, 1.0);  // the cancelled tick arrives anyway: its token is stale
    EXPECT_TRUE(anim->steps.empty());
  });
}

TEST(FrameRequests, TargetPassesOnlyWhenNotEarlierThanTheFrame) {
  isolated([] {
    Fixture f;
    auto anim = std::make_shared<Recorder>();
    start_animation(f.node, anim);
    request_frame(f.node);
    // The target 1.016 is not before the frame at 1.0 and is passed on; in the next frame 1.5 lies
    // before 2.0, so the step gets no target.
    f.scheduler->fire(1.0, 1.016);
    f.scheduler->fire(2.0, 1.5);
    ASSERT_EQ(anim->steps.size(), 2u);
    EXPECT_EQ(anim->steps[0].target, 1.016);
    EXPECT_EQ(anim->steps[1].target, std::nullopt);
  });
}

TEST(FrameRequests, ForgetNodeDropsItsAnimationsAndCancelsItsTick) {
  isolated([] {
    Fixture f;
    std::weak_ptr<Recorder> watch;
    std::uint64_t id;
    {
      // The block ends the test's own reference, so only the frame state keeps the animation alive
      // and watch shows when it is let go.
      auto anim = std::make_shared<Recorder>();
      watch = anim;
      id = start_animation(f.node, anim);
    }
    request_frame(f.node);
    forget_node(f.node);
    EXPECT_EQ(f.scheduler->cancels, 1u);
    EXPECT_FALSE(animation_exists(id));
    EXPECT_TRUE(watch.expired());
    forget_node(NodeId(99, 1));  // no frame state: nothing happens
  });
}

TEST(FrameRequests, AStepMayStopItselfAndStartAnother) {
  isolated([] {
    Fixture f;
    struct Chain final : Animation {
      NodeId node;
      std::uint64_t self = 0;
      std::shared_ptr<Recorder> next = std::make_shared<Recorder>();
      bool step(const FrameTiming&) override {
        // The animation removes itself and adds another while the node's animations are being
        // stepped, so the stepping must cope with the set changing under it. The true returned
        // afterwards refers to an animation already stopped.
        stop_animation(self);
        start_animation(node, next);
        return true;
      }
    };
    auto chain = std::make_shared<Chain>();
    chain->node = f.node;
    // The id is known only after the start, so it is stored before the first fire, when step needs
    // it.
    chain->self = start_animation(f.node, chain);
    request_frame(f.node);
    f.scheduler->fire(1.0);
    f.scheduler->fire(2.0);
    // An animation started during a tick waits for the next one: its single step comes from the
    // fire at 2.0, not from the one at 1.0.
    EXPECT_EQ(chain->next->steps.size(), 1u);
  });
}

TEST(TickCallbacks, IdsStartAtOneAndRunOnce) {
  isolated([] {
    int runs = 0;
    const std::uint64_t id = register_tick_callback([&](const FrameInfo&) { ++runs; });
    // Ids are counted per thread, so the first is 1 only because the body runs on a fresh one.
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(register_tick_callback([](const FrameInfo&) {}), 2u);
    EXPECT_TRUE(run_tick_callback(id, {}));
    // The first run used the callback up, so the same id is now unknown and the call reports false
    // without running anything.
    EXPECT_FALSE(run_tick_callback(id, {}));
    EXPECT_EQ(runs, 1);
  });
}

}  // namespace
}  // namespace lumo::core::frame
