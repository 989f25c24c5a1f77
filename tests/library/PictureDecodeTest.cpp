// The windows' picture decoding: WebP through Qt's image plugins, AVIF
// through libavif, both made while the test runs; sizes from the header,
// scaled decodes, orientation, and files that only look like pictures.
#include "app/library/PictureDecode.h"
#include "TestAvif.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using librarytest::MakeAvif;
using librarytest::MarkedPicture;

namespace {

// Gives each test a folder of its own for picture files, with helpers to write bytes, encode an
// image and compare colours. The folder and its files go when the test object is destroyed.
class PictureDecodeTest : public ::testing::Test {
protected:
    QString Write(const QString& name, const QByteArray& bytes)
    {
        // Writing a name again replaces the file, which the orientation test relies on when it
        // uses turned.avif for each row. The file is closed when the method returns, so the path
        // can be read at once.
        const QString path = m_Dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }
    static QByteArray Encode(const QImage& image, const char* format)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, format);
        // The best quality keeps the decoded colours within the margin that Near allows.
        writer.setQuality(100);
        EXPECT_TRUE(writer.write(image)) << writer.errorString().toStdString();
        return bytes;
    }
    // Colours within a small distance: lossy coding and YUV conversion shift them a little.
    static bool Near(QColor a, QColor b)
    {
        // Each channel is judged by itself, so a red of 30 matches 18 to 42. Alpha is not
        // compared.
        return std::abs(a.red() - b.red()) <= 12 && std::abs(a.green() - b.green()) <= 12 &&
               std::abs(a.blue() - b.blue()) <= 12;
    }

    QTemporaryDir m_Dir;
};

} // namespace

TEST_F(PictureDecodeTest, WebPAndAvifAreShownWithTheirSizesAndColours)
{
    ASSERT_TRUE(QImageReader::supportedImageFormats().contains("webp"))
        << "Qt's WebP plugin (qt6-image-formats-plugins) is not installed";
    const QColor colour(30, 110, 200);
    // The white mark covers the first 60 by 40 pixels, so (10, 10) lies inside it and (100, 70)
    // outside.
    const QImage picture = MarkedPicture(120, 80, colour);
    const QByteArray avif = MakeAvif(picture);
    ASSERT_FALSE(avif.isEmpty()) << "libavif has no encoder here";
    // One row holds AVIF bytes under a .jpg name: the content, not the ending, must decide how a
    // file is decoded.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"photo.webp", Encode(picture, "webp")},
        {"photo.avif", avif},
        {"avif-named-otherwise.jpg", avif},
        {"photo.png", Encode(picture, "png")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(QLatin1String(c.name), c.bytes);
        const library::PictureProbe probe = library::ProbePicture(path);
        EXPECT_TRUE(probe.readable);
        EXPECT_EQ(probe.size, QSize(120, 80));

        const QImage full = library::DecodePicture(path);
        // The test stops here on a wrong size, since the pixels read next might lie outside the
        // image.
        ASSERT_EQ(full.size(), QSize(120, 80));
        EXPECT_TRUE(Near(full.pixelColor(100, 70), colour)) << full.pixelColor(100, 70).name().toStdString();
        EXPECT_TRUE(Near(full.pixelColor(10, 10), Qt::white)) << "the marked quarter stays top left";

        // Half the size in both directions: the mark shrinks to 30 by 20, so (5, 5) is still white
        // and (50, 35) still coloured.
        const QImage thumb = library::DecodePicture(path, QSize(60, 40));
        ASSERT_EQ(thumb.size(), QSize(60, 40));
        EXPECT_TRUE(Near(thumb.pixelColor(50, 35), colour));
        EXPECT_TRUE(Near(thumb.pixelColor(5, 5), Qt::white));
    }
    // Both files were written by the loop above and stay until the test ends.
    EXPECT_TRUE(library::IsAvifFile(m_Dir.filePath(QStringLiteral("photo.avif"))));
    EXPECT_FALSE(library::IsAvifFile(m_Dir.filePath(QStringLiteral("photo.webp"))));
}

TEST_F(PictureDecodeTest, AvifOrientationIsApplied)
{
    const QImage picture = MarkedPicture(60, 40, QColor(200, 40, 40));
    // The stored picture is 60 by 40 with its mark in the first 30 by 20 pixels. One turn
    // anti-clockwise takes a point (x, y) to (y, 59 - x), so (5, 5) lands at (5, 54), inside the
    // mark near the listed (5, 55). A mirror of -1 stores none, 1 swaps left and right, 0 swaps
    // top and bottom.
    const struct {
        const char* label;
        int turns;
        int mirror;
        QSize shown;
        QPoint white; // a point inside the marked quarter once shown
        QPoint red;
    } cases[] = {
        {"as stored", 0, -1, {60, 40}, {5, 5}, {55, 35}},
        {"a quarter turn anti-clockwise", 1, -1, {40, 60}, {5, 55}, {35, 5}},
        {"half a turn", 2, -1, {60, 40}, {55, 35}, {5, 5}},
        {"three quarter turns", 3, -1, {40, 60}, {35, 5}, {5, 55}},
        {"left and right exchanged", 0, 1, {60, 40}, {55, 5}, {5, 35}},
        {"top and bottom exchanged", 0, 0, {60, 40}, {5, 35}, {55, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QByteArray avif = MakeAvif(picture, c.turns, c.mirror);
        ASSERT_FALSE(avif.isEmpty());
        const QString path = Write(QStringLiteral("turned.avif"), avif);
        // The probe must tell the size after turning, 40 by 60 for odd turns, so that it agrees
        // with the decoded image.
        EXPECT_EQ(library::ProbePicture(path).size, c.shown);
        const QImage image = library::DecodePicture(path);
        ASSERT_EQ(image.size(), c.shown);
        EXPECT_TRUE(Near(image.pixelColor(c.white), Qt::white));
        EXPECT_TRUE(Near(image.pixelColor(c.red), QColor(200, 40, 40)));
        // A scaled decode is scaled to the size as shown.
        EXPECT_EQ(library::DecodePicture(path, c.shown / 2).size(), c.shown / 2);
    }
}

TEST_F(PictureDecodeTest, FilesThatAreNoPicturesDecodeToNothing)
{
    const QByteArray avif = MakeAvif(MarkedPicture(40, 40, Qt::darkGreen));
    // Makes sure that the cuts at 32 and 40 bytes below really leave something out.
    ASSERT_GT(avif.size(), 64);
    // An AVIF head followed by nothing, or by noise.
    QByteArray noisy = avif.left(40);
    for (int i = 0; i < 400; ++i)
        noisy.append(char(i * 37));
    // The rows run from no bytes at all to a real picture cut in half, so decoding has to fail at
    // different depths.
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty.avif", QByteArray()},
        {"text.avif", "not a picture at all"},
        {"head-only.avif", avif.left(32)},
        {"cut-short.avif", avif.left(avif.size() / 2)},
        {"noise.avif", noisy},
        {"text.webp", "RIFF\x10\0\0\0WEBPVP8 garbage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = Write(QLatin1String(c.name), c.bytes);
        EXPECT_TRUE(library::DecodePicture(path).isNull());
        // The scaled decode is checked as well; a damaged file must not yield a picture merely
        // because a small one was asked for.
        EXPECT_TRUE(library::DecodePicture(path, QSize(10, 10)).isNull());
        // A file cut after its header still tells its size; only decoding finds the rest missing.
        if (QLatin1String(c.name) != QLatin1String("cut-short.avif")) {
            EXPECT_FALSE(library::ProbePicture(path).size.isValid());
        }
    }
    // A path with no file behaves like a damaged one when decoded, with a null image, and the
    // probe reports it as not readable.
    EXPECT_TRUE(library::DecodePicture(m_Dir.filePath(QStringLiteral("missing.avif"))).isNull());
    EXPECT_FALSE(library::ProbePicture(m_Dir.filePath(QStringLiteral("missing.avif"))).readable);
}
