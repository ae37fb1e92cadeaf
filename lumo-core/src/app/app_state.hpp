#pragma once
// The application model's per-thread state, shared by the files of src/app. Created on first use
// on a thread; once the thread's teardown has begun it is gone and try_app_state answers nullptr.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "lumo/core/app/ambient.hpp"
#include "lumo/core/app/appearance.hpp"
#include "lumo/core/app/dialog.hpp"
#include "lumo/core/app/lifecycle.hpp"
#include "lumo/core/app/text_measure.hpp"
#include "lumo/core/app/windows.hpp"
#include "lumo/core/borrow_cell.hpp"
#include "lumo/core/event_payload.hpp"
#include "lumo/reactive/signal.hpp"
#include "lumo/reactive/task.hpp"

namespace lumo::core::app_detail {

struct LifecycleState {
  BorrowCell<std::map<LifecyclePhase, std::vector<lifecycle::Handler>>> handlers;
  BorrowCell<std::set<LifecyclePhase>> warned;
};

// Shared between a presentation future and its pending entry.
struct ResponseSlot {
  BorrowCell<std::optional<DialogResponse>> response;
  BorrowCell<std::optional<Waker>> waker;
};

struct PendingPresentation {
  DialogSpec spec;
  std::shared_ptr<ResponseSlot> slot;
  bool native = false;
};

struct PresentState {
  BorrowCell<std::map<std::uint64_t, PendingPresentation>> pending;
};

struct AmbientEntry {
  NodeId root;
  AmbientRecord record;
  OwnerKey owner;  // holds the record's signals; disposed when the window is forgotten
};

struct AmbientState {
  BorrowCell<std::vector<AmbientEntry>> list;
  std::optional<SafeArea> pending_safe_area;
};

struct AppFacts {
  std::uint8_t layout_rtl = 2;  // 0 left to right, 1 right to left, 2 unknown
  bool platform_reduce_motion = false;
  TransitionRef current_animation;  // the animated update in progress, or null
  std::optional<input::Modifiers> modifier_override;
  // (window root, search node), in registration order.
  BorrowCell<std::vector<std::pair<NodeId, NodeId>>> window_searches;
};

struct StatusState {
  BorrowCell<std::vector<StatusItemSpec>> items;
  status::KeepRunning keep_running = status::KeepRunning::Automatic;
  std::uint8_t last_hold = 2;  // 0 released, 1 held, 2 not applied yet
};

struct AppThreadState {
  LifecycleState lifecycle;
  PresentState present;
  AmbientState ambient;
  AppFacts facts;
  StatusState status;
  text_measure::Cache measure_cache;
  windows::WindowsState windows;
};

[[nodiscard]] AppThreadState& app_state();
[[nodiscard]] AppThreadState* try_app_state();

}  // namespace lumo::core::app_detail
