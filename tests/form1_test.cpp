#include "Unit1.h"
#include "form1_fixture.h"

#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QPushButton>
#include <QTest>

// Drives the real main form, headless, with real clicks.
class Form1Test : public Form1Fixture {
    Q_OBJECT
private slots:
    void presses_data() {
        QTest::addColumn<QString>("script");  // null: keep the initial text
        QTest::addColumn<int>("presses");
        QTest::addColumn<QStringList>("appended");
        QTest::newRow("initial text does not compile") << QString() << 1 << QStringList{"0", "0"};
        QTest::newRow("typical") << "c2 = 110/88  a = 2" << 1 << QStringList{"1.25", "2"};
        QTest::newRow("empty") << "" << 1 << QStringList{"0", "0"};
        QTest::newRow("single precision shown widened") << "c2 = 0.1 a = 1/3" << 1
                                                        << QStringList{"0.100000001490116", "0.333333343267441"};
        QTest::newRow("three presses, c2 first") << "c2 = 1 a = 2" << 3
                                                 << QStringList{"1", "2", "1", "2", "1", "2"};
        QTest::newRow("presses are independent") << "c2 = (c2 or 0) + 1 a = (a or 5) + 1" << 2
                                                 << QStringList{"1", "6", "1", "6"};
        QTest::newRow("several lines") << "c2 = 3\n\na = [[x\ny]]  a = #a" << 1 << QStringList{"3", "3"};
        QTest::newRow("UTF-8 reaches the script") << QString::fromUtf8("c2 = #'中文' a = #'\u00a0'") << 1
                                                  << QStringList{"6", "2"};
        QTest::newRow("infinity") << "c2 = 1e300 a = -1/0" << 1 << QStringList{"INF", "-INF"};
        QTest::newRow("raising __index keeps the window")
            << "setmetatable(_G, {__index = function() error('x') end})" << 1 << QStringList{"0", "0"};
    }

    void presses() {
        QFETCH(QString, script);
        QFETCH(int, presses);
        QFETCH(QStringList, appended);
        if (!script.isNull()) Edit(Form1->Memo2)->setPlainText(script);
        const String before = Form1->Memo2->GetText();
        for (int i = 0; i < presses; ++i)
            QTest::mouseClick(Form1->Button1->Widget(), Qt::LeftButton);
        QTRY_VERIFY(Idle());
        QCOMPARE(Lines(Form1->Memo1), QStringList{"Memo1"} + appended);
        QCOMPARE(Form1->Memo2->GetText(), before);  // never changed
    }

    // Each hostile script appends its two values, and the window then runs a
    // typical one as usual.
    void hostileThenTypical_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("appended");
        const QString raiseOnGc =
            "local p = newproxy(true) getmetatable(p).__gc = function() error('gc') end ";
        QTest::newRow("table error object") << "c2 = 1 error({}) a = 2" << QStringList{"1", "0"};
        QTest::newRow("error whose __tostring raises")
            << "c2 = 1 error(setmetatable({}, {__tostring = function() error('t') end}))"
            << QStringList{"1", "0"};
        QTest::newRow("endless recursion") << "c2 = 1 local function f() return 1 + f() end f()"
                                           << QStringList{"1", "0"};
        QTest::newRow("hook left raising")
            << "setmetatable(_G, {__index = function() return 9 end})"
               " debug.sethook(function() error('h') end, 'c')"
            << QStringList{"0", "0"};
        QTest::newRow("finalizer raises in close") << raiseOnGc + "keep = p c2 = 1 a = 2"
                                                   << QStringList{"1", "2"};
        QTest::newRow("collector left stopped") << "collectgarbage('stop') c2 = 1 a = 2"
                                                << QStringList{"1", "2"};
        QTest::newRow("coroutine left suspended")
            << "co = coroutine.create(function() coroutine.yield() end) coroutine.resume(co) c2 = 1"
            << QStringList{"1", "0"};
        QTest::newRow("pattern too complex")
            << "c2 = 1 string.find(('a'):rep(200000), ('a?'):rep(200000)) a = 2" << QStringList{"1", "0"};
        QTest::newRow("getlocal in a load reader")
            << "local i = 0 local f = load(function() i = i + 1 local n, v = debug.getlocal(2, 5) tostring(v)"
               " return ('a = 2'):sub(i, i) end) f() c2 = 1"
            << QStringList{"1", "2"};
        QTest::newRow("unpack of the whole int range") << "c2 = 1 unpack({}, 0, 2^31 - 1) a = 2"
                                                       << QStringList{"1", "0"};
    }

    void hostileThenTypical() {
        QFETCH(QString, script);
        QFETCH(QStringList, appended);
        Edit(Form1->Memo2)->setPlainText(script);
        QTest::mouseClick(Form1->Button1->Widget(), Qt::LeftButton);
        Edit(Form1->Memo2)->setPlainText("c2 = 110/88  a = 2");
        QTest::mouseClick(Form1->Button1->Widget(), Qt::LeftButton);
        const QStringList want = QStringList{"Memo1"} + appended + QStringList{"1.25", "2"};
        QTRY_VERIFY(Idle());
        QCOMPARE(Lines(Form1->Memo1), want);
    }

    void initialTexts() {
        QCOMPARE(Lines(Form1->Memo1), QStringList{"Memo1"});
        QCOMPARE(Form1->Memo2->Lines->Count(), 1);
        const String text = Form1->Memo2->GetText();
        QCOMPARE(text, String("var = 110/88;\\n  a=2;"));
        QCOMPARE(text.size(), 21u);
    }

    void formProperties() {
        QWidget* w = Form1->Widget();
        QCOMPARE(Form1->objectName(), QString("Form1"));
        QCOMPARE(Form1->GetText(), String("Form1"));
        QCOMPARE(w->size(), QSize(979, 563));
        QCOMPARE(w->backgroundRole(), QPalette::Button);
        QCOMPARE(w->foregroundRole(), QPalette::WindowText);
        QCOMPARE(w->font().pixelSize(), 11);
        QCOMPARE(w->font().families(), QFontDatabase::systemFont(QFontDatabase::GeneralFont).families());
        QVERIFY(!w->font().bold() && !w->font().italic());
        QCOMPARE(Form1->OldCreateOrder, false);
        QCOMPARE(Form1->PixelsPerInch, 96);
        QCOMPARE(Form1->TextHeight, 13);
        QVERIFY(!QApplication::windowIcon().isNull());
    }

    void controlProperties_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<int>("tabOrder");
        QTest::newRow("Memo1") << "Memo1" << QRect(280, 48, 321, 153) << 0;
        QTest::newRow("Button1") << "Button1" << QRect(184, 208, 75, 25) << 1;
        QTest::newRow("Memo2") << "Memo2" << QRect(24, 48, 225, 153) << 2;
    }

    void controlProperties() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(int, tabOrder);
        auto* control = Form1->findChild<TControl*>(name, Qt::FindDirectChildrenOnly);
        QVERIFY(control);
        QCOMPARE(QRect(control->Left(), control->Top(), control->Width(), control->Height()), geometry);
        QCOMPARE(control->TabOrder(), tabOrder);
        QCOMPARE(control->Widget()->font().pixelSize(), 11);  // the form's font
        QCOMPARE(control->Widget()->parentWidget(), Form1->Widget());
        if (auto* memo = qobject_cast<TMemo*>(control))
            QCOMPARE(memo->ImeName, String("中文 (简体) - 搜狗拼音输入法"));
        else
            QCOMPARE(control->GetText(), String("Button1"));
    }

    // Published fields in declaration order, bound to the controls.
    void publishedFields() {
        const QMetaObject* meta = Form1->metaObject();
        const int first = meta->propertyOffset();
        QCOMPARE(meta->propertyCount() - first, 3);
        const QStringList names{"Memo1", "Button1", "Memo2"};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(QString(meta->property(first + i).name()), names[i]);
            QCOMPARE(Form1->findChild<TControl*>(names[i])->Name(), names[i].toStdString());
        }
        QCOMPARE(static_cast<TControl*>(Form1->Memo1), Form1->findChild<TControl*>("Memo1"));
        QCOMPARE(static_cast<TControl*>(Form1->Memo2), Form1->findChild<TControl*>("Memo2"));
    }

    // Tab walks Memo1, Button1, Memo2 by TabOrder; the memos take no tabs.
    void tabOrder() {
        QWidget* w = Form1->Widget();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        Form1->Memo1->Widget()->setFocus();
        const QList<QWidget*> expected{Form1->Button1->Widget(), Form1->Memo2->Widget(),
                                       Form1->Memo1->Widget()};
        for (QWidget* next : expected) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), next);
        }
        QCOMPARE(Form1->Memo1->GetText(), String("Memo1"));
    }

    // Space, Return and Enter on the focused button each press it once.
    void keysPressTheButton_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("Space") << int(Qt::Key_Space);
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
    }

    void keysPressTheButton() {
        QFETCH(int, key);
        Edit(Form1->Memo2)->setPlainText("c2 = 1 a = 2");
        QWidget* w = Form1->Widget();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        Form1->Button1->Widget()->setFocus();
        QTest::keyClick(Form1->Button1->Widget(), Qt::Key(key));
        QTRY_VERIFY(Idle());
        QCOMPARE(Lines(Form1->Memo1), (QStringList{"Memo1", "1", "2"}));
    }

    // The newest line is scrolled into view, and appending leaves no gap
    // after a trailing line break.
    void appendedLinesAreVisible() {
        Edit(Form1->Memo2)->setPlainText("c2 = 1 a = 2");
        for (int i = 0; i < 40; ++i) QTest::mouseClick(Form1->Button1->Widget(), Qt::LeftButton);
        QTRY_VERIFY(Idle());
        QPlainTextEdit* memo1 = Edit(Form1->Memo1);
        QVERIFY(memo1->verticalScrollBar()->maximum() > 0);
        QVERIFY(memo1->verticalScrollBar()->value() > 0);
        QTextCursor end(memo1->document());
        end.movePosition(QTextCursor::End);
        QVERIFY(memo1->viewport()->rect().contains(memo1->cursorRect(end)));
        memo1->setPlainText("x\n");
        QTest::mouseClick(Form1->Button1->Widget(), Qt::LeftButton);
        QTRY_VERIFY(Idle());
        QCOMPARE(Lines(Form1->Memo1), (QStringList{"x", "1", "2"}));
    }
};

QTEST_MAIN(Form1Test)
#include "form1_test.moc"
