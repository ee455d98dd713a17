#include "FormParser.h"
#include "test_form_text.h"

#include <QTest>

// The text of a form resource alone: no control, form or application.
class FormParserTest : public QObject {
    Q_OBJECT
private slots:
    void rejectsBrokenText_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QByteArray() << "TTestForm, line 1: expected 'object'";
        QTest::newRow("integer out of range") << TestForm("    Left = 99999999999\n")
                                              << "line 3: integer out of range";
        QTest::newRow("missing =") << TestForm("    Left 5\n") << "line 3: expected '='";
        QTest::newRow("missing end") << QByteArray("object TestForm: TTestForm\n  Caption = 'x'\n")
                                     << "line 3: missing 'end' of TestForm";
        QTest::newRow("unterminated string") << TestForm("    ImeName = 'abc\n")
                                             << "line 3: unterminated string";
        QTest::newRow("string cut off by the end")
            << QByteArray("object TestForm: TTestForm\n  Caption = 'abc") << "TTestForm, line 2: unterminated string";
        QTest::newRow("non-ASCII letter") << TestForm("    ImeName = \xc3\xa9\n") << "line 3: unexpected character";
        // 1114112 is 0x110000, one past the last Unicode code point; 55296 in the next row is
        // 0xD800, the first surrogate.
        QTest::newRow("character code out of range") << TestForm("    ImeName = #1114112\n")
                                                     << "line 3: character code out of range";
        QTest::newRow("surrogate code") << TestForm("    ImeName = #55296\n")
                                        << "line 3: character code out of range";
        QTest::newRow("unexpected character") << TestForm("    Left = @\n")
                                              << "line 3: unexpected character '@'";
        QTest::newRow("nested too deeply") << TestForm("    Lines.Strings = " + QByteArray(100, '(') + "\n")
                                           << "line 3: values nested too deeply";
        QTest::newRow("text after end") << TestForm("") + "end\n" << "line 7: text after the final end";
    }

    void rejectsBrokenText() {
        QFETCH(QByteArray, text);
        QFETCH(QString, message);
        try {
            ParseForm(std::string_view(text.constData(), text.size()), "TTestForm");
            QFAIL("no exception");
        } catch (const Exception& e) {
            // Looking for a part of the message lets most rows leave out the leading form name.
            QVERIFY2(QString::fromStdString(e.Message).contains(message), e.Message.c_str());
        }
    }
};

QTEST_APPLESS_MAIN(FormParserTest)
#include "form_parser_test.moc"
