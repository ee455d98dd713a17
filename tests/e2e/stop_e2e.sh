#!/usr/bin/env bash
# The desktop entry's "Stop the running script", launched as a launcher
# launches it (GLib, on the installed entry), with two instances: the
# pointer shows busy over the one running a script; the action brings it
# back with its values appended and both texts kept, leaves the idle one
# alone, drops the presses made during the run (however late the run
# began), and with nothing running ends nothing. A run that ends by itself
# still gets its queued presses. With an instance on a second display, a
# request stops only the runs on its caller's display, and with no display
# none. Exits 77 (skipped) only when the tools are not installed.
#   stop_e2e.sh BUILD-DIR POINTER-SHAPE APP-ID
set -u
build=$1
pointer_shape=$2
app_id=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"

need_tools Xvfb xdotool xclip xprop
# The system's Python, which has GLib's bindings (python3-gi).
python=/usr/bin/python3
"$python" -c 'import gi; gi.require_version("Gio", "2.0")' 2>/dev/null ||
    { echo "SKIPPED: python3-gi is not installed"; exit 77; }
make_work

# Installed as a user installs it; the entry is found on XDG_DATA_DIRS and
# its commands on PATH, as a desktop session does.
cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" || fail "install: $(cat "$work/install.log")"
export PATH="$work/prefix/bin:$PATH" XDG_DATA_DIRS="$work/prefix/share" XDG_DATA_HOME="$work/data"
[ "$(command -v luaform-stop)" = "$work/prefix/bin/luaform-stop" ] || fail "luaform-stop is not installed"

# A cursor theme of the test's own whose only cursor is a still "watch",
# told by its name where libXcursor loads it (Qt 6.4) and by its size and
# colour where libxcb-cursor does (Qt 6.5 on), which reads the theme's name
# from the X resources only.
"$python" - "$work/icons/luaform-test/cursors/watch" <<'PY'
import os, struct, sys
size = 24
image = struct.pack("<9I", 36, 0xfffd0002, size, 1, size, size, 0, 0, 0) + b"\xff\x00\x00\x80" * size * size
header = struct.pack("<4sIII", b"Xcur", 16, 0x10000, 1) + struct.pack("<3I", 0xfffd0002, size, 16 + 12)
os.makedirs(os.path.dirname(sys.argv[1]))
open(sys.argv[1], "wb").write(header + image)
PY
export XCURSOR_PATH="$work/icons" XCURSOR_THEME=luaform-test XCURSOR_SIZE=24

start_xvfb 2560x1200
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER $'Xcursor.theme: luaform-test\nXcursor.size: 24\n' ||
    fail "could not set the X resources"

# start NAME: an instance of the installed program; sets NAME_pid, NAME_window.
start() {
    local pid window
    luaform &
    pid=$!
    pids+=("$pid")
    window=$(timeout 20 xdotool search --sync --all --onlyvisible --pid "$pid" --name '^Form1$' | head -n 1)
    [ -n "$window" ] || fail "the window of $1 did not appear"
    xdotool windowmove "$window" "$2" 0
    printf -v "$1_pid" %s "$pid"
    printf -v "$1_window" %s "$window"
}

alive() { kill -0 "$1" 2>/dev/null; }
# True while the instance catches SIGINT, which it does only while a script runs.

click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
press() { click "$1" 221 220; }
set_script() {
    click "$1" 100 100
    xdotool key --window "$1" ctrl+a BackSpace
    xdotool type --window "$1" --delay 5 "$2"
}
results() { memo_text "$1" 400; }  # Memo1
shows_watch() {
    local shape
    shape=$("$pointer_shape") && [[ $shape == watch || $shape == "unnamed 24x24 800000ff" ]]
}
pointer_busy_over() { xdotool mousemove --window "$1" 400 100 && shows_watch; }
pointer_idle_over() { xdotool mousemove --window "$1" 400 100 && ! shows_watch; }
stop_action() { "$python" "$here/launch_action.py" "$app_id.desktop" stop || fail "launching the action"; }

start idle 0
start busy 1200
script=$(looping_script 5 7)
set_script "$idle_window" 'c2 = 1 a = 2'
set_script "$busy_window" "$script"

echo "the pointer shows busy over the instance running a script, not over the idle one"
press "$busy_window"
pressed=$(date +%s%N)
started_looping || fail "the script did not start"
wait_for pointer_busy_over "$busy_window" || fail "the pointer over the running instance is $("$pointer_shape")"
echo "busy pointer seen $(( ($(date +%s%N) - pressed) / 1000000 )) ms after the press"
pointer_idle_over "$idle_window" || fail "the pointer over the idle instance is busy"

echo "presses at the busy window; the action stops the script, keeps both texts"
press "$busy_window"
press "$busy_window"
stop_action
expect $'Memo1\n5\n7' "results" results "$busy_window"
[ "$(memo_text "$busy_window" 100)" = "$script" ] || fail "the script text was not kept"
runs_script "$busy_pid" && fail "a press made at the busy window ran again"
pointer_idle_over "$busy_window" || fail "the pointer stayed busy"
alive "$idle_pid" || fail "the idle instance ended"
press "$idle_window"
expect $'Memo1\n1\n2' "the idle instance's results" results "$idle_window"

echo "with nothing running the action ends nothing"
stop_action
# An answer to a later press shows the request was handled, not pending.
press "$idle_window"
expect $'Memo1\n1\n2\n1\n2' "the idle instance's results" results "$idle_window"
alive "$idle_pid" && alive "$busy_pid" || fail "an idle instance ended"
press "$busy_window"
started_looping || fail "the script did not start again"
stop_action
expect $'Memo1\n5\n7\n5\n7' "results" results "$busy_window"

hold=$work/hold

echo "presses queued during a run that ends by itself still run"
: >"$hold"
set_script "$busy_window" "c2 = 3 a = 4 $(looping_mark) $(held_by "$hold")"
press "$busy_window"
started_looping || fail "the script did not start"
press "$busy_window"
press "$busy_window"
rm "$hold"
queued=$'Memo1\n5\n7\n5\n7\n3\n4\n3\n4\n3\n4'
expect "$queued" "results" results "$busy_window"

echo "presses at the busy window are dropped from a run that began late"
# The first run ends by itself once the test lets it; a press made
# meanwhile starts a second run that late, which loops until stopped.
release=$work/release
late="c2 = 8 a = 9 $(looping_mark) if os.remove('$release') then $(held_by "$hold") else while true do end end"
set_script "$busy_window" "$late"
: >"$release"
: >"$hold"
press "$busy_window"
started_looping || fail "the script did not start"
press "$busy_window"
rm "$hold"
started_looping || fail "the late run did not start"
press "$busy_window"
press "$busy_window"
stop_action
# A press that ran again would start a run that loops for ever.
expect "$queued"$'\n8\n9\n8\n9' "results" results "$busy_window"
runs_script "$busy_pid" && fail "a press made at the busy window ran again"

echo "a stop request stops the runs on its caller's display only"
start_xvfb 1280x1024 second_display
DISPLAY=$second_display start other 0
set_script "$busy_window" "$(looping_script 11 12)"
DISPLAY=$second_display set_script "$other_window" "$(looping_script 13 14)"
press "$busy_window"
started_looping || fail "the script on the first display did not start"
DISPLAY=$second_display press "$other_window"
started_looping || fail "the script on the second display did not start"

no_display=$(env -u DISPLAY -u WAYLAND_DISPLAY luaform-stop 2>&1)
status=$?
[ "$status.$no_display" = "1.luaform-stop: no display: set DISPLAY or WAYLAND_DISPLAY" ] ||
    fail "with no display: status $status, '$no_display'"

# The desktop's action from the first display, the command from the second
# under another name of it.
stop_action
expect "$queued"$'\n8\n9\n8\n9\n11\n12' "the first display's results" results "$busy_window"
# Its memo cannot be read during the run, which holds the keys until it ends.
runs_script "$other_pid" || fail "the request from the first display stopped the second's run"
DISPLAY="unix:${second_display#:}.0" luaform-stop || fail "luaform-stop from the second display failed"
DISPLAY=$second_display expect $'Memo1\n13\n14' "the second display's results" results "$other_window"
expect "$queued"$'\n8\n9\n8\n9\n11\n12' "the first display's results" results "$busy_window"

echo "PASS"
