#!/usr/bin/env python3
"""A person's journey through Tickora, driven in rounds through the automation host, with the
resident size (the host's memory_usage) and the process's heap and anonymous memory (its smaps)
after each round. Memory that keeps growing from the third round on is memory the journey leaks.

Each round also opens a symbol's page in a window of its own, from the page's context menu, and
closes that window from outside as a window manager does when a person clicks its close button;
JOURNEY_NO_WINDOW=1 leaves that out, to compare the two.

Run by bench/memory_journey.sh, which starts the program with the demo watchlist:
    memory_journey.py <port> <token> <rounds> <pid>
"""
import ctypes
import json
import os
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


class Display:
    """The program's top-level X windows, seen and closed as a window manager does: a window is
    closed by sending it WM_DELETE_WINDOW, what a person's click on its close button sends."""

    def __init__(self, pid):
        x = ctypes.CDLL("libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XInternAtom.restype = ctypes.c_ulong
        x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.c_ulong),
                                 ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong)),
                                 ctypes.POINTER(ctypes.c_uint)]
        x.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                         ctypes.c_long, ctypes.c_long, ctypes.c_int,
                                         ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_int),
                                         ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_ulong),
                                         ctypes.POINTER(ctypes.c_void_p)]
        x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                 ctypes.c_void_p]
        x.XFree.argtypes = [ctypes.c_void_p]
        x.XFlush.argtypes = [ctypes.c_void_p]
        x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x = x
        # A window can go between listing and reading it; Xlib's default handler would end the
        # script on that BadWindow, so errors are ignored (the read answers nothing).
        handler_type = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
        self._ignore_errors = handler_type(lambda display, error: 0)
        x.XSetErrorHandler.argtypes = [handler_type]
        x.XSetErrorHandler(self._ignore_errors)
        self.display = x.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("no X display")
        self.pid = int(pid)
        self.atom = lambda name: x.XInternAtom(self.display, name.encode(), 0)

    def _property(self, window, name, kind):
        actual, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if self.x.XGetWindowProperty(self.display, window, self.atom(name), 0, 1024, 0,
                                     self.atom(kind), ctypes.byref(actual), ctypes.byref(fmt),
                                     ctypes.byref(count), ctypes.byref(after),
                                     ctypes.byref(data)) != 0 or not data.value:
            return None
        try:
            if fmt.value == 32:
                return ctypes.cast(data, ctypes.POINTER(ctypes.c_ulong))[0] if count.value else None
            return ctypes.string_at(data, count.value).decode("utf-8", "replace")
        finally:
            self.x.XFree(data)

    def windows_titled(self, title):
        """The program's top-level windows titled `title` (its own, found by _NET_WM_PID)."""
        self.x.XSync(self.display, 0)
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, n = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x.XQueryTree(self.display, self.x.XDefaultRootWindow(self.display),
                                 ctypes.byref(root), ctypes.byref(parent), ctypes.byref(children),
                                 ctypes.byref(n)):
            return []
        found = [children[i] for i in range(n.value)]
        if children:
            self.x.XFree(children)
        return [w for w in found
                if self._property(w, "_NET_WM_PID", "CARDINAL") == self.pid
                and self._property(w, "_NET_WM_NAME", "UTF8_STRING") == title]

    def close(self, window):
        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                        ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                        ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("client", ClientMessage), ("pad", ctypes.c_long * 24)]

        event = Event()
        event.client.type = 33  # ClientMessage
        event.client.window = window
        event.client.message_type = self.atom("WM_PROTOCOLS")
        event.client.format = 32
        event.client.data[0] = self.atom("WM_DELETE_WINDOW")
        event.client.data[1] = 0  # CurrentTime
        self.x.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.x.XFlush(self.display)


def wait_until(condition, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return False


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
    # What failed: the step (or the window check), the rounds it failed in and its last error, so
    # that a step failing once reads apart from one failing every round.
    errors = {}
    current = {"round": 0}

    def failed(what, error):
        rounds, _ = errors.get(what, ([], None))
        errors[what] = (rounds + [current["round"]], error)

    def step(body):
        conn.write(json.dumps({"token": token, "step": body}) + "\n")
        conn.flush()
        return json.loads(conn.readline())

    def do(body):
        reply = step(body)
        if not reply.get("ok"):
            failed(json.dumps(body), reply.get("error", reply))

    def resident():
        return step({"op": "memory_usage"}).get("data", {}).get("bytes")

    display = Display(pid)

    def second_window(symbol):
        """Opens the symbol's page in a window of its own from the page's context menu, uses it a
        little, and closes it from its frame, as a person does."""
        do({"op": "navigate", "route": "watchlist"})
        do({"op": "tap", "id": "wl_row:" + symbol})
        do({"op": "context_menu", "id": "detail_name", "key": "open_in_new_window"})
        if not wait_until(lambda: display.windows_titled(symbol)):
            failed("second window " + symbol, "did not open")
            return
        do({"op": "wait_idle"})
        for window in display.windows_titled(symbol):
            display.close(window)
        if not wait_until(lambda: not display.windows_titled(symbol)):
            failed("second window " + symbol, "did not close")

    time.sleep(3)
    print("start", "rss", resident(), "heap_and_anon_kb", heap_and_anon_kb(pid), flush=True)
    for n in range(rounds):
        current["round"] = n + 1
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
        if not os.environ.get("JOURNEY_NO_WINDOW"):
            second_window(SYMBOLS[n % len(SYMBOLS)])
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
    for what, (failed_rounds, error) in errors.items():
        print("failed step", what, "in rounds", ",".join(map(str, sorted(set(failed_rounds)))),
              str(error)[:200])


if __name__ == "__main__":
    main()
