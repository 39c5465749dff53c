#!/usr/bin/python3
"""Reads an open pop-up menu of a running program as a screen reader does,
and chooses one of its entries.

    atspi_popup_menu.py PID ENTRY [SECONDS]

Waits (up to SECONDS, default 20) until the program with process id PID
shows a pop-up menu on the accessibility bus, prints one JSON object per
entry in order ({"role": "menu item", "name": "Reply"}; separators have
the role "separator"), then activates the entry named ENTRY through its
accessible action, as a screen reader's user would. Exits 1 when no menu
appears or no entry has that name. Used by the window tests.
"""

import json
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def showing(node):
    return node.get_state_set().contains(Atspi.StateType.SHOWING)


def find_menu(node, depth=0):
    if depth > 6 or node is None:
        return None
    try:
        if node.get_role_name() == "menu" and showing(node) and node.get_child_count() > 0:
            parent = node.get_parent()
            # A pop-up menu's parent is its own window, not a menu bar.
            if parent is None or parent.get_role_name() != "menu bar":
                return node
        for i in range(node.get_child_count()):
            found = find_menu(node.get_child_at_index(i), depth + 1)
            if found is not None:
                return found
    except gi.repository.GLib.Error:
        return None
    return None


def popup_of(pid):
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
                if window is None or window.get_role_name() != "window":
                    continue
                menu = find_menu(window)
                if menu is not None:
                    return menu
        except gi.repository.GLib.Error:
            continue
    return None


def main():
    pid = int(sys.argv[1])
    wanted = sys.argv[2]
    limit = float(sys.argv[3]) if len(sys.argv) > 3 else 20.0
    deadline = time.monotonic() + limit
    while True:
        menu = popup_of(pid)
        if menu is not None:
            break
        if time.monotonic() > deadline:
            print(f"no pop-up menu in process {pid}", file=sys.stderr)
            return 1
        time.sleep(0.1)
    target = None
    for i in range(menu.get_child_count()):
        item = menu.get_child_at_index(i)
        if item is None:
            continue
        role = item.get_role_name()
        name = item.get_name() or ""
        print(json.dumps({"role": role, "name": name}), flush=True)
        if role != "separator" and name == wanted and target is None:
            target = item
    if target is None:
        print(f"no entry {wanted!r}", file=sys.stderr)
        return 1
    if target.get_n_actions() < 1:
        print(f"entry {wanted!r} has no action", file=sys.stderr)
        return 1
    target.do_action(0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
