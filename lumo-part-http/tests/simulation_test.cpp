/*
 * Checks the simulated transport at three depths: single transfers driven through their handle,
 * then the choice of backend and the slot that carries a result to its poller, then whole client
 * requests. In the transfer tests a sink turns events into short texts, and the test grants
 * credit, moves the virtual clock and compares the list so far. The fixtures share their clock
 * with the simulation, so delays of many seconds cost no real time and each step is repeatable.
 * The last test instead uses the default clock, where the result has to be carried back to the
 * main queue.
 */
#include "lumo/http/simulation.hpp"

#include <gtest/gtest.h>

#include "lumo/http/client.hpp"
#include "lumo/http/curl.hpp"
#include "main_queue.hpp"

namespace lumo::http {
namespace {

using namespace std::chrono_literals;
namespace ev = transfer_event;

// Records a simulated transfer's events as short texts: "head 200 len=3", "body abc", "end", ...
struct Recorder {
  // Shared with the sink rather than owned by the recorder alone, because the fixture's simulation
  // lives longer than a recorder declared inside a test or a loop and may still hold the sink.
  std::shared_ptr<std::vector<std::string>> log = std::make_shared<std::vector<std::string>>();
  TransferEventSink sink() {
    auto l = log;
    return std::make_shared<const std::function<void(TransferEvent)>>([l](TransferEvent e) {
      if (auto* h = std::get_if<ev::Head>(&e)) {
        // An unknown length is logged as "?", so it can't be mistaken for a known length of 0.
        l->push_back("head " + std::to_string(h->head.status) + " len=" +
                     (h->head.content_length ? std::to_string(*h->head.content_length) : "?"));
      } else if (auto* b = std::get_if<ev::Body>(&e)) {
        l->push_back("body " + b->bytes);
      } else if (auto* u = std::get_if<ev::UploadProgress>(&e)) {
        l->push_back("upload " + std::to_string(u->total.value_or(0)) + "/" +
                     std::to_string(u->sent));
      } else if (std::holds_alternative<ev::End>(e)) {
        l->push_back("end");
      } else if (auto* f = std::get_if<ev::Failed>(&e)) {
        l->push_back("failed " + f->error.message());
      }
    });
  }
  const std::vector<std::string>& events() const { return *log; }
};

// Builds a transfer by hand, without the client. The 30 second limit is what
// InactivityTimeOutsAndResponderErrors counts up to with its steps of 29s and 1s, so changing it
// here moves the moment that test expects.
PreparedTransfer prepared(std::string url, std::string method = "GET",
                          PreparedBody body = PreparedNone{}) {
  PreparedTransfer t;
  t.method = std::move(method);
  t.url = std::move(url);
  t.body = std::move(body);
  t.connect_timeout = 30s;
  return t;
}

// Registers one responder per URL ending, so a test chooses a behaviour by its path alone. A URL
// that matches no ending is left for the unhandled request case.
class SimulationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The responder reads fail_after when it is called, not when it is registered, so a test can
    // set a new value before each transfer. Five chunks of one byte make the length 5 and let one
    // credit match one letter.
    sim->add_handler([](std::string_view, std::string_view url) { return url.ends_with("/five"); },
                     [](PreparedTransfer) -> std::expected<SimResponse, HttpError> {
                       SimResponse r;
                       r.body = {"a", "b", "c", "d", "e"};
                       r.fail_after = fail_after;
                       return r;
                     });
    sim->add_handler(
        [](std::string_view, std::string_view url) { return url.ends_with("/status"); },
        [](PreparedTransfer t) -> std::expected<SimResponse, HttpError> {
          SimResponse r;
          // The status comes from the value of the first header, whatever its name; a request
          // without headers gets 200.
          r.status = t.headers.empty() ? 200 : std::stoi(t.headers[0].second);
          // This text is 24 bytes long, which UploadProgressPrecedesTheHead expects as "len=24".
          // It is set for each status, so an empty result must come from the simulation and not
          // from the responder.
          r.body = {"not for HEAD, 204 or 304"};
          return r;
        });
    sim->add_handler([](std::string_view, std::string_view url) { return url.ends_with("/slow"); },
                     [](PreparedTransfer) -> std::expected<SimResponse, HttpError> {
                       SimResponse r;
                       // Longer than the 30s limit set by prepared(), so a transfer to this URL
                       // times out before its head is due.
                       r.delay = 40s;
                       r.body = {"late"};
                       return r;
                     });
    sim->add_handler(
        [](std::string_view, std::string_view url) { return url.ends_with("/refuse"); },
        [](PreparedTransfer) -> std::expected<SimResponse, HttpError> {
          // An error returned in place of a response must reach the sink as a failed event.
          return std::unexpected(HttpError::tls("made up"));
        });
  }

  // Static, so the responder can use it without a capture, but its value also outlives a test.
  // Tests that need the plain "/five" response therefore reset it first, and FailAfter resets it
  // when done.
  static inline std::optional<std::uint64_t> fail_after;
  // Must stay above sim: members are initialised in order of declaration, and the simulation is
  // created with this clock.
  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<Simulation> sim = Simulation::create(clock);
};

// The failure text includes the whole URL, so a test that forgot a handler can see which request
// was made.
TEST_F(SimulationTest, UnhandledRequestFailsFromTheFirstStep) {
  Recorder rec;
  auto handle = sim->start_transfer(prepared("http://nowhere.example/x"), rec.sink());
  EXPECT_TRUE(rec.events().empty()) << "errors come from a step, never from the start";
  clock->run_due();
  EXPECT_EQ(rec.events(),
            std::vector<std::string>{"failed unexpected HTTP request: http://nowhere.example/x"});
}

// The head arrives without credit, while each body chunk uses up one. After the first grant the
// log therefore stops at "body a" until more credit comes, and "end" follows the last chunk
// without needing credit of its own.
TEST_F(SimulationTest, BodyFlowsOnlyAgainstCredit) {
  fail_after.reset();
  Recorder rec;
  auto handle = sim->start_transfer(prepared("http://s/five"), rec.sink());
  clock->run_due();
  EXPECT_EQ(rec.events(), std::vector<std::string>{"head 200 len=5"});
  handle->grant_credit(1);
  clock->run_due();
  EXPECT_EQ(rec.events().back(), "body a");
  EXPECT_EQ(rec.events().size(), 2u) << "one credit, one chunk";
  handle->grant_credit(4294967295u);
  handle->grant_credit(4294967295u);  // saturates instead of wrapping to a small number
  clock->run_due();
  EXPECT_EQ(rec.events(), (std::vector<std::string>{"head 200 len=5", "body a", "body b", "body c",
                                                    "body d", "body e", "end"}));
  // A cancel after the end must add no event, and neither may the 60 seconds that follow, which go
  // past the 30s limit. The seven entries are the head, five chunks and the end.
  handle->cancel();
  clock->advance(60s);
  EXPECT_EQ(rec.events().size(), 7u) << "nothing after the end";
}

// fail_after counts the chunks delivered before the failure. With 0 not even the head arrives;
// with 2 the log stops after "body b"; with 5 the whole body arrives and the failure takes the
// place of "end".
TEST_F(SimulationTest, FailAfter) {
  struct Case {
    std::uint64_t fail_after;
    std::uint32_t credit;
    std::vector<std::string> events;
  };
  const std::string failed = "failed simulated connection failure";
  const Case cases[] = {
      {0, 10, {failed}},
      {2, 10, {"head 200 len=5", "body a", "body b", failed}},
      {2, 2, {"head 200 len=5", "body a", "body b"}},  // the failure waits for the next step
      {5, 10, {"head 200 len=5", "body a", "body b", "body c", "body d", "body e", failed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail_after);
    fail_after = c.fail_after;
    Recorder rec;
    auto handle = sim->start_transfer(prepared("http://s/five"), rec.sink());
    // Lets the head, or the immediate failure of the first case, arrive before credit is given. In
    // that first case the grant goes to a transfer that has already failed and must change
    // nothing.
    clock->run_due();
    handle->grant_credit(c.credit);
    clock->run_due();
    EXPECT_EQ(rec.events(), c.events);
  }
  // The value is static and would otherwise carry over into later tests in the same process.
  fail_after.reset();
}

// The responder supplies a 24 byte body in all three cases, yet the head must report length 0 and
// no body event may appear. No credit is granted, so this also shows that an empty response ends
// without any.
TEST_F(SimulationTest, EmptyBodiesForHeadAnd204And304) {
  struct Case {
    std::string method;
    std::string status;
  };
  for (const Case& c : {Case{"HEAD", "200"}, Case{"GET", "204"}, Case{"GET", "304"}}) {
    SCOPED_TRACE(c.method + " " + c.status);
    Recorder rec;
    auto t = prepared("http://s/status", c.method);
    // The responder takes its status from this header, so the test sets the outcome through the
    // request itself.
    t.headers = {{"X-Status", c.status}};
    auto handle = sim->start_transfer(std::move(t), rec.sink());
    clock->run_due();
    EXPECT_EQ(rec.events(), (std::vector<std::string>{"head " + c.status + " len=0", "end"}));
  }
}

// Runs three transfers side by side on one clock. At 29s the first has only its head, the second
// nothing, and the third has already failed with the responder's own error. At 30s the first two
// time out: waiting for credit counts as inactivity just as waiting for the head does.
TEST_F(SimulationTest, InactivityTimeOutsAndResponderErrors) {
  fail_after.reset();
  Recorder no_credit;
  auto a = sim->start_transfer(prepared("http://s/five"), no_credit.sink());
  Recorder slow;
  auto b = sim->start_transfer(prepared("http://s/slow"), slow.sink());
  Recorder refused;
  auto c = sim->start_transfer(prepared("http://s/refuse"), refused.sink());
  clock->advance(29s);
  EXPECT_EQ(no_credit.events(), std::vector<std::string>{"head 200 len=5"});
  EXPECT_TRUE(slow.events().empty());
  EXPECT_EQ(refused.events(), std::vector<std::string>{"failed TLS failure: made up"});
  clock->advance(1s);
  EXPECT_EQ(no_credit.events().back(), "failed request timed out");
  EXPECT_EQ(slow.events(), std::vector<std::string>{"failed request timed out"});
  // Moves the clock to 50s, past the 40s at which the slow response was due, to show that a
  // transfer that timed out stays silent.
  clock->advance(20s);
  EXPECT_EQ(slow.events().size(), 1u) << "the late head never comes";
}

// The whole 1000 byte body is reported as sent before the head comes. The log stops at the head
// because no credit is granted for the response body.
TEST_F(SimulationTest, UploadProgressPrecedesTheHead) {
  Recorder rec;
  auto handle =
      sim->start_transfer(prepared("http://s/status", "POST",
                                   BytesBody{std::make_shared<const std::string>(1000, 'x')}),
                          rec.sink());
  clock->run_due();
  EXPECT_EQ(rec.events(), (std::vector<std::string>{"upload 1000/1000", "head 200 len=24"}));
}

// Two cancels must give one failure. The 60 seconds afterwards cover both the 30s limit and the
// 40s delay, so neither a time-out nor the late head may be added.
TEST_F(SimulationTest, CancelFailsOnce) {
  Recorder rec;
  auto handle = sim->start_transfer(prepared("http://s/slow"), rec.sink());
  handle->cancel();
  handle->cancel();
  clock->advance(60s);
  EXPECT_EQ(rec.events(), std::vector<std::string>{"failed request cancelled"});
}

// The two half-rate simulations get equal settings and the same calls in the same order, and must
// agree on each one. About 100 failures are expected in 200 calls; the limits of 50 and 150 are
// wide enough to test the rate without fixing the exact sequence.
TEST(SimulationDecide, RatesAndOffline) {
  auto never = Simulation::create(std::make_shared<VirtualClock>());
  SimConfig always_config;
  always_config.failure_rate = 1.0;
  auto always = Simulation::create(std::make_shared<VirtualClock>(), always_config);
  SimConfig half_config;
  half_config.failure_rate = 0.5;
  auto half_a = Simulation::create(std::make_shared<VirtualClock>(), half_config);
  auto half_b = Simulation::create(std::make_shared<VirtualClock>(), half_config);
  SimConfig offline_config;
  offline_config.offline = true;
  auto offline = Simulation::create(std::make_shared<VirtualClock>(), offline_config);
  int half_failures = 0;
  for (int i = 0; i < 200; ++i) {
    EXPECT_FALSE(never->decide("GET", "http://x/"));
    EXPECT_TRUE(always->decide("GET", "http://x/"));
    EXPECT_TRUE(offline->decide("GET", "http://x/"));
    bool a = half_a->decide("GET", "http://x/" + std::to_string(i % 7));
    EXPECT_EQ(a, half_b->decide("GET", "http://x/" + std::to_string(i % 7))) << "deterministic";
    half_failures += a ? 1 : 0;
  }
  EXPECT_GT(half_failures, 50);
  EXPECT_LT(half_failures, 150);
}

// The cell keeps the backend that the first dispatch makes, so a second request through the same
// cell gets the same object even for another host. A route to libcurl carries no clock, while a
// simulated one carries the simulation's clock.
TEST(Dispatch, SimulationTakesEveryRequestAndCurlBackendIsCachedPerClient) {
  auto transport = Transport::create();
  ClientOptions options;
  BackendCell cell;
  TransportRoute curl_a = transport->dispatch(options, cell, "GET", "http://a/");
  TransportRoute curl_b = transport->dispatch(options, cell, "GET", "http://b/");
  EXPECT_NE(std::dynamic_pointer_cast<CurlBackend>(curl_a.backend), nullptr);
  EXPECT_EQ(curl_a.backend, curl_b.backend);
  EXPECT_EQ(curl_a.clock, nullptr);

  auto clock = std::make_shared<VirtualClock>();
  auto first = Simulation::create(clock);
  auto second = Simulation::create(clock);
  std::weak_ptr<Simulation> first_weak = first;
  transport->attach_simulation(first);
  // Leaves the transport as the owner, so the weak pointer can show when the transport lets go.
  first.reset();
  BackendCell fresh;
  // The route is compared as a temporary and not stored: a stored route would keep the first
  // simulation alive and make the expiry check below fail.
  EXPECT_EQ(transport->dispatch(options, fresh, "GET", "http://a/").backend, first_weak.lock());
  transport->attach_simulation(second);
  EXPECT_TRUE(first_weak.expired()) << "attaching a second simulation releases the first";
  // No handler was added for this request, yet it must still go to the simulation and not out to
  // the network.
  TransportRoute sim_route = transport->dispatch(options, fresh, "DELETE", "http://unhandled/");
  EXPECT_EQ(sim_route.backend, second);
  EXPECT_EQ(sim_route.clock, clock);
  EXPECT_EQ(fresh.get(), nullptr) << "no libcurl backend made for simulated requests";
}

// A slot gives its outcome out once: the poll after fill is Ready and later ones are Closed.
// Closing a slot that was never filled must also wake the waiting poller, or it would wait for a
// result that can't come.
TEST(ResponseSlot, PollWakeAndClose) {
  ResponseSlot slot;
  int first = 0, second = 0;
  std::optional<ResponseSlot::Outcome> out;
  EXPECT_EQ(slot.poll(Waker::from([&] { ++first; }), out), ResponseSlot::PollState::Pending);
  EXPECT_EQ(slot.poll(Waker::from([&] { ++second; }), out), ResponseSlot::PollState::Pending);
  slot.fill(std::unexpected(HttpError::connect()));
  EXPECT_EQ(first, 0) << "only the latest waker is kept";
  EXPECT_EQ(second, 1);
  EXPECT_EQ(slot.poll(Waker(), out), ResponseSlot::PollState::Ready);
  EXPECT_EQ(out->error(), HttpError::connect());
  EXPECT_EQ(slot.poll(Waker(), out), ResponseSlot::PollState::Closed);
  EXPECT_EQ(slot.poll(Waker(), out), ResponseSlot::PollState::Closed);

  ResponseSlot closed;
  int woken = 0;
  EXPECT_EQ(closed.poll(Waker::from([&] { ++woken; }), out), ResponseSlot::PollState::Pending);
  closed.close_slot();
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(closed.poll(Waker(), out), ResponseSlot::PollState::Closed);
}

// End to end: a client over a transport with an attached simulation on a virtual clock.
class SimulatedClientTest : public ::testing::Test {
 protected:
  // The simulation has to be attached before a request is sent, since dispatch picks the backend
  // from what the transport holds at that time.
  void SetUp() override {
    transport->attach_simulation(sim);
    sim->add_handler(
        [](std::string_view, std::string_view url) {
          return url.find("/hop/") != std::string_view::npos;
        },
        [](PreparedTransfer t) -> std::expected<SimResponse, HttpError> {
          // Takes the number after the last slash. "/hop/3" gives 3, so the reply points to
          // "/hop/4" and sets the cookie "n=3"; the chain has no end of its own, and only the
          // client's limit can stop it.
          int n = std::stoi(t.url.substr(t.url.rfind('/') + 1));
          SimResponse r;
          r.status = 302;
          r.headers = {{"Location", "/hop/" + std::to_string(n + 1)},
                       {"Set-Cookie", "n=" + std::to_string(n)}};
          return r;
        });
    sim->add_handler([](std::string_view, std::string_view url) { return url.ends_with("/quote"); },
                     [](PreparedTransfer t) -> std::expected<SimResponse, HttpError> {
                       SimResponse r;
                       r.headers = {{"Content-Type", "application/json"}};
                       r.body = {"{\"price\":", "1.5", "}"};
                       r.delay = 2s;
                       // A request that arrives without headers gets 400, so the 200 expected by
                       // the first test also shows that headers reached the responder.
                       if (t.headers.empty()) r.status = 400;
                       return r;
                     });
  }
  // Takes a builder so that a test can add its own options, such as a cookie store, and still use
  // the fixture's transport.
  HttpClient client(HttpClientBuilder b = {}) { return b.with_transport(transport).build(); }
  // Polls before each step of 100ms and once more after the last, so 1s means ten steps and up to
  // eleven polls. Returns as soon as a result is there, or nothing if the time runs out.
  std::optional<ResponseHandle::Result> run(ResponseHandle& h, std::chrono::seconds for_time) {
    for (int i = 0; i < for_time.count() * 10; ++i) {
      if (auto r = h.poll(Waker())) return r;
      clock->advance(100ms);
    }
    return h.poll(Waker());
  }

  std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
  std::shared_ptr<Simulation> sim = Simulation::create(clock);
  std::shared_ptr<Transport> transport = Transport::create();
};

// The response is due at 2s. After 1.9s the poll must find nothing, and the first 100ms step in
// run() then reaches the due time. The three chunks must come back joined, and the header is found
// although the case of its name differs.
TEST_F(SimulatedClientTest, GetsAResponseOnTheVirtualClock) {
  ResponseHandle h = client().send(
      HttpRequest("http://quotes.example/quote").header("User-Agent", "Tickora/0.1.7"));
  clock->advance(1900ms);
  EXPECT_FALSE(h.poll(Waker()).has_value()) << "the response's delay has not passed";
  auto r = run(h, 1s);
  ASSERT_TRUE(r && r->has_value());
  EXPECT_EQ((*r)->status, 200);
  EXPECT_EQ((*r)->body, "{\"price\":1.5}");
  EXPECT_EQ((*r)->url, "http://quotes.example/quote");
  EXPECT_EQ(find_header((*r)->headers, "content-type"), "application/json");
  EXPECT_FALSE((*r)->info.has_value()) << "the simulation sends no metrics";
}

// The request's limit of 1s is shorter than the 2s delay. Nothing may happen at 999ms and the
// time-out must be there at 1000ms, which holds only if the deadline is measured on the virtual
// clock.
TEST_F(SimulatedClientTest, DeadlineRunsOnTheSimulationClock) {
  HttpRequest request("http://quotes.example/quote");
  request.timeout = 1s;
  ResponseHandle h = client().send(request);
  clock->advance(999ms);
  EXPECT_FALSE(h.poll(Waker()).has_value());
  clock->advance(1ms);
  auto r = h.poll(Waker());
  ASSERT_TRUE(r && !r->has_value());
  EXPECT_EQ(r->error().message(), "request timed out");
}

// The client requests hops 0 to 10, which is the first request and ten followed redirects; the
// redirect returned by hop 10 is the eleventh and fails. Its cookie must be stored all the same,
// hence 11 values ending in "n=10".
TEST_F(SimulatedClientTest, EleventhRedirectFailsAndEveryCookieIsStored) {
  struct Jar final : CookieStore {
    std::vector<std::string> values;
    // Sends no cookies back, since the test only looks at what gets stored.
    std::optional<std::string> cookie_header(const Url&) override { return std::nullopt; }
    void store_response_cookies(const Url&, const std::vector<std::string>& v) override {
      values.insert(values.end(), v.begin(), v.end());
    }
  };
  auto jar = std::make_shared<Jar>();
  HttpClientBuilder b;
  b.cookie_jar = jar;
  ResponseHandle h = client(b).send(HttpRequest("http://r.example/hop/0"));
  auto r = run(h, 1s);
  ASSERT_TRUE(r && !r->has_value());
  EXPECT_EQ(r->error().message(), "too many redirects");
  EXPECT_EQ(jar->values.size(), 11u);
  EXPECT_EQ(jar->values.back(), "n=10");
}

// The simulation's error text must pass through the client unchanged, with the query string still
// in the URL.
TEST_F(SimulatedClientTest, UnhandledRequestFails) {
  ResponseHandle h = client().send(HttpRequest("http://other.example/x?y=1"));
  auto r = run(h, 1s);
  ASSERT_TRUE(r && !r->has_value());
  EXPECT_EQ(r->error().message(), "unexpected HTTP request: http://other.example/x?y=1");
}

TEST_F(SimulatedClientTest, DefaultClockDeliversOnItsTimerThread) {
  auto real = Simulation::create();
  real->add_handler([](std::string_view, std::string_view) { return true; },
                    [](PreparedTransfer) -> std::expected<SimResponse, HttpError> {
                      SimResponse r;
                      r.body = {"x", "y"};
                      r.delay = 10ms;
                      return r;
                    });
  auto t = Transport::create();
  t->attach_simulation(real);
  ResponseHandle h = HttpClientBuilder{}.with_transport(t).build().send(HttpRequest("http://any/"));
  std::optional<ResponseHandle::Result> result;
  // The wake may come on another thread, so it only posts the poll to the main queue; this keeps
  // the handle and the result on one thread. Both are captured by reference and must outlive the
  // wait below.
  Waker waker =
      Waker::from([&] { lumo::reactive::post_to_main([&] { result = h.poll(Waker()); }); });
  // The first poll registers the waker. Without it nothing would post the later poll and the wait
  // would run into its limit.
  result = h.poll(waker);
  ASSERT_TRUE(testing::MainQueue::get().run_until([&] { return result.has_value(); }));
  ASSERT_TRUE(result->has_value());
  EXPECT_EQ((*result)->body, "xy");
}

}  // namespace
}  // namespace lumo::http
