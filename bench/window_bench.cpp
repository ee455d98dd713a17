// A press of the button, headless and end to end (the runner started, its
// report heard, the lines appended), against the runner started and reaped
// alone, and a press with a long right memo against one with a short one:
// each timed alone, its median and 99th percentile. Then how often the idle
// program's GUI thread wakes, and whether a press leaves a thread behind.

#include "RunnerReport.h"
#include "Unit1.h"
#include "form1_offscreen.h"
#include "ratio_reporter.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

const char* const kTypical = "c2 = 110/88  a = 2";

QPlainTextEdit* Edit(TMemo* memo) { return static_cast<QPlainTextEdit*>(memo->Widget()); }

// Removes the last two lines, which a press appended.
void DropTwoLines(TMemo* memo) {
    QTextDocument* doc = Edit(memo)->document();
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::PreviousBlock, QTextCursor::KeepAnchor, 2);
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
}

// A press, until its lines are there.
void PressOnce() {
    const int before = Form1->Memo1->Lines->Count();
    Form1->Button1Click(Form1->Button1);
    while (Form1->Memo1->Lines->Count() < before + 2) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void Press(benchmark::State& state, int lines) {
    QStringList text;
    for (int i = 0; i < lines; ++i) text << QString::number(i * 0.1);
    Edit(Form1->Memo1)->setPlainText(text.join('\n'));
    Edit(Form1->Memo2)->setPlainText(kTypical);
    for (auto _ : state) {
        PressOnce();
        state.PauseTiming();
        DropTwoLines(Form1->Memo1);
        state.ResumeTiming();
    }
    if (Form1->Memo1->Lines->Count() != lines) state.SkipWithError("line count drifted");
}

void PressGrowing(benchmark::State& state) {
    Edit(Form1->Memo1)->setPlainText("Memo1");
    Edit(Form1->Memo2)->setPlainText(kTypical);
    for (auto _ : state) PressOnce();
}

// The runner started on `script` (standard input `input`, if given), its
// report read and the process reaped, with nothing of the window around it.
void RunnerWith(const char* script, int input = -1) {
    const int text = memfd_create("text", MFD_CLOEXEC);
    (void)!write(text, script, std::strlen(script));
    lseek(text, 0, SEEK_SET);
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) std::abort();
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    if (input >= 0) posix_spawn_file_actions_adddup2(&files, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&files, text, kRunnerTextFd);
    posix_spawn_file_actions_adddup2(&files, report[1], kRunnerReportFd);
    char name[] = "luaform-run";
    char* argv[] = {name, nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, RUNNER, &files, nullptr, argv, environ) != 0) std::abort();
    posix_spawn_file_actions_destroy(&files);
    close(text);
    close(report[1]);
    TRunnerReport got;
    if (read(report[0], &got, sizeof got) != static_cast<ssize_t>(sizeof got)) std::abort();
    close(report[0]);
    waitpid(pid, nullptr, 0);
    benchmark::DoNotOptimize(got);
}

void RunnerOnce() { RunnerWith(kTypical); }

void RunnerAlone(benchmark::State& state) {
    for (auto _ : state) RunnerOnce();
}

using Clock = std::chrono::steady_clock;

// Nanoseconds each of `runs` calls of `call` took, sorted.
template <class Call>
std::vector<double> Times(int runs, Call call) {
    std::vector<double> times;
    times.reserve(runs);
    for (int i = 0; i < runs; ++i) {
        const Clock::time_point begin = Clock::now();
        call();
        times.push_back(std::chrono::duration<double, std::nano>(Clock::now() - begin).count());
    }
    std::sort(times.begin(), times.end());
    return times;
}

double At(const std::vector<double>& sorted, double fraction) {
    return sorted[static_cast<std::size_t>(fraction * (sorted.size() - 1))];
}

// Presses and the runner alone, interleaved in rounds so that both see
// the same machine.
void ReportPressTimes() {
    constexpr int kRounds = 20, kRuns = 100;
    std::vector<double> alone, pressed;
    Edit(Form1->Memo1)->setPlainText("Memo1");
    Edit(Form1->Memo2)->setPlainText(kTypical);
    for (int round = 0; round < kRounds; ++round) {
        const std::vector<double> r = Times(kRuns, RunnerOnce);
        const std::vector<double> p = Times(kRuns, PressOnce);
        alone.insert(alone.end(), r.begin(), r.end());
        pressed.insert(pressed.end(), p.begin(), p.end());
    }
    std::sort(alone.begin(), alone.end());
    std::sort(pressed.begin(), pressed.end());
    std::printf("press end to end: median %.3f ms, p99 %.3f ms (target: median at most 2 ms);"
                " the runner alone: median %.3f ms, p99 %.3f ms\n",
                At(pressed, 0.5) / 1e6, At(pressed, 0.99) / 1e6, At(alone, 0.5) / 1e6, At(alone, 0.99) / 1e6);
}

// What sharing standard input costs a large read: a press reads 100,000
// lines (about 0.8 MiB) line by line from a pipe, which it reads unbuffered
// so that the next press reads on where it stopped, against the same from a
// file, which it reads buffered and gives back what it read ahead.
void ReportInputCost() {
    std::string lines;
    for (int i = 0; i < 100000; ++i) lines += std::to_string(1000000 + i) + "\n";
    lines.resize(lines.size() - lines.size() % 8 - 8);  // leaves room in a pipe of 1 MiB
    const char* const script = "local n = 0 for l in io.lines() do n = n + 1 end c2 = n";
    constexpr int kRuns = 5;
    std::vector<double> fromPipe, fromFile;
    for (int i = 0; i < kRuns; ++i) {
        const int file = memfd_create("lines", MFD_CLOEXEC);
        (void)!write(file, lines.data(), lines.size());
        lseek(file, 0, SEEK_SET);
        fromFile.push_back(Times(1, [&] { RunnerWith(script, file); })[0]);
        close(file);
        int pipe[2];
        if (pipe2(pipe, O_CLOEXEC) != 0) std::abort();
        // The whole input waits in the pipe (1 MiB: the default limit).
        if (fcntl(pipe[1], F_SETPIPE_SZ, 1 << 20) < static_cast<int>(lines.size())) std::abort();
        (void)!write(pipe[1], lines.data(), lines.size());
        close(pipe[1]);
        fromPipe.push_back(Times(1, [&] { RunnerWith(script, pipe[0]); })[0]);
        close(pipe[0]);
    }
    std::sort(fromPipe.begin(), fromPipe.end());
    std::sort(fromFile.begin(), fromFile.end());
    std::printf("standard input, about 100,000 lines read by one press: from a pipe (unbuffered) median %.1f ms,"
                " from a file (buffered) %.1f ms, ratio %.1f\n",
                At(fromPipe, 0.5) / 1e6, At(fromFile, 0.5) / 1e6, At(fromPipe, 0.5) / At(fromFile, 0.5));
}

// What keeping a stop from losing output costs: a press prints 100,000
// lines into a pipe, which it writes unbuffered, against into a file.
void ReportOutputCost() {
    const char* const script = "for i = 1, 100000 do print(i) end";
    constexpr int kRuns = 5;
    std::vector<double> toPipe, toFile;
    const int saved = dup(STDOUT_FILENO);
    for (int i = 0; i < kRuns; ++i) {
        const int file = memfd_create("out", MFD_CLOEXEC);
        dup2(file, STDOUT_FILENO);
        toFile.push_back(Times(1, [&] { RunnerWith(script); })[0]);
        close(file);
        int pipe[2];
        if (pipe2(pipe, O_CLOEXEC) != 0) std::abort();
        dup2(pipe[1], STDOUT_FILENO);
        close(pipe[1]);
        std::thread reader([fd = pipe[0]] {
            char buffer[65536];
            while (read(fd, buffer, sizeof buffer) > 0) {}
        });
        toPipe.push_back(Times(1, [&] { RunnerWith(script); })[0]);
        dup2(saved, STDOUT_FILENO);
        reader.join();
        close(pipe[0]);
    }
    close(saved);
    std::sort(toPipe.begin(), toPipe.end());
    std::sort(toFile.begin(), toFile.end());
    std::printf("standard output, 100,000 lines printed by one press: into a pipe (unbuffered) median %.1f ms,"
                " into a file (buffered) %.1f ms, ratio %.1f\n",
                At(toPipe, 0.5) / 1e6, At(toFile, 0.5) / 1e6, At(toPipe, 0.5) / At(toFile, 0.5));
}

// The context switches of each of this process's threads, by name.
std::vector<std::pair<std::string, long>> Switches() {
    std::vector<std::pair<std::string, long>> threads;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        std::ifstream status(task.path() / "status");
        long total = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
        }
        threads.emplace_back(name, total);
    }
    return threads;
}

// Ten idle seconds in the event loop, after the presses: how often each
// thread woke. The program starts no thread of its own.
void ReportIdleWakeUps(std::size_t threadsBefore) {
    const auto before = Switches();
    QTimer::singleShot(std::chrono::seconds(10), [] { QCoreApplication::quit(); });
    QCoreApplication::exec();
    const auto after = Switches();
    std::printf("idle 10 s: %zu threads (%zu before the first press)", after.size(), threadsBefore);
    for (std::size_t i = 0; i < after.size() && i < before.size(); ++i)
        std::printf("; %s woke %ld times", after[i].first.c_str(), after[i].second - before[i].second);
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApplication(argc, argv);
    ShowForm1();
    const std::size_t threadsBefore = Switches().size();

    benchmark::RegisterBenchmark("runner/typical", RunnerAlone);
    benchmark::RegisterBenchmark("press/typical/10_lines", Press, 10);
    benchmark::RegisterBenchmark("press/typical/growing", PressGrowing);
    benchmark::RegisterBenchmark("press/typical/100000_lines", Press, 100000);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"press/typical/10_lines", "runner/typical"},
                            {"press/typical/100000_lines", "press/typical/10_lines"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    ReportPressTimes();
    ReportInputCost();
    ReportOutputCost();
    ReportIdleWakeUps(threadsBefore);
    delete Application;
}
