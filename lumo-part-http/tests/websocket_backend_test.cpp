// WebSockets through the backends' operation table: the libcurl transport's worker against a local
// echo server, and a simulation with a registered WebSocket handler.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include "lumo/http/curl.hpp"
#include "lumo/http/simulation.hpp"
#include "servers_ws_process.hpp"
#include "websocket_events.hpp"

namespace lumo::http {
namespace {

using namespace std::chrono_literals;
using testing::LocalServer;
using testing::script_path;
using testing::SendResults;
using testing::text_event;
using testing::WsRecorder;

PreparedTransfer ws_transfer(std::string url, std::vector<std::string> subprotocols = {}) {
  PreparedTransfer t;
  t.method = "GET";
  t.url = std::move(url);
  t.subprotocols = std::move(subprotocols);
  t.body = PreparedNone{};
  t.connect_timeout = std::chrono::seconds(10);
  return t;
}

TEST(CurlBackendWebSocket, EchoesUnderCreditAndClosesWithTheServer) {
  LocalServer server(script_path("websocket_echo_server.py"));
  ASSERT_NE(server.port(), 0);
  WsRecorder events;
  // Every message is checked against the credit granted before it came: a message past it is a
  // fault whenever it shows up, with no waiting to find out.
  std::atomic<std::uint32_t> granted{0};
  std::atomic<std::uint32_t> received{0};
  std::atomic<bool> past_credit{false};
  auto sink = std::make_shared<const std::function<void(WsEvent)>>([&](WsEvent e) {
    if (std::holds_alternative<ws_event::Received>(e) && ++received > granted) past_credit = true;
    (*events.sink())(std::move(e));
  });
  auto backend = CurlBackend::create(ClientOptions{});
  SendResults sent;
  auto ws = backend->start_websocket(ws_transfer(server.url("ws", "/"), {"chat"}), sink);
  ws->send(TextMessage{"burst:3"}, sent.done());  // queued before the handshake ends
  ws->send(TextMessage{"fragment3:in three parts"}, sent.done());
  EXPECT_EQ(events.wait_for(1), (std::vector<WsEvent>{ws_event::Opened{"chat"}}));
  // Both messages are written, so the server's answers are on their way while no credit exists.
  EXPECT_EQ(sent.wait_for(2), (std::vector<WsSendResult>{WsSendResult{}, WsSendResult{}}));
  granted = 2;
  ws->grant_credit(2);
  EXPECT_EQ(events.wait_for(3),
            (std::vector<WsEvent>{ws_event::Opened{"chat"}, text_event("m0"), text_event("m1")}));
  granted = 12;
  ws->grant_credit(10);
  ws->close(1000, "bye");
  const auto got = events.wait_for(6);
  EXPECT_EQ(got, (std::vector<WsEvent>{ws_event::Opened{"chat"}, text_event("m0"), text_event("m1"),
                                       text_event("m2"), text_event("in three parts"),
                                       ws_event::Closed{1000, "bye"}}));
  EXPECT_FALSE(past_credit);
  SendResults late;
  ws->send(TextMessage{"late"}, late.done());
  EXPECT_EQ(late.wait_for(1).at(0), std::unexpected(ws_closed_error()));
  ws->probe(late.done());
  EXPECT_EQ(late.wait_for(2).at(1), std::unexpected(HttpError::unsupported()));

  WsRecorder refused;
  auto refused_ws =
      backend->start_websocket(ws_transfer(server.url("ws", "/status200")), refused.sink());
  EXPECT_EQ(
      refused.wait_for(1).at(0),
      WsEvent(ws_event::WsFailed{HttpError::other("the server answered 200 to the upgrade")}));
}

TEST(SimulationWebSocket, ServesRegisteredHandlers) {
  auto clock = std::make_shared<VirtualClock>();
  auto sim = Simulation::create(clock);
  sim->add_websocket_handler(
      [](std::string_view, std::string_view url) { return url.ends_with("/echo"); },
      [](WsMessage m) -> std::expected<WsMessage, HttpError> { return m; });
  WsRecorder events;
  std::shared_ptr<TransportBackend> backend = sim;
  auto ws = backend->start_websocket(ws_transfer("ws://sim/echo", {"p"}), events.sink());
  ws->send(TextMessage{"hi"}, [](WsSendResult) {});
  ws->grant_credit(1);
  clock->advance(1ms);
  EXPECT_EQ(events.events(), (std::vector<WsEvent>{ws_event::Opened{"p"}, text_event("hi")}));

  WsRecorder unknown;
  auto unknown_ws = backend->start_websocket(ws_transfer("ws://sim/other"), unknown.sink());
  clock->advance(1ms);
  EXPECT_EQ(
      unknown.events(),
      (std::vector<WsEvent>{ws_event::WsFailed{HttpError::other("simulated connection failure")}}));
}

}  // namespace
}  // namespace lumo::http
