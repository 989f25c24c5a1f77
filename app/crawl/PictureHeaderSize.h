#pragma once
// The width and height of a picture file as shown, read from its header by
// Qt's image plugins: the crawl's reader for "Skip Pictures Smaller Than...".
// Header only, as it needs QtGui, which the crawl engine does not link: the
// programs that run a crawl (the window, vollmark-crawl) give it to the
// engine (CrawlEngine::PictureSize).
#include <QImageIOHandler>
#include <QImageReader>
#include <QSize>
#include <QString>

namespace crawl {

// Invalid when no plugin reads the file or its header gives no size.
inline QSize PictureHeaderSize(const QString& file)
{
    QImageReader reader(file);
    QSize size = reader.size();
    // A picture stored turned (a camera's orientation) is judged as shown.
    if (size.isValid() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        size.transpose();
    return size;
}

} // namespace crawl
