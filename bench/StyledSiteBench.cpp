// Whole crawls of a generated site that looks like a documentation site:
// every page links one style sheet with four web fonts (two of them missing,
// answered 404 as real sites often do, and as slowly as a distant server),
// a script, and a few pictures. Once
// with the QtWebEngine host and once with the static host: seconds, pages
// per second, and the requests the server saw for fonts, style sheets and
// scripts.
//   styled_site_bench [PAGES] [PICTURES]
#include "TestEnvironment.h"
#include "TestSite.h"
#include "app/crawl/CrawlSession.h"
#include "app/crawl/browser/StaticBrowserHost.h"
#include "app/crawl/browser/webengine/WebEngineBrowserHost.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

int RequestsUnder(const testsupport::TestSite& site, const char* folder)
{
    int n = 0;
    for (const auto& r : site.Requests())
        n += r.Path().startsWith(QLatin1String(folder));
    return n;
}

void Crawl(const char* label, crawl::BrowserHost& browser, testsupport::TestSite& site, int pages)
{
    QTemporaryDir folder;
    crawl::CrawlSession session(&browser);
    session.SetTargetFolder(folder.path());
    crawl::CrawlEngine& engine = *session.engine;
    for (int p = 0; p < pages; ++p)
        engine.ParsePages().AddItem(site.Url(QStringLiteral("/doc%1.html").arg(p)), 0, true);
    site.ClearRequests();
    QEventLoop loop;
    QObject::connect(&engine, &crawl::CrawlEngine::CrawlFinished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, &engine, [&engine] { engine.Start(); });
    loop.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    const int files = int(QDir(folder.path()).entryList({QStringLiteral("*.png")}, QDir::Files).size());
    std::printf("%-30s %4d pages %7.2f s %6.1f pages/s %5d pictures saved  requests: %5d fonts %4d style "
                "sheets %4d scripts %5d in all\n",
                label, pages, seconds, pages / seconds, files, RequestsUnder(site, "/fonts/"),
                RequestsUnder(site, "/css/"), RequestsUnder(site, "/js/"), int(site.Requests().size()));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // A private home: the bench touches none of the user's files.
    testsupport::SetUpPrivateHome();
    QGuiApplication app(argc, argv);
    const int pages = argc > 1 ? std::atoi(argv[1]) : 60;
    const int pictures = argc > 2 ? std::atoi(argv[2]) : 3;

    testsupport::TestSite site;
    // Two fonts are there (a body of 60 kB each, cached like any file), two
    // are missing: the engine asks for those on every page.
    const char* const fonts[] = {"text.woff2", "bold.woff2", "code.woff2", "icons.woff2"};
    QByteArray css;
    for (int f = 0; f < 4; ++f) {
        css += "@font-face { font-family: f" + QByteArray::number(f) + "; src: url(/fonts/" + fonts[f] +
               ") format('woff2'); }\n";
        if (f < 2) {
            site.File(QStringLiteral("/fonts/") + QLatin1String(fonts[f]), QByteArray(60000, char('a' + f)),
                      "font/woff2", {{"Cache-Control", "max-age=3600"}});
        } else {
            // A missing font's answer takes as long as a distant server's.
            testsupport::SiteResponse missing;
            missing.status = 404;
            missing.contentType = "text/html";
            missing.body = QByteArray(400, ' ');
            missing.delivery = testsupport::SiteResponse::Delivery::Trickle;
            missing.chunkSize = 100;
            missing.intervalMs = 15;
            site.Serve(QStringLiteral("/fonts/") + QLatin1String(fonts[f]), missing);
        }
    }
    css += "body { font-family: f0, sans-serif; } h1 { font-family: f1; } code { font-family: f2; }\n"
           ".icon { font-family: f3; } nav { background: #eee; }\n";
    css += QByteArray(20000, ' ');
    site.File(QStringLiteral("/css/site.css"), css, "text/css", {{"Cache-Control", "max-age=3600"}});
    site.File(QStringLiteral("/js/site.js"),
              "document.addEventListener('DOMContentLoaded', function () {"
              " var n = document.createElement('nav'); n.textContent = 'contents';"
              " document.body.insertBefore(n, document.body.firstChild); });",
              "text/javascript", {{"Cache-Control", "max-age=3600"}});
    for (int p = 0; p < pages; ++p) {
        QByteArray page = "<html><head><title>Doc " + QByteArray::number(p) +
                          "</title><link rel=stylesheet href=\"/css/site.css\"><script src=\"/js/site.js\">"
                          "</script></head><body><h1>Chapter " +
                          QByteArray::number(p) + "</h1><span class=icon>i</span>";
        for (int i = 0; i < pictures; ++i) {
            const QByteArray name = "d" + QByteArray::number(p) + "_" + QByteArray::number(i) + ".png";
            page += "<p>Text <code>code</code></p><img src=\"/pics/" + name + "\">\n";
            QByteArray body(8000, char('a' + (p + i) % 26));
            body.prepend("\x89PNG\r\n\x1a\n" + name);
            site.File(QStringLiteral("/pics/") + QString::fromLatin1(name), body, "image/png");
        }
        site.Page(QStringLiteral("/doc%1.html").arg(p), page + "</body></html>");
    }
    site.Page(QStringLiteral("/warm.html"), "<html><body>warm</body></html>");

    {
        crawl::WebEngineBrowserHost engine;
        QEventLoop warm;
        QObject::connect(&engine, &crawl::BrowserHost::DocumentComplete, &warm, &QEventLoop::quit);
        engine.Navigate(site.Url(QStringLiteral("/warm.html")));
        warm.exec();
        Crawl("embedded browser", engine, site, pages);
        Crawl("embedded browser, again", engine, site, pages);
    }
    {
        crawl::StaticBrowserHost host;
        Crawl("static host", host, site, pages);
    }
    return 0;
}
