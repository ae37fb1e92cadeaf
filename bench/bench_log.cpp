// Cost of a log call whose level is disabled (it sits on hot paths) and of formatting one enabled
// line, each beside its floor in the same run: the disabled call beside the one relaxed load and
// comparison that any level check costs, the line beside snprintf writing the same text into a
// string of the same size.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "lumo/base/log.hpp"
#include "ratio_reporter.hpp"

namespace {

void BM_DisabledDebugRecord(benchmark::State& state) {
  lumo::log::set_max_level(lumo::log::Level::Info);
  int value = 42;
  for (auto _ : state) {
    lumo::log::debug("lumo_core::tree", "node {} changed", value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_DisabledDebugRecord);

// The floor: a level held in an atomic byte, loaded relaxed and compared, with the value kept alive
// as in the call above.
std::atomic<std::uint8_t> g_level{2};

void BM_DisabledCheckFloor(benchmark::State& state) {
  int value = 42;
  for (auto _ : state) {
    if (g_level.load(std::memory_order_relaxed) >= 4) std::printf("node %d changed\n", value);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_DisabledCheckFloor);

void BM_FormatLine(benchmark::State& state) {
  for (auto _ : state) {
    auto line =
        lumo::log::format_line(lumo::log::Level::Warn, "lumo_core::frames", "cannot read frames");
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_FormatLine);

// The floor: the same line ("WARN  target: message") written by snprintf into a new string.
void BM_FormatLineSnprintf(benchmark::State& state) {
  const char* target = "lumo_core::frames";
  const char* message = "cannot read frames";
  benchmark::DoNotOptimize(target);
  benchmark::DoNotOptimize(message);
  for (auto _ : state) {
    std::string line(64, '\0');
    const int n = std::snprintf(line.data(), line.size(), "%-5s %s: %s", "WARN", target, message);
    line.resize(static_cast<std::size_t>(n));
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_FormatLineSnprintf);

}  // namespace

int main(int argc, char** argv) {
  return lumo::bench::run_with_ratios(
      argc, argv,
      {{"BM_DisabledDebugRecord", "BM_DisabledCheckFloor", "x_over_floor"},
       {"BM_FormatLine", "BM_FormatLineSnprintf", "x_over_snprintf"}});
}
