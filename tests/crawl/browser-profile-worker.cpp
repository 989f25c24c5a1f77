// One run of the program's browser, as a test's helper process: loads a
// page in a browser host on the kept profile, says what the picture
// fetcher's jar holds, and ends as the program ends (host first, then the
// profile). Arguments: the page address, the cookie name looked for, then
// options:
//   --wait-cookie   wait until the jar holds the cookie (a page that sets it)
//   --fetch URL     fetch URL with the picture fetcher into a temporary file
//   --clear         "Clear Browser Data" after the load; wait until the jar
//                   no longer holds the cookie
//   --fetch-after-clear URL   fetch URL with the picture fetcher after that
// Prints "jar=yes|no" after the load and "picture=yes|no" for --fetch.
#include "app/crawl/browser/webengine/BrowserProfile.h"
#include "app/crawl/browser/webengine/WebEngineBrowserHost.h"
#include "app/crawl/net/AsyncBitmap.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <memory>

namespace {

bool WaitFor(const std::function<bool()>& done, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return 2;
    const QUrl page(args[1]);
    const QByteArray cookieName = args[2].toUtf8();
    const bool waitCookie = args.contains(QStringLiteral("--wait-cookie"));
    const bool clear = args.contains(QStringLiteral("--clear"));
    const qsizetype fetchAt = args.indexOf(QStringLiteral("--fetch"));
    const QString fetch = fetchAt > 0 && fetchAt + 1 < args.size() ? args[fetchAt + 1] : QString();
    const qsizetype fetchAfterAt = args.indexOf(QStringLiteral("--fetch-after-clear"));
    const QString fetchAfter =
        fetchAfterAt > 0 && fetchAfterAt + 1 < args.size() ? args[fetchAfterAt + 1] : QString();

    int code = 0;
    {
        auto host = std::make_unique<crawl::WebEngineBrowserHost>(crawl::BrowserProfile());
        auto hasCookie = [&] {
            for (const QNetworkCookie& c : host->CookieJar()->cookiesForUrl(page))
                if (c.name() == cookieName)
                    return true;
            return false;
        };
        bool loaded = false;
        QObject::connect(host.get(), &crawl::BrowserHost::DocumentComplete, [&] { loaded = true; });
        host->Navigate(page.toString());
        if (!WaitFor([&] { return loaded && !host->Busy(); }, 30000))
            return 3;
        if (waitCookie && !WaitFor(hasCookie, 20000))
            code = 4;
        std::printf("jar=%s\n", hasCookie() ? "yes" : "no");
        auto fetchPicture = [&](const QString& address) {
            QTemporaryDir folder;
            crawl::AsyncBitmap fetcher;
            fetcher.SetExitHook([] {});
            fetcher.SetCookieJar(host->CookieJar());
            fetcher.SetUserAgent(host->UserAgent());
            fetcher.SetSaveToFileName(folder.filePath(QStringLiteral("picture")));
            fetcher.SetPictureFromURL(address);
            return QFile::exists(folder.filePath(QStringLiteral("picture")));
        };
        if (!fetch.isEmpty())
            std::printf("picture=%s\n", fetchPicture(fetch) ? "yes" : "no");
        if (clear) {
            crawl::ClearBrowserData(host->Profile(), host->CookieJar());
            if (!WaitFor([&] { return !hasCookie(); }, 20000))
                code = 5;
        }
        if (!fetchAfter.isEmpty())
            std::printf("after=%s\n", fetchPicture(fetchAfter) ? "yes" : "no");
        std::fflush(stdout);
    }
    crawl::ReleaseBrowserProfile();
    return code;
}
