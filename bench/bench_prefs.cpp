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
#include "ratio_reporter.hpp"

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

}  // namespace

// Reports the queued write against the direct one, then removes the store.
int main(int argc, char** argv) {
  const int status =
      lumo::bench::run_with_ratio(argc, argv, {"BM_SetLater", "BM_SetDirect", "x_set"});
  file::flush();
  std::error_code ignored;
  fs::remove_all(store_dir(), ignored);
  return status;
}
