/*
 * Checks how paths in an uninstall log are rewritten from the temporary folder of the setup to the
 * places where the files were installed. The table rows pass log text, a file list and the target
 * folders straight to FixUninstallLog and compare the bytes that come back. The last test puts
 * logs on disk and lets FixUninstallLogs choose which files of a folder to rewrite. Both parts
 * share the constant file list and folders below.
 */
#include "setup/UninstallLog.h"
#include "SetupFiles.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using setup::FixUninstallLog;
using setup::FixUninstallLogs;
using setup::InstalledFolders;
using setup::SetupFileEntry;

namespace {

// The kind decides the target folder. DOC has none here, so Notes.txt is listed and its path still
// stays as it was.
const QList<SetupFileEntry> kFiles = {{"LOCAL", "Vollmark.exe"}, {"SYSTEM", "shared.dll"},
                                      {"LOCALHELP", "Help.htm"}, {"START", "Read me.txt"},
                                      {"DOC", "Notes.txt"},      {"LOCAL", "Data.datafile"}};
// In order: the folders for SYSTEM, LOCAL, LOCALHELP and START files. Each ends with a separator
// because the file name follows it directly.
const InstalledFolders kFolders{"/sys/", "/opt/V/", "/opt/V/help/", "/menu/V/"};

struct LogRow {
    const char* name;
    const char* log;
    const char* fixed;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of LogRow.
// Failures then show the row's name instead of its raw contents.
void PrintTo(const LogRow& row, std::ostream* os)
{
    *os << row.name;
}

class UninstallLogs : public ::testing::TestWithParam<LogRow> {};

TEST_P(UninstallLogs, FolderPartsPointAtTheInstalledPlaces)
{
    EXPECT_EQ(FixUninstallLog(QByteArray(GetParam().log), kFiles, kFolders), QByteArray(GetParam().fixed));
}

// The "\x01" literal stands apart because a hex escape takes in every hex digit after it, and the
// C of the drive is one. In the row with the cut name, Data.datafile and Data.datXYZ both shorten
// to Data.dat and match, and the XYZ stays in the log.
INSTANTIATE_TEST_SUITE_P(
    Rows, UninstallLogs,
    ::testing::Values(
        LogRow{"Local",
               "\x01"
               "C:\\Temp\\is-1.tmp\\..\\Vollmark.exe\x02",
               "\x01/opt/V/Vollmark.exe\x02"},
        LogRow{"System", "D:\\x\\y.tmp\\..\\shared.dll", "/sys/shared.dll"},
        LogRow{"Help", "C:\\a.tmp\\..\\Help.htm", "/opt/V/help/Help.htm"},
        LogRow{"Start", "C:\\a.tmp\\..\\Read me.txt", "/menu/V/Read me.txt"},
        LogRow{"OtherKindUnchanged", "C:\\a.tmp\\..\\Notes.txt", "C:\\a.tmp\\..\\Notes.txt"},
        LogRow{"UnlistedUnchanged", "C:\\a.tmp\\..\\Other.exe", "C:\\a.tmp\\..\\Other.exe"},
        LogRow{"NameComparedWithCase", "C:\\a.tmp\\..\\vollmark.exe", "C:\\a.tmp\\..\\vollmark.exe"},
        // Names are compared up to three characters past their first ".".
        LogRow{"NameCutAfterThreeCharacters", "C:\\a.tmp\\..\\Data.datXYZ", "/opt/V/Data.datXYZ"},
        LogRow{"LastDriveBeforeTheStep", "C:\\x E:\\b\\c.tmp\\..\\Help.htm", "C:\\x /opt/V/help/Help.htm"},
        LogRow{"EveryOccurrence",
               "C:\\t\\a.tmp\\..\\Vollmark.exe|C:\\t\\a.tmp\\..\\Help.htm|C:\\t\\a.tmp\\..\\Nope.x",
               "/opt/V/Vollmark.exe|/opt/V/help/Help.htm|C:\\t\\a.tmp\\..\\Nope.x"},
        LogRow{"AdjacentOccurrencesAfterAShorterFolder",
               "C:\\very\\long\\temporary\\folder.tmp\\..\\Vollmark.exeC:\\t.tmp\\..\\shared.dll",
               "/opt/V/Vollmark.exe/sys/shared.dll"},
        LogRow{"NoDriveBeforeIsLeft", "\\a.tmp\\..\\Vollmark.exe", "\\a.tmp\\..\\Vollmark.exe"},
        LogRow{"NoDotAfterIsLeft", "C:\\a.tmp\\..\\README", "C:\\a.tmp\\..\\README"},
        LogRow{"NothingToDo", "plain text", "plain text"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UninstallLogFiles, OnlyTheUninstallLogsOfTheFolder)
{
    QTemporaryDir dir;
    const QByteArray log = "C:\\a.tmp\\..\\Vollmark.exe";
    // Only "unins", exactly three digits and ".dat" make a log name: two digits, four digits or
    // another name leave the file untouched.
    for (const char* name : {"unins000.dat", "unins123.dat", "unins00.dat", "unins0000.dat", "other.dat"})
        ASSERT_TRUE(setuptest::WriteFile(dir.filePath(name), log));
    FixUninstallLogs(dir.path(), kFiles, kFolders);
    EXPECT_EQ(setuptest::ReadFile(dir.filePath("unins000.dat")), "/opt/V/Vollmark.exe");
    EXPECT_EQ(setuptest::ReadFile(dir.filePath("unins123.dat")), "/opt/V/Vollmark.exe");
    for (const char* name : {"unins00.dat", "unins0000.dat", "other.dat"})
        EXPECT_EQ(setuptest::ReadFile(dir.filePath(name)), log) << name;
    FixUninstallLogs(dir.filePath("missing"), kFiles, kFolders); // no folder: nothing happens
}

} // namespace
