# Runs inside the build environment: build the sanitizer configuration, then ctest under Xvfb and a private
# session bus.
set -euo pipefail
bash scripts/inside/build.sh asan
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
jobs=${JOBS:-$(nproc)}
exec xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" \
  dbus-run-session -- \
  ctest --test-dir build/asan --output-on-failure --no-tests=error -j "$jobs" "$@"
