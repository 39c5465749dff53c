#!/usr/bin/python3
"""Records, in their order, the events a screen reader hears from every
program on the accessibility bus.

    atspi_events.py OUTPUT STOPFILE

Writes one JSON object per event to OUTPUT as it arrives:
    {"pid": 123, "type": "window:activate", "role": "frame", "name": "...",
     "detail1": 0, "any": "..."}
("any" is the name of an accessible the event carries, such as the new
active descendant). Writes "ready" to OUTPUT.ready once it listens, and
ends when STOPFILE exists. Used by the window tests.
"""

import json
import os
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

KINDS = [
    "window:activate",
    "window:deactivate",
    "object:state-changed:focused",
    "object:state-changed:selected",
    "object:active-descendant-changed",
    "object:selection-changed",
    "object:state-changed:showing",
    "object:state-changed:visible",
]


def main():
    out_path, stop_path = sys.argv[1], sys.argv[2]
    out = open(out_path, "a", buffering=1)

    def describe(node):
        try:
            return node.get_role_name(), node.get_name() or ""
        except GLib.Error:
            return "", ""

    def on_event(event):
        try:
            pid = event.source.get_process_id()
        except GLib.Error:
            pid = -1
        role, name = describe(event.source)
        carried = ""
        if isinstance(event.any_data, Atspi.Accessible):
            carried = describe(event.any_data)[1]
        out.write(json.dumps({"pid": pid, "type": event.type, "role": role, "name": name,
                              "detail1": event.detail1, "any": carried}) + "\n")

    listener = Atspi.EventListener.new(on_event)
    for kind in KINDS:
        listener.register(kind)
    with open(out_path + ".ready", "w") as ready:
        ready.write("ready\n")

    def check_stop():
        if os.path.exists(stop_path):
            Atspi.event_quit()
            return False
        return True

    GLib.timeout_add(50, check_stop)
    Atspi.event_main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
