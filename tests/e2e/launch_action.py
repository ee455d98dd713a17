#!/usr/bin/python3
"""Launches an action of an installed desktop entry as a launcher or dock
does (GLib), and waits up to 20 s for the command it started to end.
   launch_action.py DESKTOP-ID ACTION"""
import os
import sys
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio  # noqa: E402

desktop_id, action = sys.argv[1:]
info = Gio.DesktopAppInfo.new(desktop_id)
if info is None:
    sys.exit(f"no desktop entry {desktop_id}")
if action not in info.list_actions():
    sys.exit(f"{desktop_id} has no action {action}: {info.list_actions()}")

pids = []
context = Gio.AppLaunchContext()
context.connect("launched", lambda _ctx, _info, data: pids.append(data["pid"]))
info.launch_action(action, context)
if not pids:
    sys.exit("the launch reported no process")


def ended(pid):
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] in ("Z", "X")
    except FileNotFoundError:
        return True


deadline = time.monotonic() + 20
while not ended(pids[0]):
    if time.monotonic() > deadline:
        sys.exit(f"the action's process {pids[0]} did not end")
    time.sleep(0.05)
