#!/usr/bin/env bash
# The memos' ImeName with a real input-method framework, in a real X server
# on a session bus and in a home folder of the test's own: focus in a memo
# switches to the user's pinyin method, focus elsewhere gives the keyboard
# back, and typing goes through pinyin. The method in use is read back over
# D-Bus. Keys typed during a run give what they give when typed idle,
# with pinyin and (framework "compose") with dead keys. Then the cases
# where nothing may change: a user with no pinyin method, and (framework
# "none") a desktop with no framework at all. Exits 77 (skipped) only
# when the tools are not installed.
#   ime_e2e.sh fcitx5|ibus|compose|none LUAFORM PEER WM-DELETE
set -u
framework=$1
luaform=$2
peer=$3
wm_delete=$4
here=$(cd "$(dirname "$0")" && pwd)
. "$here/common.sh"
. "$here/a11y_bus.sh"

qt_plugins=$(dirname "$(find /usr/lib -path '*qt6/plugins/platforminputcontexts' -print -quit 2>/dev/null)/x")
need_tools Xvfb xdotool xclip dbus-run-session dbus-send gdbus
case $framework in
  compose)
    need_tools setxkbmap
    [ -e "$qt_plugins/libcomposeplatforminputcontextplugin.so" ] || { echo "SKIPPED: Qt's compose module is not installed"; exit 77; } ;;
  fcitx5)
    need_tools fcitx5
    [ -e "$qt_plugins/libfcitx5platforminputcontextplugin.so" ] || { echo "SKIPPED: fcitx5-frontend-qt6 is not installed"; exit 77; }
    [ -e /usr/share/fcitx5/inputmethod/pinyin.conf ] || { echo "SKIPPED: fcitx5-chinese-addons is not installed"; exit 77; } ;;
  ibus)
    need_tools ibus-daemon
    [ -x /usr/libexec/ibus-engine-libpinyin ] || { echo "SKIPPED: ibus-libpinyin is not installed"; exit 77; }
    [ -x /usr/libexec/ibus-memconf ] || { echo "SKIPPED: ibus is not installed"; exit 77; } ;;
  none) ;;
  *) fail "unknown framework $framework" ;;
esac
[ -n "${LUAFORM_OWN_BUS:-}" ] || run_on_own_bus "$0" "$@"

make_work
# The framework writes its settings as it ends: it ends before its home goes.
framework_pid=""
end_framework() {
    [ -n "$framework_pid" ] || return 0
    kill "$framework_pid" 2>/dev/null
    timeout 5 tail --pid="$framework_pid" -f /dev/null
}
trap 'end_framework; cleanup' EXIT
export HOME=$work/home
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME IBUS_ADDRESS IBUS_ADDRESS_FILE QT_IM_MODULE XMODIFIERS
mkdir -p "$HOME"
start_xvfb 1280x1024

# Whether NAME has an owner on the session bus; asking the bus starts nothing.
owned() {
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner "string:$1" | grep -q "boolean true"
}

# Calls to a name with no owner would start it through activation: the test
# calls only once fcitx5 owns its name.
fcitx() {
    gdbus call --session --dest org.fcitx.Fcitx5 --object-path /controller \
        --method "org.fcitx.Fcitx.Controller1.$1" "${@:2}"
}

ibus_address() { sed -n 's/^IBUS_ADDRESS=//p' "$HOME"/.config/ibus/bus/* 2>/dev/null; }
ibus() { gdbus call --address "$(ibus_address)" --dest "$1" --object-path "$2" --method "$3" "${@:4}"; }
ibus_bus() { ibus org.freedesktop.IBus /org/freedesktop/IBus "org.freedesktop.IBus.$1" "${@:2}"; }
ibus_config() {
    ibus org.freedesktop.IBus.Config /org/freedesktop/IBus/Config org.freedesktop.IBus.Config.SetValue \
        general preload-engines "<$1>" >/dev/null
}

# On a button Fcitx5 reports its group's first method whatever the window's
# state; its state (1 inactive, 2 active) shows whether we gave it back.
fcitx_state() { fcitx State | sed 's/^(\(.*\),)$/\1/'; }
on_button() {
    expect "$keyboard" "$1, the method" method
    [ "$framework" = fcitx5 ] || return 0
    expect 1 "$1, Fcitx5's state" fcitx_state
}

# The method in use, by its framework's id.
method() {
    case $framework in
      fcitx5) fcitx CurrentInputMethod | sed "s/^('\(.*\)',)$/\1/" ;;
      ibus) ibus org.freedesktop.IBus /org/freedesktop/IBus org.freedesktop.DBus.Properties.Get \
                org.freedesktop.IBus GlobalEngine | sed -n "s/^(<<('IBusEngineDesc', @a{sv} {}, '\([^']*\)'.*/\1/p" ;;
    esac
}

case $framework in
  fcitx5)
    pinyin=pinyin keyboard=keyboard-us
    mkdir -p "$HOME/.config/fcitx5"
    # The user's groups: one with pinyin, one without.
    cat >"$HOME/.config/fcitx5/profile" <<'EOF'
[Groups/0]
Name=Default
Default Layout=us
DefaultIM=pinyin

[Groups/0/Items/0]
Name=keyboard-us
Layout=

[Groups/0/Items/1]
Name=pinyin
Layout=

[Groups/1]
Name=Latin
Default Layout=us
DefaultIM=keyboard-us

[Groups/1/Items/0]
Name=keyboard-us
Layout=

[GroupOrder]
0=Default
1=Latin
EOF
    fcitx5 --disable=wayland,waylandim,notificationitem,notifications >"$work/framework.log" 2>&1 &
    framework_pid=$!
    wait_for owned org.fcitx.Fcitx5 && wait_for fcitx InputMethodGroupInfo Default ||
        fail "fcitx5 did not start: $(cat "$work/framework.log")"
    export QT_IM_MODULE=fcitx ;;
  ibus)
    pinyin=libpinyin keyboard=xkb:us::eng
    ibus-daemon --panel=disable --emoji-extension=disable --config=/usr/libexec/ibus-memconf \
        >"$work/framework.log" 2>&1 &
    framework_pid=$!
    wait_for ibus org.freedesktop.IBus.Config /org/freedesktop/IBus/Config org.freedesktop.DBus.Peer.Ping ||
        fail "ibus-daemon did not start: $(cat "$work/framework.log")"
    # As the user's preferences have it: the keyboard first, then pinyin.
    ibus_config "['$keyboard', '$pinyin']"
    ibus_bus SetGlobalEngine "$keyboard" >/dev/null || fail "SetGlobalEngine"
    export QT_IM_MODULE=ibus ;;
  compose)
    # A keyboard with dead keys; the compose table of the locale Qt reads
    # from the environment (C.UTF-8 has en_US.UTF-8's).
    setxkbmap -layout us -variant intl || fail "setxkbmap"
    export QT_IM_MODULE=compose LC_ALL=C.UTF-8 ;;
esac

# Whether fcitx5 has an input context of PROGRAM focused.
fcitx_focused() { fcitx DebugInfo | grep -q "program:$1 [^\\]*focus:1"; }

# Qt lets a window go 100 ms after the X server moved the focus away, and only
# then tells its input method; a window given the focus back before that
# tells it nothing, and Fcitx keeps the other window focused. A person is
# never that quick; this test is, under load. So the focus moves through the
# root window, and on only once the window that had it has let go: its Fcitx
# module's FocusOut, as the bus carries it (fcitx5 shows none when that
# window's context was not the focused one).
holder=""  # the program whose window was given the focus last
if [ "$framework" = fcitx5 ]; then
    dbus-monitor --session \
        "type='method_call',interface='org.fcitx.Fcitx.InputMethod1',member='CreateInputContext'" \
        "type='method_call',interface='org.fcitx.Fcitx.InputContext1',member='FocusOut'" \
        >"$work/focus.log" 2>/dev/null &
    pids+=($!)
    wait_for grep -q NameLost "$work/focus.log" || fail "dbus-monitor did not start"
fi
root=$(xdotool search --maxdepth 0 --name '' | head -n 1)

# The bus name of PROGRAM's Fcitx module: the sender of its last
# CreateInputContext, whose first argument names the program.
module_of() {
    awk -v want="string \"$1\"" '
        /^(method|signal|error)/ { sender = ""; if (/member=CreateInputContext/) { sender = $0; sub(/.*sender=/, "", sender); sub(/ .*/, "", sender) } next }
        sender != "" && index($0, want) { module = sender; sender = "" }
        END { print module }' "$work/focus.log"
}
focus_outs() { grep -F -- "sender=$(module_of "$1") -> " "$work/focus.log" | grep -c member=FocusOut; }
more_focus_outs() { [ "$(focus_outs "$1")" -gt "$2" ]; }

# Takes the focus from the window of holder, and waits until it let go.
let_go() {
    [ "$framework" = fcitx5 ] && [ -n "$holder" ] || return 0
    local before
    before=$(focus_outs "$holder")
    xdotool windowfocus --sync "$root"
    wait_for more_focus_outs "$holder" "$before" || fail "$holder did not let the focus go"
    holder=""
}

# Gives WINDOW of PROGRAM the focus, as a click would (there is no window
# manager); with fcitx5, returns 1 unless it has the window's input context
# focused within 3 s.
focus_once() {
    local i
    let_go
    xdotool windowfocus --sync "$1"
    [ "$framework" = fcitx5 ] || return 0
    holder=$2
    for ((i = 0; i < 30; i++)); do
        fcitx_focused "$2" && return 0
        sleep 0.1
    done
    return 1
}

# Qt's Fcitx module now and then loses a focus change: as a new window's
# input context is made, the module tells Fcitx the context's focus group
# through the X server and focuses it over the bus, and Fcitx takes the
# group last when they cross, which unfocuses the context. A person would
# click elsewhere and back, and so does this.
focus() {
    focus_once "$@" && return 0
    echo "fcitx5 missed the focus of $2: clicking elsewhere and back"
    focus_once "$@" || fail "fcitx5 did not see $2 focused: $(fcitx DebugInfo)"
}

# Starts PROGRAM, whose window is titled TITLE, and focuses its window; sets
# launched to the window.
launched="" launched_pid=""
launch() {
    local program=$1 title=$2 name
    name=$(basename "$program")
    "$program" >"$work/$name.out" 2>"$work/$name.err" &
    launched_pid=$!
    pids+=("$launched_pid")
    launched=$(timeout 20 xdotool search --sync --onlyvisible --name "^$title\$" | head -n 1)
    [ -n "$launched" ] || fail "the window $title did not appear"
    focus "$launched" "$name"
}

window="" app_pid=""
start() {
    launch "$luaform" Form1
    window=$launched app_pid=$launched_pid
}

key() { xdotool key --window "$window" "$@"; }

# The text of the memo with focus, copied.
focused_text() {
    key ctrl+a ctrl+c
    clipboard
}

# Types into the memo with focus and expects its text to become WANT.
type_expect() {
    key ctrl+a BackSpace
    xdotool type --window "$window" --delay 20 "$1"
    expect "$2" "the memo holds" focused_text
}

# The characters of TEXT, or of the memo's text, in one order.
sorted() { grep -o . <<<"$1" | sort | tr -d '\n'; }
sorted_memo_text() { sorted "$(focused_text)"; }

# Types TEXT where the method passes keys through and expects each key to
# arrive as itself. Qt's module sends each key to the framework and takes
# it back without waiting, so a slow program (the sanitizer build on a
# loaded machine) may see two of them swapped (fcitx-qt5 issue 5): the
# framework's order, not the method, which is what is checked here.
type_expect_keys() {
    key ctrl+a BackSpace
    xdotool type --window "$window" --delay 20 "$1"
    expect "$(sorted "$1")" "the memo holds (in any order)" sorted_memo_text
}

quiet() {
    local name
    name=$(basename "$luaform")
    [ ! -s "$work/$name.out" ] && [ ! -s "$work/$name.err" ] ||
        fail "the program printed: $(cat "$work/$name.out" "$work/$name.err")"
}

# A script that runs while $work/hold is there, pasted into Memo2; as it
# ends it makes $work/ended. It ends with a new line, so that a click below
# it puts the cursor at its end.
held_script() { printf "%s %s io.open('%s', 'w'):close()\n" "$(looping_mark)" "$(held_by "$work/hold")" "$work/ended"; }
paste_held_script() {
    click_memo2
    held_script | xclip -i -selection clipboard
    key ctrl+a ctrl+v
    expect "$(held_script)" "the pasted script" focused_text
}
click_memo2() { xdotool mousemove --window "$window" 100 190 click 1; }
in_memo2() { [ "$framework" = compose ] || expect "$pinyin" "$1, in Memo2 the method" method; }

# Memo2's text after a click into it and KEYS typed there: idle, where the
# keys must give WANT, and during a run that ends by itself, where the
# click and the keys are held until it ends. Both must be the same.
typed_during_run() {
    local want=$1 idle
    shift
    paste_held_script
    click_memo2
    in_memo2 "idle"
    key "$@"
    idle=$(held_script)$'\n'$want
    expect "$idle" "typed idle, Memo2 holds" memo_text "$window" 100
    paste_held_script
    : >"$work/hold"
    xdotool mousemove --window "$window" 221 220 click 1  # Button1
    started_looping || fail "the run did not start"
    [ "$framework" = compose ] || on_button "during the run, on Button1"
    click_memo2
    key "$@"
    rm "$work/hold"
    # Read once the run has ended, as the user sees it; a read that still
    # comes before the window has handed all on waits behind it.
    wait_for test -e "$work/ended" || fail "the run did not end"
    rm "$work/ended"
    expect "$idle" "typed during a run, Memo2 holds" memo_text "$window" 100
    in_memo2 "after the run"
}

if [ "$framework" = compose ]; then
    echo "dead keys typed during a run give what they give idle"
    start
    typed_during_run "é" dead_acute e
    quiet
    echo "PASS"
    exit 0
fi

if [ "$framework" = none ]; then
    echo "no framework: focus and typing work, nothing is printed"
    start
    key Tab Tab  # Button1, Memo2
    type_expect "nihao " "nihao "
    quiet
    # Fcitx5 is installed and may be started through the bus: we never ask.
    owned org.fcitx.Fcitx5 && fail "fcitx5 was started"
    echo "PASS"
    exit 0
fi

echo "the window opens with focus in Memo1: pinyin"
start
expect "$pinyin" "in Memo1 the method" method
echo "focus on Button1: the keyboard"
key Tab
on_button "on Button1"

echo "focus in Memo2: pinyin"
key Tab
expect "$pinyin" "in Memo2 the method" method
echo "nihao and a space typed into Memo2 give 你好"
type_expect "nihao " "你好"
echo "pinyin typed during a run gives what it gives idle"
typed_during_run "你好你好" n i h a o space n i h a o space
echo "back on Button1: the keyboard"
key shift+Tab
on_button "back on Button1"

launch "$peer" Peer
peer_window=$launched
focus "$window" "$(basename "$luaform")"
key Tab
expect "$pinyin" "in Memo2 again the method" method

# With fcitx5: the peer takes its OWN method; focus goes to Memo2, Button1,
# Memo2 and back to the peer, whose method must be its own still.
peer_round() {
    focus "$peer_window" "$(basename "$peer")"
    fcitx SetCurrentIM "$1" >/dev/null
    expect "$1" "the peer's method" method
    focus "$window" "$(basename "$luaform")"
    expect "$pinyin" "in Memo2 the method" method
    key shift+Tab
    on_button "on Button1"
    key Tab
    expect "$pinyin" "in Memo2 the method" method
    focus "$peer_window" "$(basename "$peer")"
    expect "$1" "back in the peer its method" method
}

# From Button1: in Memo1 the user turns back to the keyboard with COMMAND.
# Nothing is given back as they leave, Memo1 keeps the keyboard on its next
# focus, and Memo2 is still switched; ends in Memo2.
users_choice() {
    echo "the user turns back to the keyboard in Memo1: it stays so there, and Memo2 still switches"
    key shift+Tab
    expect "$pinyin" "in Memo1 the method" method
    "$@" >/dev/null
    expect "$keyboard" "after the user's switch the method" method
    key Tab
    on_button "the user's choice, on Button1"
    key shift+Tab
    type_expect_keys "nihao "
    [ "$(method)" = "$keyboard" ] || fail "Memo1 switched to $(method) again"
    key Tab Tab
    expect "$pinyin" "in Memo2 after the user's choice the method" method
}

case $framework in
  fcitx5)
    # Its method is the window's own: each of our switches, made as focus
    # moves between the two, must reach our window and never the peer.
    for own in "$keyboard" "$pinyin" "$keyboard"; do
        echo "the peer's own $own survives focus going to Memo2, Button1, Memo2 and back"
        peer_round "$own"
    done
    focus "$window" "$(basename "$luaform")"
    expect "$pinyin" "in Memo2 the method" method
    key shift+Tab
    users_choice key ctrl+space  # Fcitx's trigger key
    key shift+Tab
    echo "a group with no pinyin method: nothing changes"
    fcitx SwitchInputMethodGroup Latin >/dev/null
    key Tab ;;  # Memo2
  ibus)
    # Its engine is global: leaving the window gives the keyboard back, and
    # so does closing it.
    echo "focus in another window: the keyboard; back in Memo2: pinyin"
    expect "$pinyin" "in Memo2 the method" method
    focus "$peer_window" "$(basename "$peer")"
    expect "$keyboard" "in the peer the method" method
    focus "$window" "$(basename "$luaform")"
    expect "$pinyin" "in Memo2 again the method" method
    key shift+Tab
    expect "$keyboard" "on Button1 the method" method
    users_choice ibus_bus SetGlobalEngine "$keyboard"  # as the panel does for the user's pick
    echo "the window closed with focus in Memo2: the keyboard"
    "$wm_delete" "$window" || fail "wm_delete"
    timeout 20 tail --pid="$app_pid" -f /dev/null || fail "the program did not end"
    expect "$keyboard" "after closing the method" method
    quiet
    echo "no pinyin among the user's engines: nothing changes"
    ibus_config "['$keyboard']"
    start ;;  # Memo1
esac
type_expect_keys "nihao "
[ "$(method)" = "$keyboard" ] || fail "with no pinyin configured, the method became $(method)"
quiet

# GNOME keeps the user's IBus engines among its input sources, here in
# GLib's key-file store instead of dconf. The test's bus has no desktop
# portal, as a desktop without xdg-desktop-portal: Qt 6.11's warnings about
# it are not the program's to print, and it prints nothing.
if [ "$framework" = ibus ] && gsettings list-schemas 2>/dev/null | grep -qx org.gnome.desktop.input-sources; then
    echo "on GNOME, the engines are the input sources, and nothing is printed"
    "$wm_delete" "$window" || fail "wm_delete"
    timeout 20 tail --pid="$app_pid" -f /dev/null || fail "the program did not end"
    export XDG_CURRENT_DESKTOP=GNOME GSETTINGS_BACKEND=keyfile
    gsettings set org.gnome.desktop.input-sources sources "[('xkb', 'us'), ('ibus', '$pinyin')]"
    start
    expect "$pinyin" "on GNOME in Memo1 the method" method
    key Tab
    expect "$keyboard" "on GNOME on Button1 the method" method
    quiet
fi
echo "PASS"
