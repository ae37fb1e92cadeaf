// The server's front door: configuration from the environment, the token, request lines, and a
// real listener served over TCP with a runner that counts the steps it is given.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "lumo/base/format.hpp"
#include "lumo/script/host.hpp"
#include "script_driver.hpp"

namespace lumo::script {
namespace {

using testing::LineClient;

TEST(ServerConfig, PortAcceptsOnlyDecimalDigitsWithAnOptionalPlus) {
  struct Case {
    std::string_view text;
    std::optional<std::uint16_t> port;
  };
  const Case cases[] = {
      {"8080", 8080}, {"+8080", 8080}, {"0", 0},  {"65535", 65535}, {"65536", {}},       {"-1", {}},
      {"80a", {}},    {"", {}},        {"+", {}}, {" 80", {}},      {"99999999999", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_port(c.text), c.port);
  }
}

TEST(ServerConfig, BothVariablesMustBeSetAndTheTokenNotEmpty) {
  EXPECT_FALSE(config_from_env(nullptr, "t"));
  EXPECT_FALSE(config_from_env("7000", nullptr));
  EXPECT_FALSE(config_from_env("7000", ""));
  EXPECT_FALSE(config_from_env("70x0", "t"));
  EXPECT_FALSE(config_from_env("7000", "\xff"));
  const std::optional<ServerConfig> config = config_from_env("+7000", "secret");
  ASSERT_TRUE(config);
  EXPECT_EQ(config->port, 7000);
  EXPECT_EQ(config->token, "secret");
}

TEST(ServerConfig, TokensCompareByEveryByte) {
  EXPECT_TRUE(tokens_equal("secret", "secret"));
  EXPECT_FALSE(tokens_equal("secreT", "secret"));
  EXPECT_FALSE(tokens_equal("secret", "secret2"));
  EXPECT_FALSE(tokens_equal("", "secret"));
  EXPECT_FALSE(tokens_equal(std::string("sec\0et", 6), "secret"));
}

// The step runner of these tests: counts the steps and answers success.
struct CountingRunner {
  std::shared_ptr<std::atomic<int>> count = std::make_shared<std::atomic<int>>(0);
  StepRunner runner() const {
    return [count = count](const Step&) {
      ++*count;
      return Reply::success();
    };
  }
};

std::string request(std::string_view token, std::string_view step) {
  return "{\"token\":\"" + std::string(token) + "\",\"step\":" + std::string(step) + "}";
}

TEST(AnswerLine, RefusesBeforeTheStepRuns) {
  ServerConfig config;
  config.token = "tok";
  CountingRunner counting;
  struct Case {
    std::string line;
    std::string reply;
  };
  const Case cases[] = {
      {request("bad", R"({"op":"wait_idle"})"),
       R"({"ok":false,"error":"bad token","retryable":false,"screenshot_unsupported":false})"},
      {"\xc3\x28",
       R"({"ok":false,"error":"bad request: request line is not UTF-8","retryable":false,"screenshot_unsupported":false})"},
      {request("tok", R"({"op":"memory_watch","interval_ms":99})"),
       R"({"ok":false,"error":"memory_watch interval must be 0 or 100..60000 ms","retryable":false,"screenshot_unsupported":false})"},
      {request("tok", R"({"op":"memory_watch","interval_ms":60001})"),
       R"({"ok":false,"error":"memory_watch interval must be 0 or 100..60000 ms","retryable":false,"screenshot_unsupported":false})"},
      {request("tok", R"({"op":"memory_watch","interval_ms":0})"),
       R"({"ok":true,"retryable":false,"screenshot_unsupported":false})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(answer_line(c.line, config, counting.runner()).to_line(), c.reply + "\n");
  }
  for (std::string_view malformed : {"", "   ", "\r", "not json", "{\"token\":\"tok\"}",
                                     R"({"token":"bad","step":{"op":"nope"}})"}) {
    SCOPED_TRACE(malformed);
    const Reply reply = answer_line(malformed, config, counting.runner());
    ASSERT_TRUE(reply.error);
    EXPECT_TRUE(reply.error->starts_with("bad request: ")) << *reply.error;
  }
  EXPECT_EQ(*counting.count, 0);
  EXPECT_TRUE(answer_line(request("tok", R"({"op":"wait_idle"})"), config, counting.runner()).ok);
  EXPECT_EQ(*counting.count, 1);
}

// A server on its own thread at a port the system picks; it runs for the rest of the process.
std::uint16_t start_server(ServerConfig config, StepRunner runner) {
  auto bound = std::make_shared<std::promise<std::uint16_t>>();
  std::future<std::uint16_t> port = bound->get_future();
  std::thread([config = std::move(config), runner = std::move(runner), bound] {
    serve_script_connections(config, runner, [bound](std::uint16_t p) { bound->set_value(p); });
  }).detach();
  return port.get();
}

ServerConfig fast_config() {
  ServerConfig config;
  config.token = "tok";
  config.first_bind_delay = std::chrono::milliseconds(0);
  return config;
}

TEST(ScriptServer, AnswersEachLineOfAConnectionInOrder) {
  CountingRunner counting;
  const std::uint16_t port = start_server(fast_config(), counting.runner());
  std::optional<LineClient> client = LineClient::connect(port);
  ASSERT_TRUE(client);
  const std::string ok = request("tok", R"({"op":"wait_idle"})");
  ASSERT_TRUE(client->send_raw(ok + "\n" + request("no", R"({"op":"wait_idle"})") + "\n" + ok));
  EXPECT_EQ(client->read_line(), R"({"ok":true,"retryable":false,"screenshot_unsupported":false})");
  EXPECT_EQ(client->read_line(),
            R"({"ok":false,"error":"bad token","retryable":false,"screenshot_unsupported":false})");
  // The last line has no line feed: it is answered once the stream ends... or here, not yet.
  ASSERT_TRUE(client->send_raw("\n"));
  EXPECT_EQ(client->read_line(), R"({"ok":true,"retryable":false,"screenshot_unsupported":false})");
  EXPECT_EQ(*counting.count, 2);
}

// Past the token, a line over the limit is skipped to its line feed and refused; the driver goes
// on.
TEST(ScriptServer, OverlongAndNonTextLinesAreAnsweredAndTheConnectionGoesOn) {
  CountingRunner counting;
  ServerConfig config = fast_config();
  config.max_line_bytes = 1000;
  const std::uint16_t port = start_server(config, counting.runner());
  std::optional<LineClient> client = LineClient::connect(port);
  ASSERT_TRUE(client);
  ASSERT_TRUE(client->send_raw(request("tok", R"({"op":"wait_idle"})") + "\n"));
  EXPECT_EQ(client->read_line(), R"({"ok":true,"retryable":false,"screenshot_unsupported":false})");
  ASSERT_TRUE(client->send_raw(std::string(100000, '{') + "\n"));
  EXPECT_EQ(
      client->read_line(),
      R"({"ok":false,"error":"bad request: line longer than 1000 bytes","retryable":false,"screenshot_unsupported":false})");
  ASSERT_TRUE(client->send_raw("\x80\x80\n" + request("tok", R"({"op":"wait_idle"})") + "\n"));
  EXPECT_TRUE(client->read_line()->find("not UTF-8") != std::string::npos);
  EXPECT_EQ(client->read_line(), R"({"ok":true,"retryable":false,"screenshot_unsupported":false})");
  EXPECT_EQ(*counting.count, 2);
}

// Before the token a line is kept up to the limit and no further: a connection whose line passes
// it is told so and closed at once, long before its deadline, whether it stops there or keeps
// sending. A line of exactly the limit still admits a driver, and the gate goes on serving.
TEST(ScriptServer, ALineBeforeTheTokenPastItsLimitClosesTheConnection) {
  CountingRunner counting;
  ServerConfig config = fast_config();
  config.auth_deadline = std::chrono::minutes(10);
  const std::size_t limit = first_line_limit(config);
  const std::uint16_t port = start_server(config, counting.runner());
  const std::string ok = R"({"ok":true,"retryable":false,"screenshot_unsupported":false})";

  // Leading white space is trimmed, so spaces make a request exactly as long as the limit.
  const std::string step = request("tok", R"({"op":"wait_idle"})");
  std::optional<LineClient> at_limit = LineClient::connect(port);
  ASSERT_TRUE(at_limit);
  ASSERT_TRUE(at_limit->send_raw(std::string(limit - step.size(), ' ') + step));
  ASSERT_TRUE(at_limit->send_raw("\n"));
  EXPECT_EQ(at_limit->read_line(), ok);
  at_limit.reset();

  std::optional<LineClient> past = LineClient::connect(port);
  ASSERT_TRUE(past);
  ASSERT_TRUE(past->send_raw(std::string(limit + 1, ' ')));
  EXPECT_EQ(past->read_line(),
            lumo::format(R"({{"ok":false,"error":"bad request: line longer than {} bytes",)"
                         R"("retryable":false,"screenshot_unsupported":false}})",
                         limit));
  EXPECT_TRUE(past->closed_by_peer(std::chrono::seconds(30)));

  // A flood with no line feed, larger than any line after the token may be: the send may fail
  // once the gate has closed the connection.
  std::optional<LineClient> flood = LineClient::connect(port);
  ASSERT_TRUE(flood);
  (void)flood->send_raw(std::string(4 << 20, '{'));
  EXPECT_TRUE(flood->ends_within(std::chrono::seconds(30)));

  std::optional<LineClient> driver = LineClient::connect(port);
  ASSERT_TRUE(driver);
  ASSERT_TRUE(driver->send_raw(step + "\n"));
  EXPECT_EQ(driver->read_line(), ok);
  EXPECT_EQ(*counting.count, 2);
}

// The limit before the token grows with the token: a long token that a driver's JSON writer
// escapes byte by byte still fits, with its first step.
TEST(ScriptServer, ALongTokenWrittenWithEscapesFitsTheLineBeforeTheToken) {
  CountingRunner counting;
  ServerConfig config = fast_config();
  config.token = std::string(4000, '\x01');
  const std::uint16_t port = start_server(config, counting.runner());
  const std::string line =
      nlohmann::json{{"token", config.token}, {"step", {{"op", "wait_idle"}}}}.dump();
  ASSERT_GT(line.size(), config.first_step_bytes);
  std::optional<LineClient> driver = LineClient::connect(port);
  ASSERT_TRUE(driver);
  ASSERT_TRUE(driver->send_raw(line + "\n"));
  EXPECT_EQ(driver->read_line(), R"({"ok":true,"retryable":false,"screenshot_unsupported":false})");
  EXPECT_EQ(*counting.count, 1);
}

// With every place at the gate taken by silent connections, the newcomer is the one closed: the
// oldest, a driver that has not sent its token yet, keeps its place and is served.
TEST(ScriptServer, WhenTheGateIsFullTheNewestConnectionIsClosed) {
  CountingRunner counting;
  ServerConfig config = fast_config();
  config.auth_deadline = std::chrono::minutes(10);
  config.max_waiting = 4;
  const std::uint16_t port = start_server(config, counting.runner());
  std::vector<LineClient> waiting;
  for (std::size_t i = 0; i < config.max_waiting; ++i) {
    std::optional<LineClient> client = LineClient::connect(port);
    ASSERT_TRUE(client);
    waiting.push_back(std::move(*client));
  }
  // The gate accepts in the order of connection, so this one finds every place taken.
  std::optional<LineClient> newest = LineClient::connect(port);
  ASSERT_TRUE(newest);
  EXPECT_TRUE(newest->closed_by_peer(std::chrono::seconds(30)));
  for (std::size_t i = 0; i < waiting.size(); ++i) {
    EXPECT_FALSE(waiting[i].closed_by_peer(std::chrono::milliseconds(0)))
        << "waiting client " << i << " lost its place";
  }
  const std::string step = request("tok", R"({"op":"wait_idle"})") + "\n";
  const std::string ok = R"({"ok":true,"retryable":false,"screenshot_unsupported":false})";
  ASSERT_TRUE(waiting.front().send_raw(step));
  EXPECT_EQ(waiting.front().read_line(), ok);
  // The admitted driver left the gate: a place is free for the next newcomer.
  waiting.erase(waiting.begin());
  std::optional<LineClient> next = LineClient::connect(port);
  ASSERT_TRUE(next);
  ASSERT_TRUE(next->send_raw(step));
  EXPECT_EQ(next->read_line(), ok);
  EXPECT_EQ(*counting.count, 2);
}

TEST(ScriptServer, SecondClientWaitsUntilTheFirstHasGone) {
  CountingRunner counting;
  const std::uint16_t port = start_server(fast_config(), counting.runner());
  const std::string step = request("tok", R"({"op":"wait_idle"})") + "\n";
  std::optional<LineClient> first = LineClient::connect(port);
  ASSERT_TRUE(first);
  ASSERT_TRUE(first->send_raw(step));
  ASSERT_TRUE(first->read_line());
  std::optional<LineClient> second = LineClient::connect(port);  // waits in the backlog
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->send_raw(step));
  // The server is still with the first client: its next request is answered, the second's is not.
  ASSERT_TRUE(first->send_raw(step));
  ASSERT_TRUE(first->read_line());
  EXPECT_EQ(*counting.count, 2);
  first.reset();
  EXPECT_EQ(second->read_line(), R"({"ok":true,"retryable":false,"screenshot_unsupported":false})");
  EXPECT_EQ(*counting.count, 3);
}

// Clients without the token that would hold the one connection slot: each is closed at the
// connection's deadline, and the client waiting behind it is served.
TEST(ScriptServer, ClientsWithoutTheTokenLoseTheConnectionAtItsDeadline) {
  enum class Holder : std::uint8_t { Silent, Trickling, WrongToken, HalfLine };
  for (const Holder holder :
       {Holder::Silent, Holder::Trickling, Holder::WrongToken, Holder::HalfLine}) {
    SCOPED_TRACE(static_cast<int>(holder));
    CountingRunner counting;
    ServerConfig config = fast_config();
    config.auth_deadline = std::chrono::milliseconds(300);
    const std::uint16_t port = start_server(config, counting.runner());
    std::optional<LineClient> holding = LineClient::connect(port);
    ASSERT_TRUE(holding);
    std::optional<LineClient> next = LineClient::connect(port);
    ASSERT_TRUE(next);
    ASSERT_TRUE(next->send_raw(request("tok", R"({"op":"wait_idle"})") + "\n"));
    // The feeders pace a hostile client's input (a byte or a refused line every 20 ms); nothing is
    // decided by time: the result is the waiting client's reply, read below.
    std::atomic<bool> stop{false};
    std::thread feeder;
    switch (holder) {
      case Holder::Silent: break;
      case Holder::Trickling:
        // One byte at a time, never a whole line: every read gets a byte well within any per-read
        // limit.
        feeder = std::thread([&] {
          while (!stop && holding->send_raw("{")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        });
        break;
      case Holder::WrongToken:
        feeder = std::thread([&] {
          while (!stop && holding->send_raw(request("bad", R"({"op":"wait_idle"})") + "\n")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
        });
        break;
      case Holder::HalfLine:
        ASSERT_TRUE(holding->send_raw(R"({"token":"tok","step":{"op":)"));
        break;
    }
    EXPECT_EQ(next->read_line(), R"({"ok":true,"retryable":false,"screenshot_unsupported":false})");
    stop = true;
    if (feeder.joinable()) feeder.join();
    EXPECT_EQ(*counting.count, 1) << "only the waiting client's step ran";
  }
}

// Twenty clients that connected first and never show the token (silent, or stuck in the middle
// of a line) do not stand in line before a driver: its first reply comes while every one of them
// is still open, that is before the first of their deadlines has passed. In line one after the
// other, the driver would wait for all twenty deadlines.
TEST(ScriptServer, IdleClientsWithoutTheTokenNeverDelayADriver) {
  CountingRunner counting;
  const std::uint16_t port = start_server(fast_config(), counting.runner());
  std::vector<LineClient> idle;
  for (int i = 0; i < 20; ++i) {
    std::optional<LineClient> client = LineClient::connect(port);
    ASSERT_TRUE(client);
    if (i % 4 == 3) {
      ASSERT_TRUE(client->send_raw(R"({"token":"tok","step":{"op":)"));
    }
    idle.push_back(std::move(*client));
  }
  std::optional<LineClient> driver = LineClient::connect(port);
  ASSERT_TRUE(driver);
  ASSERT_TRUE(driver->send_raw(request("tok", R"({"op":"wait_idle"})") + "\n"));
  EXPECT_EQ(driver->read_line(), R"({"ok":true,"retryable":false,"screenshot_unsupported":false})");
  for (std::size_t i = 0; i < idle.size(); ++i) {
    EXPECT_FALSE(idle[i].closed_by_peer(std::chrono::milliseconds(0)))
        << "idle client " << i << " already reached its deadline";
  }
  // The driver keeps the served slot; it is served again at once, idle clients or not.
  ASSERT_TRUE(driver->send_raw(request("tok", R"({"op":"wait_idle"})") + "\n"));
  EXPECT_EQ(driver->read_line(), R"({"ok":true,"retryable":false,"screenshot_unsupported":false})");
  EXPECT_EQ(*counting.count, 2);
}

// A client that shows the token after refused lines is admitted with the rest of what it sent,
// and a wrong-token client behind it is answered while the first is being served.
TEST(ScriptServer, RefusedLinesAreAnsweredAtTheGateWhileADriverIsServed) {
  CountingRunner counting;
  const std::uint16_t port = start_server(fast_config(), counting.runner());
  const std::string ok = request("tok", R"({"op":"wait_idle"})");
  std::optional<LineClient> driver = LineClient::connect(port);
  ASSERT_TRUE(driver);
  ASSERT_TRUE(driver->send_raw("\r\n" + ok + "\n" + ok + "\n"));
  EXPECT_TRUE(driver->read_line()->starts_with(R"({"ok":false,"error":"bad request: )"));
  EXPECT_EQ(driver->read_line(), R"({"ok":true,"retryable":false,"screenshot_unsupported":false})");
  EXPECT_EQ(driver->read_line(), R"({"ok":true,"retryable":false,"screenshot_unsupported":false})");
  std::optional<LineClient> stranger = LineClient::connect(port);
  ASSERT_TRUE(stranger);
  ASSERT_TRUE(stranger->send_raw(request("bad", R"({"op":"wait_idle"})") + "\n"));
  EXPECT_EQ(stranger->read_line(),
            R"({"ok":false,"error":"bad token","retryable":false,"screenshot_unsupported":false})");
  EXPECT_EQ(*counting.count, 2);
}

// Once a line has carried the token the connection keeps no deadline: a driver may think.
TEST(ScriptServer, AnAuthenticatedConnectionOutlivesTheDeadline) {
  CountingRunner counting;
  ServerConfig config = fast_config();
  config.auth_deadline = std::chrono::milliseconds(200);
  const std::uint16_t port = start_server(config, counting.runner());
  std::optional<LineClient> driver = LineClient::connect(port);
  ASSERT_TRUE(driver);
  const std::string step = request("tok", R"({"op":"wait_idle"})") + "\n";
  ASSERT_TRUE(driver->send_raw(step));
  ASSERT_TRUE(driver->read_line());
  // A second server with the same deadline, connected later, shows when the deadline has surely
  // passed for the first connection too.
  const std::uint16_t witness_port = start_server(config, counting.runner());
  std::optional<LineClient> witness = LineClient::connect(witness_port);
  ASSERT_TRUE(witness);
  ASSERT_TRUE(witness->closed_by_peer(std::chrono::seconds(30)));
  ASSERT_TRUE(driver->send_raw(step));
  EXPECT_EQ(driver->read_line(), R"({"ok":true,"retryable":false,"screenshot_unsupported":false})");
  EXPECT_EQ(*counting.count, 2);
}

// A client that sends requests and never reads the replies: once the socket buffers are full, a
// reply cannot be written whole within the write deadline, the connection is closed and the next
// client is served.
TEST(ScriptServer, AClientThatNeverReadsLosesTheConnectionAtTheWriteDeadline) {
  ServerConfig config = fast_config();
  config.write_deadline = std::chrono::milliseconds(300);
  std::atomic<int> count = 0;
  const std::uint16_t port = start_server(config, [&count](const Step&) {
    ++count;
    return Reply::failure(std::string(1 << 20, 'x'), false);
  });
  std::optional<LineClient> deaf = LineClient::connect(port);
  ASSERT_TRUE(deaf);
  std::string requests;
  for (int i = 0; i < 64; ++i) requests += request("tok", R"({"op":"wait_idle"})") + "\n";
  ASSERT_TRUE(deaf->send_raw(requests));
  std::optional<LineClient> next = LineClient::connect(port);
  ASSERT_TRUE(next);
  ASSERT_TRUE(next->send_raw(request("tok", R"({"op":"wait_idle"})") + "\n"));
  const std::optional<std::string> reply = next->read_line();
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->starts_with(R"({"ok":false,"error":"xxx)")) << reply->substr(0, 80);
  EXPECT_GT(reply->size(), 1U << 20);
  EXPECT_LT(count.load(), 64) << "the deaf client's later requests were never run";
}

TEST(ScriptServer, BusyPortIsRetriedThenGivenUp) {
  // Hold a port, then let the server try it with a short deadline: it gives up and returns.
  const std::uint16_t port = start_server(fast_config(), CountingRunner{}.runner());
  ServerConfig config = fast_config();
  config.port = port;
  config.bind_retry = std::chrono::milliseconds(10);
  config.bind_deadline = std::chrono::milliseconds(100);
  bool bound = false;
  serve_script_connections(config, CountingRunner{}.runner(), [&](std::uint16_t) { bound = true; });
  EXPECT_FALSE(bound);
}

}  // namespace
}  // namespace lumo::script
