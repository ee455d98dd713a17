#!/usr/bin/env bash
# Start-up of luaform against a bare Qt window with the same three widgets,
# side by side in one Xvfb, each program given the same environment:
#   1. instructions from exec to the window's map request (callgrind, with
#      an LD_PRELOAD shim that ends the process there; median of RUNS each),
#   2. wall time from exec to the window mapped, paired median over PAIRS
#      shuffled pairs, and peak resident memory.
# usage: bench/startup_bench.sh [BUILD-DIR] [PAIRS] [RUNS]
#        LUAFORM=path overrides the program measured (default BUILD-DIR/app/luaform).
set -euo pipefail
build=${1:-build}
pairs=${2:-31}
runs=${3:-3}
ours=${LUAFORM:-$build/app/luaform}
bare=$build/bench/bare_window
shim=$build/bench/libmap_exit_shim.so
for f in "$ours" "$bare" "$shim" "$build/bench/startup"; do
    [ -e "$f" ] || { echo "missing $f: build with benchmarks on (scripts/test does)" >&2; exit 2; }
done
for tool in Xvfb valgrind; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 2; }
done

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
while [ ! -s "$work/display" ]; do sleep 0.05; done

# The same environment for both. Without a session bus Qt would fork
# dbus-launch at every start, so they get a private one (or, lacking
# dbus-daemon, an address that fails at once).
chmod 700 "$work"
export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work"
unset QT_SCALE_FACTOR QT_QPA_PLATFORMTHEME SESSION_MANAGER
if command -v dbus-daemon >/dev/null; then
    DBUS_SESSION_BUS_ADDRESS=$(dbus-daemon --session --fork --print-address=1 --print-pid=3 3>"$work/dbus.pid")
    pids+=("$(cat "$work/dbus.pid")")
else
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
fi
export DBUS_SESSION_BUS_ADDRESS

# Instructions to the map request, runs interleaved.
instructions() {
    local out=$work/callgrind.$1.$2
    LD_PRELOAD=$shim valgrind --tool=callgrind --callgrind-out-file="$out" "$3" 2>/dev/null
    awk '/^(summary|totals):/ { print $2; exit }' "$out"
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }
for ((i = 0; i < runs; i++)); do
    instructions ours "$i" "$ours" >>"$work/ir.ours"
    instructions bare "$i" "$bare" >>"$work/ir.bare"
done
ir_ours=$(median <"$work/ir.ours")
ir_bare=$(median <"$work/ir.bare")
echo "instructions from exec to the map request, median of $runs runs each"
awk -v a="$ir_ours" -v b="$ir_bare" 'BEGIN {
    printf "  %-34s %10.2f M\n  %-34s %10.2f M\n", "ours", a / 1e6, "bare Qt", b / 1e6
    printf "instructions, ours/bare            %.3f   (target <= 1.03)\n", a / b }'
echo

"$build/bench/startup" "$pairs" "$ours" "$bare" | sed -e '/^wall/s/$/   (target <= 1.05)/' \
    -e '/^peak RSS, ours/s/$/   (target <= +0.50)/'
