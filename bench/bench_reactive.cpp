// The reactive runtime on the usual graph shapes. Each benchmark times one write (or one batch of
// writes) followed by the drain that runs what it queued; "allocs" counts heap allocations per
// iteration. Derived steps are effects that read one signal and write the next. The memory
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

// An effect that keeps `to` equal to f(from...).
void derive(Sig from, Sig to) {
  Effect::create([from, to] { to.set(from.get() + 1); });
}

void report(benchmark::State& state, std::uint64_t allocs_before) {
  state.counters["allocs"] = benchmark::Counter(
      static_cast<double>(g_allocs.load() - allocs_before), benchmark::Counter::kAvgIterations);
}

void BM_DeepChain(benchmark::State& state) {
  const int steps = static_cast<int>(state.range(0));
  Scope scope;
  Sig head = scope.build([&] {
    Sig first = Sig::create(0);
    Sig prev = first;
    for (int i = 0; i < steps; ++i) {
      Sig next = Sig::create(0);
      derive(prev, next);
      prev = next;
    }
    return first;
  });
  std::int64_t v = 0;
  std::uint64_t allocs = g_allocs;
  for (auto _ : state) {
    head.set(++v);
    Runtime::drain();
  }
  report(state, allocs);
}
BENCHMARK(BM_DeepChain)->Arg(1000);

void BM_BroadFanOut(benchmark::State& state) {
  const int effects = static_cast<int>(state.range(0));
  Scope scope;
  std::int64_t sink = 0;
  Sig source = scope.build([&] {
    Sig s = Sig::create(0);
    for (int i = 0; i < effects; ++i) Effect::create([s, &sink] { sink += s.get(); });
    return s;
  });
  std::int64_t v = 0;
  std::uint64_t allocs = g_allocs;
  for (auto _ : state) {
    source.set(++v);
    Runtime::drain();
  }
  benchmark::DoNotOptimize(sink);
  report(state, allocs);
}
BENCHMARK(BM_BroadFanOut)->Arg(1000);

// s -> a, s -> b, (a, b) -> d
void BM_Diamond(benchmark::State& state) {
  Scope scope;
  std::int64_t sink = 0;
  Sig source = scope.build([&] {
    Sig s = Sig::create(0), a = Sig::create(0), b = Sig::create(0);
    derive(s, a);
    derive(s, b);
    Effect::create([a, b, &sink] { sink += a.get() + b.get(); });
    return s;
  });
  std::int64_t v = 0;
  std::uint64_t allocs = g_allocs;
  for (auto _ : state) {
    source.set(++v);
    Runtime::drain();
  }
  benchmark::DoNotOptimize(sink);
  report(state, allocs);
}
BENCHMARK(BM_Diamond);

// s -> a -> b, (s, a, b) -> d
void BM_Triangle(benchmark::State& state) {
  Scope scope;
  std::int64_t sink = 0;
  Sig source = scope.build([&] {
    Sig s = Sig::create(0), a = Sig::create(0), b = Sig::create(0);
    derive(s, a);
    derive(a, b);
    Effect::create([s, a, b, &sink] { sink += s.get() + a.get() + b.get(); });
    return s;
  });
  std::int64_t v = 0;
  std::uint64_t allocs = g_allocs;
  for (auto _ : state) {
    source.set(++v);
    Runtime::drain();
  }
  benchmark::DoNotOptimize(sink);
  report(state, allocs);
}
BENCHMARK(BM_Triangle);

// 100 signals into one effect; one iteration writes one of them.
void BM_Mux(benchmark::State& state) {
  Scope scope;
  std::int64_t sink = 0;
  std::vector<Sig> inputs = scope.build([&] {
    std::vector<Sig> in;
    for (int i = 0; i < 100; ++i) in.push_back(Sig::create(0));
    Effect::create([in, &sink] {
      for (const Sig& s : in) sink += s.get();
    });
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

// One effect reading one signal 100 times per run.
void BM_RepeatedReads(benchmark::State& state) {
  Scope scope;
  std::int64_t sink = 0;
  Sig source = scope.build([&] {
    Sig s = Sig::create(0);
    Effect::create([s, &sink] {
      for (int i = 0; i < 100; ++i) sink += s.get();
    });
    return s;
  });
  std::int64_t v = 0;
  std::uint64_t allocs = g_allocs;
  for (auto _ : state) {
    source.set(++v);
    Runtime::drain();
  }
  benchmark::DoNotOptimize(sink);
  report(state, allocs);
}
BENCHMARK(BM_RepeatedReads);

// The effect reads `a` or `b` depending on the parity of `cond`; every write flips the branch.
void BM_UnstableDependency(benchmark::State& state) {
  Scope scope;
  std::int64_t sink = 0;
  Sig cond = scope.build([&] {
    Sig c = Sig::create(0), a = Sig::create(1), b = Sig::create(2);
    Effect::create([c, a, b, &sink] { sink += (c.get() % 2 == 0) ? a.get() : b.get(); });
    return c;
  });
  std::int64_t v = 0;
  std::uint64_t allocs = g_allocs;
  for (auto _ : state) {
    cond.set(++v);
    Runtime::drain();
  }
  benchmark::DoNotOptimize(sink);
  report(state, allocs);
}
BENCHMARK(BM_UnstableDependency);

// s -> parity (set_if_changed) -> 100 effects: the parity rarely changes, so the equality check
// stops the propagation before the 100 effects.
void BM_AvoidablePropagation(benchmark::State& state) {
  Scope scope;
  std::int64_t sink = 0;
  Sig source = scope.build([&] {
    Sig s = Sig::create(0), sign = Sig::create(0);
    Effect::create([s, sign] { sign.set_if_changed(s.get() >= 0 ? 1 : -1); });
    for (int i = 0; i < 100; ++i) Effect::create([sign, &sink] { sink += sign.get(); });
    return s;
  });
  std::int64_t v = 0;
  std::uint64_t allocs = g_allocs;
  for (auto _ : state) {
    source.set(++v);
    Runtime::drain();
  }
  benchmark::DoNotOptimize(sink);
  report(state, allocs);
}
BENCHMARK(BM_AvoidablePropagation);

// The cellx grid: each layer's four cells derive from the previous layer's
// (a' = b, b' = a - c, c' = b + d, d' = c); one iteration writes the first layer in a batch.
void BM_CellxGrid(benchmark::State& state) {
  const int layers = static_cast<int>(state.range(0));
  Scope scope;
  struct Layer {
    Sig a, b, c, d;
  };
  Layer first = scope.build([&] {
    Layer start{Sig::create(1), Sig::create(2), Sig::create(3), Sig::create(4)};
    Layer prev = start;
    for (int i = 0; i < layers; ++i) {
      Layer next{Sig::create(0), Sig::create(0), Sig::create(0), Sig::create(0)};
      Effect::create([p = prev, n = next] { n.a.set(p.b.get()); });
      Effect::create([p = prev, n = next] { n.b.set(p.a.get() - p.c.get()); });
      Effect::create([p = prev, n = next] { n.c.set(p.b.get() + p.d.get()); });
      Effect::create([p = prev, n = next] { n.d.set(p.c.get()); });
      prev = next;
    }
    return start;
  });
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
  report(state, allocs);
}
BENCHMARK(BM_CellxGrid)->Arg(1000);

// One write that re-runs one effect: the basic unit of work.
void BM_WriteRerunsOneEffect(benchmark::State& state) {
  Scope scope;
  std::int64_t sink = 0;
  Sig source = scope.build([&] {
    Sig s = Sig::create(0);
    Effect::create([s, &sink] { sink += s.get(); });
    return s;
  });
  std::int64_t v = 0;
  std::uint64_t allocs = g_allocs;
  for (auto _ : state) {
    source.set(++v);
    Runtime::drain();
  }
  benchmark::DoNotOptimize(sink);
  report(state, allocs);
}
BENCHMARK(BM_WriteRerunsOneEffect);

// Heap bytes per signal (node slot, value cell) and per effect reading one signal (node slot, body,
// one edge each way), averaged over many so that the slot arrays' growth is included. Each
// iteration runs on a new thread, whose runtime starts empty.
void BM_MemoryPerSignalAndEffect(benchmark::State& state) {
  constexpr int kCount = 10000;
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
