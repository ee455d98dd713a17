#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 (a debootstrap folder)
# with apt-get, as a user would, and starts the program there headless.
# Needs root and the network; not part of the test suite.
#   packaging/fresh_install_check.sh path/to/luaform_*.deb [folder]
# Without a folder the fresh system is made in a temporary one and removed
# afterwards; a given folder is kept and reused on the next run. The mirror
# is the one this machine's apt uses for bookworm (or $MIRROR).
set -euo pipefail
deb=$(realpath "$1")
[ "$(id -u)" -eq 0 ] || { echo "run as root"; exit 2; }

# The first deb source of this machine's apt that serves the suite bookworm,
# from one-line .list files and deb822 .sources files alike.
apt_mirror() {
    local files=(/etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources)
    local f
    for f in "${files[@]}"; do
        [ -f "$f" ] || continue
        case $f in
        *.sources)
            awk 'function flush() { if (types ~ /(^| )deb( |$)/ && enabled != "no" && (" " suites " ") ~ / bookworm /) { split(uris, u, " "); print u[1]; found = 1; exit } types = uris = suites = enabled = "" }
                 /^[ \t]*#/ { next }
                 /^[ \t]*$/ { flush(); next }
                 tolower($1) == "types:" { $1 = ""; types = $0 }
                 tolower($1) == "uris:" { $1 = ""; uris = $0 }
                 tolower($1) == "suites:" { $1 = ""; suites = $0 }
                 tolower($1) == "enabled:" { enabled = tolower($2) }
                 END { if (!found) flush() }' "$f" ;;
        *)
            # deb [options] URI suite component...
            sed -e 's/#.*//' -e 's/\[[^]]*\]//' "$f" | awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' ;;
        esac
    done | head -n 1
}

mirror=${MIRROR:-$(apt_mirror)}
[ -n "$mirror" ] || { echo "no bookworm source in /etc/apt; set MIRROR"; exit 2; }
command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap

if [ $# -ge 2 ]; then
    root=$2 keep=1
    mkdir -p "$root"
else
    root=$(mktemp -d) keep=0
fi
cleanup() {
    mountpoint -q "$root/proc" && umount "$root/proc"
    [ "$keep" -eq 1 ] || rm -rf --one-file-system "$root"
}
trap cleanup EXIT

[ -x "$root/usr/bin/apt-get" ] || debootstrap --variant=minbase bookworm "$root" "$mirror"
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
mount -t proc proc "$root/proc"

chroot "$root" apt-get update -qq
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "/tmp/$(basename "$deb")"
chroot "$root" sh -c '! ldd /usr/bin/luaform | grep "not found"'
# Still running after 3 s: it started and waits for its window to close.
status=0
chroot "$root" env QT_QPA_PLATFORM=offscreen timeout 3 luaform || status=$?
[ "$status" -eq 124 ] || { echo "FAIL: luaform ended with status $status"; exit 1; }
echo "PASS: installed and started from $mirror"
