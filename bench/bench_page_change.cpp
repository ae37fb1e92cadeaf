// A page change in the built program against the number of tracked symbols: the store holds 12,
// 100 or 1 000 symbols (every one with generated data, TICKORA_MOCK=1), and each iteration opens
// a symbol's page in the sidebar and goes back to the watchlist, each time until the program is
// idle again and has painted the page, driven through its automation host. The time is per page
// change (half an iteration), to the painted frame (read back with one pixel sample, which
// captures the window); `to_idle_ms` is the part until the program was idle, before the frame;
// `x_over_12` is the time's ratio to the 12-symbol case of the same run, which runs first.
// Needs a display:
//   xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session build/release/bench/bench_page_change
// `TICKORA_BENCH_PROGRAM=<path>` runs another build of the program instead of the one built beside
// the benchmark (a copy kept from before a change, to compare the two).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "lumo/testing/process.hpp"
#include "lumo/testing/temp_dir.hpp"
#include "script_driver.hpp"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Clock = std::chrono::steady_clock;
using lumo::script::testing::LineClient;

// "SPY" and n - 1 made-up tickers ("QAAAA", "QBAAA", ...).
std::string symbol_list(int n) {
  std::string out = "SPY";
  for (int i = 0; i + 1 < n; ++i) {
    out += ",Q";
    for (int v = i, k = 0; k < 4; ++k, v /= 26) out += static_cast<char>('A' + v % 26);
  }
  return out;
}

std::string program_path() {
  const char* other = std::getenv("TICKORA_BENCH_PROGRAM");
  return other != nullptr && *other != '\0' ? std::string(other) : std::string(TICKORA_BIN);
}

// The program started on a store of `n` symbols, driven over its automation host.
class Program {
 public:
  explicit Program(const fs::path& dir)
      : port_(lumo::script::testing::free_port()),
        child_({program_path()},
               {"TICKORA_MOCK=1", "LUMO_LOCALE=en", "LUMO_PREFS_DIR=" + dir.string(),
                "LUMO_APP_ID=dev.tickora.PageBench", "LUMOSCRIPT_PORT=" + std::to_string(port_),
                "LUMOSCRIPT_TOKEN=bench"},
               lumo::testing::Child::Errors::IntoOutput) {}

  bool start() {
    const auto deadline = Clock::now() + std::chrono::minutes(5);
    while (!client_ && Clock::now() < deadline) {
      client_ = LineClient::connect(port_);
      if (!client_) (void)child_.read_line(std::chrono::milliseconds(50));
    }
    if (!client_) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
      if (step({{"op", "wait_idle"}}).value("ok", false)) return true;
    }
    return false;
  }

  json step(const json& s) {
    const json request = {{"token", "bench"}, {"step", s}};
    if (!client_->send_raw(request.dump() + "\n")) return json::object();
    return json::parse(client_->read_line(std::chrono::minutes(10)).value_or("{}"));
  }

  // Opens the route and waits until the program is idle; false when either step failed.
  bool open(const std::string& route) {
    const bool navigated = step({{"op", "navigate"}, {"route", route}}).value("ok", false);
    return step({{"op", "wait_idle"}}).value("ok", false) && navigated;
  }

  // Waits until the window has painted a frame since this call, and reads one of its pixels
  // (any colour passes): what a person sees is there. The read costs a capture of the window.
  bool painted() {
    return step({{"op", "sample_pixel"},
                 {"id", "nav"},
                 {"x", 0.5},
                 {"y", 0.5},
                 {"color", "#000000"},
                 {"tolerance", 255}})
        .value("ok", false);
  }

 private:
  std::uint16_t port_;
  lumo::testing::Child child_;
  std::optional<LineClient> client_;
};

std::map<int, double>& seconds_per_change() {
  static std::map<int, double> table;
  return table;
}

void BM_PageChange(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  lumo::testing::TempDir dir("page_bench");
  std::ofstream(dir.path() / "dev.tickora.PageBench.store", std::ios::binary)
      << "tickora.symbols=" << symbol_list(n) << "\n";
  Program program(dir.path());
  if (!program.start() || !program.open("watchlist")) {
    state.SkipWithError("the program did not start");
    return;
  }
  if (!program.painted()) {
    state.SkipWithError("the program painted no frame");
    return;
  }
  double total = 0, to_idle = 0;
  for (auto _ : state) {
    // Each page change ends with the frame that shows the page painted; the time until the
    // program was idle, before that frame, is counted on its own.
    const auto start = Clock::now();
    bool ok = program.open("SPY");
    const auto idle_1 = Clock::now();
    ok = ok && program.painted();
    const auto middle = Clock::now();
    ok = ok && program.open("watchlist");
    const auto idle_2 = Clock::now();
    ok = ok && program.painted();
    const auto end = Clock::now();
    if (!ok) {
      state.SkipWithError("a page change failed");
      return;
    }
    const double took = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(took / 2);
    total += took / 2;
    to_idle += (std::chrono::duration<double>(idle_1 - start).count() +
                std::chrono::duration<double>(idle_2 - middle).count()) /
               2;
  }
  const double mean = total / static_cast<double>(state.iterations());
  seconds_per_change()[n] = mean;
  state.counters["symbols"] = n;
  state.counters["to_idle_ms"] = 1000 * to_idle / static_cast<double>(state.iterations());
  if (auto base = seconds_per_change().find(12); base != seconds_per_change().end() && n != 12) {
    state.counters["x_over_12"] = mean / base->second;
  }
}
BENCHMARK(BM_PageChange)
    ->Arg(12)
    ->Arg(100)
    ->Arg(1000)
    ->UseManualTime()
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
