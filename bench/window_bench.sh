#!/usr/bin/env bash
# Window benchmarks, side by side in one run: start-up and memory of luaform
# against a bare Qt window, then the cost of a press. Needs Xvfb.
# usage: bench/window_bench.sh [BUILD-DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-30}
work=$(mktemp -d)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
trap 'kill $xvfb; rm -rf "$work"' EXIT
while [ ! -s "$work/display" ]; do sleep 0.05; done
export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work"
chmod 700 "$work"
"$build/bench/startup" "$runs" "$build/app/luaform" "$build/bench/bare_window"
echo
"$build/bench/window_bench" --benchmark_min_time=0.5
