#pragma once
// Thumbnails through the desktop's shared cache (see ThumbnailFiles.h for
// its folders and names): a valid entry is read instead of decoding the
// picture, a missing, stale or damaged one is decoded and written, and a
// picture that cannot be decoded gets a fail entry so that it is not tried
// again until it changes. Safe on any thread; the pixels are decoded through
// PictureDecode, so a thumbnail holds the picture as it is shown (oriented).
#include "ThumbnailFiles.h"

#include <QImage>
#include <QSize>
#include <QString>

#include <functional>

namespace library {

struct Thumbnail {
    // At most the size class's side, never larger than the picture; null
    // when the picture cannot be decoded (or the work was cancelled).
    QImage image;
    // The picture's own size as it is shown; invalid when unknown.
    QSize natural;
    bool fromCache = false;
    // The picture cannot be decoded (found now or by a fail entry).
    bool failed = false;
    // Writes the new entry; set instead of writing it when MakeThumbnail was
    // asked to leave the writing to the caller.
    std::function<void()> write;
};

// The size class a picture shown at `shown` device pixels needs: Normal up to
// 128, Large up to 256 on the longer side.
ThumbnailSize ThumbnailSizeFor(QSize shown);

// The valid entry of `picture` in the class: null image when there is none,
// or it is damaged, or it describes another file or an older version of it.
Thumbnail LoadThumbnail(const QString& picture, ThumbnailSize size);
// True when a valid fail entry says the picture as it is now cannot be decoded.
bool HasFailEntry(const QString& picture);

// Writes the entry; `thumbnail` is already at the class's size and
// `natural` the picture's size. False when it could not be written or the
// picture lies inside the thumbnail folders.
bool StoreThumbnail(const QString& picture, ThumbnailSize size, const QImage& thumbnail, QSize natural);
bool StoreFailEntry(const QString& picture);

// The entry when it is valid, else the picture decoded at the class's size
// and written to the cache. `natural` is the size from the picture's header
// when known (the decode then reads only what the class needs).
// `cancelled` is asked before the decode starts: true leaves it out. With
// `deferWrite` the new entry is not written but left in `write`, so that a
// display can show the thumbnail first and write the cache when it is idle.
Thumbnail MakeThumbnail(const QString& picture, ThumbnailSize size, QSize natural = QSize(),
                        const std::function<bool()>& cancelled = {}, bool deferWrite = false);

// A decode at exactly `shown`, past the cache (for cells larger than the
// large class).
QImage DecodeUncached(const QString& picture, QSize shown);

// How many pictures MakeThumbnail and DecodeUncached have decoded in this
// process: a display served from the cache adds none.
int ThumbnailDecodes();

} // namespace library
