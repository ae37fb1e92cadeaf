// The shared JSON reader against nlohmann-json's DOM parse, in the same process, on chart documents
// of about 25 KB (the demo document), 250 KB and 1 MB. "warm" parses the same text over and over,
// so the allocator hands back the memory of the previous tree; "cold" trims the heap (malloc_trim)
// before each parse, so the tree's pages are faulted in afresh, as on the first read of a document.
// LumoDocument is the compact tree the chart reader walks (parse_document); LumoValue the tree of
// Values the automation protocol reads (parse). Each runs after its nlohmann peer and reports
// `x_nlohmann`: its time per parse divided by the peer's (below 1 is faster).

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>

#include "lumo/base/json_reader.hpp"

namespace {

// A chart document of `rows` daily rows in the shape the quote service sends (and the demo files
// keep): a meta object, the timestamps and five price columns.
std::string chart_document(int rows) {
  std::string out = R"({"chart":{"error":null,"result":[{"meta":{"currency":"USD","symbol":"DIA",)"
                    R"("exchangeName":"PCX","shortName":"SPDR Dow Jones Industrial Average ETF",)"
                    R"("regularMarketPrice":452.34,"chartPreviousClose":449.1,"priceHint":2,)"
                    R"("regularMarketDayHigh":455.2,"regularMarketDayLow":448.8,)"
                    R"("regularMarketVolume":2871400},"timestamp":[)";
  std::uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(seed >> 33);
  };
  for (int i = 0; i < rows; ++i) {
    if (i > 0) out += ',';
    out += std::to_string(std::int64_t{1700000000} + std::int64_t{i} * 86400);
  }
  out += R"(],"indicators":{"quote":[{)";
  const char* columns[] = {"open", "high", "low", "close", "volume"};
  for (int c = 0; c < 5; ++c) {
    if (c > 0) out += ',';
    out += '"';
    out += columns[c];
    out += "\":[";
    for (int i = 0; i < rows; ++i) {
      if (i > 0) out += ',';
      if (c == 4) {
        out += std::to_string(1000000 + next() % 5000000);
      } else if (next() % 97 == 0) {
        out += "null";
      } else {
        std::uint32_t cents = 40000 + next() % 8000;
        out += std::to_string(cents / 100);
        out += '.';
        out += std::to_string(cents % 100);
      }
    }
    out += ']';
  }
  out += "}]}}]}}";
  return out;
}

std::string demo_document() {
  std::ifstream in(TICKORA_DEMO_DOCUMENT, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The three documents, by size class.
const std::string& document(int size_class) {
  static const std::string docs[] = {demo_document(), chart_document(5400), chart_document(21600)};
  return docs[size_class];
}

enum class Mode : std::uint8_t { Warm, Cold };

// Mean seconds per parse of each nlohmann run, by mode and size class.
std::map<std::pair<Mode, int>, double>& peer_means() {
  static std::map<std::pair<Mode, int>, double> means;
  return means;
}

template <class Parse>
double run(benchmark::State& state, Mode mode, Parse parse) {
  const std::string& text = document(static_cast<int>(state.range(0)));
  double total = 0;
  std::int64_t count = 0;
  for (auto _ : state) {
    if (mode == Mode::Cold) malloc_trim(0);
    auto start = std::chrono::steady_clock::now();
    auto tree = parse(text);
    benchmark::DoNotOptimize(tree);
    auto stop = std::chrono::steady_clock::now();
    double seconds = std::chrono::duration<double>(stop - start).count();
    state.SetIterationTime(seconds);
    total += seconds;
    ++count;
  }
  state.SetBytesProcessed(count * static_cast<std::int64_t>(text.size()));
  state.counters["kB"] = static_cast<double>(text.size()) / 1000.0;
  return count > 0 ? total / static_cast<double>(count) : 0;
}

void BM_Nlohmann(benchmark::State& state, Mode mode) {
  double mean =
      run(state, mode, [](const std::string& text) { return nlohmann::json::parse(text); });
  peer_means()[{mode, static_cast<int>(state.range(0))}] = mean;
}

void BM_Lumo(benchmark::State& state, Mode mode) {
  double mean = run(state, mode, [](const std::string& text) { return lumo::json::parse(text); });
  auto peer = peer_means().find({mode, static_cast<int>(state.range(0))});
  if (peer != peer_means().end() && peer->second > 0)
    state.counters["x_nlohmann"] = mean / peer->second;
}

void BM_LumoDocument(benchmark::State& state, Mode mode) {
  double mean =
      run(state, mode, [](const std::string& text) { return lumo::json::parse_document(text); });
  auto peer = peer_means().find({mode, static_cast<int>(state.range(0))});
  if (peer != peer_means().end() && peer->second > 0)
    state.counters["x_nlohmann"] = mean / peer->second;
}

// Registered in pairs, nlohmann first, so that each lumo run finds its peer's figure.
void register_all() {
  for (Mode mode : {Mode::Warm, Mode::Cold}) {
    const char* suffix = mode == Mode::Warm ? "warm" : "cold";
    for (int size = 0; size < 3; ++size) {
      benchmark::RegisterBenchmark((std::string("Nlohmann/") + suffix).c_str(), BM_Nlohmann, mode)
          ->Arg(size)
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((std::string("LumoDocument/") + suffix).c_str(), BM_LumoDocument,
                                   mode)
          ->Arg(size)
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark((std::string("LumoValue/") + suffix).c_str(), BM_Lumo, mode)
          ->Arg(size)
          ->UseManualTime()
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

const int kRegistered = (register_all(), 0);

}  // namespace
