# Sourced by the end-to-end tests that go through the accessibility bus.
# Needs a session bus of the test's own (dbus-run-session).

# Turns accessibility on as a screen reader does: the bus launcher's
# IsEnabled, which toolkits read at start and watch afterwards.
enable_a11y_bus() {
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.freedesktop.DBus.Properties.Set \
        string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null || return 1
    local reply
    reply=$(dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.freedesktop.DBus.Properties.Get string:org.a11y.Status string:IsEnabled) || return 1
    [[ $reply == *"boolean true"* ]]
}

# Reruns the calling script on a session bus of its own, whatever the caller
# has, and exits with its status. The bus and the services it starts (the
# accessibility bus's launcher keeps its socket there) get a runtime folder
# of their own, so that tests running side by side do not meet. The caller's
# display is not passed on: the test starts its own, and the services the
# bus starts fail on an empty DISPLAY.
#   [ -n "${LUAFORM_OWN_BUS:-}" ] || run_on_own_bus "$0" "$@"
run_on_own_bus() {
    local runtime status=0
    runtime=$(mktemp -d)
    env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR="$runtime" LUAFORM_OWN_BUS=1 \
        dbus-run-session -- "$@" || status=$?
    rm -rf "$runtime"
    exit "$status"
}

# Exits 77 unless the bus, its launcher and pyatspi are installed; needs
# common.sh.
need_a11y_tools() {
    need_tools dbus-run-session dbus-send
    [ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIPPED: at-spi2-core is not installed"; exit 77; }
    /usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIPPED: python3-pyatspi is not installed"; exit 77; }
}
