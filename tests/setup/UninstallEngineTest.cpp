// The removal on a temporary machine: the feedback request at a loopback
// server, what the removal takes and leaves, the folders it refuses, the
// relaunch from the install folder and the close request to a running copy.
#include "UninstallFixture.h"
#include "platform/SingleInstance.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

using setup::GetSpecialFolder;
using setup::GetTempFolder;
using setup::ProductSettingsKey;
using setup::ReadSetupScript;
using setup::SetupScript;
using setup::UninstallEngine;

using namespace setuptest;
using FullRegistry::HKEY_CURRENT_USER;
using FullRegistry::HKEY_LOCAL_MACHINE;

namespace {

using Items = QList<QPair<QString, QString>>;

// One installation serves all three rows, with the engine rebuilt for each. The rows run in order,
// and the last one changes the registry for good.
TEST_F(UninstallFixture, FeedbackRequestCarriesTheSixKeysEncoded)
{
    Install();
    struct Row {
        const char* name;
        QString reason;
        QString email;
        bool notify;
        bool dateRecorded;
        const char* date;
    };
    // The first reason holds &, =, +, % and ?, which have a meaning of their own in a URL: an
    // unencoded & would split Reason into two items. Install() records the date as 12/31/24 and
    // the request has to carry it as 12-31-24; with no date recorded, 99-99-99 takes its place.
    const Row rows[] = {
        {"ampersand and spaces", "too slow & too big = bad + 100% sure?", "me@example.org", true, true,
         "12-31-24"},
        {"line breaks and non-ASCII", "first line\r\nsecond: Größe #1 /x", "a+b@example.org", false, true,
         "12-31-24"},
        {"no date recorded", "Reason", "", false, false, "99-99-99"},
    };
    for (const Row& row : rows) {
        // FeedbackItems() gives an empty list unless exactly one request for the page is recorded,
        // so those of the previous row have to go first.
        site.ClearRequests();
        // Nothing puts the date back, so a row without one must come after the rows that expect
        // 12-31-24.
        if (!row.dateRecorded)
            FullRegistry::DeleteRegEntry(HKEY_LOCAL_MACHINE, ProductSettingsKey("Tool"), "InstallDate");
        // The next Uninstaller() call builds a new engine, so FeedbackSent() tells about this row
        // and not the one before.
        uninstaller.reset();
        const QString folder = Uninstaller().RunFeedbackStep({row.reason, row.email, row.notify});
        EXPECT_EQ(folder, install) << row.name;
        EXPECT_TRUE(Uninstaller().FeedbackSent()) << row.name;
        // The lists are compared item by item, so the order of the keys counts as well as their
        // decoded values.
        const Items expected = {
            {"AppName", "Tool"},         {"AppVer", "1.0"},
            {"InstallDate", row.date},   {"EmailWhenFixed", row.notify ? "True" : "False"},
            {"EmailAddress", row.email}, {"Reason", row.reason}};
        EXPECT_EQ(FeedbackItems(), expected) << row.name;
        // value(0) gives an empty request when none arrived, so the checks below fail instead of
        // reading past the end of the list.
        const QByteArray target = site.RequestsFor("/Uninstall.asp").value(0).target;
        EXPECT_TRUE(target.startsWith("/Uninstall.asp?AppName=Tool&AppVer=1.0&InstallDate="))
            << target.data();
        EXPECT_EQ(site.RequestsFor("/Uninstall.asp").value(0).method, "GET");
    }
}

TEST_F(UninstallFixture, NoRequestWithoutAReason)
{
    Install();
    // The address and the wish to be notified are filled in on purpose: an empty reason alone is
    // enough to keep the request from being sent.
    Uninstaller().RunFeedbackStep({"", "me@example.org", true});
    EXPECT_TRUE(site.Requests().isEmpty());
    EXPECT_FALSE(Uninstaller().FeedbackSent());
    // The close request is written all the same.
    EXPECT_EQ(HkcuValue("Software\\Tarnwell\\Tool\\Settings", "CloseNow"), "True");
}

TEST_F(UninstallFixture, AFailingOrSlowServerDoesNotHoldUpTheRemoval)
{
    Install();
    site.Drop("/Uninstall.asp");
    // Replaces the 5000 ms set by the fixture. That wait would break the 4000 ms limit below by
    // itself, while two waits of 400 ms stay far under it.
    Uninstaller().SetFeedbackTimeout(400);
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(Uninstaller().RunFeedbackStep({"why", "", false}), install);
    EXPECT_FALSE(Uninstaller().FeedbackSent());

    // The same engine now meets a server that keeps the connection but gives no answer, so only
    // the timeout can end this step.
    site.Hang("/Uninstall.asp");
    EXPECT_EQ(Uninstaller().RunFeedbackStep({"why", "", false}), install);
    EXPECT_FALSE(Uninstaller().FeedbackSent());
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_GE(site.CountFor("/Uninstall.asp"), 2); // a dropped connection may be tried again

    // Two failed requests leave the engine able to carry out the removal as usual.
    EXPECT_EQ(Uninstaller().RunRemoval(install), UninstallEngine::RemovalResult::Removed);
    EXPECT_FALSE(QFileInfo::exists(install));
}

TEST_F(UninstallFixture, RemovalLeavesOnlyWhatIsKept)
{
    Install();
    // The product's own settings, written while it ran.
    ASSERT_TRUE(FullRegistry::SetRegValue(HKEY_CURRENT_USER, "Software\\Tarnwell\\Tool\\Settings",
                                          "Save Always", "True"));
    // Both entries must exist now, or their absence after the removal would prove nothing.
    ASSERT_TRUE(QFileInfo::exists(GetSpecialFolder(0) + "/Tool.desktop"));
    ASSERT_TRUE(QFileInfo::exists(Engine().ApplicationEntry()));

    // Asked, the user chose to delete the settings too.
    Uninstaller().SetRemoveUserData(true);
    const QString folder = Uninstaller().RunFeedbackStep({});
    EXPECT_EQ(Uninstaller().RunRemoval(folder), UninstallEngine::RemovalResult::Removed);
    EXPECT_EQ(removingPages, 1);
    EXPECT_EQ(donePages, 1);

    EXPECT_FALSE(QFileInfo::exists(install));
    EXPECT_FALSE(QFileInfo::exists(Engine().ApplicationEntry()));
    EXPECT_FALSE(QFileInfo::exists(GetSpecialFolder(0) + "/Tool.desktop"));
    EXPECT_EQ(
        HklmValue("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool_is1", "UninstallString"),
        "<none>");
    EXPECT_TRUE(FullRegistry::ListSubKeyNames(HKEY_LOCAL_MACHINE, "Software\\Tarnwell").isEmpty());
    EXPECT_FALSE(FullRegistry::ListSubKeyNames(HKEY_CURRENT_USER, "Software\\Tarnwell").contains("Tool"));
    // A missing UninstallString could still leave an empty key behind, so the key's own name is
    // looked for too.
    EXPECT_FALSE(FullRegistry::ListSubKeyNames(HKEY_LOCAL_MACHINE,
                                               "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall")
                     .contains("Tool_is1"));

    // What stays: the shared file and its count, the additions outside the
    // product's keys, and the setup folder's own files.
    const QString shared = platform::SystemFolder() + "libshared.so";
    EXPECT_TRUE(QFileInfo::exists(shared));
    EXPECT_EQ(HklmValue("Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", shared), "1");
    EXPECT_EQ(HkcuValue("Software\\ToolAdditions", "Kept"), "yes");
    EXPECT_EQ(QDir(stage).entryList(QDir::Files), QStringList({"Setup", "Setup.dat"}));

    // A second removal finds nothing and still reaches the done page.
    uninstaller.reset();
    // The counters belong to the fixture, not to the engine, so dropping the engine does not zero
    // them.
    removingPages = donePages = 0;
    // The installed Setup.dat went with the install folder, so this engine reads its script from
    // the staging folder. The argument counts only in the call that builds the engine; the next
    // call gets the same one back.
    const QString again = Uninstaller(stage).RunFeedbackStep({});
    EXPECT_EQ(Uninstaller(stage).RunRemoval(again), UninstallEngine::RemovalResult::Removed);
    EXPECT_EQ(donePages, 1);
    EXPECT_TRUE(prompt.Messages().isEmpty());
}

TEST_F(UninstallFixture, HiddenReadOnlyAndForeignFoldersStay)
{
    Install();
    ASSERT_TRUE(WriteFile(Installed(".hidden"), "h"));
    ASSERT_TRUE(WriteFile(Installed("readonly.txt"), "r"));
    QFile::setPermissions(Installed("readonly.txt"), QFile::ReadOwner);
    ASSERT_TRUE(WriteFile(Installed("mine/notes.txt"), "n"));
    // Files left behind do not make the removal a failure: the result is Removed although the
    // install folder still exists.
    EXPECT_EQ(Uninstaller().RunRemoval(install), UninstallEngine::RemovalResult::Removed);
    EXPECT_TRUE(QFileInfo::exists(Installed(".hidden")));
    EXPECT_TRUE(QFileInfo::exists(Installed("readonly.txt")));
    EXPECT_TRUE(QFileInfo::exists(Installed("mine/notes.txt")));
    EXPECT_FALSE(QFileInfo::exists(Installed("Tool")));
    EXPECT_FALSE(QFileInfo::exists(Installed("help")));
    QFile::setPermissions(Installed("readonly.txt"), QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(UninstallFixture, RemovalRefusesFoldersNoProductWasInstalledTo)
{
    Install();
    const QString home = QDir::homePath();
    ASSERT_TRUE(WriteFile(home + "/precious.txt", "keep"));
    struct Row {
        const char* name;
        QString folder;
    };
    // The home folder comes in several spellings, since comparing the plain text would catch only
    // the first. Its parent is here because removing that would take the home folder along.
    const Row rows[] = {
        {"the root", "/"},
        {"the home folder", home},
        {"the home folder with a separator", home + "/"},
        {"the home folder as ~", "~"},
        {"above the home folder", QFileInfo(home).path()},
        {"empty", ""},
        {"relative", "Tool"},
    };
    for (const Row& row : rows) {
        // Each refusal must bring exactly one message, so the count starts anew for every row. The
        // size is asserted before the first message is read.
        prompt.Clear();
        EXPECT_EQ(Uninstaller().RunRemoval(row.folder), UninstallEngine::RemovalResult::Refused) << row.name;
        ASSERT_EQ(prompt.Messages().size(), 1) << row.name;
        EXPECT_TRUE(prompt.Messages()[0].text.endsWith("Nothing was removed.")) << row.name;
    }
    EXPECT_EQ(donePages, 0);
    EXPECT_EQ(ReadFile(home + "/precious.txt"), "keep");
    EXPECT_TRUE(QFileInfo::exists(Installed("Tool")));
    // A refusal has to come before any change: the registry still names the install folder, just
    // as the files are still there.
    EXPECT_EQ(HklmValue(ProductSettingsKey("Tool"), "InstallDirectory"), install);
    QFile::remove(home + "/precious.txt");
}

TEST_F(UninstallFixture, RemovalRefusesAScriptWithoutAProductName)
{
    Install();
    // None of these names a single folder: the first is empty, the second means the parent and the
    // third spans two levels.
    for (const char* product : {"", "..", "a/b"}) {
        // Only the name differs from the installed script, and the folder given below is the real
        // one, so the refusal can come from nothing but the name. The engine is built directly
        // because Uninstaller() would read the unchanged script.
        SetupScript script = ReadSetupScript(install);
        script.productName = QString::fromLatin1(product);
        UninstallEngine engine(script, install, "Setup");
        prompt.Clear();
        EXPECT_EQ(engine.RunRemoval(install), UninstallEngine::RemovalResult::Refused) << product;
        EXPECT_EQ(prompt.Messages().size(), 1);
    }
    EXPECT_TRUE(QFileInfo::exists(Installed("Tool")));
    EXPECT_TRUE(QFileInfo::exists(GetSpecialFolder(2)));
    EXPECT_EQ(HklmValue(ProductSettingsKey("Tool"), "InstallDirectory"), install);
}

// The copy that takes over is a script here that notes where and how it ran.
TEST_F(UninstallFixture, RelaunchFromTheInstallFolderOnly)
{
    Install();
    const QString note = root.filePath("relaunched.txt");
    // The script writes its working folder, a bar and its arguments. The newline from echo comes
    // last and so marks the note as complete.
    ASSERT_TRUE(
        WriteFile(Installed("Setup"), "#!/bin/sh\necho \"$PWD|$*\" > \"" + note.toLocal8Bit() + "\"\n"));
    MakeRunnable(Installed("Setup"));

    // From elsewhere: the wizard opens here.
    EXPECT_EQ(Uninstaller(stage).RelaunchCheck(), UninstallEngine::Relaunch::NotNeeded);
    EXPECT_TRUE(Uninstaller(stage).RelaunchFolder().isEmpty());

    // Without this, the call below would hand back the engine built for the staging folder and
    // ignore its argument.
    uninstaller.reset();
    // The trailing separator checks that another spelling of the install folder is still
    // recognised.
    EXPECT_EQ(Uninstaller(install + "/").RelaunchCheck(), UninstallEngine::Relaunch::Started);
    const QString folder = Uninstaller().RelaunchFolder();
    EXPECT_TRUE(folder.startsWith(GetTempFolder())) << folder.toStdString();
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({"Setup", "Setup.dat"}));
    EXPECT_EQ(ReadFile(folder + "/Setup.dat"), ReadFile(Installed("Setup.dat")));
    // The started copy runs on its own, so the note may not exist yet or be half written; waiting
    // for the newline covers both.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadFile(note).endsWith('\n'); }, 5000));
    // The shell may report its folder with symbolic links resolved, hence the canonical path. For
    // a copy in /tmp/x the note reads "/tmp/x|/Uninstall".
    EXPECT_EQ(ReadFile(note), (QFileInfo(folder).canonicalFilePath() + "|/Uninstall\n").toLocal8Bit());
    QDir(folder).removeRecursively();
}

TEST_F(UninstallFixture, ARunningCopyClosesOnTheCloseRequest)
{
    Install();
    QProcess product;
    product.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    product.start(QStringLiteral(TW_STANDIN), {"Tool"});
    ASSERT_TRUE(product.waitForReadyRead(10000));
    ASSERT_EQ(product.readLine().trimmed(), "ready");
    // This wait is meant to run out, so it is kept short; the one after the close request gets
    // 8000 ms.
    EXPECT_FALSE(Uninstaller().WaitForProductToClose(100)) << "it runs";

    Uninstaller().ShowCloseInstructions();
    ASSERT_EQ(prompt.Messages().size(), 1);
    EXPECT_EQ(prompt.Messages()[0].text, "Please close Tool first.");
    EXPECT_EQ(prompt.Messages()[0].buttons, platform::PromptButtons::Ok);
    EXPECT_EQ(HkcuValue("Software\\Tarnwell\\Tool\\Settings", "CloseNow"), "True");
    EXPECT_TRUE(Uninstaller().WaitForProductToClose(8000));
    ASSERT_TRUE(product.waitForFinished(3000));
    EXPECT_EQ(product.exitCode(), 0);
    EXPECT_EQ(HkcuValue("Software\\Tarnwell\\Tool\\Position", "Left"), "120") << "its exit save";

    // The removal, after it has gone, leaves none of its settings behind
    // when asked to.
    Uninstaller().SetRemoveUserData(true);
    // The feedback step writes CloseNow under the product's key even without a reason, so the
    // removal that follows must clear that too.
    EXPECT_EQ(Uninstaller().RunRemoval(Uninstaller().RunFeedbackStep({})),
              UninstallEngine::RemovalResult::Removed);
    EXPECT_FALSE(FullRegistry::ListSubKeyNames(HKEY_CURRENT_USER, "Software\\Tarnwell").contains("Tool"));
}

// An upgrade while the product runs closes it first, so that the finish
// page's start runs the new version; one that will not close is said so,
// and is not asked to close later, in the middle of the user's work.
TEST_F(UninstallFixture, AnUpgradeClosesTheRunningProductFirst)
{
    Install();
    QProcess product;
    product.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    product.start(QStringLiteral(TW_STANDIN), {"Tool"});
    ASSERT_TRUE(product.waitForReadyRead(10000));
    ASSERT_EQ(product.readLine().trimmed(), "ready");

    ASSERT_TRUE(WriteFile(Staged("Tool"), "#!/bin/sh\necho tool 2\n"));
    MakeRunnable(Staged("Tool"));
    ASSERT_TRUE(WriteFile(Staged("Tool-Help.htm"), Pattern(777)));
    ASSERT_TRUE(WriteFile(Staged("libshared.so"), Pattern(2000, 'k')));
    engine.reset();
    Engine().SetCloseWait(8000);
    ASSERT_EQ(Run(), InstallEngine::PassResult::Installed);
    // waitForFinished() returns false for a process already known to have ended, so the state is
    // asked first.
    EXPECT_TRUE(product.state() == QProcess::NotRunning || product.waitForFinished(100))
        << "closed before the pass ended";
    EXPECT_FALSE(Engine().OldCopyStillRuns());
    EXPECT_EQ(Engine().FinishPage().label0, "The installation of Tool is complete.");
    EXPECT_TRUE(Engine().FinishPage().check0Visible);

    // A copy that does not obey.
    platform::SingleInstanceLock frozen("Tool");
    ASSERT_TRUE(frozen.TryAcquire());
    ASSERT_TRUE(WriteFile(Staged("Tool"), "#!/bin/sh\necho tool 3\n"));
    MakeRunnable(Staged("Tool"));
    ASSERT_TRUE(WriteFile(Staged("Tool-Help.htm"), Pattern(777)));
    ASSERT_TRUE(WriteFile(Staged("libshared.so"), Pattern(2000, 'k')));
    engine.reset();
    // This wait is certain to run out, so it is short. The pass still ends as Installed.
    Engine().SetCloseWait(200);
    ASSERT_EQ(Run(), InstallEngine::PassResult::Installed);
    EXPECT_TRUE(Engine().OldCopyStillRuns());
    EXPECT_EQ(Engine().FinishPage().label0, "The installation of Tool is complete.");
    EXPECT_EQ(Engine().FinishPage().note,
              "Tool is still running: the new version starts once you close it and start it again.");
    EXPECT_FALSE(Engine().FinishPage().check0Visible) << "it would only raise the old copy";
    // The request must be withdrawn after the wait, or the old copy could still act on it later.
    EXPECT_EQ(HkcuValue("Software\\Tarnwell\\Tool\\Settings", "CloseNow"), "<none>");
    // The new file is in place even though the old copy counts as running; only the start is left
    // to the user.
    EXPECT_EQ(ReadFile(Installed("Tool")), "#!/bin/sh\necho tool 3\n");
}

} // namespace
