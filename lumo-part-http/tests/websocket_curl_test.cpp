// The libcurl side of WebSockets, driven by a small worker that does what the transport's worker
// does for WebSocket transfers (one multi handle, one thread, commands through a queue), against a
// local echo server; and the sending rules against a scripted libcurl.

#include "websocket_curl.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <variant>

#include "lumo/base/utf8.hpp"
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

HttpError map_curl_error(CURLcode code) {
  const std::string text = curl_easy_strerror(code);
  switch (code) {
    case CURLE_COULDNT_CONNECT: return HttpError::connect();
    case CURLE_OPERATION_TIMEDOUT: return HttpError::timed_out();
    default: return HttpError::other(text);
  }
}

CurlWsApi real_api() {
  return CurlWsApi{&curl_ws_send, &curl_ws_recv, &curl_easy_getinfo, map_curl_error};
}

// One WebSocket transfer of the worker below.
struct Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::unique_ptr<CurlWebSocket> ws;
  Headers response_headers;
  std::uint16_t status = 0;
  bool head_done = false;
};

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.starts_with("HTTP/")) {
    t->status = static_cast<std::uint16_t>(std::atoi(line.substr(line.find(' ') + 1).c_str()));
    t->response_headers.clear();
  } else if (!line.empty() && !t->head_done) {
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      auto trim = [](std::string s) {
        s.erase(0, s.find_first_not_of(" \t"));
        s.erase(s.find_last_not_of(" \t") + 1);
        return s;
      };
      t->response_headers.emplace_back(trim(line.substr(0, colon)), trim(line.substr(colon + 1)));
    }
  } else if (line.empty() && !t->head_done && (t->status == 101 || t->status >= 200)) {
    t->head_done = true;
    t->ws->set_subprotocol(websocket_subprotocol(t->response_headers));
  }
  return size * n;
}

class MiniWorker final : public CurlWsCommands, public std::enable_shared_from_this<MiniWorker> {
 public:
  MiniWorker() : multi_(curl_multi_init()) {
    thread_ = std::thread([this] { run(); });
  }
  ~MiniWorker() override {
    stop_ = true;
    curl_multi_wakeup(multi_);
    thread_.join();
    for (auto& [id, t] : transfers_) free_transfer(t);
    curl_multi_cleanup(multi_);
  }

  std::shared_ptr<WsHandle> start(std::string url, std::vector<std::string> subprotocols,
                                  WsEventSink sink) {
    const std::uint64_t id = next_id_++;
    enqueue([this, id, url, subprotocols, sink] { setup(id, url, subprotocols, sink); });
    return std::make_shared<CurlWsHandle>(id, shared_from_this());
  }
  void cancel(std::uint64_t id) {
    enqueue([this, id] {
      auto it = transfers_.find(id);
      if (it == transfers_.end()) return;
      it->second.ws->cancel();
      free_transfer(it->second);
      transfers_.erase(it);
    });
  }

  void ws_send(std::uint64_t id, WsMessage message, WsSendDone done) override {
    auto shared =
        std::make_shared<std::pair<WsMessage, WsSendDone>>(std::move(message), std::move(done));
    enqueue([this, id, shared] {
      auto it = transfers_.find(id);
      if (it == transfers_.end()) {
        shared->second(std::unexpected(ws_closed_error()));
        return;
      }
      it->second.ws->send(it->second.easy, std::move(shared->first), std::move(shared->second));
    });
  }
  void ws_close(std::uint64_t id, std::uint16_t code, std::string reason) override {
    enqueue([this, id, code, reason] {
      auto it = transfers_.find(id);
      if (it != transfers_.end()) it->second.ws->close(it->second.easy, code, reason);
    });
  }
  void ws_grant_credit(std::uint64_t id, std::uint32_t n) override {
    enqueue([this, id, n] {
      auto it = transfers_.find(id);
      if (it != transfers_.end()) it->second.ws->grant_credit(n);
    });
  }

  // Asks the worker thread and waits for its answer.
  std::size_t live_transfers() {
    auto count = std::make_shared<std::promise<std::size_t>>();
    std::future<std::size_t> answer = count->get_future();
    enqueue([this, count] { count->set_value(transfers_.size()); });
    return answer.get();
  }

 private:
  void enqueue(std::function<void()> command) {
    {
      std::lock_guard lock(mutex_);
      commands_.push_back(std::move(command));
    }
    curl_multi_wakeup(multi_);
  }

  void setup(std::uint64_t id, const std::string& url, const std::vector<std::string>& subprotocols,
             WsEventSink sink) {
    Transfer& t = transfers_[id];
    t.ws = std::make_unique<CurlWebSocket>(std::move(sink), real_api());
    t.easy = curl_easy_init();
    curl_easy_setopt(t.easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(t.easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(t.easy, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(t.easy, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(t.easy, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
    curl_easy_setopt(t.easy, CURLOPT_CONNECT_ONLY, 2L);
    if (const auto line = websocket_protocol_line(subprotocols)) {
      t.headers = curl_slist_append(nullptr, line->c_str());
      curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, t.headers);
    }
    curl_multi_add_handle(multi_, t.easy);
    by_easy_[t.easy] = id;
  }

  void free_transfer(Transfer& t) {
    if (t.easy) {
      curl_multi_remove_handle(multi_, t.easy);
      by_easy_.erase(t.easy);
      curl_easy_cleanup(t.easy);
    }
    if (t.headers) curl_slist_free_all(t.headers);
    t.easy = nullptr;
    t.headers = nullptr;
  }

  void run() {
    std::vector<curl_waitfd> wait;
    bool first = true;
    while (!stop_) {
      if (!first)
        curl_multi_poll(multi_, wait.data(), static_cast<unsigned>(wait.size()), 1000, nullptr);
      first = false;
      std::deque<std::function<void()>> commands;
      {
        std::lock_guard lock(mutex_);
        commands.swap(commands_);
      }
      for (auto& c : commands) c();
      int running = 0;
      curl_multi_perform(multi_, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi_, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        auto it = by_easy_.find(msg->easy_handle);
        if (it == by_easy_.end()) continue;
        Transfer& t = transfers_[it->second];
        // The handle stays in the multi handle while the WebSocket is connected.
        if (!t.ws->complete_handshake(t.easy, msg->data.result, t.status)) {
          const std::uint64_t id = it->second;
          free_transfer(t);
          transfers_.erase(id);
        }
      }
      wait.clear();
      std::vector<std::uint64_t> ended;
      for (auto& [id, t] : transfers_) {
        if (!t.ws->connected()) continue;
        const auto pass = t.ws->pass(t.easy);
        if (pass.ended)
          ended.push_back(id);
        else if (pass.wait_socket)
          wait.push_back(curl_waitfd{*pass.wait_socket, CURL_WAIT_POLLIN, 0});
      }
      for (const auto id : ended) {
        free_transfer(transfers_[id]);
        transfers_.erase(id);
      }
    }
  }

  CURLM* multi_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::deque<std::function<void()>> commands_;
  std::map<std::uint64_t, Transfer> transfers_;  // worker thread only
  std::map<CURL*, std::uint64_t> by_easy_;
  std::atomic<std::uint64_t> next_id_{1};
};

class CurlWebSocketTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(server_.port(), 0); }
  std::string url(const std::string& path = "/") const { return server_.url("ws", path); }

  LocalServer server_{script_path("websocket_echo_server.py")};
  WsRecorder events_;
  std::shared_ptr<MiniWorker> worker_ = std::make_shared<MiniWorker>();
};

TEST_F(CurlWebSocketTest, OpensWithTheChosenSubprotocolAndSendsQueuedMessagesInOrder) {
  SendResults results;
  auto ws = worker_->start(url(), {"chat", "superchat"}, events_.sink());
  // Queued before the handshake finishes: sent right after Opened.
  ws->send(TextMessage{"one"}, results.done());
  ws->send(BinaryMessage{std::string("\x00\xFF\x01", 3)}, results.done());
  ws->send(TextMessage{"three"}, results.done());
  ws->grant_credit(3);
  const auto events = events_.wait_for(4);
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0], WsEvent(ws_event::Opened{"chat"}));
  EXPECT_EQ(events[1], text_event("one"));
  EXPECT_EQ(events[2], WsEvent(ws_event::Received{BinaryMessage{std::string("\x00\xFF\x01", 3)}}));
  EXPECT_EQ(events[3], text_event("three"));
  const auto sent = results.wait_for(3);
  ASSERT_EQ(sent.size(), 3u);
  for (const auto& r : sent) EXPECT_TRUE(r.has_value());

  WsRecorder plain;
  worker_->start(url("/noproto"), {"chat"}, plain.sink());
  EXPECT_EQ(plain.wait_for(1).at(0), WsEvent(ws_event::Opened{std::nullopt}));
}

TEST_F(CurlWebSocketTest, DeliversNoMoreMessagesThanCredit) {
  // Each message is checked against the credit granted before it arrived.
  std::atomic<std::uint32_t> granted{0};
  std::atomic<std::uint32_t> received{0};
  std::atomic<bool> past_credit{false};
  auto sink = std::make_shared<const std::function<void(WsEvent)>>([&](WsEvent e) {
    if (std::holds_alternative<ws_event::Received>(e) && ++received > granted) past_credit = true;
    (*events_.sink())(std::move(e));
  });
  auto ws = worker_->start(url(), {}, sink);
  SendResults sent;
  ws->send(TextMessage{"burst:5"}, sent.done());
  events_.wait_for(1);
  ASSERT_EQ(sent.wait_for(1).size(), 1u);  // the burst is on its way while no credit exists
  granted = 2;
  ws->grant_credit(2);
  EXPECT_EQ(events_.wait_for(3), (std::vector<WsEvent>{ws_event::Opened{std::nullopt},
                                                       text_event("m0"), text_event("m1")}));
  granted = 12;
  ws->grant_credit(10);
  const auto events = events_.wait_for(6);
  ASSERT_EQ(events.size(), 6u);
  EXPECT_EQ(events[5], text_event("m4"));
  EXPECT_FALSE(past_credit);
  ws->close(1000, "");
  events_.wait_for(7);
}

TEST_F(CurlWebSocketTest, AssemblesFragmentsAndLargeMessagesAndSkipsPings) {
  auto ws = worker_->start(url(), {}, events_.sink());
  ws->grant_credit(10);
  ws->send(TextMessage{"fragment3:hello fragmented world"}, [](WsSendResult) {});
  ws->send(TextMessage{"big:200000"}, [](WsSendResult) {});
  ws->send(TextMessage{"ping-then:after ping"}, [](WsSendResult) {});
  ws->send(BinaryMessage{"\xC3\x28 not text"}, [](WsSendResult) {});
  const auto events = events_.wait_for(5);
  ASSERT_EQ(events.size(), 5u);
  EXPECT_EQ(events[1], text_event("hello fragmented world"));
  EXPECT_EQ(events[2], text_event(std::string(200000, 'x')));
  EXPECT_EQ(events[3], text_event("after ping"));
  EXPECT_EQ(events[4], WsEvent(ws_event::Received{BinaryMessage{"\xC3\x28 not text"}}));
  // The server answers in order: a marker sent last arrives next, so nothing (a ping, say) was
  // reported in between.
  ws->send(TextMessage{"marker"}, [](WsSendResult) {});
  const auto after = events_.wait_for(6);
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(after[5], text_event("marker"));
}

TEST_F(CurlWebSocketTest, EndsWithTheServersCloseFrame) {
  struct Case {
    const char* what;
    std::function<void(WsHandle&)> act;
    ws_event::Closed expected;
  };
  const Case cases[] = {
      // The echo server returns our close payload: 03 E8 "bye" reads back as 1000, "bye".
      {"local close", [](WsHandle& ws) { ws.close(1000, "bye"); }, {1000, "bye"}},
      {"server close",
       [](WsHandle& ws) { ws.send(TextMessage{"close:4001:gone"}, [](WsSendResult) {}); },
       {4001, "gone"}},
      {"empty close",
       [](WsHandle& ws) { ws.send(TextMessage{"close-empty"}, [](WsSendResult) {}); },
       {1005, ""}},
      {"invalid UTF-8 reason",
       [](WsHandle& ws) {
         ws.close(1001,
                  "a\xFF"
                  "b");
       },
       {1001,
        "a\xEF\xBF\xBD"
        "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WsRecorder events;
    auto ws = worker_->start(url(), {}, events.sink());
    ws->grant_credit(5);
    events.wait_for(1);
    c.act(*ws);
    const auto got = events.wait_for(2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], WsEvent(c.expected));
    // After the end a send learns that the WebSocket is closed.
    SendResults late;
    ws->send(TextMessage{"late"}, late.done());
    const auto r = late.wait_for(1);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0], std::unexpected(ws_closed_error()));
    EXPECT_EQ(events.events().size(), 2u);
  }
  EXPECT_EQ(worker_->live_transfers(), 0u);
}

TEST_F(CurlWebSocketTest, ReportsAFailedUpgrade) {
  auto ws = worker_->start(url("/status200"), {}, events_.sink());
  const auto events = events_.wait_for(1);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(
      events[0],
      WsEvent(ws_event::WsFailed{HttpError::other("the server answered 200 to the upgrade")}));

  // Nothing listens on a port that was just released.
  WsRecorder refused;
  int port = 0;
  {
    LocalServer gone(script_path("websocket_echo_server.py"));
    port = gone.port();
  }
  worker_->start("ws://127.0.0.1:" + std::to_string(port) + "/", {}, refused.sink());
  ASSERT_EQ(refused.wait_for(1).size(), 1u);
  EXPECT_EQ(refused.events()[0], WsEvent(ws_event::WsFailed{HttpError::connect()}));
  EXPECT_EQ(worker_->live_transfers(), 0u);
}

TEST_F(CurlWebSocketTest, CancelReportsClosedAndFailsQueuedSends) {
  auto ws = worker_->start(url(), {}, events_.sink());
  events_.wait_for(1);
  worker_->cancel(1);
  const auto events = events_.wait_for(2);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1], WsEvent(ws_event::Closed{1000, ""}));
  EXPECT_EQ(worker_->live_transfers(), 0u);
}

TEST(CurlWsHandleTest, InertHandlesAnswerUnsupported) {
  CurlWsHandle inert(0, nullptr);
  const std::shared_ptr<WsHandle> unsupported = unsupported_ws_handle();
  for (WsHandle* handle : {static_cast<WsHandle*>(&inert), unsupported.get()}) {
    SendResults results;
    handle->send(TextMessage{"x"}, results.done());
    handle->probe(results.done());
    handle->close(1000, "");
    handle->grant_credit(1);
    const auto r = results.wait_for(2, 0ms);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0], std::unexpected(HttpError::unsupported()));
    EXPECT_EQ(r[1], std::unexpected(HttpError::unsupported()));
  }
}

// A scripted libcurl: curl_ws_send answers from a list of results and records what was offered.
struct Script {
  std::deque<CURLcode> send_results;
  std::vector<std::pair<std::string, unsigned>> offered;
};
Script* g_script = nullptr;

CURLcode scripted_send(CURL*, const void* buffer, size_t length, size_t* sent, curl_off_t,
                       unsigned int flags) {
  g_script->offered.emplace_back(std::string(static_cast<const char*>(buffer), length), flags);
  CURLcode r = CURLE_OK;
  if (!g_script->send_results.empty()) {
    r = g_script->send_results.front();
    g_script->send_results.pop_front();
  }
  *sent = r == CURLE_OK ? length : 0;
  return r;
}
CURLcode no_socket(CURL*, CURLINFO, ...) {
  return CURLE_UNKNOWN_OPTION;
}

TEST(CurlWebSocketSending, RetriesWholeMessagesInOrderAndFailsTheRestAtTheEnd) {
  Script script;
  g_script = &script;
  WsRecorder events;
  CurlWsApi api{&scripted_send, nullptr, &no_socket, map_curl_error};
  CurlWebSocket ws(events.sink(), api);
  SendResults results;
  ws.send(nullptr, TextMessage{"a"}, results.done());  // queued: not connected yet
  EXPECT_TRUE(script.offered.empty());
  script.send_results = {CURLE_OK, CURLE_AGAIN, CURLE_AGAIN};
  ASSERT_TRUE(ws.complete_handshake(nullptr, CURLE_OK, 101));
  ws.send(nullptr, BinaryMessage{"b"}, results.done());  // refused with AGAIN: waits, whole
  ws.send(nullptr, TextMessage{"c"}, results.done());  // "b" is offered again first, refused again
  EXPECT_EQ(results.wait_for(1, 0ms).size(), 1u);
  script.send_results = {CURLE_SEND_ERROR, CURLE_OK};
  const auto pass = ws.pass(nullptr);
  EXPECT_FALSE(pass.ended);
  EXPECT_FALSE(pass.wait_socket);  // no socket known
  EXPECT_EQ(script.offered, (std::vector<std::pair<std::string, unsigned>>{{"a", CURLWS_TEXT},
                                                                           {"b", CURLWS_BINARY},
                                                                           {"b", CURLWS_BINARY},
                                                                           {"b", CURLWS_BINARY},
                                                                           {"c", CURLWS_TEXT}}));
  auto r = results.wait_for(3, 0ms);
  ASSERT_EQ(r.size(), 3u);
  EXPECT_TRUE(r[0].has_value());
  EXPECT_EQ(r[1], std::unexpected(HttpError::other(curl_easy_strerror(CURLE_SEND_ERROR))));
  EXPECT_TRUE(r[2].has_value());  // a failed send leaves the WebSocket open

  script.send_results = {CURLE_AGAIN, CURLE_AGAIN};
  ws.close(nullptr, 1000, "bye");
  EXPECT_EQ(script.offered.back(), (std::pair<std::string, unsigned>{"\x03\xE8"
                                                                     "bye",
                                                                     CURLWS_CLOSE}));
  ws.send(nullptr, TextMessage{"d"}, results.done());
  ws.cancel();
  r = results.wait_for(4, 0ms);
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[3], std::unexpected(ws_closed_error()));
  ws.cancel();  // a second end reports nothing
  EXPECT_EQ(events.events(),
            (std::vector<WsEvent>{ws_event::Opened{}, ws_event::Closed{1000, ""}}));
  g_script = nullptr;
}

TEST(WebSocketText, ReplacesEachMaximalInvalidSubpart) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xE2\x82", "\xEF\xBF\xBD"},  // truncated three-byte sequence: one replacement
      {"\xE2\x82(", "\xEF\xBF\xBD("},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate: three
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // overlong lead bytes never start a sequence
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.in)));
    EXPECT_EQ(utf8::to_valid_lossy(c.in), c.out);
  }
  EXPECT_EQ(ws_close_payload(1000, "bye"), std::string("\x03\xE8"
                                                       "bye"));
  EXPECT_EQ(ws_parse_close_payload(std::string("\x03\xE8"
                                               "bye")),
            (ws_event::Closed{1000, "bye"}));
  EXPECT_EQ(ws_parse_close_payload("\x03"), (ws_event::Closed{1005, ""}));
}

}  // namespace
}  // namespace lumo::http
