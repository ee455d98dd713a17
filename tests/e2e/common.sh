# Sourced by the end-to-end tests: skipping when a tool is missing, fail,
# wait_for, expect, a work folder whose started processes end with the
# test, and an X server of the test's own.

# Exits 77 (skipped) unless every named tool is installed.
need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
    done
}

# Exits 77 unless Qt's Wayland platform is installed: libqwayland-generic.so
# up to Qt 6.10 (qt6-wayland), libqwayland.so from 6.11 (libqt6waylandclient6).
need_qt_wayland() {
    local plugin
    for plugin in /usr/lib/*/qt6/plugins/platforms/libqwayland{-generic,}.so; do
        [ -e "$plugin" ] && return 0
    done
    echo "SKIPPED: Qt's Wayland platform plugin (libqwayland-generic.so or libqwayland.so, from qt6-wayland) is not installed"
    exit 77
}

fail() { echo "FAIL: $*"; exit 1; }

# Waits up to 20 s for a command to succeed.
wait_for() {
    local deadline=$((SECONDS + 20))
    until "$@" >/dev/null 2>&1; do
        ((SECONDS < deadline)) || return 1
        sleep 0.1
    done
}

# Polls until COMMAND prints WANT, for up to 20 s; fails with what it printed last.
expect() {
    local want=$1 what=$2 got="" deadline=$((SECONDS + 20))
    shift 2
    until got=$("$@" 2>&1); [ "$got" = "$want" ]; do
        ((SECONDS < deadline)) || fail "$what: '$got', expected '$want'"
        sleep 0.1
    done
}

# Makes $work; on exit it is removed and the processes in pids are killed.
# Called only once the script will not rerun itself.
make_work() {
    work=$(mktemp -d)
    pids=()
    trap cleanup EXIT
}
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done
    rm -rf "$work"
}

# An Xvfb of our own on a free display, screen WIDTHxHEIGHT, with Qt sent to
# it and the session's Wayland display forgotten, so that no request of the
# test reaches the session's instances, nor theirs the test's. With VAR, one
# more: its display goes to VAR and DISPLAY is left as it is.
start_xvfb() {
    local file=$work/display${2:+-$2}
    Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset 3>"$file" 2>"$file.log" &
    pids+=($!)
    wait_for test -s "$file" || fail "Xvfb did not start: $(cat "$file.log")"
    if [ -n "${2:-}" ]; then
        printf -v "$2" ':%s' "$(cat "$file")"
        return
    fi
    export DISPLAY=":$(cat "$file")"
    unset WAYLAND_DISPLAY
    export QT_QPA_PLATFORM=xcb
}

# True while the program PID catches SIGINT, which it does only while a
# script runs; read by the tool the build gives in LUAFORM_CATCHES_SIGNAL.
runs_script() { "${LUAFORM_CATCHES_SIGNAL:?set by the build to its catches_signal tool}" "$1" INT; }

# Lua that says the script has come this far by making $work/looping. A run
# is caught handling signals before its chunk has begun: only once the file
# is there is a stop sure to find the values set before it.
looping_mark() { printf "io.open('%s', 'w'):close()" "$work/looping"; }
# A script that sets c2 and a, says so, and loops for ever.
looping_script() { printf "c2 = %s a = %s %s while true do end" "$1" "$2" "$(looping_mark)"; }
# Waits for the file, and removes it for the next run.
started_looping() { wait_for test -e "$work/looping" && rm -f "$work/looping"; }
# Lua that loops while the file HOLD is there: a run that ends by itself
# once the test removes it.
held_by() { printf "while os.rename('%s', '%s') do end" "$1" "$1"; }

# The clipboard's text; an owner that hangs never answers, so it is not waited for long.
clipboard() { timeout 2 xclip -o -selection clipboard 2>/dev/null; }
# The text of the memo at X in WINDOW (Memo2 left, Memo1 right), copied.
memo_text() {
    xdotool mousemove --window "$1" "$2" 100 click 1
    xdotool key --window "$1" ctrl+a ctrl+c
    clipboard
}
