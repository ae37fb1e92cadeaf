// The reactive runtime on the usual graph shapes. Each benchmark times one write (or one batch of
// writes) followed by the drain that runs what it queued; "allocs" counts heap allocations per
// iteration. Every shape ends in one effect that reads the result; derived values are effects that
// write a signal with set_if_changed; nodes are created in graph order. The memory
// benchmarks report the heap bytes one signal and one effect (node plus edges) cost.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "lumo/reactive/effect.hpp"
#include "lumo/reactive/owner.hpp"
#include "lumo/reactive/runtime.hpp"
#include "lumo/reactive/signal.hpp"

namespace {

// Counted with relaxed atomics: the memory benchmark allocates on a thread of its own.
std::atomic<std::uint64_t> g_allocs = 0;
std::atomic<std::int64_t> g_live_bytes = 0;

}  // namespace

void* operator new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  g_allocs.fetch_add(1, std::memory_order_relaxed);
  g_live_bytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(p)),
                         std::memory_order_relaxed);
  return p;
}
// The counting allocator pairs operator new with malloc and operator delete with free.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  g_live_bytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(p)),
                         std::memory_order_relaxed);
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  operator delete(p);
}

namespace {

using namespace lumo::reactive;
using Sig = Signal<std::int64_t>;

// Builds a graph under its own owner and disposes it at the end.
class Scope {
 public:
  Scope() : owner_(Owner::create()) {}
  ~Scope() {
    Owner::dispose(owner_);
    Runtime::drain();
  }
  template <class F>
  auto build(F&& f) {
    return with_owner(owner_, std::forward<F>(f));
  }

 private:
  OwnerKey owner_;
};

// A derived value: an effect that keeps `to` equal to `from` + 1, written with set_if_changed.
void derive(Sig from, Sig to) {
  Effect::create([from, to] { to.set_if_changed(from.get() + 1); });
}

// The effect at the end of every shape: reads the result.
void sink_effect(Sig result, std::int64_t& sink) {
  Effect::create([result, &sink] { sink += result.get(); });
}

void report(benchmark::State& state, std::uint64_t allocs_before) {
  state.counters["allocs"] = benchmark::Counter(
      static_cast<double>(g_allocs.load() - allocs_before), benchmark::Counter::kAvgIterations);
}

// Times one write of `source` followed by the drain it needs.
void write_and_drain(benchmark::State& state, Sig source, std::int64_t& sink) {
  std::int64_t v = 0;
  std::uint64_t allocs = g_allocs;
  for (auto _ : state) {
    source.set(++v);
    Runtime::drain();
  }
  benchmark::DoNotOptimize(sink);
  report(state, allocs);
}

// deep: a chain of N derived values, s -> d1 -> ... -> dN -> effect.
void BM_Deep(benchmark::State& state) {
  const int steps = static_cast<int>(state.range(0));
  Scope scope;
  std::int64_t sink = 0;
  Sig head = scope.build([&] {
    Sig first = Sig::create(0);
    Sig prev = first;
    for (int i = 0; i < steps; ++i) {
      Sig next = Sig::create(0);
      derive(prev, next);
      prev = next;
    }
    sink_effect(prev, sink);
    return first;
  });
  write_and_drain(state, head, sink);
}
BENCHMARK(BM_Deep)->Arg(1000);

// broad: one signal read by N effects.
void BM_Broad(benchmark::State& state) {
  const int effects = static_cast<int>(state.range(0));
  Scope scope;
  std::int64_t sink = 0;
  Sig source = scope.build([&] {
    Sig s = Sig::create(0);
    for (int i = 0; i < effects; ++i) sink_effect(s, sink);
    return s;
  });
  write_and_drain(state, source, sink);
}
BENCHMARK(BM_Broad)->Arg(1000);

// diamond: s -> a, s -> b, (a, b) -> d -> effect.
void BM_Diamond(benchmark::State& state) {
  Scope scope;
  std::int64_t sink = 0;
  Sig source = scope.build([&] {
    Sig s = Sig::create(0), a = Sig::create(0), b = Sig::create(0), d = Sig::create(0);
    derive(s, a);
    derive(s, b);
    Effect::create([a, b, d] { d.set_if_changed(a.get() + b.get()); });
    sink_effect(d, sink);
    return s;
  });
  write_and_drain(state, source, sink);
}
BENCHMARK(BM_Diamond);

// triangle: s -> a -> b, (s, b) -> d -> effect: the end also reads the source.
void BM_Triangle(benchmark::State& state) {
  Scope scope;
  std::int64_t sink = 0;
  Sig source = scope.build([&] {
    Sig s = Sig::create(0), a = Sig::create(0), b = Sig::create(0), d = Sig::create(0);
    derive(s, a);
    derive(a, b);
    Effect::create([s, b, d] { d.set_if_changed(s.get() + b.get()); });
    sink_effect(d, sink);
    return s;
  });
  write_and_drain(state, source, sink);
}
BENCHMARK(BM_Triangle);

// mux: 100 signals -> one derived sum -> effect; one iteration writes one of the inputs.
void BM_Mux(benchmark::State& state) {
  Scope scope;
  std::int64_t sink = 0;
  std::vector<Sig> inputs = scope.build([&] {
    std::vector<Sig> in;
    for (int i = 0; i < 100; ++i) in.push_back(Sig::create(0));
    Sig sum = Sig::create(0);
    Effect::create([in, sum] {
      std::int64_t total = 0;
      for (const Sig& s : in) total += s.get();
      sum.set_if_changed(total);
    });
    sink_effect(sum, sink);
    return in;
  });
  std::int64_t v = 0;
  std::size_t i = 0;
  std::uint64_t allocs = g_allocs;
  for (auto _ : state) {
    inputs[i++ % inputs.size()].set(++v);
    Runtime::drain();
  }
  benchmark::DoNotOptimize(sink);
  report(state, allocs);
}
BENCHMARK(BM_Mux);

// repeated: one effect reads one signal 100 times per run.
void BM_Repeated(benchmark::State& state) {
  Scope scope;
  std::int64_t sink = 0;
  Sig source = scope.build([&] {
    Sig s = Sig::create(0);
    Effect::create([s, &sink] {
      for (int i = 0; i < 100; ++i) sink += s.get();
    });
    return s;
  });
  write_and_drain(state, source, sink);
}
BENCHMARK(BM_Repeated);

// unstable: an effect whose second read depends on the first (a or b by the parity of s); every
// write flips the branch.
void BM_Unstable(benchmark::State& state) {
  Scope scope;
  std::int64_t sink = 0;
  Sig source = scope.build([&] {
    Sig s = Sig::create(0), a = Sig::create(1), b = Sig::create(2);
    Effect::create([s, a, b, &sink] { sink += (s.get() % 2 == 0) ? a.get() : b.get(); });
    return s;
  });
  write_and_drain(state, source, sink);
}
BENCHMARK(BM_Unstable);

// avoidable: s -> sign (set_if_changed) -> effect; the sign does not change, so the equality
// check stops the propagation before the effect.
void BM_Avoidable(benchmark::State& state) {
  Scope scope;
  std::int64_t sink = 0;
  Sig source = scope.build([&] {
    Sig s = Sig::create(0), sign = Sig::create(0);
    Effect::create([s, sign] { sign.set_if_changed(s.get() >= 0 ? 1 : -1); });
    sink_effect(sign, sink);
    return s;
  });
  write_and_drain(state, source, sink);
}
BENCHMARK(BM_Avoidable);

// cellx: N layers of four cells, each derived from the previous layer's
// (a' = b, b' = a - c, c' = b + d, d' = c), then one effect reading the last layer; one iteration
// writes the first layer in a batch, whose end drains. Nothing per layer grows with the depth (the
// drain is a loop, its lists keep their storage: no allocation per iteration); what does grow is
// the graph's memory (eight node slots, four value cells, four effects with their closures in one
// block each, edges kept in the nodes: "bytes_per_layer" counts the blocks), which past a few
// thousand layers no longer fits the caches. Each closure captures the handles it uses, as a
// program would write it: two or three 32-byte handles.
void BM_Cellx(benchmark::State& state) {
  const int layers = static_cast<int>(state.range(0));
  Scope scope;
  std::int64_t sink = 0;
  struct Layer {
    Sig a, b, c, d;
  };
  const std::int64_t bytes_before = g_live_bytes;
  Layer first = scope.build([&] {
    Layer start{Sig::create(1), Sig::create(2), Sig::create(3), Sig::create(4)};
    Layer prev = start;
    for (int i = 0; i < layers; ++i) {
      Layer next{Sig::create(0), Sig::create(0), Sig::create(0), Sig::create(0)};
      Effect::create([b = prev.b, a = next.a] { a.set_if_changed(b.get()); });
      Effect::create([a = prev.a, c = prev.c, b = next.b] { b.set_if_changed(a.get() - c.get()); });
      Effect::create([b = prev.b, d = prev.d, c = next.c] { c.set_if_changed(b.get() + d.get()); });
      Effect::create([c = prev.c, d = next.d] { d.set_if_changed(c.get()); });
      prev = next;
    }
    Effect::create([l = prev, &sink] { sink += l.a.get() + l.b.get() + l.c.get() + l.d.get(); });
    return start;
  });
  // Heap blocks the graph takes per layer; the node slots (8 x 96 bytes a layer) sit in the slot
  // array, which keeps its capacity from one run to the next and so is not counted here.
  state.counters["bytes_per_layer"] =
      static_cast<double>(g_live_bytes - bytes_before) / static_cast<double>(layers);
  std::int64_t v = 0;
  std::uint64_t allocs = g_allocs;
  for (auto _ : state) {
    ++v;
    batch([&] {
      first.a.set(v);
      first.b.set(v + 1);
      first.c.set(v + 2);
      first.d.set(v + 3);
    });
  }
  benchmark::DoNotOptimize(sink);
  report(state, allocs);
  // Time per layer (printed with its unit): flat means the same figure at every depth.
  state.counters["s_per_layer"] = benchmark::Counter(
      static_cast<double>(layers),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Cellx)->Arg(100)->Arg(1000)->Arg(10000);

// Heap bytes per signal (node slot, value cell) and per effect reading one signal (node slot, body,
// one edge each way), averaged over a million of each so that the slot arrays' growth is included.
// Each iteration runs on a new thread, whose runtime starts empty.
void BM_MemoryPerSignalAndEffect(benchmark::State& state) {
  constexpr int kCount = 1000000;
  for (auto _ : state) {
    std::thread([&] {
      (void)Runtime::root_owner();  // build the thread's runtime before measuring
      std::vector<Sig> signals;
      signals.reserve(kCount);
      std::int64_t before = g_live_bytes;
      for (int i = 0; i < kCount; ++i) signals.push_back(Sig::create(i));
      std::int64_t after_signals = g_live_bytes;
      for (int i = 0; i < kCount; ++i) {
        Sig s = signals[i];
        Effect::create([s] { benchmark::DoNotOptimize(s.get()); });
      }
      std::int64_t after_effects = g_live_bytes;
      state.counters["bytes_per_signal"] = static_cast<double>(after_signals - before) / kCount;
      state.counters["bytes_per_effect"] =
          static_cast<double>(after_effects - after_signals) / kCount;
    }).join();
  }
}
BENCHMARK(BM_MemoryPerSignalAndEffect)->Iterations(1);

}  // namespace
