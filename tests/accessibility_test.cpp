#include "FormValues.h"
#include "Unit1.h"
#include "form1_fixture.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleEditableTextInterface>
#include <QAccessibleTextInterface>
#include <QRegularExpression>
#include <QTest>

// The main form as a screen reader sees it through Qt's accessibility
// interfaces, headless: the same interfaces the AT-SPI bridge serves.
class AccessibilityTest : public Form1Fixture {
    Q_OBJECT
private:
    static QAccessibleInterface* Accessible(TControl* control) {
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(control->Widget());
        if (!iface) qFatal("no accessible interface for %s", control->Name().c_str());
        return iface;
    }

    static QString AllText(QAccessibleInterface* iface) {
        QAccessibleTextInterface* text = iface->textInterface();
        return text ? text->text(0, text->characterCount()) : QString();
    }

private slots:
    // The window is a frame named by its caption, and follows the caption.
    void formIsAWindowNamedByItsCaption() {
        QAccessibleInterface* form = Accessible(Form1);
        QCOMPARE(form->role(), QAccessible::Window);
        QCOMPARE(form->text(QAccessible::Name), "Form1");
        QCOMPARE(form->childCount(), 3);
        TFormValue caption;
        caption.Kind = TFormValue::TKind::String;
        caption.Text = "Renamed";
        QVERIFY(Form1->SetProperty("Caption", caption));
        QCOMPARE(form->text(QAccessible::Name), "Renamed");
    }

    void controls_data() {
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("name");
        QTest::newRow("left memo") << "Memo2" << int(QAccessible::EditableText) << "Script";
        QTest::newRow("right memo") << "Memo1" << int(QAccessible::EditableText) << "Results";
        QTest::newRow("button keeps its caption") << "Button1" << int(QAccessible::Button) << "Button1";
    }

    // Each control has its role, its name and a one-line description, and
    // the names leave what is on screen as it was.
    void controls() {
        QFETCH(QString, control);
        QFETCH(int, role);
        QFETCH(QString, name);
        auto* c = Form1->property(control.toLatin1()).value<TControl*>();
        QVERIFY(c);
        QAccessibleInterface* iface = Accessible(c);
        QCOMPARE(int(iface->role()), role);
        QCOMPARE(iface->text(QAccessible::Name), name);
        const QString description = iface->text(QAccessible::Description);
        QVERIFY2(!description.isEmpty() && !description.contains(u'\n'), qPrintable(description));
        QCOMPARE(iface->parent()->object(), Form1->Widget());
        QCOMPARE(Form1->Memo1->GetText(), "Memo1");
        QCOMPARE(Form1->Button1->GetText(), "Button1");
    }

    // A screen reader's whole round: the script set through the editable
    // text, the press through the action, the results read as text.
    void pressThroughTheActionInterface() {
        QAccessibleInterface* script = Accessible(Form1->Memo2);
        QAccessibleEditableTextInterface* editable = script->editableTextInterface();
        QVERIFY(editable);
        editable->replaceText(0, script->textInterface()->characterCount(), "c2 = 110/88  a = 2");
        QCOMPARE(AllText(script), "c2 = 110/88  a = 2");

        QAccessibleActionInterface* action = Accessible(Form1->Button1)->actionInterface();
        QVERIFY(action);
        QVERIFY(action->actionNames().contains(QAccessibleActionInterface::pressAction()));
        // The press animates the button and clicks when the animation ends.
        action->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(Form1->Memo1->Lines->Count(), 3);
        action->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(Form1->Memo1->Lines->Count(), 5);

        const QString results = AllText(Accessible(Form1->Memo1));
        QCOMPARE(results.split(QRegularExpression("[\\n\\x{2029}]")),
                 (QStringList{"Memo1", "1.25", "2", "1.25", "2"}));
    }
};

QTEST_MAIN(AccessibilityTest)
#include "accessibility_test.moc"
