// Cost of the HTTP client against a local server: many small GETs over one kept-alive connection
// and one large body, each beside the same transfers made by the curl command-line tool in the same
// run when `curl` is on PATH. The "vs_curl" counter is our time per transfer divided by curl's
// (below 1: faster than curl, whose figure includes starting its process once per batch).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "blocking_wait.hpp"
#include "loopback_server.hpp"
#include "lumo/http/client.hpp"

extern char** environ;

namespace {

using lumo::http::testing::LoopbackServer;
using lumo::http::testing::ServerConnection;
using lumo::http::testing::ServerRequest;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLargeSize = 32u * 1024 * 1024;
constexpr int kCurlBatch = 200;

LoopbackServer& server() {
  static const std::string small(64, 's');
  static const std::string large(kLargeSize, 'L');
  static LoopbackServer s([](const ServerRequest& r, ServerConnection& c) {
    c.respond(200, r.target == "/large" ? large : small);
  });
  return s;
}

lumo::http::HttpClient& client() {
  static lumo::http::HttpClient c = lumo::http::HttpClient::default_client();
  return c;
}

// Blocks until the handle yields; the worker thread wakes this thread.
lumo::http::ResponseHandle::Result wait(lumo::http::ResponseHandle& h) {
  return lumo::http::testing::wait_for(h, std::chrono::minutes(5));
}

std::optional<std::string> find_curl() {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string p(path);
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    std::string candidate = p.substr(start, end - start) + "/curl";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

// Seconds per transfer when curl fetches `url` `count` times in one invocation (one connection), or
// none without curl. Measured once per URL.
std::optional<double> curl_seconds_per_transfer(const std::string& url, int count) {
  static std::map<std::string, std::optional<double>> cache;
  if (auto it = cache.find(url); it != cache.end()) return it->second;
  std::optional<std::string> curl = find_curl();
  std::optional<double> result;
  if (curl) {
    std::vector<std::string> args = {"curl", "-s", "--http1.1"};
    for (int i = 0; i < count; ++i) args.push_back(url);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    auto started = Clock::now();
    if (posix_spawn(&pid, curl->c_str(), &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      waitpid(pid, &status, 0);
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        result = std::chrono::duration<double>(Clock::now() - started).count() / count;
      }
    }
    posix_spawn_file_actions_destroy(&actions);
  }
  cache[url] = result;
  return result;
}

void report(benchmark::State& state, double ours_per_transfer, std::optional<double> curl) {
  state.counters["us_per_transfer"] = ours_per_transfer * 1e6;
  if (curl) {
    state.counters["curl_us_per_transfer"] = *curl * 1e6;
    state.counters["vs_curl"] = ours_per_transfer / *curl;
  }
}

void BM_SmallGets(benchmark::State& state) {
  std::string url = server().url("/small");
  std::optional<double> curl = curl_seconds_per_transfer(url, kCurlBatch);
  double total = 0;
  for (auto _ : state) {
    auto started = Clock::now();
    lumo::http::ResponseHandle h = client().send(lumo::http::HttpRequest(url));
    auto r = wait(h);
    total += std::chrono::duration<double>(Clock::now() - started).count();
    if (!r || r->body.size() != 64) state.SkipWithError("small GET failed");
  }
  report(state, total / static_cast<double>(state.iterations()), curl);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SmallGets)->UseRealTime();

void BM_LargeBody(benchmark::State& state) {
  std::string url = server().url("/large");
  std::optional<double> curl = curl_seconds_per_transfer(url, 3);
  double total = 0;
  for (auto _ : state) {
    auto started = Clock::now();
    lumo::http::ResponseHandle h = client().send(lumo::http::HttpRequest(url));
    auto r = wait(h);
    total += std::chrono::duration<double>(Clock::now() - started).count();
    if (!r || r->body.size() != kLargeSize) state.SkipWithError("large GET failed");
  }
  report(state, total / static_cast<double>(state.iterations()), curl);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kLargeSize));
}
BENCHMARK(BM_LargeBody)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
