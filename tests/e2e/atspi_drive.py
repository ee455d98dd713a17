#!/usr/bin/python3
"""Drives the running program through the accessibility bus, as a screen
reader does: finds its frame, sets the script through the editable-text
interface, presses through the action interface and reads the new lines of
the results through the text interface. From Qt 6.8 on, which lets a
program ask for one, the results must also announce each new line, politely.

    atspi_drive.py PID SCRIPT LINE...
    atspi_drive.py --press-during-run PID HOLD LOG
    atspi_drive.py --start PID SCRIPT
    atspi_drive.py --results PID

Prints the accessible tree first. Exits 0 when the results gained exactly
the given lines, 1 otherwise. With --press-during-run, the button is
pressed again while a script runs, one that logs its start and end to LOG
and runs until the file HOLD is removed: the second press must wait for
the first run's end, not run inside it. With --start, sets the script and
presses without waiting for the run; with --results, prints the results'
lines.
"""
import os
import sys
import time

import pyatspi
from gi.repository import GLib

TIMEOUT = 20


def fail(message):
    print(f"FAIL: {message}")
    sys.exit(1)


def poll(find, what):
    """Returns find()'s first true value, or fails after TIMEOUT seconds."""
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        try:
            found = find()
        except GLib.Error:  # the program is still putting itself on the bus
            found = None
        if found:
            return found
        GLib.MainContext.default().iteration(False)
        time.sleep(0.05)
    fail(f"{what} within {TIMEOUT} s")


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid and app.childCount > 0:
            return app
    return None


def dump(acc, depth=0):
    line = f"{'  ' * depth}[{acc.getRoleName()}] {acc.name!r}"
    if acc.description:
        line += f" ({acc.description})"
    if "Action" in pyatspi.listInterfaces(acc):
        action = acc.queryAction()
        line += f" actions={[action.getName(i) for i in range(action.nActions)]}"
    print(line)
    for child in acc:
        dump(child, depth + 1)


def text_of(acc):
    return acc.queryText().getText(0, -1)


def frame_of(pid, quiet=False):
    app = poll(lambda: application(pid), f"no application with pid {pid} on the bus")
    if not quiet:
        dump(app)
    return app, poll(lambda: pyatspi.findDescendant(
        app, lambda a: a.getRole() == pyatspi.ROLE_FRAME and a.name == "Form1"),
        "no frame named Form1")


def find(frame, role, name):
    found = pyatspi.findDescendant(frame, lambda a: a.getRole() == role and a.name == name)
    if found is None:
        fail(f"no {role.value_nick} named {name}")
    return found


def press(button):
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "Press" not in names:
        fail(f"Button1 has no Press action: {names}")
    action.doAction(names.index("Press"))


def press_during_run(pid, hold, log):
    _, frame = frame_of(pid)
    source = find(frame, pyatspi.ROLE_TEXT, "Script")
    results = find(frame, pyatspi.ROLE_TEXT, "Results")
    button = find(frame, pyatspi.ROLE_PUSH_BUTTON, "Button1")
    script = (f"local f = io.open('{log}', 'a') f:write('start ') f:close() "
              f"while os.rename('{hold}', '{hold}') do end "
              f"f = io.open('{log}', 'a') f:write('end ') f:close() c2 = 1 a = 2")
    source.queryEditableText().setTextContents(script)
    poll(lambda: text_of(source) == script, "the script was not set")
    before = text_of(results)
    press(button)
    poll(lambda: os.path.exists(log) and open(log).read() == "start ", "the first run did not start")
    # The press is animated: the button shows down, then clicks, from the
    # program's event loop, which runs on while the script does.
    press(button)
    poll(lambda: button.getState().contains(pyatspi.STATE_PRESSED), "the button did not go down")
    poll(lambda: not button.getState().contains(pyatspi.STATE_PRESSED), "the button did not come up")
    os.remove(hold)
    want = "start end start end "
    poll(lambda: open(log).read() == want, f"the runs logged {open(log).read()!r}, expected {want!r}")
    poll(lambda: text_of(results).replace("\u2029", "\n").split() == before.split() + ["1", "2", "1", "2"],
         f"the results are {text_of(results)!r}")
    print("PASS: a press during a run waited for its end")


def start(pid, script):
    _, frame = frame_of(pid, quiet=True)
    source = find(frame, pyatspi.ROLE_TEXT, "Script")
    source.queryEditableText().setTextContents(script)
    poll(lambda: text_of(source) == script, "the script was not set")
    press(find(frame, pyatspi.ROLE_PUSH_BUTTON, "Button1"))


def print_results(pid):
    _, frame = frame_of(pid, quiet=True)
    print(text_of(find(frame, pyatspi.ROLE_TEXT, "Results")).replace("\u2029", "\n"))


def main():
    if sys.argv[1] == "--press-during-run":
        press_during_run(int(sys.argv[2]), sys.argv[3], sys.argv[4])
        return
    if sys.argv[1] == "--start":
        start(int(sys.argv[2]), sys.argv[3])
        return
    if sys.argv[1] == "--results":
        print_results(int(sys.argv[2]))
        return
    pid, script, want = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
    app, frame = frame_of(pid)

    def control(role, name):
        found = find(frame, role, name)
        if not found.description:
            fail(f"{name} has no description")
        return found

    source = control(pyatspi.ROLE_TEXT, "Script")
    results = control(pyatspi.ROLE_TEXT, "Results")
    button = control(pyatspi.ROLE_PUSH_BUTTON, "Button1")

    source.queryEditableText().setTextContents(script)
    poll(lambda: text_of(source) == script, "the script was not set")

    # What a screen reader hears of the press: insertions into the results,
    # and their announcements.
    inserted = []
    announced = []

    def on_insert(event):
        if event.source == results:
            inserted.append(event.any_data)

    def on_announcement(event):
        if event.source == results:
            announced.append((event.any_data, event.detail1))

    pyatspi.Registry.registerEventListener(on_insert, "object:text-changed:insert")
    pyatspi.Registry.registerEventListener(on_announcement, "object:announcement")
    qt = tuple(int(part) for part in app.get_toolkit_version().split(".")[:2])

    before = text_of(results)
    press(button)

    def new_lines():
        text = text_of(results)
        if not text.startswith(before):
            fail(f"the results lost text: {text!r}")
        lines = text[len(before):].replace("\u2029", "\n").split("\n")
        got = [line for line in lines if line]
        return got if len(got) >= len(want) else None

    got = poll(new_lines, "the press appended no lines")
    if got != want:
        fail(f"the press appended {got}, expected {want}")
    heard = poll(lambda: "".join(inserted).split() if len("".join(inserted).split()) >= len(want) else None,
                 "no text insertion reported for the results")
    if heard != want:
        fail(f"insertions reported {heard}, expected {want}")
    if qt >= (6, 8):
        polite = 1  # ATSPI_LIVE_POLITE
        heard = poll(lambda: announced if len(announced) >= len(want) else None,
                     f"no announcement from the results (Qt {app.get_toolkit_version()})")
        if heard != [(line, polite) for line in want]:
            fail(f"announcements (text, politeness) {heard}, expected {want} at politeness {polite}")
        print(f"the results announced {want} politely")
    pyatspi.Registry.deregisterEventListener(on_insert, "object:text-changed:insert")
    pyatspi.Registry.deregisterEventListener(on_announcement, "object:announcement")
    print(f"PASS: pressed through AT-SPI, results gained {got}")


if __name__ == "__main__":
    main()
