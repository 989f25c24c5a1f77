/*
 * Runs whole installation passes in temporary folders and checks what they leave behind: files,
 * registry values, the menu entry, progress, messages and the finish page. A test writes its
 * script and staged files first, queues the answers to any questions, then calls Run and compares
 * its result. The fixture's recorded labels, log and messages show how the pass went. Failing
 * passes are checked for what they must not have done, above all for the staged files and the
 * registry staying as they were. The last part checks how needed libraries are read from programs
 * and matched to packages.
 */
#include "InstallFixture.h"
#include "platform/Desktop.h"
#include "platform/DesktopEntry.h"
#include "setup/LibraryCheck.h"

#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <map>

using setup::FinishPageState;
using setup::GetSpecialFolder;
using setup::InstallEngine;

using namespace setuptest;
using Result = InstallEngine::PassResult;

namespace {

const QString kSettingsKey = "Software\\Tarnwell\\Tool\\Settings";
const QString kUninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool_is1";
// Each value here is named after the full path of a shared file and holds its use count as text.
const QString kSharedKey = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// Keeps the last of several equal keys. A missing key looked up with [] reads as an empty text.
std::map<QString, QString> EntryKeys(const QString& path)
{
    std::map<QString, QString> keys;
    for (const auto& [key, value] : platform::ReadDesktopEntry(path))
        keys[key] = value;
    return keys;
}

class InstallPass : public InstallFixture {};

TEST_F(InstallPass, InstallsEveryFileByItsKind)
{
    WriteUsualScript({"ADD REGISTRY=HKCU|Software\\ToolAdditions|First|1",
                      "ADD REGISTRY=HKLM|Software\\Tarnwell\\Tool\\Settings|*|default text"});
    // The bytes are read before the run, because a successful pass removes these files from the
    // stage and there would be nothing left to compare with.
    const QByteArray tool = ReadFile(Staged("Tool"));
    const QByteArray help = ReadFile(Staged("Tool-Help.htm"));
    const QByteArray shared = ReadFile(Staged("libshared.so"));
    const QByteArray script = ReadFile(Staged("Setup.dat"));
    // With the folder already there the pass has no question to ask, which is why the list of
    // messages must be empty below.
    QDir().mkpath(install);

    ASSERT_EQ(Run(), Result::Installed);
    EXPECT_TRUE(prompt.Messages().isEmpty()) << MessageTexts().join('\n').toStdString();
    EXPECT_EQ(copyPageReached, 1);

    // Each file in its place, the program still runnable; the staged copies gone.
    const QString system = platform::SystemFolder();
    EXPECT_EQ(ReadFile(Installed("Tool")), tool);
    EXPECT_TRUE(QFileInfo(Installed("Tool")).isExecutable());
    EXPECT_EQ(ReadFile(install + "/help/Tool-Help.htm"), help);
    EXPECT_EQ(ReadFile(system + "libshared.so"), shared);
    for (const char* name : {"Tool", "Tool-Help.htm", "libshared.so"})
        EXPECT_FALSE(QFileInfo::exists(Staged(name))) << name;
    // Setup and its script are copied beside the product and stay staged.
    EXPECT_EQ(ReadFile(Installed("Setup")), ReadFile(Staged("Setup")));
    EXPECT_EQ(ReadFile(Installed("Setup.dat")), script);
    // Comparing the whole list also catches a staged file that was forgotten, which checks of
    // single names would miss.
    EXPECT_EQ(QDir(stage).entryList(QDir::Files), QStringList({"Setup", "Setup.dat"}));

    // The registry as the pass leaves it.
    EXPECT_EQ(HklmValue(kSettingsKey, "InstallDirectory"), install);
    EXPECT_EQ(HklmValue(kUninstallKey, "UninstallString"), "\"" + install + "/Setup\" /Uninstall");
    // The first use of a shared file starts its count at 1; a later test covers a count that
    // already exists.
    EXPECT_EQ(HklmValue(kSharedKey, system + "libshared.so"), "1");
    EXPECT_EQ(
        FullRegistry::GetRegValue(FullRegistry::HKEY_CURRENT_USER, "Software\\ToolAdditions", "First", ""),
        "1");
    EXPECT_EQ(HklmValue(kSettingsKey, "*"), "default text");

    // One application entry under the reverse-domain id, named as the
    // window's class says; the help and the removal are its actions.
    const QString entry = GetSpecialFolder(2) + "/net.tarnwell.Tool.desktop";
    EXPECT_EQ(Engine().MenuEntries(), QStringList({entry}));
    auto program = EntryKeys(entry);
    EXPECT_EQ(program["Type"], "Application");
    EXPECT_EQ(program["Name"], "Tool");
    EXPECT_EQ(program["Comment"], "Does tool things.");
    EXPECT_EQ(platform::SplitDesktopExec(program["Exec"]), QStringList({Installed("Tool")}));
    EXPECT_EQ(program["Path"], install);
    EXPECT_EQ(program["StartupWMClass"], "Tool");
    EXPECT_EQ(program["Actions"], "help;uninstall;");
    EXPECT_EQ(program["X-Tarnwell-WindowStyle"], "1");
    // The two actions live in groups of their own, so they are compared in the raw text, with the
    // order of their lines. The expected Exec lines come from the platform's quoting function
    // because the install path may need quotes.
    const QByteArray text = ReadFile(entry);
    const QByteArray helpAction =
        "[Desktop Action help]\nName=Tool Help\nExec=" +
        platform::DesktopExecLine("xdg-open", {install + "/help/Tool-Help.htm"}).toUtf8() + "\n";
    const QByteArray uninstall = "[Desktop Action uninstall]\nName=Uninstall Tool\nExec=" +
                                 platform::DesktopExecLine(Installed("Setup"), {"/Uninstall"}).toUtf8() +
                                 "\n";
    EXPECT_TRUE(text.contains(helpAction)) << text.toStdString();
    EXPECT_TRUE(text.contains(uninstall)) << text.toStdString();
    // No other entry: the old per-product menu folder is not made.
    EXPECT_FALSE(QFileInfo::exists(GetSpecialFolder(2) + "/Tool"));

    // The copy page as it went, and the finish page.
    EXPECT_EQ(totalLabels,
              QStringList({"Total Progress 0 of 4", "Total Progress 1 of 4", "Total Progress 2 of 4",
                           "Total Progress 3 of 4", "Total Progress 4 of 4"}));
    // The labels follow the order of copying: the script's own files first, in the order they are
    // listed, then Setup, then its script.
    EXPECT_EQ(fileLabels,
              QStringList({"Copying file:  Tool to " + install,
                           "Copying file:  Tool-Help.htm to " + install + "/help",
                           "Copying file:  libshared.so to " + system, "Copying file:  Setup to " + install,
                           "Copying file:  Setup.dat to " + install}));
    const double listed = tool.size() + help.size() + shared.size();
    const double total = listed + ReadFile(Staged("Setup")).size() + script.size();
    // The overall bar ends full, Setup and its script counted too.
    EXPECT_EQ(Engine().TotalProgress(), 100);
    EXPECT_EQ(totalProgress.last(), 100);
    EXPECT_GT(total, listed);
    // The last value being 100 does not show that the bar stayed in range on the way, so each
    // value is checked.
    for (int value : totalProgress)
        EXPECT_TRUE(value >= 0 && value <= 100) << value;
    const FinishPageState& finish = Engine().FinishPage();
    EXPECT_EQ(finish.label0, "The installation of Tool is complete.");
    EXPECT_EQ(finish.label1, "Thank you for your support,\nTarnwell");
    EXPECT_EQ(finish.check0Caption, "&Start Tool now.");
    EXPECT_EQ(finish.check1Caption, "Show Tool &Help now.");
    EXPECT_TRUE(finish.check0Visible && finish.check1Visible && finish.check2Visible);
}

TEST_F(InstallPass, ComponentRegistrationAndSharedUseCounts)
{
    // The odd capitals in the ending check that "dll" is matched whatever its case, while
    // notes.txt is the LOCAL file that must not be registered.
    ASSERT_TRUE(WriteFile(Staged("plugin.Dll"), "d"));
    ASSERT_TRUE(WriteFile(Staged("notes.txt"), "n"));
    WriteScript({"SYSTEM=libshared.so", "LOCAL=plugin.Dll", "LOCAL=notes.txt"});
    QDir().mkpath(install);
    const QString system = platform::SystemFolder();
    // Three other users are recorded beforehand, so the pass has to add one to the count and not
    // start again at 1.
    ASSERT_TRUE(FullRegistry::SetRegValue(FullRegistry::HKEY_LOCAL_MACHINE, kSharedKey,
                                          system + "libshared.so", "3", true));
    ASSERT_EQ(Run(), Result::Installed);
    EXPECT_EQ(HklmValue(kSharedKey, system + "libshared.so"), "4");
    // SYSTEM files whatever their name, LOCAL ones only when they end in "dll".
    QStringList registered = log.filter("regsvr32");
    ASSERT_EQ(registered.size(), 2) << log.join('\n').toStdString();
    // Compares the start of the command only, so whatever the log adds after the quoted path does
    // not matter here.
    EXPECT_TRUE(registered[0].startsWith(system + "regsvr32 /s \"" + system + "libshared.so\""));
    EXPECT_TRUE(registered[1].startsWith(system + "regsvr32 /s \"" + install + "/plugin.Dll\""));
}

TEST_F(InstallPass, OtherKindsAreNotInstalledButLeaveTheStage)
{
    ASSERT_TRUE(WriteFile(Staged("readme.txt"), "r"));
    ASSERT_TRUE(WriteFile(Staged("Tool.desktop.extra"), "s"));
    // The two kinds differ: a DOC file is dropped from the stage without being installed, while a
    // START file goes to the start menu folder under its own name.
    WriteScript({"LOCAL=Tool", "DOC=readme.txt", "START=Tool.desktop.extra"});
    QDir().mkpath(install);
    ASSERT_EQ(Run(), Result::Installed);
    EXPECT_FALSE(QFileInfo::exists(Staged("readme.txt")));
    EXPECT_FALSE(QFileInfo::exists(Installed("readme.txt")));
    EXPECT_EQ(ReadFile(Engine().StartMenuFolder() + "/Tool.desktop.extra"), "s");
}

TEST_F(InstallPass, MissingStagedFileEndsTheProgramBeforeAnyCopy)
{
    // The missing file stands between two that exist. If files were looked for only when their
    // turn came, Tool would already have been copied by then.
    WriteScript({"LOCAL=Tool", "LOCALHELP=Missing.htm", "SYSTEM=libshared.so"});
    // The install folder is not there yet, so the pass first asks whether to create it and needs
    // this answer to get as far as the missing file.
    prompt.Script({platform::PromptAnswer::Yes});
    EXPECT_EQ(Run(), Result::ProgramEnds);
    ASSERT_EQ(prompt.Messages().size(), 2); // the create question, then the missing file
    EXPECT_EQ(prompt.Messages()[1].text,
              "Cannot find Missing.htm.\n\nPlease download the newest version from "
              "https://www.tarnwell.example/, or run the Setup that came with it.");
    EXPECT_EQ(prompt.Messages()[1].buttons, platform::PromptButtons::Ok);
    // The folders stay, but nothing was copied and nothing left the stage.
    EXPECT_TRUE(QFileInfo(install + "/help").isDir());
    // The list is limited to files because the folders were created before the staged files were
    // checked.
    EXPECT_TRUE(QDir(install).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(Staged("Tool")));
    EXPECT_TRUE(QFileInfo::exists(Staged("libshared.so")));
    EXPECT_EQ(HklmValue(kSettingsKey, "InstallDirectory"), "<none>");
    EXPECT_TRUE(fileLabels.isEmpty());
}

TEST_F(InstallPass, MissingFolderIsCreatedOnYes)
{
    WriteUsualScript();
    prompt.Script({platform::PromptAnswer::Yes});
    ASSERT_EQ(Run(), Result::Installed);
    ASSERT_EQ(prompt.Messages().size(), 1);
    EXPECT_EQ(prompt.Messages()[0].text,
              "The Folder " + install + " does not exist. Would you like to create it?");
    EXPECT_EQ(prompt.Messages()[0].title, "Create Directory");
    EXPECT_EQ(prompt.Messages()[0].buttons, platform::PromptButtons::YesNo);
}

// Passes that stop on the location page, with the message they show.
struct StopRow {
    const char* name;
    // Runs after the script is written and before the pass, so a row can put something in the way
    // on disk. The text it returns is handed to Run as if it had been typed.
    std::function<QString(InstallFixture&, const QString& root)> prepare; // gives the folder text
    // Used up in the order the questions come. It is empty for rows where the pass stops before it
    // asks anything.
    QList<platform::PromptAnswer> answers;
    QString lastMessage; // "%1" = the folder
    QString lastTitle;
};

void PrintTo(const StopRow& row, std::ostream* os)
{
    *os << row.name;
}

class InstallStops : public InstallFixture, public ::testing::WithParamInterface<StopRow> {};

TEST_P(InstallStops, OnTheLocationPageWithNothingInstalled)
{
    WriteUsualScript();
    const StopRow& row = GetParam();
    const QString folder = row.prepare(*this, root.path());
    prompt.Script(row.answers);
    EXPECT_EQ(Run(folder), Result::BackToLocation);
    ASSERT_FALSE(prompt.Messages().isEmpty());
    // The folder is filled in only where the text has a marker, because QString::arg prints a
    // warning when there is nothing to replace.
    const QString expected = row.lastMessage.contains("%1") ? row.lastMessage.arg(folder) : row.lastMessage;
    EXPECT_EQ(prompt.Messages().last().text, expected);
    EXPECT_EQ(prompt.Messages().last().title, row.lastTitle);
    // The pass must turn back before the copy page is shown, with the stage and the registry as
    // they were.
    EXPECT_EQ(copyPageReached, 0);
    EXPECT_TRUE(QFileInfo::exists(Staged("Tool")));
    EXPECT_EQ(HklmValue(kSettingsKey, "InstallDirectory"), "<none>");
}

// "Apps/Tool" has no root, so it gets the same message as an empty text. In CannotBeCreated the
// answer Yes leads to the attempt, which fails because a file stands where a parent folder is
// needed; the last message is then the second one. The row for the setup folder ends in a slash,
// so the comparison of folders must not be misled by it.
INSTANTIATE_TEST_SUITE_P(
    Rows, InstallStops,
    ::testing::Values(StopRow{"NoDrive",
                              [](InstallFixture&, const QString&) { return QString("Apps/Tool"); },
                              {},
                              "Please specify a drive for this software to be installed on.",
                              ""},
                      StopRow{"Empty",
                              [](InstallFixture&, const QString&) { return QString(); },
                              {},
                              "Please specify a drive for this software to be installed on.",
                              ""},
                      StopRow{"CreateDeclined",
                              [](InstallFixture&, const QString& r) { return r + "/new/Tool"; },
                              {platform::PromptAnswer::No},
                              "The Folder %1 does not exist. Would you like to create it?",
                              "Create Directory"},
                      StopRow{"CannotBeCreated",
                              [](InstallFixture&, const QString& r) {
                                  WriteFile(r + "/file", "x");
                                  return r + "/file/Tool";
                              },
                              {platform::PromptAnswer::Yes},
                              "The folder %1 cannot be created. Please choose another folder.",
                              "Drive Access Problem"},
                      StopRow{
                          "TheSetupFolderItself",
                          [](InstallFixture&, const QString& r) { return r + "/stage/"; },
                          {},
                          "Setup cannot install into the folder it runs from. Please choose another folder.",
                          ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(InstallPass, FolderTextWithTrailingSeparatorOrInTheHomeFolder)
{
    WriteUsualScript();
    QDir().mkpath(install);
    // The closing slash must not reach the registry or the paths built from the folder, so both
    // are compared with the text without it.
    ASSERT_EQ(Run(install + "/"), Result::Installed);
    EXPECT_EQ(HklmValue(kSettingsKey, "InstallDirectory"), install);
    EXPECT_EQ(Engine().InstallFolder(), install);

    EXPECT_EQ(InstallEngine::InstallFolderFromText("~/.local/opt/Tool/"),
              QDir::homePath() + "/.local/opt/Tool");
    EXPECT_EQ(InstallEngine::InstallFolderFromText("~"), QDir::homePath());
    // A "~" is the home folder only when it stands alone or before a slash. "~other" is left as it
    // is and not taken for the home folder with something added.
    EXPECT_EQ(InstallEngine::InstallFolderFromText("~other/x"), "~other/x");
}

TEST_F(InstallPass, NamesLeadingOutOfTheirFoldersAreRefused)
{
    // The file really exists, so the refusal cannot come from a missing file.
    ASSERT_TRUE(WriteFile(root.filePath("outside"), "keep"));
    WriteScript({"LOCAL=Tool", "LOCAL=../outside"});
    QDir().mkpath(install);
    EXPECT_EQ(Run(), Result::ProgramEnds);
    EXPECT_EQ(prompt.Messages().last().text,
              "The file name ../outside in Setup.dat leads outside the setup folder.");
    EXPECT_EQ(ReadFile(root.filePath("outside")), "keep");
    // Tool is listed before the bad name and is still staged, so the names are checked before the
    // first file leaves the stage.
    EXPECT_TRUE(QFileInfo::exists(Staged("Tool")));

    prompt.Clear();
    // The first engine is dropped along with its messages, so the second pass starts from the new
    // script and not from what was read before.
    engine.reset();
    // Here the file name is harmless and the help folder is what climbs out: two levels up from a
    // folder below the install folder ends outside it.
    WriteScript({"LOCAL=Tool"}, {"HELP FILE DIRECTORY=/../../elsewhere"});
    EXPECT_EQ(Run(), Result::ProgramEnds);
    EXPECT_TRUE(prompt.Messages().last().text.contains("leads outside the install folder"));
    EXPECT_FALSE(QFileInfo::exists(Installed("Tool")));
}

TEST_F(InstallPass, FailedCopyIsNoInstallation)
{
    WriteUsualScript();
    // Makes the copy of the help file fail after the pass has begun, when Tool, the first in the
    // list, has already had its turn.
    QDir().mkpath(install + "/help/Tool-Help.htm"); // a folder where the file must go
    EXPECT_EQ(Run(), Result::ProgramEnds);
    // The message says why.
    EXPECT_EQ(prompt.Messages().last().text,
              "Could not copy " + Staged("Tool-Help.htm") + " to " + install + "/help/Tool-Help.htm: " +
                  install + "/help/Tool-Help.htm is a folder.\n\nThe installation is not complete.");
    EXPECT_TRUE(QFileInfo::exists(Staged("Tool-Help.htm"))) << "kept for another try";
    EXPECT_TRUE(QFileInfo::exists(Staged("Tool"))) << "staged files go only after a whole pass";
    // Neither the install folder nor the uninstall command is recorded after a failed copy, so the
    // system does not list a half-installed product.
    EXPECT_EQ(HklmValue(kSettingsKey, "InstallDirectory"), "<none>");
    EXPECT_EQ(HklmValue(kUninstallKey, "UninstallString"), "<none>");
}

// A running program is replaced at once (a new file renamed over it), so
// nothing waits for a restart and the finish page does not ask for one.
TEST_F(InstallPass, ProgramInUseIsReplacedAtOnce)
{
    WriteUsualScript();
    QDir().mkpath(install);
    ASSERT_TRUE(QFile::copy("/bin/sleep", Installed("Tool")));
    QProcess running;
    running.start(Installed("Tool"), {"20"});
    ASSERT_TRUE(running.waitForStarted());
    // Read before the pass, as the staged copy is gone once it succeeds.
    const QByteArray fresh = ReadFile(Staged("Tool"));

    ASSERT_EQ(Run(), Result::Installed);
    // Checked before the kill below, which would make this meaningless.
    EXPECT_EQ(running.state(), QProcess::Running) << "the running copy is not disturbed";
    running.kill();
    running.waitForFinished();
    EXPECT_EQ(ReadFile(Installed("Tool")), fresh);
    EXPECT_FALSE(QFileInfo::exists(Staged("Tool")));
    EXPECT_FALSE(QFileInfo::exists(Staged("Tool-Help.htm")));
    const FinishPageState& finish = Engine().FinishPage();
    EXPECT_EQ(finish.label0, "The installation of Tool is complete.");
    EXPECT_TRUE(finish.check0Visible);
    EXPECT_TRUE(finish.check1Visible);
    EXPECT_TRUE(finish.check2Visible);
}

TEST_F(InstallPass, EarlierUninstallLogsPointAtTheNewPlaces)
{
    WriteUsualScript();
    const QString logs = root.filePath("old");
    QDir().mkpath(install);
    // The log names the help file by a path through a temporary folder and back up. The pass has
    // to replace that whole path with the installed one and leave the text around it, here "x "
    // and " y", alone.
    ASSERT_TRUE(WriteFile(logs + "/unins000.dat", "x C:\\Temp\\is-1.tmp\\..\\Tool-Help.htm y"));
    // The pass finds the folder of the old logs through this value.
    ASSERT_TRUE(
        FullRegistry::SetRegValue(FullRegistry::HKEY_LOCAL_MACHINE, kSettingsKey, "UninstallInfo", logs));
    ASSERT_EQ(Run(), Result::Installed);
    EXPECT_EQ(ReadFile(logs + "/unins000.dat"), ("x " + install + "/help/Tool-Help.htm y").toLocal8Bit());
}

TEST_F(InstallPass, MissingMenuFolderIsToldAndTheInstallGoesOn)
{
    WriteUsualScript();
    // A file where the applications menu folder belongs.
    QDir(GetSpecialFolder(2)).removeRecursively();
    ASSERT_TRUE(WriteFile(GetSpecialFolder(2), "x"));
    prompt.Script({platform::PromptAnswer::Yes});
    ASSERT_EQ(Run(), Result::Installed);
    // The menu folder is put back before the checks, because it lies in the home folder that other
    // tests use as well.
    QFile::remove(GetSpecialFolder(2));
    QDir().mkpath(GetSpecialFolder(2));
    // The whole list is compared, so the order counts: the question, then the folder, then the
    // entry that could not be written into it. The result is still Installed.
    EXPECT_EQ(MessageTexts(),
              QStringList({"The Folder " + install + " does not exist. Would you like to create it?",
                           "Could not create Start Menu folder.", "Could not create Start Menu shorcut."}))
        << "the one application entry";
}

// Records what the finish page opens.
struct RecordingDesktop : platform::IDesktop {
    QStringList opened;
    // Opens nothing and reports success, so a test can check the help page without starting a
    // browser.
    bool Open(const QString& what) override
    {
        opened << what;
        return true;
    }
};

TEST_F(InstallPass, FinishActionsRunWhatIsChecked)
{
    WriteUsualScript();
    // The program leaves a mark in its working folder when it runs.
    ASSERT_TRUE(WriteFile(Staged("Tool"), "#!/bin/sh\ntouch started-here\n"));
    MakeRunnable(Staged("Tool"));
    prompt.Script({platform::PromptAnswer::Yes});
    ASSERT_EQ(Run(), Result::Installed);
    RecordingDesktop desktop;
    // The platform keeps this pointer to a local object, so it has to be set back to null before
    // the test ends.
    platform::SetDesktop(&desktop);

    // With nothing checked there must be no effect at all. This call comes first because the one
    // below creates the very things whose absence is tested.
    Engine().RunFinishActions(false, false, false);
    EXPECT_TRUE(desktop.opened.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(GetSpecialFolder(0) + "/Tool.desktop"));

    Engine().RunFinishActions(true, true, true);
    platform::SetDesktop(nullptr);
    // The program is missing from this list because it is started directly and not through the
    // desktop; only the help page is opened that way.
    EXPECT_EQ(desktop.opened, QStringList({install + "/help/Tool-Help.htm"}));
    // The program starts on its own and may take a moment, so the test waits up to five seconds
    // for the mark. Finding it in the install folder also proves that this was the working folder.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(Installed("started-here")); }, 5000));
    auto icon = EntryKeys(GetSpecialFolder(0) + "/Tool.desktop");
    EXPECT_EQ(platform::SplitDesktopExec(icon["Exec"]), QStringList({Installed("Tool")}));
    EXPECT_EQ(icon["Comment"], "Does tool things.");
}

// A program whose libraries are missing here could not start: nothing is
// installed, and the message names the Debian packages to install.
TEST_F(InstallPass, MissingLibrariesAreNamedWithTheirPackages)
{
    // A real program, its needed C library renamed to two that do not exist.
    QByteArray program = ReadFile("/bin/true");
    ASSERT_FALSE(program.isEmpty());
    // The test relies on this program needing the C library and nothing else. Were it to need
    // more, the message below would name other libraries too.
    ASSERT_EQ(setup::NeededLibraries("/bin/true"), QStringList({"libc.so.6"}));
    // The length 10 is given so that the closing zero byte is part of the search, which finds the
    // whole name and not the start of a longer one.
    const qsizetype at = program.indexOf(QByteArray("libc.so.6\0", 10));
    ASSERT_GT(at, 0);
    // The new name has the same nine letters' length as the old one, so nothing in the file moves
    // and its tables still point to the right places.
    program.replace(at, 9, "libq.so.6");
    ASSERT_TRUE(WriteFile(Staged("Tool"), program));
    MakeRunnable(Staged("Tool"));
    EXPECT_EQ(setup::NeededLibraries(Staged("Tool")), QStringList({"libq.so.6"}));
    WriteUsualScript();
    prompt.Script({platform::PromptAnswer::Yes});
    EXPECT_EQ(Run(), Result::ProgramEnds);
    ASSERT_FALSE(prompt.Messages().isEmpty());
    // The package follows from the library's name: "libq.so.6" gives "libq" and "6", so "libq6".
    EXPECT_EQ(
        prompt.Messages().last().text,
        "Tool cannot start on this system: it needs libq.so.6, which is not installed. Nothing was "
        "installed.\n\nInstall its package with:\n\n    sudo apt install libq6\n\nThen run Setup again.");
    EXPECT_FALSE(QFileInfo::exists(Installed("Tool")));
    EXPECT_TRUE(QFileInfo::exists(Staged("Tool")));
    EXPECT_EQ(HklmValue(kSettingsKey, "InstallDirectory"), "<none>");

    // Bundled with the product, it is no missing library.
    engine.reset();
    // This is plain text and no library. Being listed in the script under the needed name is
    // enough for the check.
    ASSERT_TRUE(WriteFile(Staged("libq.so.6"), "stand-in"));
    WriteScript({"LOCAL=Tool", "LOCAL=libq.so.6"});
    prompt.Clear();
    EXPECT_EQ(Run(), Result::Installed) << MessageTexts().join('\n').toStdString();
}

TEST(LibraryCheck, DebianPackagesByTheirLibraries)
{
    // The usual rule puts the name in small letters and adds the version: libQt6Widgets.so.6
    // becomes libqt6widgets6. A name that ends in a digit gets a hyphen first, so libsqlite3.so.0
    // becomes libsqlite3-0. libz has a package name of its own, and the loader gives an empty
    // text.
    const std::pair<const char*, const char*> rows[] = {
        {"libQt6WebEngineCore.so.6", "libqt6webenginecore6"},
        {"libQt6WebEngineWidgets.so.6", "libqt6webenginewidgets6"},
        {"libQt6Widgets.so.6", "libqt6widgets6"},
        {"libgumbo.so.1", "libgumbo1"},
        {"libavif.so.15", "libavif15"},
        {"libsqlite3.so.0", "libsqlite3-0"},
        {"libz.so.1", "zlib1g"},
        {"libstdc++.so.6", "libstdc++6"},
        {"ld-linux-x86-64.so.2", ""},
    };
    for (const auto& [soname, package] : rows)
        EXPECT_EQ(setup::DebianPackageFor(soname), package) << soname;
    EXPECT_TRUE(setup::LibraryPresent("libc.so.6"));
    EXPECT_FALSE(setup::LibraryPresent("libno-such-library.so.7"));
    // Small programs of both widths, as the fuzzing seeds hold them.
    const QString seeds = QStringLiteral(TW_FUZZ_CORPUS) + "/elf_needed/";
    // The list keeps both names in a fixed order, and both are read from the file alone: the
    // libraries need not be installed here.
    EXPECT_EQ(setup::NeededLibraries(seeds + "elf64-two-needed"),
              QStringList({"libgumbo.so.1", "libQt6Core.so.6"}));
    EXPECT_EQ(setup::NeededLibraries(seeds + "elf32-one-needed"), QStringList({"libgumbo.so.1"}));
    EXPECT_TRUE(setup::NeededLibraries(seeds + "cut").isEmpty());
    // Files that are no programs name nothing; neither does a cut one.
    EXPECT_TRUE(setup::NeededLibraries("/etc/hostname").isEmpty());
    QTemporaryDir dir;
    // The first 200 bytes still begin like a program, but the tables that name its libraries lie
    // further on. The reader has to notice that they are cut off and return an empty list.
    ASSERT_TRUE(WriteFile(dir.filePath("cut"), ReadFile("/bin/true").left(200)));
    EXPECT_TRUE(setup::NeededLibraries(dir.filePath("cut")).isEmpty());
}

} // namespace
