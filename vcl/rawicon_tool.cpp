// Build-time converter: rawicon INPUT OUTPUT writes the image file INPUT
// (any format Qt reads) in the raw icon form of RawIcon.h.

#include "RawIcon.h"

#include <QFile>
#include <QImageReader>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: rawicon INPUT OUTPUT\n");
        return 2;
    }
    QImageReader reader(QString::fromLocal8Bit(argv[1]));
    const QImage image = reader.read();
    if (image.isNull()) {
        std::fprintf(stderr, "rawicon: %s: %s\n", argv[1], qPrintable(reader.errorString()));
        return 1;
    }
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly) || out.write(RawFromImage(image)) < 0 || !out.flush()) {
        std::fprintf(stderr, "rawicon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
