#pragma once

// What both sides of a differential run share: they read one script from a
// file, run it `runs` times in this process and print each run's values
// after what the script itself printed, on the same stdout buffer so the
// order is kept. With -t, each file os.tmpname makes is named in the file
// given, as it is made, for the caller to remove (linked with
// --wrap=mkstemp: Lua's os.tmpname calls it, and a runner killed at its
// time limit could not clean up after itself).
//   <runner> [-n runs] [-t tmpnames-file] script-file
// One source file of each runner includes this.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace differential {

inline const char* tmpnames = nullptr;

inline int Main(int argc, char** argv, void (*run)(const char* text, double values[2])) {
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
        run(text.c_str(), values);
        std::printf("\n=> c2 %.9g a %.9g\n", values[0], values[1]);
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
