#!/usr/bin/env bash
# Runs one test and tells ctest of a skip (exit status 77, GoogleTest's
# GTEST_SKIP, Qt Test's QSKIP) with status 77 and the test's reason. Under CI
# (CI=true) a skip fails instead: a check that did not run is no pass.
#   run_test.sh COMMAND [ARG...]
out=$(mktemp)
trap 'rm -f "$out"' EXIT
# Into a file, not a pipe: a daemon a test leaves behind cannot hold it open.
# Started in the background, whose SIGINT and SIGQUIT bash ignores: the test
# gets their default actions back.
env --default-signal=INT,QUIT "$@" >"$out" 2>&1 &
pid=$!
tail -n +1 -s 0.1 --pid="$pid" -f "$out"
wait "$pid"
status=$?
reason=
case $status in
77) reason=$(grep -m 1 -i 'skip' "$out") || reason="exit status 77" ;;
0) reason=$(grep -m 1 -E '^\[  SKIPPED \] [^0-9]|^SKIP   : ' "$out") ;;
esac
[ -n "$reason" ] || exit "$status"
if [ "${CI:-}" = true ]; then
    echo "FAIL: skipped, and CI=true lets nothing skip: $reason"
    exit 1
fi
echo "warning: skipped: $reason"
exit 77
