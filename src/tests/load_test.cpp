#include "quotes/load.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "lumo/core/tasks.hpp"
#include "lumo/l10n/message.hpp"
#include "lumo/reactive/effect.hpp"
#include "quote_fixture.hpp"
#include "quotes/assets.hpp"
#include "quotes/mock.hpp"
#include "quotes/preferences.hpp"
#include "quotes/request.hpp"

namespace tickora::quotes {
namespace {

using lumo::core::testing::ManualLoop;
using lumo::reactive::Effect;
using lumo::reactive::Runtime;

using QuoteLoadTest = testing::QuoteThreadTest;

// Runs one load to its end on the manual loop.
std::expected<Quote, std::string> run_load(ManualLoop& loop, const std::string& symbol) {
  std::optional<std::expected<Quote, std::string>> out;
  auto task = [](std::string s,
                 std::optional<std::expected<Quote, std::string>>* out) -> lumo::Task<void> {
    *out = co_await load_result(std::move(s));
  };
  (void)lumo::core::spawn_task(task(symbol, &out));
  EXPECT_TRUE(testing::QuoteThreadTest::pump_until(loop, [&] { return out.has_value(); }));
  return out.value_or(std::unexpected("the load did not finish"));
}

TEST_F(QuoteLoadTest, DataSourceFollowsTheFlagsAndTheDemoChoice) {
  on_ui_thread([&](ManualLoop&) {
    std::vector<DataSource> seen;
    Effect::create([&] { seen.push_back(watched_data_source()); });
    EXPECT_EQ(data_source(), DataSource::Live);
    DEMO_PREF.signal().set(true);
    Runtime::drain();
    EXPECT_EQ(data_source(), DataSource::Demo);
    set_env("TICKORA_MOCK", "1");
    EXPECT_EQ(data_source(), DataSource::Mock) << "mock wins over the demo choice";
    set_env("TICKORA_MOCK", "FALSE");
    DEMO_PREF.signal().set(false);
    Runtime::drain();
    set_env("TICKORA_DEMO", "yes");
    EXPECT_EQ(data_source(), DataSource::Demo);
    EXPECT_EQ(seen, (std::vector<DataSource>{DataSource::Live, DataSource::Demo, DataSource::Live}))
        << "the watched form re-runs with the demo choice";
  });
}

// A proxy template that cannot form a URL: no attempt could send it, so the load fails at once,
// with no pause on the clock and no place taken at the gate.
TEST_F(QuoteLoadTest, ProxyTemplateThatCannotFormAUrlFailsAtOnce) {
  on_ui_thread([&](ManualLoop& loop) {
    PROXY_PREF.signal().set("bad proxy %u");
    Runtime::drain();
    const std::uint64_t start = loop.now_ms();
    auto result = run_load(loop, "SPY");
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(result.error().starts_with("request failed: bad url: \"bad proxy "))
        << result.error();
    EXPECT_EQ(loop.now_ms(), start) << "no pause between attempts";
    EXPECT_TRUE(proxy_gate().try_enter().has_value());
  });
}

// A proxy whose answers follow a script, on the manual loop's virtual clock (no real wait: the loop
// runs the sleeps by moving its clock): each attempt's answer
// comes after its `after`, a failure with `error` (a success with "{}" when the text is empty). An
// exchange given less time than that runs into its deadline and fails as a time-out, as the
// client's does. The last answer repeats.
struct Answer {
  std::chrono::milliseconds after;
  std::string error;
};
constexpr std::chrono::milliseconds TRICKLES = std::chrono::hours(24);  // never ends by itself

struct Attempt {
  std::uint64_t at_ms;
  std::chrono::milliseconds time_left;
  bool operator==(const Attempt&) const = default;
  friend void PrintTo(const Attempt& a, std::ostream* os) {
    *os << "at " << a.at_ms << " ms with " << a.time_left.count() << " ms left";
  }
};

struct ScriptedProxy {
  ManualLoop* loop;
  std::vector<Answer> answers;
  std::vector<Attempt> seen;
};

lumo::Task<FetchAttempt> scripted_attempt(ScriptedProxy* proxy,
                                          std::chrono::milliseconds time_left) {
  const Answer answer = proxy->answers[std::min(proxy->seen.size(), proxy->answers.size() - 1)];
  proxy->seen.push_back({proxy->loop->now_ms(), time_left});
  co_await lumo::core::sleep(static_cast<std::uint32_t>(std::min(answer.after, time_left).count()));
  if (answer.after >= time_left) co_return FetchAttempt{std::unexpected(load_timed_out())};
  if (answer.error.empty()) co_return FetchAttempt{std::string("{}")};
  co_return FetchAttempt{std::unexpected(answer.error)};
}

// Starts a proxied load through `proxy`, timed on the loop's clock; its result lands in `out`.
void start_scripted_load(ScriptedProxy& proxy, std::optional<FetchResult>& out) {
  auto task = [](ScriptedProxy* proxy, std::optional<FetchResult>* out) -> lumo::Task<void> {
    *out = co_await fetch_proxied(
        "http://127.0.0.1:9/v8/finance/chart/SPY",
        [proxy](std::string, std::chrono::seconds, std::chrono::milliseconds time_left) {
          return scripted_attempt(proxy, time_left);
        },
        [loop = proxy->loop] { return std::chrono::milliseconds(loop->now_ms()); });
  };
  (void)lumo::core::spawn_task(task(&proxy, &out));
}

// The 60 s count from the load's first attempt: a retry gets only what is left of them, and no
// attempt or pause starts that the end would cut short.
TEST_F(QuoteLoadTest, ProxiedLoadEndsSixtySecondsAfterItsFirstAttempt) {
  using namespace std::chrono_literals;
  const std::string timed_out = "request failed: request timed out";
  const std::string bad_gateway = "request failed: HTTP 502";
  struct Case {
    const char* name;
    std::vector<Answer> answers;
    std::vector<Attempt> attempts;  // times from the load's start
    std::uint64_t ends_ms;
    std::string error;
  };
  const Case cases[] = {
      {"a stall near the end is not retried", {{59500ms, timed_out}}, {{0, 60s}}, 59500, timed_out},
      {"a retry after a stall runs to the end, not a minute more",
       {{55s, timed_out}, {TRICKLES, ""}},
       {{0, 60s}, {55600, 4400ms}},
       60000,
       timed_out},
      {"a fast failure is retried with the time left",
       {{1s, bad_gateway}, {TRICKLES, ""}},
       {{0, 60s}, {1600, 58400ms}},
       60000,
       timed_out},
      {"no pause starts that would outlast the end",
       {{58500ms, bad_gateway}, {100ms, bad_gateway}},
       {{0, 60s}, {59100, 900ms}},
       59200,
       timed_out},
      {"fast failures make all five attempts and keep the last error",
       {{100ms, bad_gateway}},
       {{0, 60s}, {700, 59300ms}, {2000, 58000ms}, {3900, 56100ms}, {6400, 53600ms}},
       6500,
       bad_gateway},
  };
  on_ui_thread([&](ManualLoop& loop) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::uint64_t start = loop.now_ms();
      ScriptedProxy proxy{&loop, c.answers, {}};
      std::optional<FetchResult> out;
      start_scripted_load(proxy, out);
      ASSERT_TRUE(loop.pump_until([&] { return out.has_value(); }));
      for (Attempt& attempt : proxy.seen) attempt.at_ms -= start;
      EXPECT_EQ(proxy.seen, c.attempts);
      EXPECT_EQ(loop.now_ms() - start, c.ends_ms);
      EXPECT_EQ(*out, FetchResult(std::unexpected(c.error)));
      EXPECT_EQ(proxy_gate().in_flight(), 0u);
    }
  });
}

// Two loads that trickle hold both places for their 60 s; then they end as time-outs and the load
// queued behind them takes a place at its next look at the gate.
TEST_F(QuoteLoadTest, QueuedProxiedLoadStartsWhenTheDeadlineFreesAPlace) {
  using namespace std::chrono_literals;
  on_ui_thread([&](ManualLoop& loop) {
    ScriptedProxy spy{&loop, {{TRICKLES, ""}}, {}};
    ScriptedProxy dia{&loop, {{TRICKLES, ""}}, {}};
    ScriptedProxy iwm{&loop, {{0ms, ""}}, {}};
    std::optional<FetchResult> spy_out, dia_out, iwm_out;
    start_scripted_load(spy, spy_out);
    start_scripted_load(dia, dia_out);
    start_scripted_load(iwm, iwm_out);
    EXPECT_EQ(proxy_gate().in_flight(), 2u);
    ASSERT_TRUE(loop.pump_until([&] { return iwm_out.has_value(); }));
    ASSERT_TRUE(spy_out && dia_out);
    EXPECT_EQ(*spy_out, FetchResult(std::unexpected("request failed: request timed out")));
    EXPECT_EQ(*dia_out, FetchResult(std::unexpected("request failed: request timed out")));
    EXPECT_EQ(spy.seen.size(), 1u);
    EXPECT_EQ(dia.seen.size(), 1u);
    ASSERT_EQ(iwm.seen.size(), 1u);
    EXPECT_GE(iwm.seen[0].at_ms, 60000u);
    EXPECT_LE(iwm.seen[0].at_ms, 60000u + GATE_POLL.count()) << "within one look at the gate";
    EXPECT_EQ(iwm.seen[0].time_left, EXCHANGE_DEADLINE) << "the wait at the gate does not count";
    EXPECT_EQ(*iwm_out, FetchResult(std::string("{}")));
    EXPECT_EQ(proxy_gate().in_flight(), 0u);
  });
}

TEST_F(QuoteLoadTest, MockLoadsAnswerTheChartRequestWithTheGeneratedDocument) {
  set_env("TICKORA_MOCK", "1");
  on_ui_thread([&](ManualLoop& loop) {
    auto gold = run_load(loop, "GC=F");
    ASSERT_TRUE(gold.has_value()) << gold.error();
    EXPECT_EQ(*gold, parse_chart(synthetic_chart_json("GC=F"), "GC=F").value());
    EXPECT_EQ(gold->closes.size(), 500u);
    // A space is sent as %20, which the mock does not undo: the document is made for "A%20B".
    auto spaced = run_load(loop, "A B");
    ASSERT_TRUE(spaced.has_value()) << spaced.error();
    EXPECT_EQ(spaced->symbol, "A B");
    EXPECT_EQ(spaced->name, "A%20B");
  });
}

TEST_F(QuoteLoadTest, DemoLoadsReadTheBundledDocuments) {
  set_env("TICKORA_DEMO", "1");
  on_ui_thread([&](ManualLoop& loop) {
    auto gold = run_load(loop, "GC=F");
    ASSERT_TRUE(gold.has_value()) << gold.error();
    EXPECT_EQ(gold->name, "Gold Futures");
    EXPECT_EQ(lumo::l10n::strip_bidi_isolates(run_load(loop, "AAPL").error()),
              "AAPL: no demo data is bundled for this symbol");

    // A root without the preset's file.
    std::filesystem::create_directories(dir_ / "assets" / "demo");
    set_env("LUMO_ASSET_ROOT", (dir_ / "assets").string());
    EXPECT_EQ(run_load(loop, "GC=F").error(),
              "GC_F.json: the bundled demo data is missing from this build");
    std::ofstream(dir_ / "assets" / "demo" / "SPY.json") << "{\"chart\":";
    EXPECT_TRUE(run_load(loop, "SPY").error().starts_with("SPY: malformed response ("));
  });
}

TEST_F(QuoteLoadTest, AssetPathsCannotLeaveTheirRoot) {
  const auto root = dir_ / "root";
  std::filesystem::create_directories(root / "demo" / "folder");
  std::ofstream(root / "demo" / "SPY.json") << "spy";
  std::ofstream(dir_ / "secret.txt") << "secret";
  set_env("LUMO_ASSET_ROOT", root.string());
  struct Case {
    std::string_view path;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"demo/SPY.json", "spy"},         {"//demo/SPY.json", "spy"},  // leading "/" ignored
      {"../secret.txt", std::nullopt},  {"demo/../../secret.txt", std::nullopt},
      {"demo/..", std::nullopt},        {"demo/folder", std::nullopt},  // not a regular file
      {"demo/NONE.json", std::nullopt}, {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(read_asset(c.path), c.expected);
  }
}

}  // namespace
}  // namespace tickora::quotes
