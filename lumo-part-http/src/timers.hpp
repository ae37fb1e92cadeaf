#pragma once
// The client's one-shot timers (exchange deadlines and hook time-outs of routes without a clock of
// their own, and the simulation's default clock), run on the process-wide timer service's thread.

#include <cstdint>
#include <functional>

#include "lumo/http/types.hpp"

namespace lumo::http::detail {

// Schedules `callback` after `delay`; returns the timer's id (never 0). The callback must not call
// the timer service when it is destroyed unrun.
std::uint64_t schedule_timer(Duration delay, std::move_only_function<void()> callback);
// Cancels a timer that has not fired yet; unknown or fired ids are ignored.
void cancel_timer(std::uint64_t id);

}  // namespace lumo::http::detail
