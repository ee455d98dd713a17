// The text of the memos in a Latin-1 locale: the script gets the locale's
// bytes, lines come back from them. The locale is made with localedef in
// the test's own folder, since few systems have one.
#include "Unit1.h"
#include "form1_fixture.h"

#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include <langinfo.h>
#include <locale.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

class AnsiTextTest : public Form1Fixture {
    Q_OBJECT
private slots:
    void scriptInLatin1_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("appended");
        QTest::newRow("é is one byte") << QString::fromUtf8("c2 = #'é' a = ('é'):byte()")
                                       << QByteArray("c2 = #'\xe9' a = ('\xe9'):byte()")
                                       << QStringList{"1", "233"};
        QTest::newRow("a line break and a non-breaking space")
            << QString::fromUtf8("c2 = #'\u00a0'\na = 2") << QByteArray("c2 = #'\xa0'\na = 2")
            << QStringList{"1", "2"};
        // One byte for each character: '?' for one the set cannot hold,
        // even where a lookalike of several exists ("EUR").
        QTest::newRow("not in Latin-1") << QString::fromUtf8("c2 = #'中' a = ('中'):byte()")
                                        << QByteArray("c2 = #'?' a = ('?'):byte()")
                                        << QStringList{"1", "63"};
        QTest::newRow("the euro sign") << QString::fromUtf8("c2 = #'aé€' a = ('€'):byte()")
                                       << QByteArray("c2 = #'a\xe9?' a = ('?'):byte()")
                                       << QStringList{"3", "63"};
    }

    void scriptInLatin1() {
        QFETCH(QString, script);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, appended);
        Edit(Form1->Memo2)->setPlainText(script);
        QCOMPARE(QByteArray::fromStdString(Form1->Memo2->GetText()), bytes);
        QTest::mouseClick(Form1->Button1->Widget(), Qt::LeftButton);
        QTRY_VERIFY(Idle());
        QCOMPARE(Edit(Form1->Memo1)->toPlainText().split('\n'), QStringList{"Memo1"} + appended);
    }

    void linesInLatin1() {
        Form1->Memo1->Lines->Add("caf\xe9");
        QCOMPARE(Edit(Form1->Memo1)->document()->lastBlock().text(), QString::fromUtf8("café"));
        QCOMPARE(Form1->Memo1->Lines->Strings(1), String("caf\xe9"));
    }
};

int main(int argc, char** argv) {
    char folder[] = "/tmp/luaform-locale-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    const std::string command =
        std::string("localedef -i en_US -f ISO-8859-1 ") + folder + "/en_US.ISO-8859-1 >/dev/null 2>&1";
    const int made = std::system(command.c_str());
    const bool present = std::filesystem::exists(std::string(folder) + "/en_US.ISO-8859-1");
    int status = 77;
    if (!present) {
        std::printf("SKIPPED: localedef could not make en_US.ISO-8859-1 (status %d)\n", made);
    } else {
        setenv("LOCPATH", folder, 1);
        setenv("LC_ALL", "en_US.ISO-8859-1", 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        QApplication app(argc, argv);
        // As Qt 6.8 does in a locale other than UTF-8: the program must
        // still take the set of the locale it was started in.
        setlocale(LC_CTYPE, "C.UTF-8");
        const locale_t started = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
        const std::string codeset = started != static_cast<locale_t>(0) ? nl_langinfo_l(CODESET, started) : "none";
        if (started != static_cast<locale_t>(0)) freelocale(started);
        if (codeset != "ISO-8859-1") {
            std::printf("FAIL: the locale's character set is %s\n", codeset.c_str());
            status = 1;
        } else {
            AnsiTextTest test;
            status = QTest::qExec(&test, argc, argv);
        }
    }
    std::filesystem::remove_all(folder);
    return status;
}

#include "ansi_text_test.moc"
