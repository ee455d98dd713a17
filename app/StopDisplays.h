#pragma once

// Which display a process is on, from its environment, as luaform-stop
// tells the instances on the caller's display from the others.

#include <functional>
#include <string>
#include <string_view>

// What identifies the X server a DISPLAY value reaches, as libxcb connects:
// ":1", ":1.0", "unix:1", "unix/:1" and "/tmp/.X11-unix/X1" are one local
// server (a screen is part of its server); a TCP display is its host and
// number, apart from the local socket of the same number (ssh's forwarded
// "localhost:10" is not the local ":10"). Empty when it names none.
std::string XServerKey(std::string_view display);

// The socket a WAYLAND_DISPLAY value names: itself when absolute, else in
// the runtime folder. Empty when it names none.
std::string WaylandSocketKey(std::string_view waylandDisplay, std::string_view runtimeDir);

struct TDisplays {
    std::string x;
    std::string wayland;

    bool Any() const { return !x.empty() || !wayland.empty(); }
    // On the same display: the same X server, or the same Wayland socket.
    bool Shares(const TDisplays& other) const {
        return (!x.empty() && x == other.x) || (!wayland.empty() && wayland == other.wayland);
    }
};

// From an environment's lookup, which gives "" for an unset variable.
TDisplays DisplaysOf(const std::function<std::string(const char* name)>& lookup);
// From a block of NUL-separated NAME=value entries, as /proc/PID/environ holds it.
TDisplays DisplaysOfEnviron(std::string_view entries);
