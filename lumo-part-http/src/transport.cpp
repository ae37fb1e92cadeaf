/*
 * Picks the backend for a request and hands the outcome to whoever polls for it.
 * Transport::dispatch prefers an attached simulation that accepts the request, then the backend
 * cached in the caller's cell, and creates a libcurl backend last. A ResponseSlot carries an
 * outcome from fill to poll under its mutex; fill and close_slot both wake the stored waker.
 */
#include "lumo/http/transport.hpp"

#include <chrono>

#include "lumo/http/curl.hpp"
#include "lumo/http/simulation.hpp"

namespace lumo::http {

Duration monotonic_since_base() {
  // Fixed by the first call, which therefore returns a value near zero.
  static const auto base = std::chrono::steady_clock::now();
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - base);
}

std::shared_ptr<Transport> Transport::create() {
  return std::shared_ptr<Transport>(new Transport);
}

std::shared_ptr<Transport> Transport::default_transport() {
  static const std::shared_ptr<Transport> transport = create();
  return transport;
}

void Transport::attach_simulation(std::shared_ptr<Simulation> simulation) {
  // Declared before the lock, so the replaced simulation is released after the mutex is unlocked.
  std::shared_ptr<Simulation> previous;
  std::lock_guard lock(mutex_);
  previous = std::exchange(simulation_, std::move(simulation));
}

TransportRoute Transport::dispatch(const ClientOptions& options, BackendCell& cell,
                                   std::string_view method, std::string_view url) {
  std::shared_ptr<Simulation> simulation;
  {
    std::lock_guard lock(mutex_);
    simulation = simulation_;
  }
  if (simulation && simulation->accepts(method, url)) {
    return TransportRoute{simulation, simulation->clock()};
  }
  if (std::shared_ptr<TransportBackend> cached = cell.get()) return TransportRoute{cached, nullptr};
  std::shared_ptr<TransportBackend> created = CurlBackend::create(options);
  cell.set(created);
  return TransportRoute{std::move(created), nullptr};
}

void ResponseSlot::fill(Outcome outcome) {
  Waker waker;
  // Holds an outcome that was never polled, so that it is destroyed outside the lock.
  std::optional<Outcome> released;
  {
    std::lock_guard lock(mutex_);
    released = std::exchange(result_, std::move(outcome));
    closed_ = true;
    waker = std::exchange(waker_, Waker());
  }
  waker.wake();
}

void ResponseSlot::close_slot() {
  Waker waker;
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
    waker = std::exchange(waker_, Waker());
  }
  waker.wake();
}

ResponseSlot::PollState ResponseSlot::poll(const Waker& waker, std::optional<Outcome>& out) {
  Waker released;
  std::lock_guard lock(mutex_);
  // Tested before closed_, because fill sets both: the outcome is handed out once, and the next
  // poll reports Closed.
  if (result_) {
    out = std::move(result_);
    result_.reset();
    return PollState::Ready;
  }
  if (closed_) return PollState::Closed;
  released = std::exchange(waker_, waker);
  return PollState::Pending;
}

}  // namespace lumo::http
