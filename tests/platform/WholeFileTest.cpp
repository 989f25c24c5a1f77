#include "platform/WholeFile.h"
#include "SmallVolume.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <dlfcn.h>

using platform::WholeFileWriter;
using testsupport::ReadAll;
using testsupport::WriteFile;

namespace {

// Everything in the folder but the named files: left-over temporary files.
QStringList Strays(const QString& folder, const QStringList& expected)
{
    QStringList strays;
    // QDir leaves out hidden and system entries unless asked, and a temporary file whose name
    // starts with a dot would go unnoticed.
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System))
        if (!expected.contains(name))
            strays << name;
    return strays;
}

// Calls of umask() while they are watched: the umask belongs to the whole
// process, so a writer that changes it even for a moment changes the mode
// of files other threads create meanwhile.
std::atomic<bool> g_WatchUmask{false};
std::atomic<int> g_UmaskCalls{0};

// Sets the umask for the lifetime of the object.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : m_Old(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_Old); }

private:
    mode_t m_Old;
};

} // namespace

extern "C" mode_t umask(mode_t mask) noexcept
{
    static const auto system = reinterpret_cast<mode_t (*)(mode_t)>(::dlsym(RTLD_NEXT, "umask"));
    if (g_WatchUmask)
        ++g_UmaskCalls;
    return system(mask);
}

namespace {

// lstat looks at a link itself and not at its target. The mask drops the file type and keeps the
// permission bits with setuid, setgid and sticky; a failed call gives 0.
unsigned ModeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

} // namespace

TEST(WholeFile, WritesNewAndReplacesOldInPieces)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("list.txt");
    ASSERT_TRUE(platform::WriteWholeFile(path, "first"));
    EXPECT_EQ(ReadAll(path), "first");

    ::chmod(QFile::encodeName(path).constData(), 0640);
    WholeFileWriter writer(path);
    ASSERT_TRUE(writer.Open());
    QByteArray expected;
    // Pieces below, at and above the writer's buffer size.
    for (qsizetype size : {qsizetype(1), qsizetype(1000), qsizetype(256 * 1024), qsizetype(700 * 1024)}) {
        // The letter comes from the size: 1 gives 'b', 1000 % 26 = 12 gives 'm' and 716800 % 26 =
        // 6 gives 'g', so a lost or misplaced piece shows in the content.
        const QByteArray piece(size, char('a' + size % 26));
        ASSERT_TRUE(writer.Write(piece));
        expected += piece;
    }
    EXPECT_EQ(ReadAll(path), "first") << "nothing reaches the target before the commit";
    ASSERT_TRUE(writer.Commit()) << writer.ErrorString().toStdString();
    EXPECT_EQ(ReadAll(path), expected);
    EXPECT_EQ(ModeOf(path), 0640u) << "an existing file keeps its permissions";
    EXPECT_EQ(Strays(dir.path(), {"list.txt"}), QStringList());
}

TEST(WholeFile, DiscardedOrFailedWritesLeaveTheTargetAlone)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("keep.txt");
    WriteFile(path, "old");
    {
        WholeFileWriter writer(path);
        ASSERT_TRUE(writer.Open());
        ASSERT_TRUE(writer.Write("new"));
        // Going out of scope without a commit discards.
    }
    EXPECT_EQ(ReadAll(path), "old");
    EXPECT_EQ(Strays(dir.path(), {"keep.txt"}), QStringList());

    WholeFileWriter nowhere(dir.filePath("no/such/folder/file.txt"));
    // The target's folder is missing and is not made. After a failed Open, Write and Commit fail
    // too, and the error text must not be taken for a full disk.
    EXPECT_FALSE(nowhere.Open());
    EXPECT_FALSE(nowhere.Write("x"));
    EXPECT_FALSE(nowhere.Commit());
    EXPECT_FALSE(nowhere.ErrorString().isEmpty());
    EXPECT_FALSE(nowhere.DiskFull());
}

TEST(WholeFile, ReplacesALinkInsteadOfWritingThroughIt)
{
    QTemporaryDir dir;
    const QString victim = dir.filePath("victim.txt");
    WriteFile(victim, "the user's own file");
    const QString link = dir.filePath("help.htm");
    ASSERT_TRUE(QFile::link(victim, link));

    // The file takes the place of the link under that name. Writing through the link would
    // overwrite the file it points to.
    ASSERT_TRUE(platform::WriteWholeFile(link, "help page"));
    EXPECT_EQ(ReadAll(victim), "the user's own file");
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(link), "help page");
}

TEST(WholeFile, AFullVolumeKeepsTheOldFileAndSaysDiskFull)
{
    testsupport::SmallVolume volume(256 * 1024);
    SKIP_WITHOUT_SMALL_VOLUME(volume);
    const QString path = volume.Path() + QStringLiteral("/TreeView.List");
    WriteFile(path, QByteArray(925, 'T'));

    // No room at all, room for part of the file, and a small file (the case
    // where QSaveFile reported success after an empty flush).
    struct Case {
        // leave is the number of bytes kept free on the volume, size the length of the new
        // content. In the second case 8192 of 65536 bytes fit, so the write breaks off part way.
        const char* label;
        qint64 leave;
        qsizetype size;
    } cases[] = {
        {"no room", 0, 2000},
        {"room for part", 8192, 64 * 1024},
        {"small file", 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(volume.FillLeaving(c.leave));
        QString error;
        bool diskFull = false;
        EXPECT_FALSE(platform::WriteWholeFile(path, QByteArray(c.size, 'n'),
                                              WholeFileWriter::Durability::Sync, &error, &diskFull));
        EXPECT_TRUE(diskFull) << error.toStdString();
        EXPECT_EQ(ReadAll(path), QByteArray(925, 'T'));
        // filler is the file that takes up the volume's space, so it is expected here; a
        // half-written temporary file is not.
        EXPECT_EQ(Strays(volume.Path(), {"TreeView.List", "filler"}), QStringList());
        // Gives the space back so that the next round can set its own amount of room.
        volume.FreeFiller();
    }
    // With room again the same write succeeds.
    EXPECT_TRUE(platform::WriteWholeFile(path, QByteArray(100, 'n')));
    EXPECT_EQ(ReadAll(path), QByteArray(100, 'n'));
}

// A new file gets the mode asked for less the user's umask, as open() gives
// it, and the writer never touches the umask on the way.
TEST(WholeFile, NewFilesGetTheirModeLessTheUmaskWhichIsLeftAlone)
{
    QTemporaryDir dir;
    const struct {
        mode_t umask;
        int asked; // -1: the writer's default
        unsigned expected;
    } cases[] = {
        {022, -1, 0644},   {077, -1, 0600},   {002, -1, 0664},
        {022, 0755, 0755}, {077, 0755, 0700}, {077, 0600, 0600},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("umask %1, mode %2").arg(c.umask, 3, 8).arg(c.asked, 0, 8).toStdString());
        const QString path = dir.filePath(QStringLiteral("new%1.txt").arg(n++));
        ScopedUmask mask(c.umask);
        g_UmaskCalls = 0;
        g_WatchUmask = true;
        WholeFileWriter writer(path);
        if (c.asked >= 0)
            writer.SetNewFileMode(unsigned(c.asked));
        const bool written = writer.Open() && writer.Write("text") && writer.Commit();
        g_WatchUmask = false;
        ASSERT_TRUE(written) << writer.ErrorString().toStdString();
        EXPECT_EQ(ModeOf(path), c.expected);
        EXPECT_EQ(g_UmaskCalls, 0) << "the process's umask was changed";
    }
}
