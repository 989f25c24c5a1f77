// The sizes picture headers give, read without decoding: for files of every
// format the reader knows, written by Qt's and libavif's encoders, it agrees
// with Qt's own readers; headers cut short, out of order or of other formats
// give no size.
#include "app/library/PictureHeader.h"
#include "../crawl/TestPictures.h"
#include "TestAvif.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// A quality of -1 leaves the choice to the encoder. A failed write is reported but does not stop
// the caller, which still gets whatever bytes there are.
QByteArray Encode(const QImage& image, const char* format, int quality = -1, bool progressive = false)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.setProgressiveScanWrite(progressive);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return buffer.data();
}

// QImage leaves new pixels unset, so the fill makes them defined. The colour is partly
// transparent, which matters only to formats with an alpha channel.
QImage Picture(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    image.fill(QColor(30, 120, 200, 180));
    return image;
}

QSize FromBytes(const QByteArray& bytes)
{
    // The data is set before the buffer is opened, because QBuffer ignores setData while it is
    // open.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return library::PictureHeaderSize(buffer);
}

// A JPEG with a segment of `size` bytes (an EXIF block, a colour profile)
// and some fill bytes before its frame header.
QByteArray WithSegmentBeforeTheFrame(const QByteArray& jpeg, int size)
{
    // FF E1 marks an application segment, which a reader has to skip by its length to reach the
    // frame header.
    QByteArray segment("\xFF\xE1", 2);
    // The length is big-endian and counts its own two bytes: for 60000 it is 60002, hex EA62,
    // written as EA then 62. Sixteen bits hold it, so `size` may be at most 65533.
    segment.append(char((size + 2) >> 8)).append(char((size + 2) & 0xFF));
    segment.append(QByteArray(size, 'x'));
    segment.append(QByteArray("\xFF\xFF\xFF", 3)); // fill bytes before the next marker
    // The segment goes in after the two-byte start marker. One of the three fill bytes is cut off
    // again, and the two left stand before the FF of the marker that follows.
    return jpeg.left(2) + segment.left(segment.size() - 1) + jpeg.mid(2);
}

} // namespace

TEST(PictureHeaderTest, EveryKnownFormatGivesTheSizeQtReads)
{
    const QImage photo = Picture(640, 480);
    // Apart from the 1 x 1 spacer the two sides differ in each row, so swapped sides show up.
    // Sides above 255 also test the byte order: 300 is hex 012C and would read as 11265 the wrong
    // way round.
    const struct {
        const char* label;
        QByteArray bytes;
        QSize size;
    } cases[] = {
        {"GIF spacer", crawltest::MakePicture("GIF", 1, 1), {1, 1}},
        {"GIF", crawltest::MakePicture("GIF", 300, 40), {300, 40}},
        {"PNG banner", Encode(Picture(300, 40), "PNG"), {300, 40}},
        {"PNG with alpha", Encode(Picture(17, 5000, QImage::Format_ARGB32), "PNG"), {17, 5000}},
        {"JPEG", Encode(photo, "JPEG", 80), {640, 480}},
        {"progressive JPEG", Encode(photo, "JPEG", 80, true), {640, 480}},
        {"JPEG with 60 KB before its frame",
         WithSegmentBeforeTheFrame(Encode(photo, "JPEG"), 60000),
         {640, 480}},
        {"BMP", Encode(Picture(123, 45), "BMP"), {123, 45}},
        {"WebP, lossy", Encode(Picture(321, 99), "WEBP", 80), {321, 99}},
        {"WebP, lossless", Encode(Picture(321, 99), "WEBP", 100), {321, 99}},
        {"WebP with alpha", Encode(Picture(64, 16, QImage::Format_ARGB32), "WEBP", 80), {64, 16}},
        {"AVIF", librarytest::MakeAvif(Picture(96, 40)), {96, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // An encoder that gave nothing ends the test here, so that it is not mistaken for a header
        // that could not be read.
        ASSERT_FALSE(c.bytes.isEmpty());
        EXPECT_EQ(FromBytes(c.bytes), c.size);
        QBuffer buffer;
        buffer.setData(c.bytes);
        QImageReader reader(&buffer);
        // Qt's own size is compared only if a plugin for the format is installed; without one the
        // expected size from the table has to do.
        if (reader.canRead()) {
            EXPECT_EQ(reader.size(), c.size) << "Qt's reader";
        }
    }

    // From a file too, and nothing for a missing one.
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("photo.php")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Encode(photo, "JPEG"));
    // Closing writes out what QFile still holds in its buffer, before the file is opened by name.
    file.close();
    EXPECT_EQ(library::PictureHeaderSize(file.fileName()), QSize(640, 480))
        << "the bytes decide, not the name";
    // A missing file gives the default QSize, which is -1 x -1 and invalid, rather than 0 x 0.
    EXPECT_EQ(library::PictureHeaderSize(dir.filePath(QStringLiteral("missing.jpg"))), QSize());
}

TEST(PictureHeaderTest, BrokenAndUnknownHeadersGiveNoSize)
{
    const QByteArray png = Encode(Picture(300, 40), "PNG");
    const QByteArray jpeg = Encode(Picture(64, 48), "JPEG");
    const QByteArray webp = Encode(Picture(32, 32), "WEBP", 80);
    QByteArray zeroWide = png;
    // A PNG has 8 bytes of signature, 4 of length and 4 of chunk name, so the width fills bytes 16
    // to 19.
    zeroWide.replace(16, 4, QByteArray(4, '\0'));
    // FF DA begins the scan data, after which no frame header can be looked for segment by
    // segment.
    QByteArray scanFirst = jpeg.left(2) + QByteArray("\xFF\xDA\x00\x02", 4) + jpeg.mid(2);
    // The length counts its own two bytes, so 1 is impossible, and skipping by it would lead
    // backwards into the length field.
    QByteArray badLength = jpeg.left(2) + QByteArray("\xFF\xE0\x00\x01", 4) + jpeg.mid(2);
    // Claims 65535 bytes where the data ends at once, so the skip must notice the end.
    QByteArray longSegment = jpeg.left(2) + QByteArray("\xFF\xE0\xFF\xFF", 4);
    QByteArray notMarker = jpeg.left(2) + QByteArray("\x12\x34", 2) + jpeg.mid(2);
    // FF may be repeated before a marker, so a reader that skips fill bytes must also stop when
    // the data runs out without a marker code.
    QByteArray onlyFill = jpeg.left(2) + QByteArray(100, '\xFF');
    QByteArray avifless = librarytest::MakeAvif(Picture(20, 20));
    // The 'ispe' box holds the sides of an AVIF item. Changing only its four-letter type keeps all
    // box lengths right, so the walk through the boxes still works but finds no sides.
    avifless.replace(avifless.indexOf("ispe"), 4, "xxxx");
    // Some cuts leave part of the answer in place: the first 20 bytes of the PNG hold the whole
    // width but not the height. Half a size must count as none.
    const struct {
        const char* label;
        QByteArray bytes;
    } cases[] = {
        {"nothing", QByteArray()},
        {"a few bytes", "GIF89"},
        {"GIF cut in its sides", "GIF89a\x01\x00\x01"},
        {"PNG cut before its sides", png.left(20)},
        {"PNG without IHDR first", png.left(12) + "IDAT" + png.mid(16)},
        {"PNG of width 0", zeroWide},
        {"JPEG cut after its start", jpeg.left(2)},
        {"JPEG cut in a segment", jpeg.left(30)},
        {"JPEG whose data comes before a frame", scanFirst},
        {"JPEG segment length below 2", badLength},
        {"JPEG segment running past the end", longSegment},
        {"JPEG with no marker after its start", notMarker},
        {"JPEG of fill bytes only", onlyFill},
        {"WebP cut", webp.left(27)},
        {"WebP of an unknown chunk", webp.left(12) + "VP9 " + webp.mid(16)},
        {"BMP cut", QByteArray("BM") + QByteArray(10, '\0')},
        {"AVIF without item sides", avifless},
        {"another ISO file", QByteArray("\x00\x00\x00\x14"
                                        "ftypmp42\x00\x00\x00\x00mp42",
                                        20) +
                                 QByteArray(64, '\0')},
        {"a ZIP archive", QByteArray("PK\x03\x04", 4) + QByteArray(200, 'z')},
        {"a web page", "<!DOCTYPE html><html><body>no picture</body></html>"},
        {"an SVG drawing", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1\" height=\"1\"/>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FromBytes(c.bytes), QSize()) << c.label;
}
