// Start-up of Vollmark: the services the windows use, one running copy per
// user, a word about an unusable registry store, then the main window.
#include "app/crawl/frmMain.h"
#include "platform/SingleInstance.h"
#include "platform/gui/DesktopServices.h"
#include "platform/gui/WidgetPrompt.h"
#include "registry/FullRegistry.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vollmark"));
    QApplication::setOrganizationName(QStringLiteral("Tarnwell"));

    platform::WidgetPrompt prompt(QStringLiteral("Vollmark"));
    platform::DesktopServices desktop;
    platform::SetPrompt(&prompt);
    platform::SetDesktop(&desktop);

    // A second copy ends at once and says nothing; the first keeps running.
    platform::SingleInstanceLock lock(QStringLiteral("Vollmark"));
    if (!lock.TryAcquire())
        return 0;

    // An unusable store is told once; the program still runs on the defaults.
    const QString storeProblem = FullRegistry::StoreProblem();
    if (!storeProblem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(storeProblem));
        std::fflush(stderr);
        platform::MsgBox(storeProblem);
    }

    frmMain window;
    window.show();
    const int result = QApplication::exec();

    platform::SetPrompt(nullptr);
    platform::SetDesktop(nullptr);
    return result;
}
