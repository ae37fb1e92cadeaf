#pragma once
// Transports: the operation table every backend implements (libcurl, the simulation), the events a
// transfer reports, the per-transfer control handle, clocks, the response slot, and the Transport
// that picks the backend of each request.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "lumo/http/options.hpp"
#include "lumo/http/prepare.hpp"
#include "lumo/http/types.hpp"
#include "lumo/http/websocket.hpp"
#include "lumo/reactive/task.hpp"

namespace lumo::http {

class Simulation;

// What a transfer reports, in this order: upload progress, at most one head, body chunks,
// optionally metrics, then exactly one of End or Failed.
namespace transfer_event {
struct Head {
  ResponseHead head;
};
struct Body {
  std::string bytes;
};
struct UploadProgress {
  std::optional<std::uint64_t> total;
  std::uint64_t sent = 0;
};
struct Metrics {
  TransferInfo info;
};
struct End {};
struct Failed {
  HttpError error;
};
}  // namespace transfer_event

// A transport asks whether to trust the certificate chain a server presented.
struct TrustQuery {
  std::string host;
  std::vector<std::string> chain;  // DER certificates, the server's own first
  bool chain_verified = false;     // the transport's own verification accepted the chain
};

// A transport asks for credentials it needs itself (a proxy, transport-side authentication).
struct CredentialQuery {
  // Kinds a user name and password can answer; larger codes (Negotiate and the like) never are.
  enum Kind : std::uint8_t { Basic = 0, Digest = 1, Ntlm = 2, Negotiate = 3 };
  std::string url;  // without user-info
  std::optional<std::string> host;
  std::optional<std::string> realm;
  std::uint8_t kind = Basic;
  std::uint16_t port = 0;
  bool proxy = false;
};

// The client's answer to a transport query. Default: the transport keeps its own verdict (trust)
// or goes on without credentials. The password is a secret: never logged, never put into an error.
struct QueryReply {
  enum class Kind : std::uint8_t { Default, Cancel, Accept, Reject, Credentials };
  Kind kind = Kind::Default;
  std::string user;
  std::string password;
};

namespace transfer_event {
// Waits for the client's QueryReply, given back through the transfer's handle with `reply_slot`.
struct TransportQuery {
  std::variant<TrustQuery, CredentialQuery> query;
  std::uint64_t reply_slot = 0;
};
}  // namespace transfer_event

using TransferEvent =
    std::variant<transfer_event::Head, transfer_event::Body, transfer_event::UploadProgress,
                 transfer_event::Metrics, transfer_event::End, transfer_event::Failed,
                 transfer_event::TransportQuery>;

// Called by a backend once per event of one transfer, one event at a time, from the backend's
// thread.
using TransferEventSink = std::shared_ptr<const std::function<void(TransferEvent)>>;

// Control of one running transfer.
class TransferHandle {
 public:
  virtual ~TransferHandle() = default;
  // Lets the backend deliver `n` more body chunks.
  virtual void grant_credit(std::uint32_t n) = 0;
  // Stops the transfer; its sink gets Failed(Cancelled) unless the transfer had already ended.
  virtual void cancel() = 0;
  // Answers the query the transfer sent with `reply_slot`. A backend that sends no queries has
  // nothing to answer.
  virtual void reply_to_query(std::uint64_t reply_slot, QueryReply reply) {
    (void)reply_slot;
    (void)reply;
  }
};

// The 15 capability flags a backend reports. Flags without a reader keep their number only.
struct ClientCapabilities {
  enum Flag : std::uint8_t {
    RedirectsVisible = 3,       // the client sees and follows redirects itself
    TransportAuth = 4,          // the transport answers Basic/Digest/NTLM/Negotiate challenges
    CertificateInspection = 6,  // the transport sends server-trust queries
    ClientCertificates = 7,
    KeepsCookies = 8,  // the route keeps cookies itself
  };
  std::array<bool, 15> flags{};

  [[nodiscard]] bool has(std::uint8_t flag) const { return flag < flags.size() && flags[flag]; }
  bool operator==(const ClientCapabilities&) const = default;
};

class TransportBackend {
 public:
  virtual ~TransportBackend() = default;
  [[nodiscard]] virtual ClientCapabilities capabilities() = 0;
  // Starts a transfer; events reach `sink`. Never fails: failures arrive as a Failed event.
  [[nodiscard]] virtual std::shared_ptr<TransferHandle> start_transfer(PreparedTransfer transfer,
                                                                       TransferEventSink sink) = 0;
  // Opens a WebSocket; events reach `sink`. A backend without WebSockets reports
  // WsFailed(Unsupported) at once and returns a handle whose sends fail with Unsupported.
  [[nodiscard]] virtual std::shared_ptr<WsHandle> start_websocket(PreparedTransfer transfer,
                                                                  WsEventSink sink) {
    (void)transfer;
    if (sink) (*sink)(ws_event::WsFailed{HttpError::unsupported()});
    return unsupported_ws_handle();
  }
};

// Time as the client sees it, and one-shot callbacks after a delay.
class Clock {
 public:
  virtual ~Clock() = default;
  // Time elapsed since the process-wide base instant (or the clock's own origin for a virtual
  // clock).
  [[nodiscard]] virtual Duration now() = 0;
  // Runs `callback` once after `delay`, on the clock's thread.
  virtual void schedule(Duration delay, std::move_only_function<void()> callback) = 0;
};

// Monotonic time since the process-wide base instant, taken on first use.
[[nodiscard]] Duration monotonic_since_base();

// The backend that performs a request and every follow-up transfer of its exchange, with the
// simulation's clock when the simulation performs it.
struct TransportRoute {
  std::shared_ptr<TransportBackend> backend;
  std::shared_ptr<Clock> clock;
};

// A client's cached libcurl backend.
class BackendCell {
 public:
  [[nodiscard]] std::shared_ptr<TransportBackend> get() const {
    std::lock_guard lock(mutex_);
    return backend_;
  }
  void set(std::shared_ptr<TransportBackend> backend) {
    std::lock_guard lock(mutex_);
    backend_ = std::move(backend);
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<TransportBackend> backend_;
};

// Decides who performs each request: an attached simulation when it takes the request, else the
// client's libcurl backend.
class Transport {
 public:
  [[nodiscard]] static std::shared_ptr<Transport> create();
  // The process-wide default transport (created once; never has a simulation).
  [[nodiscard]] static std::shared_ptr<Transport> default_transport();

  // Attaches `simulation`, releasing one attached earlier; affects later dispatches only.
  void attach_simulation(std::shared_ptr<Simulation> simulation);
  [[nodiscard]] TransportRoute dispatch(const ClientOptions& options, BackendCell& cell,
                                        std::string_view method, std::string_view url);

 private:
  Transport() = default;
  std::mutex mutex_;
  std::shared_ptr<Simulation> simulation_;
};

// Where an exchange leaves its outcome for the handle that polls it.
class ResponseSlot {
 public:
  using Outcome = std::expected<HttpResponse, HttpError>;
  enum class PollState : std::uint8_t { Pending, Ready, Closed };

  // Stores the outcome (releasing one still stored), closes the slot and wakes the stored waker.
  void fill(Outcome outcome);
  // Closes the slot without a result and wakes the stored waker.
  void close_slot();
  // Ready with the result (taken out), Closed once nothing more will come, else Pending with
  // `waker` kept.
  PollState poll(const Waker& waker, std::optional<Outcome>& out);

 private:
  std::mutex mutex_;
  std::optional<Outcome> result_;
  Waker waker_;
  bool closed_ = false;
};

}  // namespace lumo::http
