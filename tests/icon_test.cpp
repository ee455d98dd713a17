// The application's icon as the class library loads it: the same pixels as
// Qt's own decoding of the icon file, found without any image-format or
// icon-engine plugin, and raw resources that are cut or malformed give no icon.
// Each test stands alone, in any order (--gtest_shuffle).

#include "Forms.h"
#include "RawIcon.h"
#include "Unit1.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <string>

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

// The class library's application object, as WinMain sets it up.
struct ApplicationObject {
    ApplicationObject() {
        Application = new TApplication(nullptr);
        Application->Initialize();
    }
    ~ApplicationObject() {
        delete Application;
        Application = nullptr;
        QApplication::setWindowIcon(QIcon());
    }
};

// Starts the program's form and exits 0 when nothing loaded an image-format
// or icon-engine plugin on the way; else names them and exits 1.
[[noreturn]] void StartUpAndLookAtPlugins() {
    ApplicationObject application;
    Application->CreateForm<TForm1>(&Form1);
    Form1->Show();
    const bool shown = QTest::qWaitForWindowExposed(Form1->Widget());
    const QStringList plugins = MappedPlugins("imageformats") + MappedPlugins("iconengines");
    const bool hasIcon = !QApplication::windowIcon().isNull();
    std::fprintf(stderr, "shown %d, icon %d, plugins: %s\n", shown, hasIcon, qPrintable(plugins.join("; ")));
    std::fflush(stderr);
    std::_Exit(shown && hasIcon && plugins.isEmpty() ? 0 : 1);
}

// In a process of its own, which has decoded no image before, whichever
// tests ran first here.
TEST(IconDeathTest, StartUpLoadsNoImagePlugin) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(StartUpAndLookAtPlugins(), testing::ExitedWithCode(0), "");
}

// The icon file decoded by Qt from a suffix-less resource, as the program
// once did, against the build-time conversion: the sizes the window manager
// is offered and every pixel of each.
TEST(Icon, SameAsQtDecodingTheFile) {
    const ApplicationObject application;
    const QIcon decoded(":/reference/MAINICON");
    const QIcon icon = QApplication::windowIcon();
    ASSERT_EQ(icon.availableSizes(), QList<QSize>{QSize(32, 32)});
    EXPECT_EQ(icon.availableSizes(), decoded.availableSizes());
    for (const QSize& size : icon.availableSizes()) {
        const QImage ours = icon.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage theirs = decoded.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(ours.size(), size);
        EXPECT_TRUE(ours == theirs);
    }
    // Transparent corners and opaque colours both survive.
    const QImage image = icon.pixmap(QSize(32, 32)).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
    EXPECT_EQ(image.pixel(1, 3), qRgb(0x1e, 0x2a, 0x4a));
}

QByteArray Raw(quint32 width, quint32 height, qsizetype pixelBytes) {
    QByteArray raw("ARGB");
    for (quint32 v : {width, height})
        for (int i = 0; i < 4; ++i) raw += char(v >> (8 * i));
    return raw + QByteArray(pixelBytes, '\x7f');
}

struct Malformed {
    const char* name;
    QByteArray raw;
};

class MalformedRaw : public testing::TestWithParam<Malformed> {};

TEST_P(MalformedRaw, GivesNoImage) { EXPECT_TRUE(ImageFromRaw(GetParam().raw).isNull()); }

INSTANTIATE_TEST_SUITE_P(Rows, MalformedRaw,
                         testing::Values(Malformed{"Empty", QByteArray()},
                                         Malformed{"HeaderOnly", Raw(1, 1, 0)},
                                         Malformed{"WrongMagic", QByteArray("BGRA") + Raw(1, 1, 4).mid(4)},
                                         Malformed{"OneByteShort", Raw(2, 2, 15)},
                                         Malformed{"OneByteOver", Raw(2, 2, 17)},
                                         Malformed{"ZeroWidth", Raw(0, 2, 0)},
                                         Malformed{"SizesWhoseProductWraps", Raw(0x10000, 0x10000, 0)}),
                         [](const auto& info) { return std::string(info.param.name); });

// Odd sizes, every alpha and the byte order of the stored form.
TEST(Icon, RawRoundTrip) {
    QImage image(3, 2, QImage::Format_ARGB32);
    const QRgb pixels[] = {0x00000000, 0x80ff0000, 0xff00ff00, 0x010000ff, 0xfe123456, 0xffffffff};
    for (int i = 0; i < 6; ++i) image.setPixel(i % 3, i / 3, pixels[i]);
    const QByteArray raw = RawFromImage(image);
    EXPECT_EQ(raw.size(), 12 + 6 * 4);
    EXPECT_EQ(raw.mid(12 + 4, 4), QByteArray("\x00\x00\xff\x80", 4));  // 0x80ff0000, little-endian
    EXPECT_TRUE(ImageFromRaw(raw) == image);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication qtApplication(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
