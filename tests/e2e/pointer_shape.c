/* Prints the name of the pointer the X server shows now (XFixes), or
 * "unnamed WxH" for a cursor made without a name. */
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
        printf("unnamed %ux%u\n", image->width, image->height);
    XFree(image);
    XCloseDisplay(display);
    return 0;
}
