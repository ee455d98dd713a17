#!/usr/bin/env bash
# Runs one fuzzer for a bounded time in a throw-away working directory,
# starting from the given seed files and folders.
#   run_fuzzer.sh FUZZER SECONDS [-libfuzzer-flag ...] SEED...
# Findings are kept in $LUAFORM_FUZZ_FINDINGS (default: ./fuzz-findings).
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
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
for seed in "$@"; do
    if [ -d "$seed" ]; then cp -r "$seed"/. "$work/corpus"/; else cp "$seed" "$work/corpus"/; fi
done

# Leaks in the libraries' own caches are not ours.
export LSAN_OPTIONS=suppressions=$(realpath "$(dirname "$0")/../tests/lsan.supp")${LSAN_OPTIONS:+:$LSAN_OPTIONS}
cd "$work"  # scripts may create files: they land here
"$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 \
    -artifact_prefix="$findings/" "${flags[@]}" corpus </dev/null
