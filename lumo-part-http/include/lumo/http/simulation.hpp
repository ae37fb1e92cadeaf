#pragma once
// The simulated transport: requests are answered in process by registered handlers, with the same
// transfer events, credit flow, inactivity time-out and cancellation as real transfers. Steps run
// as callbacks of the simulation's clock: the "lumo-timers" thread by default, or a VirtualClock
// that a test advances by hand.

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lumo/http/transport.hpp"
#include "lumo/http/websocket_sim.hpp"

namespace lumo::http {

// A responder's answer.
struct SimResponse {
  // Fail with "simulated connection failure" once this many body chunks were delivered.
  std::optional<std::uint64_t> fail_after;
  Headers headers;
  std::vector<std::string> body;  // each piece becomes one Body event
  Duration delay{};               // extra time before the head
  std::uint16_t status = 200;
};

// The simulation's knobs, fixed when it is created.
struct SimConfig {
  Duration latency{};
  std::optional<std::uint64_t> bandwidth;  // bytes per second
  double failure_rate = 0.0;
  std::uint64_t seed = 1;
  bool hold = false;
  bool offline = false;
  bool answer_all = true;
};

using SimPredicate = std::function<bool(std::string_view method, std::string_view url)>;
using SimResponder = std::function<std::expected<SimResponse, HttpError>(PreparedTransfer)>;

class Simulation final : public TransportBackend, public std::enable_shared_from_this<Simulation> {
 public:
  // A simulation on the default clock ("lumo-timers") or on `clock`, with `config`.
  [[nodiscard]] static std::shared_ptr<Simulation> create(std::shared_ptr<Clock> clock = nullptr,
                                                          SimConfig config = {});

  // Appends a handler; the first whose predicate accepts a request answers it.
  void add_handler(SimPredicate predicate, SimResponder responder);
  // Appends a WebSocket handler; the first whose predicate accepts a socket serves it.
  void add_websocket_handler(SimWsPredicate predicate, SimWsReply handler);
  // Whether dispatch hands the request to this simulation (always, unless answer_all is clear).
  [[nodiscard]] bool accepts(std::string_view method, std::string_view url);
  [[nodiscard]] const std::shared_ptr<Clock>& clock() const { return clock_; }

  [[nodiscard]] ClientCapabilities capabilities() override;
  [[nodiscard]] std::shared_ptr<TransferHandle> start_transfer(PreparedTransfer transfer,
                                                               TransferEventSink sink) override;
  [[nodiscard]] std::shared_ptr<WsHandle> start_websocket(PreparedTransfer transfer,
                                                          WsEventSink sink) override;

  // Whether this attempt of (method, url) fails by chance (offline, or the seeded failure rate).
  [[nodiscard]] bool decide(std::string_view method, std::string_view url);
  [[nodiscard]] SimConfig config() const;
  // Transfer time of `bytes` at the configured bandwidth.
  [[nodiscard]] Duration transfer_time(std::uint64_t bytes) const;

 private:
  struct Handler {
    SimPredicate predicate;
    SimResponder responder;
  };
  Simulation(std::shared_ptr<Clock> clock, SimConfig config)
      : clock_(std::move(clock)), config_(config) {}

  std::shared_ptr<Clock> clock_;
  mutable std::mutex mutex_;
  SimConfig config_;
  std::vector<Handler> handlers_;
  SimWsHandlerList websocket_handlers_;
  std::map<std::string, std::uint64_t> attempts_;
};

// A clock whose time moves only when `advance` is called; callbacks run on the advancing thread, in
// deadline order (callbacks scheduled meanwhile run too when they fall due within the advance).
class VirtualClock final : public Clock {
 public:
  [[nodiscard]] Duration now() override;
  void schedule(Duration delay, std::move_only_function<void()> callback) override;
  // Moves time forward by `by`, running every callback that falls due.
  void advance(Duration by);
  // Runs the callbacks due now (those scheduled with no delay).
  void run_due() { advance(Duration::zero()); }
  [[nodiscard]] std::size_t scheduled() const;

 private:
  mutable std::mutex mutex_;
  Duration now_{};
  std::uint64_t sequence_ = 0;
  std::multimap<std::pair<Duration, std::uint64_t>, std::move_only_function<void()>> queue_;
};

// The clock of simulations created without one: real time, callbacks on the "lumo-timers" thread.
[[nodiscard]] std::shared_ptr<Clock> default_clock();

}  // namespace lumo::http
