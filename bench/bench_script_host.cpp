// The automation host's hot path: one `tap` and its reply over loopback TCP through the server,
// the main-thread hop and the executor, next to the same server echoing a reply without the hop;
// and a looping script held for a given number of seconds, with its steps per second and the
// resident size before and after.
//
// The UI thread is a GLib main loop (the GTK back end's posters) holding a headless element tree
// whose root carries the element id "bench_root" and counts the clicks it receives.
//
// Two ratios, each meaning something else. x_tap_over_echo is the tap's whole cost over the
// server's own floor (a reply made on the server thread, no hop): it is large because the echo
// crosses no thread, while a tap wakes the sleeping main loop, runs there and wakes the server
// again. x_tap_over_hop sets the tap beside a server whose steps make the same hop and do nothing
// there (a job posted to the main loop through the same poster, the server thread waiting for
// it): what the tap costs beyond the crossing of threads that every step of a real client makes.

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <glib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "lumo/core/event_payload.hpp"
#include "lumo/core/testing/tree_harness.hpp"
#include "lumo/core/tree.hpp"
#include "lumo/gtk/main_loop.hpp"
#include "lumo/reactive/posters.hpp"
#include "lumo/script/host.hpp"
#include "ratio_reporter.hpp"

namespace {

using lumo::script::Reply;
using lumo::script::Step;

std::atomic<std::uint64_t> g_clicks{0};

// The UI thread: a default-context main loop with the tree, for the whole process.
void start_ui_thread() {
  static std::once_flag once;
  std::call_once(once, [] {
    lumo::gtk::install_posters();
    std::promise<void> ready;
    std::future<void> started = ready.get_future();
    std::thread([&ready] {
      GMainContext* context = g_main_context_default();
      g_main_context_acquire(context);
      auto* harness = new lumo::core::testing::TreeHarness(800, 600);
      lumo::core::tree::set_element_id(harness->root(), "bench_root");
      lumo::core::tree::add_event_handler(
          harness->root(), lumo::core::make_event_handler([](const lumo::core::EventPayload& p) {
            if (p.is<lumo::core::ev::Clicked>()) ++g_clicks;
          }));
      lumo::core::run_pending_flush();
      lumo::core::tree::relayout();
      ready.set_value();
      GMainLoop* loop = g_main_loop_new(context, FALSE);
      g_main_loop_run(loop);
    }).detach();
    started.wait();
  });
}

// A server on its own thread at a system-chosen port; it lives for the rest of the process.
std::uint16_t start_server(lumo::script::StepRunner runner) {
  lumo::script::ServerConfig config;
  config.token = "bench";
  config.first_bind_delay = std::chrono::milliseconds(0);
  auto bound = std::make_shared<std::promise<std::uint16_t>>();
  std::future<std::uint16_t> port = bound->get_future();
  std::thread([config, runner = std::move(runner), bound] {
    lumo::script::serve_script_connections(config, runner,
                                           [bound](std::uint16_t p) { bound->set_value(p); });
  }).detach();
  return port.get();
}

std::uint16_t hop_port() {
  static const std::uint16_t port = [] {
    start_ui_thread();
    return start_server([](const Step& step) { return lumo::script::run_on_main_thread(step); });
  }();
  return port;
}

std::uint16_t echo_port() {
  static const std::uint16_t port = start_server([](const Step&) {
    Reply reply = Reply::success();
    reply.fast_animations = false;
    return reply;
  });
  return port;
}

// A server whose every step crosses to the UI thread's main loop, does nothing there and comes
// back with a success.
std::uint16_t hop_floor_port() {
  static const std::uint16_t port = [] {
    start_ui_thread();
    return start_server([](const Step&) {
      auto done = std::make_shared<std::promise<void>>();
      std::future<void> crossed = done->get_future();
      lumo::reactive::post_to_main([done] { done->set_value(); });
      crossed.wait();
      Reply reply = Reply::success();
      reply.fast_animations = false;
      return reply;
    });
  }();
  return port;
}

// One blocking client connection.
class Client {
 public:
  explicit Client(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fd_ = -1;
  }
  ~Client() {
    if (fd_ >= 0) ::close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Sends the line and answers the reply line.
  std::string round_trip(const std::string& line) {
    (void)::send(fd_, line.data(), line.size(), MSG_NOSIGNAL);
    std::string reply;
    for (;;) {
      if (auto nl = pending_.find('\n'); nl != std::string::npos) {
        reply = pending_.substr(0, nl);
        pending_.erase(0, nl + 1);
        return reply;
      }
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return {};
      pending_.append(chunk, static_cast<std::size_t>(n));
    }
  }
  [[nodiscard]] bool connected() const { return fd_ >= 0; }

 private:
  int fd_;
  std::string pending_;
};

const std::string kTap = R"({"token":"bench","step":{"op":"tap","id":"bench_root"}})"
                         "\n";

void tap_round_trip(benchmark::State& state, std::uint16_t port) {
  Client client(port);
  if (!client.connected()) {
    state.SkipWithError("no server");
    return;
  }
  for (auto _ : state) {
    const std::string reply = client.round_trip(kTap);
    if (!reply.starts_with(R"({"ok":true)")) {
      state.SkipWithError(reply.c_str());
      return;
    }
  }
}

void BM_TapRoundTrip(benchmark::State& state) {
  tap_round_trip(state, hop_port());
}
BENCHMARK(BM_TapRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_EchoRoundTrip(benchmark::State& state) {
  tap_round_trip(state, echo_port());
}
BENCHMARK(BM_EchoRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_HopRoundTrip(benchmark::State& state) {
  tap_round_trip(state, hop_floor_port());
}
BENCHMARK(BM_HopRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

double resident_mb() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// The argument is the number of seconds the script loops; /60 is the minute, /5 a quick run.
void BM_LoopingScript(benchmark::State& state) {
  const std::vector<std::string> script = {
      kTap,
      R"({"token":"bench","step":{"op":"assert_visible","id":"bench_root"}})"
      "\n",
      R"({"token":"bench","step":{"op":"assert_frame","id":"bench_root","width":800,"height":600}})"
      "\n",
      R"({"token":"bench","step":{"op":"assert_missing","id":"ghost"}})"
      "\n",
      R"({"token":"bench","step":{"op":"wait_idle"}})"
      "\n",
  };
  Client client(hop_port());
  const auto length = std::chrono::seconds(state.range(0));
  double before = 0, after = 0, warm = 0;
  std::uint64_t steps = 0;
  for (auto _ : state) {
    before = resident_mb();
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < length) {
      for (const std::string& line : script) {
        if (!client.round_trip(line).starts_with(R"({"ok":true)")) {
          state.SkipWithError(line.c_str());
          return;
        }
        ++steps;
      }
      if (warm == 0 && std::chrono::steady_clock::now() - start > length / 10) {
        warm = resident_mb();
      }
    }
    after = resident_mb();
  }
  state.counters["steps_per_s"] =
      benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
  state.counters["rss_start_mb"] = before;
  state.counters["rss_warm_mb"] = warm;
  state.counters["rss_end_mb"] = after;
}
BENCHMARK(BM_LoopingScript)
    ->Arg(5)
    ->Arg(60)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return lumo::bench::run_with_ratios(argc, argv,
                                      {{"BM_TapRoundTrip", "BM_EchoRoundTrip", "x_tap_over_echo"},
                                       {"BM_TapRoundTrip", "BM_HopRoundTrip", "x_tap_over_hop"}});
}
