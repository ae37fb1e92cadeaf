#pragma once
// Ratios of a benchmark program's cases, reported in the output its runner asked for.
//
// A ratio is one case's time over its peer's (or, given several pairs, each pair's), put as a
// counter on whichever of the two runs last, so a benchmark program reports the ratio of the same
// run beside the two figures:
//
//   int main(int argc, char** argv) {
//     return lumo::bench::run_with_ratio(argc, argv, {"BM_Ours", "BM_Peer", "x_ours_over_peer"});
//   }
//
// The runs, ratios included, go to the display in the format --benchmark_format names (console,
// json or csv) and, with --benchmark_out=<file>, to that file in --benchmark_out_format's (json
// unless named): `Reporting` takes these options over from the library, so that a program that
// runs its cases in several batches (RunSpecifiedBenchmarks more than once) still writes one
// document holding every run.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lumo::bench {

using Run = benchmark::BenchmarkReporter::Run;

struct RatioPair {
  std::string ours;     // function name of our case
  std::string peer;     // function name of the case it is compared with
  std::string counter;  // name of the printed ratio
  bool cpu_time = false;
  // A counter each side's time is divided by first (say "frames": a ratio per frame); empty: none.
  std::string per;
};

// Puts the ratio counters on the runs as they come.
class Ratios {
 public:
  explicit Ratios(std::vector<RatioPair> pairs) : pairs_(std::move(pairs)) {}

  void add_to(std::vector<Run>& runs) {
    for (Run& run : runs) {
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
        double ns = pair.cpu_time ? run.GetAdjustedCPUTime() : run.GetAdjustedRealTime();
        if (!pair.per.empty()) {
          auto per = run.counters.find(pair.per);
          if (per == run.counters.end() || per->second.value <= 0) continue;
          ns /= per->second.value;
        }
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
  }

 private:
  std::vector<RatioPair> pairs_;
  // Keyed by the pair's index and the arguments with the repetition ("#0", "#1", ...) or the
  // aggregate ("mean", "median").
  std::map<std::pair<std::size_t, std::string>, double> ours_ns_;
  std::map<std::pair<std::size_t, std::string>, double> peer_ns_;
};

// The reporter of a format name ("console", "json", "csv"); none for another name.
inline std::unique_ptr<benchmark::BenchmarkReporter> reporter_for(std::string_view format,
                                                                  bool display) {
  if (format == "json") return std::make_unique<benchmark::JSONReporter>();
  if (format == "csv") {
    // Deprecated by the library, yet still a format its runners may ask for.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return std::make_unique<benchmark::CSVReporter>();
#pragma GCC diagnostic pop
  }
  if (format == "console") {
    // Colours only on a terminal, as the library's own display does.
    const bool colour = display && ::isatty(STDOUT_FILENO) != 0;
    return std::make_unique<benchmark::ConsoleReporter>(
        colour ? benchmark::ConsoleReporter::OO_ColorTabular
               : benchmark::ConsoleReporter::OO_Tabular);
  }
  return nullptr;
}

// The program's reporting: takes the output options out of argv (and the environment, where the
// library also reads them) before benchmark::Initialize sees them, hands the library a reporter
// that gathers the runs (`display()`, for every RunSpecifiedBenchmarks call) and, at `finish()`,
// writes every run to the display and the file in the formats asked for. A console display prints
// each run as it ends.
class Reporting {
 public:
  using Transform = std::function<void(std::vector<Run>&)>;

  Reporting(int& argc, char** argv, Transform transform = {})
      : gatherer_(*this), transform_(std::move(transform)) {
    take_env("BENCHMARK_FORMAT", format_);
    take_env("BENCHMARK_OUT", out_);
    take_env("BENCHMARK_OUT_FORMAT", out_format_);
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
      const std::string_view arg = argv[i];
      if (!take_flag(arg, "--benchmark_format=", format_) &&
          !take_flag(arg, "--benchmark_out=", out_) &&
          !take_flag(arg, "--benchmark_out_format=", out_format_)) {
        argv[kept++] = argv[i];
      }
    }
    argc = kept;
    argv[argc] = nullptr;
    display_ = reporter_for(format_, true);
    if (!display_) bad_format("--benchmark_format", format_);
    if (!out_.empty() && !reporter_for(out_format_, false)) {
      bad_format("--benchmark_out_format", out_format_);
    }
  }

  // The reporter to run the cases with.
  [[nodiscard]] benchmark::BenchmarkReporter* display() { return &gatherer_; }

  // Writes what the runs left to write; the exit status of a benchmark main (1 when the output
  // file could not be written).
  int finish() {
    if (format_ == "console") {
      if (name_width_) display_->Finalize();
    } else {
      write_all(*display_);
    }
    if (out_.empty()) return 0;
    std::ofstream file(out_);
    if (!file) {
      std::cerr << "invalid file name: '" << out_ << "'\n";
      return 1;
    }
    std::unique_ptr<benchmark::BenchmarkReporter> reporter = reporter_for(out_format_, false);
    reporter->SetOutputStream(&file);
    reporter->SetErrorStream(&file);
    write_all(*reporter);
    file.close();
    return file ? 0 : 1;
  }

 private:
  // Gathers the runs of every RunSpecifiedBenchmarks call; a console display sees them at once.
  class Gatherer : public benchmark::BenchmarkReporter {
   public:
    explicit Gatherer(Reporting& owner) : owner_(owner) {}
    bool ReportContext(const Context& context) override {
      const bool first = !owner_.name_width_;
      const std::size_t before = owner_.name_width_.value_or(0);
      owner_.name_width_ = std::max(before, context.name_field_width);
      if (owner_.format_ != "console") return true;
      // A later batch's header again only when its names need wider columns.
      if (!first && context.name_field_width <= before) return true;
      return owner_.display_->ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override {
      std::vector<Run> copy = runs;
      if (owner_.transform_) owner_.transform_(copy);
      if (owner_.format_ == "console") owner_.display_->ReportRuns(copy);
      owner_.runs_.insert(owner_.runs_.end(), copy.begin(), copy.end());
    }
    void Finalize() override {}

   private:
    Reporting& owner_;
  };

  static void take_env(const char* name, std::string& value) {
    if (const char* set = std::getenv(name)) {
      value = set;
      ::unsetenv(name);
    }
  }
  static bool take_flag(std::string_view arg, std::string_view flag, std::string& value) {
    if (!arg.starts_with(flag)) return false;
    value = std::string(arg.substr(flag.size()));
    return true;
  }
  [[noreturn]] static void bad_format(const char* option, const std::string& value) {
    std::cerr << "Unexpected format: '" << value << "' for " << option << "\n";
    std::exit(1);
  }

  void write_all(benchmark::BenchmarkReporter& reporter) {
    benchmark::BenchmarkReporter::Context context;
    context.name_field_width = name_width_.value_or(0);
    (void)reporter.ReportContext(context);
    if (!runs_.empty()) reporter.ReportRuns(runs_);
    reporter.Finalize();
  }

  Gatherer gatherer_;
  Transform transform_;
  std::string format_ = "console";
  std::string out_;
  std::string out_format_ = "json";
  std::unique_ptr<benchmark::BenchmarkReporter> display_;
  std::optional<std::size_t> name_width_;  // of the widest batch seen; none before the first
  std::vector<Run> runs_;
};

// Runs the program's benchmarks with the ratios of `pairs`; the exit status of a benchmark main.
inline int run_with_ratios(int argc, char** argv, std::vector<RatioPair> pairs) {
  auto ratios = std::make_shared<Ratios>(std::move(pairs));
  Reporting reporting(argc, argv, [ratios](std::vector<Run>& runs) { ratios->add_to(runs); });
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks(reporting.display());
  const int status = reporting.finish();
  benchmark::Shutdown();
  return status;
}

// The same with one pair.
inline int run_with_ratio(int argc, char** argv, RatioPair pair) {
  return run_with_ratios(argc, argv, {std::move(pair)});
}

}  // namespace lumo::bench
