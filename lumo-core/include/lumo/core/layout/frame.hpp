#pragma once
// Frame requests: the framework's own animations run one tick per displayed frame of the node
// they animate, for as long as one of the node's animations is running, and never while the
// application is in the background.
//
//   auto id = frame::start_animation(node, std::make_shared<MyFade>());
//   frame::request_frame(node);      // the scheduler asks the node's widget for a frame tick
//   ...                              // each tick steps the node's running animations in start
//   order frame::stop_animation(id);       // or the animation reports that it finished
//
// The state is per thread (UI thread only) and guarded by borrow checks: touching it from inside
// a borrow (a re-entry) stops the program with "already borrowed".

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "lumo/core/backend_types.hpp"
#include "lumo/core/node_id.hpp"

namespace lumo::core::frame {

// What a tick receives: the frame clock's time in seconds, and an optional target time.
struct FrameInfo {
  std::optional<double> target;
  double time = 0;
};

// What an animation's step receives; all durations in seconds.
struct FrameTiming {
  std::optional<double> target;
  double now = 0;
  double delta = 0;  // since the animation's previous step; 0 on its first
  friend bool operator==(const FrameTiming&, const FrameTiming&) = default;
};

class Animation {
 public:
  virtual ~Animation() = default;
  // Answers true when the animation has finished.
  virtual bool step(const FrameTiming& timing) = 0;
};

using TickCallback = std::move_only_function<void(const FrameInfo&)>;

// How a tick is requested for a node. The element tree's scheduler asks the node's widget for a
// frame-clock tick; a node without a widget gets a handle that does nothing.
class TickScheduler {
 public:
  virtual ~TickScheduler() = default;
  virtual std::unique_ptr<TickHandle> request_tick(NodeId node, TickCallback callback) = 0;
};

// The element tree's scheduler: asks the node's widget for a frame-clock tick through the tree
// installed on this thread (a node without a widget gets a handle that does nothing), then runs
// the pending flush. Launch installs it.
[[nodiscard]] std::shared_ptr<TickScheduler> tree_tick_scheduler();

// Installs the scheduler (launch does this once), releasing an earlier one.
void install_scheduler(std::shared_ptr<TickScheduler> scheduler);

// One-shot tick callbacks by id; ids start at 1. A callback stored under the same id is dropped.
[[nodiscard]] std::uint64_t register_tick_callback(TickCallback callback);
// Takes the callback out by id and runs it once; answers whether there was one.
bool run_tick_callback(std::uint64_t id, const FrameInfo& info);
// Forgets a callback without running it.
void unregister_tick_callback(std::uint64_t id);

// Stores a new running animation of the node and answers its id (ids start at 1). It does not
// ask for a frame: call request_frame next.
std::uint64_t start_animation(NodeId node, std::shared_ptr<Animation> animation);
// Asks for the node's next frame when the application is in the foreground, the node has a
// running animation and no tick is pending or running.
void request_frame(NodeId node);
// Removes an animation; the node's pending tick is cancelled and asked again if still needed.
void stop_animation(std::uint64_t id);
// The tick of `node` carrying `token`: steps the node's running animations once.
void on_tick(NodeId node, std::uint64_t token, const FrameInfo& info);
// 0 foreground, 1 background. Switching resets every animation's timing and cancels every
// pending tick; back in the foreground, nodes with running animations ask for frames again.
void run_activity_callbacks(std::uint8_t activity);
// Drops the node's animations and its frame entry, cancelling its pending tick.
void forget_node(NodeId node);

// The nodes that have animations or a frame entry, ascending.
[[nodiscard]] std::vector<NodeId> registered_nodes();

// Read-only views for tests and diagnostics.
[[nodiscard]] bool animation_active(std::uint64_t id);
[[nodiscard]] bool animation_exists(std::uint64_t id);
[[nodiscard]] bool tick_pending(NodeId node);

}  // namespace lumo::core::frame
