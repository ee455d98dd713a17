// A Wayland compositor of the test's own, on Qt's compositor module: it
// shows each toplevel and, when the file named last on its command line
// says so, pings the client ("ping", "ping2"...) or asks the toplevel to close
// ("close"), as a desktop does. weston does neither on demand.
import QtQuick
import QtQuick.Window
import QtWayland.Compositor
import QtWayland.Compositor.XdgShell

Window {
    id: screen
    width: 1280; height: 800; visible: true
    property var toplevel: null
    property string done: ""

    ListModel { id: surfaces }
    Repeater {
        model: surfaces
        ShellSurfaceItem { shellSurface: modelData; onSurfaceDestroyed: surfaces.remove(index) }
    }
    WaylandCompositor {
        socketName: "wayland-closer"
        WaylandOutput { sizeFollowsWindow: true; window: screen }
        XdgShell {
            id: shell
            onToplevelCreated: (toplevel, xdgSurface) => {
                surfaces.append({shellSurface: xdgSurface});
                screen.toplevel = toplevel;
            }
        }
    }
    Timer {
        interval: 20; repeat: true; running: true
        onTriggered: {
            const request = new XMLHttpRequest();
            const args = Qt.application.arguments;
            request.open("GET", "file://" + args[args.length - 1], false);
            request.send();
            const command = request.responseText.trim();
            if (command === screen.done || !screen.toplevel) return;
            screen.done = command;
            if (command.startsWith("ping")) shell.ping(screen.toplevel.xdgSurface.surface.client);
            else if (command === "close") screen.toplevel.sendClose();
        }
    }
}
