// Start-up of Setup: the services the wizard uses, a word about an unusable
// registry store, the installer script, then the wizard in the mode the
// command line asks for. "/Rename" runs the restart fix-up and ends;
// "/Silent" installs, or with "/Uninstall" removes, without a window;
// "--help" prints the usage. One Setup of a product runs at a time.
#include "platform/System.h"
#include "platform/gui/DesktopServices.h"
#include "platform/gui/WidgetPrompt.h"
#include "registry/FullRegistry.h"
#include "setup/InstallEngine.h"
#include "setup/ReplaceAtRestart.h"
#include "setup/SetupLock.h"
#include "setup/SetupScript.h"
#include "setup/SilentInstall.h"
#include "setup/UninstallEngine.h"
#include "setup/frmWizard.h"

#include <QApplication>
#include <QFileInfo>

#include <csignal>
#include <cstdio>

using setup::InstallEngine;
using setup::IsSilentCommandLine;
using setup::ReadSetupScript;
using setup::RunRestartFixUp;
using setup::RunSilentInstall;
using setup::RunSilentUninstall;
using setup::SetupLock;
using setup::SetupScript;
namespace SetupScriptText = setup::SetupScriptText;
using setup::UninstallEngine;

namespace {

QStringList ArgumentsOf(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

// The unattended install needs no display, so it runs without widgets.
int RunSilent(int argc, char** argv, const QStringList& arguments)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Setup"));
    QCoreApplication::setOrganizationName(QStringLiteral("Tarnwell"));
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    if (frmWizard::IsUninstallCommandLine(arguments))
        return RunSilentUninstall(platform::ProgramFolder(), program, 10000,
                                  setup::IsPurgeCommandLine(arguments));
    return RunSilentInstall(platform::ProgramFolder(), program);
}

} // namespace

int main(int argc, char** argv)
{
    // A copy started from the install folder keeps its starter's output,
    // which may be a pipe closed long before the removal ends; a write to it
    // must fail quietly rather than end the removal half-way.
    std::signal(SIGPIPE, SIG_IGN);
    const QStringList arguments = ArgumentsOf(argc, argv);
    // Needs no display, nor anything else.
    if (setup::IsHelpCommandLine(arguments)) {
        const QString program = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName();
        std::fprintf(stdout, "%s",
                     setup::UsageText(program.isEmpty() ? QStringLiteral("Setup") : program)
                         .toLocal8Bit()
                         .constData());
        return 0;
    }
    if (frmWizard::IsRenameCommandLine(arguments)) {
        QCoreApplication app(argc, argv);
        return RunRestartFixUp() ? 0 : 1;
    }
    if (IsSilentCommandLine(arguments))
        return RunSilent(argc, argv, arguments);

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Setup"));
    QApplication::setOrganizationName(QStringLiteral("Tarnwell"));

    platform::WidgetPrompt prompt(QStringLiteral("Setup"));
    platform::DesktopServices desktop;
    platform::SetPrompt(&prompt);
    platform::SetDesktop(&desktop);
    struct Restore {
        ~Restore()
        {
            platform::SetPrompt(nullptr);
            platform::SetDesktop(nullptr);
        }
    } restore;

    // An unusable store is told once; the wizard still runs on the defaults.
    const QString storeProblem = FullRegistry::StoreProblem();
    if (!storeProblem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(storeProblem));
        std::fflush(stderr);
        platform::MsgBox(storeProblem);
    }

    const QString setupFolder = platform::ProgramFolder();
    const SetupScript script = ReadSetupScript(setupFolder);
    if (!script.found) {
        platform::MsgBox(SetupScriptText::MissingMessage, SetupScriptText::MissingTitle);
        return 1;
    }

    frmWizard wizard(frmWizard::IsUninstallCommandLine(arguments));
    wizard.LoadScript(script, setupFolder, QFileInfo(QApplication::applicationFilePath()).fileName());
    const auto log = [](const QString& line) {
        std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stdout);
    };
    if (wizard.Engine())
        QObject::connect(wizard.Engine(), &InstallEngine::Logged, log);
    if (UninstallEngine* uninstaller = wizard.Uninstaller()) {
        uninstaller->SetHandedOverFolder(UninstallEngine::TakeHandedOverFolder());
        QObject::connect(uninstaller, &UninstallEngine::Logged, log);
        // Setup must not run from the folder it deletes: a copy elsewhere
        // takes over, and this one ends before its window is shown.
        if (uninstaller->RelaunchCheck() == UninstallEngine::Relaunch::Started)
            return 0;
    }
    // The copy that runs in place of this one takes the lock, not this one.
    SetupLock lock(script.productName);
    if (!lock.TryAcquire()) {
        std::fprintf(stderr, "%s\n", qPrintable(SetupLock::BusyMessage(script.productName)));
        platform::MsgBox(SetupLock::BusyMessage(script.productName));
        if (wizard.Uninstaller())
            UninstallEngine::RemoveRelaunchFolder(setupFolder,
                                                  QFileInfo(QApplication::applicationFilePath()).fileName());
        return 1;
    }
    QObject::connect(&wizard, &frmWizard::ProgramEnded, &app, [](int code) { QCoreApplication::exit(code); });
    wizard.show();
    wizard.CenterOnScreen();
    const int exitCode = QApplication::exec();
    // A copy started from the install folder removes its own private folder.
    if (wizard.Uninstaller())
        UninstallEngine::RemoveRelaunchFolder(setupFolder,
                                              QFileInfo(QApplication::applicationFilePath()).fileName());
    return exitCode;
}
