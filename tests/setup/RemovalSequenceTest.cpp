// A removal that always finishes and says what is true: stopped after any of
// its steps, the next run finishes it; repeated, it still ends on the done
// page; it finds the install by the log beside Setup when nothing else
// records it; a damaged log removes nothing; links standing where folders
// were are never followed and stay.
#include "TestEnvironment.h"
#include "UninstallFixture.h"
#include "setup/InstallRecord.h"

#include <QDirIterator>

using setup::GetSpecialFolder;
using setup::InstallEngine;
using setup::InstallRecord;
namespace InstallRecordText = setup::InstallRecordText;
using setup::ProductSettingsKey;
using setup::UninstallEngine;

using namespace setuptest;
using FullRegistry::HKEY_CURRENT_USER;
using FullRegistry::HKEY_LOCAL_MACHINE;
using Removal = UninstallEngine::RemovalResult;

namespace {

const QString kSettingsKey = "Software\\Tarnwell\\Tool\\Settings";
const QString kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool_is1";

// Every entry below `folder` (links as they are), as paths relative to it.
QStringList Tree(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next().mid(folder.size());
    entries.sort();
    return entries;
}

class RemovalSequence : public UninstallFixture {
protected:
    void Restage()
    {
        ASSERT_TRUE(WriteFile(Staged("Tool"), "#!/bin/sh\necho tool\n"));
        MakeRunnable(Staged("Tool"));
        ASSERT_TRUE(WriteFile(Staged("Tool-Help.htm"), Pattern(777)));
        ASSERT_TRUE(WriteFile(Staged("libshared.so"), Pattern(2000, 'k')));
    }
    // A fresh engine, as a new Setup process would have.
    UninstallEngine& Fresh(const QString& setupFolder)
    {
        uninstaller.reset();
        return Uninstaller(setupFolder);
    }
    // Nothing of the install is left: no file or folder it made, no menu
    // entry or desktop shortcut, no record in the registry.
    void ExpectNothingLeft(const std::string& where)
    {
        EXPECT_FALSE(QFileInfo::exists(install)) << where << ": " << Tree(install).join(' ').toStdString();
        EXPECT_FALSE(QFileInfo::exists(Engine().ApplicationEntry())) << where;
        EXPECT_FALSE(QFileInfo::exists(GetSpecialFolder(0) + "/Tool.desktop")) << where;
        EXPECT_TRUE(FullRegistry::CollectKeyTree(HKEY_LOCAL_MACHINE, "Software\\Tarnwell\\Tool").size() <=
                        1 &&
                    HklmValue(kSettingsKey, "InstallDirectory") == "<none>")
            << where;
        EXPECT_EQ(HklmValue(kSettingsKey, "RemovalStarted"), "<none>") << where;
        EXPECT_EQ(HklmValue(kUninstallKey, "UninstallString"), "<none>") << where;
        EXPECT_FALSE(FullRegistry::ListSubKeyNames(HKEY_LOCAL_MACHINE, "Software\\Tarnwell").contains("Tool"))
            << where;
    }
};

// Stopped after each of its steps in turn (as a kill there would stop it),
// the removal is finished by the next run from elsewhere, and a third run
// still ends on the done page: with the install folder empty, and with the
// user's own file in it (which stays, and keeps its folder).
TEST_F(RemovalSequence, StoppedAfterAnyStepTheNextRunFinishes)
{
    for (const bool userFile : {false, true}) {
        // How many steps a whole removal takes.
        int steps = 0;
        Restage();
        engine.reset();
        Install();
        if (userFile) {
            ASSERT_TRUE(WriteFile(Installed("notes.txt"), "mine"));
        }
        Fresh(stage).SetStepHook([&] {
            ++steps;
            return true;
        });
        ASSERT_EQ(Uninstaller().RunRemoval(Uninstaller().RunFeedbackStep({})), Removal::Removed);
        ASSERT_GT(steps, 8);
        QFile::remove(Installed("notes.txt"));
        QDir(install).removeRecursively();
        QDir().rmdir(root.filePath("Program Files"));

        for (int stopAfter = 0; stopAfter < steps; ++stopAfter) {
            const std::string where = (userFile ? "with a file of the user's, " : "") +
                                      std::string("stopped after step ") + std::to_string(stopAfter);
            Restage();
            engine.reset();
            ClearMachine();
            Install();
            if (userFile) {
                ASSERT_TRUE(WriteFile(Installed("notes.txt"), "mine"));
            }
            int taken = 0;
            Fresh(stage).SetStepHook([&] { return taken++ < stopAfter; });
            ASSERT_EQ(Uninstaller().RunRemoval(Uninstaller().RunFeedbackStep({})), Removal::Stopped)
                << where << " of " << steps;

            prompt.Clear();
            donePages = 0;
            EXPECT_EQ(Fresh(stage).RunRemoval(Uninstaller().RunFeedbackStep({})), Removal::Removed) << where;
            EXPECT_EQ(donePages, 1) << where;
            EXPECT_TRUE(prompt.Messages().isEmpty())
                << where << ": " << MessageTexts().join('\n').toStdString();
            if (userFile) {
                EXPECT_EQ(Tree(install), QStringList({"/notes.txt"})) << where;
                QFile::remove(Installed("notes.txt"));
                QDir().rmdir(install);
            }
            ExpectNothingLeft(where);

            // Once more: nothing to do, and still the done page.
            if (userFile) {
                ASSERT_TRUE(WriteFile(Installed("notes.txt"), "mine"));
            }
            donePages = 0;
            EXPECT_EQ(Fresh(stage).RunRemoval(Uninstaller().RunFeedbackStep({})), Removal::Removed) << where;
            EXPECT_EQ(donePages, 1) << where;
            EXPECT_TRUE(prompt.Messages().isEmpty()) << where;
            QFile::remove(Installed("notes.txt"));
            QDir().rmdir(install);
            QDir().rmdir(root.filePath("Program Files"));
        }
    }
}

// The removal's record in the registry is gone (the store was set aside as
// damaged): Setup beside the install's log removes that install; from
// elsewhere the menu entry leads to it; a folder they name that holds no
// log is not removed.
TEST_F(RemovalSequence, WithoutItsRecordTheLogBesideSetupNamesTheInstall)
{
    struct Row {
        const char* name;
        bool fromInstallFolder;
        bool menuEntryKept;
    };
    const Row rows[] = {{"from the install folder", true, false},
                        {"from elsewhere, by the menu entry", false, true}};
    for (const Row& row : rows) {
        Restage();
        engine.reset();
        ClearMachine();
        Install();
        FullRegistry::DeleteRegEntry(HKEY_LOCAL_MACHINE, "Software\\Tarnwell\\Tool", "");
        FullRegistry::DeleteRegEntry(HKEY_LOCAL_MACHINE, kUninstallKey, "");
        if (!row.menuEntryKept) {
            QFile::remove(Engine().ApplicationEntry());
            QFile::remove(GetSpecialFolder(0) + "/Tool.desktop");
        }
        prompt.Clear();
        UninstallEngine& removal = Fresh(row.fromInstallFolder ? install : stage);
        const QString folder = removal.RunFeedbackStep({});
        EXPECT_EQ(folder, install) << row.name;
        EXPECT_EQ(removal.RunRemoval(folder), Removal::Removed) << row.name;
        EXPECT_TRUE(prompt.Messages().isEmpty()) << row.name;
        ExpectNothingLeft(row.name);
    }

    // A menu entry that leads to a folder without the log: nothing is removed.
    Restage();
    engine.reset();
    ClearMachine();
    Install();
    FullRegistry::DeleteRegEntry(HKEY_LOCAL_MACHINE, "Software\\Tarnwell\\Tool", "");
    QFile::remove(Installed(InstallRecordText::FileName));
    prompt.Clear();
    const QString folder = Fresh(stage).RunFeedbackStep({});
    EXPECT_EQ(Uninstaller().RunRemoval(folder), Removal::Refused);
    ASSERT_EQ(prompt.Messages().size(), 1);
    EXPECT_TRUE(prompt.Messages()[0].text.endsWith("Nothing was removed."));
    EXPECT_TRUE(QFileInfo::exists(Installed("Tool")));
    EXPECT_TRUE(QFileInfo::exists(Engine().ApplicationEntry()));
}

// An install whose record could not be written says so instead of
// "complete"; the log it wrote beside Setup still lets it be removed.
TEST_F(RemovalSequence, AnInstallThatCouldNotBeRecordedIsNotComplete)
{
    WriteUsualScript();
    prompt.Script({platform::PromptAnswer::Yes});
    const QByteArray store = qgetenv("TARNWELL_REGISTRY");
    // A folder where the store's file belongs: nothing can be written.
    const QString blocked = root.filePath("blocked-store");
    QDir().mkpath(blocked);
    qputenv("TARNWELL_REGISTRY", blocked.toLocal8Bit());
    const InstallEngine::PassResult result = Run();
    qputenv("TARNWELL_REGISTRY", store);
    ASSERT_EQ(result, InstallEngine::PassResult::Installed);
    EXPECT_FALSE(Engine().Recorded());
    EXPECT_EQ(Engine().FinishPage().label0, "The installation of Tool is not complete.");
    const QString note = Engine().FinishPage().note;
    EXPECT_TRUE(
        note.startsWith("Its files are in place, but it could not be recorded in the settings store."))
        << note.toStdString();
    EXPECT_TRUE(note.endsWith("To remove Tool later, run " + Installed("Setup") + " /Uninstall."))
        << note.toStdString();
    EXPECT_TRUE(QFileInfo::exists(Installed(InstallRecordText::FileName)));
    EXPECT_EQ(HklmValue(kSettingsKey, "InstallDirectory"), "<none>");

    // As the finish page says: Setup in the install folder removes it.
    UninstallEngine& removal = Fresh(install);
    EXPECT_EQ(removal.RunRemoval(removal.RunFeedbackStep({})), Removal::Removed);
    ExpectNothingLeft("after the removal");
}

struct DamageRow {
    const char* name;
    std::function<QByteArray(const QByteArray&)> damage;
};

// A log cut short or garbled is not half read: nothing is removed, and the
// message says how to get the product removed; doing that works.
TEST_F(RemovalSequence, ADamagedLogRemovesNothingAndSaysWhatToDo)
{
    const auto cutAt = [](qsizetype n) { return [n](const QByteArray& log) { return log.left(n); }; };
    const DamageRow rows[] = {
        {"cut in its last line", [](const QByteArray& log) { return log.chopped(3); }},
        {"cut at a line end, its count lost",
         [](const QByteArray& log) { return log.left(log.lastIndexOf("\r\nFile=") + 2); }},
        {"cut after the header", cutAt(31)},
        {"empty", cutAt(0)},
        {"a line without a key",
         [](const QByteArray& log) { return QByteArray(log).insert(log.indexOf("File="), "garbage\r\n"); }},
        {"an unknown key", [](const QByteArray& log) { return QByteArray(log).replace("File=", "Flie="); }},
        {"a relative path", [](const QByteArray& log) { return QByteArray(log).replace("File=/", "File="); }},
        {"bytes that are no text",
         [](const QByteArray& log) { return QByteArray(log).replace("Tool-Help", "Tool\xff\xfeHelp"); }},
        {"a count that does not match",
         [](const QByteArray& log) { return log.left(log.lastIndexOf("End=")) + "End=1\r\n"; }},
        {"line ends changed", [](const QByteArray& log) { return QByteArray(log).replace("\r\n", "\n"); }},
    };
    for (const DamageRow& row : rows) {
        Restage();
        engine.reset();
        ClearMachine();
        QDir(install).removeRecursively();
        Install();
        const QString log = Installed(InstallRecordText::FileName);
        const QByteArray whole = ReadFile(log);
        ASSERT_TRUE(whole.endsWith("\r\n"));
        ASSERT_TRUE(WriteFile(log, row.damage(whole))) << row.name;
        const QStringList before = Tree(install);

        prompt.Clear();
        UninstallEngine& removal = Fresh(stage);
        EXPECT_EQ(removal.RunRemoval(removal.RunFeedbackStep({})), Removal::Refused) << row.name;
        ASSERT_EQ(prompt.Messages().size(), 1) << row.name;
        EXPECT_EQ(
            prompt.Messages()[0].text,
            "The uninstall log " + log +
                " is damaged, so Setup cannot tell which files it installed. Nothing was removed.\n\nTo "
                "remove Tool, install it again into " +
                install + " (this writes a new log), then remove it.")
            << row.name;
        EXPECT_EQ(Tree(install), before) << row.name;
        EXPECT_TRUE(QFileInfo::exists(Engine().ApplicationEntry())) << row.name;
        EXPECT_EQ(HklmValue(kSettingsKey, "InstallDirectory"), install) << row.name;
        EXPECT_EQ(donePages, 0) << row.name;
    }

    // What the message says: install again, then remove.
    Restage();
    engine.reset();
    prompt.Script({platform::PromptAnswer::Yes});
    ASSERT_EQ(Run(), InstallEngine::PassResult::Installed);
    prompt.Clear();
    UninstallEngine& removal = Fresh(stage);
    EXPECT_EQ(removal.RunRemoval(removal.RunFeedbackStep({})), Removal::Removed);
    EXPECT_TRUE(prompt.Messages().isEmpty()) << MessageTexts().join('\n').toStdString();
    ExpectNothingLeft("after installing again");
}

// The user moved the folder that holds the install to another disk and left
// a link in its place: the product's files go, the link stays, and so does
// everything of the user's where it leads.
TEST_F(RemovalSequence, AFolderAboveTheInstallThatBecameALinkStays)
{
    install = root.filePath("opt/Tool"); // "opt" is made by the install
    Install();
    InstallRecord record(install, "Tool");
    ASSERT_TRUE(record.Load());
    ASSERT_TRUE(record.Folders().contains(root.filePath("opt")));
    const QString disk = root.filePath("disk");
    QDir().mkpath(disk);
    ASSERT_TRUE(QDir().rename(root.filePath("opt"), disk + "/opt"));
    ASSERT_TRUE(QFile::link(disk + "/opt", root.filePath("opt")));
    ASSERT_TRUE(WriteFile(disk + "/opt/Other/keep.txt", "another program's"));

    QStringList log;
    UninstallEngine& removal = Fresh(stage);
    QObject::connect(&removal, &UninstallEngine::Logged, [&](const QString& line) { log << line; });
    EXPECT_EQ(removal.RunRemoval(removal.RunFeedbackStep({})), Removal::Removed);
    EXPECT_TRUE(QFileInfo(root.filePath("opt")).isSymLink()) << log.join('\n').toStdString();
    EXPECT_FALSE(log.contains("Removed " + root.filePath("opt")));
    EXPECT_FALSE(QFileInfo::exists(disk + "/opt/Tool")) << "the product itself is gone";
    EXPECT_EQ(ReadFile(disk + "/opt/Other/keep.txt"), "another program's");
    QFile::remove(root.filePath("opt"));
}

// A folder swapped for a link while the removal runs (between the checks and
// the deletion) leads nothing outside: deletion goes down from the opened
// install folder, never through a link.
TEST_F(RemovalSequence, AFolderSwappedForALinkMidRemovalLeadsNowhere)
{
    Install();
    const QString mine = root.filePath("Documents");
    ASSERT_TRUE(WriteFile(mine + "/Tool-Help.htm", "the user's own page"));
    UninstallEngine& removal = Fresh(stage);
    const QString folder = removal.RunFeedbackStep({});
    bool swapped = false;
    removal.SetStepHook([&] {
        if (!swapped) {
            // After the log was read and every check made.
            swapped = true;
            QDir(Installed("help")).removeRecursively();
            EXPECT_TRUE(QFile::link(mine, Installed("help")));
        }
        return true;
    });
    EXPECT_EQ(removal.RunRemoval(folder), Removal::Removed);
    EXPECT_EQ(ReadFile(mine + "/Tool-Help.htm"), "the user's own page");
    EXPECT_TRUE(QFileInfo(Installed("help")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(Installed("Tool")));
    QFile::remove(Installed("help"));
}

// The user's settings and the data the program keeps for them stay unless
// the user asks for them to go; the close request written by the removal
// goes either way.
TEST_F(RemovalSequence, SettingsAndBrowserDataStayUnlessAskedToGo)
{
    for (const bool purge : {false, true}) {
        Restage();
        engine.reset();
        ClearMachine();
        Install();
        ASSERT_TRUE(FullRegistry::SetRegValue(HKEY_CURRENT_USER, kSettingsKey, "Save Always", "True"));
        const QString data = platform::DataHome() + "/Tool";
        const QString cache = platform::CacheHome() + "/Tool";
        ASSERT_TRUE(WriteFile(data + "/Browser/Cookies", "c"));
        ASSERT_TRUE(WriteFile(cache + "/Browser/x", "x"));
        // A link in the data folder leads outside; it goes as a link only.
        const QString outside = root.filePath("outside.txt");
        ASSERT_TRUE(WriteFile(outside, "not the program's"));
        ASSERT_TRUE(QFile::link(root.path(), data + "/Browser/link"));

        UninstallEngine& removal = Fresh(stage);
        EXPECT_TRUE(removal.HasUserData());
        removal.SetRemoveUserData(purge);
        EXPECT_EQ(removal.RunRemoval(removal.RunFeedbackStep({})), Removal::Removed);
        EXPECT_EQ(HkcuValue(kSettingsKey, "CloseNow"), "<none>");
        EXPECT_EQ(HkcuValue(kSettingsKey, "Save Always"), purge ? "<none>" : "True");
        EXPECT_EQ(QFileInfo::exists(data), !purge);
        EXPECT_EQ(QFileInfo::exists(cache), !purge);
        EXPECT_EQ(ReadFile(outside), "not the program's");
        QDir(data).removeRecursively();
        QDir(cache).removeRecursively();
    }

    // With no settings at all the removal leaves no key of the product.
    Restage();
    engine.reset();
    ClearMachine();
    Install();
    UninstallEngine& removal = Fresh(stage);
    removal.WriteCloseRequest();
    EXPECT_FALSE(removal.HasUserData());
    EXPECT_EQ(removal.RunRemoval(removal.RunFeedbackStep({})), Removal::Removed);
    EXPECT_FALSE(FullRegistry::ListSubKeyNames(HKEY_CURRENT_USER, "Software\\Tarnwell").contains("Tool"));
}

struct RefusedFolderRow {
    const char* name;
    std::function<QString()> folder;
    const char* says;
};

// Every folder the removal would refuse is refused by the install already,
// with the reason, before anything is written.
TEST_F(RemovalSequence, FoldersTheRemovalWouldRefuseAreRefusedAtInstall)
{
    const RefusedFolderRow rows[] = {
        {"the home folder", [] { return QDir::homePath(); }, "it is your home folder or holds it"},
        {"the home folder as ~", [] { return QStringLiteral("~"); }, "it is your home folder or holds it"},
        {"the home folder with a separator", [] { return QDir::homePath() + "/"; },
         "it is your home folder or holds it"},
        {"above the home folder", [] { return QFileInfo(QDir::homePath()).path(); },
         "it is your home folder or holds it"},
        {"the root", [] { return QStringLiteral("//"); }, "it is the root folder"},
    };
    WriteUsualScript();
    for (const RefusedFolderRow& row : rows) {
        prompt.Clear();
        engine.reset();
        EXPECT_EQ(Run(row.folder()), InstallEngine::PassResult::BackToLocation) << row.name;
        ASSERT_EQ(prompt.Messages().size(), 1) << row.name;
        const QString text = prompt.Messages()[0].text;
        EXPECT_TRUE(text.startsWith("Setup cannot install Tool into ")) << text.toStdString();
        EXPECT_TRUE(text.contains(row.says)) << text.toStdString();
        EXPECT_TRUE(text.endsWith("Please choose another folder.")) << text.toStdString();
        EXPECT_EQ(copyPageReached, 0) << row.name;
        EXPECT_EQ(HklmValue(kSettingsKey, "InstallDirectory"), "<none>") << row.name;
        EXPECT_TRUE(QFileInfo::exists(Staged("Tool"))) << row.name;
    }
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/Tool"));
    EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/" + InstallRecordText::FileName));

    // A folder that holds another product's log: installing there would
    // put that product's record out of reach.
    QDir().mkpath(install);
    InstallRecord other(install, "Other");
    other.AddFile(install + "/other.bin");
    ASSERT_TRUE(other.Save());
    prompt.Clear();
    engine.reset();
    EXPECT_EQ(Run(), InstallEngine::PassResult::BackToLocation);
    ASSERT_EQ(prompt.Messages().size(), 1);
    EXPECT_TRUE(prompt.Messages()[0].text.contains("it holds the uninstall log of another product"));
    InstallRecord still(install, "Other");
    EXPECT_TRUE(still.Load());
}

// Leftovers of a copy that a kill cut short go with the next pass.
TEST_F(RemovalSequence, LeftoversOfAKilledCopyGoWithTheNextPass)
{
    Install();
    const QString part = install + "/.Tool.part-a1B2c3";
    const QString helpPart = install + "/help/.Tool-Help.htm.part-Zz9yX8";
    ASSERT_TRUE(WriteFile(part, Pattern(4096)));
    ASSERT_TRUE(WriteFile(helpPart, Pattern(512)));
    ASSERT_TRUE(WriteFile(install + "/.notes.part-keep", "not a leftover of ours"));
    Restage();
    engine.reset();
    ASSERT_EQ(Run(), InstallEngine::PassResult::Installed);
    EXPECT_FALSE(QFileInfo::exists(part));
    EXPECT_FALSE(QFileInfo::exists(helpPart));
    EXPECT_TRUE(QFileInfo::exists(install + "/.notes.part-keep"));
    QFile::remove(install + "/.notes.part-keep");
}

} // namespace
