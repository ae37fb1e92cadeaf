#!/usr/bin/env python3
# The test run's symbolizer (scripts/inside/symbolize.py) against the sanitizer's own: the probe's
# reports, made once symbolized by the sanitizer and once raw and passed through the script, give
# the same frames for the probe's own code (numbers, files, lines, functions), and whatever else
# the output holds passes through untouched.
#
# Usage: symbolize_test.py <sanitizer_report_probe> <symbolize.py> <probe source>
import os
import re
import subprocess
import sys

PROBE, SCRIPT, SOURCE = sys.argv[1:4]
SYMBOLIZED = re.compile(r"^\s*#(\d+) 0x[0-9a-f]+ in (.+) (\S+?:\d+)$")
ANY_FRAME = re.compile(r"^\s*#\d+ 0x")
RAW_FRAME = re.compile(r"^\s*#\d+ 0x[0-9a-f]+\s+\(.+\+0x[0-9a-f]+\)")
SKIP = 77
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)


def report(mode, symbolize):
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = f"detect_leaks=1:symbolize={symbolize}:fast_unwind_on_malloc=0"
    env.pop("LSAN_OPTIONS", None)
    env.pop("UBSAN_OPTIONS", None)
    done = subprocess.run([PROBE, mode], env=env, capture_output=True)
    if done.returncode == SKIP:
        print("the probe was built without AddressSanitizer: nothing to symbolize")
        sys.exit(SKIP)
    return done.stderr.decode("utf-8", "surrogateescape")


def symbolize(text):
    done = subprocess.run([sys.executable, SCRIPT], input=text.encode("utf-8", "surrogateescape"),
                          capture_output=True, check=True)
    return done.stdout.decode("utf-8", "surrogateescape")


def own_frames(text):
    """(number, function, file:line) of each frame in the probe's source, the path normalised."""
    frames = []
    for line in text.splitlines():
        found = SYMBOLIZED.match(line)
        if found:
            path, number = found.group(3).rsplit(":", 1)
            if os.path.basename(path) == os.path.basename(SOURCE):
                place = f"{os.path.normpath(path)}:{number}"
                frames.append((int(found.group(1)), found.group(2), place))
    return frames


def frame_numbers(text):
    return [int(line.split("#", 1)[1].split(" ", 1)[0]) for line in text.splitlines()
            if ANY_FRAME.match(line)]


for mode, kind in (("leak", "LeakSanitizer"), ("overflow", "heap-buffer-overflow")):
    theirs = report(mode, 1)
    raw = report(mode, 0)
    ours = symbolize(raw)
    check(kind in theirs and kind in raw, f"{mode}: the probe made no {kind} report")
    check(any(RAW_FRAME.match(line) for line in raw.splitlines()), f"{mode}: no raw frame to read")
    expected, got = own_frames(theirs), own_frames(ours)
    check(len(expected) >= 2, f"{mode}: the sanitizer named {len(expected)} frames of the probe")
    check(len(got) == len(expected),
          f"{mode}: {len(got)} frames of the probe symbolized, the sanitizer gave {len(expected)}:\n"
          f"{ours}")
    for (n, function, place), (m, our_function, our_place) in zip(expected, got):
        check(n == m and place == our_place,
              f"{mode}: frame #{n} at {place} came out as #{m} at {our_place}")
        # The sanitizer gives a function's bare name, addr2line the qualified one with its
        # parameters; a static inlined function addr2line cannot name shows as "(inlined)".
        check(function in our_function or our_function == "(inlined)",
              f"{mode}: frame #{n} is in {function}, symbolized as {our_function}")
    check(frame_numbers(ours) == frame_numbers(theirs),
          f"{mode}: frames numbered {frame_numbers(ours)}, by the sanitizer {frame_numbers(theirs)}")
    # Everything but frames and the summary line comes through as it was.
    kept = [line for line in raw.splitlines()
            if not ANY_FRAME.match(line) and not line.startswith("SUMMARY:")]
    passed = [line for line in ours.splitlines()
              if not ANY_FRAME.match(line) and not line.startswith("SUMMARY:")]
    check(kept == passed, f"{mode}: lines other than frames changed on the way")
    if mode == "overflow":
        check(any(line.startswith("SUMMARY:") and f"{os.path.basename(SOURCE)}:" in line
                  for line in ours.splitlines()),
              "overflow: the summary line does not name the probe's file and line")

# Bytes that are not UTF-8, and a frame in a library that is not there, pass as they came.
odd = "caf\udce9 \udcff\n    #0 0x1234  (/nonexistent/libgone.so+0x1234) (BuildId: 00ff)\nend\n"
passed_odd = symbolize(odd)
check(passed_odd == odd, f"unreadable input changed: {passed_odd!r}")

for failure in failures:
    print("FAILED:", failure)
sys.exit(1 if failures else 0)
