/*
 * Keeps one block of toolkit state for each thread: the event sink, the application hold, the last
 * known activity and the last active window. Events leave through `emit_event`, which passes them
 * to the sink installed by `set_event_sink` and drops them when there is none;
 * `update_application_activity` uses it to report changes. Applications and windows are referenced
 * weakly, so this state does not keep them alive.
 */
#include "lumo/gtk/toolkit_state.hpp"

#include <gtk/gtk.h>

#include <memory>
#include <utility>

#include "lumo/core/app/lifecycle.hpp"
#include "lumo/core/borrow_cell.hpp"
#include "lumo/core/node_id.hpp"
#include "lumo/gtk/object_ref.hpp"

namespace lumo::gtk {
namespace {

struct ToolkitState {
  core::BorrowCell<std::shared_ptr<const EventSink>> event_sink;
  // A weak reference to the held application; set while a hold is taken.
  GWeakRef held_app{};
  bool holding = false;
  GWeakRef last_active{};
  bool app_active = false;

  ToolkitState() {
    g_weak_ref_init(&held_app, nullptr);
    g_weak_ref_init(&last_active, nullptr);
  }
  ~ToolkitState() {
    g_weak_ref_clear(&held_app);
    g_weak_ref_clear(&last_active);
  }
};

// Built on a thread's first use; a sink set on one thread is not seen from another.
ToolkitState& state() {
  thread_local ToolkitState block;
  return block;
}

}  // namespace

void set_event_sink(EventSink sink) {
  auto shared = std::make_shared<const EventSink>(std::move(sink));
  std::shared_ptr<const EventSink> previous;
  {
    auto cell = state().event_sink.borrow_mut();
    previous = std::exchange(*cell, std::move(shared));
  }
  // `previous` goes here, outside the borrow, in case its captures emit on destruction.
}

void emit_event(std::uint64_t node, core::EventPayload payload) {
  std::shared_ptr<const EventSink> sink;
  {
    auto cell = state().event_sink.borrow();
    // The copy keeps the sink alive and lets the borrow end before the call, so a sink may itself
    // emit or install another sink.
    sink = *cell;
  }
  if (sink && *sink) (*sink)(node, std::move(payload));
}

void hold_application(bool hold, GApplication* app) {
  ToolkitState& s = state();
  if (hold) {
    // Holds do not add up: a second one is ignored, and a single release undoes it.
    if (app == nullptr || s.holding) return;
    g_application_hold(app);
    g_weak_ref_set(&s.held_app, app);
    s.holding = true;
    return;
  }
  if (!s.holding) return;
  s.holding = false;
  // If the application is already gone there is nothing to release, and only the flag is reset.
  if (const auto held = strong_ref<GApplication>(&s.held_app)) g_application_release(held.get());
  g_weak_ref_set(&s.held_app, nullptr);
}

bool application_held() {
  return state().holding;
}

void update_application_activity(GApplication* app) {
  bool active = false;
  if (app != nullptr && GTK_IS_APPLICATION(app)) {
    for (GList* l = gtk_application_get_windows(GTK_APPLICATION(app)); l != nullptr; l = l->next) {
      if (gtk_window_is_active(GTK_WINDOW(l->data))) {
        active = true;
        break;
      }
    }
  }
  ToolkitState& s = state();
  // Only changes are reported. The flag starts out false, so the first event on a thread is
  // `DidBecomeActive`.
  if (active == s.app_active) return;
  s.app_active = active;
  emit_event(core::kNoNodeBits,
             core::ev::Lifecycle{active ? core::LifecyclePhase::DidBecomeActive
                                        : core::LifecyclePhase::WillResignActive});
}

void set_last_active_window(GtkWindow* window) {
  g_weak_ref_set(&state().last_active, window);
}

GtkWindow* last_active_window() {
  // Borrowed: the application's window list keeps it alive.
  return strong_ref<GtkWindow>(&state().last_active).get();
}

}  // namespace lumo::gtk
