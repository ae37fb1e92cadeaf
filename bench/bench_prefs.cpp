// What a preference read and write cost the thread that makes them.
// Reads: a key from an unchanged 1 MiB store (parsed once) against one from a store changed a
// moment ago (parsed again at every read, as every read was before the parsed map was kept);
// `parses` counts the parses per read. Writes: a direct set (read, write, two fsyncs and a rename
// before it returns) against a queued one (set_later: the writer thread saves, coalescing what is
// queued meanwhile). `saves` counts the store files written per set; `x_set` is the queued write's
// time divided by the direct one's (below 1 is cheaper for the caller). The store lives in a fresh
// folder in the working directory, on a real disk: fsync on a RAM file system costs nothing.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdio>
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

// A store of about 1 MiB (2 000 keys of 512 bytes) whose modification time is `age` seconds ago.
void write_big_store(int age) {
  std::string text;
  for (int i = 0; i < 2000; ++i) {
    text += "bench.big." + std::to_string(i) + "=" + std::string(512, 'v') + "\n";
  }
  const fs::path store = store_dir() / "org.example.Bench.store";
  FILE* out = std::fopen(store.c_str(), "w");
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  struct timespec times[2]{};
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= age;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, store.c_str(), times, 0);
}

// One read of a key from an unchanged 1 MiB store: a stat and a look-up in the map parsed once.
void BM_GetUnchanged(benchmark::State& state) {
  write_big_store(60);
  const std::uint64_t parses = file::store_parses();
  for (auto _ : state) benchmark::DoNotOptimize(file::get("bench.big.1999"));
  state.counters["parses"] = benchmark::Counter(static_cast<double>(file::store_parses() - parses),
                                                benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GetUnchanged)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same read of a store changed a moment ago, which is parsed again at every read: what every
// read cost before the parsed map was kept.
void BM_GetJustChanged(benchmark::State& state) {
  write_big_store(0);
  const std::uint64_t parses = file::store_parses();
  for (auto _ : state) benchmark::DoNotOptimize(file::get("bench.big.1999"));
  state.counters["parses"] = benchmark::Counter(static_cast<double>(file::store_parses() - parses),
                                                benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GetJustChanged)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
