#!/usr/bin/env bash
# Installs into a throw-away folder and builds the Debian package, then
# checks what each holds.
#   package_check.sh BUILD-DIR APP-ID
set -euo pipefail
build=$1
id=$2  # names the desktop entry and the metainfo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
for tool in desktop-file-validate appstreamcli lintian dpkg-deb cpack; do
    command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done

cmake --install "$build" --prefix "$work/usr" >/dev/null
for f in bin/luaform share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/32x32/apps/luaform.xpm share/icons/hicolor/scalable/apps/luaform.svg; do
    [ -f "$work/usr/$f" ] || fail "install tree lacks $f"
done
desktop-file-validate "$work/usr/share/applications/$id.desktop" || fail "desktop entry"
# --pedantic prints every hint; any line of it counts as a finding.
report=$(appstreamcli validate --no-net --pedantic "$work/usr/share/metainfo/$id.metainfo.xml" 2>&1) ||
    fail "metainfo: $report"
[ "$(grep -c '^[EWIP]:' <<<"$report")" -eq 0 ] || fail "metainfo: $report"
appstreamcli validate-tree --no-net "$work" || fail "install tree's metadata"

(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null) || fail "cpack"
deb=$(ls "$work"/deb/luaform_*.deb) || fail "no .deb built"
dpkg-deb -x "$deb" "$work/unpacked"
for f in usr/bin/luaform usr/share/applications/$id.desktop usr/share/metainfo/$id.metainfo.xml \
         usr/share/doc/luaform/copyright usr/share/doc/luaform/changelog.gz \
         usr/share/man/man1/luaform.1.gz; do
    [ -f "$work/unpacked/$f" ] || fail "package lacks $f"
done
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libqt6widgets6* ]] || fail "Depends lacks libqt6widgets6: $depends"
# Lua is linked in: no dependency on it, and the Lua source it was built from.
[[ $depends != *liblua* ]] || fail "Depends names a Lua library: $depends"
lua_source=$(dpkg-query -W -f='${source:Package} (= ${source:Version})' liblua5.1-0-dev)
built=$(dpkg-deb -f "$deb" Static-Built-Using)
[ "$built" = "$lua_source" ] || fail "Static-Built-Using is '$built', not '$lua_source'"
status=0
report=$(lintian --fail-on error "$deb" 2>&1) || status=$?
grep -v 'running with root privileges' <<<"$report" || true
[ "$status" -eq 0 ] || fail "lintian reports errors"
echo "PASS: $(basename "$deb"): Depends: $depends; Static-Built-Using: $built"
