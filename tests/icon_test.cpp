// The application's icon as the class library loads it: the same pixels as
// Qt's own decoding of the icon file, found without any image-format or
// icon-engine plugin, and raw resources that are cut or malformed give no icon.

#include "Forms.h"
#include "RawIcon.h"
#include "Unit1.h"

#include <QApplication>
#include <QFile>
#include <QTest>

namespace {

// Plugins mapped into this process from the given plugin folder.
QStringList MappedPlugins(const QString& folder) {
    QFile maps("/proc/self/maps");
    if (!maps.open(QIODevice::ReadOnly)) return {"cannot read /proc/self/maps"};
    QStringList found;
    for (const QByteArray& line : maps.readAll().split('\n'))
        if (line.contains(("/" + folder + "/").toUtf8())) found << QString::fromUtf8(line);
    return found;
}

QByteArray Raw(quint32 width, quint32 height, qsizetype pixelBytes) {
    QByteArray raw("ARGB");
    for (quint32 v : {width, height})
        for (int i = 0; i < 4; ++i) raw += char(v >> (8 * i));
    return raw + QByteArray(pixelBytes, '\x7f');
}

}  // namespace

class IconTest : public QObject {
    Q_OBJECT
private slots:
    // First, before anything in this process decodes an image the old way.
    void startUpLoadsNoImagePlugin() {
        Application = new TApplication(nullptr);
        Application->Initialize();
        Application->CreateForm<TForm1>(&Form1);
        Form1->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Form1->Widget()));
        QVERIFY(!QApplication::windowIcon().isNull());
        QCOMPARE(MappedPlugins("imageformats"), QStringList());
        QCOMPARE(MappedPlugins("iconengines"), QStringList());
    }

    // The icon file decoded by Qt from a suffix-less resource, as the program
    // once did, against the build-time conversion: the sizes the window
    // manager is offered and every pixel of each.
    void sameIconAsQtDecodingTheFile() {
        const QIcon decoded(":/reference/MAINICON");
        const QIcon icon = QApplication::windowIcon();
        QCOMPARE(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
        QCOMPARE(icon.availableSizes(), decoded.availableSizes());
        for (const QSize& size : icon.availableSizes()) {
            const QImage ours = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
            const QImage theirs = decoded.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
            QCOMPARE(ours.size(), size);
            QCOMPARE(ours, theirs);
        }
        // Transparent corners and opaque colours both survive.
        const QImage image = icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(qAlpha(image.pixel(0, 0)), 0);
        QCOMPARE(image.pixel(1, 3), qRgb(0x1e, 0x2a, 0x4a));
        delete Application;
        Application = nullptr;
    }

    void malformedRawGivesNoImage_data() {
        QTest::addColumn<QByteArray>("raw");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("header only") << Raw(1, 1, 0);
        QTest::newRow("wrong magic") << QByteArray("BGRA") + Raw(1, 1, 4).mid(4);
        QTest::newRow("one byte short") << Raw(2, 2, 15);
        QTest::newRow("one byte over") << Raw(2, 2, 17);
        QTest::newRow("zero width") << Raw(0, 2, 0);
        QTest::newRow("sizes whose product wraps") << Raw(0x10000, 0x10000, 0);
    }
    void malformedRawGivesNoImage() {
        QFETCH(QByteArray, raw);
        QVERIFY(ImageFromRaw(raw).isNull());
    }

    // Odd sizes, every alpha and the byte order of the stored form.
    void rawRoundTrip() {
        QImage image(3, 2, QImage::Format_ARGB32);
        const QRgb pixels[] = {0x00000000, 0x80ff0000, 0xff00ff00, 0x010000ff, 0xfe123456, 0xffffffff};
        for (int i = 0; i < 6; ++i) image.setPixel(i % 3, i / 3, pixels[i]);
        const QByteArray raw = RawFromImage(image);
        QCOMPARE(raw.size(), 12 + 6 * 4);
        QCOMPARE(raw.mid(12 + 4, 4), QByteArray("\x00\x00\xff\x80", 4));  // 0x80ff0000, little-endian
        QCOMPARE(ImageFromRaw(raw), image);
    }
};

QTEST_MAIN(IconTest)
#include "icon_test.moc"
