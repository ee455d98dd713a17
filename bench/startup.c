/* Starts two programs in the current X display, in pairs whose order is
 * shuffled, and measures for each run the time from exec until its window
 * is mapped, and its peak resident memory over the whole run (the window is
 * then closed as a window manager does). Prints the medians, the median of
 * the per-pair ratios first/second, and the memory difference.
 *   startup PAIRS PROGRAM BASELINE */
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

struct sample { double map, rss; };

static int run(Display *d, const char *prog, struct sample *s) {
    double t0 = now();
    pid_t pid = fork();
    if (pid == 0) {
        execl(prog, prog, (char *)NULL);
        _exit(127);
    }
    /* The programs make one top-level window each; a window manager would
     * reparent it, and there is none. */
    Window form = 0;
    while (!form) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == MapNotify && e.xmap.event == DefaultRootWindow(d)) form = e.xmap.window;
    }
    s->map = now() - t0;
    SendWmDelete(d, form);
    int status;
    struct rusage ru;
    wait4(pid, &status, 0, &ru);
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
        fprintf(stderr, "usage: startup PAIRS PROGRAM BASELINE\n");
        return 2;
    }
    int pairs = atoi(argv[1]);
    Display *d = XOpenDisplay(NULL);
    if (!d || pairs < 1) return 2;
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    unsigned seed = (unsigned)time(NULL) ^ (unsigned)getpid();
    srand(seed);
    double *map[2], *rss[2], *ratio = calloc(pairs, sizeof(double));
    for (int p = 0; p < 2; p++) map[p] = calloc(pairs, sizeof(double)), rss[p] = calloc(pairs, sizeof(double));
    /* One unmeasured run each first: the page cache then holds both. */
    for (int p = 0; p < 2; p++) {
        struct sample s;
        if (run(d, argv[2 + p], &s) != 0) {
            fprintf(stderr, "%s did not exit with 0\n", argv[2 + p]);
            return 1;
        }
    }
    for (int i = 0; i < pairs; i++) {
        int first = rand() & 1;
        for (int k = 0; k < 2; k++) {
            int p = k ? !first : first;
            struct sample s;
            if (run(d, argv[2 + p], &s) != 0) {
                fprintf(stderr, "%s did not exit with 0\n", argv[2 + p]);
                return 1;
            }
            map[p][i] = s.map, rss[p][i] = s.rss;
        }
        ratio[i] = map[0][i] / map[1][i];
    }
    double pairMedian = median(ratio, pairs);
    double m0 = median(map[0], pairs), m1 = median(map[1], pairs);
    double r0 = median(rss[0], pairs), r1 = median(rss[1], pairs);
    printf("%d pairs in shuffled order (seed %u); medians\n", pairs, seed);
    printf("  %-34s %10s %10s\n", "", "ours", "bare Qt");
    printf("  %-34s %10.2f %10.2f\n", "exec to window mapped (ms)", m0, m1);
    printf("  %-34s %10.2f %10.2f\n", "peak RSS (MiB)", r0, r1);
    printf("wall, paired median of ours/bare   %.3f\n", pairMedian);
    printf("peak RSS, ours - bare (MiB)        %+.2f\n", r0 - r1);
    return 0;
}
