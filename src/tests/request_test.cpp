/*
 * Checks the rules behind fetching a chart without any network: building the address, rewriting it
 * through a proxy template, choosing the data source, turning a response into a body or an error
 * text, and pacing retries. The retry tests play the caller's part by hand. Each call to a
 * ProxiedLoad takes the current time, and where it matters the current generation, and returns a
 * Step that says what to do next. Loads in one test share a ProxyGate, so its in-flight count
 * shows whether a load holds or has given back its place.
 */
#include "quotes/request.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "lumo/testing/environment.hpp"

namespace tickora::quotes {
namespace {

TEST(ChartRequest, PercentEncodesEveryByteOutsideTheUnreservedSet) {
  EXPECT_EQ(percent_encode("GC=F"), "GC%3DF");
  EXPECT_EQ(percent_encode("^GSPC/x y~._-"), "%5EGSPC%2Fx%20y~._-");
  // Encoding works byte by byte, so one character of two UTF-8 bytes becomes two escapes.
  EXPECT_EQ(percent_encode("\xc3\xa9"), "%C3%A9");
  // Just the symbol is encoded; the = and & of the query stay as separators.
  EXPECT_EQ(chart_url("GC=F"),
            "https://query1.finance.yahoo.com/v8/finance/chart/GC%3DF?range=2y&interval=1d");
  EXPECT_TRUE(USER_AGENT.starts_with("Tickora/0.1.7 (+"));
  EXPECT_TRUE(USER_AGENT.ends_with(")"));
}

TEST(ChartRequest, ProxyTemplateRewritesTheUrl) {
  const std::string gold = chart_url("GC=F");
  const std::string spy = chart_url("SPY");
  struct Case {
    const char* name;
    std::string_view tpl;
    // A reference into the locals above, so gold and spy must outlive the table.
    const std::string& url;
    std::string expected;
  };
  // Blanks around a template are trimmed, the wide U+3000 space included, and an empty rest means
  // no proxy. %u encodes the whole URL, so a symbol that is already encoded is encoded again: GC=F
  // is GC%3DF in the URL and GC%253DF in the result. %p carries no leading slash, so the template
  // has to supply it. Once %p is present, %u stays as literal text.
  const Case cases[] = {
      {"empty is direct", "", spy, spy},
      {"spaces only is direct", " \t\xe3\x80\x80 ", spy, spy},
      {"%u takes the encoded URL", "http://127.0.0.1:9/raw?url=%u", gold,
       "http://127.0.0.1:9/raw?url=https%3A%2F%2Fquery1.finance.yahoo.com%2Fv8%2Ffinance%2Fchart%2F"
       "GC%253DF%3Frange%3D2y%26interval%3D1d"},
      {"%p takes the path and query", " http://127.0.0.1:9/%p ", spy,
       "http://127.0.0.1:9/v8/finance/chart/SPY?range=2y&interval=1d"},
      {"%p wins over %u", "http://p/%p?orig=%u", spy,
       "http://p/v8/finance/chart/SPY?range=2y&interval=1d?orig=%u"},
      {"every %p is replaced", "%p|%p", spy,
       "v8/finance/chart/SPY?range=2y&interval=1d|v8/finance/chart/SPY?range=2y&interval=1d"},
      {"neither is a prefix", "http://127.0.0.1:9/", spy, "http://127.0.0.1:9/" + spy},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(proxied(c.tpl, c.url), c.expected);
  }
  // Without a scheme, the text up to the first slash counts as the host. With no slash there is no
  // path, and %p becomes empty.
  EXPECT_EQ(proxied("x%p", "no-scheme"), "x");
  EXPECT_EQ(proxied("x%p", "host/a/b"), "xa/b");
}

// A template either forms a URL the HTTP client sends, or none at all: the second kind fails the
// load at once with the client's own "bad url" text, and the settings page says so.
TEST(ChartRequest, TemplatesThatCannotFormAUrlAreKnownBeforeAnyAttempt) {
  struct Case {
    std::string_view tpl;
    bool usable;
  };
  // A usable template is empty, which means direct, or gives an http or https address with a host
  // and no blanks inside. Blanks at the ends do no harm, since they are trimmed first.
  const Case cases[] = {
      {"", true},
      {"http://proxy.example:8080/raw?url=%u", true},
      {" https://proxy.example/%p ", true},
      {"http://proxy.example/", true},
      {"bad proxy %u", false},
      {"proxy.example/%p", false},
      {"ftp://proxy.example/%u", false},
      {"http:///%p", false},
      {"http://proxy example/%p", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tpl);
    EXPECT_EQ(proxy_template_usable(c.tpl), c.usable);
  }
  // The result is the complete error text for a bad address and nullopt for a good one, so a value
  // here means failure.
  EXPECT_EQ(unusable_url("bad proxy x"), "request failed: bad url: \"bad proxy x\"");
  EXPECT_EQ(unusable_url(chart_url("SPY")), std::nullopt);
}

TEST(DataSourceChoice, FlagsAndPreferenceDecide) {
  struct FlagCase {
    const char* value;
    bool on;
  };
  // Off are unset, empty, "0", "false" in any letter case, and text that is not UTF-8. Values are
  // not trimmed or interpreted further, so " 0" and even "no" switch the flag on.
  const FlagCase flags[] = {{nullptr, false}, {"", false},      {"0", false},   {"false", false},
                            {"FALSE", false}, {"fAlSe", false}, {"1", true},    {"yes", true},
                            {"no", true},     {" 0", true},     {"\xff", false}};
  for (const FlagCase& c : flags) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    EXPECT_EQ(env_flag_value(c.value), c.on);
  }
  // The first flag beats the other two; either of those alone is enough for Demo.
  EXPECT_EQ(select_data_source(true, true, true), DataSource::Mock);
  EXPECT_EQ(select_data_source(false, true, false), DataSource::Demo);
  EXPECT_EQ(select_data_source(false, false, true), DataSource::Demo);
  EXPECT_EQ(select_data_source(false, false, false), DataSource::Live);

  // The variables are read on each call, so a change through env shows in the very next
  // data_source_for.
  lumo::testing::ScopedEnv env{{"TICKORA_MOCK", "1"}, {"TICKORA_DEMO", "0"}};
  EXPECT_EQ(data_source_for(true), DataSource::Mock);  // mock wins over the demo preference
  env.set("TICKORA_MOCK", "False");
  EXPECT_EQ(data_source_for(false), DataSource::Live);
  env.set("TICKORA_DEMO", "on");
  EXPECT_EQ(data_source_for(false), DataSource::Demo);
}

// Success is 200 to 299. The cases on both edges, 199 and 300, fail whatever the body holds.
TEST(FetchOutcome, StatusAndBodyRules) {
  EXPECT_EQ(response_outcome(404, "{\"chart\":{}}").error(), "request failed: HTTP 404");
  EXPECT_EQ(response_outcome(199, "").error(), "request failed: HTTP 199");
  EXPECT_EQ(response_outcome(300, "").error(), "request failed: HTTP 300");
  EXPECT_EQ(response_outcome(200, "ok").value(), "ok");
  // Bytes that are not UTF-8 become U+FFFD: one for the stray \xff, and one, not two, for the
  // cut-off sequence \xe2\x82. The literals are split because a hex escape takes every hex digit
  // that follows, so "\xffb" would be read as a single escape.
  EXPECT_EQ(response_outcome(299,
                             "a\xff"
                             "b\xe2\x82")
                .value(),
            "a\xef\xbf\xbd"
            "b\xef\xbf\xbd");
  EXPECT_EQ(transport_failure("operation timed out"), "request failed: operation timed out");
}

TEST(ProxyGateRule, AtMostTwoPlacesGivenBackOnRelease) {
  ProxyGate gate;
  auto a = gate.try_enter();
  auto b = gate.try_enter();
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(gate.try_enter().has_value());
  EXPECT_EQ(gate.in_flight(), 2u);
  a.reset();
  EXPECT_EQ(gate.in_flight(), 1u);
  auto c = gate.try_enter();
  ASSERT_TRUE(c.has_value());
  ProxyGate::Slot moved = std::move(*c);
  c.reset();  // the moved-from slot holds nothing
  EXPECT_EQ(gate.in_flight(), 2u);
  // Releasing twice gives back one place; the one still counted belongs to b.
  moved.release();
  moved.release();
  EXPECT_EQ(gate.in_flight(), 1u);
}

using Step = ProxiedLoad::Step;
using namespace std::chrono_literals;
std::expected<std::string, std::string> failure(std::string text) {
  return std::unexpected(std::move(text));
}

TEST(ProxiedLoadRule, FiveAttemptsWithGrowingPausesThenTheLastError) {
  ProxyGate gate;
  // The load belongs to generation 7, and the same number is passed throughout, so it is never
  // superseded here.
  ProxiedLoad load(gate, 7);
  Step step = load.at_gate(7, 0ms);
  std::vector<unsigned> attempts;
  std::vector<long> pauses;
  // The expected run takes nine rounds, five fetches and four pauses; the guard ends the loop if a
  // load never finishes.
  for (int guard = 0; guard < 20 && !std::holds_alternative<ProxiedLoad::Done>(step); ++guard) {
    if (auto* fetch = std::get_if<ProxiedLoad::Fetch>(&step)) {
      EXPECT_EQ(fetch->timeout, std::chrono::seconds(25));
      attempts.push_back(fetch->attempt);
      EXPECT_EQ(gate.in_flight(), 1u);
      step = load.after_fetch(
          failure("request failed: HTTP " + std::to_string(500 + fetch->attempt)), 7, 0ms);
    } else if (auto* pause = std::get_if<ProxiedLoad::Pause>(&step)) {
      pauses.push_back(static_cast<long>(pause->delay.count()));
      step = load.after_pause(0ms);
    } else {
      // A lone load has no one to wait for.
      FAIL() << "unexpected gate wait";
    }
  }
  EXPECT_EQ(attempts, (std::vector<unsigned>{0, 1, 2, 3, 4}));
  // The pause is 600 ms times the attempts failed so far, and the fifth failure has none after it.
  EXPECT_EQ(pauses, (std::vector<long>{600, 1200, 1800, 2400}));
  auto& done = std::get<ProxiedLoad::Done>(step);
  EXPECT_EQ(done.outcome.error(), "request failed: HTTP 504");
  EXPECT_EQ(gate.in_flight(), 0u);
}

TEST(ProxiedLoadRule, ThirdLoadWaitsAtTheGateWithoutHoldingAPlace) {
  ProxyGate gate;
  ProxiedLoad first(gate, 1), second(gate, 1), third(gate, 1);
  EXPECT_TRUE(std::holds_alternative<ProxiedLoad::Fetch>(first.at_gate(1, 0ms)));
  EXPECT_TRUE(std::holds_alternative<ProxiedLoad::Fetch>(second.at_gate(1, 0ms)));
  Step waiting = third.at_gate(1, 0ms);
  ASSERT_TRUE(std::holds_alternative<ProxiedLoad::WaitGate>(waiting));
  EXPECT_EQ(std::get<ProxiedLoad::WaitGate>(waiting).delay, std::chrono::milliseconds(150));
  EXPECT_FALSE(third.holds_place());

  // Success gives the place back at once, although first is still in scope, so third can enter.
  Step done = first.after_fetch(std::string("{}"), 1, 0ms);
  EXPECT_EQ(std::get<ProxiedLoad::Done>(done).outcome.value(), "{}");
  EXPECT_TRUE(std::holds_alternative<ProxiedLoad::Fetch>(third.at_gate(1, 0ms)));
  EXPECT_EQ(gate.in_flight(), 2u);
}

// The deadline runs from the place taken for the first attempt, not from the wait at the gate; each
// attempt gets what is left of it, and a load whose time left would not outlast the next pause ends
// as a time-out and gives its place back.
TEST(ProxiedLoadRule, DeadlineRunsFromTheFirstAttemptAndEndsTheLoad) {
  const std::string timed_out = "request failed: request timed out";
  EXPECT_EQ(load_timed_out(), timed_out);
  ProxyGate gate;
  {
    auto a = gate.try_enter();
    auto b = gate.try_enter();
    ProxiedLoad load(gate, 1, 60s);
    EXPECT_TRUE(std::holds_alternative<ProxiedLoad::WaitGate>(load.at_gate(1, 0ms)));
    b.reset();
    Step step = load.at_gate(1, 10s);  // the end is now 70 s
    EXPECT_EQ(std::get<ProxiedLoad::Fetch>(step).time_left, 60s);
    step = load.after_fetch(failure("request failed: HTTP 502"), 1, 12s);
    EXPECT_EQ(std::get<ProxiedLoad::Pause>(step).delay, 600ms);
    // The end stays at 70 s, so at 12.6 s the second attempt gets 57.4 s.
    step = load.after_pause(12600ms);
    EXPECT_EQ(std::get<ProxiedLoad::Fetch>(step).attempt, 1u);
    EXPECT_EQ(std::get<ProxiedLoad::Fetch>(step).time_left, 57400ms);
    // 0.5 s left, the next pause is 1.2 s.
    step = load.after_fetch(failure("request failed: HTTP 502"), 1, 69500ms);
    // The time-out text replaces the HTTP 502 of the last attempt.
    EXPECT_EQ(std::get<ProxiedLoad::Done>(step).outcome.error(), timed_out);
    EXPECT_FALSE(load.holds_place());
  }
  EXPECT_EQ(gate.in_flight(), 0u);

  struct Case {
    const char* name;
    std::chrono::milliseconds failed_at, woke_at;  // woke_at 0: no pause expected
  };
  // The end is 60 s and the first pause 600 ms. Failing at 59.4 s leaves exactly 600 ms, which is
  // not enough, since more than the pause must remain. Failing at 59 s leaves 1 s, so the pause is
  // granted, but waking at 60.2 s is too late.
  const Case cases[] = {
      {"as much left as the pause", 59400ms, 0ms},
      {"the attempt ran into the end", 60s, 0ms},
      {"the pause overslept past the end", 59s, 60200ms},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProxiedLoad load(gate, 1, 60s);
    (void)load.at_gate(1, 0ms);
    Step step = load.after_fetch(failure("request failed: HTTP 502"), 1, c.failed_at);
    if (c.woke_at != 0ms) step = load.after_pause(c.woke_at);
    EXPECT_EQ(std::get<ProxiedLoad::Done>(step).outcome.error(), timed_out);
    EXPECT_EQ(gate.in_flight(), 0u);
  }
}

TEST(ProxiedLoadRule, NewerGenerationSupersedesAndDroppingGivesThePlaceBack) {
  ProxyGate gate;
  {
    ProxiedLoad at_gate(gate, 3);
    // Generation 4 is current while the load is of 3, so it ends before any attempt.
    Step step = at_gate.at_gate(4, 0ms);
    EXPECT_EQ(std::get<ProxiedLoad::Done>(step).outcome.error(), "superseded");
  }
  {
    ProxiedLoad failing(gate, 3);
    (void)failing.at_gate(3, 0ms);
    // A failure under a newer generation ends the load instead of pausing for a retry, and its own
    // error text is dropped.
    Step step = failing.after_fetch(failure("request failed: x"), 4, 0ms);
    EXPECT_EQ(std::get<ProxiedLoad::Done>(step).outcome.error(), "superseded");
    EXPECT_EQ(gate.in_flight(), 0u);
  }
  {
    // A success is kept even when the generation moved; the result check discards it later.
    ProxiedLoad lucky(gate, 3);
    (void)lucky.at_gate(3, 0ms);
    EXPECT_EQ(
        std::get<ProxiedLoad::Done>(lucky.after_fetch(std::string("body"), 9, 0ms)).outcome.value(),
        "body");
  }
  {
    ProxiedLoad dropped(gate, 3);
    (void)dropped.at_gate(3, 0ms);
    (void)dropped.after_fetch(failure("x"), 3, 0ms);  // now pausing, still holding its place
    // A pausing load keeps its place, so it still counts towards the two; leaving the scope gives
    // it back.
    EXPECT_EQ(gate.in_flight(), 1u);
  }
  EXPECT_EQ(gate.in_flight(), 0u);
}

}  // namespace
}  // namespace tickora::quotes
