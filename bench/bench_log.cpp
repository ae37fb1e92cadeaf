// Cost of a log call whose level is disabled (it sits on hot paths) and of formatting one enabled
// line.
#include <benchmark/benchmark.h>

#include "lumo/base/log.hpp"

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

void BM_FormatLine(benchmark::State& state) {
  for (auto _ : state) {
    auto line =
        lumo::log::format_line(lumo::log::Level::Warn, "lumo_core::frames", "cannot read frames");
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_FormatLine);

}  // namespace
