// Which display names luaform-stop takes for one display: the X server a
// DISPLAY reaches, the socket a WAYLAND_DISPLAY names, and an instance
// against the caller.
#include "StopDisplays.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

struct XRow {
    const char* a;
    const char* b;
    bool same;
};

class XServerCase : public ::testing::TestWithParam<XRow> {};

TEST_P(XServerCase, SameServer) {
    const XRow& row = GetParam();
    const std::string a = XServerKey(row.a), b = XServerKey(row.b);
    EXPECT_EQ(!a.empty() && a == b, row.same) << "'" << a << "' and '" << b << "'";
}

INSTANTIATE_TEST_SUITE_P(Names, XServerCase, ::testing::Values(
    XRow{":1", ":1", true},
    XRow{":1", ":1.0", true},
    XRow{":1", ":1.1", true},  // another screen of the same server
    XRow{":1", "unix:1", true},
    XRow{":1", "unix:1.0", true},
    XRow{":1", "unix/:1", true},
    XRow{":1", "unix/anything:1", true},
    XRow{":1", "/tmp/.X11-unix/X1", true},
    XRow{":1", "unix:/tmp//.X11-unix/./X1", true},
    XRow{":1", ":01", true},
    XRow{":1", ":2", false},
    XRow{":1", ":10", false},
    XRow{":1", ":11", false},
    XRow{":10", "localhost:10", false},  // ssh's forwarding, not the local :10
    XRow{"localhost:10", "localhost:10.0", true},
    XRow{"localhost:10", "LocalHost:10", true},
    XRow{"localhost:10", "tcp/localhost:10", true},
    XRow{"localhost:10", "localhost:11", false},
    XRow{"localhost:10", "otherhost:10", false},
    XRow{"[::1]:3", "inet6/[::1]:3.0", true},
    XRow{"/run/x/socket", "/run/x//socket", true},
    XRow{"/run/x/socket.1", "/run/x/socket", true},  // a screen of a socket path that is no file
    XRow{"/run/x/socket", "/run/y/socket", false},
    XRow{"/run/x/socket", ":0", false},
    // Names of no display match nothing, not even themselves.
    XRow{"", "", false},
    XRow{"1", "1", false},
    XRow{":", ":", false},
    XRow{":x", ":x", false},
    XRow{":1.", ":1.", false},
    XRow{":-0", ":-0", false},
    XRow{"tcp/:10", "tcp/:10", false},  // libxcb reaches no display with these
    XRow{"tcp/unix:10", "tcp/unix:10", false},
    XRow{":1.0x", ":1", false},
    XRow{"decnet/host:1", "decnet/host:1", false}));

TEST(XServer, SocketPathThatIsAFile) {
    // A socket whose own name ends in a screen-like suffix is itself.
    char folder[] = "/tmp/stop-displays-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/x.1";
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(XServerKey(path), XServerKey(path + ".2"));
    EXPECT_NE(XServerKey(path), XServerKey(std::string(folder) + "/x"));
    close(fd);
    unlink(path.c_str());
    rmdir(folder);
}

struct WaylandRow {
    const char* display;
    const char* runtime;
    const char* socket;  // "" for none
};

class WaylandCase : public ::testing::TestWithParam<WaylandRow> {};

TEST_P(WaylandCase, Socket) {
    const WaylandRow& row = GetParam();
    EXPECT_EQ(WaylandSocketKey(row.display, row.runtime), row.socket);
}

INSTANTIATE_TEST_SUITE_P(Names, WaylandCase, ::testing::Values(
    WaylandRow{"wayland-0", "/run/user/1000", "/run/user/1000/wayland-0"},
    WaylandRow{"wayland-0", "/run/user/1000/", "/run/user/1000/wayland-0"},
    WaylandRow{"/run/user/1000/wayland-0", "", "/run/user/1000/wayland-0"},
    WaylandRow{"/run/user/1000/wayland-0", "/elsewhere", "/run/user/1000/wayland-0"},
    WaylandRow{"./wayland-1", "/run/user/1000", "/run/user/1000/wayland-1"},
    WaylandRow{"wayland-0", "", ""},
    WaylandRow{"wayland-0", "run/user/1000", ""},  // a relative runtime folder is refused
    WaylandRow{"", "/run/user/1000", ""}));

// NAME=value entries as /proc/PID/environ holds them.
std::string Environ(std::initializer_list<const char*> entries) {
    std::string block;
    for (const char* entry : entries) block += std::string(entry) + '\0';
    return block;
}

TEST(Displays, InstanceAgainstCaller) {
    const TDisplays caller = DisplaysOfEnviron(
        Environ({"HOME=/home/u", "DISPLAY=:0", "WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=/run/user/1000"}));
    ASSERT_TRUE(caller.Any());
    // Either display shared is the same session's.
    EXPECT_TRUE(DisplaysOfEnviron(Environ({"DISPLAY=:0.0"})).Shares(caller));
    EXPECT_TRUE(DisplaysOfEnviron(Environ({"WAYLAND_DISPLAY=/run/user/1000/wayland-0"})).Shares(caller));
    EXPECT_TRUE(DisplaysOfEnviron(Environ({"DISPLAY=:5", "XDG_RUNTIME_DIR=/run/user/1000",
                                           "WAYLAND_DISPLAY=wayland-0"})).Shares(caller));
    // A test's own server, or the same name in another runtime folder.
    EXPECT_FALSE(DisplaysOfEnviron(Environ({"DISPLAY=:5", "XDG_RUNTIME_DIR=/run/user/1000"})).Shares(caller));
    EXPECT_FALSE(DisplaysOfEnviron(Environ({"WAYLAND_DISPLAY=wayland-0", "XDG_RUNTIME_DIR=/tmp/t"})).Shares(caller));
    // A variable's name is matched whole, not as the end of another's.
    EXPECT_FALSE(DisplaysOfEnviron(Environ({"XDISPLAY=:0", "OLD_WAYLAND_DISPLAY=wayland-0",
                                            "XDG_RUNTIME_DIR=/run/user/1000"})).Any());
    EXPECT_FALSE(DisplaysOfEnviron("").Shares(caller));
    EXPECT_FALSE(DisplaysOfEnviron("").Shares(DisplaysOfEnviron("")));
}

}  // namespace
