# Runs inside the build environment: the ThreadSanitizer build of the threaded packages and their tests.
set -euo pipefail
bash scripts/inside/build.sh tsan
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}
jobs=${JOBS:-$(nproc)}
exec dbus-run-session -- \
  ctest --test-dir build/tsan --output-on-failure --no-tests=error -j "$jobs" -E '^(GtkSmoke|DbusSmoke)' "$@"
