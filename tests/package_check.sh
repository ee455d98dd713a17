#!/usr/bin/env bash
# Installs into a throw-away folder and builds the Debian package, then
# checks what each holds.
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$work/usr" >/dev/null
for f in bin/luaform share/applications/luaform.desktop \
         share/icons/hicolor/32x32/apps/luaform.xpm share/icons/hicolor/scalable/apps/luaform.svg; do
    [ -f "$work/usr/$f" ] || fail "install tree lacks $f"
done
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$work/usr/share/applications/luaform.desktop" || fail "desktop entry"
fi

(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null) || fail "cpack"
deb=$(ls "$work"/deb/luaform_*.deb) || fail "no .deb built"
dpkg-deb -x "$deb" "$work/unpacked"
for f in usr/bin/luaform usr/share/applications/luaform.desktop \
         usr/share/doc/luaform/copyright usr/share/doc/luaform/changelog.gz \
         usr/share/man/man1/luaform.1.gz; do
    [ -f "$work/unpacked/$f" ] || fail "package lacks $f"
done
depends=$(dpkg-deb -f "$deb" Depends)
for lib in liblua5.1-0 libqt6widgets6; do
    [[ $depends == *"$lib"* ]] || fail "Depends lacks $lib: $depends"
done
if command -v lintian >/dev/null; then
    status=0
    report=$(lintian --fail-on error "$deb" 2>&1) || status=$?
    grep -v 'running with root privileges' <<<"$report" || true
    [ "$status" -eq 0 ] || fail "lintian reports errors"
fi
echo "PASS: $(basename "$deb"): Depends: $depends"
