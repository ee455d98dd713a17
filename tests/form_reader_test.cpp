/*
 * Reads form texts into real forms and checks the controls, properties, field pointers and click
 * handlers that result, then the errors for texts that parse but do not fit the form class. Most
 * tests go through Read, which keeps the current form in a member until cleanup destroys it after
 * each test or data row. The global Application is made before the first test and deleted after
 * the last, so it outlives those forms. The last tests cover a failed CreateForm and the message
 * box that reports an exception.
 */
#include "ClassRegistry.h"
#include "FormReader.h"
#include "Forms.h"
#include "StdCtrls.h"
#include "dialogs.h"
#include "test_form_text.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <stdexcept>

// The properties expose the two pointers to Qt's meta-object system under the names used in the
// resource. Each must be matched by an object there: a text without Button1 is refused.
class TTestForm : public TForm {
    Q_OBJECT
    Q_PROPERTY(TMemo* Memo1 MEMBER Memo1)
    Q_PROPERTY(TButton* Button1 MEMBER Button1)
public:
    using TForm::TForm;
    TMemo* Memo1 = nullptr;
    TButton* Button1 = nullptr;
    int clicks = 0;
    Q_INVOKABLE void Button1Click(TObject* Sender) {
        // On a mismatch QCOMPARE records the failure and returns from this handler, so clicks is
        // not raised.
        QCOMPARE(Sender, Button1);
        ++clicks;
    }
    // Invokable but without the TObject* parameter, so a lookup by name alone would wrongly accept
    // it as a handler.
    Q_INVOKABLE void NotAHandler() {}
};

// A control class from outside the library, and a form that holds one.
class TTestBox : public TControl {
    Q_OBJECT
public:
    // The widget starts without a parent; reading the form must place it inside the form's widget,
    // as createsRegisteredClasses checks.
    explicit TTestBox(TComponent* AOwner) : TControl(AOwner, new QWidget) {}
    String GetText() const override { return {}; }
};

class TBoxForm : public TForm {
    Q_OBJECT
    Q_PROPERTY(TTestBox* Box1 MEMBER Box1)
public:
    using TForm::TForm;
    TTestBox* Box1 = nullptr;
};

// The widget that Tab moves to from w.
static QWidget* NextTabStop(QWidget* w) {
    // The focus chain is a ring that also holds widgets Tab skips, so those without the TabFocus
    // bit are passed over. If no other widget takes Tab, the walk comes back to w and returns it.
    QWidget* next = w->nextInFocusChain();
    while (next != w && !(next->focusPolicy() & Qt::TabFocus)) next = next->nextInFocusChain();
    return next;
}

class FormResourceTest : public QObject {
    Q_OBJECT
private:
    std::unique_ptr<TTestForm> form;
    TTestForm* Read(const QByteArray& text) {
        // The form is stored before it is read, so if ReadForm throws, the partly built form still
        // has an owner and cleanup destroys it. The returned pointer is borrowed and is valid only
        // until the next Read or cleanup.
        form = std::make_unique<TTestForm>(nullptr);
        ReadForm(form.get(), std::string_view(text.constData(), text.size()), "TTestForm");
        return form.get();
    }

private slots:
    void initTestCase() { Application = new TApplication(nullptr); }
    void cleanupTestCase() { delete Application; }
    void cleanup() { form.reset(); }

    void buildsControlsAndBindsByName() {
        TTestForm* f = Read("object TestForm: TTestForm\n"
                            "  Caption = 'T' + #233'st // not a comment'\n"
                            "  Font.Style = [fsBold, fsItalic]\n"
                            "  // a comment\n"
                            "  object Button1: TButton\n"
                            "    Left = -5\n"
                            "    OnClick = Button1Click\n"
                            "    TabOrder = 1\n"
                            "  end\n"
                            "  object Memo1: TMemo\n"
                            "    Lines.Strings = (\n"
                            "      'it''s'\n"
                            "      ''\n"
                            "      #20013#25991)\n"
                            "    TabOrder = 0\n"
                            "  end\n"
                            "end\n");
        QCOMPARE(f->objectName(), QString("TestForm"));
        // #233 is é and joins the quoted text that follows it without a plus sign. The // lies
        // inside quotes, so it is text, unlike the comment line further down in the resource.
        QCOMPARE(f->GetText(), String("T\u00e9st // not a comment"));
        QVERIFY(f->Widget()->font().bold() && f->Widget()->font().italic());
        QVERIFY(f->Memo1 && f->Button1);
        QCOMPARE(f->Memo1->Widget()->parentWidget(), f->Widget());
        QCOMPARE(f->Button1->Left(), -5);
        // The doubled quote becomes one, the empty string keeps its own blank line, and
        // #20013#25991 are the code points 4E2D and 6587. Three items give two line breaks, with
        // none after the last.
        QCOMPARE(f->Memo1->GetText(), String("it's\n\n\u4e2d\u6587"));
        QCOMPARE(f->Memo1->Lines->Count(), 3);
        // Button1 comes first in the resource, but Memo1 has TabOrder 0 and Button1 has 1.
        QCOMPARE(NextTabStop(f->Memo1->Widget()), f->Button1->Widget());
        QTest::mouseClick(f->Button1->Widget(), Qt::LeftButton);
        QCOMPARE(f->clicks, 1);
    }

    void quotesAtTheEndsOfAString() {
        // Inside quotes two quotes stand for one: '''a''' gives 'a' with its quotes, '''' gives a
        // single quote, and joined they are 'a''.
        TTestForm* f = Read(TestForm("    ImeName = '''a''' + ''''\n"));
        QCOMPARE(f->Memo1->ImeName, String("'a''"));
    }

    // Controls are shown with their form, at the size the resource gives.
    void controlsShowWithTheirForm() {
        TTestForm* f = Read(TestForm("    Width = 50\n    Height = 40\n", "    Width = 7\n    Height = 6\n"));
        // isHidden tells of the widget's own state, while isVisible also needs its ancestors
        // shown, so visibility can be tested only after Show.
        QVERIFY(!f->Memo1->Widget()->isHidden() && !f->Button1->Widget()->isHidden());
        f->Show();
        QVERIFY(f->Memo1->Widget()->isVisible() && f->Button1->Widget()->isVisible());
        QCOMPARE(f->Memo1->Widget()->size(), QSize(50, 40));
        QCOMPARE(f->Button1->Widget()->size(), QSize(7, 6));
        // A control given to a shown form appears at once.
        auto* late = new TButton(f);
        // Qt does not show a child added to a window that is already visible, so SetParent has to
        // do it.
        late->SetParent(f);
        QVERIFY(late->Widget()->isVisible());
    }

    // The reader creates any registered class by name: a new control needs
    // no change to it.
    void createsRegisteredClasses() {
        const std::string_view text = "object BoxForm: TBoxForm\n  object Box1: TTestBox\n    Left = 3\n  end\nend\n";
        // This read must come before RegisterClass below, since it relies on TTestBox being
        // unknown. Registering the class earlier in the program would make the test fail.
        try {
            TBoxForm f(nullptr);
            ReadForm(&f, text, "TBoxForm");
            QFAIL("read before its class was registered");
        } catch (const Exception& e) {
            QCOMPARE(e.Message, String("TBoxForm, line 2: class TTestBox not found"));
        }
        RegisterClass<TTestBox>();
        // A fresh form is read from the same text, so nothing from the failed attempt can affect
        // the result.
        TBoxForm g(nullptr);
        ReadForm(&g, text, "TBoxForm");
        QVERIFY(g.Box1);
        QCOMPARE(g.Box1->Owner(), &g);
        QCOMPARE(g.Box1->Widget()->parentWidget(), g.Widget());
        QCOMPARE(g.Box1->Left(), 3);
    }

    void rejectsBrokenText_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown class") << QByteArray("object TestForm: TTestForm\n  object Memo1: TFoo\n  end\nend")
                                       << "line 2: class TFoo not found";
        QTest::newRow("other form class") << QByteArray("object Form1: TForm1\nend")
                                          << "line 1: the resource describes TForm1, not TTestForm";
        QTest::newRow("unknown property") << TestForm("    Foo = 1\n")
                                          << "line 3: property Foo does not exist in TMemo";
        QTest::newRow("unknown sub-property") << TestForm("    Font.Foo = 1\n")
                                              << "line 3: property Font.Foo does not exist";
        QTest::newRow("property of another class") << TestForm("", "    Lines.Strings = ('x')\n")
                                                   << "line 5: property Lines.Strings does not exist in TButton";
        QTest::newRow("unknown field") << QByteArray("object TestForm: TTestForm\n  object Memo9: TMemo\n  end\nend")
                                       << "line 2: TTestForm has no field Memo9";
        QTest::newRow("field of another class")
            << QByteArray("object TestForm: TTestForm\n  object Memo1: TButton\n  end\nend")
            << "line 2: field Memo1 is not of class TButton";
        // That a field has no object is known only once the whole text is read, so the error
        // points to the form's own line.
        QTest::newRow("field left unbound") << QByteArray("object TestForm: TTestForm\n  object Memo1: TMemo\n  end\nend")
                                            << "line 1: field Button1 has no object in the resource";
        // Button1 is missing here too, but the repeated name is met first and is what gets
        // reported.
        QTest::newRow("name used twice")
            << QByteArray("object TestForm: TTestForm\n  object Memo1: TMemo\n  end\n  object Memo1: TMemo\n  end\nend")
            << "line 4: a component named Memo1 already exists";
        QTest::newRow("unknown handler") << TestForm("", "    OnClick = Nope\n")
                                         << "line 5: TTestForm has no method Nope(TObject* Sender)";
        QTest::newRow("handler without sender") << TestForm("", "    OnClick = NotAHandler\n")
                                                << "line 5: TTestForm has no method NotAHandler(TObject* Sender)";
        // Button1Click does exist, so it is the quotes that are refused: a handler must be an
        // identifier. The next row checks the reverse, an identifier where a string is needed.
        QTest::newRow("handler as string") << TestForm("", "    OnClick = 'Button1Click'\n")
                                           << "line 5: Button1.OnClick: expected an identifier, not a string";
        QTest::newRow("identifier for accessible name") << TestForm("", "    AccessibleName = Button1\n")
                                                        << "line 5: Button1.AccessibleName: expected a string, not an identifier";
        QTest::newRow("string for integer") << TestForm("    Left = 'x'\n")
                                            << "line 3: Memo1.Left: expected an integer, not a string";
        QTest::newRow("unknown colour") << TestForm("    Color = clPurple\n")
                                        << "line 3: Memo1.Color: unknown colour clPurple";
        QTest::newRow("not a boolean") << QByteArray("object TestForm: TTestForm\n  OldCreateOrder = Maybe\nend")
                                       << "line 2: TestForm.OldCreateOrder: expected True or False, not Maybe";
    }

    void rejectsBrokenText() {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        try {
            Read(text);
            QFAIL("no exception");
        } catch (const Exception& e) {
            QVERIFY2(QString::fromStdString(e.Message).contains(message), e.Message.c_str());
        }
    }

    // A failed form is destroyed whole and its reference left null.
    void createFormFailsCleanly() {
        // The bogus non-null value shows that CreateForm itself clears the reference; it must
        // never be dereferenced.
        TTestForm* ref = reinterpret_cast<TTestForm*>(1);
        QVERIFY_THROWS_EXCEPTION(Exception, Application->CreateForm<TTestForm>(&ref));
        QCOMPARE(ref, nullptr);  // there is no resource named TTestForm
        // Read gives its forms no owner, so they are not children of Application, and a child
        // found here would be left from the failed CreateForm.
        QVERIFY(Application->children().isEmpty());
        QCOMPARE(Application->MainForm(), nullptr);
    }

    void showExceptionShowsTheMessage_data() {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("shown");
        QTest::newRow("gets a period") << "Resource X not found" << "Resource X not found.";
        QTest::newRow("keeps its period") << "Done." << "Done.";
        // The period is added only to a message that has text, so an empty one does not become a
        // lone period.
        QTest::newRow("empty stays empty") << "" << "";
    }

    void showExceptionShowsTheMessage() {
        QFETCH(QString, message);
        QFETCH(QString, shown);
        Exception e(message.toStdString());
        const auto [title, text] = AnswerMessageBox([&] { Application->ShowException(&e); });
        QCOMPARE(text, shown);
        QCOMPARE(title, QApplication::applicationName());
    }

    // An exception from a click handler is shown, and the program goes on.
    void handlerExceptionIsShown() {
        TTestForm* f = Read(TestForm(""));
        // std::runtime_error is not the library's Exception, so this checks that handlers may
        // throw standard exceptions as well.
        f->Button1->OnClick = [](TObject*) { throw std::runtime_error("boom"); };
        // mouseClick delivers the events before it returns, so an exception that nothing caught on
        // the way would come out of this call instead of being shown.
        const auto shown = AnswerMessageBox([&] { QTest::mouseClick(f->Button1->Widget(), Qt::LeftButton); });
        QCOMPARE(shown.second, QString("boom."));
    }
};

// Widgets need a QApplication, which this macro creates before the tests run.
QTEST_MAIN(FormResourceTest)
#include "form_reader_test.moc"
