// The window's crawl in both modes against the headless command, on one
// generated loopback site, in one run: `vollmark-crawl`, then the main window
// (offscreen) with "Fast Crawl (No Scripts)", then the window with its
// embedded browser. Each crawl starts on an empty target folder, so each does
// the same work. Prints the time and pages per second of each, and the fast
// mode's time against the command's.
//   window_crawl_bench [PAGES] [PICTURES] [command|fast|browser ...]
// Naming modes runs only those (to profile one of them).
#include "TestSite.h"
#include "app/crawl/CrawlSession.h"
#include "app/settings/RegistrySettings.h"
#include "app/window/frmMain.h"
#include "registry/FullRegistry.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

namespace {

QByteArray Picture(int n)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((n * 37) % 360, 200, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

void StoreSettings(const QStringList& pages, const QString& folder)
{
    const QString parse = basRegistrySettings::SettingsRoot() + QStringLiteral("\\Settings\\Parse");
    using FullRegistry::HKEY_CURRENT_USER;
    FullRegistry::SetRegValue(HKEY_CURRENT_USER, parse, QStringLiteral("Count"),
                              QString::number(pages.size()));
    for (int i = 0; i < pages.size(); ++i) {
        FullRegistry::SetRegValue(HKEY_CURRENT_USER, parse, QString::number(i), pages[i] + QLatin1Char('1'));
        FullRegistry::SetRegValue(HKEY_CURRENT_USER, parse, QString::number(i) + QStringLiteral("Data"),
                                  QStringLiteral("0"));
    }
    QDir().mkpath(folder);
    basRegistrySettings::SaveTargetFolder(folder);
}

double RunCommand(const QString& program)
{
    QProcess process;
    QElapsedTimer clock;
    clock.start();
    process.start(program, {QStringLiteral("--progress=plain")});
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    loop.exec();
    if (process.exitCode() != 0)
        std::fprintf(stderr, "vollmark-crawl failed: %s\n", process.readAllStandardError().constData());
    return clock.elapsed() / 1000.0;
}

double RunWindow(bool fast)
{
    frmMain window;
    if (!window.Form_Load())
        return -1;
    window.findChild<QAction*>(QStringLiteral("mnuFastCrawl"))->setChecked(fast);
    auto* start = window.findChild<QAbstractButton*>(QStringLiteral("cmdGo_0"));
    QEventLoop loop;
    QObject::connect(&window, &frmMain::CrawlSummary, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, start, &QAbstractButton::click);
    loop.exec();
    return clock.elapsed() / 1000.0;
}

} // namespace

int main(int argc, char** argv)
{
    // Settings, target folders and the browser's profile in a folder of
    // their own; the user's stay untouched.
    QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toLocal8Bit() + (qstrcmp(name, "HOME") == 0 ? "" : "/" + QByteArray(name)));
    qputenv("TARNWELL_REGISTRY", home.path().toLocal8Bit() + "/registry.db");
    // The embedded browser refuses its sandbox when run as root.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int pages = argc > 1 ? std::max(1, atoi(argv[1])) : 40;
    const int pictures = argc > 2 ? std::max(0, atoi(argv[2])) : 10;

    // The site answers from a thread of its own, as the command's site does
    // from another process: the window's thread does only the window's work.
    auto* siteObject = new testsupport::TestSite;
    testsupport::TestSite& site = *siteObject;
    QStringList parsePages;
    for (int p = 0; p < pages; ++p) {
        QByteArray html = "<html><head><title>Gallery " + QByteArray::number(p) + "</title></head><body>";
        for (int i = 0; i < pictures; ++i) {
            const int n = p * pictures + i;
            const QString path = QStringLiteral("/pics/%1.png").arg(n);
            site.File(path, Picture(n), "image/png");
            html += "<img src=\"" + path.toUtf8() + "\">";
        }
        const QString page = QStringLiteral("/gallery%1.html").arg(p);
        site.Page(page, html + "</body></html>");
        parsePages << site.Url(page);
    }

    QThread server;
    site.moveToThread(&server);
    QObject::connect(&server, &QThread::finished, siteObject, &QObject::deleteLater);
    server.start();

    QStringList modes;
    for (int i = 3; i < argc; ++i)
        modes << QString::fromLocal8Bit(argv[i]);
    const auto wanted = [&](const char* mode) {
        return modes.isEmpty() || modes.contains(QLatin1String(mode));
    };
    double command = 0, fast = 0, browser = 0;
    if (wanted("command")) {
        StoreSettings(parsePages, home.path() + QStringLiteral("/command/"));
        command = RunCommand(QStringLiteral(VOLLMARK_CRAWL));
    }
    if (wanted("fast")) {
        StoreSettings(parsePages, home.path() + QStringLiteral("/fast/"));
        fast = RunWindow(true);
    }
    if (wanted("browser")) {
        StoreSettings(parsePages, home.path() + QStringLiteral("/browser/"));
        browser = RunWindow(false);
    }

    server.quit();
    server.wait();

    std::printf("%d pages of %d pictures\n", pages, pictures);
    std::printf("vollmark-crawl:          %6.2f s  %6.1f pages/s\n", command, pages / command);
    std::printf("window, fast crawl:      %6.2f s  %6.1f pages/s\n", fast, pages / fast);
    std::printf("window, embedded browser %6.2f s  %6.1f pages/s\n", browser, pages / browser);
    std::printf("fast crawl / vollmark-crawl: %.2f x the time\n", fast / command);
    return 0;
}
