/* Pings the window whose id is given as a window manager does
 * (_NET_WM_PING) and prints how many milliseconds its answer took; exits 1
 * when none comes within a second. */
#include <X11/Xlib.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/select.h>
#include <time.h>

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: wm_ping WINDOW-ID\n");
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "wm_ping: cannot open display\n");
        return 1;
    }
    const Window window = strtoul(argv[1], NULL, 0), root = DefaultRootWindow(display);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    /* The answer goes to the root window, to whoever selects structure
     * notification or redirection there (clients differ in which). */
    XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask);
    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)ping;
    event.xclient.data.l[1] = 4242; /* a timestamp, echoed back */
    event.xclient.data.l[2] = (long)window;
    const double sent = Now();
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    for (;;) {
        while (XPending(display)) {
            XNextEvent(display, &event);
            if (event.type == ClientMessage && (Atom)event.xclient.data.l[0] == ping &&
                (Window)event.xclient.data.l[2] == window) {
                printf("%.0f\n", Now() - sent);
                XCloseDisplay(display);
                return 0;
            }
        }
        const double left = sent + 1000 - Now();
        if (left <= 0) break;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(display), &fds);
        struct timeval wait = {(long)(left / 1000), (long)(left * 1000) % 1000000};
        select(ConnectionNumber(display) + 1, &fds, NULL, NULL, &wait);
    }
    fprintf(stderr, "wm_ping: no answer within a second\n");
    XCloseDisplay(display);
    return 1;
}
