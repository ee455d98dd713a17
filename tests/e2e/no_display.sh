#!/usr/bin/env bash
# Started with no display, the program says so in one line and exits 1
# (Qt alone would abort with a core dump).
#   no_display.sh LUAFORM
set -u
. "$(dirname "$0")/common.sh"
make_work
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$1" >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "exit status $status, expected 1; it said: $(cat "$work/err")"
[ "$(cat "$work/err")" = "luaform: no display: set DISPLAY or WAYLAND_DISPLAY" ] ||
    fail "standard error: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "standard output: $(cat "$work/out")"
echo "PASS"
