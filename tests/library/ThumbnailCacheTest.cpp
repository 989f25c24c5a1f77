// The desktop's shared thumbnail cache: entry names from the file's URI,
// the keys an entry holds and the modes of its files, the size classes,
// stale, damaged and foreign entries, fail entries and entries following a
// moved picture.
#include "app/library/ThumbnailCache.h"
#include "TestAvif.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace library;

namespace {

// The mark is the top-left quarter with halves rounded down, 800 by 600 for 1600 by 1200. Pixel
// (0, 0) is therefore white and the opposite corner has the given colour.
QImage Picture(int width, int height, QColor colour = QColor(30, 140, 90))
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QPainter painter(&image);
    painter.fillRect(0, 0, width / 2, height / 2, Qt::white); // a mark that shows orientation
    return image;
}

int Mode(const QString& path)
{
    // Gives -1 when the file cannot be examined, so a missing file never passes as having the
    // expected mode. The mask drops the file type and keeps the permission bits with setuid,
    // setgid and sticky.
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// A file that cannot be opened gives the same empty bytes as an empty file.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns nothing because gtest's ASSERT macros need a void function; a failed open ends this
// helper, not the test that called it. Truncating matters when the new bytes are shorter than the
// old.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

QByteArray Text(const QByteArray& png, const QByteArray& key)
{
    // The first text with the key wins. A missing key and an empty value both give empty bytes, so
    // the tests compare with values that are not empty.
    for (const auto& [k, v] : PngTexts(png))
        if (k == key)
            return v;
    return {};
}

// Each test has a cache of its own under a folder of its own.
class ThumbnailCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_Dir.isValid());
        // Kept so that TearDown can put it back; the environment is shared by every test in the
        // process.
        m_OldCache = qgetenv("XDG_CACHE_HOME");
        // Must be set before any thumbnail call in the test, or entries would land in the cache of
        // the user who runs it.
        qputenv("XDG_CACHE_HOME", QFile::encodeName(m_Dir.filePath(QStringLiteral("cache"))));
        QDir().mkpath(m_Dir.filePath(QStringLiteral("pictures")));
    }
    // A variable that was unset comes back as empty, which ThumbnailRoot takes as no setting.
    void TearDown() override { qputenv("XDG_CACHE_HOME", m_OldCache); }

    // The path is returned even if saving failed; the failure is recorded and the test goes on.
    QString Save(const QString& name, const QImage& image, const char* format = "PNG")
    {
        const QString path = m_Dir.filePath(QStringLiteral("pictures/") + name);
        EXPECT_TRUE(image.save(path, format)) << name.toStdString();
        return path;
    }
    // Moves the file's modification time by `seconds`.
    static void Touch(const QString& path, int seconds)
    {
        // Opened for reading and writing because setting the time needs an open file and the
        // content must not be truncated.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        // The shift is relative to the file's present time. Entries record whole seconds, so a
        // rewrite within the same second could go unnoticed without it.
        const QDateTime was = QFileInfo(path).lastModified();
        ASSERT_TRUE(file.setFileTime(was.addSecs(seconds), QFileDevice::FileModificationTime));
    }

    QTemporaryDir m_Dir;
    QByteArray m_OldCache;
};

TEST_F(ThumbnailCacheTest, NamesComeFromTheFilesUriAndItsMd5)
{
    // The standard's own example.
    EXPECT_EQ(ThumbnailUri(QStringLiteral("/home/jens/photos/me.png")), "file:///home/jens/photos/me.png");
    EXPECT_EQ(ThumbnailFileName("file:///home/jens/photos/me.png"), "c6ee772d9e49320e97ec29a7eb5b1697.png");

    const struct {
        QString path;
        QByteArray uri;
    } cases[] = {
        {QStringLiteral("/tmp/a b#c%d.jpg"), "file:///tmp/a%20b%23c%25d.jpg"},
        {QStringLiteral("/tmp/Gr\u00fc\u00dfe.png"), "file:///tmp/Gr%C3%BC%C3%9Fe.png"},
        {QStringLiteral("/tmp/x/../y/./z.png"), "file:///tmp/y/z.png"},
        {QStringLiteral("/tmp/q?.png"), "file:///tmp/q%3F.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(ThumbnailUri(c.path), c.uri);
    }
    // A relative name is completed from the current folder before it is encoded.
    EXPECT_EQ(
        ThumbnailUri(QStringLiteral("relative.png")),
        QUrl::fromLocalFile(QDir::current().absoluteFilePath(QStringLiteral("relative.png"))).toEncoded());

    const QString root = m_Dir.filePath(QStringLiteral("cache/thumbnails"));
    EXPECT_EQ(ThumbnailRoot(), root);
    EXPECT_EQ(ThumbnailPath(QStringLiteral("/home/jens/photos/me.png"), ThumbnailSize::Normal),
              root + QStringLiteral("/normal/c6ee772d9e49320e97ec29a7eb5b1697.png"));
    EXPECT_EQ(ThumbnailPath(QStringLiteral("/home/jens/photos/me.png"), ThumbnailSize::Large),
              root + QStringLiteral("/large/c6ee772d9e49320e97ec29a7eb5b1697.png"));
    // The version is part of the folder, so a failure noted by one version does not keep another
    // from trying the picture.
    EXPECT_EQ(ThumbnailFailPath(QStringLiteral("/home/jens/photos/me.png")),
              root +
                  QStringLiteral("/fail/vollmark-" VOLLMARK_VERSION "/c6ee772d9e49320e97ec29a7eb5b1697.png"));

    // Without the variable, or with a relative one, the cache is under the home's .cache.
    for (const QByteArray& value : {QByteArray(), QByteArray("relative/cache")}) {
        // The root must follow the variable at each call, not keep the value it saw first.
        // TearDown undoes the change.
        qputenv("XDG_CACHE_HOME", value);
        EXPECT_EQ(ThumbnailRoot(), QDir::homePath() + QStringLiteral("/.cache/thumbnails"));
    }
}

TEST_F(ThumbnailCacheTest, AnEntryHoldsTheKeysAndModesOfTheStandard)
{
    const QString picture = Save(QStringLiteral("photo.jpg"), Picture(1600, 1200), "JPEG");
    // Only the difference from this count matters, so decodes made earlier in the process do no
    // harm.
    const int decodes = ThumbnailDecodes();
    const Thumbnail made = MakeThumbnail(picture, ThumbnailSize::Normal, QSize(1600, 1200));
    ASSERT_FALSE(made.image.isNull());
    EXPECT_FALSE(made.fromCache);
    // The longer side becomes 128, a factor of 0.08, and 1200 times 0.08 gives 96.
    EXPECT_EQ(made.image.size(), QSize(128, 96));
    EXPECT_EQ(made.natural, QSize(1600, 1200));
    EXPECT_EQ(ThumbnailDecodes(), decodes + 1);

    const QString entry = ThumbnailPath(picture, ThumbnailSize::Normal);
    const QByteArray png = ReadAll(entry);
    ASSERT_FALSE(png.isEmpty());
    EXPECT_EQ(Text(png, "Thumb::URI"), QUrl::fromLocalFile(picture).toEncoded());
    // The time is written as whole seconds since the epoch, in decimal digits.
    EXPECT_EQ(Text(png, "Thumb::MTime"),
              QByteArray::number(QFileInfo(picture).lastModified().toSecsSinceEpoch()));
    EXPECT_EQ(Text(png, "Thumb::Size"), QByteArray::number(QFileInfo(picture).size()));
    EXPECT_EQ(Text(png, "Thumb::Image::Width"), "1600");
    EXPECT_EQ(Text(png, "Thumb::Image::Height"), "1200");
    EXPECT_EQ(Text(png, "Software"), "Vollmark " VOLLMARK_VERSION);
    // Any PNG reader sees the same keys.
    const QImage read(entry, "PNG");
    EXPECT_EQ(read.text(QStringLiteral("Thumb::URI")).toLatin1(), QUrl::fromLocalFile(picture).toEncoded());
    EXPECT_EQ(read.size(), QSize(128, 96));

    // Entries are for their owner alone: read and write on the file, and full access on the
    // folders that lead to it.
    EXPECT_EQ(Mode(entry), 0600);
    for (const QString& folder : {ThumbnailRoot(), ThumbnailFolder(ThumbnailSize::Normal)})
        EXPECT_EQ(Mode(folder), 0700) << folder.toStdString();
    // Hidden files are listed too, so a temporary file with a leading dot would also show up.
    EXPECT_EQ(QDir(ThumbnailFolder(ThumbnailSize::Normal)).entryList(QDir::Files | QDir::Hidden),
              QStringList{QFileInfo(entry).fileName()})
        << "no temporary file is left";
    // Only the class that was asked for is written; a Normal request leaves no Large entry behind.
    EXPECT_FALSE(QFileInfo::exists(ThumbnailPath(picture, ThumbnailSize::Large)));

    // The second time the entry is read; the picture is not decoded again.
    const Thumbnail again = MakeThumbnail(picture, ThumbnailSize::Normal, QSize(1600, 1200));
    EXPECT_TRUE(again.fromCache);
    EXPECT_EQ(again.image.size(), QSize(128, 96));
    EXPECT_EQ(again.natural, QSize(1600, 1200));
    // Still one decode in total, the one from the first call.
    EXPECT_EQ(ThumbnailDecodes(), decodes + 1);
}

TEST_F(ThumbnailCacheTest, SizeClassesFitThePictureAndNeverEnlargeIt)
{
    // The longer side is brought down to 128 or 256 and the other follows, rounded down: 300 by
    // 900 in the Large class gives 300 * 256 / 900 = 85.3, so 85. Pictures that already fit, such
    // as 100 by 60, keep their size.
    const struct {
        QSize picture;
        ThumbnailSize size;
        QSize expected;
        bool headerKnown;
    } cases[] = {
        {{1000, 500}, ThumbnailSize::Normal, {128, 64}, true},
        {{1000, 500}, ThumbnailSize::Large, {256, 128}, true},
        {{300, 900}, ThumbnailSize::Large, {85, 256}, true},
        {{100, 60}, ThumbnailSize::Normal, {100, 60}, true},
        {{200, 100}, ThumbnailSize::Large, {200, 100}, true},
        {{1000, 500}, ThumbnailSize::Normal, {128, 64}, false}, // decoded whole, then made smaller
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(n);
        // Each row has a file name of its own, so no row can be answered from the entry of an
        // earlier one.
        const QString picture =
            Save(QStringLiteral("p%1.png").arg(n++), Picture(c.picture.width(), c.picture.height()));
        // An empty QSize stands for a size not known beforehand; the natural size must then come
        // from the decode.
        const Thumbnail made = MakeThumbnail(picture, c.size, c.headerKnown ? c.picture : QSize());
        EXPECT_EQ(made.image.size(), c.expected);
        EXPECT_EQ(made.natural, c.picture);
        // Reads back the entry that MakeThumbnail has just written, so the stored image is checked
        // as well as the returned one.
        EXPECT_EQ(LoadThumbnail(picture, c.size).image.size(), c.expected);
        // The white mark stays top left: the thumbnail is the picture as shown.
        EXPECT_EQ(made.image.pixelColor(0, 0), QColor(Qt::white));
        EXPECT_NE(made.image.pixelColor(made.image.width() - 1, made.image.height() - 1), QColor(Qt::white));
    }

    // The longer side decides the class: 128 still counts as Normal, 129 is already Large, and 60
    // by 256 is Large because of its height.
    const struct {
        QSize shown;
        ThumbnailSize size;
    } classes[] = {{{47, 35}, ThumbnailSize::Normal},
                   {{128, 128}, ThumbnailSize::Normal},
                   {{129, 20}, ThumbnailSize::Large},
                   {{60, 256}, ThumbnailSize::Large}};
    for (const auto& c : classes)
        EXPECT_EQ(ThumbnailSizeFor(c.shown), c.size) << c.shown.width() << "x" << c.shown.height();
}

TEST_F(ThumbnailCacheTest, AThumbnailHoldsThePictureAsItIsShown)
{
    // Stored lying down with a quarter turn to apply: shown upright.
    const QByteArray avif =
        librarytest::MakeAvif(librarytest::MarkedPicture(600, 400, QColor(200, 40, 40)), 1);
    ASSERT_FALSE(avif.isEmpty());
    const QString picture = m_Dir.filePath(QStringLiteral("pictures/turned.avif"));
    WriteAll(picture, avif);
    // The order matters: the first round decodes and writes the entry, the second must find it.
    // Both have to show the picture upright, so the turn must be applied exactly once.
    for (const bool cached : {false, true}) {
        SCOPED_TRACE(cached ? "from the cache" : "decoded");
        const Thumbnail thumbnail = MakeThumbnail(picture, ThumbnailSize::Large, QSize(400, 600));
        EXPECT_EQ(thumbnail.fromCache, cached);
        // Upright the picture is 400 by 600, and 400 * 256 / 600 = 170.7 is rounded down to 170.
        ASSERT_EQ(thumbnail.image.size(), QSize(170, 256));
        // After the turn the mark fills the lower left, about x below 85 and y from 128 on. This
        // point is well inside it and the next one well outside, away from edges blurred by
        // scaling.
        const QColor white = thumbnail.image.pixelColor(20, 235);
        const QColor red = thumbnail.image.pixelColor(150, 20);
        // Pure white would sum to 765; the margin leaves room for lossy coding.
        EXPECT_GT(white.red() + white.green() + white.blue(), 700) << "the mark ends bottom left";
        EXPECT_GT(red.red(), 170);
        EXPECT_LT(red.green(), 80);
    }
}

TEST_F(ThumbnailCacheTest, StaleDamagedAndForeignEntriesAreIgnoredAndReplaced)
{
    const QString other = Save(QStringLiteral("other.png"), Picture(300, 200, Qt::red));
    ASSERT_FALSE(MakeThumbnail(other, ThumbnailSize::Normal).image.isNull());
    // A valid entry, but its URI names other.png. Under another picture's entry name it must be
    // refused for that alone.
    const QByteArray otherEntry = ReadAll(ThumbnailPath(other, ThumbnailSize::Normal));

    // Each row starts from a good entry and spoils one thing, either the picture or the entry's
    // file.
    const struct {
        const char* name;
        std::function<void(const QString& picture, const QString& entry)> spoil;
    } cases[] = {
        {"the picture changed since", [](const QString& picture, const QString&) { Touch(picture, 10); }},
        {"the entry of another file",
         [&](const QString&, const QString& entry) { WriteAll(entry, otherEntry); }},
        {"another file size",
         [](const QString&, const QString& entry) {
             // The other texts stay right, so only the file size disagrees with the picture.
             WriteAll(entry, WithPngTexts(ReadAll(entry), {{"Thumb::Size", "12"}}));
         }},
        {"no modification time",
         [](const QString&, const QString& entry) {
             // The value is not a number, so the entry cannot be matched with the picture's time.
             WriteAll(entry, WithPngTexts(ReadAll(entry), {{"Thumb::MTime", "soon"}}));
         }},
        {"cut short", [](const QString&, const QString& entry) { WriteAll(entry, ReadAll(entry).left(60)); }},
        {"no PNG", [](const QString&, const QString& entry) { WriteAll(entry, "GIF89a not a thumbnail"); }},
        {"too large for its class",
         [](const QString& picture, const QString& entry) {
             // At 200 by 150 the image exceeds the 128 of the Normal class. URI and time are made
             // right so that nothing but the size can be the reason for refusing it.
             QByteArray png;
             QBuffer buffer(&png);
             buffer.open(QIODevice::WriteOnly);
             QImageWriter(&buffer, "png").write(Picture(200, 150));
             WriteAll(entry,
                      WithPngTexts(png, {{"Thumb::URI", ThumbnailUri(picture)},
                                         {"Thumb::MTime", QByteArray::number(ThumbnailMTime(picture))}}));
         }},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString picture = Save(QStringLiteral("s%1.png").arg(n++), Picture(400, 300));
        const QString entry = ThumbnailPath(picture, ThumbnailSize::Normal);
        ASSERT_FALSE(MakeThumbnail(picture, ThumbnailSize::Normal).image.isNull());
        // Shows that the entry was good before it is spoilt; otherwise the null image below would
        // prove nothing.
        ASSERT_TRUE(LoadThumbnail(picture, ThumbnailSize::Normal).fromCache);

        c.spoil(picture, entry);
        // Loading only refuses the bad entry. Making the thumbnail, below, is what decodes the
        // picture again and replaces the entry.
        EXPECT_TRUE(LoadThumbnail(picture, ThumbnailSize::Normal).image.isNull());
        const int decodes = ThumbnailDecodes();
        const Thumbnail made = MakeThumbnail(picture, ThumbnailSize::Normal);
        EXPECT_FALSE(made.fromCache);
        EXPECT_EQ(made.image.size(), QSize(128, 96));
        EXPECT_EQ(ThumbnailDecodes(), decodes + 1);
        EXPECT_TRUE(LoadThumbnail(picture, ThumbnailSize::Normal).fromCache) << "replaced by a valid entry";
    }
}

TEST_F(ThumbnailCacheTest, AnEntryWrittenByAnotherProgramIsUsed)
{
    // Written as other programs do: Qt's writer puts the long URI in a
    // compressed text chunk; only the required keys.
    const QString picture =
        Save(QStringLiteral("a-rather-long-name-so-the-uri-is-compressed.png"), Picture(500, 400));
    // Blue, while the picture itself is green, so the pixels tell whether this entry was used or a
    // new one made. 500 by 400 fits the class as 128 by 102.
    QImage thumbnail = Picture(128, 102, Qt::blue);
    thumbnail.setText(QStringLiteral("Thumb::URI"), QString::fromLatin1(ThumbnailUri(picture)));
    thumbnail.setText(QStringLiteral("Thumb::MTime"), QString::number(ThumbnailMTime(picture)));
    // Saving an image creates no folders, and no thumbnail call has made this one yet.
    ASSERT_TRUE(QDir().mkpath(ThumbnailFolder(ThumbnailSize::Normal)));
    ASSERT_TRUE(thumbnail.save(ThumbnailPath(picture, ThumbnailSize::Normal), "PNG"));

    const int decodes = ThumbnailDecodes();
    const Thumbnail found = MakeThumbnail(picture, ThumbnailSize::Normal, QSize(500, 400));
    EXPECT_TRUE(found.fromCache);
    EXPECT_EQ(found.image.size(), QSize(128, 102));
    EXPECT_EQ(found.image.pixelColor(127, 101), QColor(Qt::blue)) << "the other program's pixels";
    EXPECT_EQ(ThumbnailDecodes(), decodes);

    // Its compressed URI is read when the picture moves, so the entry moves too.
    const QString moved = m_Dir.filePath(QStringLiteral("pictures/moved.png"));
    // Taken before the rename, because the old path has no time to read afterwards. MoveThumbnails
    // gets it to tell whether the entry still matched the picture.
    const qint64 before = ThumbnailMTime(picture);
    ASSERT_TRUE(QFile::rename(picture, moved));
    MoveThumbnails(picture, moved, before);
    const Thumbnail after = LoadThumbnail(moved, ThumbnailSize::Normal);
    EXPECT_TRUE(after.fromCache);
    // The last pixel lies outside the white mark and is still blue, so the entry was moved and not
    // made anew from the green picture.
    EXPECT_EQ(after.image.pixelColor(127, 101), QColor(Qt::blue));
}

TEST_F(ThumbnailCacheTest, APictureThatCannotBeDecodedGetsAFailEntry)
{
    // A PNG header with nothing behind it: the header tells a size, the decode fails.
    const QString picture = m_Dir.filePath(QStringLiteral("pictures/broken.png"));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(Picture(300, 300));
    }
    // The signature and header chunk take 33 bytes, so 50 keeps the size readable and cuts into
    // what follows.
    WriteAll(picture, png.left(50));

    const int decodes = ThumbnailDecodes();
    const Thumbnail first = MakeThumbnail(picture, ThumbnailSize::Normal, QSize(300, 300));
    EXPECT_TRUE(first.failed);
    EXPECT_TRUE(first.image.isNull());
    EXPECT_EQ(ThumbnailDecodes(), decodes + 1);
    const QString fail = ThumbnailFailPath(picture);
    ASSERT_TRUE(QFileInfo::exists(fail));
    EXPECT_EQ(Text(ReadAll(fail), "Thumb::URI"), ThumbnailUri(picture));
    EXPECT_EQ(Mode(fail), 0600);
    EXPECT_EQ(Mode(ThumbnailFailFolder()), 0700);
    // The failure is noted in the fail folder only; nothing appears where a usable thumbnail would
    // be looked for.
    EXPECT_FALSE(QFileInfo::exists(ThumbnailPath(picture, ThumbnailSize::Normal)));

    EXPECT_TRUE(MakeThumbnail(picture, ThumbnailSize::Normal, QSize(300, 300)).failed);
    EXPECT_EQ(ThumbnailDecodes(), decodes + 1) << "not tried again while the file is unchanged";

    // Mended: the fail entry no longer counts.
    WriteAll(picture, png);
    // The file may have been rewritten within the same second as before. The shift makes its time
    // differ from the one in the fail entry.
    Touch(picture, 10);
    const Thumbnail mended = MakeThumbnail(picture, ThumbnailSize::Normal, QSize(300, 300));
    EXPECT_FALSE(mended.failed);
    EXPECT_EQ(mended.image.size(), QSize(128, 128));
    // One decode for the failure and one for the mended file; the call in between made none.
    EXPECT_EQ(ThumbnailDecodes(), decodes + 2);

    // A missing file gets no fail entry.
    const QString missing = m_Dir.filePath(QStringLiteral("pictures/missing.png"));
    EXPECT_TRUE(MakeThumbnail(missing, ThumbnailSize::Normal).failed);
    EXPECT_FALSE(QFileInfo::exists(ThumbnailFailPath(missing)));
}

TEST_F(ThumbnailCacheTest, NoThumbnailIsMadeOfTheCachesOwnFiles)
{
    // Made by hand, since no thumbnail has been written in this test that would have created it.
    ASSERT_TRUE(QDir().mkpath(ThumbnailFolder(ThumbnailSize::Large)));
    const QString inside = ThumbnailFolder(ThumbnailSize::Large) + QStringLiteral("/x.png");
    ASSERT_TRUE(Picture(300, 300).save(inside));
    EXPECT_TRUE(InThumbnailFolders(inside));
    EXPECT_FALSE(InThumbnailFolders(m_Dir.filePath(QStringLiteral("pictures/x.png"))));
    // This folder's name merely begins like the cache's, so comparing the start of the path is not
    // enough; the match must end at a folder boundary.
    EXPECT_FALSE(InThumbnailFolders(m_Dir.filePath(QStringLiteral("cache/thumbnails-not/x.png"))));

    const Thumbnail made = MakeThumbnail(inside, ThumbnailSize::Normal);
    EXPECT_EQ(made.image.size(), QSize(128, 128)) << "shown all the same";
    // The thumbnail was returned without an entry, or browsing the cache would keep filling it
    // with thumbnails of thumbnails.
    EXPECT_FALSE(QFileInfo::exists(ThumbnailPath(inside, ThumbnailSize::Normal)));
}

TEST_F(ThumbnailCacheTest, EntriesFollowAMovedPicture)
{
    QDir().mkpath(m_Dir.filePath(QStringLiteral("filed")));
    const struct {
        const char* name;
        int stale;     // the entry's file was changed after the entry was made
        int copied;    // a copy between volumes gave the moved file another time
        bool occupied; // an entry of an earlier file under the new name
    } cases[] = {{"a rename", 0, 0, false},
                 {"a copy with a new time", 0, 30, false},
                 {"over an older file's entry", 0, 0, true},
                 {"a stale entry is dropped", 10, 0, false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString from = Save(QStringLiteral("m%1.png").arg(n), Picture(640, 480));
        const QString to = m_Dir.filePath(QStringLiteral("filed/renamed %1.png").arg(n++));
        for (ThumbnailSize size : {ThumbnailSize::Normal, ThumbnailSize::Large})
            ASSERT_FALSE(MakeThumbnail(from, size, QSize(640, 480)).image.isNull());
        // Leaves an entry under the new name whose picture is gone. The red file is removed
        // because QFile::rename does not overwrite, while its entry stays and has to be replaced
        // by the moved one.
        if (c.occupied) {
            ASSERT_TRUE(Picture(100, 100, Qt::red).save(to));
            ASSERT_FALSE(MakeThumbnail(to, ThumbnailSize::Normal).image.isNull());
            QFile::remove(to);
        }
        if (c.stale)
            Touch(from, c.stale);
        // Read after the first shift and before the second. In the stale row it is 10 seconds past
        // the time in the entry, so the entry is dropped. In the copied row it equals the entry's
        // time, so the entry is kept and must take on the new file's time.
        const qint64 before = ThumbnailMTime(from);
        ASSERT_TRUE(QFile::rename(from, to));
        if (c.copied)
            Touch(to, c.copied);

        MoveThumbnails(from, to, before);
        // Counted from after the move so that the loads below are shown to work from the entries,
        // without touching the picture.
        const int decodes = ThumbnailDecodes();
        for (ThumbnailSize size : {ThumbnailSize::Normal, ThumbnailSize::Large}) {
            SCOPED_TRACE(int(size));
            EXPECT_FALSE(QFileInfo::exists(ThumbnailPath(from, size))) << "the old name's entry is gone";
            const Thumbnail moved = LoadThumbnail(to, size);
            if (c.stale) {
                EXPECT_TRUE(moved.image.isNull());
                EXPECT_FALSE(QFileInfo::exists(ThumbnailPath(to, size)));
                continue;
            }
            ASSERT_TRUE(moved.fromCache);
            // The picture is wider than high, so its width fills the class, 128 or 256. The
            // earlier file's entry was only 100 wide and would fail here.
            EXPECT_EQ(moved.image.width(), ThumbnailSide(size));
            EXPECT_EQ(moved.natural, QSize(640, 480));
            const QByteArray png = ReadAll(ThumbnailPath(to, size));
            EXPECT_EQ(Text(png, "Thumb::URI"), ThumbnailUri(to));
            EXPECT_EQ(Text(png, "Thumb::MTime"), QByteArray::number(ThumbnailMTime(to)));
            // Rewriting the texts must not loosen the mode that the entry had when it was made.
            EXPECT_EQ(Mode(ThumbnailPath(to, size)), 0600);
            EXPECT_EQ(QImage(ThumbnailPath(to, size)).text(QStringLiteral("Thumb::URI")).toLatin1(),
                      ThumbnailUri(to))
                << "readable by any PNG reader";
        }
        EXPECT_EQ(ThumbnailDecodes(), decodes);
    }

    // A deleted picture's entries go.
    const QString gone = Save(QStringLiteral("gone.png"), Picture(300, 200));
    MakeThumbnail(gone, ThumbnailSize::Normal);
    // Goes by the path alone: the picture file itself still exists here, yet its entry has to go.
    ForgetThumbnails(gone);
    EXPECT_FALSE(QFileInfo::exists(ThumbnailPath(gone, ThumbnailSize::Normal)));
}

TEST_F(ThumbnailCacheTest, TextChunksAreReplacedWholeWithValidChecksums)
{
    QImage image = Picture(20, 10);
    image.setText(QStringLiteral("Thumb::URI"),
                  QStringLiteral("file:///a/rather/long/uri/that/is/compressed/by/qt.png"));
    // A key that the rewrite does not name, to show that other texts survive.
    image.setText(QStringLiteral("Keep"), QStringLiteral("kept"));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(image);
    }
    // Thumb::URI is there already and gets replaced; Thumb::MTime is not and gets added.
    const QByteArray changed = WithPngTexts(png, {{"Thumb::URI", "file:///new.png"}, {"Thumb::MTime", "7"}});
    ASSERT_FALSE(changed.isEmpty());
    QImage read;
    ASSERT_TRUE(read.loadFromData(changed, "PNG"));
    // libpng drops a text chunk whose checksum is wrong, so finding the texts also shows that the
    // checksums were written correctly.
    EXPECT_EQ(read.text(QStringLiteral("Thumb::URI")), QStringLiteral("file:///new.png"));
    EXPECT_EQ(read.text(QStringLiteral("Thumb::MTime")), QStringLiteral("7"));
    EXPECT_EQ(read.text(QStringLiteral("Keep")), QStringLiteral("kept"));
    // Brought to one format first, as a PNG may load in another than it was saved from. The
    // comparison covers size and pixels, not the texts.
    EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), image.convertToFormat(QImage::Format_RGB32));
    // The keyword of a text chunk is stored uncompressed even when its value is not, so counting
    // the raw bytes finds leftover chunks of either kind.
    EXPECT_EQ(changed.count("Thumb::URI"), 1) << "the old compressed chunk is gone";

    // Every kind of text chunk is read: tEXt, zTXt (long) and iTXt (beyond
    // Latin-1; compressed when long).
    const QString longText = QStringLiteral("file:///a/rather/long/uri/that/is/compressed/by/qt.png");
    const QString international = QStringLiteral("\u0424\u043e\u0442\u043e");
    // 48 characters of Cyrillic, long enough to be compressed and impossible to store as Latin-1.
    const QString longInternational = international.repeated(12);
    image.setText(QStringLiteral("Long"), longText);
    image.setText(QStringLiteral("International"), international);
    image.setText(QStringLiteral("LongInternational"), longInternational);
    QByteArray all;
    {
        QBuffer buffer(&all);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter(&buffer, "png").write(image);
    }
    const QList<QPair<QByteArray, QByteArray>> texts = PngTexts(all);
    // Values are compared as bytes: Latin-1 for the plain kinds and UTF-8 for the international
    // one, after any decompression.
    const QList<QPair<QByteArray, QByteArray>> expected = {{"Thumb::URI", longText.toLatin1()},
                                                           {"Keep", "kept"},
                                                           {"Long", longText.toLatin1()},
                                                           {"International", international.toUtf8()},
                                                           {"LongInternational", longInternational.toUtf8()}};
    for (const auto& [key, value] : expected) {
        SCOPED_TRACE(key.toStdString());
        EXPECT_EQ(Text(all, key), value);
    }

    // No bytes, a wrong signature, and a PNG cut 7 bytes after its header chunk. Each gives an
    // empty result rather than a partly rewritten file, so callers can test for emptiness.
    for (const QByteArray& bad : {QByteArray(), QByteArray("not a png"), png.left(40)})
        EXPECT_TRUE(WithPngTexts(bad, {{"Thumb::URI", "x"}}).isEmpty());
}

} // namespace
