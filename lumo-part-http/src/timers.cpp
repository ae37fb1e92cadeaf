/*
 * Passes one-shot timers to the process-wide timer service, first shortening delays that its clock
 * could not represent.
 */
#include "timers.hpp"

#include <algorithm>

#include "lumo/async/timer_service.hpp"

namespace lumo::http::detail {

std::uint64_t schedule_timer(Duration delay, std::move_only_function<void()> callback) {
  using Service = lumo::async::TimerService;
  // Far deadlines saturate instead of overflowing the monotonic clock.
  auto room = std::chrono::duration_cast<Duration>(Service::Clock::time_point::max() -
                                                   Service::Clock::now()) -
              std::chrono::seconds(1);
  // The one-second margin in room leaves space for the clock to move on before the service
  // computes the deadline.
  auto bounded = std::chrono::duration_cast<Service::Clock::duration>(std::min(delay, room));
  return Service::global().schedule_boxed(bounded, std::move(callback));
}

void cancel_timer(std::uint64_t id) {
  lumo::async::TimerService::global().take(id);
}

}  // namespace lumo::http::detail
