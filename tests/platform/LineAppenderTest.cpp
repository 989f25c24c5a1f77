#include "platform/LineAppender.h"
#include "SmallVolume.h"
#include "TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>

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

// Two programs appending to one file at the same time: every line of both
// arrives whole, each program's lines in their order, whether a program
// keeps the file open or opens it for every line (and so looks at its end,
// for a half line to drop, every time).
TEST(LineAppender, TwoProcessesAppendingAtOnceLoseNoLine)
{
    constexpr int kLines = 20000;
    const struct {
        const char* first;
        const char* second;
    } cases[] = {{"kept", "kept"}, {"each", "each"}, {"kept", "each"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " + " + c.second);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.txt"));
        const QString gate = dir.filePath(QStringLiteral("go"));
        WriteFile(path, "first\r\n");
        QProcess a, b;
        a.start(QStringLiteral(LINE_APPENDER_WORKER),
                {path, QStringLiteral("A"), QString::number(kLines), QLatin1String(c.first), gate});
        b.start(QStringLiteral(LINE_APPENDER_WORKER),
                {path, QStringLiteral("B"), QString::number(kLines), QLatin1String(c.second), gate});
        ASSERT_TRUE(a.waitForStarted() && b.waitForStarted());
        WriteFile(gate, "");
        ASSERT_TRUE(a.waitForFinished(120000) && b.waitForFinished(120000));
        EXPECT_EQ(a.exitCode(), 0);
        EXPECT_EQ(b.exitCode(), 0);

        const QByteArray bytes = ReadAll(path);
        ASSERT_TRUE(bytes.endsWith("\r\n"));
        const QList<QByteArray> lines = bytes.chopped(2).split('\n');
        ASSERT_FALSE(lines.isEmpty());
        EXPECT_EQ(lines.first(), "first\r");
        int next[2] = {0, 0};
        int wrong = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray& line = lines[i];
            const int who = line.startsWith("A-") ? 0 : line.startsWith("B-") ? 1 : -1;
            const int n = next[who < 0 ? 0 : who];
            const QByteArray expected = QByteArray(who == 1 ? "B-" : "A-") + QByteArray::number(n) + ' ' +
                                        QByteArray(n % 37, 'x') + (i + 1 < lines.size() ? "\r" : "");
            if (who < 0 || line != expected) {
                if (++wrong <= 3)
                    ADD_FAILURE() << "line " << i << ": " << line.toStdString();
                continue;
            }
            ++next[who];
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(next[0], kLines);
        EXPECT_EQ(next[1], kLines);
        EXPECT_EQ(lines.size(), 1 + 2 * kLines);
    }
}

// An appender keeps its file open between lines; what others do to the file
// meanwhile is taken into account at the next line.
TEST(LineAppender, AKeptFileFollowsItsNameAndWhatOthersWrote)
{
    const struct {
        const char* name;
        std::function<void(const QString& path)> meanwhile;
        QByteArray after;
        QByteArray elsewhere; // what "moved.txt" holds
    } cases[] = {
        {"nothing", [](const QString&) {}, "a\r\nb\r\n", "<missing>"},
        {"a save took the lines into its list",
         [](const QString& path) { platform::DropLinesThrough(path, platform::MarkJournal(path)); }, "b\r\n",
         "<missing>"},
        {"the file was removed", [](const QString& path) { QFile::remove(path); }, "b\r\n", "<missing>"},
        {"the file was moved away",
         [](const QString& path) {
             QFile::rename(path, QFileInfo(path).path() + QStringLiteral("/moved.txt"));
         },
         "b\r\n", "a\r\n"},
        {"another file was put in its place",
         [](const QString& path) {
             const QString other = QFileInfo(path).path() + QStringLiteral("/other.txt");
             WriteFile(other, "o\r\n");
             ::rename(QFile::encodeName(other).constData(), QFile::encodeName(path).constData());
         },
         "o\r\nb\r\n", "<missing>"},
        {"another writer appended a line",
         [](const QString& path) { EXPECT_TRUE(platform::AppendLines(path, "x\r\n")); }, "a\r\nx\r\nb\r\n",
         "<missing>"},
        {"another writer left a half line",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("half-a-li");
         },
         "a\r\nb\r\n", "<missing>"},
        {"another writer added lines ended by CR alone",
         [](const QString& path) {
             QFile file(path);
             ASSERT_TRUE(file.open(QIODevice::Append));
             file.write("p\rq");
         },
         "a\r\np\rq\r\nb\r\n", "<missing>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("list.txt"));
        platform::LineAppender appender(path);
        ASSERT_TRUE(appender.Append("a\r\n"));
        c.meanwhile(path);
        ASSERT_TRUE(appender.Append("b\r\n"));
        EXPECT_EQ(ReadAll(path), c.after);
        EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("moved.txt"))), c.elsewhere);
    }
}

// A journal's mark names its lines. A save marks the journal, then writes its
// list; lines noted meanwhile stay when the marked ones go, even when the
// journal ended in a half line at the mark that the next note dropped.
TEST(LineAppender, AJournalMarkNamesLinesThatARepairDoesNotMove)
{
    const struct {
        const char* name;
        QByteArray before;
        QByteArray noted; // appended between the mark and the drop
        QByteArray after;
    } cases[] = {
        {"no journal yet", "<none>", "page B\r\n", "page B\r\n"},
        {"whole lines", "a\r\nb\r\n", "page B\r\n", "page B\r\n"},
        {"nothing noted since", "a\r\nb\r\n", "", "<missing>"},
        {"a half line at the mark", "A line\r\nhal", "page B\r\n", "page B\r\n"},
        {"a half line and nothing noted since", "A line\r\nhal", "", "<missing>"},
        {"a line cut before its LF", "A line\r\nhalf\r", "page B\r\n", "page B\r\n"},
        {"lines ended by CR alone", "p\rq", "page B\r\n", "p\rq\r\npage B\r\n"},
        {"two lines noted", "A line\r\n", "B\r\nC\r\n", "B\r\nC\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.txt"));
        if (c.before != "<none>") {
            WriteFile(path, c.before);
        }
        const platform::JournalMark mark = platform::MarkJournal(path);
        if (!c.noted.isEmpty()) {
            EXPECT_TRUE(platform::AppendLines(path, c.noted));
        }
        platform::DropLinesThrough(path, mark);
        EXPECT_EQ(ReadAll(path), c.after);
    }
}
