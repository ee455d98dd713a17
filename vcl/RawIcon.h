#pragma once

// Icons kept as resources in a raw form that needs no image decoder at
// start-up: a suffix-less image resource makes Qt sniff its format, which
// loads every image-format plugin. vcl_add_icon_resource() in CMake converts
// an image file to the raw form at build time.
//
// The raw form: "ARGB", then width and height as 32-bit little-endian
// integers, then width * height pixels row by row, each a 32-bit
// little-endian 0xAARRGGBB, not premultiplied.

#include <QByteArray>
#include <QIcon>
#include <QImage>

// The image in Data, or a null image when Data is not in the raw form.
QImage ImageFromRaw(const QByteArray& Data);

// The icon in the resource Path, or a null icon when it is missing or not
// in the raw form.
QIcon IconFromRawResource(const QString& Path);

// Image in the raw form; a null image gives an empty array.
QByteArray RawFromImage(const QImage& Image);
