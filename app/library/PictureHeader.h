#pragma once
// The width and height of a picture as its header gives them, read from its
// first bytes only (a JPEG's up to its frame header, an AVIF's up to its
// item properties) without decoding anything, and without the image plugins
// of QtGui: the crawl judges each fetched picture by it ("Skip Pictures
// Smaller Than..."). Reads GIF, PNG, JPEG, WebP, BMP and AVIF; the bytes
// come from any server and are checked before every use.
#include <QSize>
#include <QString>

class QIODevice;

namespace library {

// Invalid for any other format, and for a header that is cut short, out of
// order or gives a side of zero. A JPEG's stored orientation is not applied.
QSize PictureHeaderSize(QIODevice& device);
QSize PictureHeaderSize(const QString& path);

} // namespace library
