/*
 * Drives animations with per-node ticks. request_frame asks the installed scheduler for one tick
 * for a node, and on_tick steps that node's active animations and asks again while any is left.
 * start_animation only registers, so request_frame has to follow it. State is kept per thread
 * behind a BorrowCell; schedulers, handles, steps and callbacks run with the borrow released,
 * since they may call back into these functions. Tokens filter out stale ticks, and generations
 * filter out steps collected before an activity change.
 */
#include "lumo/core/layout/frame.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "lumo/base/panic.hpp"
#include "lumo/core/borrow_cell.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/flush.hpp"
#include "lumo/core/tree_access.hpp"
#include "lumo/core/tree_backend.hpp"
#include "lumo/reactive/runtime.hpp"

namespace lumo::core::frame {
namespace {

// An animation object behind an in-use flag: a step that re-enters its own animation finds it in
// use and counts it as finished instead of stepping it twice at once.
struct AnimationCell {
  std::shared_ptr<Animation> animation;
  bool in_use = false;
};

// `started` is false until the first step, which therefore gets a delta of 0. `generation` rises
// on every activity change, so a step gathered under an older value is dropped. An entry with
// `active` false has finished but stays registered until it is stopped or its node is forgotten.
struct AnimationEntry {
  bool started = false;
  double last_time = 0;
  NodeId node;
  std::shared_ptr<AnimationCell> cell;
  std::uint64_t generation = 0;
  bool active = true;
};

struct FrameEntry {
  std::unique_ptr<TickHandle> handle;
  std::uint64_t token = 0;  // raised by every request and cancellation; older ticks are stale
  bool requested = false;
  bool in_tick = false;
};

struct FrameState {
  std::map<std::uint64_t, AnimationEntry> animations;  // by id, so start order is id order
  std::map<NodeId, FrameEntry> frames;
  std::shared_ptr<TickScheduler> scheduler;
  std::uint64_t next_animation_id = 0;
  std::uint8_t activity = 0;  // 0 foreground, 1 background
};

struct TickCallbacks {
  std::uint64_t next_id = 0;
  std::map<std::uint64_t, TickCallback> callbacks;
};

BorrowCell<FrameState>& frame_state() {
  thread_local BorrowCell<FrameState> state;
  return state;
}

BorrowCell<TickCallbacks>& tick_callbacks() {
  thread_local BorrowCell<TickCallbacks> callbacks;
  return callbacks;
}

bool has_active(const FrameState& s, NodeId node) {
  return std::ranges::any_of(s.animations, [&](const auto& item) {
    return item.second.active && item.second.node == node;
  });
}

// Step 4 of a tick: unless the node should keep ticking (foreground, an active animation), take
// its pending tick out and cancel it. The handle is cancelled after the borrow is released.
void cancel_pending_tick(NodeId node) {
  std::unique_ptr<TickHandle> handle;
  {
    auto s = frame_state().borrow_mut();
    if (s->activity == 0 && has_active(*s, node)) return;
    auto it = s->frames.find(node);
    if (it == s->frames.end()) return;
    handle = std::move(it->second.handle);
    // A tick that is already on its way carries the old token, so on_tick ignores it even if
    // cancelling comes too late.
    it->second.token += 1;
    it->second.requested = false;
  }
  if (handle) handle->cancel();
}

// A frame time a step can use: finite, non-negative and within the range of a duration.
bool valid_time(double t) {
  return std::isfinite(t) && t >= 0 && t < 1.8446744073709552e19;
}

}  // namespace

namespace {

class TreeTickScheduler final : public TickScheduler {
 public:
  std::unique_ptr<TickHandle> request_tick(NodeId node, TickCallback callback) override {
    return tree::with_backend([&](TreeBackend& t) {
      // The backend supplies only a time, so the frame info has no target.
      return t.add_tick_callback(node, [callback = std::move(callback)](double seconds) mutable {
        if (callback) callback(FrameInfo{std::nullopt, seconds});
      });
    });
  }
};

}  // namespace

std::shared_ptr<TickScheduler> tree_tick_scheduler() {
  return std::make_shared<TreeTickScheduler>();
}

void install_scheduler(std::shared_ptr<TickScheduler> scheduler) {
  // Holds the old scheduler until the borrow has ended, so its destructor may use this state.
  std::shared_ptr<TickScheduler> previous;
  {
    auto s = frame_state().borrow_mut();
    previous = std::exchange(s->scheduler, std::move(scheduler));
  }
}

std::uint64_t register_tick_callback(TickCallback callback) {
  TickCallback dropped;
  std::uint64_t id;
  {
    auto c = tick_callbacks().borrow_mut();
    id = ++c->next_id;
    if (auto it = c->callbacks.find(id); it != c->callbacks.end()) dropped = std::move(it->second);
    c->callbacks[id] = std::move(callback);
  }
  return id;
}

// Runs a callback at most once: it leaves the map before it is called, so it may register or run
// others itself. Returns false for an id that is unknown or already used.
bool run_tick_callback(std::uint64_t id, const FrameInfo& info) {
  TickCallback callback;
  {
    auto c = tick_callbacks().borrow_mut();
    auto it = c->callbacks.find(id);
    if (it == c->callbacks.end()) return false;
    callback = std::move(it->second);
    c->callbacks.erase(it);
  }
  if (callback) callback(info);
  return true;
}

void unregister_tick_callback(std::uint64_t id) {
  // Declared before the borrow, so it is destroyed after it: whatever the callback captured is
  // freed once the borrow is released.
  TickCallback dropped;
  auto c = tick_callbacks().borrow_mut();
  if (auto it = c->callbacks.find(id); it != c->callbacks.end()) {
    dropped = std::move(it->second);
    c->callbacks.erase(it);
  }
}

std::uint64_t start_animation(NodeId node, std::shared_ptr<Animation> animation) {
  AnimationEntry replaced;
  std::uint64_t id;
  {
    auto s = frame_state().borrow_mut();
    id = ++s->next_animation_id;
    AnimationEntry entry;
    entry.node = node;
    entry.cell = std::make_shared<AnimationCell>(AnimationCell{std::move(animation), false});
    if (auto it = s->animations.find(id); it != s->animations.end()) {
      replaced = std::move(it->second);
    }
    s->animations[id] = std::move(entry);
  }
  return id;
}

void request_frame(NodeId node) {
  std::shared_ptr<TickScheduler> scheduler;
  std::uint64_t token;
  {
    auto s = frame_state().borrow_mut();
    // No tick is requested in the background, for a node without active animations, or before a
    // scheduler is installed. The test below also allows just one outstanding request per node and
    // none during its tick; on_tick requests the next one itself.
    if (s->activity != 0 || !has_active(*s, node) || !s->scheduler) return;
    FrameEntry& entry = s->frames[node];
    if (entry.requested || entry.in_tick) return;
    token = ++entry.token;
    entry.requested = true;
    scheduler = s->scheduler;
  }
  // The scheduler is called without the borrow, so the entry must be looked up again before the
  // handle is stored.
  std::unique_ptr<TickHandle> handle = scheduler->request_tick(
      node, [node, token](const FrameInfo& info) { on_tick(node, token, info); });
  std::unique_ptr<TickHandle> previous;
  {
    auto s = frame_state().borrow_mut();
    auto it = s->frames.find(node);
    if (it == s->frames.end()) return;  // forgotten meanwhile: the new handle is dropped
    previous = std::exchange(it->second.handle, std::move(handle));
  }
}

// Steps the animations of one node for a tick. The due ones are collected under the borrow first,
// then stepped without it, because a step may start, stop or request animations. Only a tick that
// is still requested and carries the current token gets that far.
void on_tick(NodeId node, std::uint64_t token, const FrameInfo& info) {
  struct Due {
    std::uint64_t id;
    std::uint64_t generation;
    std::shared_ptr<AnimationCell> cell;
  };
  std::vector<Due> due;
  std::unique_ptr<TickHandle> fired;
  {
    auto s = frame_state().borrow_mut();
    auto it = s->frames.find(node);
    if (it != s->frames.end() && it->second.requested && it->second.token == token) {
      it->second.requested = false;
      fired = std::move(it->second.handle);
      if (valid_time(info.time)) {
        it->second.in_tick = true;
        // The map is ordered by id, so animations step in the order they were started. The shared
        // cell keeps an animation alive even if it is stopped during its own step.
        for (const auto& [id, entry] : s->animations) {
          if (entry.active && entry.node == node) due.push_back({id, entry.generation, entry.cell});
        }
      }
    }
  }
  fired.reset();
  if (due.empty()) return;

  // The tick is over when the steps are, also when one of them throws.
  struct EndTick {
    NodeId node;
    ~EndTick() {
      // The destructor may run while an exception unwinds, so it gives up quietly if the state is
      // borrowed.
      auto s = frame_state().try_borrow_mut();
      if (!s) return;
      if (auto it = (*s)->frames.find(node); it != (*s)->frames.end()) it->second.in_tick = false;
    }
  };
  std::optional<EndTick> end_tick(EndTick{node});

  reactive::batch([&] {
    for (const Due& d : due) {
      FrameTiming timing;
      {
        auto s = frame_state().borrow_mut();
        // Looked up again for each step: an earlier one may have stopped this animation, or an
        // activity change may have raised its generation.
        auto it = s->animations.find(d.id);
        if (it == s->animations.end() || !it->second.active ||
            it->second.generation != d.generation) {
          continue;
        }
        AnimationEntry& entry = it->second;
        double t = info.time;
        double delta = 0;
        // Time never runs backwards for an animation. After a step at 10.0, a tick at 9.9 is
        // treated as 10.0 with a delta of 0.
        if (entry.started) {
          t = std::max(t, entry.last_time);
          delta = t - entry.last_time;
        }
        entry.last_time = t;
        entry.started = true;
        timing.now = t;
        timing.delta = delta;
        if (info.target && valid_time(*info.target) && *info.target >= t)
          timing.target = info.target;
      }
      bool finished;
      if (d.cell->in_use || !d.cell->animation) {
        finished = true;
      } else {
        d.cell->in_use = true;
        // The flag must also be cleared on a throw, or every later tick would take the animation
        // for re-entered and end it.
        try {
          finished = d.cell->animation->step(timing);
        } catch (...) {
          d.cell->in_use = false;
          throw;
        }
        d.cell->in_use = false;
      }
      if (finished) {
        auto s = frame_state().borrow_mut();
        auto it = s->animations.find(d.id);
        // A step that spanned an activity change does not end the entry, as its generation no
        // longer matches.
        if (it != s->animations.end() && it->second.generation == d.generation) {
          it->second.active = false;
          it->second.started = false;
        }
      }
    }
  });

  // Must come before request_frame, which refuses a node that is still in its tick.
  end_tick.reset();
  cancel_pending_tick(node);
  request_frame(node);
}

// Removes an animation and reconsiders the node's tick: it is cancelled if this was the last
// active animation and kept if others still run. An unknown id does nothing.
void stop_animation(std::uint64_t id) {
  AnimationEntry removed;
  {
    auto s = frame_state().borrow_mut();
    auto it = s->animations.find(id);
    if (it == s->animations.end()) return;
    removed = std::move(it->second);
    s->animations.erase(it);
  }
  const NodeId node = removed.node;
  removed.cell.reset();
  cancel_pending_tick(node);
  request_frame(node);
}

// Going to the background cancels every node's pending tick; returning to the foreground requests
// ticks for nodes with active animations. Clearing `started` makes the first step after the change
// begin with a delta of 0, so time spent in the background does not count as one large step.
void run_activity_callbacks(std::uint8_t activity) {
  std::set<NodeId> nodes;
  {
    auto s = frame_state().borrow_mut();
    if (s->activity == activity) return;
    s->activity = activity;
    for (auto& [id, entry] : s->animations) {
      entry.generation += 1;
      entry.started = false;
      nodes.insert(entry.node);
    }
    for (const auto& [node, entry] : s->frames) nodes.insert(node);
  }
  for (NodeId node : nodes) {
    cancel_pending_tick(node);
    request_frame(node);
  }
}

std::vector<NodeId> registered_nodes() {
  std::set<NodeId> nodes;
  {
    auto s = frame_state().borrow();
    for (const auto& [id, entry] : s->animations) nodes.insert(entry.node);
    for (const auto& [node, entry] : s->frames) nodes.insert(node);
  }
  return {nodes.begin(), nodes.end()};
}

// Drops a node's animations and its tick entry. They are moved out first and destroyed or
// cancelled after the borrow ends, since both can run foreign code.
void forget_node(NodeId node) {
  std::vector<AnimationEntry> removed;
  std::unique_ptr<TickHandle> handle;
  {
    auto s = frame_state().borrow_mut();
    for (auto it = s->animations.begin(); it != s->animations.end();) {
      if (it->second.node == node) {
        removed.push_back(std::move(it->second));
        it = s->animations.erase(it);
      } else {
        ++it;
      }
    }
    if (auto it = s->frames.find(node); it != s->frames.end()) {
      handle = std::move(it->second.handle);
      s->frames.erase(it);
    }
  }
  removed.clear();
  if (handle) handle->cancel();
}

bool animation_active(std::uint64_t id) {
  auto s = frame_state().borrow();
  auto it = s->animations.find(id);
  return it != s->animations.end() && it->second.active;
}

bool animation_exists(std::uint64_t id) {
  auto s = frame_state().borrow();
  return s->animations.contains(id);
}

bool tick_pending(NodeId node) {
  auto s = frame_state().borrow();
  auto it = s->frames.find(node);
  return it != s->frames.end() && it->second.requested;
}

}  // namespace lumo::core::frame
