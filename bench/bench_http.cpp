// Cost of the HTTP client against a local server: many small GETs over one kept-alive connection
// and one large body. The peer is plain libcurl in the same process: the same library the
// transport opens, one easy handle kept across transfers (so its connection stays alive too),
// against the same 127.0.0.1 server. Each iteration makes one transfer of each, alternately, so
// both see the same machine. "vs_libcurl" is our time per transfer divided by libcurl's (1 means
// the client adds nothing to libcurl's own cost).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <dlfcn.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "blocking_wait.hpp"
#include "loopback_server.hpp"
#include "lumo/http/client.hpp"

namespace {

using lumo::http::testing::LoopbackServer;
using lumo::http::testing::ServerConnection;
using lumo::http::testing::ServerRequest;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLargeSize = 32u * 1024 * 1024;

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

// libcurl opened the way the transport opens it (the same names in the same order), with the few
// functions a plain GET needs.
struct PlainCurl {
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_perform) easy_perform = nullptr;
  decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
  CURL* easy = nullptr;

  static PlainCurl* get() {
    static std::optional<PlainCurl> loaded = load();
    return loaded ? &*loaded : nullptr;
  }

  static std::optional<PlainCurl> load() {
    void* lib = nullptr;
    for (const char* name : {"libcurl.so.4", "libcurl-gnutls.so.4", "libcurl.so"}) {
      lib = dlopen(name, RTLD_NOW);
      if (lib != nullptr) break;
    }
    if (lib == nullptr) return std::nullopt;
    PlainCurl c;
    auto global_init =
        reinterpret_cast<decltype(&curl_global_init)>(dlsym(lib, "curl_global_init"));
    c.easy_init = reinterpret_cast<decltype(c.easy_init)>(dlsym(lib, "curl_easy_init"));
    c.easy_setopt = reinterpret_cast<decltype(c.easy_setopt)>(dlsym(lib, "curl_easy_setopt"));
    c.easy_perform = reinterpret_cast<decltype(c.easy_perform)>(dlsym(lib, "curl_easy_perform"));
    c.easy_getinfo = reinterpret_cast<decltype(c.easy_getinfo)>(dlsym(lib, "curl_easy_getinfo"));
    if (global_init == nullptr || c.easy_init == nullptr || c.easy_setopt == nullptr ||
        c.easy_perform == nullptr || c.easy_getinfo == nullptr ||
        global_init(CURL_GLOBAL_ALL) != 0) {
      return std::nullopt;
    }
    c.easy = c.easy_init();
    if (c.easy == nullptr) return std::nullopt;
    return c;
  }

  struct Sink {
    PlainCurl* curl;
    std::string body;
    bool sized = false;
  };

  // Gathers the body, reserving the announced length on the first piece as a careful caller would.
  static std::size_t append(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    if (!sink->sized) {
      sink->sized = true;
      curl_off_t length = -1;
      if (sink->curl->easy_getinfo(sink->curl->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
              CURLE_OK &&
          length > 0) {
        sink->body.reserve(static_cast<std::size_t>(length));
      }
    }
    sink->body.append(data, size * count);
    return size * count;
  }

  // One GET on the kept handle; the body is gathered into a string as the client gathers it.
  std::optional<std::string> fetch(const std::string& url) {
    Sink sink{this, {}, false};
    easy_setopt(easy, CURLOPT_URL, url.c_str());
    easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    easy_setopt(easy, CURLOPT_WRITEFUNCTION, &PlainCurl::append);
    easy_setopt(easy, CURLOPT_WRITEDATA, &sink);
    if (easy_perform(easy) != CURLE_OK) return std::nullopt;
    long status = 0;
    easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) return std::nullopt;
    return std::move(sink.body);
  }
};

struct Totals {
  double ours = 0;
  double peer = 0;
};

// One transfer by the client, then one by plain libcurl, in the order given; false on a failure.
bool transfer_pair(const std::string& url, std::size_t size, bool ours_first, Totals& totals) {
  PlainCurl* peer = PlainCurl::get();
  bool ok = true;
  auto ours = [&] {
    const auto started = Clock::now();
    lumo::http::ResponseHandle h = client().send(lumo::http::HttpRequest(url));
    auto r = wait(h);
    totals.ours += std::chrono::duration<double>(Clock::now() - started).count();
    ok = ok && r && r->body.size() == size;
  };
  auto plain = [&] {
    const auto started = Clock::now();
    std::optional<std::string> body = peer->fetch(url);
    totals.peer += std::chrono::duration<double>(Clock::now() - started).count();
    ok = ok && body && body->size() == size;
  };
  if (ours_first) {
    ours();
    plain();
  } else {
    plain();
    ours();
  }
  return ok;
}

void report(benchmark::State& state, const Totals& totals) {
  const auto n = static_cast<double>(state.iterations());
  state.counters["us_per_transfer"] = totals.ours / n * 1e6;
  state.counters["libcurl_us_per_transfer"] = totals.peer / n * 1e6;
  state.counters["vs_libcurl"] = totals.ours / totals.peer;
}

void run_pairs(benchmark::State& state, const std::string& url, std::size_t size) {
  if (PlainCurl::get() == nullptr) {
    state.SkipWithError("libcurl could not be opened");
    return;
  }
  // One untimed pair first: both open their connection and the client starts its worker.
  Totals totals;
  if (!transfer_pair(url, size, true, totals)) {
    state.SkipWithError("GET failed");
    return;
  }
  totals = {};
  bool ours_first = true;
  for (auto _ : state) {
    if (!transfer_pair(url, size, ours_first, totals)) {
      state.SkipWithError("GET failed");
      return;
    }
    ours_first = !ours_first;
  }
  report(state, totals);
}

void BM_SmallGets(benchmark::State& state) {
  run_pairs(state, server().url("/small"), 64);
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_SmallGets)->UseRealTime();

void BM_LargeBody(benchmark::State& state) {
  run_pairs(state, server().url("/large"), kLargeSize);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * kLargeSize));
}
BENCHMARK(BM_LargeBody)->UseRealTime()->Iterations(6)->Unit(benchmark::kMillisecond);

}  // namespace
