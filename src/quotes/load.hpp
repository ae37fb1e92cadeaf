#pragma once
// One quote load: the data-source choice, the chart request through the live or mock HTTP client
// (with the proxy rules for proxied live loads) or the demo file, and the application of the result
// to the symbol's quote resource.
//
// Loads are tasks polled on the UI thread; dropping a load's task cancels its request, its sleep
// and its place at the proxy gate.

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "lumo/http/client.hpp"
#include "lumo/reactive/generation.hpp"
#include "lumo/reactive/signal.hpp"
#include "lumo/reactive/task.hpp"
#include "quotes/request.hpp"
#include "quotes/store.hpp"

namespace lumo::http {
struct PreparedTransfer;
struct SimResponse;
}  // namespace lumo::http

namespace tickora::quotes {

// A body text or the error text of a failed fetch.
using FetchResult = std::expected<std::string, std::string>;

// The data source of a load, reading `tickora.demo` untracked (the load task's form).
[[nodiscard]] DataSource data_source();
// The same, reading `tickora.demo` with tracking (for pages that show the source).
[[nodiscard]] DataSource watched_data_source();

// A fetch's outcome; for a failure, also whether another attempt could change it. A response over
// the client's size limit would be as large again: that failure is final.
struct FetchAttempt {
  FetchResult result;
  bool retryable = true;
};

// GET of `url` with the user agent, `timeout` as the request's connect time-out (also the
// transport's stall window) and `deadline` as the deadline of the whole exchange.
// "request failed: {error}" for a client error, "request failed: HTTP {status}" outside 200..299,
// else the body decoded as UTF-8 (ill-formed bytes become U+FFFD).
[[nodiscard]] lumo::Task<FetchAttempt> fetch_attempt(lumo::http::HttpClient client, std::string url,
                                                     std::chrono::seconds timeout,
                                                     std::chrono::milliseconds deadline);
// `fetch_attempt`'s result alone, the exchange bounded by `exchange_deadline()`.
[[nodiscard]] lumo::Task<FetchResult> fetch_text(lumo::http::HttpClient client, std::string url,
                                                 std::chrono::seconds timeout);
// `fetch_text` through the live client.
[[nodiscard]] lumo::Task<FetchResult> fetch_live(std::string url, std::chrono::seconds timeout);

// The process-wide live client (the default transport), built on first use.
[[nodiscard]] const lumo::http::HttpClient& live_client();
// The process-wide mock client: a simulated transport that answers chart requests with generated
// documents; requests it does not take go to the real transport. Built on first use.
[[nodiscard]] const lumo::http::HttpClient& mock_client();
// The mock handler's answer: status 200, JSON, the symbol's generated document in 16 KiB chunks.
[[nodiscard]] lumo::http::SimResponse mock_chart_respond(
    const lumo::http::PreparedTransfer& request);

// One attempt of a proxied load: the URL, the connect time-out and the time left to the load's end,
// which bounds the whole exchange.
using AttemptFetch = std::function<lumo::Task<FetchAttempt>(
    std::string url, std::chrono::seconds timeout, std::chrono::milliseconds time_left)>;
// The time of a monotonic clock, from a fixed origin.
using LoadClock = std::function<std::chrono::milliseconds()>;
// The steady clock of the process.
[[nodiscard]] std::chrono::milliseconds steady_now();

// A proxied load of `url` driven through `ProxiedLoad` on this thread's gate: its attempts through
// `fetch`, its pauses and gate polls as sleeps of the UI thread, its deadline
// (`exchange_deadline()` when it starts) counted on `now`. Dropping the task gives its place back.
[[nodiscard]] lumo::Task<FetchResult> fetch_proxied(std::string url, AttemptFetch fetch,
                                                    LoadClock now);

// The outcome of a load for `symbol` from the data source chosen at its start.
[[nodiscard]] lumo::Task<std::expected<Quote, std::string>> load_result(std::string symbol);

// The load task a resource spawns: `load_result`, then `apply_load_result`.
[[nodiscard]] lumo::Task<void> load_quote(std::string symbol,
                                          lumo::reactive::Signal<QuoteState> state,
                                          std::shared_ptr<lumo::reactive::Generation> generation,
                                          std::uint64_t load_id);

// Sets the state to Loaded or Failed, only while `load_id` is still the generation's newest load
// (its stored cancel handle is then dropped unrun); otherwise discards the result. True when
// applied.
bool apply_load_result(const lumo::reactive::Signal<QuoteState>& state,
                       lumo::reactive::Generation& generation, std::uint64_t load_id,
                       std::expected<Quote, std::string> result);

}  // namespace tickora::quotes
