#pragma once

// What the C library shows a run: what a fresh lua5.1 process starts with,
// whatever the program and earlier runs did to the process.
//
// The linker sends the interpreter's calls of the C functions through which
// its standard library changes the process (setlocale, srand and rand,
// setvbuf, and clock, which reads what the process has used) to this unit
// (--wrap, set on the script target beside the fixes'). On an OS thread
// that runs a script they act on that run's own state; elsewhere they are
// the C library's. What a run starts with, and what it leaves:
//  - The locale: "C", the thread's own (uselocale), so that the desktop's
//    locale, which the toolkit sets for the process, and os.setlocale in
//    an earlier run reach no comparison, case, character class, date or
//    number of the script. os.setlocale sets and names the run's locale
//    per category, as the C library's setlocale names the process's; the
//    process's locale, which the window and its text conversion use, and
//    every other thread's stay as they are.
//  - The random generator: seeded with 1, as at a process's start, and
//    math.randomseed seeds only the run's (glibc's rand, reproduced: the
//    same values as lua5.1).
//  - os.clock: the CPU time of the run's thread since the run began; the
//    process's would count the program's start, the window and earlier
//    runs.
//  - The standard streams: no end-of-file or error flag set by an earlier
//    run (after a terminal's end of file, io.lines would end at once in
//    every later run: io.read clears the flags, io.lines does not). A
//    buffering a run changed (io.stdout:setvbuf) is put back once the run
//    ends, as the C library sets it up: standard error unbuffered, the
//    others line-buffered on a terminal and fully buffered elsewhere, in a
//    buffer of the size the C library would choose.
// Beside this unit, RunScript flushes standard output and error as the run
// ends, as lua5.1 does as it exits, and gives the memory of a run that grew
// large back to the system (ScriptRun.cpp).
// What stays shared, and why:
//  - Input standard input has buffered and no run has read: the next run
//    reads on from there, as a script that reads a pipe line by line
//    expects (a fresh process would lose it).
//  - The working directory, the environment, the time zone, the umask and
//    the limits: the standard library only reads them (lua5.1 has no
//    chdir nor setenv); the commands a script starts change only their own.
//  - Signal dispositions: the standard library sets none (os.execute's
//    system() puts back what it changes); SIGINT and SIGPIPE are the run's
//    while it runs (RunSignals.h).
//  - Files: the state closes what the script left open, as it is closed;
//    a file whose finalizer a script took away (debug.setmetatable) stays
//    open until the program ends, as it stays open until lua5.1 exits.
//    Files a script wrote or removed are the file system's.
//  - What a C module that require loads does is its own.

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include <locale.h>
#include <stdlib.h>

class TFreshProcess {
public:
    // For the run on this OS thread, until destroyed: from before the
    // libraries open until after the state is closed, so that finalizers
    // see the run's state too.
    TFreshProcess();
    ~TFreshProcess();
    TFreshProcess(const TFreshProcess&) = delete;
    TFreshProcess& operator=(const TFreshProcess&) = delete;

    // The run's own versions of the C functions, for the wraps.
    char* SetLocale(int category, const char* name);
    int Rand();
    void Seed(unsigned int seed);
    clock_t Clock() const;
    void BufferingChanged(FILE* stream);

private:
    const char* Name(int category);

    locale_t locale_;
    locale_t previous_;
    std::string names_;  // LC_ALL's name when the categories differ
    random_data random_{};
    int32_t randomState_[32];  // 128 bytes: the C library's default generator
    bool seeded_ = false;
    timespec cpuStart_{};
    bool buffering_[3] = {};  // of stdin, stdout and stderr
    TFreshProcess* const outer_;
};
