#pragma once
// A console reporter that prints one case's time over its peer's as a counter on whichever of the
// two runs last, so a benchmark program reports the ratio of the same run beside the two figures.
//
//   int main(int argc, char** argv) {
//     return lumo::bench::run_with_ratio(argc, argv, {"BM_Ours", "BM_Peer", "x_ours_over_peer"});
//   }

#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

namespace lumo::bench {

struct RatioSpec {
  std::string ours;     // function name of our case
  std::string peer;     // function name of the case it is compared with
  std::string counter;  // name of the printed ratio
  bool cpu_time = false;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(RatioSpec spec) : spec_(std::move(spec)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> copy = runs;
    for (Run& run : copy) {
      const double ns = spec_.cpu_time ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
      const std::string& name = run.run_name.function_name;
      if (name == spec_.ours) ours_ns_ = ns;
      if (name == spec_.peer) peer_ns_ = ns;
      const bool either = name == spec_.ours || name == spec_.peer;
      if (either && ours_ns_ > 0 && peer_ns_ > 0) {
        run.counters[spec_.counter] = benchmark::Counter(ours_ns_ / peer_ns_);
      }
    }
    ConsoleReporter::ReportRuns(copy);
  }

 private:
  RatioSpec spec_;
  double ours_ns_ = 0;
  double peer_ns_ = 0;
};

// Runs the program's benchmarks with a ratio reporter; the exit status of a benchmark main.
inline int run_with_ratio(int argc, char** argv, RatioSpec spec) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::move(spec));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace lumo::bench
