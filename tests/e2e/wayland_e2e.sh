#!/usr/bin/env bash
# Runs the real program on Wayland, in a headless weston of its own: checks
# the toplevel's title and app id (the desktop entry's name), presses the
# button through the accessibility bus, leaves a screenshot beside the test
# and ends the program with SIGTERM. Exits 77 (skipped) only when the tools
# are not installed.
#   wayland_e2e.sh LUAFORM APP-ID
set -u
luaform=$1
app_id=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
. "$here/a11y_bus.sh"

need_a11y_tools
need_tools weston weston-screenshooter identify
need_qt_wayland
[ -n "${LUAFORM_OWN_BUS:-}" ] || run_on_own_bus "$0" "$@"

make_work

# weston's socket goes into the runtime folder of our own.
unset DISPLAY WAYLAND_SOCKET
export WAYLAND_DISPLAY=wayland-luaform
# --debug lets weston-screenshooter take the screen; no idle blanking.
weston --backend=headless-backend.so --use-pixman --width=1280 --height=800 --idle-time=0 \
    --debug --socket="$WAYLAND_DISPLAY" --log="$work/weston.log" 2>"$work/weston.err" &
pids+=($!)
wait_for test -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ||
    fail "weston did not start: $(cat "$work/weston.log" "$work/weston.err")"

enable_a11y_bus || fail "could not set the accessibility bus's IsEnabled"

# The client's protocol log shows what it asks of the compositor.
QT_QPA_PLATFORM=wayland WAYLAND_DEBUG=1 "$luaform" 2>"$work/client.log" &
app_pid=$!
pids+=("$app_pid")
wait_for grep -q 'xdg_toplevel[@#][0-9]*\.set_app_id' "$work/client.log" ||
    fail "no xdg toplevel: $(grep -v '^\[' "$work/client.log" | head -20)"

echo "the toplevel is titled Form1 and its app id names the desktop entry"
title=$(sed -n 's/.*xdg_toplevel[@#][0-9]*\.set_title("\(.*\)")$/\1/p' "$work/client.log" | tail -n 1)
id=$(sed -n 's/.*xdg_toplevel[@#][0-9]*\.set_app_id("\(.*\)")$/\1/p' "$work/client.log" | tail -n 1)
[ "$title" = Form1 ] || fail "title '$title'"
[ "$id" = "$app_id" ] || fail "app id '$id', expected '$app_id'"

echo "a press through AT-SPI appends c2 and a"
/usr/bin/python3 "$here/atspi_drive.py" "$app_pid" "c2 = 110/88  a = 2" 1.25 2 ||
    fail "driving through AT-SPI; the program said: $(grep -v '^\[' "$work/client.log" | head -20)"

# Kept beside the test for a person to look at.
(cd "$work" && weston-screenshooter) || fail "no screenshot: $(tail -5 "$work/weston.log")"
shot=$PWD/luaform-wayland.png
mv "$work"/wayland-screenshot-*.png "$shot" || fail "no screenshot file"
[ "$(identify -format '%wx%h' "$shot")" = 1280x800 ] || fail "screenshot size"
[ "$(identify -format '%k' "$shot")" -gt 16 ] || fail "the screenshot is nearly blank"
echo "screenshot: $shot"

echo "SIGTERM ends the program"
kill -TERM "$app_pid"
timeout 20 tail --pid="$app_pid" -f /dev/null || fail "the program did not end on SIGTERM"
echo "PASS"
