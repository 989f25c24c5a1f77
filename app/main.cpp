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
#include <cstring>

namespace {

const char* const kUsage = "Usage: vollmark [-h | --help] [-v | --version]\n"
                           "\n"
                           "Opens Vollmark's window: it collects the pictures of the web sites you choose\n"
                           "and helps you sort them into your own folders. A second start shows the window\n"
                           "of the copy that runs. The window also takes the Qt toolkit's own options,\n"
                           "such as -platform NAME.\n"
                           "\n"
                           "  -h, --help       show this text\n"
                           "  -v, --version    show the version\n"
                           "\n"
                           "Exit status: 0 ended by File > Exit, a close request or a second start, 2 an\n"
                           "argument it does not take.\n";

bool Asked(int argc, char** argv, const char* shortName, const char* longName)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], shortName) == 0 || std::strcmp(argv[i], longName) == 0)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before the toolkit starts, so that they need no display.
    if (Asked(argc, argv, "-h", "--help")) {
        std::printf("%s", kUsage);
        return 0;
    }
    if (Asked(argc, argv, "-v", "--version")) {
        std::printf("vollmark %s\n", VOLLMARK_VERSION);
        return 0;
    }
    // The embedded browser shares its graphics context with the window.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vollmark"));
    QApplication::setOrganizationName(QStringLiteral("Tarnwell"));
    QApplication::setApplicationVersion(QStringLiteral(VOLLMARK_VERSION));
    // The desktop entry's id: the desktop matches the window to its menu
    // entry and icon by it (X11 by the window class "Vollmark" as well).
    QGuiApplication::setDesktopFileName(QStringLiteral("net.tarnwell.Vollmark"));
    // The toolkit has taken its own options; anything left is not ours.
    if (const QStringList rest = QApplication::arguments().mid(1); !rest.isEmpty()) {
        std::fprintf(stderr, "vollmark: unexpected argument: %s\n\n%s", qPrintable(rest.first()), kUsage);
        return 2;
    }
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
