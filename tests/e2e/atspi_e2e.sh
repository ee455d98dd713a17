#!/usr/bin/env bash
# Drives the real program in a real X server through the accessibility bus,
# as a screen reader would: the frame, the script set as editable text, the
# press as an action, the results read as text; a press during a run
# waits for its end. Checks that its window's
# X11 class names the desktop entry, and ends it with SIGTERM.
# Exits 77 (skipped) only when the tools are not installed.
#   atspi_e2e.sh LUAFORM APP-ID
set -u
luaform=$1
app_id=$2
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
. "$here/a11y_bus.sh"

need_a11y_tools
need_tools Xvfb xdotool
[ -n "${LUAFORM_OWN_BUS:-}" ] || run_on_own_bus "$0" "$@"

make_work
start_xvfb 1280x1024
unset QT_LINUX_ACCESSIBILITY_ALWAYS_ON QT_ACCESSIBILITY

enable_a11y_bus || fail "could not set the accessibility bus's IsEnabled"

"$luaform" 2>"$work/luaform.log" &
app_pid=$!
pids+=("$app_pid")

/usr/bin/python3 "$here/atspi_drive.py" "$app_pid" "c2 = 110/88  a = 2" 1.25 2 ||
    fail "driving through AT-SPI; the program said: $(cat "$work/luaform.log")"

echo "a screen reader's press during a run waits for its end"
: >"$work/hold"
/usr/bin/python3 "$here/atspi_drive.py" --press-during-run "$app_pid" "$work/hold" "$work/runs.log" ||
    fail "pressing during a run; the program said: $(cat "$work/luaform.log")"

echo "the window's WM_CLASS instance names the desktop entry"
window=$(xdotool search --onlyvisible --name '^Form1$' | head -n 1)
[ -n "$window" ] || fail "no window named Form1"
class_match=$(xdotool search --classname "^${app_id//./\\.}\$")
[[ $'\n'$class_match$'\n' == *$'\n'$window$'\n'* ]] || fail "the window's instance name is not $app_id"

kill -TERM "$app_pid"
timeout 20 tail --pid="$app_pid" -f /dev/null || fail "the program did not end on SIGTERM"
echo "PASS"
