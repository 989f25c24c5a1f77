// Start-up of Vollmark: the services the windows use, one running copy per
// user, a word about an unusable registry store, then the main window, whose
// start-up sequence decides whether the program runs on.
#include "app/crawl/browser/webengine/BrowserProfile.h"
#include "app/crawl/window/frmMain.h"
#include "app/settings/RegistrySettings.h"
#include "platform/SingleInstance.h"
#include "platform/gui/DesktopServices.h"
#include "platform/gui/WidgetPrompt.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    // The embedded browser shares its graphics context with the window.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vollmark"));
    QApplication::setOrganizationName(QStringLiteral("Tarnwell"));
    // Closing the window hides it in the notification area; only an exit
    // command ends the program.
    QApplication::setQuitOnLastWindowClosed(false);

    platform::WidgetPrompt prompt(QStringLiteral("Vollmark"));
    platform::DesktopServices desktop;
    platform::SetPrompt(&prompt);
    platform::SetDesktop(&desktop);

    // A second copy asks the first to show its window, then ends at once
    // and says nothing; the first keeps running.
    platform::SingleInstanceLock lock(QStringLiteral("Vollmark"));
    if (!lock.TryAcquire()) {
        lock.RequestShow();
        return 0;
    }

    // An unusable store is told once; the program still runs on the defaults.
    const QString storeProblem = basRegistrySettings::DescribeStoreProblem();
    if (!storeProblem.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(storeProblem));
        std::fflush(stderr);
        platform::MsgBox(storeProblem);
    }

    int result = 0;
    {
        frmMain window;
        // A second start shows this window; the headless crawl hands its
        // crawl over while this window owns the collection.
        lock.ListenForShowRequests([&window] { window.ShowRequested(); },
                                   [&window](const QByteArray& request, QLocalSocket* peer) {
                                       window.AnswerRequest(request, peer);
                                   });
        QObject::connect(&window, &frmMain::ProgramEnded, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        // Cancel at a folder that cannot be created ends the program before
        // anything is shown.
        if (window.Form_Load())
            result = QApplication::exec();
    }
    // Its pages went with the window: the browser's cookies are written now.
    crawl::ReleaseBrowserProfile();
    platform::SetPrompt(nullptr);
    platform::SetDesktop(nullptr);
    return result;
}
