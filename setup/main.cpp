// Start-up of Setup: the services the wizard uses, a word about an unusable
// registry store, the installer script, then the wizard in the mode the
// command line asks for. "/Silent" installs without a window.
#include "platform/System.h"
#include "platform/gui/DesktopServices.h"
#include "platform/gui/WidgetPrompt.h"
#include "registry/FullRegistry.h"
#include "setup/InstallEngine.h"
#include "setup/SetupScript.h"
#include "setup/SilentInstall.h"
#include "setup/frmWizard.h"

#include <QApplication>
#include <QFileInfo>

#include <cstdio>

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
    if (frmWizard::IsUninstallCommandLine(arguments)) {
        std::fprintf(stderr, "Setup: /Silent installs only; run /Uninstall without /Silent to remove.\n");
        return 2;
    }
    return RunSilentInstall(platform::ProgramFolder(),
                            QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

} // namespace

int main(int argc, char** argv)
{
    const QStringList arguments = ArgumentsOf(argc, argv);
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
    QObject::connect(wizard.Engine(), &InstallEngine::Logged, [](const QString& line) {
        std::fprintf(stdout, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stdout);
    });
    QObject::connect(&wizard, &frmWizard::ProgramEnded, &app, [](int code) { QCoreApplication::exit(code); });
    wizard.show();
    wizard.CenterOnScreen();
    return QApplication::exec();
}
