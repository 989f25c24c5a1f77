/*
 * Serves a picture's thumbnail from disk, or decodes the picture and records the outcome there.
 * MakeThumbnail tries LoadThumbnail, then HasFailEntry, and only then decodes, passing the result
 * to StoreThumbnail or StoreFailEntry. Both lookups go through ReadEntry and both stores through
 * WriteEntry, so the texts written by one are the texts checked by the other. Apart from the
 * entries on disk, calls share only the decode counter.
 */
#include "ThumbnailCache.h"

#include "PictureDecode.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>

#include <atomic>

namespace library {

namespace {

// Atomic because several threads may decode at the same time.
std::atomic<int> g_Decodes{0};

const QString kUriKey = QStringLiteral("Thumb::URI");
const QString kMTimeKey = QStringLiteral("Thumb::MTime");
const QString kSizeKey = QStringLiteral("Thumb::Size");
const QString kWidthKey = QStringLiteral("Thumb::Image::Width");
const QString kHeightKey = QStringLiteral("Thumb::Image::Height");

// The entry at `entry` read when it describes `picture` as it is now.
QImage ReadEntry(const QString& entry, const QString& picture)
{
    QFile file(entry);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // An entry can outlive its picture, so a picture that is gone yields nothing even when the
    // entry itself is intact.
    const QFileInfo info(picture);
    if (!info.isFile())
        return {};
    QImage image;
    if (!image.loadFromData(file.readAll(), "PNG"))
        return {}; // damaged
    bool number = false;
    // The test of `number` has to come last: toLongLong sets it while the time is being compared.
    if (image.text(kUriKey).toLatin1() != ThumbnailUri(picture) ||
        image.text(kMTimeKey).toLongLong(&number) != ThumbnailMTime(picture) || !number)
        return {};
    // The size is optional, so an entry without it is still accepted; when present, it catches a
    // picture changed within the same second.
    const QString size = image.text(kSizeKey);
    if (!size.isEmpty() && size.toLongLong() != info.size())
        return {};
    return image;
}

bool WriteEntry(const QString& folder, const QString& picture, const QImage& image,
                QList<QPair<QByteArray, QByteArray>> texts)
{
    if (InThumbnailFolders(picture) || !MakeThumbnailFolder(folder))
        return false;
    const qint64 mtime = ThumbnailMTime(picture);
    if (mtime < 0)
        return false;
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        // Qt maps the quality to zlib's level: 80 is level 1, several times
        // faster than the default and a few per cent larger on photographs.
        writer.setQuality(80);
        if (!writer.write(image))
            return false;
    }
    // Each prepend goes to the front, so the file holds URI, MTime, Size and Software in that
    // order, followed by the caller's texts.
    texts.prepend({QByteArrayLiteral("Software"), ThumbnailSoftware()});
    texts.prepend({QByteArrayLiteral("Thumb::Size"), QByteArray::number(QFileInfo(picture).size())});
    texts.prepend({QByteArrayLiteral("Thumb::MTime"), QByteArray::number(mtime)});
    texts.prepend({QByteArrayLiteral("Thumb::URI"), ThumbnailUri(picture)});
    // The image may carry texts of its own into the PNG; those under the same keywords are
    // replaced here, so the values above are the ones read back.
    const QByteArray entry = WithPngTexts(png, texts);
    return !entry.isEmpty() &&
           WriteThumbnailFile(folder + QLatin1Char('/') + ThumbnailFileName(ThumbnailUri(picture)), entry);
}

QSize ClassSize(QSize natural, ThumbnailSize size)
{
    const int side = ThumbnailSide(size);
    if (natural.width() <= side && natural.height() <= side)
        return natural; // never made larger than the picture
    // 4000 x 3000 at side 128 becomes 128 x 96. A strip of 5000 x 10 would come out as 128 x 0,
    // hence the minimum of one pixel.
    return natural.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

} // namespace

ThumbnailSize ThumbnailSizeFor(QSize shown)
{
    return qMax(shown.width(), shown.height()) <= ThumbnailSide(ThumbnailSize::Normal) ? ThumbnailSize::Normal
                                                                                       : ThumbnailSize::Large;
}

Thumbnail LoadThumbnail(const QString& picture, ThumbnailSize size)
{
    Thumbnail thumbnail;
    thumbnail.image = ReadEntry(ThumbnailPath(picture, size), picture);
    if (thumbnail.image.isNull())
        return {};
    const int side = ThumbnailSide(size);
    if (thumbnail.image.width() > side || thumbnail.image.height() > side)
        return {}; // not of this class
    thumbnail.fromCache = true;
    // Missing or unreadable numbers become 0, which makes the size empty, and the thumbnail's own
    // size stands in for it.
    const QSize natural(thumbnail.image.text(kWidthKey).toInt(), thumbnail.image.text(kHeightKey).toInt());
    thumbnail.natural = natural.isEmpty() ? thumbnail.image.size() : natural;
    return thumbnail;
}

bool HasFailEntry(const QString& picture)
{
    return !ReadEntry(ThumbnailFailPath(picture), picture).isNull();
}

bool StoreThumbnail(const QString& picture, ThumbnailSize size, const QImage& thumbnail, QSize natural)
{
    if (thumbnail.isNull())
        return false;
    QList<QPair<QByteArray, QByteArray>> texts;
    if (natural.isValid())
        texts = {{kWidthKey.toLatin1(), QByteArray::number(natural.width())},
                 {kHeightKey.toLatin1(), QByteArray::number(natural.height())}};
    return WriteEntry(ThumbnailFolder(size), picture, thumbnail, texts);
}

bool StoreFailEntry(const QString& picture)
{
    // ReadEntry has to load the mark as an image, so it needs one pixel; the information is in the
    // texts.
    QImage mark(1, 1, QImage::Format_ARGB32);
    mark.fill(Qt::transparent);
    return WriteEntry(ThumbnailFailFolder(), picture, mark, {});
}

Thumbnail MakeThumbnail(const QString& picture, ThumbnailSize size, QSize natural,
                        const std::function<bool()>& cancelled, bool deferWrite)
{
    Thumbnail thumbnail = LoadThumbnail(picture, size);
    if (!thumbnail.image.isNull())
        return thumbnail;
    if (HasFailEntry(picture)) {
        thumbnail.failed = true;
        return thumbnail;
    }
    // Asked after both lookups, so a cached answer is still given. A cancelled call has neither an
    // image nor `failed` set, which tells it apart from a picture that cannot be decoded.
    if (cancelled && cancelled())
        return {};
    ++g_Decodes;
    // Without a header size the target cannot be worked out, so an invalid size is passed on.
    QImage image = DecodePicture(picture, natural.isValid() ? ClassSize(natural, size) : QSize());
    if (image.isNull()) {
        if (QFileInfo(picture).isFile())
            StoreFailEntry(picture);
        thumbnail.failed = true;
        return thumbnail;
    }
    if (!natural.isValid())
        natural = image.size(); // decoded whole: the header did not tell the size
    // Worked out from the decoded pixels, which also covers a decode without a known size: 4000 x
    // 3000 is reduced to 128 x 96 for Normal while `natural` keeps 4000 x 3000.
    const QSize target = ClassSize(image.size(), size);
    if (image.size() != target)
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The lambda holds its own copies, so it can run after this call returns; the image's pixels
    // are shared, not duplicated. A failed write is ignored either way, since the thumbnail is
    // usable without its entry.
    if (deferWrite)
        thumbnail.write = [picture, size, image, natural] { StoreThumbnail(picture, size, image, natural); };
    else
        StoreThumbnail(picture, size, image, natural);
    thumbnail.image = image;
    thumbnail.natural = natural;
    return thumbnail;
}

QImage DecodeUncached(const QString& picture, QSize shown)
{
    ++g_Decodes;
    return DecodePicture(picture, shown);
}

int ThumbnailDecodes()
{
    return g_Decodes.load();
}

} // namespace library
