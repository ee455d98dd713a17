#!/usr/bin/env bash
# Started with no display, or with one that is set but does not answer, the
# program says so in one line and exits 1 (Qt alone would abort with a core
# dump).
#   no_display.sh LUAFORM
set -u
. "$(dirname "$0")/common.sh"
make_work

# An X display number with no server: no socket and no lock file.
n=90
while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done

# Each case: what the environment sets (besides unsetting both), and the line.
cases=(
    ""                                        "luaform: no display: set DISPLAY or WAYLAND_DISPLAY"
    "DISPLAY=:$n"                             "luaform: cannot reach the display DISPLAY=:$n"
    "WAYLAND_DISPLAY=luaform-none"            "luaform: cannot reach the display WAYLAND_DISPLAY=luaform-none"
    "DISPLAY=:$n WAYLAND_DISPLAY=luaform-none" "luaform: cannot reach the display DISPLAY=:$n or WAYLAND_DISPLAY=luaform-none"
)
for ((i = 0; i < ${#cases[@]}; i += 2)); do
    set=${cases[i]} expected=${cases[i + 1]}
    status=0
    # shellcheck disable=SC2086 # the case's assignments, one word each
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$work" $set "$1" \
        >"$work/out" 2>"$work/err" || status=$?
    [ "$status" -eq 1 ] || fail "${set:-nothing set}: exit status $status, expected 1; it said: $(cat "$work/err")"
    [ "$(cat "$work/err")" = "$expected" ] || fail "${set:-nothing set}: standard error: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "${set:-nothing set}: standard output: $(cat "$work/out")"
    echo "${set:-nothing set}: $expected"
done
echo "PASS"
