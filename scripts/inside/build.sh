# Runs inside the build environment: configure once, then an incremental build.
# Usage: build.sh <asan|release|debug|tsan|single|clang> [targets...]
#   single: every file compiled on its own (LUMO_BATCH=0), without optimisation or debug information:
#           a file that compiles only because a neighbour in its batch included what it needs fails
#           here. Run by hand: on two cores it takes about an hour, too long for CI, which runs
#           the syntax-only form over the headers instead (scripts/check-includes).
#   clang:  the same with clang, the second compiler the code keeps to.
set -euo pipefail
config=${1:-asan}
shift || true
extra=()
case "$config" in
  asan) type=Asan ;;
  release) type=Release ;;
  debug) type=Debug ;;
  tsan) type=Tsan ;;
  single|clang)
    type=Debug
    extra=(-DLUMO_BATCH=0 -DCMAKE_C_FLAGS_DEBUG=-g0 -DCMAKE_CXX_FLAGS_DEBUG=-g0)
    if [ "$config" = clang ]; then
      extra+=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
    else
      extra+=(-DLUMO_WERROR=ON)
    fi
    ;;
  *) echo "unknown configuration: $config" >&2; exit 2 ;;
esac
dir=build/$config
if [ ! -f "$dir/build.ninja" ]; then
  echo "Configuring build/$config..." >&2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=$type "${extra[@]}" ${LUMO_CMAKE_ARGS:-} >/dev/null
fi
# One compile job per core, but no more than the free memory holds (a sanitizer build of a GTK file
# takes up to about 1.5 GB), so that parallel builds on one machine slow down instead of thrashing.
default_jobs() {
  local cores mem_kb by_mem
  cores=$(nproc)
  mem_kb=$(awk '/^MemAvailable:/ {print $2}' /proc/meminfo 2>/dev/null || echo 0)
  by_mem=$(( mem_kb / 1500000 ))
  [ "$by_mem" -lt 1 ] && by_mem=1
  [ "$mem_kb" -gt 0 ] && [ "$by_mem" -lt "$cores" ] && cores=$by_mem
  echo "$cores"
}
jobs=${JOBS:-$(default_jobs)}
if [ $# -gt 0 ]; then
  cmake --build "$dir" -j "$jobs" --target "$@"
else
  cmake --build "$dir" -j "$jobs"
fi
