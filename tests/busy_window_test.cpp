#include "Unit1.h"
#include "Worker.h"
#include "form1_fixture.h"

#include <QAbstractButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <pthread.h>
#include <sys/resource.h>

#include <cstdio>
#include <functional>

// The main form while a script runs on the worker, headless, with real
// clicks and keys made during the run: what is held, what is handed on
// after the run and in which order, and what reaches the run.
class BusyWindowTest : public Form1Fixture {
    Q_OBJECT
private:
    QTemporaryDir dir_;

    QString Path(const char* name) const { return dir_.filePath(name); }
    static QWindow* Window() { return Form1->Widget()->windowHandle(); }
    static QWidget* Button() { return Form1->Button1->Widget(); }

    static void SetScript(const QString& script) { Edit(Form1->Memo2)->setPlainText(script); }

    // Lua that makes the file `started`, then loops while `hold` is there.
    QString Held(const QString& before, const QString& after) const {
        return QStringLiteral("%1 io.open('%2', 'w'):close() while os.rename('%3', '%3') do end %4")
            .arg(before, Path("started"), Path("hold"), after);
    }

    // Once the running script has made the file `started`, calls `during`
    // from the window's event loop, which runs on while the script does.
    void During(std::function<void()> during) {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, poll, during] {
            if (!QFile::exists(Path("started"))) return;
            QFile::remove(Path("started"));
            poll->deleteLater();
            during();
        });
        poll->start(5);
    }

    static void Hold(const QString& path) { QFile(path).open(QIODevice::WriteOnly); }

private slots:
    void init() {
        Form1Fixture::init();
        QVERIFY(dir_.isValid());
        Hold(Path("hold"));
        QFile::remove(Path("count"));
        Form1->Widget()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Form1->Widget()));
    }

    // Clicks and keys made during a run that ends by itself are handled
    // after it, in the order made: the two clicks run the script as it
    // was, then the key types into the left memo.
    void inputDuringARunComesAfterItInOrder() {
        // Each run counts the runs before it.
        const QString count = Path("count");
        SetScript(Held("", QStringLiteral("local f = io.open('%1') c2 = f and #f:read('*a') or 0"
                                          " f = io.open('%1', 'a') f:write('x') f:close() a = 2")
                               .arg(count)));
        const QString script = QString::fromStdString(Form1->Memo2->GetText());
        During([this] {
            QTest::mouseClick(Button(), Qt::LeftButton);
            QTest::mouseClick(Button(), Qt::LeftButton);
            QTest::mouseClick(Form1->Memo2->Widget(), Qt::LeftButton);
            QTest::keyClick(Window(), Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(Window(), Qt::Key_Z);
            QCOMPARE(Lines(Form1->Memo1), QStringList{"Memo1"});  // nothing ran yet
            QFile::remove(Path("hold"));
        });
        QTest::mouseClick(Button(), Qt::LeftButton);
        QTRY_COMPARE(Lines(Form1->Memo1), (QStringList{"Memo1", "0", "2", "1", "2", "2", "2"}));
        QTRY_COMPARE(QString::fromStdString(Form1->Memo2->GetText()), script + "z");
        QVERIFY(!TWorker::Holding());
    }

    // Escape stops the run with what it set; the clicks made during it are
    // dropped, and the texts are kept.
    void escapeStopsTheRunAndDropsTheInput() {
        SetScript(Held("c2 = 5 a = 7", "c2 = 0"));
        const String script = Form1->Memo2->GetText();
        During([] {
            QTest::mouseClick(Button(), Qt::LeftButton);
            QTest::keyClick(Window(), Qt::Key_Escape);
        });
        QTest::mouseClick(Button(), Qt::LeftButton);
        QCOMPARE(Lines(Form1->Memo1), (QStringList{"Memo1", "5", "7"}));
        QCoreApplication::processEvents();
        QVERIFY(!TWorker::Holding());
        QCOMPARE(Lines(Form1->Memo1), (QStringList{"Memo1", "5", "7"}));
        QCOMPARE(Form1->Memo2->GetText(), script);
    }

    // Closing the window during a run stops the script, appends its values,
    // and then closes the window.
    void closeStopsTheRunThenCloses() {
        SetScript(Held("c2 = 5 a = 7", "c2 = 0"));
        During([] { QVERIFY(!Window()->close()); });  // refused while the script runs
        QTest::mouseClick(Button(), Qt::LeftButton);
        QCOMPARE(Lines(Form1->Memo1), (QStringList{"Memo1", "5", "7"}));
        QVERIFY(Form1->Widget()->isVisible());
        QTRY_VERIFY(!Form1->Widget()->isVisible());
    }

    // A click that comes by another route (a screen reader's press, a
    // shortcut) during a run waits for its end instead of running inside it.
    void clickByAnotherRouteWaits() {
        SetScript(Held("", "c2 = (c2 or 0) + 1 a = 2"));
        During([this] {
            static_cast<QAbstractButton*>(Button())->click();
            QCOMPARE(Lines(Form1->Memo1), QStringList{"Memo1"});
            QFile::remove(Path("hold"));
        });
        QTest::mouseClick(Button(), Qt::LeftButton);
        QTRY_COMPARE(Lines(Form1->Memo1), (QStringList{"Memo1", "1", "2", "1", "2"}));
    }

    // The script runs on a thread of its own whose stack is as large as the
    // main thread's may grow, so that deep C recursion fits as it did.
    void theWorkerHasTheMainThreadsStack() {
        rlimit limit{};
        QCOMPARE(getrlimit(RLIMIT_STACK, &limit), 0);
        std::size_t size = 0;
        pthread_t thread{};
        TWorker::Run(
            [&] {
                thread = pthread_self();
                pthread_attr_t attr;
                void* low = nullptr;
                pthread_getattr_np(pthread_self(), &attr);
                pthread_attr_getstack(&attr, &low, &size);
                pthread_attr_destroy(&attr);
                return false;
            },
            [] {});
        QVERIFY(!pthread_equal(thread, pthread_self()));
        if (limit.rlim_cur != RLIM_INFINITY) QVERIFY(size >= limit.rlim_cur);
    }

    // What the job throws reaches the caller.
    void anExceptionReachesTheCaller() {
        bool caught = false;
        try {
            TWorker::Run([]() -> bool { throw Exception("from the job"); }, [] {});
        } catch (Exception& e) {
            caught = e.Message == "from the job";
        }
        QVERIFY(caught);
    }
};

QTEST_MAIN(BusyWindowTest)
#include "busy_window_test.moc"
