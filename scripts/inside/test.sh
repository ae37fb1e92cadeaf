# Runs inside the build environment: build the sanitizer configuration, then ctest under Xvfb and a private
# session bus.
set -euo pipefail
bash scripts/inside/build.sh asan
# The freed memory the sanitizer holds back to catch a use after free is 32 MB per process instead
# of 256: a block is still caught while it is among the last 32 MB freed, and a test process no
# longer touches hundreds of megabytes of quarantine (about a quarter less processor time for the
# window tests, most of it the kernel's page faults).
#
# Reports are printed without symbols (symbolize=0) and given them on their way out, by
# scripts/inside/symbolize.py: the leak check matches scripts/lsan.supp by library without a
# symbolizer, but its first lookup makes the sanitizer's own read every loaded library, and a
# process that showed a window always has fontconfig's caches to look up (about a third of a window
# test's processor time). build/asan/Testing/Temporary/LastTest.log keeps them raw.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:strict_string_checks=1:quarantine_size_mb=32:symbolize=0}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan.supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Every program the tests start draws with cairo and loads no GL driver, whatever this machine has
# (the GUI tests set the same; this covers programs that tests start from elsewhere).
export GSK_RENDERER=${GSK_RENDERER:-cairo} GDK_DISABLE=${GDK_DISABLE:-gl}
jobs=${JOBS:-$(nproc)}
# -noreset: by default the X server resets whenever its last client leaves, and a test that connects
# during that reset (between two tests, on a loaded machine) is refused its display.
run_ctest() {
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp -noreset" \
    dbus-run-session -- \
    ctest --test-dir build/asan --output-on-failure --no-tests=error "$@" |
    python3 scripts/inside/symbolize.py
}
status=0
run_ctest -j "$jobs" "$@" || status=$?
# A window test that could not connect to the X server (it says so before doing anything) failed
# for the machine, not for the code: when every failure is such a one, those tests run once more,
# one at a time. Any other failure stands.
log=build/asan/Testing/Temporary/LastTest.log
failed=build/asan/Testing/Temporary/LastTestsFailed.log
if [ "$status" -ne 0 ] && [ -s "$failed" ] && [ -s "$log" ]; then
  refused=$(grep -c "Failed to open display" "$log" || true)
  count=$(grep -c . "$failed" || true)
  if [ "$refused" -ge "$count" ]; then
    echo "[tickora] $count test(s) could not open the display; running them once more" >&2
    status=0
    run_ctest --rerun-failed -j 1 "$@" || status=$?
  fi
fi
exit "$status"
