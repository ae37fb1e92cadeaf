/*
 * Loads one symbol's quote and publishes the outcome. load_quote awaits load_result, which takes a
 * demo document, a simulated answer or a live one according to the data source, and
 * apply_load_result then writes the signal if the load is still current. A live request goes out
 * directly or, when a proxy changes its URL, through fetch_proxied, where ProxiedLoad decides each
 * step and the coroutine carries it out. Both HTTP clients are built on first use and then reused.
 */
#include "quotes/load.hpp"

#include <chrono>
#include <utility>
#include <variant>

#include "lumo/core/tasks.hpp"
#include "lumo/http/prepare.hpp"
#include "lumo/http/simulation.hpp"
#include "lumo/http/transport.hpp"
#include "lumo/reactive/runtime.hpp"
#include "quotes/assets.hpp"
#include "quotes/mock.hpp"
#include "quotes/preferences.hpp"

namespace tickora::quotes {
namespace {

namespace http = lumo::http;
using lumo::Task;

std::uint32_t millis(std::chrono::milliseconds delay) {
  // The delay must be non-negative and below 2^32 ms, about 49 days, to survive the narrowing.
  return static_cast<std::uint32_t>(delay.count());
}

std::uint64_t refresh_generation() {
  return quote_store().refresh_generation.get_untracked();
}

// A live attempt through the live client.
Task<FetchAttempt> live_attempt(std::string url, std::chrono::seconds timeout,
                                std::chrono::milliseconds time_left) {
  return fetch_attempt(live_client(), std::move(url), timeout, time_left);
}

}  // namespace

// Uses a monotonic clock, so setting the system time cannot stretch or shorten a load's limits;
// only differences between two readings mean anything.
std::chrono::milliseconds steady_now() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now().time_since_epoch());
}

// The gate place is held by `load` and given back wherever the frame is dropped.
Task<FetchResult> fetch_proxied(std::string url, AttemptFetch fetch, LoadClock now) {
  // Kept as a function, not a value: calling it again before a step gives load the number as it
  // stands after the wait.
  const auto generation = refresh_generation;
  ProxiedLoad load(proxy_gate(), generation(), exchange_deadline());
  ProxiedLoad::Step step = load.at_gate(generation(), now());
  for (;;) {
    // The pointer refers into step, so it must not be used once step is reassigned.
    if (auto* wait = std::get_if<ProxiedLoad::WaitGate>(&step)) {
      co_await lumo::core::sleep(millis(wait->delay));
      step = load.at_gate(generation(), now());
    } else if (auto* attempt = std::get_if<ProxiedLoad::Fetch>(&step)) {
      FetchAttempt outcome = co_await fetch(url, attempt->timeout, attempt->time_left);
      // Whether to try again is left to load; this loop only passes on what the attempt reported.
      step = load.after_fetch(std::move(outcome.result), generation(), now(), outcome.retryable);
    } else if (auto* pause = std::get_if<ProxiedLoad::Pause>(&step)) {
      co_await lumo::core::sleep(millis(pause->delay));
      step = load.after_pause(now());
    } else {
      co_return std::move(std::get<ProxiedLoad::Done>(step).outcome);
    }
  }
}

DataSource data_source() {
  return data_source_for(DEMO_PREF.signal().get_untracked());
}

// Reads with get() where data_source uses get_untracked(), so that a reactive caller follows the
// preference.
DataSource watched_data_source() {
  return data_source_for(DEMO_PREF.signal().get());
}

Task<FetchAttempt> fetch_attempt(http::HttpClient client, std::string url,
                                 std::chrono::seconds timeout, std::chrono::milliseconds deadline) {
  http::HttpRequest request(std::move(url));
  request.header("User-Agent", USER_AGENT);
  // The connect time-out is also the transport's stall window; the deadline bounds an answer that
  // keeps trickling in.
  request.connect_timeout = timeout;
  request.timeout = deadline;
  http::ResponseHandle handle = client.send(std::move(request));
  http::ResponseHandle::Result result = co_await handle;
  if (!result) {
    // A response too large would be as large again.
    const bool retryable = result.error().kind() != http::HttpErrorKind::ResponseTooLarge;
    co_return FetchAttempt{std::unexpected(transport_failure(result.error().message())), retryable};
  }
  // An answer that arrived is judged by its status and body; only transport errors take the branch
  // above.
  co_return FetchAttempt{response_outcome(result->status, result->body)};
}

// One attempt with the whole exchange deadline to itself; the retryable flag is dropped because
// nothing here repeats the request.
Task<FetchResult> fetch_text(http::HttpClient client, std::string url,
                             std::chrono::seconds timeout) {
  co_return (
      co_await fetch_attempt(std::move(client), std::move(url), timeout, exchange_deadline()))
      .result;
}

// A function-local static is initialised once, even with concurrent first calls, and the reference
// stays valid until the program ends.
const http::HttpClient& live_client() {
  static const http::HttpClient client = http::HttpClient::default_client();
  return client;
}

Task<FetchResult> fetch_live(std::string url, std::chrono::seconds timeout) {
  return fetch_text(live_client(), std::move(url), timeout);
}

http::SimResponse mock_chart_respond(const http::PreparedTransfer& request) {
  http::SimResponse response;
  response.status = 200;
  response.headers = {{"Content-Type", "application/json"}};
  // The symbol is recovered from the request URL, so a simulated load builds its URL and parses
  // its body just as a live one does.
  response.body = mock_body_chunks(synthetic_chart_json(mock_symbol_from_url(request.url)));
  return response;
}

const http::HttpClient& mock_client() {
  static const http::HttpClient client = [] {
    http::SimConfig config;
    config.answer_all = false;  // what the handler does not take goes to the real transport
    auto simulation = http::Simulation::create(nullptr, config);
    simulation->add_handler(
        [](std::string_view method, std::string_view url) {
          return mock_chart_matches(method, url);
        },
        [](http::PreparedTransfer transfer) -> std::expected<http::SimResponse, http::HttpError> {
          return mock_chart_respond(transfer);
        });
    auto transport = http::Transport::create();
    transport->attach_simulation(std::move(simulation));
    return http::HttpClientBuilder{}.with_transport(std::move(transport)).build();
  }();
  return client;
}

Task<std::expected<Quote, std::string>> load_result(std::string symbol) {
  switch (data_source()) {
    case DataSource::Demo: co_return read_demo_quote(symbol, read_asset);
    // Simulated loads skip the proxy, the gate and retries, whatever the proxy preference says.
    case DataSource::Mock: {
      FetchResult body = co_await fetch_text(mock_client(), chart_url(symbol), DIRECT_TIMEOUT);
      if (!body) co_return std::unexpected(std::move(body.error()));
      co_return parse_chart(*body, symbol);
    }
    case DataSource::Live: break;
  }
  const std::string url = chart_url(symbol);
  const std::string target = proxied(PROXY_PREF.signal().get_untracked(), url);
  FetchResult body;
  // An unchanged URL is the sign that no proxy applies. The preference was read once above, so
  // changing it midway does not affect this load.
  if (target == url) {
    body = co_await fetch_live(url, DIRECT_TIMEOUT);  // direct: one attempt, no gate
  } else if (std::optional<std::string> unusable = unusable_url(target)) {
    body = std::unexpected(std::move(*unusable));  // no attempt can send it: fail at once
  } else {
    body = co_await fetch_proxied(target, live_attempt, steady_now);
  }
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return parse_chart(*body, symbol);
}

// Must run before anything is published: if load 3 finishes while current() is 4, it returns false
// and leaves both the signal and the stored handle alone.
bool apply_load_result(const lumo::reactive::Signal<QuoteState>& state,
                       lumo::reactive::Generation& generation, std::uint64_t load_id,
                       std::expected<Quote, std::string> result) {
  if (generation.current() != load_id) return false;
  generation.store_pending(lumo::reactive::CancelFn());  // this load's own handle, dropped unrun
  if (result) {
    state.set(QuoteLoaded{std::make_shared<const Quote>(std::move(*result))});
  } else {
    state.set(
        QuoteFailed{std::make_shared<const QuoteError>(QuoteError{std::move(result.error())})});
  }
  return true;
}

// The arguments are taken by value because the coroutine frame must keep them alive across the
// wait; the shared pointer does the same for the generation.
Task<void> load_quote(std::string symbol, lumo::reactive::Signal<QuoteState> state,
                      std::shared_ptr<lumo::reactive::Generation> generation,
                      std::uint64_t load_id) {
  std::expected<Quote, std::string> result = co_await load_result(std::move(symbol));
  apply_load_result(state, *generation, load_id, std::move(result));
}

}  // namespace tickora::quotes
