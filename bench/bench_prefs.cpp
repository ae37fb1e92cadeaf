// What a preference write costs the thread that makes it: a direct set (read, write, two fsyncs and
// a rename before it returns) against a queued one (set_later: the writer thread saves, coalescing
// what is queued meanwhile). `saves` counts the store files written per set; `x_set` is the queued
// write's time divided by the direct one's (below 1 is cheaper for the caller). The store lives in
// a fresh folder in the working directory, on a real disk: fsync on a RAM file system costs
// nothing.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "lumo/prefs/file.hpp"

namespace {

namespace fs = std::filesystem;
using namespace lumo::prefs;

// A private store folder for the whole run.
const fs::path& store_dir() {
  static const fs::path dir = [] {
    std::string pattern = (fs::current_path() / "lumo-bench-prefs-XXXXXX").string();
    fs::path made = ::mkdtemp(pattern.data());
    ::setenv("LUMO_PREFS_DIR", made.c_str(), 1);
    ::setenv("LUMO_APP_ID", "org.example.Bench", 1);
    return made;
  }();
  return dir;
}

double g_direct_ns = 0;

void BM_SetDirect(benchmark::State& state) {
  (void)store_dir();
  const std::uint64_t saves = file::saves_written();
  std::int64_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(file::set("bench.key", std::to_string(++n)));
  }
  state.counters["saves"] = benchmark::Counter(static_cast<double>(file::saves_written() - saves),
                                               benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SetDirect)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SetLater(benchmark::State& state) {
  (void)store_dir();
  const std::uint64_t saves = file::saves_written();
  std::int64_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(file::set_later("bench.key", std::to_string(++n)));
  }
  file::flush();  // after the timed loop: the writer's work is not the caller's
  state.counters["saves"] = benchmark::Counter(static_cast<double>(file::saves_written() - saves),
                                               benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SetLater)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Reports the ratio against the direct write measured just before, then removes the store.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> copy = runs;
    for (Run& run : copy) {
      const double ns = run.GetAdjustedRealTime();
      if (run.run_name.function_name == "BM_SetDirect") g_direct_ns = ns;
      if (run.run_name.function_name == "BM_SetLater" && g_direct_ns > 0) {
        run.counters["x_set"] = benchmark::Counter(ns / g_direct_ns);
      }
    }
    ConsoleReporter::ReportRuns(copy);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  file::flush();
  std::error_code ignored;
  fs::remove_all(store_dir(), ignored);
  return 0;
}
