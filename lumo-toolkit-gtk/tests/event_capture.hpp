#pragma once
// Test support: records the events the back end emits, and waits on the main loop for a condition.

#include <glib.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "lumo/core/event_payload.hpp"
#include "lumo/gtk/toolkit_state.hpp"

namespace lumo::gtk::testing {

struct EventCapture {
  std::vector<std::pair<std::uint64_t, core::EventPayload>> events;
  EventCapture() {
    set_event_sink([this](std::uint64_t node, core::EventPayload p) {
      events.emplace_back(node, std::move(p));
    });
  }
  ~EventCapture() { set_event_sink({}); }
  template <class T>
  std::vector<T> of() const {
    std::vector<T> out;
    for (const auto& [node, p] : events) {
      if (const T* v = p.get_if<T>()) out.push_back(*v);
    }
    return out;
  }
};

// Runs the main loop until `done` holds or 20 s of loop time pass; answers `done()`.
inline bool run_until(const std::function<bool()>& done) {
  const gint64 deadline = g_get_monotonic_time() + 20 * G_TIME_SPAN_SECOND;
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
  return done();
}

}  // namespace lumo::gtk::testing
