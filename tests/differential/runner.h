#pragma once

// What both sides of a differential run share: they read one script from a
// file, run it `runs` times in this process and print each run's values
// after what the script itself printed, on the same stdout buffer so the
// order is kept.
//   <runner> [-n runs] script-file

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace differential {

inline int Main(int argc, char** argv, void (*run)(const char* text, double values[2])) {
    int runs = 1;
    int arg = 1;
    if (arg + 1 < argc && std::strcmp(argv[arg], "-n") == 0) {
        runs = std::atoi(argv[arg + 1]);
        arg += 2;
    }
    if (arg + 1 != argc) {
        std::fprintf(stderr, "usage: %s [-n runs] script-file\n", argv[0]);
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
