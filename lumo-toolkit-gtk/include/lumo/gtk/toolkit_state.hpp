#pragma once
// The GTK back end's per-thread state that outlives one call: the event sink through which widget
// signals reach the element tree, the application hold, whether some application window is active
// and the window that was active last.

#include <cstdint>
#include <functional>
#include <memory>

#include "lumo/core/event_payload.hpp"
#include "lumo/gtk/forward.hpp"

namespace lumo::gtk {

using EventSink = std::function<void(std::uint64_t, core::EventPayload)>;

// Replaces the thread's event sink (the previous one is dropped).
void set_event_sink(EventSink sink);
// Hands the event to the sink; without a sink the event is dropped. The sink is called with no
// borrow held, so it may emit further events or replace itself.
void emit_event(std::uint64_t node, core::EventPayload payload);

// The application hold: hold = true takes one hold on `app` unless one is already taken (or `app`
// is null); hold = false releases the hold taken, when the application still exists.
void hold_application(bool hold, GApplication* app);
[[nodiscard]] bool application_held();

// Recomputes whether some window of `app` is active; on a change stores it and emits the lifecycle
// phase DidBecomeActive (2) or WillResignActive (3) for no node.
void update_application_activity(GApplication* app);

// The window that most recently became active (a weak reference), or null.
void set_last_active_window(GtkWindow* window);
[[nodiscard]] GtkWindow* last_active_window();

}  // namespace lumo::gtk
