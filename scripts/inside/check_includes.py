#!/usr/bin/env python3
# Runs inside the build environment (see scripts/check-includes). Every C and C++ source is parsed on
# its own (-fsyntax-only: no code, no sanitizers, no link) with its target's flags but without the
# batches and the precompiled headers, and so is every tracked header, included alone by a one-line
# source. A file that compiles only because a neighbour in its batch, or a precompiled header,
# included what it needs fails here, as does a header that leans on what its includer brought.
#
#   build/<dir>: configured with LUMO_BATCH=0; only the generated headers are built in it
#   sources:     the compile database's commands, with -o, -c and the precompiled header taken out
#   headers:     the flags of the source nearest to the header in the tree (its own .cpp, or one
#                of its folder's), which has the include paths the header is meant to be used with
#   cache:       a file that passed is not parsed again while its command and every file it read
#                (the compiler's dependency list) are unchanged: a run after a small change parses
#                what the change reaches. Kept beside the compiler cache (which CI keeps between
#                runs), or in LUMO_INCLUDES_CACHE.
#
# Usage: check_includes.py [--dir build/includes] [--jobs N] [--cxx clang++ --cc clang]
import argparse
import hashlib
import json
import os
import re
import resource
import shlex
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor, as_completed

HEADER_ENDINGS = (".hpp", ".h")
SOURCE_ENDINGS = (".cpp", ".c", ".cxx")


def configure(top, build, cxx, cc):
    if os.path.exists(os.path.join(build, "build.ninja")):
        return
    # Warnings are errors with the project's compiler; another one's warnings stay warnings, as in
    # scripts/build clang.
    args = ["cmake", "-S", top, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Debug",
            "-DLUMO_BATCH=0", "-DLUMO_WERROR=" + ("OFF" if cxx else "ON")]
    if cxx:
        args.append("-DCMAKE_CXX_COMPILER=" + cxx)
    if cc:
        args.append("-DCMAKE_C_COMPILER=" + cc)
    args += shlex.split(os.environ.get("LUMO_CMAKE_ARGS", ""))
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


# The custom commands' outputs that sources include: generated headers and the sources beside them.
# Their own commands are run, not ninja on the outputs: ninja would first build every library the
# generating target links.
def build_generated(build):
    def ninja(*args):
        return subprocess.run(["ninja", "-C", build, "-t"] + list(args), check=True,
                              capture_output=True, text=True).stdout
    listed = ninja("targets", "rule", "CUSTOM_COMMAND").split()
    commands = []
    for output in (t for t in listed if "/generated/" in t):
        command = ninja("commands", "-s", output).strip()
        if command and command not in commands:
            commands.append(command)
    for command in commands:
        subprocess.run(command, shell=True, check=True, stdout=subprocess.DEVNULL)


# A database command as a syntax check of its source: no output file, no precompiled header.
def syntax_args(command):
    args = shlex.split(command)
    out = []
    skip = 0
    for i, a in enumerate(args):
        if skip:
            skip -= 1
            continue
        if a in ("-o", "-c"):
            skip = 1 if a == "-o" else 0
            continue
        if a == "-include" and i + 1 < len(args) and "cmake_pch" in args[i + 1]:
            skip = 1
            continue
        # clang's form: -Xclang -include-pch -Xclang <pch>, -Xclang -include -Xclang <header>
        if (a == "-Xclang" and i + 3 < len(args) and args[i + 1] in ("-include-pch", "-include")
                and "cmake_pch" in args[i + 3]):
            skip = 3
            continue
        if a in ("-Winvalid-pch", "-fpch-preprocess"):
            continue
        out.append(a)
    return out


class Cache:
    """Passed checks by command, with the content hashes of the files they read."""

    def __init__(self, folder, top):
        self.folder = os.path.abspath(folder)
        self.top = top
        self.hashes = {}
        os.makedirs(folder, exist_ok=True)

    def digest(self, path):
        if path not in self.hashes:
            try:
                with open(path, "rb") as f:
                    self.hashes[path] = hashlib.sha256(f.read()).hexdigest()
            except OSError:
                self.hashes[path] = "missing"
        return self.hashes[path]

    def entry(self, name, args, stdin):
        text = "\0".join([name, stdin or ""] + args).replace(self.top, "@")
        return os.path.join(self.folder, hashlib.sha256(text.encode()).hexdigest())

    def passed(self, name, args, stdin):
        try:
            with open(self.entry(name, args, stdin)) as f:
                read = json.load(f)
        except (OSError, ValueError):
            return False
        return all(self.digest(p.replace("@", self.top, 1)) == h for p, h in read.items())

    def record(self, name, args, stdin, deps_file):
        try:
            with open(deps_file) as f:
                text = f.read().replace("\\\n", " ")
        except OSError:
            return
        paths = text.split(":", 1)[1].split() if ":" in text else []
        read = {}
        for p in paths:
            if p == "-" or p == "<stdin>":
                continue
            full = os.path.abspath(p)
            key = "@" + full[len(self.top):] if full.startswith(self.top + os.sep) else full
            read[key] = self.digest(full)
        target = self.entry(name, args, stdin)
        with open(target + ".tmp", "w") as f:
            json.dump(read, f)
        os.replace(target + ".tmp", target)


def check(name, args, cwd, stdin, cache):
    if cache is None:
        r = subprocess.run(args, cwd=cwd, input=stdin, capture_output=True, text=True)
        return name, r.returncode, r.stderr
    if cache.passed(name, args, stdin):
        return name, 0, ""
    deps = os.path.join(cache.folder, "deps-%d-%d.d" % (os.getpid(), threading.get_ident()))
    r = subprocess.run(args + ["-MD", "-MF", deps], cwd=cwd, input=stdin, capture_output=True,
                       text=True)
    if r.returncode == 0:
        cache.record(name, args, stdin, deps)
    if os.path.exists(deps):
        os.remove(deps)
    return name, r.returncode, r.stderr


def compile_source(entry, cache):
    args = syntax_args(entry["command"]) + ["-fsyntax-only"]
    return check(entry["file"], args, entry["directory"], None, cache)


def compile_header(header, entry, cache):
    # Drop the source itself (the last argument) and read the one-line source from stdin.
    args = syntax_args(entry["command"])[:-1]
    args += ["-fsyntax-only", "-x", "c++" if header.endswith(".hpp") else "c", "-"]
    return check(header, args, entry["directory"], '#include "%s"\n' % header, cache)


INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^">]+)[">]', re.M)


def included_names(path):
    try:
        with open(path, errors="replace") as f:
            return set(os.path.basename(i) for i in INCLUDE.findall(f.read()))
    except OSError:
        return set()


# For each file name, the sources that include a file of that name, directly or through headers
# (a header that only other headers include is checked with the flags of their sources).
def includers(sources, headers):
    found = {}
    for e in sources:
        for name in included_names(e["file"]):
            found.setdefault(name, []).append(e)
    by_header = {}
    for h in headers:
        for name in included_names(h):
            by_header.setdefault(name, []).append(os.path.basename(h))
    for name in list(by_header):
        pending, seen = [name], set()
        while pending and name not in found:
            for parent in by_header.get(pending.pop(), []):
                if parent in found:
                    found[name] = found[parent]
                    break
                if parent not in seen:
                    seen.add(parent)
                    pending.append(parent)
    return found


# The source whose flags a header is checked with: its own .cpp if there is one, else, of the
# sources that include it (all sources when none does directly), the one that shares the longest
# folder with it (C++ sources before C ones for a .hpp).
def nearest_source(header, sources, included_by):
    stem = os.path.splitext(header)[0]
    for e in sources:
        if os.path.splitext(e["file"])[0] == stem:
            return e
    candidates = included_by.get(os.path.basename(header)) or sources
    folder = os.path.dirname(header)
    best, best_len = None, -1
    for e in candidates:
        if header.endswith(".hpp") and e["file"].endswith(".c"):
            continue
        common = len(os.path.commonpath([folder, os.path.dirname(e["file"])]))
        if common > best_len:
            best, best_len = e, common
    return best


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--dir", default="build/includes")
    # The cores this process may run on (taskset, a container's limit), not the machine's: eight
    # parses on two cores take as long as two, and hold four times the memory.
    p.add_argument("--jobs", type=int, default=len(os.sched_getaffinity(0)) or 2)
    p.add_argument("--cxx")
    p.add_argument("--cc")
    p.add_argument("--only", help="check only the files whose path matches this pattern")
    p.add_argument("--no-cache", action="store_true", help="parse every file, passed or not")
    opts = p.parse_args()
    top = subprocess.run(["git", "rev-parse", "--show-toplevel"], check=True, capture_output=True,
                         text=True).stdout.strip()
    build = os.path.join(top, opts.dir)
    start = time.monotonic()
    configure(top, build, opts.cxx, opts.cc)
    build_generated(build)
    with open(os.path.join(build, "compile_commands.json")) as f:
        database = json.load(f)
    build_prefix = build + os.sep
    sources = [e for e in database
               if e["file"].endswith(SOURCE_ENDINGS) and not e["file"].startswith(build_prefix)]
    tracked = subprocess.run(["git", "ls-files", "--", "*.hpp", "*.h"], cwd=top, check=True,
                             capture_output=True, text=True).stdout.split()
    included_by = includers(sources, [os.path.join(top, rel) for rel in tracked])
    headers = []
    for rel in tracked:
        path = os.path.join(top, rel)
        entry = nearest_source(path, sources, included_by)
        if entry is not None:
            headers.append((path, entry))

    if opts.only:
        sources = [e for e in sources if re.search(opts.only, e["file"])]
        headers = [(h, e) for h, e in headers if re.search(opts.only, h)]

    cache = None
    if not opts.no_cache:
        default = os.path.join(os.environ.get("CCACHE_DIR", os.path.join(build, "cache")),
                               "check-includes")
        cache = Cache(os.environ.get("LUMO_INCLUDES_CACHE", default), top)
    failed = 0
    with ThreadPoolExecutor(opts.jobs) as pool:
        jobs = [pool.submit(compile_header, h, e, cache) for h, e in headers]
        jobs += [pool.submit(compile_source, e, cache) for e in sources]
        for job in as_completed(jobs):
            name, code, errors = job.result()
            if code != 0:
                failed += 1
                print("--- %s" % os.path.relpath(name, top), file=sys.stderr)
                print(errors, file=sys.stderr, end="", flush=True)
    took = time.monotonic() - start
    # The compilers' processor time too: what the check costs on a machine with nothing else to do
    # is about that divided by the number of cores.
    used = resource.getrusage(resource.RUSAGE_CHILDREN)
    print("check-includes: %d sources and %d headers, each on its own, in %.0f s with %d jobs "
          "(%.0f s of processor time): %s"
          % (len(sources), len(headers), took, opts.jobs, used.ru_utime + used.ru_stime,
             "%d failed" % failed if failed else "all compile"), file=sys.stderr)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
