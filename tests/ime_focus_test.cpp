#include "ime/Fcitx5Ime.h"
#include "ime/ImeFocus.h"
#include "ime/ImeFramework.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

namespace {

// A framework that answers at once, unless told to hold back its view of
// our window's focus, and logs the switches it is asked for.
class TFakeIme : public TImeFramework {
public:
    TFakeIme(QObject* parent, bool global, QStringList& switches)
        : TImeFramework(QDBusConnection(QString()), parent), switches(switches), global_(global) {}

    QString current;
    QList<TImeMethod> methods;
    QStringList& switches;             // kept by the test: it outlives a lost framework
    bool focusLate = false;            // WhenFocused waits for SeeFocus
    int focusAtOnce = -1;              // calls answered at once before focusLate; -1: no limit
    std::vector<TReady> waitingFocus;  // held back while focusLate

    void WhenFocused(TReady ready) override {
        if (focusAtOnce == 0) focusLate = true;
        if (focusAtOnce > 0) --focusAtOnce;
        if (focusLate) waitingFocus.push_back(std::move(ready));
        else ready(true);
    }
    void Current(TCurrent done) override { done(current); }
    void Query(TQuery done) override { done(current, methods); }
    void Switch(const QString& id, std::function<void()> done) override {
        switches << id;
        current = id;
        done();
    }
    void SwitchNow(const QString& id) override { switches << "now " + id; }
    bool Global() const override { return global_; }

    void SeeFocus(bool seen) {
        for (TReady& ready : std::exchange(waitingFocus, {})) ready(seen);
    }
    void UserSwitches(const QString& id) {
        current = id;
        emit Changed();
    }
    void Fail() { emit Lost(); }

private:
    bool global_;
};

}  // namespace

// The focus rules of ImeName against a fake framework: when we switch, when
// we give back, and when we leave things alone.
class ImeFocusTest : public QObject {
    Q_OBJECT
private:
    QWidget* window_ = nullptr;
    QPlainTextEdit* memo1_ = nullptr;
    QPlainTextEdit* memo2_ = nullptr;
    QPlainTextEdit* plain_ = nullptr;  // asks for nothing
    QPushButton* button_ = nullptr;
    TImeFocus* focus_ = nullptr;
    TFakeIme* ime_ = nullptr;
    int detections_ = 0;
    QStringList switches_;

    static QList<TImeMethod> KeyboardAndPinyin() {
        return {{"keyboard-us", "English (US)", "", "en"}, {"pinyin", "Pinyin", "拼音", "zh_CN"}};
    }

    // Every queued step of the switching has run.
    static void Settle() {
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents();
    }

    // Watches focus with a framework (none if !exists) that has Methods
    // configured and Current in use.
    void Make(bool global, const QList<TImeMethod>& methods = KeyboardAndPinyin(),
              const QString& current = "keyboard-us", bool exists = true) {
        focus_ = new TImeFocus([=, this](QObject* parent, std::function<void(TImeFramework*)> found) {
            ++detections_;
            if (!exists) return found(nullptr);
            ime_ = new TFakeIme(parent, global, switches_);
            ime_->methods = methods;
            ime_->current = current;
            found(ime_);
        });
    }

    void Focus(QWidget* widget) {
        widget->setFocus();
        Settle();
    }

    // Offscreen there is no other program: only this call, deprecated from
    // Qt 6.5 on, leaves no window of ours active, as another's taking focus.
    static void SetActiveWindow(QWidget* window) {
        QT_WARNING_PUSH
        QT_WARNING_DISABLE_DEPRECATED
        QApplication::setActiveWindow(window);
        QT_WARNING_POP
    }

    // Another program's window takes focus.
    void Deactivate() {
        SetActiveWindow(nullptr);
        Settle();
    }

    void Activate() {
        SetActiveWindow(window_);
        Settle();
    }

private slots:
    void init() {
        window_ = new QWidget;
        auto* layout = new QVBoxLayout(window_);
        for (QPlainTextEdit** memo : {&memo1_, &memo2_, &plain_}) layout->addWidget(*memo = new QPlainTextEdit);
        layout->addWidget(button_ = new QPushButton("Button1"));
        // Offscreen, as here, the library watches nothing of its own.
        SetImeName(memo1_, "中文 (简体) - 搜狗拼音输入法");
        SetImeName(memo2_, "中文 (简体) - 搜狗拼音输入法");
        button_->setFocus();
        window_->show();
        SetActiveWindow(window_);
        QVERIFY(QTest::qWaitForWindowActive(window_));
        detections_ = 0;
        switches_.clear();
        ime_ = nullptr;
    }

    void cleanup() {
        delete focus_;
        focus_ = nullptr;
        delete window_;
    }

    // The framework is looked for once, at the first focus that asks for a
    // method, and not before.
    void detectsAtFirstFocusOnly() {
        Make(true);
        Focus(plain_);
        QCOMPARE(detections_, 0);
        Focus(memo1_);
        Focus(button_);
        Focus(memo2_);
        QCOMPARE(detections_, 1);
    }

    void switchesAndGivesBack_data() {
        QTest::addColumn<bool>("global");
        QTest::newRow("one method for all windows (IBus)") << true;
        QTest::newRow("a method per window (Fcitx 5)") << false;
    }

    void switchesAndGivesBack() {
        QFETCH(bool, global);
        Make(global);
        Focus(memo1_);
        QCOMPARE(switches_, QStringList{"pinyin"});
        Focus(memo2_);  // asks for the same: no give-back in between
        QCOMPARE(switches_, QStringList{"pinyin"});
        Focus(button_);
        QCOMPARE(switches_, (QStringList{"pinyin", "keyboard-us"}));
        Focus(plain_);  // asks for nothing
        QCOMPARE(switches_, (QStringList{"pinyin", "keyboard-us"}));
        Focus(memo2_);
        QCOMPARE(switches_, (QStringList{"pinyin", "keyboard-us", "pinyin"}));
    }

    // With one method for all windows, leaving the window gives it back; with
    // one per window, ours stays in ours and nothing is switched again.
    void leavingTheWindow_data() {
        QTest::addColumn<bool>("global");
        QTest::addColumn<QStringList>("afterLeaving");
        QTest::addColumn<QStringList>("afterReturning");
        QTest::newRow("one method for all windows")
            << true << QStringList{"pinyin", "keyboard-us"} << QStringList{"pinyin", "keyboard-us", "pinyin"};
        QTest::newRow("a method per window") << false << QStringList{"pinyin"} << QStringList{"pinyin"};
    }

    void leavingTheWindow() {
        QFETCH(bool, global);
        QFETCH(QStringList, afterLeaving);
        QFETCH(QStringList, afterReturning);
        Make(global);
        Focus(memo1_);
        Deactivate();
        QCOMPARE(switches_, afterLeaving);
        Activate();
        QCOMPARE(memo1_->hasFocus(), true);
        QCOMPARE(switches_, afterReturning);
        Focus(button_);
        QCOMPARE(switches_.last(), QString("keyboard-us"));
    }

    // A switch of the user's own while in a memo stands: nothing is given
    // back on leaving, and that memo is not switched again, even after the
    // window was left; the other memo still is. Coming back to our method
    // there makes the memo ours again.
    void theUsersChoiceStands_data() {
        QTest::addColumn<bool>("global");
        QTest::addColumn<QStringList>("usersSwitches");
        QTest::addColumn<QStringList>("afterReturning");  // to Memo1, then to the window
        QTest::addColumn<QStringList>("afterMemo2");
        QTest::newRow("back to the keyboard, a method per window (Fcitx 5)")
            << false << QStringList{"keyboard-us"} << QStringList{"pinyin"} << QStringList{"pinyin", "pinyin"};
        QTest::newRow("back to the keyboard, one for all windows (IBus)")
            << true << QStringList{"keyboard-us"} << QStringList{"pinyin"} << QStringList{"pinyin", "pinyin"};
        QTest::newRow("to another method") << true << QStringList{"mozc"} << QStringList{"pinyin"}
                                           << QStringList{"pinyin", "pinyin"};
        QTest::newRow("away and back to ours")
            << false << QStringList{"keyboard-us", "pinyin"} << QStringList{"pinyin", "keyboard-us", "pinyin"}
            << QStringList{"pinyin", "keyboard-us", "pinyin", "keyboard-us", "pinyin"};
    }

    void theUsersChoiceStands() {
        QFETCH(bool, global);
        QFETCH(QStringList, usersSwitches);
        QFETCH(QStringList, afterReturning);
        QFETCH(QStringList, afterMemo2);
        Make(global);
        Focus(memo1_);
        for (const QString& id : usersSwitches) {
            ime_->UserSwitches(id);
            Settle();
        }
        const QString usersLast = usersSwitches.last();
        Focus(button_);
        if (usersLast != "pinyin") QCOMPARE(ime_->current, usersLast);
        Focus(memo1_);
        Deactivate();
        Activate();
        QCOMPARE(memo1_->hasFocus(), true);
        QCOMPARE(switches_, afterReturning);
        Focus(button_);
        Focus(memo2_);
        QCOMPARE(switches_, afterMemo2);
    }

    // The program ends with the focus in the memo, or just leaving it: a
    // method for all windows is given back before the end.
    void quitting_data() {
        QTest::addColumn<bool>("global");
        QTest::addColumn<bool>("leaving");
        QTest::addColumn<QStringList>("switches");
        QTest::newRow("one method for all windows") << true << false << QStringList{"pinyin", "now keyboard-us"};
        QTest::newRow("one for all, the give-back still queued")
            << true << true << QStringList{"pinyin", "now keyboard-us"};
        QTest::newRow("a method per window ends with it") << false << false << QStringList{"pinyin"};
    }

    void quitting() {
        QFETCH(bool, global);
        QFETCH(bool, leaving);
        QFETCH(QStringList, switches);
        Make(global);
        Focus(memo1_);
        if (leaving) button_->setFocus();  // no events processed: the program ends first
        QMetaObject::invokeMethod(qApp, "aboutToQuit");
        QCOMPARE(switches_, switches);
    }

    // Nothing is switched before the framework sees our window focused, and
    // nothing at all if it never does in time: the switch would reach the
    // window that had focus before.
    void waitsForTheFrameworkToSeeOurFocus() {
        Make(false);
        Focus(memo1_);
        ime_->focusLate = true;
        Focus(button_);  // the give-back waits too
        Focus(memo2_);
        QCOMPARE(switches_, QStringList{"pinyin"});
        ime_->SeeFocus(true);  // for the give-back
        Settle();
        QCOMPARE(switches_, (QStringList{"pinyin", "keyboard-us"}));
        ime_->SeeFocus(false);  // the request for Memo2 timed out
        Settle();
        QCOMPARE(switches_, (QStringList{"pinyin", "keyboard-us"}));
    }

    // After the query the framework must still see our window focused: the
    // user may have gone to another window meanwhile, which the switch would
    // reach.
    void focusSeenAgainBeforeSwitching_data() {
        QTest::addColumn<bool>("stillOurs");
        QTest::addColumn<QStringList>("switches");
        QTest::newRow("still ours") << true << QStringList{"pinyin", "keyboard-us", "pinyin"};
        QTest::newRow("gone meanwhile") << false << QStringList{"pinyin", "keyboard-us"};
    }

    void focusSeenAgainBeforeSwitching() {
        QFETCH(bool, stillOurs);
        QFETCH(QStringList, switches);
        Make(false);
        Focus(memo1_);
        Focus(button_);
        ime_->focusAtOnce = 1;  // before the query
        Focus(memo2_);
        QCOMPARE(ime_->waitingFocus.size(), size_t(1));
        ime_->SeeFocus(stillOurs);
        Settle();
        QCOMPARE(switches_, switches);
    }

    // Focus that moved on while the framework was slow drops the request.
    void aStaleRequestDrops() {
        Make(true);
        Focus(memo1_);
        Focus(button_);
        ime_->focusLate = true;
        Focus(memo2_);
        Focus(button_);
        ime_->SeeFocus(true);
        Settle();
        QCOMPARE(switches_, (QStringList{"pinyin", "keyboard-us"}));
    }

    void nothingToDo_data() {
        QTest::addColumn<QList<TImeMethod>>("methods");
        QTest::addColumn<QString>("current");
        QTest::newRow("no pinyin configured") << QList<TImeMethod>{{"keyboard-us", "English (US)", "", "en"}}
                                             << "keyboard-us";
        QTest::newRow("pinyin already in use") << QList<TImeMethod>{{"pinyin", "Pinyin", "拼音", "zh_CN"}}
                                              << "pinyin";
    }

    void nothingToDo() {
        QFETCH(QList<TImeMethod>, methods);
        QFETCH(QString, current);
        Make(true, methods, current);
        Focus(memo1_);
        Focus(button_);
        Focus(memo2_);
        Focus(plain_);
        QCOMPARE(detections_, 1);
        QCOMPARE(switches_, QStringList{});
    }

    // A framework that fails to answer is left alone for the session.
    void aLostFrameworkIsLeftAlone() {
        Make(true);
        Focus(memo1_);
        ime_->Fail();
        Settle();
        Focus(button_);
        Focus(memo2_);
        QCOMPARE(detections_, 1);
        QCOMPARE(switches_, QStringList{"pinyin"});
    }

    void noFrameworkNoHarm() {
        Make(true, KeyboardAndPinyin(), "keyboard-us", false);
        Focus(memo1_);
        Focus(button_);
        Focus(memo2_);
        QCOMPARE(detections_, 1);
    }

    // Fcitx's debug report, by which a switch waits for our window.
    void fcitxReportsFocused_data() {
        QTest::addColumn<QString>("report");
        QTest::addColumn<bool>("focused");
        const QString head = "Group [x11::0] has 2 InputContext(s)\n";
        const QString tail = "Input Context without group\n";
        QTest::newRow("ours focused")
            << head + "  IC [1] program:ime_peer frontend:dbus cap:6000800072 focus:0\n"
                      "  IC [2] program:luaform frontend:dbus cap:6000800072 focus:1\n" + tail
            << true;
        QTest::newRow("another program focused")
            << head + "  IC [1] program:ime_peer frontend:dbus cap:6000800072 focus:1\n"
                      "  IC [2] program:luaform frontend:dbus cap:6000800072 focus:0\n" + tail
            << false;
        QTest::newRow("a program whose name begins with ours")
            << head + "  IC [1] program:luaform2 frontend:dbus cap:6000800072 focus:1\n" + tail << false;
        QTest::newRow("no input context yet") << "Group [x11::0] has 0 InputContext(s)\n" + tail << false;
    }

    void fcitxReportsFocused() {
        QFETCH(QString, report);
        QFETCH(bool, focused);
        QCOMPARE(TFcitx5Ime::ReportsFocused(report, "luaform"), focused);
    }
};

QTEST_MAIN(ImeFocusTest)
#include "ime_focus_test.moc"
