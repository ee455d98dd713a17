#include "RawIcon.h"

#include <QFile>
#include <QPixmap>
#include <QtEndian>

#include <cstring>

namespace {

constexpr char kMagic[4] = {'A', 'R', 'G', 'B'};
constexpr qsizetype kHeader = 12;
constexpr quint32 kMaxSide = 4096;  // far above any icon; keeps w * h * 4 in range

}  // namespace

QImage ImageFromRaw(const QByteArray& Data) {
    if (Data.size() < kHeader || !Data.startsWith(QByteArrayView(kMagic, 4))) return {};
    const auto* bytes = reinterpret_cast<const uchar*>(Data.constData());
    const quint32 width = qFromLittleEndian<quint32>(bytes + 4);
    const quint32 height = qFromLittleEndian<quint32>(bytes + 8);
    if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide ||
        Data.size() != kHeader + qsizetype(width) * height * 4)
        return {};
    QImage image(int(width), int(height), QImage::Format_ARGB32);
    if (image.isNull()) return {};
    const uchar* pixel = bytes + kHeader;
    if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN) {
        // The pixels are already QRgb values in memory, and 32-bit lines
        // have no padding.
        std::memcpy(image.bits(), pixel, std::size_t(width) * height * 4);
    } else {
        for (int y = 0; y < int(height); ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < int(width); ++x, pixel += 4) line[x] = qFromLittleEndian<quint32>(pixel);
        }
    }
    return image;
}

QIcon IconFromRawResource(const QString& Path) {
    QFile file(Path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QImage image = ImageFromRaw(file.readAll());
    // QIcon(QPixmap) takes the pixmap as it is; QIcon(QString) would look
    // for an icon engine plugin first.
    return image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image));
}

QByteArray RawFromImage(const QImage& Image) {
    if (Image.isNull()) return {};
    const QImage argb = Image.convertToFormat(QImage::Format_ARGB32);
    QByteArray raw(kHeader + qsizetype(argb.width()) * argb.height() * 4, Qt::Uninitialized);
    auto* out = reinterpret_cast<uchar*>(raw.data());
    std::copy(kMagic, kMagic + 4, out);
    qToLittleEndian<quint32>(argb.width(), out + 4);
    qToLittleEndian<quint32>(argb.height(), out + 8);
    out += kHeader;
    for (int y = 0; y < argb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = 0; x < argb.width(); ++x, out += 4) qToLittleEndian<quint32>(line[x], out);
    }
    return raw;
}
