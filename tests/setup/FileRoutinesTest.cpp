/*
 * Checks the routines that copy files, read version texts, create folders, delete files and write
 * shortcuts by running them and looking at what is left on disk. The copy tests share a fixture
 * that gives each one a fresh temporary folder and a cleared restart flag, and a recorder keeps
 * the progress values for comparison. One global flag turns this program's fchmod into a failing
 * one, so the test that raises it must lower it again. Shortcuts are read back with the platform's
 * own entry reader and Exec splitter, so writer and reader are held to the same rules.
 */
#include "setup/FileRoutines.h"
#include "PeImage.h"
#include "SetupFiles.h"
#include "SmallVolume.h"
#include "platform/DesktopEntry.h"
#include "platform/PeVersion.h"
#include "platform/System.h"

#include <QFileInfo>
#include <QProcess>

#include <QTemporaryDir>
#include <QTest>
#include <cstring>
#include <gtest/gtest.h>

#include <map>

#include <atomic>
#include <cerrno>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

// A volume that keeps no permissions (FAT) refuses every change of them.
// This program's own fchmod stands in for the system's, so the copy routine
// linked into it can be shown such a volume.
namespace {
// While this is true, calls to fchmod that resolve to this program fail, whichever test or library
// code makes them. It is atomic because a copy may change permissions from another thread.
std::atomic<bool> g_VolumeKeepsNoPermissions{false};
} // namespace

// The C linkage gives this function the same symbol as the C library's, which is what lets the
// linker bind the copy routine's calls to it. With C++ name mangling the real fchmod would be
// called and the flag would have no effect.
extern "C" int fchmod(int fd, mode_t mode)
{
    if (g_VolumeKeepsNoPermissions) {
        // Callers look at errno once they see -1, so the reason must be set before returning.
        errno = EPERM;
        return -1;
    }
    // The kernel is called directly, because a call to fchmod here would come back to this very
    // function and recurse without end. The syscall wrapper sets errno itself on failure.
    return int(::syscall(SYS_fchmod, fd, mode));
}

using setup::CopyFileWithProgress;
using setup::CopyResult;
using setup::CreateFolderPath;
using setup::DeleteFileQuietly;
using setup::GetFileVersionText;
using setup::GetShortPath;
using setup::GetSpecialFolder;
using setup::GetTempFolder;
using setup::ICopyProgress;
using setup::MakeShortcut;
using setup::ResetRestartNeeded;
using setup::RestartNeeded;
using setup::ShortcutFilePath;

using setuptest::Pattern;
using setuptest::PeImage;
using setuptest::ReadFile;
using setuptest::WriteFile;

namespace {

// Records what the copy routine shows on the two bars.
struct RecordingProgress : ICopyProgress {
    QList<int> file;
    QList<int> total;
    // Starts at -1, which no real maximum would be, so a 49 seen later must have come from the
    // copy routine. It holds the maximum of the last call.
    int fileMaximum = -1;
    void SetFileProgress(int value, int maximum) override
    {
        file << value;
        fileMaximum = maximum;
    }
    void SetTotalProgress(int value) override { total << value; }
};

class CopyFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the test framework skip the test body, so no test writes
        // to a folder that could not be made.
        ASSERT_TRUE(dir.isValid());
        // The restart flag belongs to the routines and not to the fixture, so it outlives a test.
        // Without this reset, a check that no restart is needed could fail because of an earlier
        // test.
        ResetRestartNeeded();
    }
    QString Path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
    QTemporaryDir dir;
};

class CopySizes : public CopyFileTest, public ::testing::WithParamInterface<qsizetype> {};

// Every size is copied whole, in 50 steps of the file bar, whether the bytes
// lie in the blocks, in the remainder or in both.
TEST_P(CopySizes, DestinationHoldsExactlyTheSourcesBytes)
{
    const QByteArray bytes = Pattern(GetParam());
    ASSERT_TRUE(WriteFile(Path("src"), bytes));
    RecordingProgress progress;
    EXPECT_EQ(CopyFileWithProgress(Path("src"), Path("dst"), 10, 60, &progress), CopyResult::Copied);
    EXPECT_EQ(ReadFile(Path("dst")), bytes);
    // Fifty values are expected for an empty file too: the bar runs from 0 to 49 whatever the
    // size.
    ASSERT_EQ(progress.file.size(), 50);
    EXPECT_EQ(progress.file.first(), 0);
    EXPECT_EQ(progress.file.last(), 49);
    EXPECT_EQ(progress.fileMaximum, 49);
    // The overall bar moves from the start by (end - start) / 50 per block.
    ASSERT_EQ(progress.total.size(), 50);
    EXPECT_EQ(progress.total.first(), 10);
    // For the range 10 to 60 each step is (60 - 10) / 50 = 1, so the value at index 25 is 10 + 25
    // = 35 and the last is 10 + 49 = 59. The end value 60 is not reported by the copy itself.
    EXPECT_EQ(progress.total[25], 35);
    EXPECT_EQ(progress.total.last(), 59);
    EXPECT_FALSE(RestartNeeded());
}

// Divided by 50, these sizes meet each case: 0 has no bytes, 30 and 49 are all remainder, 50 and
// 350 have none, 363 gives blocks of 7 with 13 left over, and 100003 gives blocks of 2000 with 3
// left over.
INSTANTIATE_TEST_SUITE_P(Sizes, CopySizes, ::testing::Values(0, 30, 49, 50, 50 * 7, 50 * 7 + 13, 100003));

TEST_F(CopyFileTest, OverALongerFileNoOldTailSurvives)
{
    // The old file is 4880 bytes longer than the new one. Overwriting it in place without cutting
    // it would leave those bytes behind, and the comparison with the whole pattern would fail.
    ASSERT_TRUE(WriteFile(Path("dst"), Pattern(5000, 'x')));
    ASSERT_TRUE(WriteFile(Path("src"), Pattern(120)));
    EXPECT_EQ(CopyFileWithProgress(Path("src"), Path("dst"), 0, 100), CopyResult::Copied);
    EXPECT_EQ(ReadFile(Path("dst")), Pattern(120));
}

TEST_F(CopyFileTest, ProgramsStayRunnable)
{
    ASSERT_TRUE(WriteFile(Path("src"), "#!/bin/sh\nexit 0\n"));
    // The execute bit is added to the permissions already there, so the source stays readable for
    // the copy.
    QFile::setPermissions(Path("src"), QFile::permissions(Path("src")) | QFile::ExeOwner);
    ASSERT_EQ(CopyFileWithProgress(Path("src"), Path("dst"), 0, 100), CopyResult::Copied);
    EXPECT_TRUE(QFileInfo(Path("dst")).isExecutable());
}

// Which destinations count as the file already installed.
struct SameRow {
    // Also serves as the test's name in the suite below, so it may hold only letters, digits and
    // underscores and must differ from row to row.
    const char* name;
    QByteArray source;
    QByteArray destination;
    CopyResult result;
};

// The test framework finds this by argument-dependent lookup, so it must stay in the namespace of
// SameRow. Without it a failing test would print the raw bytes of the row.
void PrintTo(const SameRow& row, std::ostream* os)
{
    *os << row.name;
}

class CopySameFile : public CopyFileTest, public ::testing::WithParamInterface<SameRow> {};

TEST_P(CopySameFile, SkippedOnlyWhenTheSame)
{
    const SameRow& row = GetParam();
    ASSERT_TRUE(WriteFile(Path("src"), row.source));
    ASSERT_TRUE(WriteFile(Path("dst"), row.destination));
    RecordingProgress progress;
    EXPECT_EQ(CopyFileWithProgress(Path("src"), Path("dst"), 0, 100, &progress), row.result);
    // A skipped copy shows in two ways: the destination keeps its own bytes, which differ from the
    // source's in the row SameVersionSameSize, and the file bar receives no value at all.
    if (row.result == CopyResult::Identical) {
        EXPECT_EQ(ReadFile(Path("dst")), row.destination) << "not rewritten";
        EXPECT_TRUE(progress.file.isEmpty());
    } else {
        EXPECT_EQ(ReadFile(Path("dst")), row.source);
    }
}

// Where both files carry a version, version and size decide and the bytes do not: "one" and "two"
// count as the same file. Without a version on both sides the bytes decide. The rows change one
// property at a time, so VersionAgainstNone uses a pattern of exactly the program's size to leave
// the version as the only thing that can tell them apart.
INSTANTIATE_TEST_SUITE_P(
    Rows, CopySameFile,
    ::testing::Values(
        SameRow{"NoVersionSameBytes", Pattern(300), Pattern(300), CopyResult::Identical},
        // An update without version text and of the same size must still be installed.
        SameRow{"NoVersionSameSizeOtherBytes", Pattern(300, 'a'), Pattern(300, 'b'), CopyResult::Copied},
        SameRow{"NoVersionOtherSize", Pattern(300), Pattern(301), CopyResult::Copied},
        SameRow{"SameVersionSameSize", PeImage(1, 2, 3, 4, false, "one"), PeImage(1, 2, 3, 4, false, "two"),
                CopyResult::Identical},
        SameRow{"SameVersionOtherSize", PeImage(1, 2, 3, 4, false, "one"),
                PeImage(1, 2, 3, 4, false, "three"), CopyResult::Copied},
        SameRow{"OtherVersionSameSize", PeImage(1, 2, 3, 5), PeImage(1, 2, 3, 4), CopyResult::Copied},
        SameRow{"VersionAgainstNone", PeImage(1, 2, 3, 4), Pattern(PeImage(1, 2, 3, 4).size()),
                CopyResult::Copied}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyFileTest, AVolumeThatKeepsNoPermissionsIsCopiedTo)
{
    ASSERT_TRUE(WriteFile(Path("src"), Pattern(777)));
    // Gives the source a permission worth carrying over, so the copy has a reason to change the
    // destination's.
    QFile::setPermissions(Path("src"), QFile::permissions(Path("src")) | QFile::ExeOwner);
    g_VolumeKeepsNoPermissions = true;
    QString failure;
    const CopyResult result = CopyFileWithProgress(Path("src"), Path("dst"), 0, 100, nullptr, &failure);
    // Lowered before the checks, so that neither they nor later tests meet a refusing fchmod.
    g_VolumeKeepsNoPermissions = false;
    EXPECT_EQ(result, CopyResult::Copied) << failure.toStdString();
    EXPECT_EQ(ReadFile(Path("dst")), Pattern(777));
}

// A copy that fails says why, in the system's words.
TEST_F(CopyFileTest, AFailedCopySaysWhy)
{
    ASSERT_TRUE(WriteFile(Path("src"), Pattern(10)));
    struct Row {
        const char* name;
        QString source;
        QString destination;
        QString says;
    };
    // Must exist before the rows run, since the last one needs a folder where the destination file
    // should go.
    QDir(dir.path()).mkdir("folder");
    // The system's words are taken from strerror and not written out, so the expected text matches
    // in whatever language the C library answers.
    const Row rows[] = {
        {"no source", Path("missing"), Path("dst"), Path("missing") + " is no file"},
        {"no folder for the destination", Path("src"), Path("no/such/dst"),
         "cannot write in " + Path("no/such") + ": " + QString::fromLocal8Bit(std::strerror(ENOENT))},
        {"a folder in the destination's place", Path("src"), Path("folder"), Path("folder") + " is a folder"},
    };
    for (const Row& row : rows) {
        // Declared inside the loop so that each row starts with an empty text and cannot pass on
        // the reason left by the row before.
        QString failure;
        EXPECT_EQ(CopyFileWithProgress(row.source, row.destination, 0, 100, nullptr, &failure),
                  CopyResult::Failed)
            << row.name;
        EXPECT_EQ(failure, row.says) << row.name;
    }
}

TEST_F(CopyFileTest, FailuresAreNotReportedAsCopies)
{
    ASSERT_TRUE(WriteFile(Path("src"), Pattern(10)));
    EXPECT_EQ(CopyFileWithProgress(Path("missing"), Path("dst"), 0, 100), CopyResult::Failed);
    // A missing source must be noticed before the destination is made, or an empty file would be
    // left in its place.
    EXPECT_FALSE(QFileInfo::exists(Path("dst")));
    // A destination in a folder that does not exist, or that is a folder.
    EXPECT_EQ(CopyFileWithProgress(Path("src"), Path("no/such/dst"), 0, 100), CopyResult::Failed);
    QDir(dir.path()).mkdir("folder");
    EXPECT_EQ(CopyFileWithProgress(Path("src"), Path("folder"), 0, 100), CopyResult::Failed);
    EXPECT_FALSE(RestartNeeded());
}

// A running program is replaced beside and renamed into place at once: the
// running copy goes on undisturbed, and no restart is needed.
TEST_F(CopyFileTest, RunningProgramIsReplacedAtOnce)
{
    // Linux refuses to open a running program's file for writing, so a copy of sleep, running from
    // the temporary folder, shows whether the routine avoids writing into the old file.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), Path("running")));
    QProcess running;
    running.start(Path("running"), {QStringLiteral("20")});
    ASSERT_TRUE(running.waitForStarted());
    const QByteArray update = Pattern(4000);
    ASSERT_TRUE(WriteFile(Path("src"), update));
    QFile::setPermissions(Path("src"), QFile::permissions(Path("src")) | QFile::ExeOwner);

    EXPECT_EQ(CopyFileWithProgress(Path("src"), Path("running"), 0, 100), CopyResult::Copied);
    EXPECT_FALSE(RestartNeeded());
    EXPECT_EQ(ReadFile(Path("running")), update);
    EXPECT_TRUE(QFileInfo(Path("running")).isExecutable());
    EXPECT_EQ(running.state(), QProcess::Running);
    // The two files are "src" and "running". Hidden files are listed too, because a temporary file
    // whose name begins with a dot would otherwise go unnoticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file left";
    running.kill();
    // Waits for the killed process to be gone before its QProcess object and the folder holding
    // its program are destroyed.
    running.waitForFinished();
}

// Whatever stops a copy part-way, the destination keeps its old bytes and
// no temporary file stays beside it.
TEST_F(CopyFileTest, AFailedCopyLeavesTheOldFile)
{
    // The sizes are chosen to fail: the old 100 KB and the new 200 KB together need 300 KB on a
    // volume of 256 KB, so a copy written beside the old file runs out of room. The new file alone
    // would have fitted, so an in-place overwrite would show up here.
    testsupport::SmallVolume volume(256 * 1024);
    SKIP_WITHOUT_SMALL_VOLUME(volume);
    const QString destination = volume.Path() + "/program";
    ASSERT_TRUE(WriteFile(destination, Pattern(100 * 1024, 'o')));
    ASSERT_TRUE(WriteFile(Path("src"), Pattern(200 * 1024, 'n')));
    EXPECT_EQ(CopyFileWithProgress(Path("src"), destination, 0, 100), CopyResult::Failed);
    EXPECT_EQ(ReadFile(destination), Pattern(100 * 1024, 'o'));
    EXPECT_EQ(QDir(volume.Path()).entryList(QDir::Files | QDir::Hidden), QStringList({"program"}));
}

// A link in the destination's place is replaced by the file; what it points
// at stays as it was.
TEST_F(CopyFileTest, ALinkIsReplacedNotWrittenThrough)
{
    ASSERT_TRUE(WriteFile(Path("precious"), "keep me"));
    ASSERT_TRUE(QFile::link(Path("precious"), Path("dst")));
    ASSERT_TRUE(WriteFile(Path("src"), "keep me")); // even the same bytes
    // If the routine compared through the link, it would find equal bytes, skip the copy and leave
    // the link standing. Copied is therefore the right answer even though the contents match.
    EXPECT_EQ(CopyFileWithProgress(Path("src"), Path("dst"), 0, 100), CopyResult::Copied);
    EXPECT_FALSE(QFileInfo(Path("dst")).isSymLink());
    EXPECT_EQ(ReadFile(Path("dst")), "keep me");
    ASSERT_TRUE(WriteFile(Path("src"), "new bytes"));
    // The first round left a plain file here, so it has to go before a link can take its place.
    // This round uses different bytes, which would show in "precious" if the copy wrote through
    // the link.
    QFile::remove(Path("dst"));
    ASSERT_TRUE(QFile::link(Path("precious"), Path("dst")));
    EXPECT_EQ(CopyFileWithProgress(Path("src"), Path("dst"), 0, 100), CopyResult::Copied);
    EXPECT_EQ(ReadFile(Path("precious")), "keep me");
    EXPECT_EQ(ReadFile(Path("dst")), "new bytes");

    // Quiet deletion takes a link as a link.
    ASSERT_TRUE(QFile::link(Path("precious"), Path("link")));
    DeleteFileQuietly(Path("link"));
    EXPECT_FALSE(QFileInfo(Path("link")).isSymLink());
    EXPECT_EQ(ReadFile(Path("precious")), "keep me");
}

struct VersionRow {
    const char* name;
    QByteArray image;
    // An empty text means that no version can be read from the image.
    const char* version;
};

void PrintTo(const VersionRow& row, std::ostream* os)
{
    *os << row.name;
}

class VersionTexts : public ::testing::TestWithParam<VersionRow> {};

TEST_P(VersionTexts, FromTheVersionResource)
{
    EXPECT_EQ(platform::PeFileVersionText(GetParam().image), QString::fromLatin1(GetParam().version));
}

// Takes the image by value and returns the changed copy, so each row damages its own. The offset
// must lie inside the image.
QByteArray Damaged(QByteArray image, int at, char byte)
{
    image[at] = byte;
    return image;
}

// The damaged rows each break one step of the way to the version. The resource directory starts at
// 0x200 with a 16-byte header, so 0x200 + 16 is the type of its first entry, changed from 16
// (version) to 3. Byte 0x200 + 22 is the third byte of that entry's offset, and 0x7F there moves
// it some eight million bytes on, past the end. 65535 is the largest value a version part can
// hold.
INSTANTIATE_TEST_SUITE_P(
    Rows, VersionTexts,
    ::testing::Values(
        VersionRow{"Pe32", PeImage(1, 2, 3, 4), "1.2.3.4"},
        VersionRow{"Pe32Plus", PeImage(10, 0, 65535, 7, true), "10.0.65535.7"},
        VersionRow{"NotAProgram", Pattern(2000), ""}, VersionRow{"Empty", QByteArray(), ""},
        VersionRow{"Truncated", PeImage(1, 2, 3, 4).left(0x260), ""},
        VersionRow{"NoPeSignature", Damaged(PeImage(1, 2, 3, 4), 0x40, 'X'), ""},
        VersionRow{"BadFixedInfoSignature", Damaged(PeImage(1, 2, 3, 4), 0x200 + 0x58 + 40, 0), ""},
        VersionRow{"NoVersionType", Damaged(PeImage(1, 2, 3, 4), 0x200 + 16, 3), ""},
        VersionRow{"DirectoryPointsOutside", Damaged(PeImage(1, 2, 3, 4), 0x200 + 22, 0x7F), ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileRoutines, VersionAndShortPathOfFiles)
{
    QTemporaryDir dir;
    const QString program = dir.filePath("tool.dll");
    ASSERT_TRUE(WriteFile(program, PeImage(5, 6, 7, 8)));
    EXPECT_EQ(GetFileVersionText(program), "5.6.7.8");
    EXPECT_EQ(GetFileVersionText(dir.filePath("missing.dll")), "");
    // There are no separate short names here: an existing path comes back unchanged, and a missing
    // one gives an empty text.
    EXPECT_EQ(GetShortPath(program), program);
    EXPECT_EQ(GetShortPath(dir.filePath("missing.dll")), "");
}

class CreateFolders : public ::testing::TestWithParam<const char*> {};

// Each path is created below a temporary folder where only "A" exists.
TEST_P(CreateFolders, EveryMissingFolderAlongThePath)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("A");
    const QString path = dir.path() + QLatin1Char('/') + QString::fromLatin1(GetParam());
    EXPECT_TRUE(CreateFolderPath(path));
    EXPECT_TRUE(QFileInfo(path).isDir());
    // The second call finds the whole path in place and must report success too, so callers need
    // not check for the folder first.
    EXPECT_TRUE(CreateFolderPath(path)) << "an existing folder";
}

// The paths range from nothing to create ("A") to a whole new chain ("X/Y/Z"), with a trailing
// separator and a name with blanks among them.
INSTANTIATE_TEST_SUITE_P(Paths, CreateFolders,
                         ::testing::Values("A", "A/B", "A/B/C", "A/B/C/", "X/Y/Z", "A/with space/und ü"));

TEST(FileRoutines, CreateFolderPathFailsWhereAFileIsInTheWay)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFile(dir.filePath("A/file"), "x"));
    EXPECT_FALSE(CreateFolderPath(dir.filePath("A/file/B/C")));
    // Something existing at the path is not enough: a plain file in the folder's place counts as a
    // failure.
    EXPECT_FALSE(CreateFolderPath(dir.filePath("A/file")));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("A/file/B")));
}

TEST(FileRoutines, DeleteFileQuietly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFile(dir.filePath("f"), "x"));
    DeleteFileQuietly(dir.filePath("f"));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("f")));
    DeleteFileQuietly(dir.filePath("f")); // already gone: nothing happens
    QDir(dir.path()).mkdir("d");
    // Only files are deleted; an empty folder, which could be removed just as easily, has to stay.
    DeleteFileQuietly(dir.filePath("d"));
    EXPECT_TRUE(QFileInfo(dir.filePath("d")).isDir());
}

// Turns the entry's list of pairs into a map, where the last of several equal keys wins. Looking
// up a missing key with [] inserts it with an empty text, so a test for absence has to use count.
std::map<QString, QString> EntryKeys(const QString& path)
{
    std::map<QString, QString> keys;
    for (const auto& [key, value] : platform::ReadDesktopEntry(path))
        keys[key] = value;
    return keys;
}

struct ShortcutNameRow {
    const char* path;
    const char* file;
    const char* type;
};

class ShortcutNames : public ::testing::TestWithParam<ShortcutNameRow> {};

TEST_P(ShortcutNames, DesktopEntryNamedAfterTheShortcut)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("tool");
    ASSERT_TRUE(WriteFile(target, "#!/bin/sh\n"));
    // The target is made executable because a file that is not is opened as a document, as a later
    // test shows, and would get another Exec line.
    QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner);
    const ShortcutNameRow& row = GetParam();
    ASSERT_TRUE(MakeShortcut(dir.filePath(row.path), "d", target, "", dir.path(), "", target, 1));
    const QString file = dir.filePath(row.file);
    // Callers use this function to find an entry again, so it must follow the same naming rule as
    // MakeShortcut.
    EXPECT_EQ(ShortcutFilePath(dir.filePath(row.path)), file);
    ASSERT_TRUE(QFileInfo::exists(file)) << row.file;
    EXPECT_EQ(EntryKeys(file)["Type"], QString::fromLatin1(row.type));
    // The target and one entry: nothing was also written under the name that was asked for, such
    // as "Tool.lnk".
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

// The endings ".lnk" and ".url" are dropped in either case, and ".url" alone makes the entry a
// link. Other endings belong to the name, so "Tool.exe" becomes "Tool.exe.desktop".
INSTANTIATE_TEST_SUITE_P(Rows, ShortcutNames,
                         ::testing::Values(ShortcutNameRow{"Tool", "Tool.desktop", "Application"},
                                           ShortcutNameRow{"Tool.lnk", "Tool.desktop", "Application"},
                                           ShortcutNameRow{"Tool.LNK", "Tool.desktop", "Application"},
                                           ShortcutNameRow{"Site.url", "Site.desktop", "Link"},
                                           ShortcutNameRow{"Site.URL", "Site.desktop", "Link"},
                                           ShortcutNameRow{"Tool Help", "Tool Help.desktop", "Application"},
                                           ShortcutNameRow{"Tool.exe", "Tool.exe.desktop", "Application"}));

TEST(FileRoutines, ShortcutCarriesEveryProperty)
{
    QTemporaryDir dir;
    // A path with blanks, quotes, "$" and "%" must run as it is, never through a shell.
    const QString folder = dir.filePath("My $HOME \"apps\" 100%");
    const QString target = folder + "/tool";
    ASSERT_TRUE(WriteFile(target, "#!/bin/sh\n"));
    QFile::setPermissions(target, QFile::permissions(target) | QFile::ExeOwner);
    ASSERT_TRUE(WriteFile(folder + "/tool.png", "png"));

    const QString shortcut = dir.filePath("Tool");
    ASSERT_TRUE(MakeShortcut(shortcut, "Collects\npictures", target, "--from \"a b\" c", folder, "Ctrl+Alt+T",
                             folder + "/tool.png,0", 3));
    auto keys = EntryKeys(ShortcutFilePath(shortcut));
    EXPECT_EQ(keys["Name"], "Tool");
    EXPECT_EQ(keys["Comment"], "Collects\npictures");
    // Splitting the line undoes the quoting, so this compares the arguments a launcher would see.
    // The quoted "a b" has to come back as one argument.
    EXPECT_EQ(platform::SplitDesktopExec(keys["Exec"]), QStringList({target, "--from", "a b", "c"}));
    EXPECT_EQ(keys["Path"], folder);
    EXPECT_EQ(keys["Icon"], folder + "/tool.png");
    EXPECT_EQ(keys["X-Tarnwell-Hotkey"], "Ctrl+Alt+T");
    EXPECT_EQ(keys["X-Tarnwell-WindowStyle"], "3");
    // The Icon key holds a plain path, so the index ",0" is cut off there. The text as given is
    // kept under a key of its own, as are the raw arguments below.
    EXPECT_EQ(keys["X-Tarnwell-IconLocation"], folder + "/tool.png,0");
    EXPECT_EQ(keys["X-Tarnwell-Arguments"], "--from \"a b\" c");
    EXPECT_TRUE(QFileInfo(ShortcutFilePath(shortcut)).isExecutable());

    // The written Exec line really starts the program with those arguments.
    const QString echo = folder + "/echo";
    // Prints each argument on its own line in brackets, so that "y z" arriving as two arguments
    // would look different.
    ASSERT_TRUE(WriteFile(echo, "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done\n"));
    QFile::setPermissions(echo, QFile::permissions(echo) | QFile::ExeOwner);
    ASSERT_TRUE(MakeShortcut(dir.filePath("Echo"), "", echo, "x \"y z\"", folder, "", echo, 1));
    const QStringList exec = platform::SplitDesktopExec(EntryKeys(dir.filePath("Echo.desktop"))["Exec"]);
    QProcess run;
    // Given a program and a list, QProcess starts it directly and no shell reads the blanks,
    // quotes or "$" in the path.
    run.start(exec.first(), exec.mid(1));
    ASSERT_TRUE(run.waitForFinished(5000));
    EXPECT_EQ(run.readAllStandardOutput(), "[x]\n[y z]\n");
}

TEST(FileRoutines, ShortcutToADocumentOpensItWithItsApplication)
{
    QTemporaryDir dir;
    ASSERT_TRUE(WriteFile(dir.filePath("Help.htm"), "<html></html>"));
    ASSERT_TRUE(MakeShortcut(dir.filePath("Help"), "Help for Tool", dir.filePath("Help.htm"), "", dir.path(),
                             "", dir.filePath("tool,1"), 1));
    auto keys = EntryKeys(dir.filePath("Help.desktop"));
    EXPECT_EQ(platform::SplitDesktopExec(keys["Exec"]), QStringList({"xdg-open", dir.filePath("Help.htm")}));
    // Uses count because keys["Icon"] would give an empty text both for a missing key and for an
    // empty one.
    EXPECT_EQ(keys.count("Icon"), 0u) << "a program is no icon file";

    ASSERT_TRUE(MakeShortcut(dir.filePath("Site.url"), "", "https://example.com/a b", "", "", "", "", 1));
    EXPECT_EQ(EntryKeys(dir.filePath("Site.desktop"))["URL"], "https://example.com/a b");
}

TEST(FileRoutines, ShortcutInAMissingFolderFails)
{
    QTemporaryDir dir;
    // The target exists, so the missing folder is what makes this fail: MakeShortcut does not
    // create folders on the way.
    EXPECT_FALSE(MakeShortcut(dir.filePath("no/such/Tool"), "", "/bin/true", "", "", "", "", 1));
}

TEST(FileRoutines, SpecialFolders)
{
    // The setup function gives folders without a closing separator and the platform one gives them
    // with it, so the slash is added before comparing. The number 5 below is not supported and
    // gives an empty text.
    EXPECT_EQ(GetSpecialFolder(0) + '/', platform::SpecialFolder(platform::SpecialFolderId::Desktop));
    EXPECT_EQ(GetSpecialFolder(2), platform::DataHome() + "/applications");
    EXPECT_EQ(GetSpecialFolder(38), QDir::homePath() + "/.local/opt");
    EXPECT_EQ(GetSpecialFolder(5), "");
    EXPECT_TRUE(GetTempFolder().endsWith('/'));
    // Every one lies in this test's private home.
    for (int csidl : {0, 2, 38})
        EXPECT_TRUE(GetSpecialFolder(csidl).startsWith(QDir::homePath() + '/')) << csidl;
}

} // namespace
