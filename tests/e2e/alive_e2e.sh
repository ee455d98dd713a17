#!/usr/bin/env bash
# The window stays alive while a script runs, in a real X server with no
# window manager: it answers the desktop's ping, Escape stops the run with
# both texts kept, a close ends the program with 0 within a second (even
# inside a long call into the system), every stop ends a run that waits
# on a silent pipe or writes into a full one, and os.exit ends the program
# cleanly. Exits 77 (skipped)
# only when the X tools are not installed.
#   alive_e2e.sh LUAFORM WM-DELETE WM-PING
set -u
luaform=$1
wm_delete=$2
wm_ping=$3
. "$(dirname "$0")/common.sh"

need_tools Xvfb xdotool xclip
make_work
start_xvfb 1280x1024
# Qt says where it would put its runtime files otherwise.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

app_pid=""
window=""
# start [REDIRECTIONS...]: the program, its standard streams as given.
start() {
    eval "\"\$luaform\" $* &"
    app_pid=$!
    pids+=("$app_pid")
    window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$app_pid" --name '^Form1$' | head -n 1)
    [ -n "$window" ] || fail "the window did not appear"
}
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
set_script() {
    click 100 100
    xdotool key --window "$window" ctrl+a BackSpace
    xdotool type --window "$window" --delay 5 "$1"
}
press() { click 221 220; }
results() { memo_text "$window" 400; }
script_text() { memo_text "$window" 100; }
# Runs SCRIPT, which makes the looping mark, and waits until it has.
run_until_looping() {
    set_script "$1"
    press
    started_looping || fail "the script did not start"
}
# Waits up to a second for the program to end; fails unless with STATUS.
ends_within_a_second() {
    local want=$1 status
    timeout 1 tail -s 0.02 --pid="$app_pid" -f /dev/null || fail "the program did not end within a second"
    wait "$app_pid"
    status=$?
    [ "$status" -eq "$want" ] || fail "exit status $status, expected $want"
}

echo "during a run the window answers the desktop's ping within 100 ms"
start
script=$(looping_script 5 7)
run_until_looping "$script"
for i in 1 2 3; do
    ms=$("$wm_ping" "$window") || fail "no answer to the ping"
    ((ms < 100)) || fail "the ping was answered after $ms ms"
done
echo "answered in $ms ms"

echo "Escape stops the run; the results are appended and both texts kept"
xdotool key --window "$window" Escape
expect $'Memo1\n5\n7' "results" results
[ "$(script_text)" = "$script" ] || fail "the script text was not kept"

echo "closing during a run ends the program with 0 within a second"
run_until_looping "$script"
"$wm_delete" "$window"
ends_within_a_second 0

echo "so it does inside os.execute: the command is stopped, the script's files are written"
start
run_until_looping "c2 = 1 local f = io.open('$work/f1', 'w') f:write('important data')
io.output('$work/f3') io.write('more') $(looping_mark) os.execute('exec sleep 31.7')"
"$wm_delete" "$window"
ends_within_a_second 0
[ "$(cat "$work/f1")" = "important data" ] || fail "f1 holds '$(cat "$work/f1")'"
[ "$(cat "$work/f3")" = more ] || fail "f3 holds '$(cat "$work/f3")'"
! pgrep -f '^sleep 31.7$' >/dev/null || fail "the command is left running"

echo "a read from a silent pipe ends on Escape and on the stop request"
mkfifo "$work/in"
sleep 1000 >"$work/in" &
pids+=($!)
start "<'$work/in'"
script="c2 = 5 a = 7 $(looping_mark) io.read() c2 = 0"
run_until_looping "$script"
xdotool key --window "$window" Escape
expect $'Memo1\n5\n7' "results after Escape" results
press
started_looping || fail "the script did not start again"
kill -USR1 "$app_pid"
expect $'Memo1\n5\n7\n5\n7' "results after the stop request" results
"$wm_delete" "$window"
ends_within_a_second 0

echo "a write into a full pipe ends on Escape"
mkfifo "$work/out"
sleep 1000 <"$work/out" &
reader=$!
pids+=("$reader")
start ">'$work/out'"
run_until_looping "c2 = 5 a = 7 $(looping_mark) while true do print(('x'):rep(1000)) end"
xdotool key --window "$window" Escape
expect $'Memo1\n5\n7' "results" results
"$wm_delete" "$window"
ends_within_a_second 0
kill "$reader"

# The program's runner waits in a write to a pipe.
runner_waits_to_write() {
    local runner
    runner=$(pgrep -P "$app_pid" -x luaform-run) && grep -q pipe_write "/proc/$runner/wchan"
}
# Escape once the runner waits to write.
stop_when_writing() {
    wait_for runner_waits_to_write || fail "the run did not come to wait in a write"
    xdotool key --window "$window" Escape
}
# Sets c2 to the value the stopped run shows.
read_c2() {
    local deadline=$((SECONDS + 20))
    until [[ $(results) =~ ^Memo1$'\n'([0-9]+)$'\n'7$ ]]; do
        ((SECONDS < deadline)) || fail "results after the stop: '$(results)'"
        sleep 0.1
    done
    c2=${BASH_REMATCH[1]}
}
# FILE holds lines 1 to N as the scripts write them, whole and in order,
# then at most a part of line N+1.
holds_lines_up_to() {
    seq -f '%08g' 1 "$2" >"$work/want"
    seq -f '%08g' 1 "$(($2 + 1))" >"$work/want+1"
    local size want
    size=$(stat -c %s "$1") want=$(stat -c %s "$work/want")
    ((size >= want)) || fail "$1 holds $size bytes, short of lines 1 to $2 ($want)"
    cmp -s -n "$size" "$1" "$work/want+1" || fail "$1 has a gap or a change before line $(($2 + 1))"
}

echo "a stop during a write that waits loses no line the script wrote, 5 times each:"
echo "standard output into a pipe read later, and io.popen's pipe to a command"
for i in $(seq 5); do
    mkfifo "$work/out$i"
    sleep 1000 <"$work/out$i" &
    reader=$!
    start ">'$work/out$i'"
    set_script "a = 7 for i = 1, 1e7 do print(string.format('%08d', i)) c2 = i end"
    press
    stop_when_writing
    read_c2
    # Read only now, while the program still has the pipe open.
    cat "$work/out$i" >"$work/got$i" &
    catter=$!
    "$wm_delete" "$window"
    ends_within_a_second 0
    timeout 20 tail -s 0.1 --pid="$catter" -f /dev/null || fail "the pipe was not read to its end"
    kill "$reader"
    holds_lines_up_to "$work/got$i" "$c2"

    mkfifo "$work/gate$i"
    start
    set_script "a = 7 local f = io.popen(\"trap '' INT; read x < $work/gate$i; exec cat > $work/cat$i\", 'w')
for i = 1, 1e7 do f:write(string.format('%08d\\n', i)) c2 = i end"
    press
    stop_when_writing
    echo go >"$work/gate$i"
    read_c2
    "$wm_delete" "$window"
    ends_within_a_second 0
    holds_lines_up_to "$work/cat$i" "$c2"
done

echo "os.exit during a run ends the program from the window's thread: 20 of 20"
# Its status, standard output written out, nothing else said.
for i in $(seq 20); do
    start ">'$work/exit.out' 2>'$work/exit.err'"
    set_script "io.write('bye $i') os.exit($i)"
    press
    timeout 20 tail -s 0.02 --pid="$app_pid" -f /dev/null || fail "run $i: the program did not end"
    wait "$app_pid"
    status=$?
    [ "$status" -eq "$i" ] || fail "run $i: exit status $status"
    [ "$(cat "$work/exit.out")" = "bye $i" ] || fail "run $i: standard output held '$(cat "$work/exit.out")'"
    [ ! -s "$work/exit.err" ] || fail "run $i: the program said: $(cat "$work/exit.err")"
done

echo "PASS"
