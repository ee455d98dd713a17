/* LD_PRELOAD shim for the start-up benchmark: ends the process as soon as
 * its first map request has been flushed to the X server, so that a run
 * under callgrind counts the instructions from exec to the window's map
 * request and nothing after it. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
#include <unistd.h>
#include <xcb/xcb.h>

xcb_void_cookie_t xcb_map_window(xcb_connection_t *c, xcb_window_t window) {
    xcb_void_cookie_t (*real)(xcb_connection_t *, xcb_window_t);
    void *symbol = dlsym(RTLD_NEXT, "xcb_map_window");
    memcpy(&real, &symbol, sizeof real); /* ISO C has no object-to-function cast */
    xcb_void_cookie_t cookie = real(c, window);
    xcb_flush(c);
    _exit(0);
    return cookie;
}
