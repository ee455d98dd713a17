#!/usr/bin/env bash
# A newcomer's two commands on fresh Debian systems: bootstraps each release
# with apt set up the classic way (the one-line sources.list debootstrap
# writes), clones the checkout into it and runs, as root, scripts/run (with
# no display it must end with the no-display line, and the install of
# packaging/README.md must then work) and scripts/test (must pass, with no
# test skipped). A dated copy of the archive may serve a Release past its
# Valid-Until, or list a source it no longer serves: the check tells the
# bootstrapped system alone to accept the first, tells the second from the
# project's own fault, and names both in the summary.
# Needs root and the network; not part of the test suite.
#   packaging/fresh_checkout_check.sh [-k] REPO [COMMIT] [-- RELEASE...]
# REPO is a path or URL git can clone, COMMIT defaults to its HEAD, the
# releases to bookworm, trixie and testing. The systems are made under
# $CHECK_DIR (default /var/tmp/luaform-check), one folder per release, remade
# on every run; with -k they are kept afterwards, else removed. The archive
# is the one this machine's apt takes its Debian packages from (or $MIRROR).
# Each release's log is kept beside its folder; the summary comes last.
set -euo pipefail
keep=0
[ "${1:-}" = -k ] && { keep=1; shift; }
[ $# -ge 1 ] || { sed -n 's/^#   //p' "$0" >&2; exit 2; }
repo=$1 commit=${2:-HEAD}
shift $(($# >= 2 ? 2 : 1))
[ "${1:-}" = -- ] && shift
releases=("$@")
[ ${#releases[@]} -gt 0 ] || releases=(bookworm trixie testing)
[ "$(id -u)" -eq 0 ] || { echo "run as root" >&2; exit 2; }
dir=${CHECK_DIR:-/var/tmp/luaform-check}
mkdir -p "$dir"
dir=$(realpath "$dir")
commit=$(git -C "$repo" rev-parse --verify "$commit^{commit}") ||
    { echo "no commit $commit in $repo" >&2; exit 2; }

# The archive apt takes this machine's own Debian release from, as apt itself
# read it from whichever format its sources are in.
mirror=${MIRROR:-$(apt-get indextargets --format '$(TARGET_OF) $(ORIGIN) $(LABEL) $(CODENAME) $(SITE)' |
    awk -v codename="$(. /etc/os-release && echo "$VERSION_CODENAME")" \
        '$1 == "deb" && $2 == "Debian" && $3 == "Debian" && $4 == codename { print $5; exit }')}
[ -n "$mirror" ] || { echo "apt names no archive for this machine's Debian release; set MIRROR" >&2; exit 2; }
command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap

# Ends what still runs inside ROOT (daemons a test left, or everything when
# the check is stopped): the processes whose root folder it is.
end_inside() {
    local signal p pids
    for signal in TERM KILL; do
        pids=()
        for p in /proc/[0-9]*; do
            [ "$(readlink "$p/root" 2>/dev/null)" = "$1" ] && pids+=("${p#/proc/}")
        done
        [ ${#pids[@]} -gt 0 ] || return 0
        kill -s "$signal" "${pids[@]}" 2>/dev/null
        sleep 2
    done
}
mounts=()
unmount_all() {
    local i
    for r in "${roots[@]}"; do end_inside "$r"; done
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" || true
    done
    mounts=()
}
roots=()
cleanup() {
    local job
    for job in $(jobs -p); do kill "$job" 2>/dev/null; done
    unmount_all
    [ "$keep" -eq 1 ] || for r in "${roots[@]}"; do rm -rf --one-file-system "$r"; done
}
trap cleanup EXIT
trap 'exit 130' INT TERM
mount_into() {  # ROOT: what programs inside expect of a running system
    local root=$1
    mount -t proc proc "$root/proc" && mounts+=("$root/proc") &&
    mount -t sysfs sysfs "$root/sys" && mounts+=("$root/sys") &&
    mount --bind /dev "$root/dev" && mounts+=("$root/dev") &&
    mount --bind /dev/pts "$root/dev/pts" && mounts+=("$root/dev/pts") &&
    mount -t tmpfs -o mode=1777 shm "$root/dev/shm" && mounts+=("$root/dev/shm") &&
    mount -t tmpfs -o mode=1777 tmp "$root/tmp" && mounts+=("$root/tmp")
}
# A root's login environment: none of the caller's display, bus or CI.
inside() {
    chroot "$1" env -i HOME=/root USER=root LOGNAME=root SHELL=/bin/bash TERM=dumb LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin ${CHECK_ENV:-} \
        bash -c "cd /root/luaform && $2" &
    wait $!
}

# A Release past its Valid-Until is what a dated copy of the archive serves;
# apt refuses it, debootstrap does not. Only the system being checked is told
# to take it, and the summary says so: scripts/setup-deps, which must work on
# a real mirror, is left as it is.
accept_dated_release() {
    local root=$1 release=$2 file until
    file=$(ls "$root"/var/lib/apt/lists/*_dists_"$release"_{InRelease,Release} 2>/dev/null | head -n 1)
    [ -n "$file" ] || return 1
    until=$(sed -n 's/^Valid-Until: //p' "$file" | head -n 1)
    [ -n "$until" ] && [ "$(date -d "$until" +%s)" -lt "$(date +%s)" ] || return 0
    echo 'Acquire::Check-Valid-Until "false";' >"$root/etc/apt/apt.conf.d/99fresh-check-dated-archive"
    note "the archive's Release is past its Valid-Until ($until): apt inside is told to accept it"
    quirks+=("Release past Valid-Until $until, accepted")
}

# When the sanitizer build fell back to Debian's liblua5.1.a, whether the
# archive lists lua5.1's source but does not serve it (a dated copy's fault,
# said in the summary) or serves it (the project's: the check fails).
lua_source_fallback() {
    local root=$1 get
    grep -q 'apt-get source lua5.1=.* failed' "$log" || return 0
    # In a folder of its own inside, as the build fetches it.
    get='d=$(mktemp -d) && cd "$d" && apt-get source -qq "$0" "lua5.1=$(dpkg-query -W -f="\${Version}" liblua5.1-0-dev)"'
    if ! inside "$root" "bash -c '$get' --print-uris" >>"$log" 2>&1; then
        note "apt lists no source of the installed lua5.1: the set-up did not add its deb-src entry"
        return 1
    fi
    if inside "$root" "bash -c '$get' --download-only" >>"$log" 2>&1; then
        note "apt-get source lua5.1 works inside, yet the build fell back to Debian's library"
        return 1
    fi
    note "the archive lists lua5.1's source but does not serve it: the sanitizer build linked Debian's library"
    quirks+=("lua5.1 source listed, not served: sanitizer build on Debian's liblua5.1.a")
}

summary=()
failed=0
check_release() {
    local release=$1 root=$dir/$1 log=$dir/$1.log start status out quirks=()
    start=$(date +%s)
    rm -rf --one-file-system "$root"
    roots+=("$root")
    : >"$log"
    note() { echo "[$release] $*" | tee -a "$log"; }
    result() {
        summary+=("$(printf '%-9s %-5s %s (%d min)' "$release" "$1" "$2" $((($(date +%s) - start) / 60)))")
        [ ${#quirks[@]} -eq 0 ] || summary+=("$(printf '%-9s       archive: %s' "$release" "$(IFS=';'; echo "${quirks[*]}" | sed 's/;/; /g')")")
    }

    note "debootstrap $release from $mirror"
    # In the background, as inside below, so that a signal to the check acts at once.
    { debootstrap --variant=minbase "$release" "$root" "$mirror" >>"$log" 2>&1 & wait $!; } ||
        { result FAIL "debootstrap failed: $(tail -1 "$log")"; return 1; }
    # Classic apt: the one line debootstrap writes, and no deb822 file.
    [ -s "$root/etc/apt/sources.list" ] && ! ls "$root"/etc/apt/sources.list.d/*.sources >/dev/null 2>&1 ||
        { result FAIL "debootstrap did not write a one-line sources.list alone"; return 1; }
    note "sources.list: $(cat "$root/etc/apt/sources.list")"
    accept_dated_release "$root" "$release" || { result FAIL "no Release of $release in the bootstrapped lists"; return 1; }
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    git clone -q --no-hardlinks "$repo" "$root/root/luaform" >>"$log" 2>&1 &&
        git -C "$root/root/luaform" checkout -q "$commit" >>"$log" 2>&1 ||
        { result FAIL "could not clone $repo at $commit"; return 1; }
    mount_into "$root" || { unmount_all; result FAIL "could not mount /proc, /sys, /dev, /tmp inside"; return 1; }

    note "scripts/run"
    status=0
    inside "$root" 'scripts/run' >>"$log" 2>&1 || status=$?
    out=$(tail -n 1 "$log")
    [ "$status" -eq 1 ] && [ "$out" = "luaform: no display: set DISPLAY or WAYLAND_DISPLAY" ] ||
        { unmount_all; result FAIL "scripts/run ended with status $status: $out"; return 1; }
    note "the install of packaging/README.md after scripts/run"
    inside "$root" 'cmake --install build --prefix "$HOME/.local" >/dev/null && test -x "$HOME/.local/bin/luaform"' \
        >>"$log" 2>&1 || { unmount_all; result FAIL "cmake --install after scripts/run failed"; return 1; }

    note "scripts/test"
    status=0
    inside "$root" 'scripts/test' >>"$log" 2>&1 || status=$?
    local own_fallback=0
    lua_source_fallback "$root" || own_fallback=1
    unmount_all
    local totals skipped warnings
    totals=$(grep -E '^[0-9]+% tests passed' "$log" | paste -sd ';' | sed 's/;/; /g')
    skipped=$(grep -cE '\*\*\*Skipped|Not Run' "$log" || true)
    warnings=$(grep -ciE '^(CMake )?Warning|^warning:' "$log" || true)
    [ "$warnings" -ne 0 ] || warnings=
    if [ "$status" -ne 0 ]; then
        # The failed tests, else the first error of the build.
        out=$(grep -E '^\s+[0-9]+ - .*\(' "$log" | sed 's/^ *//' | paste -sd ',' | sed 's/,/, /g')
        [ -n "$out" ] || out=$(grep -m 1 -E 'CMake Error|error:|\*\*\*' "$log" || tail -n 1 "$log")
        result FAIL "scripts/test ended with status $status: $out"
        return 1
    fi
    if [ "$own_fallback" -ne 0 ]; then
        result FAIL "the sanitizer build fell back to Debian's Lua by the project's fault (see log)"
        return 1
    fi
    if [ "$skipped" -ne 0 ]; then
        result FAIL "scripts/test passed with $skipped test(s) skipped"
        return 1
    fi
    result PASS "scripts/run says it has no display, install works; scripts/test: ${totals:-no ctest totals}${warnings:+; $warnings warning(s), see log}"
}

for release in "${releases[@]}"; do
    check_release "$release" || failed=1
    [ "$keep" -eq 1 ] || { rm -rf --one-file-system "${dir:?}/$release"; }
done

echo
echo "luaform $(git -C "$repo" log -1 --format='%h %s' "$commit")"
echo "archive: $mirror; logs in $dir"
printf '%s\n' "${summary[@]}"
exit "$failed"
