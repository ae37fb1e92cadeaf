#pragma once
// The exchange's state behind its mutex and the actions its operations collect.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "lumo/http/auth.hpp"
#include "lumo/http/exchange.hpp"
#include "lumo/http/url.hpp"

namespace lumo::http {

enum class Phase : std::uint8_t { AwaitingHead, HeadDelivered, Finished };

// A decision waiting for a hook: the follow-up request of a redirect and the 3xx head that asked
// for it, the 401/407 head of a challenge, or the reply slot of a transport's query.
struct PendingOperation {
  enum class Kind : std::uint8_t { Redirect, Credential, TransportCredential, Trust };
  Kind kind = Kind::Redirect;
  std::uint64_t ticket = 0;
  HttpRequest follow_up;
  ResponseHead head;
  std::optional<std::uint64_t> timer;
  std::optional<AskCredentialHandler> challenge;  // Credential: what the handler was asked
  std::uint64_t reply_slot = 0;                   // TransportCredential, Trust
};

// The transfer of a response that was not taken (a redirect, an answered challenge), left to read
// the rest of its body so that its connection can serve the next request.
struct DrainingTransfer {
  std::uint64_t id = 0;
  std::shared_ptr<TransferHandle> handle;
  std::uint64_t bytes = 0;
};

struct ExchangeState {
  std::mutex mutex;  // guards everything below
  std::optional<std::uint64_t> deadline_timer;
  std::optional<TransferInfo> info;
  HttpRequest request;
  std::vector<std::uint32_t> queued_credit;  // grants that came before the transfer handle
  // Replies to transport queries that came before the transfer handle.
  std::vector<std::pair<std::uint64_t, QueryReply>> queued_replies;
  // Body channel.
  std::deque<std::string> chunks;
  std::optional<std::optional<HttpError>> body_outcome;  // absent: open; none inside: finished
  std::unique_ptr<BodySink> body_sink;
  std::uint32_t credit = 0;
  bool body_closed = false;
  bool delivering = false;

  std::vector<PendingOperation> pending_operations;
  std::uint64_t transfer_id = 0;
  std::shared_ptr<TransferHandle> transfer;
  std::vector<DrainingTransfer> draining;
  std::unique_ptr<ResponseSink> head_waiter;
  std::uint64_t bytes_received = 0;
  std::uint64_t next_ticket = 1;
  std::uint32_t redirect_count = 0;
  ExchangeAuth auth;  // attempts, declined flag and the pending credential
  bool transfer_done = false;
  Phase phase = Phase::AwaitingHead;
};

namespace action {
struct GrantCredit {
  std::shared_ptr<TransferHandle> handle;
  std::uint32_t n;
};
struct CancelTransfer {
  std::shared_ptr<TransferHandle> handle;
};
struct Submit {};
struct DeliverHead {
  std::unique_ptr<ResponseSink> sink;
  ResponseHead head;
};
struct DeliverError {
  std::unique_ptr<ResponseSink> sink;
  HttpError error;
};
struct Pump {};
struct AskRedirectHook {
  RedirectNotice notice;
};
struct AskCredentialHandler {
  ChallengeContext context;
  std::uint64_t ticket;
};
struct AskTrustHandler {
  TrustQuery query;
  std::uint64_t ticket;
};
struct ReplyToTransport {
  std::shared_ptr<TransferHandle> handle;
  std::uint64_t reply_slot;
  QueryReply reply;
};
struct CancelTimer {
  std::uint64_t id;
};
// Drops a transfer handle outside the lock (its backend may hold the transfer's event callback).
struct Release {
  std::shared_ptr<TransferHandle> handle;
};
struct ReportUpload {
  std::shared_ptr<const UploadProgressFn> callback;
  std::optional<std::uint64_t> total;
  std::uint64_t sent;
};
}  // namespace action

using ExchangeAction =
    std::variant<action::GrantCredit, action::CancelTransfer, action::Submit, action::DeliverHead,
                 action::DeliverError, action::Pump, action::AskRedirectHook,
                 action::AskCredentialHandler, action::AskTrustHandler, action::ReplyToTransport,
                 action::CancelTimer, action::Release, action::ReportUpload>;
using Actions = std::deque<ExchangeAction>;

// The follow-up request of a redirect answered with `status` from `from` to `to`: 301/302 turn POST
// into GET and 303 turns every method but HEAD into GET, without body and content headers; a change
// of origin drops the Authorization, Proxy-Authorization and Cookie headers.
[[nodiscard]] HttpRequest redirect_request(const HttpRequest& request, std::uint16_t status,
                                           const Url& from, const Url& to);

// Helpers on the locked state; each appends the actions it needs.
void grant_credit(ExchangeState& s, std::uint32_t n, Actions& out);
// Answers a query of the current transfer: at once with a handle, queued before it, dropped after
// the transfer ended.
void reply_to_transport(ExchangeState& s, std::uint64_t reply_slot, QueryReply reply, Actions& out);
void abort_exchange(ExchangeState& s, Actions& out);
void fail_locked(ExchangeState& s, HttpError error, Actions& out);
void end_body(ExchangeState& s, std::optional<HttpError> outcome, Actions& out);
void deliver_head(ExchangeState& s, ResponseHead head, Actions& out);
// Starts the next attempt with `request`. The current transfer, if still running, drains: its body
// is read and dropped (up to kDrainLimit bytes, past which it is cancelled) so that its
// connection is kept for reuse.
void resubmit(ExchangeState& s, HttpRequest request, Actions& out);
// An event of a draining transfer; false when `transfer_id` names none.
bool drain_event(ExchangeState& s, std::uint64_t transfer_id, const TransferEvent& event,
                 Actions& out);

inline constexpr std::uint64_t kDrainLimit = 64 * 1024;

// The exchange driver: decides on one event with the state locked.
void drive_locked(Exchange& exchange, ExchangeState& s, TransferEvent event, Actions& out);
// Applies a hook's answer to a pending operation taken out of the locked state.
void resolve_locked(ExchangeState& s, PendingOperation op, const HandlerAnswer& answer,
                    Actions& out);

// Runs actions in order, with no lock held.
void run_actions(Exchange& exchange, Actions actions);

// What the exchange's own files reach inside an Exchange.
struct ExchangeAccess {
  static ExchangeState& state(Exchange& exchange) { return *exchange.state_; }
};

}  // namespace lumo::http
