#include "Unit1.h"
#include "form1_fixture.h"

#include <QAbstractButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <QElapsedTimer>

#include <functional>

// The main form while a script runs in its runner, headless, with real
// clicks and keys made through the window during the run: what is held,
// what is handed on after the run and in which order, what reaches the
// run, and what the window does whatever the runner does.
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

    static void Hold(const QString& path) { QVERIFY(QFile(path).open(QIODevice::WriteOnly)); }

    // A click through the window, as the window system delivers it.
    static void Click(QWidget* widget) {
        QTest::mouseClick(Window(), Qt::LeftButton, {}, widget->mapTo(Form1->Widget(), widget->rect().center()));
    }
    static void Press() { Click(Button()); }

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
            Press();
            Press();
            Click(Form1->Memo2->Widget());
            QTest::keyClick(Window(), Qt::Key_End, Qt::ControlModifier);
            QTest::keyClick(Window(), Qt::Key_Z);
            QCOMPARE(Lines(Form1->Memo1), QStringList{"Memo1"});  // nothing ran yet
            QFile::remove(Path("hold"));
        });
        Press();
        QTRY_COMPARE(Lines(Form1->Memo1), (QStringList{"Memo1", "0", "2", "1", "2", "2", "2"}));
        QTRY_COMPARE(QString::fromStdString(Form1->Memo2->GetText()), script + "z");
        QVERIFY(Idle());
    }

    // Escape stops the run with what it set; the clicks made during it are
    // dropped, and the texts are kept.
    void escapeStopsTheRunAndDropsTheInput() {
        SetScript(Held("c2 = 5 a = 7", "c2 = 0"));
        const String script = Form1->Memo2->GetText();
        During([] {
            Press();
            QTest::keyClick(Window(), Qt::Key_Escape);
        });
        Press();
        QTRY_VERIFY(Idle());
        QCOMPARE(Lines(Form1->Memo1), (QStringList{"Memo1", "5", "7"}));
        QCOMPARE(Form1->Memo2->GetText(), script);
    }

    // Closing the window during a run stops the script, appends its values,
    // and then closes the window.
    void closeStopsTheRunThenCloses() {
        SetScript(Held("c2 = 5 a = 7", "c2 = 0"));
        During([] { QVERIFY(!Window()->close()); });  // refused while the script runs
        Press();
        QTRY_VERIFY(Idle());
        QCOMPARE(Lines(Form1->Memo1), (QStringList{"Memo1", "5", "7"}));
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
        Press();
        QTRY_COMPARE(Lines(Form1->Memo1), (QStringList{"Memo1", "1", "2", "1", "2"}));
    }

    // A screen reader's press is held from when it is asked for: asked
    // during a run that is then stopped, it goes with that run's input,
    // though its click comes a tenth of a second later.
    void aScreenReadersPressGoesWithAStoppedRun() {
        SetScript(Held("c2 = 5 a = 7", ""));
        auto* button = static_cast<QAbstractButton*>(Button());
        During([button] {
            button->animateClick();
            QTest::keyClick(Window(), Qt::Key_Escape);
        });
        Press();
        QTRY_VERIFY(Idle() && !button->isDown());  // the click has come
        QCoreApplication::processEvents();
        // One run's lines: 5 and 7, or 0 and 0 where a loaded machine kept
        // the stopped runner past its half second.
        QCOMPARE(Lines(Form1->Memo1).size(), 3);
    }

    // Whatever ends the runner without its report, the press appends 0 and
    // 0, both texts stay, and the next press runs as usual.
    void aRunnerThatDiesYieldsZeros_data() {
        QTest::addColumn<QString>("script");
        QTest::newRow("abort through a C symbol") << "c2 = 1 package.loadlib('libc.so.6', 'abort')()";
        QTest::newRow("the C library's own exit") << "c2 = 1 package.loadlib('libc.so.6', 'exit')(3)";
        QTest::newRow("a signal to its parent") << "c2 = 1 os.execute('kill -SEGV $PPID')";
        QTest::newRow("killed") << "c2 = 1 os.execute('kill -KILL $PPID') a = 2";
    }

    void aRunnerThatDiesYieldsZeros() {
        QFETCH(QString, script);
        SetScript(script);
        Press();
        QTRY_VERIFY(Idle());
        QCOMPARE(Lines(Form1->Memo1), (QStringList{"Memo1", "0", "0"}));
        QCOMPARE(QString::fromStdString(Form1->Memo2->GetText()), script);
        SetScript("c2 = 110/88  a = 2");
        Press();
        QTRY_VERIFY(Idle());
        QCOMPARE(Lines(Form1->Memo1), (QStringList{"Memo1", "0", "0", "1.25", "2"}));
    }

    // A runner deaf to the stop is killed half a second after it: the
    // window is back within a second, with 0 and 0 (a long call into C may
    // end within the half second, with its values).
    void aRunnerDeafToTheStopIsKilled_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("mayEnd");
        const QString started = QStringLiteral("io.open('%1', 'w'):close()").arg(Path("started"));
        QTest::newRow("endless xpcall handler")
            << "c2 = 5 a = 7 xpcall(function() " + started + " while true do end end, function() while true do end end)"
            << false;
        QTest::newRow("endless finalizer")
            << "c2 = 5 a = 7 local p = newproxy(true) getmetatable(p).__gc = function() " + started +
                   " while true do end end"
            << false;
        QTest::newRow("a long call into C") << "c2 = 5 a = 7 " + started + " local s = string.rep('x', 2^31)" << true;
    }

    void aRunnerDeafToTheStopIsKilled() {
        QFETCH(QString, script);
        QFETCH(bool, mayEnd);
        SetScript(script);
        QElapsedTimer sinceStop;
        During([&sinceStop] {
            sinceStop.start();
            QTest::keyClick(Window(), Qt::Key_Escape);
        });
        Press();
        QTRY_VERIFY(Idle());
        QVERIFY2(sinceStop.elapsed() < 1000, qPrintable(QString::number(sinceStop.elapsed())));
        const QStringList lines = Lines(Form1->Memo1);
        if (!(mayEnd && lines == QStringList{"Memo1", "5", "7"})) QCOMPARE(lines, (QStringList{"Memo1", "0", "0"}));
    }
};

QTEST_MAIN(BusyWindowTest)
#include "busy_window_test.moc"
