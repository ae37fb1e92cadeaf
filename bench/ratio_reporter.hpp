#pragma once
// A console reporter that prints one case's time over its peer's (or, given several pairs, each
// pair's) as a counter on whichever of the two runs last, so a benchmark program reports the ratio
// of the same run beside the two figures.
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

struct RatioPair {
  std::string ours;     // function name of our case
  std::string peer;     // function name of the case it is compared with
  std::string counter;  // name of the printed ratio
  bool cpu_time = false;
};

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  explicit RatioReporter(RatioPair pair) : pairs_{std::move(pair)} {}
  explicit RatioReporter(std::vector<RatioPair> pairs) : pairs_(std::move(pairs)) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> copy = runs;
    for (Run& run : copy) {
      // With repetitions each repetition pairs with the peer's of the same index, and the mean
      // and median with the peer's; a ratio of spreads means nothing and is left out.
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate && run.aggregate_name != "mean" && run.aggregate_name != "median") continue;
      // Cases with arguments pair by them too ("BM_Ours/fr:1" with "BM_Peer/fr:1").
      const std::string key =
          run.run_name.args +
          (aggregate ? run.aggregate_name : "#" + std::to_string(run.repetition_index));
      const std::string& name = run.run_name.function_name;
      for (std::size_t i = 0; i < pairs_.size(); ++i) {
        const RatioPair& pair = pairs_[i];
        if (name != pair.ours && name != pair.peer) continue;
        const double ns = pair.cpu_time ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
        if (name == pair.ours) ours_ns_[{i, key}] = ns;
        if (name == pair.peer) peer_ns_[{i, key}] = ns;
        auto ours = ours_ns_.find({i, key});
        auto peer = peer_ns_.find({i, key});
        if (ours != ours_ns_.end() && peer != peer_ns_.end() && ours->second > 0 &&
            peer->second > 0) {
          run.counters[pair.counter] = benchmark::Counter(ours->second / peer->second);
        }
      }
    }
    ConsoleReporter::ReportRuns(copy);
  }

 private:
  std::vector<RatioPair> pairs_;
  // Keyed by the pair's index and the arguments with the repetition ("#0", "#1", ...) or the
  // aggregate ("mean", "median").
  std::map<std::pair<std::size_t, std::string>, double> ours_ns_;
  std::map<std::pair<std::size_t, std::string>, double> peer_ns_;
};

// Runs the program's benchmarks with a ratio reporter; the exit status of a benchmark main.
inline int run_with_ratio(int argc, char** argv, RatioPair pair) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::move(pair));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

// The same with several pairs, each printing its own ratio.
inline int run_with_ratios(int argc, char** argv, std::vector<RatioPair> pairs) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter(std::move(pairs));
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}

}  // namespace lumo::bench
