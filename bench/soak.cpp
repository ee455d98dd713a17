// Long use: presses the button of one offscreen window many times with a
// typical script and reports resident memory every 1,000 presses, beside
// the text the presses appended to the right memo.
//   soak [presses]   (default 10000)

#include "Unit1.h"
#include "form1_offscreen.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace {

long ResidentKiB() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Characters in the right memo, line breaks included.
long MemoChars() {
    return static_cast<QPlainTextEdit*>(Form1->Memo1->Widget())->document()->characterCount();
}

}  // namespace

int main(int argc, char** argv) {
    const int presses = argc > 1 ? std::atoi(argv[1]) : 10000;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qtApplication(argc, argv);
    ShowForm1();
    static_cast<QPlainTextEdit*>(Form1->Memo2->Widget())->setPlainText("c2 = 110/88  a = 2");

    long baseRss = 0, baseChars = 0, lastRss = 0, lastChars = 0;
    std::printf("%8s %12s %16s %18s\n", "presses", "RSS KiB", "RSS growth KiB", "text growth KiB");
    for (int i = 1; i <= presses; ++i) {
        QTest::mouseClick(Form1->Button1->Widget(), Qt::LeftButton);
        while (Form1->Memo1->Lines->Count() < 1 + 2 * i) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (i % 1000 != 0) continue;
        const long rss = ResidentKiB(), chars = MemoChars();
        if (i == 1000) baseRss = rss, baseChars = chars;
        lastRss = rss, lastChars = chars;
        // The memo keeps its text as UTF-16.
        std::printf("%8d %12ld %16ld %18.1f\n", i, rss, rss - baseRss,
                    (chars - baseChars) * 2 / 1024.0);
    }
    if (presses > 1000) {
        const double after = presses - 1000;
        std::printf("after the first 1000: %.0f bytes of RSS and %.1f bytes of text per press\n",
                    (lastRss - baseRss) * 1024.0 / after, (lastChars - baseChars) * 2.0 / after);
    }
    if (Form1->Memo1->Lines->Count() != 1 + 2 * presses) {
        std::fprintf(stderr, "lost lines: %d\n", Form1->Memo1->Lines->Count());
        return 1;
    }
    delete Application;
    return 0;
}
