/* Prints the name of the pointer the X server shows now (XFixes), or
 * "unnamed WxH PIXEL" for a cursor made without a name, PIXEL being its
 * middle pixel's ARGB in hex: libXcursor names the cursors it loads from a
 * theme, libxcb-cursor (Qt 6.5 on) does not. */
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <stdio.h>

int main(void) {
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "pointer_shape: cannot open display\n");
        return 1;
    }
    int event, error;
    if (!XFixesQueryExtension(display, &event, &error)) {
        fprintf(stderr, "pointer_shape: no XFixes\n");
        return 1;
    }
    XFixesCursorImage *image = XFixesGetCursorImage(display);
    if (!image) return 1;
    if (image->name && image->name[0])
        printf("%s\n", image->name);
    else
        printf("unnamed %ux%u %08lx\n", image->width, image->height,
               image->pixels[image->height / 2 * image->width + image->width / 2] & 0xffffffffUL);
    XFree(image);
    XCloseDisplay(display);
    return 0;
}
