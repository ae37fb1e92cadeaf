/*
 * Plays HTTP transfers without a network. The outcome of a transfer is fixed when it starts, by a
 * seeded failure draw or by the first handler that matches, and is then delivered step by step on
 * a clock: head, body pieces as credit allows, then an end or a failure. A second chain of clock
 * callbacks watches for idleness. Event sinks, handlers and clock callbacks run with no lock of
 * this code held, so they may call back in. With the virtual clock nothing moves until the caller
 * advances it.
 */
#include "lumo/http/simulation.hpp"

#include <cmath>
#include <deque>
#include <limits>

#include "timers.hpp"

namespace lumo::http {
namespace {

constexpr std::string_view kSimulatedFailure = "simulated connection failure";

class DefaultClock final : public Clock {
 public:
  Duration now() override { return monotonic_since_base(); }
  void schedule(Duration delay, std::move_only_function<void()> callback) override {
    (void)detail::schedule_timer(delay, std::move(callback));
  }
};

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (char c : bytes) {
    // The cast keeps bytes past 0x7F from being sign-extended over the upper bits of the hash.
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

// One simulated HTTP transfer. The handle given to the client owns it; scheduled steps and checks
// hold weak references, so a released transfer turns them into no-ops.
class SimTransfer final : public TransferHandle, public std::enable_shared_from_this<SimTransfer> {
 public:
  SimTransfer(std::shared_ptr<Simulation> sim, TransferEventSink sink, std::string url,
              Duration idle_timeout, std::uint64_t upload_size,
              std::expected<SimResponse, HttpError> outcome, Duration now)
      : sim_(std::move(sim)),
        sink_(std::move(sink)),
        url_(std::move(url)),
        idle_timeout_(idle_timeout),
        upload_size_(upload_size),
        outcome_(std::move(outcome)),
        last_activity_(now) {}

  // Kept apart from the constructor because weak_from_this works only once a shared_ptr owns the
  // object.
  void arm(Duration first_step_delay) {
    schedule_step(first_step_delay);
    arm_check(idle_timeout_);
  }

  void grant_credit(std::uint32_t n) override {
    {
      std::lock_guard lock(mutex_);
      // Added in 64 bits and capped, so a large grant on top of existing credit saturates instead
      // of wrapping to a small number.
      std::uint64_t sum = static_cast<std::uint64_t>(credit_) + n;
      credit_ = static_cast<std::uint32_t>(
          std::min<std::uint64_t>(sum, std::numeric_limits<std::uint32_t>::max()));
    }
    schedule_next();
  }

  void cancel() override { fail(HttpError::cancelled()); }

 private:
  // Call this without mutex_: the sink may grant credit or cancel from inside the event, and both
  // lock it.
  void send(TransferEvent event) {
    if (sink_) (*sink_)(std::move(event));
  }

  void schedule_step(Duration delay) {
    std::weak_ptr<SimTransfer> weak = weak_from_this();
    sim_->clock()->schedule(delay, [weak] {
      if (auto self = weak.lock()) self->step();
    });
  }

  void arm_check(Duration delay) {
    std::weak_ptr<SimTransfer> weak = weak_from_this();
    sim_->clock()->schedule(delay, [weak] {
      if (auto self = weak.lock()) self->check_idle();
    });
  }

  void fail(HttpError error) {
    {
      std::lock_guard lock(mutex_);
      // Whoever sets finished_ first decides the ending; a later cancel, time-out or step finds it
      // set and sends nothing.
      if (finished_) return;
      finished_ = true;
      queue_.clear();
      outcome_.reset();
    }
    send(transfer_event::Failed{std::move(error)});
  }

  // One check follows the transfer instead of a timer being reset at each event. With a 30 s limit
  // and last activity at 12 s, the check at 30 s sees 18 s elapsed and re-arms for 12 s, so it
  // fires again at 42 s.
  void check_idle() {
    Duration elapsed{};
    {
      std::lock_guard lock(mutex_);
      if (finished_) return;
      Duration now = sim_->clock()->now();
      elapsed = now > last_activity_ ? now - last_activity_ : Duration::zero();
    }
    if (elapsed >= idle_timeout_) {
      fail(HttpError::timed_out());
    } else {
      arm_check(idle_timeout_ - elapsed);
    }
  }

  void step() {
    {
      std::lock_guard lock(mutex_);
      if (finished_) return;
    }
    // Read afresh at each step, so going offline or holding takes effect in the middle of a
    // transfer.
    SimConfig config = sim_->config();
    if (config.offline) {
      fail(HttpError::other(std::string(kSimulatedFailure)));
      return;
    }
    if (config.hold) {
      // step_scheduled_ stays true while held, so a credit grant cannot start a second chain of
      // steps. Activity is not refreshed either, so a long hold can end in a time-out.
      schedule_step(std::chrono::milliseconds(10));
      return;
    }
    std::optional<TransferEvent> event;
    {
      std::lock_guard lock(mutex_);
      step_scheduled_ = false;
      if (outcome_ && !outcome_->has_value()) {
        event = transfer_event::Failed{outcome_->error()};
        outcome_.reset();
        finished_ = true;
      } else if (outcome_) {
        SimResponse response = std::move(**outcome_);
        outcome_.reset();
        fail_after_ = response.fail_after;
        // Zero means failing before the head; an unset value does not compare equal to 0.
        if (fail_after_ == 0u) {
          finished_ = true;
          event = transfer_event::Failed{HttpError::other(std::string(kSimulatedFailure))};
        } else {
          std::uint64_t length = 0;
          for (std::string& piece : response.body) {
            // The size must be read before the piece is moved. The length covers the whole body
            // even if fail_after will cut it short.
            length += piece.size();
            queue_.push_back(std::move(piece));
          }
          head_sent_ = true;
          event = transfer_event::Head{
              ResponseHead{length, std::move(response.headers), url_, response.status}};
        }
      } else if (fail_after_ && *fail_after_ == delivered_) {
        finished_ = true;
        queue_.clear();
        event = transfer_event::Failed{HttpError::other(std::string(kSimulatedFailure))};
      } else if (queue_.empty()) {
        finished_ = true;
        event = transfer_event::End{};
      } else if (credit_ == 0) {
        return;  // a grant schedules the step again
      } else {
        --credit_;
        ++delivered_;
        event = transfer_event::Body{std::move(queue_.front())};
        queue_.pop_front();
      }
    }
    // The upload is reported as complete in one event, just ahead of the head.
    if (std::holds_alternative<transfer_event::Head>(*event) && upload_size_ != 0) {
      send(transfer_event::UploadProgress{upload_size_, upload_size_});
    }
    {
      std::lock_guard lock(mutex_);
      last_activity_ = sim_->clock()->now();
    }
    send(std::move(*event));
    schedule_next();
  }

  // Keeps at most one step pending. Before the head a grant is merely stored, since the first step
  // is already scheduled; after the last piece no credit is needed for the end event.
  void schedule_next() {
    Duration delay{};
    {
      std::lock_guard lock(mutex_);
      if (finished_ || step_scheduled_ || !head_sent_) return;
      if (!queue_.empty() && credit_ == 0) return;
      step_scheduled_ = true;
      // This takes the simulation's lock while the transfer's is held, so the simulation must not
      // call into a transfer under its own lock.
      delay = sim_->transfer_time(queue_.empty() ? 0 : queue_.front().size());
    }
    schedule_step(delay);
  }

  std::shared_ptr<Simulation> sim_;
  TransferEventSink sink_;
  std::string url_;
  Duration idle_timeout_;
  std::uint64_t upload_size_;

  std::mutex mutex_;
  // Engaged until the first effective step or a failure consumes it; empty afterwards, which moves
  // step on to the body.
  std::optional<std::expected<SimResponse, HttpError>> outcome_;
  std::optional<std::uint64_t> fail_after_;
  std::deque<std::string> queue_;
  Duration last_activity_;
  // Counts body pieces, not bytes, to be compared with fail_after_.
  std::uint64_t delivered_ = 0;
  std::uint32_t credit_ = 0;
  bool head_sent_ = false;
  bool finished_ = false;
  // Starts true to stand for the first step, which arm schedules directly.
  bool step_scheduled_ = true;
};

}  // namespace

std::shared_ptr<Clock> default_clock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<DefaultClock>();
  return clock;
}

std::shared_ptr<Simulation> Simulation::create(std::shared_ptr<Clock> clock, SimConfig config) {
  if (!clock) clock = default_clock();
  return std::shared_ptr<Simulation>(new Simulation(std::move(clock), config));
}

void Simulation::add_handler(SimPredicate predicate, SimResponder responder) {
  std::lock_guard lock(mutex_);
  handlers_.push_back(Handler{std::move(predicate), std::move(responder)});
}

bool Simulation::accepts(std::string_view method, std::string_view url) {
  std::vector<Handler> handlers;
  {
    std::lock_guard lock(mutex_);
    if (config_.answer_all) return true;
    // Copied so that the predicates run unlocked and may use the simulation themselves.
    handlers = handlers_;
  }
  for (const Handler& h : handlers) {
    if (h.predicate(method, url)) return true;
  }
  for (const SimWsHandler& h : websocket_handlers_.snapshot()) {
    if (h.predicate && h.predicate(method, url)) return true;
  }
  return false;
}

void Simulation::add_websocket_handler(SimWsPredicate predicate, SimWsReply handler) {
  websocket_handlers_.add(std::move(predicate), std::move(handler));
}

std::shared_ptr<WsHandle> Simulation::start_websocket(PreparedTransfer transfer, WsEventSink sink) {
  const std::vector<SimWsHandler> handlers = websocket_handlers_.snapshot();
  return start_simulated_websocket(shared_from_this(), handlers, std::move(transfer),
                                   std::move(sink));
}

SimConfig Simulation::config() const {
  std::lock_guard lock(mutex_);
  return config_;
}

ClientCapabilities Simulation::capabilities() {
  ClientCapabilities caps;
  for (std::uint8_t flag : {0, 1, 2, 3, 11, 12, 13}) caps.flags[flag] = true;
  return caps;
}

// Draws whether this attempt fails. The attempt number goes into the hash, so a retry gets a new
// draw, yet the same seed and the same number of earlier attempts at that method and URL reproduce
// the result.
bool Simulation::decide(std::string_view method, std::string_view url) {
  std::string key = std::string(method) + " " + std::string(url);
  std::uint64_t attempt = 0;
  SimConfig config;
  {
    std::lock_guard lock(mutex_);
    attempt = ++attempts_[key];
    config = config_;
  }
  if (config.offline) return true;
  std::uint64_t z = fnv1a(key) ^ (0x9e3779b97f4a7c15ULL * attempt) ^ config.seed;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z = z ^ (z >> 31);
  // The top 53 bits scaled by 2^-53 give a value from 0 up to but excluding 1, so a rate of 0 does
  // not fail and a rate of 1 always does.
  double u = static_cast<double>(z >> 11) * 0x1.0p-53;
  return config.failure_rate > u;
}

// 500,000 bytes at a bandwidth of 1,000,000 take 0.5 s, that is 5e8 ns. A bandwidth of 0 counts as
// 1 to avoid dividing by zero.
Duration Simulation::transfer_time(std::uint64_t bytes) const {
  std::optional<std::uint64_t> bandwidth = config().bandwidth;
  if (!bandwidth) return Duration::zero();
  double seconds =
      static_cast<double>(bytes) / static_cast<double>(std::max<std::uint64_t>(*bandwidth, 1));
  double ns = seconds * 1e9;
  // Converting an out-of-range double to an integer is undefined, so long times are capped first.
  if (!(ns < static_cast<double>(Duration::max().count()))) return Duration::max();
  return Duration(static_cast<Duration::rep>(ns));
}

std::shared_ptr<TransferHandle> Simulation::start_transfer(PreparedTransfer transfer,
                                                           TransferEventSink sink) {
  bool failed = decide(transfer.method, transfer.url);
  std::uint64_t upload_size = prepared_body_size(transfer.body).value_or(0);
  std::vector<Handler> handlers;
  {
    std::lock_guard lock(mutex_);
    handlers = handlers_;
  }
  // Copied because the responder below takes the transfer by move.
  std::string url = transfer.url;
  std::string method = transfer.method;
  Duration idle_timeout = transfer.connect_timeout;
  std::expected<SimResponse, HttpError> outcome =
      std::unexpected(HttpError::other("unexpected HTTP request: " + url));
  if (failed) {
    outcome = std::unexpected(HttpError::other(std::string(kSimulatedFailure)));
  } else {
    for (const Handler& h : handlers) {
      if (h.predicate(method, url)) {
        outcome = h.responder(std::move(transfer));
        break;
      }
    }
  }
  // The parts add up: 50 ms latency, 1 s of upload and a response delay of 200 ms put the first
  // step at 1.25 s.
  Duration delay = saturating_add(config().latency, transfer_time(upload_size));
  if (outcome) {
    // These responses carry no body, so the length in the head becomes 0 too.
    if (method == "HEAD" || outcome->status == 204 || outcome->status == 304) outcome->body.clear();
    delay = saturating_add(delay, outcome->delay);
  }
  auto pending =
      std::make_shared<SimTransfer>(shared_from_this(), std::move(sink), url, idle_timeout,
                                    upload_size, std::move(outcome), clock_->now());
  pending->arm(delay);
  return pending;
}

Duration VirtualClock::now() {
  std::lock_guard lock(mutex_);
  return now_;
}

void VirtualClock::schedule(Duration delay, std::move_only_function<void()> callback) {
  std::lock_guard lock(mutex_);
  // The sequence number orders callbacks due at the same instant by when they were scheduled.
  queue_.emplace(std::make_pair(saturating_add(now_, delay), sequence_++), std::move(callback));
}

// Runs due callbacks in order, including those they schedule up to the target. If a callback at 10
// ms schedules another 10 ms later, advancing from 0 by 25 ms runs them at 10 and 20 and stops at
// 25.
void VirtualClock::advance(Duration by) {
  Duration target;
  {
    std::lock_guard lock(mutex_);
    target = saturating_add(now_, by);
  }
  for (;;) {
    std::move_only_function<void()> callback;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty() || queue_.begin()->first.first > target) {
        now_ = std::max(now_, target);
        return;
      }
      auto first = queue_.begin();
      // Time does not run backwards, even if a callback has itself advanced the clock.
      now_ = std::max(now_, first->first.first);
      callback = std::move(first->second);
      queue_.erase(first);
    }
    callback();
  }
}

// Entries of released transfers still count until they come due, since only their weak references
// expire.
std::size_t VirtualClock::scheduled() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

}  // namespace lumo::http
