// The built Setup, run unattended on a copy of the staging folder that the
// `stage` target assembles, into a home of its own.
#include "SetupFiles.h"
#include "TestEnvironment.h"
#include "platform/DesktopEntry.h"
#include "registry/FullRegistry.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>

#include <QDirIterator>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString kSettingsKey = "Software\\Tarnwell\\Vollmark\\Settings";

class SetupSilent : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        stage = root.filePath("stage");
        home = root.filePath("home");
        QDir().mkpath(home + "/runtime");
        QFile::setPermissions(home + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // A copy, since Setup empties the folder it installs from.
        QDir source(QStringLiteral(TW_STAGE_DIR));
        ASSERT_TRUE(source.exists()) << "build the stage target";
        QDir().mkpath(stage);
        for (const QString& name : source.entryList(QDir::Files))
            ASSERT_TRUE(QFile::copy(source.filePath(name), stage + '/' + name)) << name.toStdString();
        ClearRegistry();
    }
    void TearDown() override { ClearRegistry(); }

    static void ClearRegistry()
    {
        FullRegistry::DeleteRegEntry(FullRegistry::HKEY_LOCAL_MACHINE, "Software\\Tarnwell\\Vollmark", "");
        FullRegistry::DeleteRegEntry(FullRegistry::HKEY_LOCAL_MACHINE,
                                     "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vollmark_is1",
                                     "");
    }

    // The child's whole environment: its own home and XDG folders, and this
    // test's registry store so the test can read what it wrote.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env;
        env.insert("PATH", qEnvironmentVariable("PATH", "/usr/bin:/bin"));
        env.insert("HOME", home);
        env.insert("XDG_DATA_HOME", home + "/.local/share");
        env.insert("XDG_CONFIG_HOME", home + "/.config");
        env.insert("XDG_CACHE_HOME", home + "/.cache");
        env.insert("XDG_RUNTIME_DIR", home + "/runtime");
        env.insert("TMPDIR", root.path());
        env.insert("TARNWELL_REGISTRY", testsupport::RegistryPath());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (const char* name : {"QTWEBENGINE_DISABLE_SANDBOX", "QTWEBENGINE_CHROMIUM_FLAGS", "LANG"})
            if (qEnvironmentVariableIsSet(name))
                env.insert(name, qEnvironmentVariable(name));
        return env;
    }

    int RunSetup(const QStringList& arguments)
    {
        QProcess setup;
        setup.setProcessEnvironment(Environment());
        setup.start(stage + "/Setup", arguments);
        if (!setup.waitForFinished(60000))
            return -1;
        out = setup.readAllStandardOutput();
        err = setup.readAllStandardError();
        return setup.exitStatus() == QProcess::NormalExit ? setup.exitCode() : -2;
    }

    QTemporaryDir root;
    QString stage;
    QString home;
    QByteArray out;
    QByteArray err;
};

TEST_F(SetupSilent, InstallsAVollmarkThatStartsFromItsMenuEntry)
{
    ASSERT_EQ(RunSetup({"/x", "/SILENT"}), 0) << err.toStdString();
    const QString folder = home + "/.local/opt/Vollmark";
    EXPECT_TRUE(out.contains("The installation of Vollmark is complete."));
    EXPECT_TRUE(err.contains("Create Directory: The Folder " + folder.toLocal8Bit() + " does not exist."));
    for (const char* name : {"Vollmark", "Vollmark-Help.htm", "Vollmark.svg", "Vollmark.png", "Setup",
                             "Setup.dat", "Uninstall.log"})
        EXPECT_TRUE(QFileInfo::exists(folder + '/' + name)) << name;
    EXPECT_EQ(QDir(stage).entryList(QDir::Files), QStringList({"Setup", "Setup.dat"}));
    EXPECT_EQ(
        FullRegistry::GetRegValue(FullRegistry::HKEY_LOCAL_MACHINE, kSettingsKey, "InstallDirectory", ""),
        folder);

    // The menu entry runs the installed program, which stays up.
    // Its id is the reverse-domain one, its window class the program's own.
    const QString entry = home + "/.local/share/applications/net.tarnwell.Vollmark.desktop";
    QString exec, icon, categories, windowClass, actions;
    for (const auto& [key, value] : platform::ReadDesktopEntry(entry)) {
        if (key == "Exec")
            exec = value;
        if (key == "Icon")
            icon = value;
        if (key == "Categories")
            categories = value;
        if (key == "StartupWMClass")
            windowClass = value;
        if (key == "Actions")
            actions = value;
    }
    EXPECT_EQ(icon, folder + "/Vollmark.svg");
    EXPECT_EQ(categories, "Graphics;Network;");
    EXPECT_EQ(windowClass, "Vollmark");
    EXPECT_EQ(actions, "help;uninstall;");
    EXPECT_EQ(QDir(home + "/.local/share/applications").entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList({"net.tarnwell.Vollmark.desktop"}))
        << "one application entry";
    const QStringList command = platform::SplitDesktopExec(exec);
    ASSERT_EQ(command, QStringList({folder + "/Vollmark"}));
    QProcess vollmark;
    vollmark.setProcessEnvironment(Environment());
    vollmark.start(command.first(), command.mid(1));
    ASSERT_TRUE(vollmark.waitForStarted(10000));
    EXPECT_FALSE(vollmark.waitForFinished(1500)) << vollmark.readAllStandardError().toStdString();
    EXPECT_EQ(vollmark.state(), QProcess::Running);
    vollmark.kill();
    vollmark.waitForFinished();

    // A second run finds the recorded folder and the installed files the same.
    for (const char* name : {"Vollmark", "Vollmark-Help.htm", "Vollmark.svg", "Vollmark.png"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(TW_STAGE_DIR) + '/' + name, stage + '/' + name));
    ASSERT_EQ(RunSetup({"/silent"}), 0) << err.toStdString();
    EXPECT_FALSE(err.contains("Create Directory"));
    EXPECT_EQ(QDir(stage).entryList(QDir::Files), QStringList({"Setup", "Setup.dat"}));
}

TEST_F(SetupSilent, FailuresEndWithoutSuccess)
{
    // The recorded folder cannot be created: a file is in its way.
    ASSERT_TRUE(setuptest::WriteFile(root.filePath("file"), "x"));
    ASSERT_TRUE(FullRegistry::SetRegValue(FullRegistry::HKEY_LOCAL_MACHINE, kSettingsKey, "InstallDirectory",
                                          root.filePath("file/Vollmark")));
    EXPECT_EQ(RunSetup({"/Silent"}), 1);
    EXPECT_TRUE(err.contains("Drive Access Problem: The folder " +
                             root.filePath("file/Vollmark").toLocal8Bit() + " cannot be created."));
    EXPECT_TRUE(QFileInfo::exists(stage + "/Vollmark"));

    // A staged file is missing.
    ClearRegistry();
    QFile::remove(stage + "/Vollmark-Help.htm");
    EXPECT_EQ(RunSetup({"/Silent"}), 1);
    EXPECT_TRUE(err.contains("Cannot find Vollmark-Help.htm."));
    EXPECT_FALSE(QFileInfo::exists(home + "/.local/opt/Vollmark/Vollmark"));

    // No script.
    QFile::remove(stage + "/Setup.dat");
    EXPECT_EQ(RunSetup({"/Silent"}), 1);
    EXPECT_TRUE(
        err.contains("Tarnwell Installation Wizard: The Installation Wizard cannot find the 'Setup.dat'"));

    // Nor does a removal run without its script.
    EXPECT_EQ(RunSetup({"/Silent", "/Uninstall"}), 1);
    EXPECT_TRUE(err.contains("cannot find the 'Setup.dat'"));
}

// Polls until `done` holds, for at most `ms`.
bool WaitUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

TEST_F(SetupSilent, UninstallFromElsewhereRemovesAtOnce)
{
    ASSERT_EQ(RunSetup({"/Silent"}), 0) << err.toStdString();
    const QString folder = home + "/.local/opt/Vollmark";
    ASSERT_TRUE(QFileInfo::exists(folder + "/Vollmark"));
    ASSERT_TRUE(
        FullRegistry::SetRegValue(FullRegistry::HKEY_CURRENT_USER, kSettingsKey, "Save Always", "True"));

    ASSERT_EQ(RunSetup({"/uNiNsTaLl", "/SILENT"}), 0) << err.toStdString();
    EXPECT_TRUE(out.contains("The removal of Vollmark is complete.")) << out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(home + "/.local/share/applications/net.tarnwell.Vollmark.desktop"));
    EXPECT_FALSE(QFileInfo::exists(home + "/.local/opt")) << "made by the install, so removed with it";
    EXPECT_EQ(
        FullRegistry::GetRegValue(FullRegistry::HKEY_LOCAL_MACHINE, kSettingsKey, "InstallDirectory", "-"),
        "-");
    // The user's settings stay unless asked otherwise, as with remove and purge.
    EXPECT_EQ(FullRegistry::GetRegValue(FullRegistry::HKEY_CURRENT_USER, kSettingsKey, "Save Always", "-"),
              "True");
    EXPECT_EQ(FullRegistry::GetRegValue(FullRegistry::HKEY_CURRENT_USER, kSettingsKey, "CloseNow", "-"), "-");
    ASSERT_TRUE(setuptest::WriteFile(home + "/.local/share/Vollmark/Browser/Cookies", "c"));
    EXPECT_EQ(RunSetup({"/Uninstall", "/Silent", "/Purge"}), 0) << err.toStdString();
    EXPECT_EQ(FullRegistry::GetRegValue(FullRegistry::HKEY_CURRENT_USER, kSettingsKey, "Save Always", "-"),
              "-");
    EXPECT_FALSE(QFileInfo::exists(home + "/.local/share/Vollmark"));

    // Again: nothing left to remove, still a success.
    EXPECT_EQ(RunSetup({"/Silent", "/Uninstall"}), 0) << err.toStdString();
}

// The uninstall entry starts Setup in the install folder: the copy that does
// the removal from a temporary folder is waited for, its result is the
// result, and its folder goes when it ends.
TEST_F(SetupSilent, UninstallFromTheInstallFolderWaitsForItsTemporaryCopy)
{
    ASSERT_EQ(RunSetup({"/Silent"}), 0) << err.toStdString();
    const QString folder = home + "/.local/opt/Vollmark";
    QProcess setup;
    setup.setProcessEnvironment(Environment());
    setup.start(folder + "/Setup", {"/Silent", "/Uninstall"});
    ASSERT_TRUE(setup.waitForFinished(60000));
    EXPECT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
    EXPECT_TRUE(setup.readAllStandardOutput().contains("The removal of Vollmark is complete."));

    // All done by the time it returns.
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(
        FullRegistry::GetRegValue(FullRegistry::HKEY_LOCAL_MACHINE, kSettingsKey, "InstallDirectory", "-"),
        "-");
    EXPECT_TRUE(QDir(root.path()).entryList({"Setup-*"}, QDir::Dirs).isEmpty()) << "no copy left behind";

    // A removal that fails reports it the same way.
    for (const char* name : {"Vollmark", "Vollmark-Help.htm", "Vollmark.svg", "Vollmark.png"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(TW_STAGE_DIR) + '/' + name, stage + '/' + name));
    ASSERT_EQ(RunSetup({"/Silent"}), 0) << err.toStdString();
    ASSERT_TRUE(setuptest::WriteFile(folder + "/mine.txt", "mine"));
    QFile::remove(folder + "/Uninstall.log");
    setup.start(folder + "/Setup", {"/Silent", "/Uninstall"});
    ASSERT_TRUE(setup.waitForFinished(60000));
    EXPECT_EQ(setup.exitCode(), 1);
    EXPECT_TRUE(setup.readAllStandardError().contains("Nothing was removed."));
    EXPECT_TRUE(QFileInfo::exists(folder + "/Vollmark"));
    EXPECT_TRUE(QDir(root.path()).entryList({"Setup-*"}, QDir::Dirs).isEmpty());
}

// A kill in the middle of copying a new version leaves the old one whole
// under its name.
TEST_F(SetupSilent, AKillMidCopyLeavesTheOldProgramWhole)
{
    ASSERT_EQ(RunSetup({"/Silent"}), 0) << err.toStdString();
    const QString folder = home + "/.local/opt/Vollmark";
    const QByteArray old = setuptest::ReadFile(folder + "/Vollmark");
    ASSERT_FALSE(old.isEmpty());

    // A much larger new version, so the copy takes a while.
    const QByteArray fresh = old + setuptest::Pattern(160 * 1024 * 1024);
    ASSERT_TRUE(setuptest::WriteFile(stage + "/Vollmark", fresh));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(TW_STAGE_DIR) + "/Vollmark-Help.htm", stage + "/Vollmark-Help.htm"));
    for (const char* name : {"Vollmark.svg", "Vollmark.png"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(TW_STAGE_DIR) + '/' + name, stage + '/' + name));
    QProcess setup;
    setup.setProcessEnvironment(Environment());
    setup.start(stage + "/Setup", {"/Silent"});
    ASSERT_TRUE(setup.waitForStarted());
    // Killed once the new bytes have begun to arrive beside the old file
    // (looked at often: the whole copy takes a fraction of a second).
    const auto copying = [&] {
        for (const QFileInfo& part :
             QDir(folder).entryInfoList({".Vollmark.part-*"}, QDir::Files | QDir::Hidden))
            if (part.size() > 0)
                return true;
        return false;
    };
    while (setup.state() == QProcess::Running && !copying())
        QThread::usleep(200);
    ASSERT_EQ(setup.state(), QProcess::Running) << "the copy ended before it could be cut short";
    setup.kill();
    setup.waitForFinished();
    EXPECT_EQ(setuptest::ReadFile(folder + "/Vollmark"), old);
    EXPECT_TRUE(QFileInfo(folder + "/Vollmark").isExecutable());
    EXPECT_EQ(setuptest::ReadFile(stage + "/Vollmark").size(), fresh.size()) << "the staged file stays";

    // The next run finishes the job, and leaves no remnant of the killed one.
    ASSERT_EQ(RunSetup({"/Silent"}), 0) << err.toStdString();
    EXPECT_EQ(setuptest::ReadFile(folder + "/Vollmark").size(), fresh.size());
    ASSERT_EQ(RunSetup({"/Silent", "/Uninstall"}), 0) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder))
        << QDir(folder).entryList(QDir::AllEntries | QDir::Hidden).join(' ').toStdString();
}

// The ids of the running processes whose program lies in `folder`.
QList<qint64> ProcessesIn(const QString& folder)
{
    QList<qint64> ids;
    for (const QString& entry : QDir("/proc").entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 id = entry.toLongLong(&number);
        if (number && QFileInfo("/proc/" + entry + "/exe").symLinkTarget().startsWith(folder + '/'))
            ids << id;
    }
    return ids;
}

TEST_F(SetupSilent, WizardFromTheInstallFolderRelaunchesWithoutAWindow)
{
    ASSERT_EQ(RunSetup({"/Silent"}), 0) << err.toStdString();
    const QString folder = home + "/.local/opt/Vollmark";
    QProcess setup;
    setup.setProcessEnvironment(Environment());
    setup.start(folder + "/Setup", {"/Uninstall"});
    ASSERT_TRUE(setup.waitForFinished(20000)) << "it ends without waiting for the user";
    EXPECT_EQ(setup.exitCode(), 0);
    EXPECT_TRUE(setup.readAllStandardOutput().contains("/Uninstall"));

    const QStringList copies = QDir(root.path()).entryList({"Setup-*"}, QDir::Dirs);
    ASSERT_EQ(copies.size(), 1);
    const QString copy = QFileInfo(root.filePath(copies[0])).canonicalFilePath();
    // The copy shows the wizard and waits for the user; this test ends it.
    EXPECT_TRUE(WaitUntil([&] { return !ProcessesIn(copy).isEmpty(); }, 10000));
    for (qint64 id : ProcessesIn(copy))
        ::kill(pid_t(id), SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return ProcessesIn(copy).isEmpty(); }, 10000));
    EXPECT_TRUE(QFileInfo::exists(folder + "/Vollmark")) << "nothing removed before the user agreed";
}

// The store that recorded the install was set aside as damaged, and a new
// one holds nothing: Setup beside the install's log still removes it (not
// the default folder, which holds nothing); a folder named as the install
// that holds no log is not removed.
TEST_F(SetupSilent, WithoutItsRecordTheInstallIsRemovedByTheSetupBesideIt)
{
    // Installed elsewhere than the default folder.
    const QString folder = home + "/Apps/Vollmark";
    ASSERT_TRUE(FullRegistry::SetRegValue(FullRegistry::HKEY_LOCAL_MACHINE, kSettingsKey, "InstallDirectory",
                                          folder));
    ASSERT_EQ(RunSetup({"/Silent"}), 0) << err.toStdString();
    ASSERT_TRUE(QFileInfo::exists(folder + "/Vollmark"));
    const QString entry = home + "/.local/share/applications/net.tarnwell.Vollmark.desktop";
    QProcessEnvironment fresh = Environment();
    fresh.insert("TARNWELL_REGISTRY", root.filePath("fresh-registry.db"));
    QProcess setup;
    setup.setProcessEnvironment(fresh);
    setup.start(folder + "/Setup", {"/Uninstall", "/Silent"});
    ASSERT_TRUE(setup.waitForFinished(60000));
    const QByteArray said = setup.readAllStandardOutput();
    EXPECT_EQ(setup.exitCode(), 0) << setup.readAllStandardError().toStdString();
    EXPECT_TRUE(said.contains("The removal of Vollmark is complete.")) << said.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(entry));

    // Installed again, the entry left but the log gone: nothing is removed.
    for (const char* name : {"Vollmark", "Vollmark-Help.htm", "Vollmark.svg", "Vollmark.png"})
        ASSERT_TRUE(QFile::copy(QStringLiteral(TW_STAGE_DIR) + '/' + name, stage + '/' + name));
    ASSERT_TRUE(FullRegistry::SetRegValue(FullRegistry::HKEY_LOCAL_MACHINE, kSettingsKey, "InstallDirectory",
                                          folder));
    ASSERT_EQ(RunSetup({"/Silent"}), 0) << err.toStdString();
    QFile::remove(folder + "/Uninstall.log");
    fresh.insert("TARNWELL_REGISTRY", root.filePath("fresh-registry-2.db"));
    setup.setProcessEnvironment(fresh);
    setup.start(stage + "/Setup", {"/Uninstall", "/Silent"});
    ASSERT_TRUE(setup.waitForFinished(60000));
    EXPECT_EQ(setup.exitCode(), 1);
    EXPECT_TRUE(setup.readAllStandardError().contains("holds no uninstall log of Vollmark"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/Vollmark"));
    EXPECT_TRUE(QFileInfo::exists(entry));
}

// "--help" needs no display: the usage, and exit 0.
TEST_F(SetupSilent, HelpPrintsTheUsageWithoutADisplay)
{
    for (const char* argument : {"--help", "-h", "/?"}) {
        QProcess setup;
        QProcessEnvironment env = Environment();
        env.remove("QT_QPA_PLATFORM");
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        setup.setProcessEnvironment(env);
        setup.start(stage + "/Setup", {argument});
        ASSERT_TRUE(setup.waitForFinished(20000)) << argument;
        EXPECT_EQ(setup.exitStatus(), QProcess::NormalExit) << argument;
        EXPECT_EQ(setup.exitCode(), 0) << argument;
        const QByteArray usage = setup.readAllStandardOutput();
        EXPECT_TRUE(usage.startsWith("Usage: Setup")) << argument << ": " << usage.toStdString();
        for (const char* word : {"/Silent", "/Uninstall", "/Purge"})
            EXPECT_TRUE(usage.contains(word)) << argument << ": " << word;
        EXPECT_FALSE(QFileInfo::exists(home + "/.local/opt/Vollmark")) << "nothing installed";
    }
}

// One Setup of a product at a time: a second one says that another runs and
// changes nothing; the lock goes with the process, however it ends.
TEST_F(SetupSilent, OneSetupAtATime)
{
    // The wizard waits for the user on its first page, holding the lock.
    QProcess wizard;
    wizard.setProcessEnvironment(Environment());
    wizard.start(stage + "/Setup", QStringList());
    ASSERT_TRUE(wizard.waitForStarted(10000));
    const QString folder = home + "/.local/opt/Vollmark";
    // It holds the lock file open once it has the lock.
    const auto holdsLock = [&] {
        const QString fds = "/proc/" + QString::number(wizard.processId()) + "/fd";
        for (const QFileInfo& fd :
             QDir(fds).entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
            if (fd.symLinkTarget().startsWith(home + "/runtime/Tarnwell-Setup-"))
                return true;
        return false;
    };
    ASSERT_TRUE(WaitUntil(holdsLock, 20000)) << "the wizard takes the lock as it opens";
    EXPECT_EQ(RunSetup({"/Silent"}), 1);
    EXPECT_TRUE(err.contains("Another Setup of Vollmark is running.")) << err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(stage + "/Vollmark")) << "nothing taken from the stage";
    EXPECT_EQ(RunSetup({"/Uninstall", "/Silent"}), 1);
    EXPECT_TRUE(err.contains("Another Setup of Vollmark is running."));

    // Killed, it holds nothing.
    wizard.kill();
    wizard.waitForFinished();
    EXPECT_EQ(RunSetup({"/Silent"}), 0) << err.toStdString();
    EXPECT_TRUE(QFileInfo::exists(folder + "/Vollmark"));
}

// Every entry below `folder`, hidden ones too, as paths below it.
QStringList EntriesBelow(const QString& folder)
{
    QStringList entries;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next().mid(folder.size());
    entries.sort();
    return entries;
}

// Removals killed at random moments, each followed by a plain rerun: the
// rerun ends with exit 0 and nothing of the install left. The moments vary
// from run to run; every one of them must give the same end.
TEST_F(SetupSilent, RemovalsKilledAtRandomMomentsAreFinishedByTheNextRun)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    SCOPED_TRACE("seed " + std::to_string(seed));
    QRandomGenerator random(seed);
    const QString folder = home + "/.local/opt/Vollmark";
    const QString entry = home + "/.local/share/applications/net.tarnwell.Vollmark.desktop";
    const auto restage = [&] {
        for (const char* name : {"Vollmark", "Vollmark-Help.htm", "Vollmark.svg", "Vollmark.png"}) {
            QFile::remove(stage + '/' + name);
            ASSERT_TRUE(QFile::copy(QStringLiteral(TW_STAGE_DIR) + '/' + name, stage + '/' + name));
        }
    };
    // How long a whole removal takes here, to aim the kills inside it.
    ASSERT_EQ(RunSetup({"/Silent"}), 0) << err.toStdString();
    QElapsedTimer clock;
    clock.start();
    ASSERT_EQ(RunSetup({"/Silent", "/Uninstall"}), 0) << err.toStdString();
    const qint64 whole = std::max<qint64>(clock.elapsed(), 20);

    int cutShort = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        restage();
        ASSERT_EQ(RunSetup({"/Silent"}), 0) << err.toStdString();
        ASSERT_TRUE(QFileInfo::exists(folder + "/Vollmark"));
        QProcess removal;
        removal.setProcessEnvironment(Environment());
        // Even rounds: any moment from the start; odd rounds: a moment after
        // the first file went, so that the kills land among the steps.
        const bool afterFirstFile = round % 2 == 1;
        const qint64 at = afterFirstFile ? random.bounded(4000) : random.bounded(whole * 12 / 10) * 1000;
        removal.start(stage + "/Setup", {"/Uninstall", "/Silent"});
        ASSERT_TRUE(removal.waitForStarted(10000));
        if (afterFirstFile) {
            QByteArray said;
            while (!said.contains("Removed ") && removal.waitForReadyRead(10000))
                said += removal.readAllStandardOutput();
        }
        QThread::usleep(static_cast<unsigned long>(at));
        if (removal.state() == QProcess::Running) {
            ::kill(pid_t(removal.processId()), SIGKILL);
            ++cutShort;
        }
        removal.waitForFinished();

        ASSERT_EQ(RunSetup({"/Silent", "/Uninstall"}), 0)
            << "killed " << at << " us after " << (afterFirstFile ? "the first file" : "the start") << ": "
            << err.toStdString() << out.toStdString();
        EXPECT_FALSE(QFileInfo::exists(folder)) << EntriesBelow(folder).join(' ').toStdString();
        EXPECT_FALSE(QFileInfo::exists(home + "/.local/opt"));
        EXPECT_FALSE(QFileInfo::exists(entry));
        EXPECT_EQ(FullRegistry::GetRegValue(FullRegistry::HKEY_LOCAL_MACHINE, kSettingsKey,
                                            "InstallDirectory", "-"),
                  "-");
        EXPECT_TRUE(
            FullRegistry::ListSubKeyNames(FullRegistry::HKEY_LOCAL_MACHINE, "Software\\Tarnwell").isEmpty());
        EXPECT_EQ(
            FullRegistry::GetRegValue(FullRegistry::HKEY_LOCAL_MACHINE,
                                      "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Vollmark_is1",
                                      "UninstallString", "-"),
            "-");
    }
    // Most kills land inside a removal (some after its end, which is fine).
    EXPECT_GT(cutShort, 5);
    std::printf("%d of 20 removals were killed part-way (a whole removal took %lld ms)\n", cutShort,
                static_cast<long long>(whole));
}

} // namespace
