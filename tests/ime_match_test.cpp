#include "ime/ImeMatch.h"

#include <QTest>

// Which configured method an ImeName picks, on method lists as Fcitx 5 and
// IBus describe them.
class ImeMatchTest : public QObject {
    Q_OBJECT
private:
    static const QString Sogou;

    // "id|name|label|language", one method each.
    static QList<TImeMethod> Methods(const QStringList& rows) {
        QList<TImeMethod> methods;
        for (const QString& row : rows) {
            const QStringList f = row.split(u'|');
            methods << TImeMethod{f.value(0), f.value(1), f.value(2), f.value(3)};
        }
        return methods;
    }

private slots:
    void match_data() {
        QTest::addColumn<QString>("imeName");
        QTest::addColumn<QStringList>("methods");
        QTest::addColumn<QString>("chosen");

        const QString fcitxKeyboard = "keyboard-us|English (US)| en|en";
        const QString fcitxPinyin = "pinyin|Pinyin|拼音 拼|zh_CN";
        const QString ibusKeyboard = "xkb:us::eng|English (US)|English (US) |en";
        const QString ibusPinyin = "libpinyin|Intelligent Pinyin|Intelligent Pinyin input method 拼|zh_CN";
        QTest::newRow("Fcitx 5: pinyin") << Sogou << QStringList{fcitxKeyboard, fcitxPinyin} << "pinyin";
        QTest::newRow("IBus: libpinyin") << Sogou << QStringList{ibusKeyboard, ibusPinyin} << "libpinyin";
        QTest::newRow("the product named comes first, wherever it is")
            << Sogou << QStringList{fcitxPinyin, "sogoupinyin|搜狗拼音|搜|zh_CN"} << "sogoupinyin";
        QTest::newRow("the product by its Latin name, in any case")
            << Sogou << QStringList{ibusPinyin, "SOGOU|Sogou Input|S|zh_CN"} << "SOGOU";
        QTest::newRow("a product the name does not name comes in the user's order")
            << QString("中文 (简体) - 微软拼音") << QStringList{ibusPinyin, "sogoupinyin|搜狗拼音|搜|zh_CN"}
            << "libpinyin";
        QTest::newRow("zh_CN before zh, whatever the order")
            << Sogou << QStringList{"pinyin-zh|Pinyin|拼|zh", fcitxPinyin} << "pinyin";
        QTest::newRow("zh when there is no zh_CN") << Sogou << QStringList{"pinyin-zh|Pinyin|拼|zh"} << "pinyin-zh";
        QTest::newRow("the user's order among equals")
            << Sogou << QStringList{ibusPinyin, fcitxPinyin} << "libpinyin";
        QTest::newRow("not shuangpin, wubi pinyin or a Sogou wubi")
            << Sogou
            << QStringList{"shuangpin|Shuangpin|双拼 双|zh_CN", "wbpy|Wubi Pinyin|五笔拼音 五|zh_CN",
                           "sogouwubi|Sogou Wubi|五|zh_CN", fcitxPinyin}
            << "pinyin";
        QTest::newRow("not bopomofo, nor pinyin for traditional Chinese")
            << Sogou
            << QStringList{"libbopomofo|Bopomofo|注音|zh_TW", "pinyin-tw|Pinyin|拼|zh_TW",
                           "pinyin-hk|Pinyin|拼|zh_HK"}
            << "";
        QTest::newRow("no Chinese method: nothing") << Sogou << QStringList{fcitxKeyboard} << "";
        QTest::newRow("no methods: nothing") << Sogou << QStringList{} << "";
        QTest::newRow("a language no row serves: nothing")
            << QString("日本語 - Microsoft IME") << QStringList{fcitxKeyboard, "mozc|Mozc|あ|ja"} << "";
        QTest::newRow("no name: nothing") << QString() << QStringList{fcitxPinyin} << "";
    }

    void match() {
        QFETCH(QString, imeName);
        QFETCH(QStringList, methods);
        QFETCH(QString, chosen);
        QCOMPARE(MatchImeMethod(imeName, Methods(methods)), chosen);
    }
};

const QString ImeMatchTest::Sogou = QStringLiteral("中文 (简体) - 搜狗拼音输入法");

QTEST_APPLESS_MAIN(ImeMatchTest)
#include "ime_match_test.moc"
