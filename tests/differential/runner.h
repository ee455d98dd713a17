#pragma once

// What both sides of a differential run share: they read one script from a
// file, run it `runs` times and print each run's values after what the
// script itself printed, on the same stdout buffer so the order is kept.
// Each run stands for a fresh process (lua5.1's, or the program's runner)
// and runs in a child of its own, so that what the C library keeps (the
// random generator, the locale, the standard streams' buffering) reaches
// no later run. With -t, each
// file os.tmpname makes is named in the file given, as it is made, for the
// caller to remove (linked with --wrap=mkstemp: Lua's os.tmpname calls it,
// and a runner killed at its time limit could not clean up after itself).
//   <runner> [-n runs] [-t tmpnames-file] script-file
// One source file of each runner includes this.

#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <new>
#include <string>

namespace differential {

inline const char* tmpnames = nullptr;

using TRun = void (*)(const char* text, double values[2]);

// One run in a child process, which ends as lua5.1 does (every stream
// flushed). If the run ended the child itself (os.exit, a signal), this
// process ends alike.
inline void RunAlone(TRun run, const char* text, double values[2]) {
    struct Shared {
        double values[2];
        bool done;
    };
    void* page = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) std::abort();
    auto* shared = new (page) Shared{};
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) std::abort();
    if (child == 0) {
        run(text, shared->values);
        shared->done = true;
        std::fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) std::abort();
    if (!shared->done) {
        if (WIFSIGNALED(status)) {
            signal(WTERMSIG(status), SIG_DFL);
            raise(WTERMSIG(status));
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
    }
    values[0] = shared->values[0];
    values[1] = shared->values[1];
    munmap(page, sizeof(Shared));
}

inline int Main(int argc, char** argv, TRun run) {
    int runs = 1;
    int arg = 1;
    if (arg + 1 < argc && std::strcmp(argv[arg], "-n") == 0) {
        runs = std::atoi(argv[arg + 1]);
        arg += 2;
    }
    if (arg + 1 < argc && std::strcmp(argv[arg], "-t") == 0) {
        tmpnames = argv[arg + 1];
        arg += 2;
    }
    if (arg + 1 != argc) {
        std::fprintf(stderr, "usage: %s [-n runs] [-t tmpnames-file] script-file\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[arg], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[arg]);
        return 2;
    }
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    for (int i = 0; i < runs; ++i) {
        double values[2] = {};
        RunAlone(run, text.c_str(), values);
        // In "C", whatever this process's locale.
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        const locale_t was = uselocale(c);
        std::printf("\n=> c2 %.9g a %.9g\n", values[0], values[1]);
        uselocale(was);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace differential

extern "C" int __real_mkstemp(char* name);
extern "C" int __wrap_mkstemp(char* name) {
    const int fd = __real_mkstemp(name);
    if (fd >= 0 && differential::tmpnames != nullptr) {
        const int list = open(differential::tmpnames, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (list >= 0) {
            const std::string line = std::string(name) + "\n";
            (void)!write(list, line.data(), line.size());
            close(list);
        }
    }
    return fd;
}
