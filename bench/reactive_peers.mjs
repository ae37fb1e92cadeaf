// The graph shapes of bench_reactive, written against two JavaScript signal libraries, so that
// bench/reactive_peers.sh can put the runtime's figures beside theirs from one run. Derived values
// are the libraries' own computed values (equality-checked, as set_if_changed is on our side);
// every shape ends in one effect that reads the result. Prints one JSON object per line:
// {"lib": ..., "name": ..., "ns": nanoseconds per iteration}, or "ns": null and "error" where a
// library could not run the shape.
//
// Usage: node reactive_peers.mjs <folder holding node_modules> [seconds per case]

import { createRequire } from 'node:module';
import path from 'node:path';

const folder = process.argv[2];
const seconds = Number(process.argv[3] ?? '0.5');
const require = createRequire(path.join(path.resolve(folder), 'package.json'));

// One small face over both libraries: signal(v) -> {get, set}, computed(f) -> {get}, effect(f),
// batch(f).
function preactFace() {
  const p = require('@preact/signals-core');
  return {
    name: '@preact/signals-core',
    signal(v) {
      const s = p.signal(v);
      return { get: () => s.value, set: (x) => { s.value = x; } };
    },
    computed(f) {
      const c = p.computed(f);
      return { get: () => c.value };
    },
    effect: (f) => p.effect(f),
    batch: (f) => p.batch(f),
  };
}

function alienFace() {
  const a = require('alien-signals');
  return {
    name: 'alien-signals',
    signal(v) {
      const s = a.signal(v);
      return { get: () => s(), set: (x) => s(x) };
    },
    computed(f) {
      const c = a.computed(f);
      return { get: () => c() };
    },
    effect: (f) => a.effect(f),
    batch(f) {
      a.startBatch();
      try {
        f();
      } finally {
        a.endBatch();
      }
    },
  };
}

// Runs `step` until `seconds` have passed (after a warm-up of a fifth of that) and returns the
// nanoseconds per call.
function time(step) {
  const warmUntil = process.hrtime.bigint() + BigInt(Math.round(seconds * 2e8));
  while (process.hrtime.bigint() < warmUntil) for (let i = 0; i < 100; ++i) step();
  let iterations = 0;
  const start = process.hrtime.bigint();
  const until = start + BigInt(Math.round(seconds * 1e9));
  let now = start;
  let batchSize = 16;
  while (now < until) {
    for (let i = 0; i < batchSize; ++i) step();
    iterations += batchSize;
    if (batchSize < 65536) batchSize *= 2;
    now = process.hrtime.bigint();
  }
  return Number(now - start) / iterations;
}

// Each case builds its graph and returns the step one iteration runs.
const cases = [
  ['BM_Deep/1000', (L, out) => {
    const head = L.signal(0);
    let prev = head;
    for (let i = 0; i < 1000; ++i) {
      const from = prev;
      prev = L.computed(() => from.get() + 1);
    }
    const last = prev;
    L.effect(() => { out.sink += last.get(); });
    let v = 0;
    return () => head.set(++v);
  }],
  ['BM_Broad/1000', (L, out) => {
    const s = L.signal(0);
    for (let i = 0; i < 1000; ++i) L.effect(() => { out.sink += s.get(); });
    let v = 0;
    return () => s.set(++v);
  }],
  ['BM_Diamond', (L, out) => {
    const s = L.signal(0);
    const a = L.computed(() => s.get() + 1);
    const b = L.computed(() => s.get() + 1);
    const d = L.computed(() => a.get() + b.get());
    L.effect(() => { out.sink += d.get(); });
    let v = 0;
    return () => s.set(++v);
  }],
  ['BM_Triangle', (L, out) => {
    const s = L.signal(0);
    const a = L.computed(() => s.get() + 1);
    const b = L.computed(() => a.get() + 1);
    const d = L.computed(() => s.get() + b.get());
    L.effect(() => { out.sink += d.get(); });
    let v = 0;
    return () => s.set(++v);
  }],
  ['BM_Mux', (L, out) => {
    const inputs = [];
    for (let i = 0; i < 100; ++i) inputs.push(L.signal(0));
    const sum = L.computed(() => {
      let total = 0;
      for (const s of inputs) total += s.get();
      return total;
    });
    L.effect(() => { out.sink += sum.get(); });
    let v = 0;
    let i = 0;
    return () => inputs[i++ % inputs.length].set(++v);
  }],
  ['BM_Repeated', (L, out) => {
    const s = L.signal(0);
    L.effect(() => {
      for (let i = 0; i < 100; ++i) out.sink += s.get();
    });
    let v = 0;
    return () => s.set(++v);
  }],
  ['BM_Unstable', (L, out) => {
    const s = L.signal(0);
    const a = L.signal(1);
    const b = L.signal(2);
    L.effect(() => { out.sink += (s.get() % 2 === 0) ? a.get() : b.get(); });
    let v = 0;
    return () => s.set(++v);
  }],
  ['BM_Avoidable', (L, out) => {
    const s = L.signal(0);
    const sign = L.computed(() => (s.get() >= 0 ? 1 : -1));
    L.effect(() => { out.sink += sign.get(); });
    let v = 0;
    return () => s.set(++v);
  }],
  ...[100, 1000, 10000].map((layers) => [`BM_Cellx/${layers}`, (L, out) => {
    const first = { a: L.signal(1), b: L.signal(2), c: L.signal(3), d: L.signal(4) };
    let prev = first;
    for (let i = 0; i < layers; ++i) {
      const p = prev;
      prev = {
        a: L.computed(() => p.b.get()),
        b: L.computed(() => p.a.get() - p.c.get()),
        c: L.computed(() => p.b.get() + p.d.get()),
        d: L.computed(() => p.c.get()),
      };
    }
    const l = prev;
    L.effect(() => { out.sink += l.a.get() + l.b.get() + l.c.get() + l.d.get(); });
    let v = 0;
    return () => {
      ++v;
      L.batch(() => {
        first.a.set(v);
        first.b.set(v + 1);
        first.c.set(v + 2);
        first.d.set(v + 3);
      });
    };
  }]),
];

const only = process.env.REACTIVE_PEERS_FILTER ? new RegExp(process.env.REACTIVE_PEERS_FILTER) : null;
for (const face of [preactFace(), alienFace()]) {
  for (const [name, build] of cases) {
    if (only && !only.test(name)) continue;
    const out = { sink: 0 };
    try {
      const step = build(face, out);
      const ns = time(step);
      if (out.sink === 0) throw new Error('the effect never ran');
      console.log(JSON.stringify({ lib: face.name, name, ns }));
    } catch (e) {
      // A library that cannot run a shape (deep pulls recurse, and can overflow the stack) is
      // left out of that shape's comparison, with the reason.
      console.log(JSON.stringify({ lib: face.name, name, ns: null, error: String(e.message ?? e) }));
    }
  }
}
