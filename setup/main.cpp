// Start-up of Setup: the services the wizard uses, a word about an unusable
// registry store, then the wizard in the mode the command line asks for.
#include "platform/gui/DesktopServices.h"
#include "platform/gui/WidgetPrompt.h"
#include "registry/FullRegistry.h"
#include "setup/frmWizard.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Setup"));
    QApplication::setOrganizationName(QStringLiteral("Tarnwell"));

    platform::WidgetPrompt prompt(QStringLiteral("Setup"));
    platform::DesktopServices desktop;
    platform::SetPrompt(&prompt);
    platform::SetDesktop(&desktop);

    // An unusable store is told once; the wizard still runs on the defaults.
    const QString storeProblem = FullRegistry::StoreProblem();
    if (!storeProblem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(storeProblem));
        std::fflush(stderr);
        platform::MsgBox(storeProblem);
    }

    // The program's own path is not part of its command line.
    const QStringList arguments = QApplication::arguments().mid(1);
    frmWizard wizard(frmWizard::IsUninstallCommandLine(arguments));
    wizard.show();
    wizard.CenterOnScreen();
    const int result = QApplication::exec();

    platform::SetPrompt(nullptr);
    platform::SetDesktop(nullptr);
    return result;
}
