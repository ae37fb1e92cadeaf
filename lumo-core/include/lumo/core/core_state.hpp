#pragma once
// CoreState: the per-thread block of the element-tree layer: the tree slot, the event queue and its
// flags, the deferred calls, the main-thread tasks and the hooks of the application-model modules.
// Created on the first access from a thread and destroyed when the thread ends; never shared.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "lumo/core/app/dialog.hpp"
#include "lumo/core/backend_types.hpp"
#include "lumo/core/borrow_cell.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/core/node_id.hpp"
#include "lumo/reactive/posters.hpp"
#include "lumo/reactive/task.hpp"

namespace lumo::core {

class TreeBackend;
}  // namespace lumo::core
namespace lumo::reactive {
template <class T>
class Signal;
}  // namespace lumo::reactive
namespace lumo::core {

using EventObserver =
    std::shared_ptr<const std::function<void(std::uint64_t, const EventPayload&)>>;

// One main-thread task: its future (absent while it is being polled) and its waker.
struct TaskEntry {
  std::optional<Task<void>> future;
  Waker waker;
};

struct TaskState {
  BorrowCell<std::vector<std::uint64_t>> woken;
  BorrowCell<std::unordered_map<std::uint64_t, TaskEntry>> tasks;
  std::uint64_t next_task_id = 1;
  std::uint64_t next_presentation_id = 1;
  bool shutting_down = false;
  DialogMode dialog_mode = DialogMode::Undecided;
};

// Where the event queue hands the events that belong to application-model modules (dialog answers,
// image results, menu commands, toolbar values, lifecycle phases), and the two per-round checks.
// Each module installs its entry when it starts; an event whose module has none is dropped.
struct ModuleHooks {
  std::function<void(const EventPayload&)> dialog_answer;  // ev::DialogAnswered
  std::function<void(const EventPayload&)> image_event;    // ev::ImageDecoded to ev::PdfRendered
  std::function<void(const EventPayload&)> menu_command;   // ev::Command
  std::function<void(const EventPayload&)> toolbar_input;  // ev::ToolbarInput
  std::function<void(const EventPayload&)> lifecycle;      // ev::Lifecycle
  std::function<void()> release_pending_images;
  // The window model's handlers of window roots and covers (their forms of add_event_handler).
  std::function<void(NodeId root, const EventPayload&)> window_event;
  std::function<void(NodeId cover, const std::shared_ptr<void>& cells, const EventPayload&)>
      cover_event;
  // The motion module's answers for props updates: whether reduced motion is in effect, and the
  // animation of the update in progress (nullptr when none).
  std::function<bool()> reduce_motion;
  std::function<TransitionRef()> current_animation;
  std::function<void()> route_change_check;
};

// The first-paint gate (first_paint.hpp): whether it holds, and the jobs waiting for it.
struct FirstPaintGate {
  bool held = false;
  std::vector<reactive::Job> waiting;
  std::size_t released_unrun = 0;  // posted by the release, not run yet
};

struct CoreState {
  CoreState();
  ~CoreState();
  CoreState(const CoreState&) = delete;
  CoreState& operator=(const CoreState&) = delete;

  BorrowCell<std::unique_ptr<TreeBackend>> tree;
  BorrowCell<std::deque<EventQueueEntry>> queue;
  BorrowCell<EventObserver> observer;
  BorrowCell<std::vector<reactive::Job>> deferred;
  bool flush_pending = false;
  bool in_flush = false;
  std::uint64_t flush_count = 0;
  std::optional<NodeId> focused_node;
  std::optional<NodeId> current_window;
  TaskState tasks;
  ModuleHooks hooks;
  FirstPaintGate first_paint;
  // The dark-style flag, once appearance_signal_init has made it.
  std::shared_ptr<reactive::Signal<bool>> dark_style;
};

// The calling thread's CoreState, created on first use. After the thread's teardown has begun it
// stops the program with "cannot access a Thread Local Storage value during or after destruction".
[[nodiscard]] CoreState& thread_state();
// The same, or nullptr once the thread's teardown has begun.
[[nodiscard]] CoreState* try_thread_state();

// Puts a tree into the thread's slot, releasing the previous tree first.
void install_tree(std::unique_ptr<TreeBackend> tree);
// Takes the tree out of the slot (nullptr when none); used by teardown paths and test fixtures.
[[nodiscard]] std::unique_ptr<TreeBackend> uninstall_tree();

// Drops this thread's CoreState and starts a fresh one: the tree, queued events, deferred calls and
// tasks go. For test fixtures; the application never calls it.
void reset_thread_state();

}  // namespace lumo::core
