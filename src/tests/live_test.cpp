// Live loads end to end: quote resources load through the real libcurl transport from a local
// server on 127.0.0.1 that the proxy template points at.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "loopback_server.hpp"
#include "lumo/base/text.hpp"
#include "lumo/testing/wait.hpp"
#include "quote_fixture.hpp"
#include "quotes/load.hpp"
#include "quotes/mock.hpp"
#include "quotes/request.hpp"
#include "quotes/store.hpp"

namespace tickora::quotes {
namespace {

using lumo::core::testing::ManualLoop;
using lumo::http::testing::LoopbackServer;
using lumo::http::testing::ServerConnection;
using lumo::http::testing::ServerRequest;
using lumo::reactive::Runtime;
using namespace std::chrono_literals;

using LiveLoadTest = testing::QuoteThreadTest;

constexpr std::string_view kChartPath = "/v8/finance/chart/";

// The symbol of a "%p" request: the path after the chart path up to "?", "%3D" undone.
std::string symbol_of(const ServerRequest& request) {
  std::string_view target = request.target;
  if (!target.starts_with(kChartPath)) return "";
  target.remove_prefix(kChartPath.size());
  return lumo::text::replace_all(target.substr(0, target.find('?')), "%3D", "=");
}

void serve_chart(const ServerRequest& request, ServerConnection& connection) {
  connection.respond(200, synthetic_chart_json(symbol_of(request)),
                     "Content-Type: application/json\r\n");
}

bool settled(const QuoteResource& resource) {
  return !std::holds_alternative<QuoteLoading>(resource.state.get_untracked());
}

std::string outcome(const QuoteResource& resource) {
  const QuoteState state = resource.state.get_untracked();
  if (const Quote* quote = loaded_quote(state)) return "loaded " + quote->symbol;
  if (const std::string* error = failure_text(state)) return *error;
  return "loading";
}

TEST_F(LiveLoadTest, PathTemplateLoadsEachSymbolThroughTheLocalServer) {
  LoopbackServer server(serve_chart);
  on_ui_thread([&](ManualLoop& loop) {
    PROXY_PREF.signal().set(" " + server.url("/%p") + " ");
    QuoteResource spy = quote_resource("SPY");
    QuoteResource gold = quote_resource("GC=F");
    ASSERT_TRUE(pump_until(loop, [&] { return settled(spy) && settled(gold); }));
    ASSERT_EQ(outcome(spy), "loaded SPY");
    ASSERT_EQ(outcome(gold), "loaded GC=F");
    EXPECT_EQ(*loaded_quote(gold.state.get_untracked()),
              parse_chart(synthetic_chart_json("GC=F"), "GC=F").value());
    EXPECT_EQ(proxy_gate().in_flight(), 0u);
  });
  std::vector<std::string> targets;
  for (const ServerRequest& request : server.received()) {
    targets.push_back(request.target);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("User-Agent"), USER_AGENT);
  }
  std::ranges::sort(targets);
  EXPECT_EQ(targets, (std::vector<std::string>{"/v8/finance/chart/GC%3DF?range=2y&interval=1d",
                                               "/v8/finance/chart/SPY?range=2y&interval=1d"}));
}

TEST_F(LiveLoadTest, EncodedUrlTemplateCarriesTheWholeChartUrl) {
  LoopbackServer server([](const ServerRequest&, ServerConnection& connection) {
    connection.respond(200, synthetic_chart_json("GC=F"));
  });
  on_ui_thread([&](ManualLoop& loop) {
    PROXY_PREF.signal().set(server.url("/raw?url=%u"));
    QuoteResource gold = quote_resource("GC=F");
    ASSERT_TRUE(pump_until(loop, [&] { return settled(gold); }));
    EXPECT_EQ(outcome(gold), "loaded GC=F");
  });
  ASSERT_EQ(server.received().size(), 1u);
  EXPECT_EQ(server.received()[0].target,
            "/raw?url=https%3A%2F%2Fquery1.finance.yahoo.com%2Fv8%2Ffinance%2Fchart%2FGC%253DF"
            "%3Frange%3D2y%26interval%3D1d");
}

// A failing proxy gets five attempts, 600, 1200, 1800 and 2400 ms apart (virtual time); the last
// attempt's error stays. A status outside 2xx is an error even when the body is a chart document.
TEST_F(LiveLoadTest, FailingServerGetsFiveAttemptsThenTheLastError) {
  struct Case {
    int status;
    const char* expected;
  };
  for (const Case& c :
       {Case{500, "request failed: HTTP 500"}, Case{404, "request failed: HTTP 404"}}) {
    SCOPED_TRACE(c.status);
    std::mutex mutex;
    std::vector<std::uint64_t> arrivals;
    ManualLoop* clock = nullptr;
    LoopbackServer server([&](const ServerRequest&, ServerConnection& connection) {
      {
        std::lock_guard lock(mutex);
        arrivals.push_back(clock->now_ms());
      }
      connection.respond(c.status, synthetic_chart_json("SPY"));
    });
    on_ui_thread([&](ManualLoop& loop) {
      clock = &loop;
      PROXY_PREF.signal().set(server.url("/%p"));
      QuoteResource spy = quote_resource("SPY");
      ASSERT_TRUE(pump_until(loop, [&] { return settled(spy); }));
      EXPECT_EQ(outcome(spy), c.expected);
      EXPECT_EQ(proxy_gate().in_flight(), 0u);
    });
    std::lock_guard lock(mutex);
    EXPECT_EQ(arrivals, (std::vector<std::uint64_t>{0, 600, 1800, 3600, 6000}));
  }
}

TEST_F(LiveLoadTest, RefusedConnectionIsATransportError) {
  const std::uint16_t port = lumo::http::testing::refused_port();
  on_ui_thread([&](ManualLoop& loop) {
    PROXY_PREF.signal().set("http://127.0.0.1:" + std::to_string(port) + "/%p");
    QuoteResource spy = quote_resource("SPY");
    ASSERT_TRUE(pump_until(loop, [&] { return settled(spy); }));
    EXPECT_EQ(outcome(spy), "request failed: connection failed");
    EXPECT_GE(loop.now_ms(), 6000u) << "after five attempts";
  });
}

// With a slow proxy, at most two requests are in flight at once; the others wait at the gate.
TEST_F(LiveLoadTest, SlowServerNeverSeesMoreThanTwoRequestsAtOnce) {
  std::atomic<int> in_flight{0};
  std::atomic<int> most{0};
  LoopbackServer server([&](const ServerRequest& request, ServerConnection& connection) {
    const int now = ++in_flight;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    connection.wait(150ms);
    --in_flight;
    serve_chart(request, connection);
  });
  on_ui_thread([&](ManualLoop& loop) {
    PROXY_PREF.signal().set(server.url("/%p"));
    std::vector<QuoteResource> resources;
    for (const char* symbol : {"SPY", "DIA", "IWM", "EFA", "TLT"}) {
      resources.push_back(quote_resource(symbol));
    }
    EXPECT_EQ(proxy_gate().in_flight(), 2u);
    ASSERT_TRUE(pump_until(loop, [&] { return std::ranges::all_of(resources, settled); }));
    for (const QuoteResource& resource : resources) {
      EXPECT_TRUE(outcome(resource).starts_with("loaded ")) << outcome(resource);
    }
  });
  EXPECT_EQ(server.requests(), 5);
  EXPECT_EQ(most.load(), 2);
}

// A refresh during a pause drops the old load (its place is given back, it makes no further
// attempt) and the new load starts again from its first attempt.
TEST_F(LiveLoadTest, RefreshDuringAPauseRestartsTheLoad) {
  std::atomic<int> served{0};
  LoopbackServer server([&](const ServerRequest& request, ServerConnection& connection) {
    if (served++ == 0) {
      connection.respond(503, "busy");
    } else {
      serve_chart(request, connection);
    }
  });
  on_ui_thread([&](ManualLoop& loop) {
    PROXY_PREF.signal().set(server.url("/%p"));
    QuoteResource spy = quote_resource("SPY");
    // Wait for the first failure: the load then sleeps 600 ms, holding its place.
    EXPECT_TRUE(lumo::testing::eventually([&] {
      loop.run_ready();
      return loop.delayed_count() != 0;
    }));
    ASSERT_EQ(loop.delayed_count(), 1u);
    EXPECT_EQ(proxy_gate().in_flight(), 1u);
    request_refresh();
    Runtime::drain();
    ASSERT_TRUE(pump_until(loop, [&] { return settled(spy); }));
    EXPECT_EQ(outcome(spy), "loaded SPY");
    EXPECT_EQ(proxy_gate().in_flight(), 0u);
    loop.advance(10'000);  // the old load's pause passes: nothing follows it
  });
  EXPECT_EQ(server.requests(), 2);
}

// The quote request's limit is its connect time-out, which libcurl also uses as its stall window: a
// server that accepts and then sends nothing fails the fetch.
TEST_F(LiveLoadTest, StalledServerTimesOut) {
  LoopbackServer server([](const ServerRequest&, ServerConnection& connection) {
    connection.wait(10s);  // returns early when the server stops
  });
  on_ui_thread([&](ManualLoop& loop) {
    std::optional<FetchResult> result;
    auto task = [](std::string url, std::optional<FetchResult>* out) -> lumo::Task<void> {
      *out = co_await fetch_live(std::move(url), std::chrono::seconds(1));
    };
    (void)lumo::core::spawn_task(task(server.url("/v8/finance/chart/SPY"), &result));
    ASSERT_TRUE(pump_until(loop, [&] { return result.has_value(); }));
    EXPECT_EQ(*result, FetchResult(std::unexpected("request failed: request timed out")));
  });
}

// A proxy that trickles its answers (a byte every 50 ms: never a stall) for two symbols holds both
// proxied places until the exchange deadline (shortened here) ends each load as a time-out; then
// the queued third load gets its place and loads.
TEST_F(LiveLoadTest, TricklingProxyTimesOutAndTheQueuedLoadStarts) {
  std::mutex mutex;
  std::vector<std::string> trickled;
  LoopbackServer server([&](const ServerRequest& request, ServerConnection& connection) {
    const std::string symbol = symbol_of(request);
    if (symbol == "IWM") {
      serve_chart(request, connection);
      return;
    }
    {
      std::lock_guard lock(mutex);
      trickled.push_back(symbol);
    }
    connection.close_after();
    if (!connection.write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                          "Content-Length: 100000\r\n\r\n{")) {
      return;
    }
    while (connection.wait(50ms) && connection.write(" ")) {
    }
  });
  on_ui_thread([&](ManualLoop& loop) {
    set_exchange_deadline(1s);  // long enough for the third load's whole answer
    PROXY_PREF.signal().set(server.url("/%p"));
    QuoteResource spy = quote_resource("SPY");
    QuoteResource dia = quote_resource("DIA");
    QuoteResource iwm = quote_resource("IWM");
    EXPECT_EQ(proxy_gate().in_flight(), 2u);
    ASSERT_TRUE(pump_until(loop, [&] { return settled(spy) && settled(dia) && settled(iwm); }));
    EXPECT_EQ(outcome(spy), "request failed: request timed out");
    EXPECT_EQ(outcome(dia), "request failed: request timed out");
    EXPECT_EQ(outcome(iwm), "loaded IWM");
    EXPECT_EQ(proxy_gate().in_flight(), 0u);
  });
  // An attempt that ran into the deadline ends its load: one attempt for each trickled symbol.
  std::lock_guard lock(mutex);
  std::ranges::sort(trickled);
  EXPECT_EQ(trickled, (std::vector<std::string>{"DIA", "SPY"}));
}

// A response over the client's 64 MiB limit would be as large again: the load fails with it after
// its first attempt instead of downloading it five times.
TEST_F(LiveLoadTest, ResponseOverTheSizeLimitIsNotRetried) {
  LoopbackServer server([](const ServerRequest&, ServerConnection& connection) {
    connection.close_after();
    (void)connection.write(
        "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 67108865\r\n\r\n{");
  });
  on_ui_thread([&](ManualLoop& loop) {
    PROXY_PREF.signal().set(server.url("/%p"));
    QuoteResource spy = quote_resource("SPY");
    ASSERT_TRUE(pump_until(loop, [&] { return settled(spy); }));
    EXPECT_EQ(outcome(spy), "request failed: response exceeds 67108864 bytes");
    EXPECT_EQ(proxy_gate().in_flight(), 0u);
    EXPECT_EQ(loop.now_ms(), 0u) << "no pause before a second attempt";
  });
  EXPECT_EQ(server.requests(), 1);
}

}  // namespace
}  // namespace tickora::quotes
