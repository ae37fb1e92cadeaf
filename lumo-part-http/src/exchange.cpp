/*
 * Runs one HTTP exchange over as many attempts as it needs, from submitting the request to
 * delivering the response head and body. The helpers change the state while its mutex is held and
 * append actions to a list; run_actions performs them after the lock is released, so handles,
 * sinks and hooks are called without it. start_attempt begins a transfer, drive takes in its
 * events, and pump_body passes queued chunks to the body sink while topping up credit. transfer_id
 * ties each event to its attempt, which keeps a superseded transfer from touching the live one.
 */
#include "lumo/http/exchange.hpp"

#include <algorithm>
#include <type_traits>

#include "exchange_internal.hpp"
#include "timers.hpp"

namespace lumo::http {

// Credit window: at most this many body chunks are queued or in flight.
constexpr std::uint32_t kCreditWindow = 4;

// Credit can be granted while start_transfer has not yet returned a handle; it then waits in
// queued_credit until start_attempt replays it. This function does not touch s.credit, so the
// caller has to count the grant itself.
void grant_credit(ExchangeState& s, std::uint32_t n, Actions& out) {
  if (n == 0) return;
  if (s.transfer) {
    out.push_back(action::GrantCredit{s.transfer, n});
  } else if (!s.transfer_done) {
    s.queued_credit.push_back(n);
  }
}

void reply_to_transport(ExchangeState& s, std::uint64_t reply_slot, QueryReply reply,
                        Actions& out) {
  if (s.transfer) {
    out.push_back(action::ReplyToTransport{s.transfer, reply_slot, std::move(reply)});
  } else if (!s.transfer_done) {
    s.queued_replies.emplace_back(reply_slot, std::move(reply));
  }
}

// Transfers in s.draining are left alone and keep reading to their own end. Clearing
// pending_operations also means that a hook answering later finds no ticket and has no effect.
void abort_exchange(ExchangeState& s, Actions& out) {
  if (s.transfer) out.push_back(action::CancelTransfer{std::move(s.transfer)});
  s.transfer.reset();
  s.queued_credit.clear();
  s.queued_replies.clear();
  for (PendingOperation& op : s.pending_operations) {
    if (op.timer) out.push_back(action::CancelTimer{*op.timer});
  }
  s.pending_operations.clear();
  if (s.deadline_timer) out.push_back(action::CancelTimer{*s.deadline_timer});
  s.deadline_timer.reset();
}

// The first outcome wins, so an end that follows a failure does not hide it. An empty outcome
// still fills the outer optional, which is how a normal end differs from a body that is still
// open.
void end_body(ExchangeState& s, std::optional<HttpError> outcome, Actions& out) {
  if (!s.body_outcome && !s.body_closed) s.body_outcome = std::move(outcome);
  if (s.body_sink) out.push_back(action::Pump{});
}

void fail_locked(ExchangeState& s, HttpError error, Actions& out) {
  // The phase decides who hears of the error: before the head it is the head waiter, afterwards
  // the body sink. In the second case the phase stays HeadDelivered, because chunks already queued
  // are delivered before the error and pump_body finishes the exchange after them.
  switch (s.phase) {
    case Phase::AwaitingHead:
      s.phase = Phase::Finished;
      abort_exchange(s, out);
      if (s.head_waiter) {
        out.push_back(action::DeliverError{std::move(s.head_waiter), std::move(error)});
      }
      break;
    case Phase::HeadDelivered:
      if (s.transfer) out.push_back(action::CancelTransfer{std::move(s.transfer)});
      s.transfer.reset();
      end_body(s, std::move(error), out);
      break;
    case Phase::Finished: break;
  }
}

void deliver_head(ExchangeState& s, ResponseHead head, Actions& out) {
  s.phase = Phase::HeadDelivered;
  // Credentials written into the URL stay on the wire; the caller's response never shows them.
  head.url = without_userinfo(head.url);
  if (s.head_waiter) out.push_back(action::DeliverHead{std::move(s.head_waiter), std::move(head)});
  // The window counts credit still outstanding plus chunks not yet delivered. With credit 1 and
  // one chunk queued it is 2, so 2 more are granted and credit becomes 3, which fills the window
  // of 4. At 3 or more nothing is granted, which keeps grants in batches of at least two.
  if (!s.body_closed && !s.body_outcome) {
    auto in_window = s.credit + static_cast<std::uint32_t>(s.chunks.size());
    if (in_window <= 2) {
      std::uint32_t grant = kCreditWindow - in_window;
      s.credit += grant;
      grant_credit(s, grant, out);
    }
  }
  // The transfer may have ended before its head was delivered; the end of the body is then
  // recorded here, unless an outcome is already set.
  if (s.transfer_done) end_body(s, std::nullopt, out);
}

// head_waiter is kept, since the caller is still owed a head from the next attempt. If the old
// handle has not arrived yet there is nothing to drain or cancel here; start_attempt sees the
// changed transfer_id and cancels that handle when it gets it.
void resubmit(ExchangeState& s, HttpRequest request, Actions& out) {
  if (s.transfer && !s.transfer_done && s.bytes_received <= kDrainLimit) {
    out.push_back(action::GrantCredit{s.transfer, kCreditWindow});
    // The bytes already received carry over, so the limit covers the whole body: after 60000
    // bytes, only 5536 more are read before the 65536 limit is reached.
    s.draining.push_back(DrainingTransfer{s.transfer_id, std::move(s.transfer), s.bytes_received});
  } else if (s.transfer) {
    out.push_back(action::CancelTransfer{std::move(s.transfer)});
  }
  s.transfer.reset();
  // From here on, events of the old transfer no longer match in drive and go to drain_event.
  ++s.transfer_id;
  s.transfer_done = false;
  s.queued_credit.clear();
  s.queued_replies.clear();
  s.chunks.clear();
  s.credit = 0;
  s.bytes_received = 0;
  s.body_outcome.reset();
  s.request = std::move(request);
  s.phase = Phase::AwaitingHead;
  out.push_back(action::Submit{});
}

bool drain_event(ExchangeState& s, std::uint64_t transfer_id, const TransferEvent& event,
                 Actions& out) {
  auto it = std::ranges::find(s.draining, transfer_id, &DrainingTransfer::id);
  if (it == s.draining.end()) return false;
  if (const auto* body = std::get_if<transfer_event::Body>(&event)) {
    it->bytes += body->bytes.size();
    // Each chunk within the limit is replaced by one new credit, which keeps the window granted by
    // resubmit full. Exactly kDrainLimit bytes is still within the limit.
    if (it->bytes <= kDrainLimit) {
      out.push_back(action::GrantCredit{it->handle, 1});
      return true;
    }
    out.push_back(action::CancelTransfer{std::move(it->handle)});
  } else if (std::holds_alternative<transfer_event::End>(event) ||
             std::holds_alternative<transfer_event::Failed>(event)) {
    out.push_back(action::Release{std::move(it->handle)});
  } else {
    return true;
  }
  // The handle has already moved into an action, so erasing the entry does not destroy the
  // transfer under the lock.
  s.draining.erase(it);
  return true;
}

// Nothing is sent yet. start_attempt calls shared_from_this, so the exchange must be owned by a
// shared_ptr before the first attempt.
Exchange::Exchange(std::shared_ptr<const RequestContext> context, HttpRequest request,
                   std::unique_ptr<ResponseSink> sink)
    : context_(std::move(context)), state_(std::make_unique<ExchangeState>()) {
  state_->request = std::move(request);
  state_->head_waiter = std::move(sink);
}

Exchange::~Exchange() = default;

// The request and id are copied under the lock, and the transfer is started without it, because
// events may come in through drive during that call and drive takes the same mutex.
void Exchange::start_attempt() {
  HttpRequest request;
  std::uint64_t id = 0;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->phase == Phase::Finished) return;
    request = state_->request;
    id = state_->transfer_id;
  }
  auto prepared = prepare_transfer(request, *context_);
  if (!prepared) {
    fail(prepared.error());
    return;
  }
  std::shared_ptr<Exchange> self = shared_from_this();
  // The callback holds a strong reference, so the exchange lives at least as long as the callback
  // does. The captured id marks every event with the attempt it belongs to.
  auto sink = std::make_shared<const std::function<void(TransferEvent)>>(
      [self, id](TransferEvent event) { self->drive(id, std::move(event)); });
  std::shared_ptr<TransferHandle> handle =
      context_->route.backend->start_transfer(std::move(*prepared), std::move(sink));
  Actions actions;
  {
    std::lock_guard lock(state_->mutex);
    ExchangeState& s = *state_;
    // While the lock was free, the transfer may have ended, the exchange may have finished, or a
    // resubmit may have raised transfer_id. In each case the new handle is no longer wanted and is
    // cancelled instead of stored.
    if (s.transfer_id == id && !s.transfer_done && s.phase != Phase::Finished) {
      for (std::uint32_t n : s.queued_credit) actions.push_back(action::GrantCredit{handle, n});
      s.queued_credit.clear();
      for (auto& [slot, reply] : s.queued_replies) {
        actions.push_back(action::ReplyToTransport{handle, slot, std::move(reply)});
      }
      s.queued_replies.clear();
      actions.push_back(action::Release{std::exchange(s.transfer, std::move(handle))});
    } else {
      actions.push_back(action::CancelTransfer{std::move(handle)});
    }
  }
  run_actions(*this, std::move(actions));
}

void Exchange::drive(std::uint64_t transfer_id, TransferEvent event) {
  Actions actions;
  {
    std::lock_guard lock(state_->mutex);
    // An id that is neither current nor draining belongs to a transfer already given up, and its
    // event is dropped.
    if (transfer_id != state_->transfer_id) {
      if (!drain_event(*state_, transfer_id, event, actions)) return;
    } else if (state_->phase == Phase::Finished) {
      return;
    } else {
      drive_locked(*this, *state_, std::move(event), actions);
    }
  }
  run_actions(*this, std::move(actions));
}

// Delivers one event per round until the queue is empty, the body ends or the sink declines more.
// The sink is moved out of the state during the call and delivering is set, so a nested or
// concurrent pump returns at once and events stay in order.
void Exchange::pump_body() {
  for (;;) {
    Actions actions;
    std::unique_ptr<BodySink> sink;
    BodyEvent event;
    bool final = false;
    {
      std::lock_guard lock(state_->mutex);
      ExchangeState& s = *state_;
      if (s.delivering || !s.body_sink) return;
      sink = std::move(s.body_sink);
      if (!s.chunks.empty()) {
        event = std::move(s.chunks.front());
        s.chunks.pop_front();
        auto in_window = static_cast<std::uint32_t>(s.chunks.size()) + s.credit;
        // The chunk just taken no longer counts. With one chunk left and no credit the window is
        // 1, so 3 are granted and credit becomes 3.
        if (!s.body_outcome && !s.body_closed && in_window <= 2) {
          std::uint32_t queued = static_cast<std::uint32_t>(s.chunks.size());
          std::uint32_t grant = kCreditWindow - queued - s.credit;
          s.credit = kCreditWindow - queued;
          grant_credit(s, grant, actions);
        }
      } else if (!s.body_outcome && !s.body_closed) {
        // The body is open but has nothing to deliver, so the sink goes back for a later pump to
        // find.
        s.body_sink = std::move(sink);
        return;
      } else {
        final = true;
        if (s.body_outcome && s.body_outcome->has_value()) {
          event = std::move(**s.body_outcome);
        } else {
          event = BodyEnd{};
        }
        s.body_closed = true;
        s.body_outcome.reset();
      }
      s.delivering = true;
    }
    run_actions(*this, std::move(actions));
    // The exchange is finished before the sink hears the last event, so its timers are already
    // cancelled if the sink reacts by calling back.
    if (final) finish();
    bool keep_going = sink->on_event(std::move(event));
    std::unique_ptr<BodySink> released;
    {
      std::lock_guard lock(state_->mutex);
      state_->delivering = false;
      if (!final && keep_going) {
        released = std::exchange(state_->body_sink, std::move(sink));
      }
    }
    released.reset();
    if (final) return;
    if (!keep_going) {
      sink.reset();
      cancel();
      return;
    }
  }
}

// Chunks that arrived while no sink was installed are still queued, and the pump at the end
// delivers them.
void Exchange::install_body_sink(std::unique_ptr<BodySink> sink) {
  std::unique_ptr<BodySink> released;
  {
    std::lock_guard lock(state_->mutex);
    released = std::exchange(state_->body_sink, std::move(sink));
  }
  released.reset();
  pump_body();
}

// Ends the exchange silently: a waiting response sink or body sink is destroyed without being
// called. A second call returns early on the Finished phase.
void Exchange::cancel() {
  Actions actions;
  std::unique_ptr<ResponseSink> waiter;
  std::unique_ptr<BodySink> body_sink;
  {
    std::lock_guard lock(state_->mutex);
    ExchangeState& s = *state_;
    if (s.phase == Phase::Finished) return;
    s.phase = Phase::Finished;
    s.body_closed = true;
    s.body_outcome.reset();
    s.chunks.clear();
    abort_exchange(s, actions);
    waiter = std::move(s.head_waiter);
    body_sink = std::move(s.body_sink);
  }
  // The sinks are destroyed after unlocking, since a destructor that called back into the exchange
  // would otherwise block on the mutex.
  waiter.reset();
  body_sink.reset();
  run_actions(*this, std::move(actions));
}

void Exchange::fail(HttpError error) {
  Actions actions;
  {
    std::lock_guard lock(state_->mutex);
    fail_locked(*state_, std::move(error), actions);
  }
  run_actions(*this, std::move(actions));
}

void Exchange::finish() {
  Actions actions;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->phase != Phase::Finished) {
      state_->phase = Phase::Finished;
      abort_exchange(*state_, actions);
    }
  }
  run_actions(*this, std::move(actions));
}

std::optional<TransferInfo> Exchange::info() const {
  std::lock_guard lock(state_->mutex);
  return state_->info;
}

void Exchange::resolve_pending_operation(std::uint64_t ticket, HandlerAnswer answer) {
  Actions actions;
  {
    std::lock_guard lock(state_->mutex);
    ExchangeState& s = *state_;
    auto it = std::find_if(s.pending_operations.begin(), s.pending_operations.end(),
                           [&](const PendingOperation& op) { return op.ticket == ticket; });
    // A hook's answer and its time-out can race for the same ticket. The first takes the operation
    // out of the list and the second finds nothing, so each decision is applied at most once.
    if (it == s.pending_operations.end()) return;
    PendingOperation op = std::move(*it);
    s.pending_operations.erase(it);
    if (op.timer) actions.push_back(action::CancelTimer{*op.timer});
    if (s.phase != Phase::Finished) resolve_locked(s, std::move(op), answer, actions);
  }
  run_actions(*this, std::move(actions));
}

// Holding only a weak reference, an unused Responder does not keep the exchange alive, and an
// answer that comes after its end is ignored.
void Responder::answer(HandlerAnswer answer) const {
  if (auto exchange = exchange_.lock())
    exchange->resolve_pending_operation(ticket_, std::move(answer));
}

namespace {

// Starts the hook time-out of `ticket`: unanswered, the decision resolves as Default.
void start_handler_timer(Exchange& exchange, std::uint64_t ticket) {
  std::weak_ptr<Exchange> weak = exchange.weak_from_this();
  std::uint64_t id = detail::schedule_timer(exchange.context().handler_timeout, [weak, ticket] {
    if (auto e = weak.lock()) e->resolve_pending_operation(ticket, HandlerAnswer{});
  });
  bool stored = false;
  {
    ExchangeState& state = ExchangeAccess::state(exchange);
    std::lock_guard lock(state.mutex);
    for (PendingOperation& op : state.pending_operations) {
      if (op.ticket == ticket) {
        op.timer = id;
        stored = true;
      }
    }
  }
  // The operation may have been resolved or aborted before the timer id could be stored. No one
  // else knows the id then, so the timer is cancelled here.
  if (!stored) detail::cancel_timer(id);
}

}  // namespace

// Actions can nest: Submit and Pump run lists of their own to the end before the next action of
// this list starts.
void run_actions(Exchange& exchange, Actions actions) {
  for (ExchangeAction& a : actions) {
    std::visit(
        [&](auto& act) {
          using A = std::decay_t<decltype(act)>;
          if constexpr (std::is_same_v<A, action::GrantCredit>) {
            act.handle->grant_credit(act.n);
          } else if constexpr (std::is_same_v<A, action::CancelTransfer>) {
            if (act.handle) act.handle->cancel();
          } else if constexpr (std::is_same_v<A, action::Submit>) {
            exchange.start_attempt();
          } else if constexpr (std::is_same_v<A, action::DeliverHead>) {
            act.sink->on_response(HeadDelivery{std::move(act.head), exchange.shared_from_this()});
          } else if constexpr (std::is_same_v<A, action::DeliverError>) {
            act.sink->on_response(std::unexpected(std::move(act.error)));
          } else if constexpr (std::is_same_v<A, action::Pump>) {
            exchange.pump_body();
          } else if constexpr (std::is_same_v<A, action::AskRedirectHook>) {
            // The timer is started before the hook is called, so a hook that answers immediately
            // finds the timer id in the operation and cancels it.
            start_handler_timer(exchange, act.notice.ticket);
            if (const auto& hook = exchange.context().redirect_hook) {
              (*hook)(act.notice, Responder(exchange.weak_from_this(), act.notice.ticket));
            }
          } else if constexpr (std::is_same_v<A, action::AskCredentialHandler>) {
            start_handler_timer(exchange, act.ticket);
            if (const auto& handler = exchange.context().credential_handler) {
              (*handler)(act.context, Responder(exchange.weak_from_this(), act.ticket));
            }
          } else if constexpr (std::is_same_v<A, action::AskTrustHandler>) {
            start_handler_timer(exchange, act.ticket);
            if (const auto& handler = exchange.context().trust_handler) {
              (*handler)(act.query, Responder(exchange.weak_from_this(), act.ticket));
            }
          } else if constexpr (std::is_same_v<A, action::ReplyToTransport>) {
            act.handle->reply_to_query(act.reply_slot, std::move(act.reply));
          } else if constexpr (std::is_same_v<A, action::CancelTimer>) {
            detail::cancel_timer(act.id);
          } else if constexpr (std::is_same_v<A, action::Release>) {
            act.handle.reset();
          } else if constexpr (std::is_same_v<A, action::ReportUpload>) {
            (*act.callback)(act.total, act.sent);
          }
        },
        a);
    a = action::Release{};  // what the action held is released before the next one runs
  }
}

}  // namespace lumo::http
