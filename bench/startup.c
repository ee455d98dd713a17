/* Starts two programs alternately in the current X display and measures,
 * for each run, the time from exec until the window "Form1" is mapped, the
 * time until the program has answered WM_DELETE_WINDOW by exiting, and its
 * peak resident memory. Prints the medians and the ratios first/second. */
#define _GNU_SOURCE
#include "wm_delete.h"
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int is_form(Display *d, Window w) {
    char *name = NULL;
    int yes = XFetchName(d, w, &name) && name && strcmp(name, "Form1") == 0;
    if (name) XFree(name);
    return yes;
}

struct sample { double map, total, rss; };

static int run(Display *d, const char *prog, struct sample *s) {
    double t0 = now();
    pid_t pid = fork();
    if (pid == 0) {
        execl(prog, prog, (char *)NULL);
        _exit(127);
    }
    Window form = 0;
    while (!form) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify && is_form(d, e.xmap.window)) form = e.xmap.window;
    }
    s->map = now() - t0;
    SendWmDelete(d, form);
    int status;
    struct rusage ru;
    wait4(pid, &status, 0, &ru);
    s->total = now() - t0;
    s->rss = ru.ru_maxrss / 1024.0;
    while (XPending(d)) { XEvent e; XNextEvent(d, &e); }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
}

static int cmp(const void *a, const void *b) {
    double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

static double median(double *v, int n) {
    qsort(v, n, sizeof *v, cmp);
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

int main(int argc, char **argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: startup RUNS PROGRAM BASELINE\n");
        return 2;
    }
    int runs = atoi(argv[1]);
    Display *d = XOpenDisplay(NULL);
    if (!d || runs < 1) return 2;
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    double *v[2][3];
    for (int p = 0; p < 2; p++)
        for (int k = 0; k < 3; k++) v[p][k] = calloc(runs, sizeof(double));
    for (int i = 0; i < runs; i++)
        for (int p = 0; p < 2; p++) {
            struct sample s;
            if (run(d, argv[2 + p], &s) != 0) {
                fprintf(stderr, "%s did not exit with 0\n", argv[2 + p]);
                return 1;
            }
            v[p][0][i] = s.map, v[p][1][i] = s.total, v[p][2][i] = s.rss;
        }
    const char *what[3] = {"exec to window shown (ms)", "exec to exit after close (ms)",
                           "peak RSS (MiB)"};
    printf("%-32s %12s %12s %8s\n", "median of runs", "luaform", "bare Qt", "ratio");
    for (int k = 0; k < 3; k++) {
        double a = median(v[0][k], runs), b = median(v[1][k], runs);
        printf("%-32s %12.2f %12.2f %8.3f", what[k], a, b, a / b);
        if (k == 2) printf("   (+%.2f MiB)", a - b);
        printf("\n");
    }
    return 0;
}
