/*
 * Checks the simulated WebSocket on a virtual clock, so latency, pacing and time-outs are decided
 * by how far a test advances time, not by real waiting. A test starts a socket through the fixture
 * or directly, drives it by send, credit, close and clock steps, and then compares the complete
 * event list with the expected one. Send results go to a separate recorder, since a send can
 * finish long before its reply is delivered. Waits use a zero time-out, so the outcome must
 * already be there when the call is made. Replies need both granted credit and an advance of the
 * clock.
 */
#include "lumo/http/websocket_sim.hpp"

#include <gtest/gtest.h>

#include "lumo/http/simulation.hpp"
#include "websocket_events.hpp"

namespace lumo::http {
namespace {

using namespace std::chrono_literals;
using testing::SendResults;
using testing::text_event;
using testing::WsRecorder;

// The URL must not contain "other" and the method must stay "GET", because the predicates in
// echo_handlers select on exactly these two.
PreparedTransfer ws_transfer(std::vector<std::string> subprotocols = {},
                             Duration connect_timeout = std::chrono::seconds(30)) {
  PreparedTransfer t;
  t.method = "GET";
  t.url = "ws://sim.example/chat";
  t.subprotocols = std::move(subprotocols);
  t.body = PreparedNone{};
  t.connect_timeout = connect_timeout;
  return t;
}

// Echoes text and binary messages; "close" closes from the server side; "fail" fails the socket.
std::vector<SimWsHandler> echo_handlers() {
  // The first entry matches only URLs containing "other", which ws_transfer never produces, so
  // selection has to pass over it to the echo handler. A "wrong handler" reply would show that
  // predicates were ignored.
  return {
      {[](std::string_view, std::string_view url) {
         return url.find("other") != std::string_view::npos;
       },
       [](WsMessage) -> std::expected<WsMessage, HttpError> {
         return TextMessage{"wrong handler"};
       }},
      {[](std::string_view method, std::string_view) { return method == "GET"; },
       [](WsMessage m) -> std::expected<WsMessage, HttpError> {
         if (const auto* t = std::get_if<TextMessage>(&m)) {
           if (t->text == "close") return CloseMessage{1000, "bye"};
           if (t->text == "fail") return std::unexpected(HttpError::other("handler broke"));
         }
         return m;
       }},
  };
}

class SimWebSocketTest : public ::testing::Test {
 protected:
  // Replaces sim_ but keeps the fixture's clock. Tests reuse sim_ afterwards to open a second
  // socket under the same configuration.
  std::shared_ptr<WsHandle> start(SimConfig config, std::vector<SimWsHandler> handlers,
                                  PreparedTransfer transfer = ws_transfer()) {
    sim_ = Simulation::create(clock_, config);
    return start_simulated_websocket(sim_, handlers, std::move(transfer), events_.sink());
  }

  // Declared before clock_ and sim_ so that it is destroyed after them: the sink it hands out
  // captures the recorder's address.
  WsRecorder events_;
  std::shared_ptr<VirtualClock> clock_ = std::make_shared<VirtualClock>();
  std::shared_ptr<Simulation> sim_;
};

TEST_F(SimWebSocketTest, WithoutAHandlerTheOpenStepFails) {
  auto ws = start({.latency = 5ms}, {});
  clock_->advance(4ms);
  // With 4 ms of the 5 ms latency elapsed nothing may be reported; the next millisecond reaches
  // the limit exactly.
  EXPECT_TRUE(events_.events().empty());
  clock_->advance(1ms);
  EXPECT_EQ(
      events_.events(),
      (std::vector<WsEvent>{ws_event::WsFailed{HttpError::other("simulated connection failure")}}));

  // A send before the open step finds no handler: Unsupported, for the send and the socket.
  WsRecorder early;
  SendResults results;
  auto ws2 = start_simulated_websocket(sim_, {}, ws_transfer(), early.sink());
  // The clock has not moved since the start, so the open step is still pending. The later advance
  // of 10 ms passes the 5 ms latency and must not add a second failure.
  ws2->send(TextMessage{"hi"}, results.done());
  EXPECT_EQ(results.wait_for(1, 0ms).at(0), std::unexpected(HttpError::unsupported()));
  clock_->advance(10ms);
  EXPECT_EQ(early.events(), (std::vector<WsEvent>{ws_event::WsFailed{HttpError::unsupported()}}));
}

TEST_F(SimWebSocketTest, OpensAndDeliversRepliesOnlyAgainstCredit) {
  SendResults results;
  auto ws = start({.latency = 20ms}, echo_handlers(), ws_transfer({"v2", "v1"}));
  // Sent before the socket opens: handed to the handler at once, replies wait for credit.
  ws->send(TextMessage{"a"}, results.done());
  ws->send(BinaryMessage{"b"}, results.done());
  ws->send(TextMessage{"c"}, results.done());
  EXPECT_EQ(results.wait_for(3, 0ms).size(), 3u);
  clock_->advance(1s);
  // A whole second passes with three replies waiting, yet only the opening is reported, as no
  // credit was granted. The subprotocol is "v2", the first of those offered.
  EXPECT_EQ(events_.events(), (std::vector<WsEvent>{ws_event::Opened{"v2"}}));
  ws->grant_credit(2);
  clock_->advance(1s);
  EXPECT_EQ(events_.events(), (std::vector<WsEvent>{ws_event::Opened{"v2"}, text_event("a"),
                                                    ws_event::Received{BinaryMessage{"b"}}}));
  ws->grant_credit(UINT32_MAX);
  ws->grant_credit(UINT32_MAX);  // saturates
  clock_->advance(1s);
  // Four events: the opening, then "a", "b" and "c". The first grant of 2 covered "a" and "b",
  // leaving "c" for this one.
  EXPECT_EQ(events_.events().size(), 4u);
  EXPECT_EQ(events_.events().back(), text_event("c"));
  for (const auto& r : results.wait_for(3, 0ms)) EXPECT_TRUE(r.has_value());
}

TEST_F(SimWebSocketTest, PacesRepliesByBandwidth) {
  auto ws = start({.bandwidth = 100}, echo_handlers());
  // Runs the open step without moving time, so the pacing below is measured from zero.
  clock_->run_due();
  ws->grant_credit(5);
  ws->send(TextMessage{std::string(50, 'x')}, [](WsSendResult) {});
  // 50 bytes at 100 per second take 500 ms, so at 499 ms the opening is still the only event.
  clock_->advance(499ms);
  EXPECT_EQ(events_.events().size(), 1u);
  clock_->advance(1ms);
  EXPECT_EQ(events_.events().size(), 2u);
}

TEST_F(SimWebSocketTest, RefusesTheSixtyFifthWaitingReply) {
  auto ws = start({}, echo_handlers());
  clock_->run_due();
  SendResults results;
  // No credit has been granted, so every accepted reply stays queued. Index 63 is the 64th send
  // and still fits; index 64 is the first one refused.
  for (int i = 0; i < 65; ++i) ws->send(TextMessage{std::to_string(i)}, results.done());
  const auto r = results.wait_for(65, 0ms);
  ASSERT_EQ(r.size(), 65u);
  EXPECT_TRUE(r[63].has_value());
  EXPECT_EQ(r[64], std::unexpected(HttpError::other("simulated WebSocket queue full")));
  // The socket stays open and the first 64 replies are delivered.
  SendResults probe;
  ws->probe(probe.done());
  EXPECT_TRUE(probe.wait_for(1, 0ms).at(0).has_value());
  ws->grant_credit(100);
  clock_->advance(1s);
  const auto events = events_.events();
  // One opening plus 64 replies makes 65 events, which puts the reply to send number 63 at index
  // 64.
  ASSERT_EQ(events.size(), 65u);
  EXPECT_EQ(events[64], text_event("63"));
}

TEST_F(SimWebSocketTest, ClosesOnceFromEitherSide) {
  auto ws = start({}, echo_handlers());
  clock_->run_due();
  SendResults results;
  ws->grant_credit(1);
  // Credit is available, but the clock does not move before the close, so this reply is still
  // queued when the handler closes the socket.
  ws->send(TextMessage{"pending"}, results.done());
  ws->send(TextMessage{"close"}, results.done());  // the handler closes with 1000 "bye"
  ws->close(1001, "again");
  ws->send(TextMessage{"late"}, results.done());
  ws->probe(results.done());
  clock_->advance(1s);
  const auto r = results.wait_for(4, 0ms);
  // Three sends and one probe report here in call order; close takes no completion.
  ASSERT_EQ(r.size(), 4u);
  EXPECT_TRUE(r[0].has_value());
  EXPECT_TRUE(r[1].has_value());
  EXPECT_EQ(r[2], std::unexpected(HttpError::cancelled()));
  EXPECT_EQ(r[3], std::unexpected(HttpError::cancelled()));
  // The queued reply was discarded with the close; nothing follows Closed.
  EXPECT_EQ(events_.events(),
            (std::vector<WsEvent>{ws_event::Opened{}, ws_event::Closed{1000, "bye"}}));

  WsRecorder local;
  auto ws2 = start_simulated_websocket(sim_, echo_handlers(), ws_transfer(), local.sink());
  clock_->run_due();
  ws2->close(1000, "done");
  ws2->close(1000, "done");
  // The clock is not advanced after close, so Closed must be reported without a further time step,
  // and the second call must add nothing.
  EXPECT_EQ(local.events(),
            (std::vector<WsEvent>{ws_event::Opened{}, ws_event::Closed{1000, "done"}}));
}

TEST_F(SimWebSocketTest, AHandlerErrorFailsTheSocket) {
  auto ws = start({}, echo_handlers());
  clock_->run_due();
  SendResults results;
  ws->send(TextMessage{"fail"}, results.done());
  // The handler's error reaches both the send's own result and the socket's final event, with no
  // clock step in between.
  EXPECT_EQ(results.wait_for(1, 0ms).at(0), std::unexpected(HttpError::other("handler broke")));
  EXPECT_EQ(events_.events(),
            (std::vector<WsEvent>{ws_event::Opened{},
                                  ws_event::WsFailed{HttpError::other("handler broke")}}));
}

TEST_F(SimWebSocketTest, OpenStepFailures) {
  struct Case {
    const char* what;
    SimConfig config;
    Duration connect_timeout;
    // How far the clock moves in one step before the events are compared; an empty expected list
    // means the socket is still waiting to open.
    Duration advance;
    std::vector<WsEvent> expected;
  };
  // The two held cases bracket the 100 ms limit: nothing at 50 ms, timed out at 200 ms. The
  // offline and failing cases advance only 10 ms of a 1 s limit, so their error cannot come from
  // the time-out. Duration::max() added to a current time could overflow, and the socket must
  // still open.
  const Case cases[] = {
      {"latency beyond the connect time-out",
       {.latency = 2s},
       1s,
       3s,
       {ws_event::WsFailed{HttpError::timed_out()}}},
      {"held until the time-out", {.hold = true}, 100ms, 50ms, {}},
      {"held past the time-out",
       {.hold = true},
       100ms,
       200ms,
       {ws_event::WsFailed{HttpError::timed_out()}}},
      {"offline",
       {.offline = true},
       1s,
       10ms,
       {ws_event::WsFailed{HttpError::other("simulated connection failure")}}},
      {"failing attempts",
       {.failure_rate = 1.0},
       1s,
       10ms,
       {ws_event::WsFailed{HttpError::other("simulated connection failure")}}},
      {"an absurd time-out saturates", {}, Duration::max(), 10ms, {ws_event::Opened{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WsRecorder events;
    // Each case gets its own clock, simulation and recorder, so neither elapsed time nor events
    // carry over.
    auto clock = std::make_shared<VirtualClock>();
    auto sim = Simulation::create(clock, c.config);
    auto ws = start_simulated_websocket(sim, echo_handlers(), ws_transfer({}, c.connect_timeout),
                                        events.sink());
    clock->advance(c.advance);
    EXPECT_EQ(events.events(), c.expected);
  }
}

TEST(SimWsHandlerListTest, KeepsRegistrationOrder) {
  SimWsHandlerList list;
  // The two predicates give opposite answers, which makes their order visible in the snapshot. The
  // handlers can be null because only the predicates are called.
  list.add([](std::string_view, std::string_view) { return false; }, nullptr);
  list.add([](std::string_view, std::string_view) { return true; }, nullptr);
  const auto copy = list.snapshot();
  ASSERT_EQ(copy.size(), 2u);
  EXPECT_FALSE(copy[0].predicate("GET", "ws://x"));
  EXPECT_TRUE(copy[1].predicate("GET", "ws://x"));
}

}  // namespace
}  // namespace lumo::http
