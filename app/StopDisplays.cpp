#include "StopDisplays.h"

#include <sys/stat.h>

#include <cctype>
#include <charconv>

namespace {

// A path with no empty or "." components and no trailing slash, so that
// one socket is spelled one way.
std::string CleanPath(std::string_view path) {
    std::string clean;
    while (!path.empty()) {
        const auto slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        clean += '/';
        clean += part;
    }
    return clean.empty() ? "/" : clean;
}

// Digits only, as a number; -1 otherwise.
long Number(std::string_view digits) {
    if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return -1;
    long n = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return n;
}

std::string LocalServer(long number) { return "unix " + std::to_string(number); }

// "<path to socket>[.<screen>]": libxcb takes the screen off only when the
// whole is no file.
std::string SocketServer(std::string_view name) {
    std::string path(name);
    struct stat info {};
    if (const auto dot = path.rfind('.'); stat(path.c_str(), &info) != 0 && dot != std::string::npos &&
                                          dot + 1 < path.size() && path[dot + 1] != '0' &&
                                          Number(std::string_view(path).substr(dot + 1)) >= 0)
        path.resize(dot);
    path = CleanPath(path);
    // The socket of a numbered local display.
    const std::string_view base = "/tmp/.X11-unix/X";
    if (path.starts_with(base))
        if (const long n = Number(std::string_view(path).substr(base.size())); n >= 0) return LocalServer(n);
    return "unix " + path;
}

}  // namespace

std::string XServerKey(std::string_view display) {
    if (display.starts_with("unix:/")) display.remove_prefix(5);
    if (display.starts_with('/')) return SocketServer(display);
    std::string_view protocol;
    if (const auto slash = display.rfind('/'); slash != std::string_view::npos) {
        protocol = display.substr(0, slash);
        display.remove_prefix(slash + 1);
    }
    const auto colon = display.rfind(':');
    if (colon == std::string_view::npos) return {};
    const std::string_view host = display.substr(0, colon);
    std::string_view number = display.substr(colon + 1);
    if (const auto dot = number.find('.'); dot != std::string_view::npos) {
        if (Number(number.substr(dot + 1)) < 0) return {};
        number = number.substr(0, dot);
    }
    const long n = Number(number);
    if (n < 0) return {};
    const bool noHost = host.empty() || host == "unix";
    if (protocol == "unix" || (protocol.empty() && noHost)) return LocalServer(n);
    // libxcb connects "tcp/:1" nowhere, nor a protocol it does not know.
    if (noHost || (!protocol.empty() && protocol != "tcp" && protocol != "inet" && protocol != "inet6")) return {};
    // Host names are not case-sensitive.
    std::string server = "tcp ";
    for (const char c : host) server += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return server + ':' + std::to_string(n);
}

std::string WaylandSocketKey(std::string_view waylandDisplay, std::string_view runtimeDir) {
    if (waylandDisplay.empty()) return {};
    if (waylandDisplay.starts_with('/')) return CleanPath(waylandDisplay);
    // libwayland connects to a relative name only in an absolute runtime folder.
    if (!runtimeDir.starts_with('/')) return {};
    return CleanPath(std::string(runtimeDir) + '/' + std::string(waylandDisplay));
}

TDisplays DisplaysOf(const std::function<std::string(const char* name)>& lookup) {
    return {XServerKey(lookup("DISPLAY")), WaylandSocketKey(lookup("WAYLAND_DISPLAY"), lookup("XDG_RUNTIME_DIR"))};
}

TDisplays DisplaysOfEnviron(std::string_view entries) {
    return DisplaysOf([entries](const char* name) {
        const std::string prefix = std::string(name) + '=';
        for (std::string_view rest = entries; !rest.empty();) {
            const auto end = rest.find('\0');
            const std::string_view entry = rest.substr(0, end);
            if (entry.starts_with(prefix)) return std::string(entry.substr(prefix.size()));
            rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        }
        return std::string();
    });
}
