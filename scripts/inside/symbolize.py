#!/usr/bin/env python3
# Runs inside the build environment (see test.sh): passes the test run's output through and gives the
# sanitizer stack traces in it their functions, files and lines.
#
# The tests run with symbolize=0. The leak checker matches its suppressions by library without a
# symbolizer, but any symbolization at all (the first leak stack it looks at, in every process that
# showed a window: fontconfig's caches) makes the sanitizer's built-in symbolizer read every loaded
# library first, a third of a window test's processor time. The few reports a run prints are
# symbolized here instead, with addr2line, as the sanitizer would have printed them:
#
#   #3 0x4011fe  (/path/program+0x4011fe) (BuildId: ...)   ->   #3 0x4011fe in make /path/t.cpp:4
#                                                                #4 0x4011fe in main /path/t.cpp:10
#
# A frame inside inlined calls gives one line per function, innermost first, and the frames after it
# in that stack are numbered on; a library without line information gives the symbol whose extent
# holds the address, "in name (library+0x...)"; a frame that cannot be read stays as it came.
#
# Usage: symbolize.py < output > output-with-symbols
import bisect
import re
import subprocess
import sys

FRAME = re.compile(r"^(\s*)#(\d+) (0x[0-9a-f]+)\s+\((.+)\+(0x[0-9a-f]+)\)(?: \(BuildId: [0-9a-f]+\))?\s*$")
SUMMARY = re.compile(r"^(SUMMARY: \w+: [\w-]+) \((.+)\+(0x[0-9a-f]+)\)(?: \(BuildId: [0-9a-f]+\))?\s*$")


class Module:
    """One program or library: an addr2line kept running on it, and its symbols for the rest."""

    def __init__(self, path):
        self.path = path
        self.addr2line = None
        self.symbols = None
        try:
            self.addr2line = subprocess.Popen(
                ["addr2line", "-a", "-f", "-C", "-i", "-e", path], stdin=subprocess.PIPE,
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, bufsize=1)
        except OSError:
            pass

    def lookup(self, offset):
        """(function, "file:line" or None) per function at the offset, innermost first."""
        frames = self._lines(offset)
        if frames and frames[0][0] != "??" and frames[0][1] is not None:
            # addr2line names the innermost of inlined calls after the function they were inlined
            # into when it cannot name it (a static function's): its place stays, the name goes.
            if len(frames) > 1 and frames[0][0] == self._symbol(offset):
                frames[0] = ("(inlined)", frames[0][1])
            return frames
        # Without line information addr2line names the nearest symbol before the address, which for
        # a library's internal function is some exported neighbour: the symbol tables decide.
        name = self._symbol(offset)
        return [(name, None)] if name else []

    def _lines(self, offset):
        if self.addr2line is None:
            return []
        try:
            # The address 0 after the wanted one marks where its answer ends: each answer begins with
            # the address echoed (-a), then a function line and a file line per inlined call.
            self.addr2line.stdin.write(f"{offset}\n0\n")
            self.addr2line.stdin.flush()
            echo = self.addr2line.stdout.readline()
            if not echo.startswith("0x"):
                raise OSError("addr2line stopped")
            frames = []
            while True:
                line = self.addr2line.stdout.readline()
                if not line:
                    raise OSError("addr2line stopped")
                line = line.rstrip("\n")
                if line.startswith("0x") and int(line, 16) == 0:
                    self.addr2line.stdout.readline()
                    self.addr2line.stdout.readline()
                    break
                where = self.addr2line.stdout.readline().rstrip("\n")
                where = where.split(" (discriminator")[0]
                known = not (where.startswith("??") or where.endswith((":0", ":?")))
                frames.append((line, where if known else None))
            return frames
        except (OSError, ValueError):
            self.addr2line = None
            return []

    def _symbol(self, offset):
        # Only a symbol whose extent holds the address names it: a library's internal function lies
        # after some exported one, and would otherwise take its name.
        if self.symbols is None:
            self.symbols = []
            for args in (["nm", "-S", "-C", "--defined-only"], ["nm", "-D", "-S", "-C", "--defined-only"]):
                try:
                    listed = subprocess.run(args + [self.path], capture_output=True, text=True,
                                            check=False).stdout
                except OSError:
                    continue
                for line in listed.splitlines():
                    parts = line.split(" ", 3)
                    if len(parts) == 4 and parts[2] in ("T", "t", "W", "w"):
                        start = int(parts[0], 16)
                        self.symbols.append((start, start + int(parts[1], 16), parts[3]))
                if self.symbols:
                    self.symbols.sort()
                    break
        address = int(offset, 16)
        at = bisect.bisect_right(self.symbols, (address, float("inf"))) - 1
        if at >= 0 and self.symbols[at][0] <= address < self.symbols[at][1]:
            return self.symbols[at][2]
        return None


class Symbolizer:
    def __init__(self):
        self.modules = {}
        self.shift = 0  # lines added by inlined calls so far in the current stack

    def module(self, path):
        if path not in self.modules:
            self.modules[path] = Module(path)
        return self.modules[path]

    def line(self, text):
        frame = FRAME.match(text)
        if frame:
            indent, number, pc, path, offset = frame.groups()[:5]
            number = int(number)
            if number == 0:
                self.shift = 0
            found = self.module(path).lookup(offset)
            if not found:
                return [f"{indent}#{number + self.shift}{text[frame.end(2):]}"]
            lines = []
            for i, (function, where) in enumerate(found):
                place = where if where else f"({path}+{offset})"
                lines.append(f"{indent}#{number + self.shift + i} {pc} in {function} {place}")
            self.shift += len(found) - 1
            return lines
        summary = SUMMARY.match(text)
        if summary:
            head, path, offset = summary.groups()
            found = self.module(path).lookup(offset)
            if found and found[0][1]:
                return [f"{head} {found[0][1]} in {found[0][0]}"]
        return [text]


def main():
    # Test output is not always UTF-8: bytes that are not pass through as they came.
    sys.stdin.reconfigure(errors="surrogateescape")
    sys.stdout.reconfigure(errors="surrogateescape")
    symbolizer = Symbolizer()
    for text in sys.stdin:
        text = text.rstrip("\n")
        try:
            lines = symbolizer.line(text)
        except Exception:  # a line this cannot read is passed on unread, never lost
            lines = [text]
        for line in lines:
            sys.stdout.write(line + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()
