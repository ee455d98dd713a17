// A press of the button, in-process and headless, against RunScript alone,
// a press with a long right memo against one with a short one, and the
// worker's handoff against a direct call: each run timed alone, its median
// and 99th percentile. Then how often the idle worker wakes.

#include "ScriptRun.h"
#include "Worker.h"
#include "Unit1.h"
#include "form1_offscreen.h"
#include "ratio_reporter.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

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

void Press(benchmark::State& state, int lines) {
    QStringList text;
    for (int i = 0; i < lines; ++i) text << QString::number(i * 0.1);
    Edit(Form1->Memo1)->setPlainText(text.join('\n'));
    Edit(Form1->Memo2)->setPlainText(kTypical);
    for (auto _ : state) {
        Form1->Button1Click(Form1->Button1);
        state.PauseTiming();
        DropTwoLines(Form1->Memo1);
        state.ResumeTiming();
    }
    if (Form1->Memo1->Lines->Count() != lines) state.SkipWithError("line count drifted");
}

void PressGrowing(benchmark::State& state) {
    Edit(Form1->Memo1)->setPlainText("Memo1");
    Edit(Form1->Memo2)->setPlainText(kTypical);
    for (auto _ : state) Form1->Button1Click(Form1->Button1);
}

void RunScriptAlone(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(RunScript(kTypical));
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

// A run on the worker, as the button makes it, against the same run called
// directly, interleaved in rounds so that both see the same machine.
void ReportHandoff() {
    constexpr int kRounds = 20, kRuns = 500;
    std::vector<double> direct, handed;
    const auto run = [] { benchmark::DoNotOptimize(RunScript(kTypical)); };
    for (int round = 0; round < kRounds; ++round) {
        const std::vector<double> d = Times(kRuns, run);
        const std::vector<double> h = Times(kRuns, [&] {
            TWorker::Run([&] { run(); return false; }, [] {});
        });
        direct.insert(direct.end(), d.begin(), d.end());
        handed.insert(handed.end(), h.begin(), h.end());
    }
    std::sort(direct.begin(), direct.end());
    std::sort(handed.begin(), handed.end());
    std::printf("handoff: direct median %.1f us, p99 %.1f us; on the worker median %.1f us, p99 %.1f us;"
                " added median %.1f us, p99 %.1f us\n",
                At(direct, 0.5) / 1e3, At(direct, 0.99) / 1e3, At(handed, 0.5) / 1e3, At(handed, 0.99) / 1e3,
                (At(handed, 0.5) - At(direct, 0.5)) / 1e3, (At(handed, 0.99) - At(direct, 0.99)) / 1e3);
}

// The context switches of the process's thread named "worker".
long WorkerSwitches() {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (!std::getline(comm, name) || name != "worker") continue;
        std::ifstream status(task.path() / "status");
        long total = 0;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::stol(line.substr(line.find(':') + 1));
        }
        return total;
    }
    return -1;
}

void ReportIdleWakeUps() {
    // The worker's return to its wait after the last run counts once.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long before = WorkerSwitches();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const long after = WorkerSwitches();
    if (before < 0) std::printf("idle worker: no thread named worker\n");
    else std::printf("idle worker: %ld wake-ups in 10 s\n", after - before);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApplication(argc, argv);
    ShowForm1();

    benchmark::RegisterBenchmark("RunScript/typical", RunScriptAlone);
    benchmark::RegisterBenchmark("press/typical/10_lines", Press, 10);
    benchmark::RegisterBenchmark("press/typical/growing", PressGrowing);
    benchmark::RegisterBenchmark("press/typical/100000_lines", Press, 100000);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"press/typical/10_lines", "RunScript/typical"},
                            {"press/typical/100000_lines", "press/typical/10_lines"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    ReportHandoff();
    ReportIdleWakeUps();
    delete Application;
}
