#!/usr/bin/env python3
"""A person's journey through Tickora, driven in rounds through the automation host, with the
resident size (the host's memory_usage) and the process's heap and anonymous memory (its smaps)
after each round. Memory that keeps growing from the third round on is memory the journey leaks.

Run by bench/memory_journey.sh, which starts the program with the demo watchlist:
    memory_journey.py <port> <token> <rounds> <pid>
"""
import json
import socket
import sys
import time

SYMBOLS = ["SPY", "DIA", "IWM", "TLT"]
# A tracked symbol that the journey removes and adds again.
READDED = "TLT"


def connect(port):
    for _ in range(200):
        try:
            return socket.create_connection(("127.0.0.1", port))
        except OSError:
            time.sleep(0.2)
    raise SystemExit("the automation host did not answer")


def heap_and_anon_kb(pid):
    """Resident kB of the heap and of anonymous mappings: what malloc holds, outside the files."""
    total, name = 0, None
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            head = line.split(" ", 1)[0]
            if "-" in head and ":" not in head:
                parts = line.split()
                name = parts[5] if len(parts) > 5 else ""
            elif line.startswith("Rss:") and name in ("[heap]", ""):
                total += int(line.split()[1])
    return total


def main():
    port, token, rounds, pid = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
    conn = connect(port).makefile("rw")
    errors = {}

    def step(body):
        conn.write(json.dumps({"token": token, "step": body}) + "\n")
        conn.flush()
        return json.loads(conn.readline())

    def do(body):
        reply = step(body)
        if not reply.get("ok"):
            errors[json.dumps(body)] = reply.get("error", reply)

    def resident():
        return step({"op": "memory_usage"}).get("data", {}).get("bytes")

    time.sleep(3)
    print("start", "rss", resident(), "heap_and_anon_kb", heap_and_anon_kb(pid), flush=True)
    for n in range(rounds):
        do({"op": "navigate", "route": "watchlist"})
        for chart in ["performance_chart", "risk_return", "correlation", "breadth_donut"]:
            for x in (40, 100, 160):
                do({"op": "hover", "id": chart, "at": [x, 40]})
        for symbol in SYMBOLS:
            do({"op": "navigate", "route": "watchlist"})
            do({"op": "tap", "id": "wl_row:" + symbol})
            for x in (50, 150, 300, 450):
                do({"op": "hover", "id": "price_chart", "at": [x, 80]})
            do({"op": "hover", "id": "price_chart", "leave": True})
            do({"op": "tap", "id": "range_day"})
            do({"op": "tap", "id": "range_52w"})
            for tab in range(4):
                do({"op": "select", "id": "analysis_picker", "index": tab})
        do({"op": "navigate", "route": "manage"})
        # A symbol removed and added again: its quote, its row, its page and its charts go and come.
        do({"op": "tap", "id": "sym_remove:" + READDED})
        do({"op": "input", "id": "sym_field", "text": READDED})
        do({"op": "tap", "id": "sym_add"})
        # Narrow and wide again (the size class a 480-point window has, then the window's own): the
        # navigation changes its presentation twice.
        do({"op": "size_class", "width": "compact"})
        do({"op": "navigate", "route": "watchlist"})
        do({"op": "size_class", "width": "auto"})
        do({"op": "navigate", "route": "settings"})
        do({"op": "tap", "id": "prefs_group:general", "if_present": True})
        for theme in (1, 2, 0):
            do({"op": "select", "id": "theme_picker", "index": theme, "if_present": True})
        for language in (1, 2, 3, 0):
            do({"op": "select", "id": "language_picker", "index": language, "if_present": True})
        do({"op": "navigate", "route": "watchlist"})
        time.sleep(1)
        print("round", n + 1, "rss", resident(), "heap_and_anon_kb", heap_and_anon_kb(pid),
              flush=True)
    for body, error in errors.items():
        print("failed step", body, str(error)[:200])


if __name__ == "__main__":
    main()
