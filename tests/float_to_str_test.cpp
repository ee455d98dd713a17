#include "SysUtils.h"

#include <QTest>

#include <clocale>
#include <limits>

class FloatToStrTest : public QObject {
    Q_OBJECT
private slots:
    void format_data() {
        QTest::addColumn<double>("value");  // the float's value, widened exactly
        QTest::addColumn<QString>("text");
        const auto row = [](const char* name, float value, const char* text) {
            QTest::newRow(name) << double(value) << QString(text);
        };
        row("zero", 0.0f, "0");
        row("negative zero", -0.0f, "0");
        row("integer", 2.0f, "2");
        row("exact fraction", 1.25f, "1.25");
        row("negative", -1.25f, "-1.25");
        row("0.1 widened from single", 0.1f, "0.100000001490116");
        row("one third", 1.0f / 3.0f, "0.333333343267441");
        row("2^24", 16777216.0f, "16777216");
        row("15 digits before the point", 123456788103168.0f, "123456788103168");
        row("16 digits before the point", 1e16f, "1.00000002725642E16");
        row("2^60", 1152921504606846976.0f, "1.15292150460685E18");
        row("largest single", std::numeric_limits<float>::max(), "3.40282346638529E38");
        row("0.00001 is still fixed", 1.52587890625e-05f, "0.0000152587890625");
        row("below 0.00001", 9.5367431640625e-07f, "9.5367431640625E-7");
        row("smallest subnormal", std::numeric_limits<float>::denorm_min(), "1.40129846432482E-45");
        row("infinity", std::numeric_limits<float>::infinity(), "INF");
        row("negative infinity", -std::numeric_limits<float>::infinity(), "-INF");
        row("not a number", std::numeric_limits<float>::quiet_NaN(), "NAN");
    }

    void format() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(QString::fromStdString(FloatToStr(static_cast<Extended>(value))), text);
    }

    // A locale with a decimal comma must not change the text.
    void ignoresTheLocale() {
        const char* old = std::setlocale(LC_NUMERIC, nullptr);
        const std::string saved = old ? old : "C";
        if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) QSKIP("no de_DE.UTF-8 locale here");
        const String text = FloatToStr(1.25L);
        std::setlocale(LC_NUMERIC, saved.c_str());
        QCOMPARE(QString::fromStdString(text), QString("1.25"));
    }
};

QTEST_APPLESS_MAIN(FloatToStrTest)
#include "float_to_str_test.moc"
