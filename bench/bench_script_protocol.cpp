// Reading one automation request line (the server thread does this for every request) and writing
// the reply line.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>

#include "lumo/script_protocol/request.hpp"
#include "lumo/script_protocol/step.hpp"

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

}  // namespace
