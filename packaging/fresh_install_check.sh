#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 (a debootstrap folder)
# with apt-get, as a user would, and starts the program there headless.
# Needs root and the network; not part of the test suite.
#   packaging/fresh_install_check.sh path/to/luaform_*.deb [folder]
set -euo pipefail
deb=$(realpath "$1")
root=${2:-$(mktemp -d)}
[ "$(id -u)" -eq 0 ] || { echo "run as root"; exit 2; }
command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap

[ -x "$root/usr/bin/apt-get" ] || debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
mount -t proc proc "$root/proc"
trap 'umount "$root/proc"' EXIT

chroot "$root" apt-get update -qq
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "/tmp/$(basename "$deb")"
chroot "$root" sh -c '! ldd /usr/bin/luaform | grep "not found"'
# Still running after 3 s: it started and waits for its window to close.
status=0
chroot "$root" env QT_QPA_PLATFORM=offscreen timeout 3 luaform || status=$?
[ "$status" -eq 124 ] || { echo "FAIL: luaform ended with status $status"; exit 1; }
echo "PASS: installed and started in $root"
