// Whole crawls of a generated gallery site on 127.0.0.1, once with the
// QtWebEngine host and once with the static host: pages per second, and
// how many picture requests the server saw per picture harvested. A second
// crawl of the same parse pages follows on the same target folder.
//   picture_crawl_bench [PAGES] [PICTURES]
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

using library::ImageTree;
using library::TreeNode;

namespace {

// The counts are read after the crawl has finished; pages is simply the number asked for, not a
// measurement.
struct Figures {
    int pages = 0;
    int pictures = 0; // picture nodes the crawl put in the tree
    int pictureRequests = 0;
    int files = 0; // pictures in the target folder afterwards
    double seconds = 0;
};

// Counts every logged request under /pics/, repeats included, so a picture fetched twice adds two.
int PictureRequests(const testsupport::TestSite& site)
{
    int n = 0;
    for (const auto& r : site.Requests())
        n += r.Path().startsWith(QLatin1String("/pics/"));
    return n;
}

// Adds up the direct children of each page node; anything nested deeper would not be counted.
int PictureNodes(const ImageTree& tree)
{
    int n = 0;
    for (const TreeNode* page : tree.Pages())
        n += page->Children();
    return n;
}

// Runs one crawl to its end and gathers its figures. The session is reused between calls, so the
// page list, tree and request log are emptied first, while the target folder keeps its files.
Figures Crawl(crawl::CrawlSession& session, testsupport::TestSite& site, int pages,
              const std::function<void(crawl::CrawlEngine&)>& options)
{
    crawl::CrawlEngine& engine = *session.engine;
    // Without this, a second crawl of 40 pages on the same session would list 80.
    engine.ParsePages().Clear();
    for (int p = 0; p < pages; ++p)
        engine.ParsePages().AddItem(site.Url(QStringLiteral("/gallery%1.html").arg(p)), 0, true);
    // An empty function leaves the engine as it is. What a function sets stays set on that engine
    // for later crawls of the session.
    if (options)
        options(engine);
    session.tree.Clear();
    site.ClearRequests();
    QEventLoop loop;
    // Connected before the start, so that the finish signal can't be missed.
    QObject::connect(&engine, &crawl::CrawlEngine::CrawlFinished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    // Start runs from inside the loop. Called directly, a crawl finishing at once would quit a
    // loop not yet running, and exec would then wait forever.
    QTimer::singleShot(0, &engine, [&engine] { engine.Start(); });
    loop.exec();
    Figures f;
    // The clock is read before the counting below, which keeps the tree walk and folder listing
    // out of the time.
    f.seconds = clock.nsecsElapsed() / 1e9;
    f.pages = pages;
    f.pictures = PictureNodes(session.tree);
    f.pictureRequests = PictureRequests(site);
    // Counts all .jpg files in the folder, including those left by earlier crawls of the session.
    f.files = int(QDir(session.TargetFolder()).entryList({QStringLiteral("*.jpg")}, QDir::Files).size());
    return f;
}

void Print(const char* label, const Figures& f)
{
    // With 800 pictures and 1600 requests the ratio prints as 2.00; with no pictures it prints
    // 0.00 instead of dividing by zero.
    std::printf(
        "%-44s %5d pages %6.2f s %7.1f pages/s  %5d pictures  %5d picture requests  %.2f requests/picture"
        "  %5d files\n",
        label, f.pages, f.seconds, f.pages / f.seconds, f.pictures, f.pictureRequests,
        f.pictures ? double(f.pictureRequests) / f.pictures : 0.0, f.files);
    std::fflush(stdout);
}

void Run(const char* name, crawl::BrowserHost& browser, testsupport::TestSite& site, int pages)
{
    // One session on the browser at a time: each engine follows every page
    // the browser loads.
    {
        // Declared before the session, so the folder is removed only after the session is gone.
        QTemporaryDir folder;
        crawl::CrawlSession session(&browser);
        session.SetTargetFolder(folder.path());
        const QByteArray first = QByteArray(name) + ", first crawl";
        Print(first.constData(), Crawl(session, site, pages, {}));
        const QByteArray second = QByteArray(name) + ", second crawl";
        Print(second.constData(), Crawl(session, site, pages, {}));
        // This crawl comes last because its option would otherwise carry over to the next one.
        const QByteArray skipping = QByteArray(name) + ", third, skipping fetched";
        Print(skipping.constData(),
              Crawl(session, site, pages, [](crawl::CrawlEngine& e) { e.SkipFetchedPictures = true; }));
    }
    {
        // The browser loading every picture too, as before the crawl fetched alone.
        QTemporaryDir folder;
        // A new session and an empty folder, so neither the skip option nor the files of the
        // crawls above affect this one.
        crawl::CrawlSession session(&browser);
        session.SetTargetFolder(folder.path());
        const QByteArray showing = QByteArray(name) + ", showing pictures";
        Print(showing.constData(),
              Crawl(session, site, pages, [](crawl::CrawlEngine& e) { e.ShowPicturesWhileCrawling = true; }));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // A private home: the bench touches none of the user's files.
    testsupport::SetUpPrivateHome();
    QGuiApplication app(argc, argv);
    const int pages = argc > 1 ? std::atoi(argv[1]) : 40;
    const int pictures = argc > 2 ? std::atoi(argv[2]) : 20;

    testsupport::TestSite site;
    for (int p = 0; p < pages; ++p) {
        QByteArray page = "<html><head><title>Gallery " + QByteArray::number(p) + "</title></head><body>";
        for (int i = 0; i < pictures; ++i) {
            const QByteArray name = "g" + QByteArray::number(p) + "_" + QByteArray::number(i) + ".jpg";
            page += "<img src=\"pics/" + name + "\">\n";
            QByteArray body(20000, char('a' + (p + i) % 26));
            body.prepend("\xFF\xD8\xFF\xE0" + name);
            site.File(QStringLiteral("/pics/") + QString::fromLatin1(name), body, "image/jpeg");
        }
        site.Page(QStringLiteral("/gallery%1.html").arg(p), page + "</body></html>");
    }
    site.Page(QStringLiteral("/warm.html"), "<html><body>warm</body></html>");

    {
        crawl::WebEngineBrowserHost engine;
        // The engine's first page starts its processes; that is not crawling.
        QEventLoop warm;
        QObject::connect(&engine, &crawl::BrowserHost::DocumentComplete, &warm, &QEventLoop::quit);
        engine.Navigate(site.Url(QStringLiteral("/warm.html")));
        warm.exec();
        Run("embedded browser", engine, site, pages);
    }
    {
        crawl::StaticBrowserHost host;
        Run("static host", host, site, pages);
    }
    return 0;
}
