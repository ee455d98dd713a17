/* Closes the window whose id is given, as a window manager does. */
#include "wm_delete.h"

#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: wm_delete WINDOW-ID\n");
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "wm_delete: cannot open display\n");
        return 1;
    }
    SendWmDelete(display, strtoul(argv[1], NULL, 0));
    XCloseDisplay(display); /* flushes */
    return 0;
}
