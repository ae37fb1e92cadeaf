/*
 * Simulates WebSockets on the simulation's clock, without a network. start_simulated_websocket
 * picks a handler and schedules the opening; each later send runs the handler at once and queues
 * its reply. Replies are delivered one at a time, each after its simulated transfer time and
 * against one unit of credit. emit_mutex_ orders the events and mutex_ guards the state; where
 * both are needed, emit_mutex_ is taken first. The scheduled steps hold weak references, so they
 * do nothing once the handle has released the socket.
 */
#include "lumo/http/websocket_sim.hpp"

#include <chrono>
#include <deque>
#include <optional>

#include "lumo/http/simulation.hpp"

namespace lumo::http {
namespace {

// How long a step waits, on the simulation's clock, before it looks again whether the hold is
// over.
constexpr Duration kHoldRetry = std::chrono::milliseconds(10);

HttpError simulated_failure() {
  return HttpError::other("simulated connection failure");
}

// One simulated WebSocket. The handle owns it; scheduled steps hold weak references.
class SimSocket : public std::enable_shared_from_this<SimSocket> {
 public:
  SimSocket(std::string url, std::shared_ptr<Simulation> simulation, WsEventSink sink,
            SimWsReply handler)
      : url_(std::move(url)),
        simulation_(std::move(simulation)),
        sink_(std::move(sink)),
        handler_(std::move(handler)) {}

  void schedule_open(Duration delay, std::optional<std::string> subprotocol, Duration deadline,
                     bool failed) {
    simulation_->clock()->schedule(
        delay, [weak = weak_from_this(), subprotocol = std::move(subprotocol), deadline, failed] {
          if (auto self = weak.lock()) self->open_step(subprotocol, deadline, failed);
        });
  }

  void send(WsMessage message, WsSendDone done) {
    if (is_closed()) {
      done(std::unexpected(HttpError::cancelled()));
      return;
    }
    // Asked for each send, so a failure can be injected in the middle of a connection; it ends the
    // whole socket, not just this message.
    if (simulation_->decide("WS-SEND", url_)) {
      // The closing event goes out before `done` reports the failure.
      fail(simulated_failure());
      done(std::unexpected(simulated_failure()));
      return;
    }
    if (!handler_) {
      fail(HttpError::unsupported());
      done(std::unexpected(HttpError::unsupported()));
      return;
    }
    // Runs with neither mutex held, so the handler may call back into the socket.
    auto reply = handler_(std::move(message));
    if (!reply) {
      fail(reply.error());
      done(std::unexpected(std::move(reply.error())));
      return;
    }
    // A close reply ends the socket at once and discards replies still queued, yet the send counts
    // as delivered.
    if (auto* close_reply = std::get_if<CloseMessage>(&*reply)) {
      close(close_reply->code, close_reply->reason);
      done({});
      return;
    }
    // Recorded under the lock and acted on after it, so that `done` runs unlocked.
    bool full = false;
    {
      std::lock_guard lock(mutex_);
      if (closed_) {
        // Closed while the handler ran: the reply has nowhere to go.
        full = false;
      } else if (replies_.size() >= kSimWsQueueLimit) {
        full = true;
      } else {
        replies_.push_back(std::move(*reply));
      }
    }
    if (full) {
      done(std::unexpected(HttpError::other("simulated WebSocket queue full")));
      return;
    }
    done({});
    schedule_delivery();
  }

  void probe(WsSendDone done) {
    if (is_closed()) {
      done(std::unexpected(HttpError::cancelled()));
    } else {
      done({});
    }
  }

  void close(std::uint16_t code, std::string reason) {
    // Waits for an event being sent on another thread, so the closing event comes after it.
    std::lock_guard emitting(emit_mutex_);
    {
      std::lock_guard lock(mutex_);
      // Tested and set under one lock: of several close and fail calls, the first alone sends a
      // closing event.
      if (closed_) return;
      closed_ = true;
      replies_.clear();
    }
    (*sink_)(ws_event::Closed{code, std::move(reason)});
  }

  void grant_credit(std::uint32_t n) {
    {
      std::lock_guard lock(mutex_);
      credit_ = n > UINT32_MAX - credit_ ? UINT32_MAX : credit_ + n;
    }
    // Replies may have been waiting for credit, and no step is scheduled while there is none.
    schedule_delivery();
  }

  void fail(HttpError error) {
    std::lock_guard emitting(emit_mutex_);
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
      replies_.clear();
    }
    (*sink_)(ws_event::WsFailed{std::move(error)});
  }

 private:
  bool is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // Sends an event unless the socket closed meanwhile; a closing event never has anything after it.
  void emit_open(WsEvent event) {
    // Taken before the check; otherwise a close on another thread could send its event between the
    // check and this one.
    std::lock_guard emitting(emit_mutex_);
    if (is_closed()) return;
    (*sink_)(std::move(event));
  }

  void open_step(const std::optional<std::string>& subprotocol, Duration deadline, bool failed) {
    if (is_closed()) return;
    const SimConfig config = simulation_->config();
    // Tested first, so a held opening still times out. With no latency, a 25 ms time-out and a
    // clock that runs steps on time, the tries at 0, 10 and 20 ms are put off and the one at 30 ms
    // reports the time-out.
    if (simulation_->clock()->now() >= deadline) {
      fail(HttpError::timed_out());
    } else if (config.offline || failed || !handler_) {
      fail(simulated_failure());
    } else if (config.hold) {
      // The configuration is read anew in each try, while `failed` keeps the decision made at the
      // start.
      schedule_open(kHoldRetry, subprotocol, deadline, failed);
    } else {
      emit_open(ws_event::Opened{subprotocol});
    }
  }

  void schedule_delivery() {
    std::size_t size = 0;
    {
      std::lock_guard lock(mutex_);
      // One delivery step at most is pending, which keeps replies in order and their transfer
      // times in sequence.
      if (closed_ || step_scheduled_ || credit_ == 0 || replies_.empty()) return;
      step_scheduled_ = true;
      size = ws_payload_size(replies_.front());
    }
    schedule_step(simulation_->transfer_time(size));
  }

  void schedule_step(Duration delay) {
    simulation_->clock()->schedule(delay, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->delivery_step();
    });
  }

  void delivery_step() {
    const SimConfig config = simulation_->config();
    if (config.offline) {
      fail(simulated_failure());
      return;
    }
    if (config.hold) {
      // step_scheduled_ stays true during a hold, so sends and grants meanwhile do not start a
      // second chain of steps.
      schedule_step(kHoldRetry);
      return;
    }
    std::optional<WsMessage> reply;
    {
      std::lock_guard lock(mutex_);
      step_scheduled_ = false;
      // Checked again, because a close during the transfer time empties the queue.
      if (closed_ || credit_ == 0 || replies_.empty()) return;
      --credit_;
      reply = std::move(replies_.front());
      replies_.pop_front();
    }
    // mutex_ is free by now: the sink may grant credit or send, and both lock it.
    emit_open(ws_event::Received{std::move(*reply)});
    // Continues the chain. With three replies and a credit of 2, two are delivered and the third
    // waits for a grant.
    schedule_delivery();
  }

  const std::string url_;
  const std::shared_ptr<Simulation> simulation_;
  const WsEventSink sink_;
  const SimWsReply handler_;  // empty when no handler accepted the socket

  // Held while an event is sent, so that nothing is sent after the closing event; recursive so that
  // a sink may close or send from inside its callback.
  std::recursive_mutex emit_mutex_;
  mutable std::mutex mutex_;  // guards the fields below
  std::deque<WsMessage> replies_;
  std::uint32_t credit_ = 0;
  bool closed_ = false;
  bool step_scheduled_ = false;
};

class SimWsHandle final : public WsHandle {
 public:
  explicit SimWsHandle(std::shared_ptr<SimSocket> socket) : socket_(std::move(socket)) {}
  void send(WsMessage message, WsSendDone done) override {
    socket_->send(std::move(message), std::move(done));
  }
  void probe(WsSendDone done) override { socket_->probe(std::move(done)); }
  void close(std::uint16_t code, std::string reason) override {
    socket_->close(code, std::move(reason));
  }
  void grant_credit(std::uint32_t n) override { socket_->grant_credit(n); }

 private:
  std::shared_ptr<SimSocket> socket_;
};

}  // namespace

void SimWsHandlerList::add(SimWsPredicate predicate, SimWsReply handler) {
  std::lock_guard lock(mutex_);
  handlers_.push_back(SimWsHandler{std::move(predicate), std::move(handler)});
}

std::vector<SimWsHandler> SimWsHandlerList::snapshot() const {
  std::lock_guard lock(mutex_);
  // A copy, so the predicates can be run without the lock and later additions do not affect it.
  return handlers_;
}

std::shared_ptr<WsHandle> start_simulated_websocket(const std::shared_ptr<Simulation>& simulation,
                                                    std::span<const SimWsHandler> handlers,
                                                    PreparedTransfer transfer, WsEventSink sink) {
  // Stays empty when no predicate matches; the opening then fails as a simulated connection
  // failure.
  SimWsReply handler;
  for (const SimWsHandler& h : handlers) {
    if (h.predicate && h.predicate(transfer.method, transfer.url)) {
      handler = h.handler;
      break;
    }
  }
  // Decided once per socket, before the latency passes, and carried through every retry of the
  // opening.
  const bool failed = simulation->decide(transfer.method, transfer.url);
  auto socket =
      std::make_shared<SimSocket>(transfer.url, simulation, std::move(sink), std::move(handler));
  std::optional<std::string> subprotocol;
  // The simulated server accepts the client's first choice.
  if (!transfer.subprotocols.empty()) subprotocol = transfer.subprotocols.front();
  // An absurd time-out saturates instead of wrapping into the past.
  const Duration deadline = saturating_add(simulation->clock()->now(), transfer.connect_timeout);
  socket->schedule_open(simulation->config().latency, std::move(subprotocol), deadline, failed);
  return std::make_shared<SimWsHandle>(std::move(socket));
}

}  // namespace lumo::http
