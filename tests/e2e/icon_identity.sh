#!/usr/bin/env bash
# The real program and a build of it that decodes its icon the old way, each
# in a real X server: the window's _NET_WM_ICON and its pixels must be the
# same. Exits 77 (skipped) only when the X tools are not installed.
# usage: icon_identity.sh LUAFORM REFERENCE WM_DELETE
set -u
luaform=$1
reference=$2
wm_delete=$3
. "$(dirname "$0")/common.sh"

need_tools Xvfb xdotool xprop import identify compare
make_work
start_xvfb 1280x1024
unset QT_SCALE_FACTOR

# A capture that is drawn (not a blank frame) and equal to the one before.
settled() {
    import -window "$1" "$2.next.png" 2>/dev/null || return 1
    [ "$(identify -format '%k' "$2.next.png")" -gt 16 ] || return 1
    local same=1
    [ -f "$2" ] && compare -metric AE "$2" "$2.next.png" null: 2>/dev/null && same=0
    mv "$2.next.png" "$2"
    return $same
}

# Starts PROGRAM, writes its icon property to NAME.icon and its window to NAME.png.
capture() {
    local program=$1 name=$2
    "$program" &
    local pid=$!
    pids+=("$pid")
    local window
    window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" | head -n 1)
    [ -n "$window" ] || fail "$name: the window did not appear"
    xprop -id "$window" -notype -f _NET_WM_ICON 32c ' = $0+' _NET_WM_ICON >"$work/$name.icon"
    grep -q '^_NET_WM_ICON = 32, 32, ' "$work/$name.icon" ||
        fail "$name: no 32x32 _NET_WM_ICON: $(head -c 200 "$work/$name.icon")"
    wait_for settled "$window" "$work/$name.png" || fail "$name: the window never settled"
    "$wm_delete" "$window"
    wait "$pid" || fail "$name: exit status $?"
}

capture "$reference" reference
capture "$luaform" luaform

cmp -s "$work/reference.icon" "$work/luaform.icon" || fail "_NET_WM_ICON differs"
# ImageMagick 6 prints the count of differing pixels, 7 the count and its
# share ("0 (0)").
differ=$(compare -metric AE "$work/reference.png" "$work/luaform.png" null: 2>&1)
[ "${differ%% *}" = 0 ] || fail "window pixels differ: compare says '$differ'"
echo "same _NET_WM_ICON ($(tr -cd ',' <"$work/luaform.icon" | wc -c) values) and same window pixels"
