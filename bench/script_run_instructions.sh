#!/usr/bin/env bash
# RunScript against the bare sequence of C API calls in instructions, as
# valgrind's callgrind counts them: for each text, the instructions of one
# run of each side (the count of 101 runs less that of 1, so that start-up
# drops out), and their ratio; then the first run of a process, as a press has.
#   script_run_instructions.sh BUILD/bench/script_run_bench
set -euo pipefail
bench=$1
runs=101

count() {  # side/text runs
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$bench" --runs "$2" "$1" 2>&1 |
        awk '/Collected :/ {print $NF}'
}

printf '%-12s %14s %14s %8s\n' text bare RunScript ratio
for text in empty typical 499_bytes 4_KiB fixed_calls; do
    bare=$(( ($(count "bare/$text" $runs) - $(count "bare/$text" 1)) / (runs - 1) ))
    run=$(( ($(count "RunScript/$text" $runs) - $(count "RunScript/$text" 1)) / (runs - 1) ))
    printf '%-12s %14d %14d %8.3f\n' "$text" "$bare" "$run" "$(awk -v r="$run" -v b="$bare" 'BEGIN {print r / b}')"
done

# Each press runs one text in a fresh process: its run is the first, which
# also learns the libraries' lists for the fixes. The whole process each
# side, start-up included, once.
bare=$(count bare/typical 1)
run=$(count RunScript/typical 1)
printf '%-12s %14d %14d %8.3f   (first run, whole process; RunScript adds %d)\n' typical "$bare" "$run" \
    "$(awk -v r="$run" -v b="$bare" 'BEGIN {print r / b}')" $((run - bare))
