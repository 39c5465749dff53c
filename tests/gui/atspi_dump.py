#!/usr/bin/python3
"""Prints what a screen reader sees of one window of a running program.

    atspi_dump.py PID TITLE [SECONDS]

Waits (up to SECONDS, default 20) until the program with process id PID
shows a window named TITLE on the accessibility bus, then prints one JSON
object per accessible in that window, depth first:
    {"depth": 0, "role": "dialog", "name": "Select Platform", "states": [...]}
Exits 1 when the window never appears. Used by the window tests.
"""

import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find_window(pid, title):
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is None:
            continue
        try:
            if app.get_process_id() != pid:
                continue
            for j in range(app.get_child_count()):
                window = app.get_child_at_index(j)
                if window is not None and window.get_name() == title:
                    return window
        except gi.repository.GLib.Error:
            continue
    return None


def dump(node, depth, out):
    states = sorted(s.value_nick for s in node.get_state_set().get_states())
    out.append({"depth": depth, "role": node.get_role_name(), "name": node.get_name() or "", "states": states})
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            dump(child, depth + 1, out)


def main():
    pid = int(sys.argv[1])
    title = sys.argv[2]
    limit = float(sys.argv[3]) if len(sys.argv) > 3 else 20.0
    deadline = time.monotonic() + limit
    while True:
        window = find_window(pid, title)
        if window is not None:
            out = []
            dump(window, 0, out)
            # A window shows its frame before its controls: wait until it
            # has some.
            if len(out) > 1 or time.monotonic() > deadline:
                for entry in out:
                    print(json.dumps(entry))
                return 0
        if time.monotonic() > deadline:
            print(f"no window named {title!r} in process {pid}", file=sys.stderr)
            return 1
        time.sleep(0.1)


if __name__ == "__main__":
    sys.exit(main())
