#!/bin/bash
# The reactive runtime beside two JavaScript signal libraries (@preact/signals-core and
# alien-signals) on the same graph shapes, in one run: bench_reactive's shapes and
# bench/reactive_peers.mjs alternate for the given number of rounds (default 3), each case keeps its
# fastest figure, and the table gives ours / the faster library per shape (below 1: we are faster).
# Runs on the host from the worktree, after `scripts/build release bench_reactive`; needs node and
# npm on the host, which install the two libraries (pinned versions) into the cache folder once.
#   bench/reactive_peers.sh [rounds]
set -euo pipefail
rounds=${1:-3}
top=$(cd "$(dirname "$0")/.." && pwd)
peers=${TICKORA_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/tickora}/reactive-peers
bench=$top/build/release/bench/bench_reactive
[ -x "$bench" ] || { echo "no $bench: run scripts/build release bench_reactive first" >&2; exit 2; }
command -v node >/dev/null || { echo "node is not installed on this machine" >&2; exit 2; }
if [ ! -d "$peers/node_modules/alien-signals" ] || [ ! -d "$peers/node_modules/@preact/signals-core" ]; then
  mkdir -p "$peers"
  [ -f "$peers/package.json" ] || echo '{"private": true}' >"$peers/package.json"
  npm install --prefix "$peers" --no-audit --no-fund --silent \
    @preact/signals-core@1.14.5 alien-signals@3.2.1 >&2
fi
shapes='^BM_(Deep|Broad|Diamond|Triangle|Mux|Repeated|Unstable|Avoidable|Cellx)'
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
for ((r = 0; r < rounds; ++r)); do
  "$top/scripts/shell" build/release/bench/bench_reactive --benchmark_filter="$shapes" \
    --benchmark_min_time=0.5s --benchmark_format=json >"$out/ours-$r.json" 2>/dev/null
  node "$top/bench/reactive_peers.mjs" "$peers" 0.5 >"$out/peers-$r.jsonl"
done
python3 - "$out" "$rounds" <<'EOF'
import json, sys
folder, rounds = sys.argv[1], int(sys.argv[2])
ours, peers, errors = {}, {}, {}
for r in range(rounds):
    for b in json.load(open(f"{folder}/ours-{r}.json"))["benchmarks"]:
        scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
        ours[b["name"]] = min(ours.get(b["name"], float("inf")), b["real_time"] * scale)
    for line in open(f"{folder}/peers-{r}.jsonl"):
        p = json.loads(line)
        key = (p["name"], p["lib"])
        if p["ns"] is None:
            errors[key] = p.get("error", "failed")
        else:
            peers[key] = min(peers.get(key, float("inf")), p["ns"])
libs = ["@preact/signals-core", "alien-signals"]
print(f"{'shape':<16}{'ours ns':>12}" + "".join(f"{l:>22}" for l in libs) + f"{'ours/faster':>13}")
for name, mine in ours.items():
    row = [peers.get((name, l)) for l in libs]
    cells = "".join(f"{v:>22.1f}" if v is not None else f"{'(' + errors.get((name, l), 'none')[:18] + ')':>22}"
                    for l, v in zip(libs, row))
    ran = [v for v in row if v is not None]
    ratio = f"{mine / min(ran):>12.2f}x" if ran else f"{'-':>13}"
    print(f"{name:<16}{mine:>12.1f}{cells}{ratio}")
EOF
