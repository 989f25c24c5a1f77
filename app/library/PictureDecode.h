#pragma once
// Decoding of the pictures the windows show (the preview, its thumbnails and
// the viewer): every format Qt's installed image plugins read, and AVIF
// through libavif when no plugin reads it. One place decides how a picture
// file becomes an image, so every window shows the same formats.
#include <QImage>
#include <QSize>
#include <QString>

namespace library {

struct PictureProbe {
    // The size the picture is shown at (after its orientation), from the
    // file's header; invalid when the format does not tell it up front.
    QSize size;
    // The file is a picture a decoder here takes.
    bool readable = false;
};

// Cheap: reads the header only.
PictureProbe ProbePicture(const QString& path);

// The picture decoded and oriented, scaled to `shown` (a size after
// orientation) when that is given and differs; a null image when the file
// cannot be decoded.
QImage DecodePicture(const QString& path, QSize shown = QSize());

// True when the file starts as an AVIF picture does (an ISO box "ftyp"
// naming an AVIF brand).
bool IsAvifFile(const QString& path);

} // namespace library
