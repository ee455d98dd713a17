#!/usr/bin/env bash
# Runs one fuzzer for a bounded time in a throw-away working directory,
# starting from the given seed files and folders.
#   run_fuzzer.sh FUZZER SECONDS [-libfuzzer-flag ...] SEED...
# Findings are kept in $LUAFORM_FUZZ_FINDINGS (default: ./fuzz-findings),
# and the corpus, if $LUAFORM_FUZZ_CORPUS names a folder, in that folder (to
# go on from it in a later run).
# Crashes, sanitizer reports and leaks fail the run. Inputs that outlast the
# time limit are kept for a look but do not stop the run: a single library
# call can run that long in C by design.
set -euo pipefail
fuzzer=$(realpath "$1") seconds=$2
shift 2
flags=()
while [ $# -gt 0 ] && [[ $1 == -* ]]; do
    case $1 in
        -dict=*) flags+=("-dict=$(realpath "${1#-dict=}")") ;;
        *) flags+=("$1") ;;
    esac
    shift
done

findings=$(realpath -m "${LUAFORM_FUZZ_FINDINGS:-fuzz-findings}")
mkdir -p "$findings"
work=$(mktemp -d) log=$(mktemp)
keep() {
    cp -p "$work"/artifacts/* "$findings"/ 2>/dev/null || true
    if [ -n "${LUAFORM_FUZZ_CORPUS:-}" ]; then
        mkdir -p "$LUAFORM_FUZZ_CORPUS" && cp -p "$work"/corpus/* "$LUAFORM_FUZZ_CORPUS"/ 2>/dev/null || true
    fi
    rm -rf "$work" "$log"
}
trap keep EXIT
mkdir "$work/corpus" "$work/artifacts"
for seed in "$@"; do
    if [ -d "$seed" ]; then cp -r "$seed"/. "$work/corpus"/; else cp "$seed" "$work/corpus"/; fi
done

# Leaks in the libraries' own caches are not ours.
cp "$(dirname "$0")/../tests/lsan.supp" "$work/"
export LSAN_OPTIONS=suppressions=$work/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}

# Scripts call os.remove, os.execute and the rest with whatever the fuzzer
# makes up: as root they would run as nobody, able to touch little but
# $work, which then holds all the fuzzer reads (the checkout may be closed
# to nobody).
run=()
if [ "$(id -u)" -eq 0 ]; then
    # with the programs it runs, which are named after it
    for f in "$fuzzer" "$fuzzer"-*; do [ -e "$f" ] && cp "$f" "$work/"; done
    fuzzer=$work/$(basename "$fuzzer")
    for i in "${!flags[@]}"; do
        if [[ ${flags[$i]} == -dict=* ]]; then
            cp "${flags[$i]#-dict=}" "$work/fuzz.dict"
            flags[$i]=-dict=$work/fuzz.dict
        fi
    done
    chown -R nobody:nogroup "$work"
    run=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
cd "$work"  # scripts may create files: they land here
# and so does what the fuzzer keeps in temporary folders, which a job that
# is killed leaves behind
export TMPDIR=$work
# -fork lists every function each job reached first, whatever -print_funcs
# says: hundreds of lines that would hide a finding in a shortened log.
set +e
"${run[@]}" "$fuzzer" -fork=1 -ignore_timeouts=1 -ignore_ooms=0 -ignore_crashes=0 \
    -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "${flags[@]}" corpus </dev/null 2>&1 |
    grep --line-buffered -v '^  NEW_FUNC' | tee "$log"
status=${PIPESTATUS[0]}
set -e
for f in "$work"/artifacts/timeout-*; do
    [ -e "$f" ] && echo "kept an input that ran too long: $findings/$(basename "$f")"
done
[ $status -eq 70 ] && status=0  # libFuzzer's status for timeouts, which do not fail the run
if [ $status -ne 0 ]; then
    # Once more, last, where a shortened log still shows it: the report and
    # the input, which a CI machine does not keep.
    echo "run_fuzzer.sh: $(basename "$fuzzer") failed with status $status; the report:"
    sed -n '/^INFO: log from the inner process:/,$p' "$log" | head -150
    for f in "$work"/artifacts/*; do
        [ -e "$f" ] || continue
        echo "--- the input, kept as $findings/$(basename "$f") (base64):"
        head -c 16384 "$f" | base64
    done
fi
exit $status
