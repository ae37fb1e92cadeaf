// The text measurement cache on its hit path: the chart engine asks for the same labels on every
// frame, so a hit must cost a key built into a reused buffer and a hash look-up, no allocation.
// Its floor in the same run is exactly that: the same key (text, size, family, style, weight)
// written into a reused string and looked up in a std::unordered_map of the same labels.
#include <benchmark/benchmark.h>

#include <atomic>
#include <charconv>
#include <cstdlib>
#include <new>
#include <string>
#include <unordered_map>

#include "lumo/core/app/text_measure.hpp"
#include "lumo/core/core_state.hpp"
#include "lumo/core/node_tree.hpp"
#include "lumo/core/testing/recording_shell.hpp"
#include "ratio_reporter.hpp"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept {
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}

namespace lumo::core {
namespace {

void BM_MeasureHit(benchmark::State& state) {
  auto widgets = std::make_shared<testing::RendererLog>();
  auto shell = std::make_shared<testing::ShellLog>();
  shell->metrics = TextMetrics{{0, 0, 20, 10}, {20, 12}, 9, 7};
  auto tree = std::make_unique<NodeTree>(std::make_unique<testing::RecordingRenderer>(widgets),
                                         widgets->make_widget("root"), 800, 600);
  tree->set_shell(std::make_unique<testing::RecordingShell>(shell, *widgets));
  install_tree(std::move(tree));
  const text_measure::Estimate estimate = [](std::string_view, double, const text_measure::Font&) {
    return TextMetrics{};
  };
  const text_measure::Font font{std::string("Inter"), 0, 3};
  const char* labels[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "184.20", "185.00", "Volume"};
  for (const char* label : labels) (void)text_measure::measure_text(label, 12, font, estimate);
  const std::uint64_t before = g_allocations.load();
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(text_measure::measure_text(labels[i++ % 8], 12, font, estimate));
  }
  state.counters["allocs_per_hit"] = benchmark::Counter(
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
  (void)uninstall_tree();
}
BENCHMARK(BM_MeasureHit);

void BM_MeasureHitFloor(benchmark::State& state) {
  const char* labels[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "184.20", "185.00", "Volume"};
  const std::string family = "Inter";
  std::unordered_map<std::string, TextMetrics> cache;
  std::string key;
  auto make_key = [&](std::string_view text, double size) {
    key.clear();
    key.append(text);
    key.push_back('\x1f');
    char number[32];
    auto end = std::to_chars(number, number + sizeof number, size).ptr;
    key.append(number, end);
    key.push_back('\x1f');
    key.append(family);
    key.push_back(static_cast<char>(0));
    key.push_back(static_cast<char>(3));
  };
  for (const char* label : labels) {
    make_key(label, 12);
    cache.emplace(key, TextMetrics{{0, 0, 20, 10}, {20, 12}, 9, 7});
  }
  const std::uint64_t before = g_allocations.load();
  std::size_t i = 0;
  for (auto _ : state) {
    make_key(labels[i++ % 8], 12);
    auto it = cache.find(key);
    benchmark::DoNotOptimize(it->second);
  }
  state.counters["allocs_per_hit"] = benchmark::Counter(
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_MeasureHitFloor);

}  // namespace
}  // namespace lumo::core

int main(int argc, char** argv) {
  return lumo::bench::run_with_ratio(argc, argv,
                                     {"BM_MeasureHit", "BM_MeasureHitFloor", "x_over_floor"});
}
