// A press of the button, in-process and headless, against RunScript alone,
// a press with a long right memo against one with a short one, and a press
// as the button makes it, under the busy watch, against the handler alone.

#include "Busy.h"
#include "ScriptRun.h"
#include "Unit1.h"
#include "form1_offscreen.h"
#include "ratio_reporter.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>

#include <benchmark/benchmark.h>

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

void Press(benchmark::State& state, int lines, bool watched) {
    QStringList text;
    for (int i = 0; i < lines; ++i) text << QString::number(i * 0.1);
    Edit(Form1->Memo1)->setPlainText(text.join('\n'));
    Edit(Form1->Memo2)->setPlainText(kTypical);
    for (auto _ : state) {
        if (watched) {
            TBusyWatch busy(Form1->Widget());
            Form1->Button1Click(Form1->Button1);
        } else {
            Form1->Button1Click(Form1->Button1);
        }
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

// What the watch alone costs a press, begun and ended.
void BusyWatchAlone(benchmark::State& state) {
    for (auto _ : state) TBusyWatch busy(Form1->Widget());
}

void RunScriptAlone(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(RunScript(kTypical));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApplication(argc, argv);
    ShowForm1();

    benchmark::RegisterBenchmark("RunScript/typical", RunScriptAlone);
    benchmark::RegisterBenchmark("press/typical/10_lines", Press, 10, false);
    // The busy watch as the button puts it around the handler; its thread
    // runs as in the program.
    benchmark::RegisterBenchmark("press/typical/10_lines/watched", Press, 10, true);
    benchmark::RegisterBenchmark("busy_watch/alone", BusyWatchAlone);
    benchmark::RegisterBenchmark("press/typical/growing", PressGrowing);
    benchmark::RegisterBenchmark("press/typical/100000_lines", Press, 100000, false);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter({{"press/typical/10_lines", "RunScript/typical"},
                            {"press/typical/10_lines/watched", "press/typical/10_lines"},
                            {"busy_watch/alone", "press/typical/10_lines"},
                            {"press/typical/100000_lines", "press/typical/10_lines"}});
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    delete Application;
}
