// Reading one automation request line (the server thread does this for every request) and writing
// the reply line. Peers in the same run: nlohmann-json's DOM parse of the same line (what reading
// it costs before any of the request's checks), and its dump of a JSON value holding the reply's
// fields. Reading a step from a value already parsed has no peer: the fields and checks are ours.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "lumo/script_protocol/request.hpp"
#include "lumo/script_protocol/step.hpp"
#include "ratio_reporter.hpp"

namespace {

using lumo::script::protocol::Reply;
using lumo::script::protocol::Request;
using lumo::script::protocol::Step;

constexpr std::string_view kTapLine =
    R"({"token":"0123456789abcdef","step":{"op":"tap","id":"wl_row:GC%3DF","if_present":true,)"
    R"("repeat":2,"at":[4.5,8],"modifiers":["ctrl","shift"]}})";

constexpr std::string_view kInputLine =
    R"({"token":"0123456789abcdef","step":{"op":"input","id":"manage_add_field","text":"AAPL",)"
    R"("args":{"count":3,"name":"Apple Inc.","nested":{"list":[1,2,3,4,5,6,7,8]}}}})";

void BM_ReadRequestLine(benchmark::State& state, std::string_view line) {
  for (auto _ : state) {
    auto request = Request::from_line(line);
    benchmark::DoNotOptimize(request);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK_CAPTURE(BM_ReadRequestLine, tap, kTapLine);
BENCHMARK_CAPTURE(BM_ReadRequestLine, input_with_args, kInputLine);

void BM_NlohmannParseLine(benchmark::State& state, std::string_view line) {
  for (auto _ : state) {
    auto value = nlohmann::json::parse(line);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
}
BENCHMARK_CAPTURE(BM_NlohmannParseLine, tap, kTapLine);
BENCHMARK_CAPTURE(BM_NlohmannParseLine, input_with_args, kInputLine);

void BM_ReadStepFromValue(benchmark::State& state) {
  nlohmann::json value = nlohmann::json::parse(kTapLine)["step"];
  for (auto _ : state) {
    auto step = Step::from_json_value(value);
    benchmark::DoNotOptimize(step);
  }
}
BENCHMARK(BM_ReadStepFromValue);

void BM_WriteReplyLine(benchmark::State& state) {
  Reply reply = Reply::success();
  reply.fast_animations = false;
  reply.id_evidence = {{"wl_row", lumo::script::protocol::EvidenceClass::Interaction}};
  reply.data = nlohmann::json{{"text", "Apple Inc."}, {"value", 187.25}};
  for (auto _ : state) {
    std::string line = reply.to_line();
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_WriteReplyLine);

void BM_NlohmannDumpReply(benchmark::State& state) {
  const nlohmann::json reply = {{"ok", true},
                                {"fast_animations", false},
                                {"id_evidence", {{"wl_row", "interaction"}}},
                                {"data", {{"text", "Apple Inc."}, {"value", 187.25}}}};
  for (auto _ : state) {
    std::string line = reply.dump();
    line.push_back('\n');
    benchmark::DoNotOptimize(line);
  }
}
BENCHMARK(BM_NlohmannDumpReply);

}  // namespace

int main(int argc, char** argv) {
  return lumo::bench::run_with_ratios(
      argc, argv,
      {{"BM_ReadRequestLine/tap", "BM_NlohmannParseLine/tap", "x_over_nlohmann"},
       {"BM_ReadRequestLine/input_with_args", "BM_NlohmannParseLine/input_with_args",
        "x_over_nlohmann"},
       {"BM_WriteReplyLine", "BM_NlohmannDumpReply", "x_over_nlohmann"}});
}
