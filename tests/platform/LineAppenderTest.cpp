#include "platform/LineAppender.h"
#include "SmallVolume.h"
#include "TestFiles.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using testsupport::ReadAll;
using testsupport::WriteFile;

// What an append finds at the end of the file, and what the file holds after it.
TEST(LineAppender, ALineCutShortGoesAndOtherTextStays)
{
    const struct {
        const char* name;
        QByteArray before;
        QByteArray after;
    } cases[] = {
        {"missing file", "<none>", "new\r\n"},
        {"empty file", "", "new\r\n"},
        {"whole lines", "a\r\nb\r\n", "a\r\nb\r\nnew\r\n"},
        {"lines ended by LF", "a\nb\n", "a\nb\nnew\r\n"},
        {"a line cut short", "a\r\nhalf-a-li", "a\r\nnew\r\n"},
        {"a line cut before its LF", "a\r\nb\r", "a\r\nnew\r\n"},
        {"nothing but a fragment", "frag", "new\r\n"},
        {"lines ended by CR alone", "a\rb\rc", "a\rb\rc\r\nnew\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.txt"));
        if (c.before != "<none>")
            WriteFile(path, c.before);
        EXPECT_TRUE(platform::AppendLines(path, "new\r\n"));
        EXPECT_EQ(ReadAll(path), c.after);
    }
}

// On a full volume an append that does not fit leaves the file as it was.
TEST(LineAppender, AnAppendThatDoesNotFitIsTakenBack)
{
    testsupport::SmallVolume volume(256 * 1024);
    SKIP_WITHOUT_SMALL_VOLUME(volume);
    const QString path = volume.Path() + QStringLiteral("/list.txt");
    WriteFile(path, "first\r\n");
    ASSERT_TRUE(volume.FillLeaving(0));
    platform::LineAppender appender(path);
    ASSERT_TRUE(appender.Open());
    // Lines that fit in the file's last block go in whole.
    EXPECT_TRUE(appender.Append("second\r\n"));
    const QByteArray big = QByteArray(20000, 'x') + "\r\n";
    EXPECT_FALSE(appender.Append(big));
    EXPECT_TRUE(appender.DiskFull());
    EXPECT_EQ(appender.Size(), 15);
    appender.Close();
    EXPECT_EQ(ReadAll(path), QByteArray("first\r\nsecond\r\n"));

    volume.FreeFiller();
    EXPECT_TRUE(platform::AppendLines(path, big));
    EXPECT_EQ(ReadAll(path), "first\r\nsecond\r\n" + big);
}
