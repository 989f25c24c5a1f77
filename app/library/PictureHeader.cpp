#include "app/library/PictureHeader.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace library {

namespace {

// The most bytes looked through for a header: JPEG segments before the
// frame header (EXIF data, colour profiles) and AVIF boxes before the item
// properties are skipped up to this far into the file.
constexpr qint64 kMaxHeaderReach = 4 * 1024 * 1024;
// The most nested AVIF boxes looked into, and boxes read at one level.
constexpr int kMaxBoxDepth = 4;
constexpr int kMaxBoxes = 256;

quint32 Be(const QByteArray& b, qsizetype at, int bytes)
{
    quint32 value = 0;
    for (int i = 0; i < bytes; ++i)
        value = (value << 8) | quint8(b[at + i]);
    return value;
}

quint32 Le(const QByteArray& b, qsizetype at, int bytes)
{
    quint32 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = (value << 8) | quint8(b[at + i]);
    return value;
}

QSize Sides(qint64 width, qint64 height)
{
    if (width <= 0 || height <= 0 || width > std::numeric_limits<int>::max() ||
        height > std::numeric_limits<int>::max())
        return {};
    return QSize(int(width), int(height));
}

// Reads exactly `size` bytes at `at`; empty when the device has fewer.
QByteArray ReadAt(QIODevice& device, qint64 at, qint64 size)
{
    if (at < 0 || size <= 0 || at > kMaxHeaderReach || size > device.size() - at || !device.seek(at))
        return {};
    QByteArray bytes = device.read(size);
    return bytes.size() == size ? bytes : QByteArray();
}

QSize JpegSides(QIODevice& device)
{
    qint64 at = 2; // after the start of image
    for (;;) {
        // A marker: 0xFF, any number of fill bytes 0xFF, then its code and,
        // for most, the length of its segment (the length's own two bytes
        // and what follows).
        const QByteArray marker = ReadAt(device, at, 4);
        if (marker.isEmpty() || quint8(marker[0]) != 0xFF)
            return {};
        const quint8 code = quint8(marker[1]);
        if (code == 0xFF) {
            ++at; // a fill byte
            continue;
        }
        // Markers without a length.
        if (code == 0x01 || code == 0xD8 || (code >= 0xD0 && code <= 0xD7)) {
            at += 2;
            continue;
        }
        // The end, or the picture's data, before any frame header.
        if (code == 0xD9 || code == 0xDA || code == 0x00)
            return {};
        const quint32 length = Be(marker, 2, 2);
        if (length < 2)
            return {};
        // A frame header: every start of frame but the DHT, JPG and DAC codes.
        if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
            const QByteArray frame = ReadAt(device, at + 4, 5);
            if (frame.isEmpty() || length < 7)
                return {};
            return Sides(Be(frame, 3, 2), Be(frame, 1, 2));
        }
        at += 2 + length;
    }
}

QSize WebpSides(const QByteArray& head)
{
    if (head.size() < 30)
        return {};
    const QByteArray chunk = head.mid(12, 4);
    if (chunk == "VP8 ") {
        // A key frame: its three-byte tag, the start code, then the sides in 14 bits.
        if (quint8(head[23]) != 0x9D || quint8(head[24]) != 0x01 || quint8(head[25]) != 0x2A)
            return {};
        return Sides(Le(head, 26, 2) & 0x3FFF, Le(head, 28, 2) & 0x3FFF);
    }
    if (chunk == "VP8L") {
        if (quint8(head[20]) != 0x2F)
            return {};
        const quint32 bits = Le(head, 21, 4);
        return Sides((bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1);
    }
    if (chunk == "VP8X")
        return Sides(qint64(Le(head, 24, 3)) + 1, qint64(Le(head, 27, 3)) + 1);
    return {};
}

QSize BmpSides(const QByteArray& head)
{
    if (head.size() < 26)
        return {};
    const quint32 info = Le(head, 14, 4);
    if (info == 12) // the oldest header: unsigned 16-bit sides
        return Sides(Le(head, 18, 2), Le(head, 20, 2));
    if (info < 40)
        return {};
    const qint32 width = qint32(Le(head, 18, 4));
    const qint32 height = qint32(Le(head, 22, 4)); // negative: stored top down
    return Sides(width, height == std::numeric_limits<qint32>::min() ? 0 : std::abs(qint64(height)));
}

// The boxes of an AVIF file down to its item properties, where each "ispe"
// gives an image's sides. A file with a thumbnail or an alpha plane has
// more than one; the largest is the picture.
void AvifBoxes(QIODevice& device, qint64 from, qint64 to, int depth, QSize& largest)
{
    qint64 at = from;
    for (int n = 0; n < kMaxBoxes && at + 8 <= to; ++n) {
        const QByteArray box = ReadAt(device, at, 8);
        if (box.isEmpty())
            return;
        qint64 size = Be(box, 0, 4);
        const QByteArray type = box.mid(4, 4);
        qint64 body = at + 8;
        if (size == 1) {
            const QByteArray large = ReadAt(device, at + 8, 8);
            if (large.isEmpty())
                return;
            size = (qint64(Be(large, 0, 4)) << 32) | Be(large, 4, 4);
            body += 8;
        } else if (size == 0) {
            size = to - at; // to the end of its container
        }
        if (size < body - at || size > to - at)
            return;
        const qint64 end = at + size;
        if (type == "meta" && depth < kMaxBoxDepth) {
            AvifBoxes(device, body + 4, end, depth + 1, largest); // after its version and flags
        } else if ((type == "iprp" || type == "ipco") && depth < kMaxBoxDepth) {
            AvifBoxes(device, body, end, depth + 1, largest);
        } else if (type == "ispe") {
            const QByteArray sides = ReadAt(device, body + 4, 8);
            if (sides.size() == 8 && end >= body + 12) {
                const QSize found = Sides(Be(sides, 0, 4), Be(sides, 4, 4));
                if (found.isValid() && qint64(found.width()) * found.height() >
                                           qint64(largest.width()) * std::max(0, largest.height()))
                    largest = found;
            }
        }
        at = end;
    }
}

QSize AvifSides(QIODevice& device, const QByteArray& head)
{
    // A file type box naming an AVIF brand, major or compatible.
    const qint64 ftyp = Be(head, 0, 4);
    if (ftyp < 16 || ftyp > 4096)
        return {};
    const QByteArray brands = ReadAt(device, 8, ftyp - 8);
    bool avif = false;
    for (qsizetype i = 0; i + 4 <= brands.size(); i += 4) {
        const QByteArray brand = brands.mid(i, 4);
        avif = avif || brand == "avif" || brand == "avis";
    }
    if (!avif)
        return {};
    QSize largest(0, 0);
    AvifBoxes(device, 0, std::min<qint64>(device.size(), kMaxHeaderReach), 0, largest);
    return largest.isEmpty() ? QSize() : largest;
}

} // namespace

QSize PictureHeaderSize(QIODevice& device)
{
    if (!device.isOpen() || device.isSequential())
        return {};
    const QByteArray head = ReadAt(device, 0, std::min<qint64>(device.size(), 32));
    if (head.size() < 10)
        return {};
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return Sides(Le(head, 6, 2), Le(head, 8, 2));
    if (head.startsWith("\x89PNG\r\n\x1a\n")) {
        if (head.size() < 24 || head.mid(12, 4) != "IHDR")
            return {};
        return Sides(Be(head, 16, 4), Be(head, 20, 4));
    }
    if (quint8(head[0]) == 0xFF && quint8(head[1]) == 0xD8)
        return JpegSides(device);
    if (head.startsWith("RIFF") && head.mid(8, 4) == "WEBP")
        return WebpSides(head);
    if (head.startsWith("BM"))
        return BmpSides(head);
    if (head.size() >= 12 && head.mid(4, 4) == "ftyp")
        return AvifSides(device, head);
    return {};
}

QSize PictureHeaderSize(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return PictureHeaderSize(file);
}

} // namespace library
