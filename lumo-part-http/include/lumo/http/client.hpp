#pragma once
// The HTTP client: a builder, the shared client, the per-request context, exchanges and the
// pollable response handle that a main-thread task awaits.
//
//   lumo::Task<std::string> page_text() {
//     lumo::http::HttpClient client = lumo::http::HttpClientBuilder{}.build();
//     std::expected<lumo::http::HttpResponse, lumo::http::HttpError> r =
//         co_await client.send(lumo::http::HttpRequest("https://example.org/"));
//     co_return r ? r->body : r.error().message();
//   }
//
// (tests/examples_test.cpp compiles this example.)

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "lumo/http/cookie_store.hpp"
#include "lumo/http/options.hpp"
#include "lumo/http/transport.hpp"
#include "lumo/http/types.hpp"
#include "lumo/reactive/task.hpp"

namespace lumo::http {

class Exchange;
struct ClientState;

// How a hook answers a pending decision. Only the fields of the chosen kind are read.
struct HandlerAnswer {
  enum class Kind : std::uint8_t {
    Default,
    Proceed,
    Decline,
    Credentials,
    Bearer,
    Cancel,
    Trust,
    Reject
  };
  Kind kind = Kind::Default;
  std::string user;      // Credentials
  std::string password;  // Credentials; the token for Bearer
};

// Through a responder a hook answers its ticket later, from any thread; an exchange that is gone or
// finished ignores the answer.
class Responder {
 public:
  Responder(std::weak_ptr<Exchange> exchange, std::uint64_t ticket)
      : exchange_(std::move(exchange)), ticket_(ticket) {}
  void answer(HandlerAnswer answer) const;
  [[nodiscard]] std::uint64_t ticket() const { return ticket_; }

 private:
  std::weak_ptr<Exchange> exchange_;
  std::uint64_t ticket_;
};

// What the redirect hook is told before a redirect is followed.
struct RedirectNotice {
  std::string from;
  std::string to;
  std::string method;  // of the follow-up request
  std::uint32_t redirect_count = 0;
  std::uint16_t status = 0;
  std::uint64_t ticket = 0;
};
using RedirectHook = std::function<void(const RedirectNotice&, Responder)>;

struct ChallengeContext;
class CredentialStore;
// Asked for credentials when a 401/407 challenge cannot be answered from the credential store;
// answers through the responder (Credentials, Bearer, Cancel; anything else leaves the response as
// it is).
using CredentialHandler = std::function<void(const ChallengeContext&, Responder)>;
// Asked whether to trust a server's certificate chain that no pin decides; answers through the
// responder: Trust accepts the chain (only the key it was shown: the request goes to a server
// with that key), Reject or Cancel refuse it, anything else leaves the verdict to the transport.
// Unanswered within the handler time-out, the transport decides. A credential handler is also asked
// for a transport's own credential queries (the context then has attempt 0).
using TrustHandler = std::function<void(const TrustQuery&, Responder)>;

// Everything an exchange needs of its client, fixed when the request starts.
struct RequestContext {
  ClientOptions options;
  // The effective jar: the client's own, else the fallback jar when the route keeps no cookies,
  // else none.
  std::shared_ptr<CookieStore> cookie_jar;
  Headers default_headers;
  RedirectPolicy redirect_policy;
  Duration connect_timeout = std::chrono::seconds(30);
  Duration handler_timeout = std::chrono::seconds(120);
  std::optional<Duration> timeout;
  std::shared_ptr<const RedirectHook> redirect_hook;
  std::shared_ptr<const CredentialHandler> credential_handler;
  std::shared_ptr<const TrustHandler> trust_handler;
  std::shared_ptr<CredentialStore> credentials;  // the client's, shared by its exchanges
  TransportRoute route;
  std::shared_ptr<Clock> clock;  // the route's clock (the simulation's), else none
  ClientCapabilities capabilities;
};

// The head of a response handed to a ResponseSink, with the exchange that delivers its body.
struct HeadDelivery {
  ResponseHead head;
  std::shared_ptr<Exchange> exchange;
};

// A one-shot receiver of an exchange's head or error. Released without a call when the exchange is
// cancelled.
class ResponseSink {
 public:
  virtual ~ResponseSink() = default;
  virtual void on_response(std::expected<HeadDelivery, HttpError> outcome) = 0;
};

// Body events: a chunk, the end of the body, or the error that ended it.
struct BodyEnd {};
using BodyEvent = std::variant<std::string, BodyEnd, HttpError>;

class BodySink {
 public:
  virtual ~BodySink() = default;
  // Handles one event; returns false to stop (which cancels the exchange). The value is ignored
  // after a final event.
  virtual bool on_event(BodyEvent event) = 0;
};

// Awaitable outcome of `HttpClient::send`. Dropping it before it yields cancels the exchange.
class ResponseHandle {
 public:
  using Result = std::expected<HttpResponse, HttpError>;

  ResponseHandle(std::shared_ptr<Exchange> exchange, std::shared_ptr<ResponseSlot> slot)
      : exchange_(std::move(exchange)), slot_(std::move(slot)) {}
  ResponseHandle(ResponseHandle&& other) noexcept;
  ResponseHandle& operator=(ResponseHandle&& other) noexcept;
  ResponseHandle(const ResponseHandle&) = delete;
  ResponseHandle& operator=(const ResponseHandle&) = delete;
  ~ResponseHandle();

  // The outcome once it is there (then the handle is done), else none with `waker` kept for the
  // wake.
  [[nodiscard]] std::optional<Result> poll(const Waker& waker);
  [[nodiscard]] bool done() const { return done_; }

 private:
  void cancel_if_pending();

  std::shared_ptr<Exchange> exchange_;
  std::shared_ptr<ResponseSlot> slot_;
  bool done_ = false;
};

class HttpClient;

struct HttpClientBuilder {
  std::shared_ptr<CookieStore>
      cookie_jar;  // none: the client keeps no cookies (see cookie_jar_factory)
  Headers default_headers;
  std::optional<ClientIdentity> identity;
  RedirectPolicy redirect_policy;
  Duration connect_timeout = std::chrono::seconds(30);
  Duration handler_timeout = std::chrono::seconds(120);
  std::optional<Duration> timeout;
  std::shared_ptr<const RedirectHook> redirect_hook;
  std::shared_ptr<const CredentialHandler> credential_handler;
  std::shared_ptr<const TrustHandler> trust_handler;
  std::shared_ptr<TransportBackend> backend;  // used instead of a transport when set
  std::shared_ptr<Transport> transport;       // none: the process-wide default transport
  std::optional<std::filesystem::path> ca_bundle;
  std::vector<CertificatePin> pins;
  // The largest body `send` collects: a response that declares or delivers more fails with
  // ResponseTooLarge carrying this limit, and its transfer is stopped.
  std::uint64_t max_response_bytes = kDefaultMaxResponseBytes;

  static constexpr std::uint64_t kDefaultMaxResponseBytes = 64u * 1024 * 1024;

  HttpClientBuilder& with_transport(std::shared_ptr<Transport> t) {
    transport = std::move(t);
    return *this;
  }
  [[nodiscard]] HttpClient build() const;
};

// Makes the in-memory jar of a client built without one (and its fallback jar). Until a jar
// implementation installs a factory, clients without a jar keep no cookies.
using CookieJarFactory = std::function<std::shared_ptr<CookieStore>()>;
void set_cookie_jar_factory(CookieJarFactory factory);

// A shared handle to the client; copies share one state.
class HttpClient {
 public:
  [[nodiscard]] static HttpClient default_client() { return HttpClientBuilder{}.build(); }

  // Starts the request and returns its handle at once; the body is collected up to the client's
  // `max_response_bytes`.
  [[nodiscard]] ResponseHandle send(HttpRequest request) const;
  // The general entry point: starts the request, whose head or error reaches `sink`.
  std::shared_ptr<Exchange> start(HttpRequest request, std::unique_ptr<ResponseSink> sink) const;

  [[nodiscard]] const std::shared_ptr<CookieStore>& cookie_jar() const;

 private:
  friend struct HttpClientBuilder;
  explicit HttpClient(std::shared_ptr<ClientState> state) : state_(std::move(state)) {}
  std::shared_ptr<ClientState> state_;
};

}  // namespace lumo::http
