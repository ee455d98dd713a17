#!/usr/bin/env bash
# Drives the real program in a real X server: types a script, presses the
# button, reads the results back through the clipboard, and checks how the
# program ends. Exits 77 (skipped) only when the X tools are not installed.
set -u
luaform=$1
wm_delete=$2
. "$(dirname "$0")/common.sh"

need_tools Xvfb xdotool xclip import identify
make_work
start_xvfb 2560x1600
unset QT_SCALE_FACTOR

app_pid=""
window=""
# The window of the program just started in the background.
started() {
    app_pid=$!
    pids+=("$app_pid")
    window=$(timeout 20 xdotool search --sync --all --onlyvisible --pid "$app_pid" --name '^Form1$' | head -n 1)
    [ -n "$window" ] || fail "the window did not appear"
}
start() {
    "$luaform" --ignored-argument -platform offscreen &
    started
}

# Clicks at x y inside the window.
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }

clear_script() {
    click 100 100  # Memo2
    xdotool key --window "$window" ctrl+a BackSpace
}

type_script() {
    clear_script
    xdotool type --window "$window" --delay 5 "$1"
}

# Through the clipboard, as text from another program arrives.
paste_script() {
    clear_script
    printf '%s' "$1" | xclip -i -selection clipboard
    xdotool key --window "$window" ctrl+v
}

press() { click 221 220; }  # Button1

results() { memo_text "$window" 400; }  # Memo1
script_text() { memo_text "$window" 100; }  # Memo2

expect_results() { expect "$1" "the right memo holds" results; }

ends_with() {
    local want=$1 status
    timeout 20 tail --pid="$app_pid" -f /dev/null || fail "the program did not end"
    wait "$app_pid"
    status=$?
    [ "$status" -eq "$want" ] || fail "exit status $status, expected $want"
}

echo "a press appends c2 and a; closing the window exits 0"
start
type_script "c2 = 110/88  a = 2"
press
expect_results $'Memo1\n1.25\n2'
"$wm_delete" "$window" || fail "wm_delete"
ends_with 0

echo "started with the standard streams closed, they are /dev/null and a script's output goes nowhere"
start <&- >&- 2>&-
for fd in 0 1 2; do
    target=$(readlink "/proc/$app_pid/fd/$fd")
    [ "$target" = /dev/null ] || fail "descriptor $fd is '$target'"
done
type_script 'for i = 1, 2000 do print("line", i) end io.stderr:write(("e"):rep(99999)) c2 = #io.read("*a") + 1 a = 2'
press
expect_results $'Memo1\n1\n2'
"$wm_delete" "$window"
ends_with 0

echo "started with standard output into a file, the file holds print's line once the press is over"
start >"$work/out"
type_script 'print("hello") c2 = 1 a = 2'
press
expect_results $'Memo1\n1\n2'
[ "$(cat "$work/out")" = hello ] || fail "the file holds '$(cat "$work/out")'"
"$wm_delete" "$window"
ends_with 0

echo "os.exit(7) ends the program with status 7"
start
type_script "os.exit(7)"
press
ends_with 7

echo "globals that raise on read leave the program running"
start
type_script "setmetatable(_G, {__index = function() error('no') end}) c2 = 1"
press
expect_results $'Memo1\n1\n0'
kill -0 "$app_pid" 2>/dev/null || fail "the program ended"
"$wm_delete" "$window"
ends_with 0

echo "a fixed crasher and an interrupted endless loop keep the window and its lines"
start
type_script "pcall(debug.setfenv, io.write, {}) io.write('') c2 = 3 a = 4"
press
expect_results $'Memo1\n3\n4'
type_script "$(looping_script 5 0)"
press
started_looping || fail "the endless script did not start; the left memo holds '$(script_text)'"
runs_script "$app_pid" || fail "SIGINT is not caught while the script runs"
kill -INT "$app_pid"
expect_results $'Memo1\n3\n4\n5\n0'
runs_script "$app_pid" && fail "SIGINT is still caught after the run"
type_script "c2 = 110/88  a = 2"
press
expect_results $'Memo1\n3\n4\n5\n0\n1.25\n2'
"$wm_delete" "$window"
ends_with 0

echo "a script that ends its own process keeps the window, its texts and lines"
start
type_script "c2 = 1 package.loadlib('libc.so.6', 'abort')()"
press
expect_results $'Memo1\n0\n0'
type_script "c2 = 1 os.execute('kill -SEGV \$PPID')"
press
expect_results $'Memo1\n0\n0\n0\n0'
[ "$(script_text)" = "c2 = 1 os.execute('kill -SEGV \$PPID')" ] || fail "the left memo holds '$(script_text)'"
type_script "c2 = 110/88  a = 2"
press
expect_results $'Memo1\n0\n0\n0\n0\n1.25\n2'
"$wm_delete" "$window"
ends_with 0

echo "standard input from a pipe: the second press reads the line after the first's"
printf 'l1\nl2\nl3\n' | "$luaform" &
started
type_script "io.stdin:setvbuf('full') c2 = io.read() == 'l1' and 1"
press
expect_results $'Memo1\n1\n0'
type_script "c2 = io.read() == 'l2' and 2 a = io.read() == 'l3' and 3"
press
expect_results $'Memo1\n1\n0\n2\n3'
"$wm_delete" "$window"
ends_with 0

echo "with no runner beside the program, a press says so in the error dialog, losing nothing"
mkdir -p "$work/alone/bin"
cp "$luaform" "$work/alone/bin/luaform"
"$work/alone/bin/luaform" &
started
type_script "c2 = 1"
press
# The program's other window: the dialog.
dialog_shown() { dialog=$(xdotool search --onlyvisible --pid "$app_pid" | grep -vx "$window" | head -n 1); [ -n "$dialog" ]; }
wait_for dialog_shown || fail "no error dialog"
[ "$(xdotool getwindowname "$dialog")" = luaform ] || fail "the dialog is named '$(xdotool getwindowname "$dialog")'"
"$wm_delete" "$dialog"
wait_for eval '! dialog_shown' || fail "the error dialog did not close"
expect "c2 = 1" "the left memo holds" script_text
expect_results "Memo1"
"$wm_delete" "$window"
ends_with 0

echo "Chinese pasted into the left memo reaches the script as UTF-8"
start
paste_script 'c2 = #"中文" a = #("中文" .. "字")'
press
expect_results $'Memo1\n6\n9'
"$wm_delete" "$window"
ends_with 0

echo "at twice the scale the window is laid out twice as large"
QT_SCALE_FACTOR=2 start
eval "$(xdotool getwindowgeometry --shell "$window")"
[ "$WIDTH" -eq 1958 ] && [ "$HEIGHT" -eq 1126 ] || fail "scaled window is ${WIDTH}x${HEIGHT}"
# Kept beside the test for a person to look at.
shot=$PWD/luaform-scale2.png
import -window "$window" "$shot" || fail "no screenshot"
[ "$(identify -format '%wx%h' "$shot")" = 1958x1126 ] || fail "screenshot size"
# Mapped is not yet painted: on a busy machine the first shot can be blank.
painted() { import -window "$window" "$shot" && [ "$(identify -format '%k' "$shot")" -gt 16 ]; }
wait_for painted || fail "the screenshot is nearly blank"
echo "screenshot: $shot"
"$wm_delete" "$window"
ends_with 0

echo "PASS"
