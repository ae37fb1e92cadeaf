#pragma once
// A console reporter that prints one case's time over its peer's as a counter on whichever of the
// two runs last, so a benchmark program reports the ratio of the same run beside the two figures.
//
//   int main(int argc, char** argv) {
//     return lumo::bench::run_with_ratio(argc, argv, {"BM_Ours", "BM_Peer", "x_ours_over_peer"});
//   }

#include <benchmark/benchmark.h>

#include <map>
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
      // With repetitions each repetition pairs with the peer's of the same index, and the mean
      // and median with the peer's; a ratio of spreads means nothing and is left out.
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name != "mean" && run.aggregate_name != "median") continue;
      const std::string key =
          aggregate ? run.aggregate_name : "#" + std::to_string(run.repetition_index);
      const double ns = spec_.cpu_time ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
      const std::string& name = run.run_name.function_name;
      if (name == spec_.ours) ours_ns_[key] = ns;
      if (name == spec_.peer) peer_ns_[key] = ns;
      if (name != spec_.ours && name != spec_.peer) continue;
      auto ours = ours_ns_.find(key);
      auto peer = peer_ns_.find(key);
      if (ours != ours_ns_.end() && peer != peer_ns_.end() && ours->second > 0 &&
          peer->second > 0) {
        run.counters[spec_.counter] = benchmark::Counter(ours->second / peer->second);
      }
    }
    ConsoleReporter::ReportRuns(copy);
  }

 private:
  RatioSpec spec_;
  // Keyed by the repetition ("#0", "#1", ...) or the aggregate ("mean", "median").
  std::map<std::string, double> ours_ns_;
  std::map<std::string, double> peer_ns_;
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
