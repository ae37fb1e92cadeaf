#pragma once
// One logical request from its start to its outcome, across its transfers (the first one, redirect
// targets). Every operation locks the exchange, changes its state and collects actions, unlocks,
// and only then runs the actions; nothing that calls out runs under the lock.

#include <cstdint>
#include <memory>
#include <optional>

#include "lumo/http/client.hpp"
#include "lumo/http/transport.hpp"

namespace lumo::http {

struct ExchangeState;

class Exchange : public std::enable_shared_from_this<Exchange> {
 public:
  Exchange(std::shared_ptr<const RequestContext> context, HttpRequest request,
           std::unique_ptr<ResponseSink> sink);
  ~Exchange();
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  [[nodiscard]] const RequestContext& context() const { return *context_; }

  // Installs the receiver of the body (releasing one installed before) and delivers what is queued.
  void install_body_sink(std::unique_ptr<BodySink> sink);
  // Ends the exchange at once: the transfer is cancelled, sinks are released without a call.
  void cancel();
  // Fails the exchange with `error` (before the head: to the head's sink; after: to the body).
  void fail(HttpError error);
  // The latest transfer statistics, with the exchange's redirect count.
  [[nodiscard]] std::optional<TransferInfo> info() const;
  // Answers the pending decision `ticket`; unknown tickets and finished exchanges ignore it.
  void resolve_pending_operation(std::uint64_t ticket, HandlerAnswer answer);

  // Submits the current request as a new transfer.
  void start_attempt();
  // Consumes one event of transfer `transfer_id` (events of replaced transfers are ignored).
  void drive(std::uint64_t transfer_id, TransferEvent event);
  // Delivers queued body events to the installed body sink.
  void pump_body();

 private:
  friend struct ExchangeAccess;  // the exchange's own files (exchange_internal.hpp)
  void finish();

  std::shared_ptr<const RequestContext> context_;
  std::unique_ptr<ExchangeState> state_;  // with the lock that guards it
};

}  // namespace lumo::http
