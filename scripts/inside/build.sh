# Runs inside the build environment: configure once, then an incremental build.
# Usage: build.sh <asan|release|debug|tsan> [targets...]
set -euo pipefail
config=${1:-asan}
shift || true
case "$config" in
  asan) type=Asan ;;
  release) type=Release ;;
  debug) type=Debug ;;
  tsan) type=Tsan ;;
  *) echo "unknown configuration: $config" >&2; exit 2 ;;
esac
dir=build/$config
if [ ! -f "$dir/build.ninja" ]; then
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=$type ${LUMO_CMAKE_ARGS:-} >/dev/null
fi
jobs=${JOBS:-$(nproc)}
if [ $# -gt 0 ]; then
  cmake --build "$dir" -j "$jobs" --target "$@"
else
  cmake --build "$dir" -j "$jobs"
fi
