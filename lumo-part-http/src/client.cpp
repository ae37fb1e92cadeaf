/*
 * Builds HTTP clients and turns each request into an exchange whose response goes to a caller's
 * sink or is gathered whole for polling. The builder gathers settings, backend or transport and
 * cookie jars into one shared state; starting a request copies what it needs from there, picks a
 * route, arms the deadline and begins the first attempt. For a gathered response, a head sink
 * hands over to a body collector, and both report through one slot that the response handle polls.
 */
#include "lumo/http/client.hpp"

#include <algorithm>

#include "exchange_internal.hpp"
#include "lumo/http/auth.hpp"
#include "lumo/http/cookie_jar.hpp"
#include "lumo/http/curl.hpp"
#include "lumo/http/exchange.hpp"
#include "timers.hpp"

namespace lumo::http {

// Filled by build and read by start. A null transport tells start to use own_backend directly
// instead of dispatching each request.
struct ClientState {
  ClientOptions options;
  std::shared_ptr<CookieStore> cookie_jar;
  std::shared_ptr<CookieStore> fallback_jar;
  Headers default_headers;
  RedirectPolicy redirect_policy;
  Duration connect_timeout{};
  Duration handler_timeout{};
  std::optional<Duration> timeout;
  std::shared_ptr<const RedirectHook> redirect_hook;
  std::shared_ptr<const CredentialHandler> credential_handler;
  std::shared_ptr<const TrustHandler> trust_handler;
  std::shared_ptr<CredentialStore> credentials;
  BackendCell backend_cell;
  std::shared_ptr<TransportBackend> own_backend;
  std::shared_ptr<Transport> transport;
  std::uint64_t max_response_bytes = HttpClientBuilder::kDefaultMaxResponseBytes;
};

namespace {

// The body collected for `send`: reserved up to this many bytes from the declared content length.
constexpr std::uint64_t kMaxReservation = 16u * 1024 * 1024;

std::mutex& jar_factory_mutex() {
  static std::mutex m;
  return m;
}
CookieJarFactory& jar_factory() {
  static CookieJarFactory f;
  return f;
}
// The factory is copied under the lock but run after its release, so a factory that calls
// set_cookie_jar_factory does not deadlock.
std::shared_ptr<CookieStore> make_jar() {
  CookieJarFactory factory;
  {
    std::lock_guard lock(jar_factory_mutex());
    factory = jar_factory();
  }
  return factory ? factory() : std::make_shared<CookieJar>();
}

// Collects the body of a `send` and leaves the response in the slot.
class BodyCollector final : public BodySink {
 public:
  BodyCollector(ResponseHead head, std::shared_ptr<ResponseSlot> slot, std::weak_ptr<Exchange> ex,
                std::uint64_t limit)
      : head_(std::move(head)), slot_(std::move(slot)), exchange_(std::move(ex)), limit_(limit) {
    // The declared length is just the peer's claim, so a declared 1 GiB reserves 16 MiB and the
    // string grows from there as chunks arrive.
    if (head_.content_length) {
      body_.reserve(static_cast<std::size_t>(std::min(*head_.content_length, kMaxReservation)));
    }
  }
  // If the sink is dropped before a final event, closing the slot lets poll report cancellation
  // instead of staying pending.
  ~BodyCollector() override {
    if (!delivered_) slot_->close_slot();
  }

  bool on_event(BodyEvent event) override {
    if (auto* chunk = std::get_if<std::string>(&event)) {
      // Compares with the room left, which cannot wrap because body_ never exceeds limit_. With a
      // limit of 10 and 7 bytes held, a chunk of 3 is appended and one of 4 fails.
      if (chunk->size() > limit_ - body_.size()) {
        // Returning false stops the exchange and its transfer.
        delivered_ = true;
        slot_->fill(std::unexpected(HttpError::response_too_large(limit_, head_.url)));
        return false;
      }
      body_.append(*chunk);
      return true;
    }
    delivered_ = true;
    if (auto* error = std::get_if<HttpError>(&event)) {
      slot_->fill(std::unexpected(std::move(*error)));
      return false;
    }
    std::optional<TransferInfo> info;
    if (auto exchange = exchange_.lock()) info = exchange->info();
    slot_->fill(HttpResponse{std::move(info), std::move(head_.headers), std::move(body_),
                             std::move(head_.url), head_.status});
    return false;
  }

 private:
  ResponseHead head_;
  std::string body_;
  std::shared_ptr<ResponseSlot> slot_;
  // Weak because the exchange takes ownership of this collector; a shared pointer would form a
  // cycle.
  std::weak_ptr<Exchange> exchange_;
  std::uint64_t limit_;
  bool delivered_ = false;
};

// The head sink of `send`: an error goes to the slot, a head installs the body collector.
class BufferingSink final : public ResponseSink {
 public:
  BufferingSink(std::shared_ptr<ResponseSlot> slot, std::uint64_t limit)
      : slot_(std::move(slot)), limit_(limit) {}
  ~BufferingSink() override {
    if (!delivered_) slot_->close_slot();
  }
  void on_response(std::expected<HeadDelivery, HttpError> outcome) override {
    // From here the destructor leaves the slot alone: it is filled below, or the collector takes
    // over the duty to fill or close it.
    delivered_ = true;
    if (!outcome) {
      slot_->fill(std::unexpected(std::move(outcome.error())));
      return;
    }
    std::shared_ptr<Exchange> exchange = std::move(outcome->exchange);
    if (const auto& length = outcome->head.content_length; length && *length > limit_) {
      // A body declared larger than the limit fails before any of it is read.
      slot_->fill(std::unexpected(HttpError::response_too_large(limit_, outcome->head.url)));
      exchange->cancel();
      return;
    }
    exchange->install_body_sink(
        std::make_unique<BodyCollector>(std::move(outcome->head), slot_, exchange, limit_));
  }

 private:
  std::shared_ptr<ResponseSlot> slot_;
  std::uint64_t limit_;
  bool delivered_ = false;
};

}  // namespace

void set_cookie_jar_factory(CookieJarFactory factory) {
  std::lock_guard lock(jar_factory_mutex());
  jar_factory() = std::move(factory);
}

HttpClient HttpClientBuilder::build() const {
  ClientCapabilities caps = backend ? backend->capabilities() : curl_capabilities();
  auto state = std::make_shared<ClientState>();
  // An explicit jar wins. Otherwise one is made only if the backend does not keep cookies itself,
  // so cookie_jar() can return null.
  if (cookie_jar) {
    state->cookie_jar = cookie_jar;
  } else if (!caps.has(ClientCapabilities::KeepsCookies)) {
    state->cookie_jar = make_jar();
  }
  state->options =
      ClientOptions{connect_timeout,         timeout, identity, redirect_policy, ca_bundle, pins,
                    trust_handler != nullptr};
  if (backend) {
    state->own_backend = backend;
  } else {
    state->transport = transport ? transport : Transport::default_transport();
    state->own_backend = CurlBackend::create(state->options);
  }
  // Needed when a transport routes a request to a backend that keeps no cookies although the
  // capabilities tested above said otherwise. Such requests share this one jar.
  state->fallback_jar = make_jar();
  state->default_headers = default_headers;
  state->redirect_policy = redirect_policy;
  state->connect_timeout = connect_timeout;
  state->handler_timeout = handler_timeout;
  state->timeout = timeout;
  state->redirect_hook = redirect_hook;
  state->credential_handler = credential_handler;
  state->trust_handler = trust_handler;
  state->credentials = std::make_shared<CredentialStore>();
  state->max_response_bytes = max_response_bytes;
  return HttpClient(std::move(state));
}

const std::shared_ptr<CookieStore>& HttpClient::cookie_jar() const {
  return state_->cookie_jar;
}

ResponseHandle HttpClient::send(HttpRequest request) const {
  auto slot = std::make_shared<ResponseSlot>();
  std::shared_ptr<Exchange> exchange =
      start(std::move(request), std::make_unique<BufferingSink>(slot, state_->max_response_bytes));
  return ResponseHandle(std::move(exchange), std::move(slot));
}

// The order matters: the route decides the clock and capabilities, the capabilities decide the
// cookie jar and whether the request can run, and the deadline is armed before the first attempt
// begins.
std::shared_ptr<Exchange> HttpClient::start(HttpRequest request,
                                            std::unique_ptr<ResponseSink> sink) const {
  const ClientState& st = *state_;
  auto ctx = std::make_shared<RequestContext>();
  ctx->options = st.options;
  ctx->default_headers = st.default_headers;
  ctx->redirect_policy = st.redirect_policy;
  ctx->connect_timeout = st.connect_timeout;
  ctx->handler_timeout = st.handler_timeout;
  ctx->timeout = st.timeout;
  ctx->redirect_hook = st.redirect_hook;
  ctx->credential_handler = st.credential_handler;
  ctx->trust_handler = st.trust_handler;
  ctx->credentials = st.credentials;
  if (st.transport) {
    ctx->route = st.transport->dispatch(st.options, state_->backend_cell,
                                        method_name(request.method), request.url);
  } else {
    ctx->route = TransportRoute{st.own_backend, nullptr};
  }
  ctx->clock = ctx->route.clock;
  ctx->capabilities = ctx->route.backend->capabilities();
  if (st.cookie_jar) {
    ctx->cookie_jar = st.cookie_jar;
  } else if (!ctx->capabilities.has(ClientCapabilities::KeepsCookies)) {
    ctx->cookie_jar = st.fallback_jar;
  }
  // The request's timeout replaces the client's even when it is longer: 60 s on the request beats
  // 10 s on the client.
  std::optional<Duration> deadline = request.timeout ? request.timeout : st.timeout;
  bool unsupported =
      (st.redirect_hook && st.redirect_policy.follow &&
       !ctx->capabilities.has(ClientCapabilities::RedirectsVisible)) ||
      (st.trust_handler && !ctx->capabilities.has(ClientCapabilities::CertificateInspection)) ||
      (st.options.identity && !ctx->capabilities.has(ClientCapabilities::ClientCertificates));

  std::shared_ptr<Clock> clock = ctx->clock;
  auto exchange = std::make_shared<Exchange>(std::move(ctx), std::move(request), std::move(sink));
  // The refusal waits until the exchange exists, since by then it owns the sink and can be failed
  // like any other request.
  if (unsupported) {
    exchange->fail(HttpError::unsupported());
    return exchange;
  }
  if (deadline) {
    // Weak, so a pending timer does not keep a dropped exchange alive; the callback then does
    // nothing.
    std::weak_ptr<Exchange> weak = exchange;
    auto on_deadline = [weak] {
      if (auto e = weak.lock()) e->fail(HttpError::timed_out());
    };
    if (clock) {
      clock->schedule(*deadline, std::move(on_deadline));
    } else {
      std::uint64_t id = detail::schedule_timer(*deadline, std::move(on_deadline));
      // The timer is already running before its id can be stored, so the exchange may have
      // finished meanwhile. The phase is checked under the exchange's lock: an unfinished exchange
      // records the id, otherwise the timer is cancelled here.
      bool stored = false;
      {
        ExchangeState& state = ExchangeAccess::state(*exchange);
        std::lock_guard lock(state.mutex);
        if (state.phase != Phase::Finished) {
          state.deadline_timer = id;
          stored = true;
        }
      }
      if (!stored) detail::cancel_timer(id);
    }
  }
  exchange->start_attempt();
  return exchange;
}

// Marking the source done keeps its destructor from cancelling the exchange that has moved here.
ResponseHandle::ResponseHandle(ResponseHandle&& other) noexcept
    : exchange_(std::move(other.exchange_)),
      slot_(std::move(other.slot_)),
      done_(std::exchange(other.done_, true)) {}

ResponseHandle& ResponseHandle::operator=(ResponseHandle&& other) noexcept {
  if (this != &other) {
    cancel_if_pending();
    exchange_ = std::move(other.exchange_);
    slot_ = std::move(other.slot_);
    done_ = std::exchange(other.done_, true);
  }
  return *this;
}

ResponseHandle::~ResponseHandle() {
  cancel_if_pending();
}

// done_ is set by poll, not by the arrival of a result, so dropping a handle with an uncollected
// result still calls cancel.
void ResponseHandle::cancel_if_pending() {
  if (!done_ && exchange_) exchange_->cancel();
}

// An empty optional means still pending. A handle without a slot, as after a move, and a slot
// closed without a result both read as cancelled.
std::optional<ResponseHandle::Result> ResponseHandle::poll(const Waker& waker) {
  if (!slot_) return std::unexpected(HttpError::cancelled());
  std::optional<ResponseSlot::Outcome> out;
  switch (slot_->poll(waker, out)) {
    case ResponseSlot::PollState::Ready: done_ = true; return std::move(*out);
    case ResponseSlot::PollState::Closed:
      done_ = true;
      return std::unexpected(HttpError::cancelled());
    case ResponseSlot::PollState::Pending: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace lumo::http
