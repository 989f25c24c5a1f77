// What an install and a removal must never do to files that are not the
// product's: the removal deletes only what the install's log names, never
// through a link; a failed or full-disk copy leaves the old file and the
// staged ones; names that would lead out of their folders stop the install
// before anything is written.
#include "SmallVolume.h"
#include "UninstallFixture.h"
#include "platform/DesktopEntry.h"
#include "platform/SingleInstance.h"
#include "setup/InstallRecord.h"
#include "setup/SilentInstall.h"

#include <QDate>
#include <QDirIterator>
#include <QProcess>
#include <QStandardPaths>

#include <map>

using setup::GetSpecialFolder;
using setup::GetTempFolder;
using setup::HelpFolderPart;
using setup::InstallEngine;
using setup::InstallRecord;
namespace InstallRecordText = setup::InstallRecordText;
using setup::RunSilentUninstall;
using setup::UninstallEngine;

using namespace setuptest;
using FullRegistry::HKEY_CURRENT_USER;
using FullRegistry::HKEY_LOCAL_MACHINE;
using Result = InstallEngine::PassResult;

namespace {

// The install folder and the install date are stored below this key. The tests read them back, and
// one points the folder elsewhere.
const QString kSettingsKey = "Software\\Tarnwell\\Tool\\Settings";
const QString kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool_is1";

// Flattens a desktop entry into a map for lookup by key. A key that comes twice keeps its last
// value, and a key that is missing reads as empty through operator[].
std::map<QString, QString> EntryKeys(const QString& path)
{
    std::map<QString, QString> keys;
    for (const auto& [key, value] : platform::ReadDesktopEntry(path))
        keys[key] = value;
    return keys;
}

// The files below `folder` (hidden ones too) with their bytes.
std::map<QString, QByteArray> Snapshot(const QString& folder)
{
    std::map<QString, QByteArray> files;
    // Without FollowSymlinks the iterator does not go down into linked folders. A link to a file
    // is still listed and is read through to its target's bytes. Empty folders leave no trace in
    // the result.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // Keys are relative to the folder and begin with a slash, such as "/stuff/a.conf",
        // provided that `folder` is passed without one at its end.
        files[path.mid(folder.size())] = ReadFile(path);
    }
    return files;
}

// Adds to the uninstall fixture a folder of user files, a way to stage the product again and a
// search for partial copies. Most tests take a Snapshot() before the step under test and compare
// it afterwards, so a changed, missing or additional file shows up alike.
class Safety : public UninstallFixture {
protected:
    // The user's own folder with files of theirs.
    QString UserFolder()
    {
        const QString folder = root.filePath("Documents");
        // EXPECT and not ASSERT, because a function that returns a value cannot use the fatal
        // form.
        EXPECT_TRUE(WriteFile(folder + "/notes.txt", "my notes\n"));
        EXPECT_TRUE(WriteFile(folder + "/holiday.jpg", Pattern(5000, 'j')));
        EXPECT_TRUE(WriteFile(folder + "/stuff/a.conf", "key=value\n"));
        // The hidden file and the one in a sub-folder make sure that neither kind is overlooked by
        // a removal or by the snapshot.
        EXPECT_TRUE(WriteFile(folder + "/.hidden", "h"));
        return folder;
    }
    // The staged files again, as a new download would bring them.
    void Restage()
    {
        // Needed before a second install in the same test, since a successful pass takes these
        // files out of the staging folder.
        ASSERT_TRUE(WriteFile(Staged("Tool"), "#!/bin/sh\necho tool\n"));
        MakeRunnable(Staged("Tool"));
        ASSERT_TRUE(WriteFile(Staged("Tool-Help.htm"), Pattern(777)));
        ASSERT_TRUE(WriteFile(Staged("libshared.so"), Pattern(2000, 'k')));
    }
    QStringList Parts(const QString& folder) const
    {
        // A copy in progress has a name that starts with a dot, so the Hidden filter is needed to
        // see it. Only the folder itself is searched; the help folder has to be asked for
        // separately.
        return QDir(folder).entryList({".*.part-*"}, QDir::Files | QDir::Hidden | QDir::System);
    }
};

TEST_F(Safety, RemovalFromAFolderWithUserFilesLeavesThemByteForByte)
{
    const QString documents = UserFolder();
    const auto before = Snapshot(documents);
    // Set before Install(), so that the product lands among the user's files. The snapshot was
    // taken earlier and holds only theirs.
    install = documents;
    Install();
    ASSERT_TRUE(QFileInfo::exists(Installed("Tool")));
    ASSERT_TRUE(QFileInfo::exists(Installed(InstallRecordText::FileName)));

    QStringList log;
    QObject::connect(&Uninstaller(), &UninstallEngine::Logged, [&](const QString& line) { log << line; });
    // The feedback step answers with the install folder it found, and that answer is what the
    // removal is given, as in a real run.
    const QString folder = Uninstaller().RunFeedbackStep({});
    ASSERT_EQ(folder, documents);
    ASSERT_EQ(Uninstaller().RunRemoval(folder), UninstallEngine::RemovalResult::Removed);

    EXPECT_EQ(Snapshot(documents), before) << "only the user's files are left, unchanged";
    EXPECT_FALSE(QFileInfo::exists(Installed("help"))) << "the folder the install made";
    // The install folder itself is kept because the user's files are in it. The note for the user
    // and the line in the log must say so in the same words.
    EXPECT_EQ(Uninstaller().KeptFolders(), QStringList({documents}));
    const QString note = "The folder " + documents + " was kept: it holds files that Setup did not install.";
    EXPECT_EQ(Uninstaller().KeptNote(), note);
    EXPECT_TRUE(log.contains(note));
    EXPECT_FALSE(QFileInfo::exists(Engine().ApplicationEntry()));
    EXPECT_FALSE(QFileInfo::exists(GetSpecialFolder(0) + "/Tool.desktop"));
}

TEST_F(Safety, ARecordedFolderWithoutTheLogIsRefused)
{
    Install();
    const QString documents = UserFolder();
    const auto before = Snapshot(documents);
    // Overwrites the folder that the install recorded, so this has to come after Install().
    ASSERT_TRUE(FullRegistry::SetRegValue(HKEY_LOCAL_MACHINE, kSettingsKey, "InstallDirectory", documents));
    // Run from elsewhere: from the install folder the log beside Setup
    // would name the install.
    const QString folder = Uninstaller(stage).RunFeedbackStep({});
    ASSERT_EQ(folder, documents);
    EXPECT_EQ(Uninstaller().RunRemoval(folder), UninstallEngine::RemovalResult::Refused);
    ASSERT_EQ(prompt.Messages().size(), 1);
    EXPECT_EQ(prompt.Messages()[0].text,
              "The folder " + documents +
                  " holds no uninstall log of Tool, so Setup cannot tell its files "
                  "from others. Nothing was removed.");
    // A refusal must not end on the page that reports a finished removal.
    EXPECT_EQ(donePages, 0);
    EXPECT_EQ(Snapshot(documents), before);
    EXPECT_TRUE(QFileInfo::exists(Installed("Tool"))) << "the real install stays";

    // Another product's log is no log of this one.
    InstallRecord other(documents, "Other");
    // The other product's log names the user's notes. Were the product name in the log not
    // compared, the removal would take that file.
    other.AddFile(documents + "/notes.txt");
    ASSERT_TRUE(other.Save());
    prompt.Clear();
    EXPECT_EQ(Uninstaller().RunRemoval(folder), UninstallEngine::RemovalResult::Refused);
    EXPECT_EQ(ReadFile(documents + "/notes.txt"), "my notes\n");
}

TEST_F(Safety, TheLogNamesWhatTheInstallWroteAndAnUpgradeKeepsTheOldEntries)
{
    Install();
    // A second reader of the log on disk, independent of the engine that wrote it. It is loaded
    // again after the upgrade to see the new state.
    InstallRecord record(install, "Tool");
    ASSERT_TRUE(record.Load());
    // The log lists itself and Setup too; an entry left out would stay behind and keep the install
    // folder from being removed.
    for (const QString& file : {Installed("Tool"), Installed("help/Tool-Help.htm"), Installed("Setup"),
                                Installed("Setup.dat"), Installed(InstallRecordText::FileName),
                                Engine().ApplicationEntry(), GetSpecialFolder(0) + "/Tool.desktop"})
        EXPECT_TRUE(record.Files().contains(file)) << file.toStdString();
    // A shared library may serve other programs, so the removal must not find it in the log.
    EXPECT_FALSE(record.Files().contains(platform::SystemFolder() + "libshared.so")) << "shared, kept";
    for (const QString& folder : {install, Installed("help")})
        EXPECT_TRUE(record.Folders().contains(folder)) << folder.toStdString();
    // The raw bytes are checked as well as the parsed lists. With seven files and two folders the
    // closing line would read End=9.
    const QByteArray text = ReadFile(record.Path());
    EXPECT_TRUE(text.startsWith("Tarnwell Setup uninstall log\r\nProduct=Tool\r\n"));
    // The last line counts the entries, so a log cut short is told.
    EXPECT_TRUE(text.endsWith(
        "\r\nEnd=" + QByteArray::number(record.Files().size() + record.Folders().size()) + "\r\n"));

    // An upgrade that no longer lists the help page keeps it in the log, so
    // the removal still takes it.
    engine.reset();
    ASSERT_TRUE(WriteFile(Staged("Tool"), "#!/bin/sh\necho tool 2\n"));
    // The script now lists only the program. The help page is still on the disk from the first
    // install, so its old entry has to be carried over into the new log.
    WriteScript({"LOCAL=Tool"});
    ASSERT_EQ(Run(), Result::Installed);
    ASSERT_TRUE(record.Load());
    EXPECT_TRUE(record.Files().contains(Installed("help/Tool-Help.htm")));
    EXPECT_EQ(Uninstaller().RunRemoval(install), UninstallEngine::RemovalResult::Removed);
    // The folder can only disappear if the help page was removed with the rest.
    EXPECT_FALSE(QFileInfo::exists(install));
}

TEST_F(Safety, RemovalNeverDeletesThroughALink)
{
    Install();
    const QString documents = UserFolder();
    // The page has the same name as the installed one. The recorded path help/Tool-Help.htm would
    // therefore reach this file once help is a link to the user's folder.
    ASSERT_TRUE(WriteFile(documents + "/Tool-Help.htm", "the user's own page"));
    // The help folder replaced by a link to the user's folder.
    ASSERT_TRUE(QDir(Installed("help")).removeRecursively());
    ASSERT_TRUE(QFile::link(documents, Installed("help")));
    // A link where the program was, to a file of the user's.
    ASSERT_TRUE(QFile::remove(Installed("Tool")));
    ASSERT_TRUE(QFile::link(documents + "/notes.txt", Installed("Tool")));
    // Taken after the page was added and the links were made, so it shows the state that the
    // removal has to leave.
    const auto before = Snapshot(documents);

    EXPECT_EQ(Uninstaller().RunRemoval(install), UninstallEngine::RemovalResult::Removed);
    EXPECT_EQ(Snapshot(documents), before);
    // A link in a file's place goes as a link; a link where a recorded
    // folder was is the user's and stays, and with it the install folder.
    EXPECT_FALSE(QFileInfo(Installed("Tool")).isSymLink());
    EXPECT_TRUE(QFileInfo(Installed("help")).isSymLink()) << "the user's link stays";
    EXPECT_EQ(Uninstaller().KeptFolders(), QStringList({install}));
    // Hidden and System are included so that a leftover of any kind would be listed beside the
    // link.
    EXPECT_EQ(QDir(install).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System),
              QStringList({"help"}));
}

TEST_F(Safety, AReinstallReplacesALinkInsteadOfWritingThroughIt)
{
    Install();
    const QString bashrc = root.filePath("home-bashrc");
    ASSERT_TRUE(WriteFile(bashrc, "export PATH\n"));
    ASSERT_TRUE(QFile::remove(Installed("help/Tool-Help.htm")));
    ASSERT_TRUE(QFile::link(bashrc, Installed("help/Tool-Help.htm")));
    // The first install used up the staged files. The help page is then overwritten with a
    // different text, so the last check can tell the new page from the old one.
    Restage();
    ASSERT_TRUE(WriteFile(Staged("Tool-Help.htm"), "help, second edition"));
    engine.reset();
    ASSERT_EQ(Run(), Result::Installed);
    // Writing to the path as it stands would have followed the link and changed this file.
    EXPECT_EQ(ReadFile(bashrc), "export PATH\n");
    EXPECT_FALSE(QFileInfo(Installed("help/Tool-Help.htm")).isSymLink());
    EXPECT_EQ(ReadFile(Installed("help/Tool-Help.htm")), "help, second edition");
}

TEST_F(Safety, StagedFilesReachedThroughALinkAreRefused)
{
    const QString documents = UserFolder();
    ASSERT_TRUE(WriteFile(documents + "/thesis.txt", "years of work"));
    // Two ways to reach a file through a link: a folder on the path that is one, and below it the
    // staged file itself. As an install takes its files out of the staging folder, following such
    // a path could cost the user the original.
    ASSERT_TRUE(QFile::link(documents, Staged("sub")));
    ASSERT_TRUE(QFile::link(documents + "/notes.txt", Staged("linked.txt")));
    for (const char* entry : {"LOCAL=sub/thesis.txt", "LOCAL=linked.txt"}) {
        engine.reset();
        prompt.Clear();
        // The ordinary program comes first in the script. That it is not installed either shows
        // that the links are found before the first copy.
        WriteScript({"LOCAL=Tool", entry});
        prompt.Script({platform::PromptAnswer::Yes});
        EXPECT_EQ(Run(), Result::ProgramEnds) << entry;
        EXPECT_TRUE(prompt.Messages().last().text.contains("is a symbolic link or lies in one")) << entry;
        EXPECT_EQ(ReadFile(documents + "/thesis.txt"), "years of work");
        EXPECT_EQ(ReadFile(documents + "/notes.txt"), "my notes\n");
        EXPECT_FALSE(QFileInfo::exists(Installed("Tool"))) << "nothing copied";
        EXPECT_TRUE(QFileInfo::exists(Staged("Tool")));
    }
}

TEST_F(Safety, AHelpFolderThatIsALinkIsNotInstalledThrough)
{
    const QString documents = UserFolder();
    // The install folder has to exist first, or there would be no place to put the link.
    QDir().mkpath(install);
    ASSERT_TRUE(QFile::link(documents, Installed("help")));
    WriteUsualScript();
    EXPECT_EQ(Run(), Result::ProgramEnds);
    EXPECT_TRUE(prompt.Messages().last().text.contains("Setup does not install through links"));
    EXPECT_FALSE(QFileInfo::exists(documents + "/Tool-Help.htm"));
    // The program lies outside the linked folder and is still not copied, so the whole install
    // stops and not just the help page.
    EXPECT_FALSE(QFileInfo::exists(Installed("Tool")));
}

TEST_F(Safety, NamesThatAreNoFileNameStopTheInstallBeforeAnythingIsWritten)
{
    struct Row {
        const char* name;
        const char* line;
    };
    // The product name becomes part of the menu folder's path and the exe name part of the install
    // folder's. Empty names, dots and both kinds of separator are tried, since each would name the
    // folder itself or some other place.
    const Row rows[] = {
        {"product above the menu folder", "PRODUCT NAME=../../.."},
        {"product ..", "PRODUCT NAME=.."},
        {"product .", "PRODUCT NAME=."},
        {"empty product", "PRODUCT NAME="},
        {"product with a separator", "PRODUCT NAME=a/b"},
        {"product with a backslash", "PRODUCT NAME=a\\b"},
        {"empty exe", "EXE NAME="},
        {"exe above", "EXE NAME=../Tool"},
        {"exe with a separator", "EXE NAME=bin/Tool"},
    };
    for (const Row& row : rows) {
        // Each row starts with a new engine and no messages, so the count of one below belongs to
        // that row alone.
        engine.reset();
        prompt.Clear();
        // A later line replaces the usual one.
        WriteUsualScript({row.line});
        prompt.Script({platform::PromptAnswer::Yes});
        EXPECT_EQ(Run(), Result::ProgramEnds) << row.name;
        ASSERT_EQ(prompt.Messages().size(), 1) << row.name;
        EXPECT_TRUE(
            prompt.Messages()[0].text.endsWith("cannot be used as a file name. Nothing was installed."))
            << row.name << ": " << prompt.Messages()[0].text.toStdString();
        EXPECT_FALSE(QFileInfo::exists(install)) << row.name;
        EXPECT_FALSE(QFileInfo::exists(GetSpecialFolder(2) + "/Tool")) << row.name;
        // Looks at the whole test root and not only at the expected places, so a folder created by
        // a name that leads upwards would be seen too.
        EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                  QStringList({"stage"}))
            << row.name;
        // No key of the vendor may exist, so the names are checked before the registry is written
        // as well.
        EXPECT_TRUE(FullRegistry::ListSubKeyNames(HKEY_LOCAL_MACHINE, "Software\\Tarnwell").isEmpty())
            << row.name;
    }
}

TEST_F(Safety, TheHelpFolderIsASubFolderOfTheInstallFolder)
{
    struct Row {
        const char* value;
        const char* part;
    };
    // The result has one slash in front and none at the end, and backslashes are turned into
    // slashes. Values that name no sub-folder give an empty part, which puts the help into the
    // install folder itself.
    const Row rows[] = {{"2", "/2"},        {"/help", "/help"}, {"\\help", "/help"},
                        {"help/", "/help"}, {"a\\b", "/a/b"},   {"", ""},
                        {"/", ""},          {" . ", ""},        {"/../x", "/../x"}};
    for (const Row& row : rows)
        EXPECT_EQ(HelpFolderPart(row.value), row.part) << row.value;

    WriteUsualScript({"HELP FILE DIRECTORY=2"});
    prompt.Script({platform::PromptAnswer::Yes});
    ASSERT_EQ(Run(), Result::Installed);
    EXPECT_TRUE(QFileInfo::exists(Installed("2/Tool-Help.htm")));
    // Simply joining the folder and the value "2" would give a folder named Tool2 beside an
    // install folder named Tool; the slash from HelpFolderPart() prevents this.
    EXPECT_FALSE(QFileInfo::exists(install + "2")) << "no sibling folder";
    EXPECT_EQ(Uninstaller().RunRemoval(install), UninstallEngine::RemovalResult::Removed);
    EXPECT_FALSE(QFileInfo::exists(install));
}

TEST_F(Safety, AFailedPassLeavesTheStagingFolderAbleToRunAgain)
{
    WriteUsualScript();
    // Also creates the install and help folders on the way, so the only obstacle is the folder
    // that has the file's name.
    QDir().mkpath(install + "/help/Tool-Help.htm"); // a folder where the file must go
    const auto staged = Snapshot(stage);
    EXPECT_EQ(Run(), Result::ProgramEnds);
    EXPECT_EQ(Snapshot(stage), staged) << "every staged file is still there";
    // Both folders are searched because Parts() does not go into sub-folders.
    EXPECT_TRUE(Parts(install).isEmpty());
    EXPECT_TRUE(Parts(install + "/help").isEmpty());

    // Once the way is clear, the same staging folder installs.
    QDir().rmdir(install + "/help/Tool-Help.htm");
    engine.reset();
    prompt.Clear();
    ASSERT_EQ(Run(), Result::Installed);
    // The counterpart of the failed pass: after success the staged product files are gone, and
    // only Setup and its script stay.
    EXPECT_EQ(QDir(stage).entryList(QDir::Files), QStringList({"Setup", "Setup.dat"}));
}

TEST_F(Safety, AnUpgradeOnAFullDiskLeavesTheOldProgramRunnable)
{
    testsupport::SmallVolume volume(2 * 1024 * 1024);
    // Ends the test as skipped where the small volume cannot be set up.
    SKIP_WITHOUT_SMALL_VOLUME(volume);
    install = volume.Path() + "/Tool";
    Install();
    // Kept for the comparison after the failed upgrade. The check for emptiness matters because
    // ReadFile() gives no bytes for a missing file, and two missing files would compare equal.
    const QByteArray old = ReadFile(Installed("Tool"));
    ASSERT_FALSE(old.isEmpty());

    // The new version no longer fits.
    Restage();
    // 3 MiB cannot fit on a volume of 2 MiB, however much the old version occupies. The file
    // starts as a working script that would print "new".
    ASSERT_TRUE(WriteFile(Staged("Tool"), "#!/bin/sh\necho new\n" + Pattern(3 * 1024 * 1024)));
    const auto staged = Snapshot(stage);
    engine.reset();
    prompt.Clear();
    EXPECT_EQ(Run(), Result::ProgramEnds);
    ASSERT_FALSE(prompt.Messages().isEmpty());
    EXPECT_TRUE(prompt.Messages().last().text.startsWith("Could not copy"));
    // The old program must be untouched, so the new one cannot have been written over it directly.
    EXPECT_EQ(ReadFile(Installed("Tool")), old);
    EXPECT_TRUE(Parts(install).isEmpty()) << "no partial file";
    EXPECT_EQ(Snapshot(stage), staged);
    QProcess program;
    // Runs the program to prove that its permissions have survived along with its bytes. The old
    // version prints "tool".
    program.start(Installed("Tool"), {});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.readAllStandardOutput(), "tool\n");
}

TEST_F(Safety, AFullDiskInTheMiddleLeavesNoPartialFileAndKeepsTheStagedFiles)
{
    testsupport::SmallVolume volume(1024 * 1024);
    SKIP_WITHOUT_SMALL_VOLUME(volume);
    install = volume.Path() + "/Tool";
    // The program fits, the help after it does not.
    ASSERT_TRUE(WriteFile(Staged("Tool-Help.htm"), Pattern(2 * 1024 * 1024)));
    WriteUsualScript();
    // The help page has 2 MiB and the volume 1 MiB. The program is copied before the help fails,
    // so this snapshot also shows that a staged file stays after its own copy has succeeded.
    const auto staged = Snapshot(stage);
    prompt.Script({platform::PromptAnswer::Yes});
    EXPECT_EQ(Run(), Result::ProgramEnds);
    EXPECT_EQ(Snapshot(stage), staged);
    EXPECT_FALSE(QFileInfo::exists(Installed("help/Tool-Help.htm")));
    EXPECT_TRUE(Parts(install + "/help").isEmpty());
    // The folder must not be recorded for an install that did not finish.
    EXPECT_EQ(HklmValue(kSettingsKey, "InstallDirectory"), "<none>");
}

TEST_F(Safety, AProgramThatWillNotCloseIsNotRemovedUnattended)
{
    Install();
    // The product holds its running lock and ignores the close request.
    platform::SingleInstanceLock frozen("Tool");
    // The lock is held until the end of the test and nothing here gives it up, so the uninstall
    // cannot get past it by waiting.
    ASSERT_TRUE(frozen.TryAcquire());
    const auto before = Snapshot(install);
    // The answer 1 stands for failure. The files, the recorded folder and the menu entry are then
    // compared, as a removal that gave up halfway would show in one of them.
    EXPECT_EQ(RunSilentUninstall(stage, "Setup", 200), 1);
    EXPECT_EQ(Snapshot(install), before);
    EXPECT_EQ(HklmValue(kSettingsKey, "InstallDirectory"), install);
    EXPECT_TRUE(QFileInfo::exists(Engine().ApplicationEntry()));
}

TEST_F(Safety, RemovalTakesTheStartAtLogInThatPointsAtTheProgram)
{
    Install();
    const QString autostart = platform::ConfigHome() + "/autostart/Tool.desktop";
    QDir().mkpath(platform::ConfigHome() + "/autostart");
    // The Exec line names the installed program, and this is what ties the entry to the install.
    // The second half of the test keeps the file name and changes only that line.
    ASSERT_TRUE(
        platform::WriteDesktopEntry(autostart, {{"Type", "Application"},
                                                {"Name", "Tool"},
                                                {"Exec", platform::DesktopExecLine(Installed("Tool"), {})}}));
    EXPECT_EQ(Uninstaller().RunRemoval(install), UninstallEngine::RemovalResult::Removed);
    EXPECT_FALSE(QFileInfo::exists(autostart));

    // One that starts a copy elsewhere is not this install's.
    Restage();
    engine.reset();
    Install();
    ASSERT_TRUE(
        platform::WriteDesktopEntry(autostart, {{"Type", "Application"},
                                                {"Name", "Tool"},
                                                {"Exec", platform::DesktopExecLine("/opt/Tool/Tool", {})}}));
    EXPECT_EQ(Uninstaller().RunRemoval(install), UninstallEngine::RemovalResult::Removed);
    EXPECT_TRUE(QFileInfo::exists(autostart));
    // The removal has rightly left this entry, so the test deletes it itself.
    QFile::remove(autostart);
}

TEST_F(Safety, OnlyItsOwnTemporaryFolderIsRemovedByARelaunchedCopy)
{
    const QString temp = GetTempFolder();
    // Three folders with names of the same form: one in the temporary folder holding only Setup
    // and its script, one there with another file in it, and one outside the temporary folder.
    // Only the first may go.
    const QString own = temp + "Setup-abc123";
    ASSERT_TRUE(WriteFile(own + "/Setup", "x"));
    ASSERT_TRUE(WriteFile(own + "/Setup.dat", "y"));
    const QString busy = temp + "Setup-def456";
    ASSERT_TRUE(WriteFile(busy + "/Setup", "x"));
    ASSERT_TRUE(WriteFile(busy + "/other.txt", "keep"));
    const QString elsewhere = root.filePath("Setup-ghi789");
    ASSERT_TRUE(WriteFile(elsewhere + "/Setup", "x"));

    // Passed with a slash at the end, unlike the other two, so both spellings are covered.
    UninstallEngine::RemoveRelaunchFolder(own + "/", "Setup");
    UninstallEngine::RemoveRelaunchFolder(busy, "Setup");
    UninstallEngine::RemoveRelaunchFolder(elsewhere, "Setup");
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_EQ(ReadFile(busy + "/other.txt"), "keep");
    // Setup is still there beside the other file: a folder with anything else in it is left whole,
    // not half emptied.
    EXPECT_TRUE(QFileInfo::exists(busy + "/Setup"));
    EXPECT_TRUE(QFileInfo::exists(elsewhere + "/Setup"));
    QDir(busy).removeRecursively();
}

TEST_F(Safety, MenuEntriesCarryIconCategoriesAndAnUninstallEntry)
{
    ASSERT_TRUE(WriteFile(Staged("Tool.svg"), "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"));
    MakeRunnable(Staged("Setup"));
    // The second list adds a line on the product to the script, here the menu categories, which
    // must arrive in the entry unchanged.
    WriteScript({"LOCAL=Tool", "LOCALHELP=Tool-Help.htm", "LOCAL=Tool.svg"},
                {"MENU CATEGORIES=Graphics;Network;"});
    prompt.Script({platform::PromptAnswer::Yes});
    ASSERT_EQ(Run(), Result::Installed);
    auto program = EntryKeys(Engine().ApplicationEntry());
    // The icon is the installed copy, not the staged one, which is gone after the install.
    EXPECT_EQ(program["Icon"], Installed("Tool.svg"));
    EXPECT_EQ(program["Categories"], "Graphics;Network;");
    EXPECT_EQ(program["Actions"], "help;uninstall;");
    // Read from the raw text, because the Name and Exec of an action share their keys with those
    // of the main group, and the flat map cannot tell the groups apart.
    EXPECT_TRUE(ReadFile(Engine().ApplicationEntry())
                    .contains("[Desktop Action uninstall]\nName=Uninstall Tool\nExec=" +
                              platform::DesktopExecLine(Installed("Setup"), {"/Uninstall"}).toUtf8() + "\n"));

    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    // Comes after the checks above, so those still run on a machine without the validator.
    if (validator.isEmpty())
        GTEST_SKIP() << "desktop-file-validate is not installed (Debian package desktop-file-utils)";
    for (const QString& entry : {Engine().ApplicationEntry()}) {
        QProcess validate;
        // Joins the error output to the standard output, so one read catches every complaint and
        // the failure message can show it.
        validate.setProcessChannelMode(QProcess::MergedChannels);
        validate.start(validator, {entry});
        ASSERT_TRUE(validate.waitForFinished(10000));
        const QByteArray said = validate.readAll();
        EXPECT_EQ(validate.exitCode(), 0) << entry.toStdString() << ": " << said.toStdString();
        EXPECT_FALSE(said.contains("error")) << entry.toStdString() << ": " << said.toStdString();
    }
}

TEST_F(Safety, TheInstallRecordsItsDate)
{
    WriteUsualScript({webLine.constData()});
    prompt.Script({platform::PromptAnswer::Yes});
    ASSERT_EQ(Run(), Result::Installed);
    // The registry keeps month, day and two digits of the year: 5 March 2024 would be 03/05/24
    // here and 03-05-24 in the feedback.
    EXPECT_EQ(HklmValue(kSettingsKey, "InstallDate"), QDate::currentDate().toString("MM/dd/yy"));
    // The feedback carries it, with "-" for "/".
    Uninstaller().RunFeedbackStep({"why", "", false});
    QString date;
    // Should the feedback have no such item, `date` stays empty and the comparison fails.
    for (const auto& [key, value] : FeedbackItems())
        if (key == "InstallDate")
            date = value;
    EXPECT_EQ(date, QDate::currentDate().toString("MM-dd-yy"));
}

} // namespace
