#!/usr/bin/env bash
# The window stays alive on Wayland while a script runs, read from the
# client's protocol log: in a compositor of the test's own (closer.qml, on
# Qt's compositor module, in an X server that xdotool drives), the ping
# during a run gets its pong, the program sets the pointer itself, Escape
# stops the run, and xdg_toplevel.close ends the program with 0 within a
# second. The script is set and pressed through the accessibility bus.
# Exits 77 (skipped) only when the tools are not installed.
#   wayland_alive_e2e.sh LUAFORM
set -u
luaform=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
. "$here/a11y_bus.sh"

need_a11y_tools
need_tools Xvfb xdotool
qml=/usr/lib/qt6/bin/qml
[ -x "$qml" ] || { echo "SKIPPED: qml-qt6 is not installed"; exit 77; }
ls -d /usr/lib/*/qt6/qml/QtWayland/Compositor >/dev/null 2>&1 ||
    { echo "SKIPPED: qml6-module-qtwayland-compositor is not installed"; exit 77; }
need_qt_wayland
[ -n "${LUAFORM_OWN_BUS:-}" ] || run_on_own_bus "$0" "$@"

make_work
start_xvfb 1280x800
enable_a11y_bus || fail "could not set the accessibility bus's IsEnabled"

command=$work/command
: >"$command"
QML_XHR_ALLOW_FILE_READ=1 "$qml" "$here/closer.qml" -- "$command" >"$work/compositor.log" 2>&1 &
pids+=($!)
wait_for test -S "$XDG_RUNTIME_DIR/wayland-closer" || fail "the compositor did not start: $(cat "$work/compositor.log")"

log=$work/client.log
WAYLAND_DISPLAY=wayland-closer QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=1 DISPLAY= "$luaform" 2>"$log" &
app_pid=$!
pids+=("$app_pid")
wait_for grep -q 'xdg_toplevel[@#][0-9]*\.set_app_id' "$log" || fail "no xdg toplevel: $(tail -5 "$log")"
# The pointer over the program's surface, and the keyboard's focus on it,
# once the compositor shows it.
focused() { xdotool mousemove 600 400 click 1 && grep -q 'wl_keyboard[@#][0-9]*\.enter' "$log"; }
wait_for focused || fail "the keyboard did not enter the surface"

drive() { /usr/bin/python3 "$here/atspi_drive.py" "$@"; }
results() { drive --results "$app_pid"; }
# Lines of the log from line N on.
since() { tail -n "+$1" "$log"; }
answered_ping() {
    local serial
    serial=$(since "$1" | sed -n 's/.*xdg_wm_base[@#][0-9]*\.ping(\([0-9]*\))$/\1/p' | tail -n 1)
    [ -n "$serial" ] && since "$1" | grep -q -- "-> xdg_wm_base[@#][0-9]*\.pong($serial)"
}
sets_cursor() { since "$1" | grep -q -- '-> wl_pointer[@#][0-9]*\.set_cursor('; }

echo "during a run the ping gets its pong, and the program shows busy"
drive --start "$app_pid" "$(looping_script 5 7)" || fail "pressing through AT-SPI"
started_looping || fail "the script did not start"
running=$(($(wc -l <"$log") + 1))
echo ping >"$command"
wait_for answered_ping "$running" || fail "no pong to the ping during the run"
wait_for sets_cursor "$running" || fail "the pointer was not set during the run"

echo "Escape stops the run"
xdotool key Escape
expect $'Memo1\n5\n7' "results" results

echo "xdg_toplevel.close during a run ends the program with 0 within a second"
drive --start "$app_pid" "$(looping_script 5 7)" || fail "pressing through AT-SPI"
started_looping || fail "the script did not start again"
echo close >"$command"
timeout 2 tail -s 0.02 --pid="$app_pid" -f /dev/null || fail "the program did not end"
wait "$app_pid"
status=$?
[ "$status" -eq 0 ] || fail "exit status $status: $(grep -v "^\[" "$log" | head -40)"
# Each stamped line of the log as "MILLISECONDS LINE". libwayland stamps
# lines with milliseconds ("[ 1234.567]") up to 1.25 and with the wall clock
# ("[15:00:13.960502]") from 1.26; from 1.23 it names the event queue after
# the stamp.
stamped() {
    awk 'match($0, /^\[ *[0-9:.]+\]/) {
        n = split(substr($0, RSTART + 1, RLENGTH - 2), t, ":")
        ms = n == 3 ? ((t[1] * 60 + t[2]) * 60 + t[3]) * 1000 : t[1]
        printf "%.3f %s\n", ms, $0 }' "$log"
}
closed=$(stamped | awk '/ xdg_toplevel[@#][0-9]*\.close\(\)$/ { t = $1 } END { print t }')
last=$(stamped | awk 'END { print $1 }')
[ -n "$closed" ] || fail "the program got no close: $(grep -m 3 'xdg_toplevel' "$log")"
# A wall clock passes midnight once a day.
awk -v a="$closed" -v b="$last" 'BEGIN { if (b < a) b += 86400000; exit !(b - a < 1000) }' ||
    fail "it ended $closed -> $last ms"
echo "PASS"
