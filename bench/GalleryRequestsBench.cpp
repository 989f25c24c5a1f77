// Requests per crawl on a generated photo gallery on 127.0.0.1 (an index
// listing every album page, paginated albums with back-links, slide pages,
// originals), against `wget -r -N` on the same gallery: a first crawl, a
// second after three photos were added to the first album, a third of the
// unchanged gallery. Once with a server that gives ETag and Last-Modified,
// once with one that gives neither. Needs wget for its half of the table.
//   gallery_requests_bench [ALBUMS] [PHOTOS PER ALBUM] [PER PAGE]
#include "TestEnvironment.h"
#include "TestGallery.h"
#include "TestSite.h"
#include "app/crawl/CrawlSession.h"
#include "app/crawl/browser/StaticBrowserHost.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

namespace {

struct Count {
    int requests = 0;
    int pageLoads = 0; // requests for pages, conditional ones included
    int distinctPages = 0;
    int conditional = 0; // requests with If-None-Match or If-Modified-Since
    int newFiles = 0;    // originals in the folder that were not there before
};

Count Tally(const testsupport::TestSite& site, const QString& folder, int filesBefore)
{
    Count c;
    QSet<QString> pages;
    for (const auto& r : site.Requests()) {
        ++c.requests;
        if (r.Path().endsWith(QLatin1String(".html"))) {
            ++c.pageLoads;
            pages.insert(r.Path());
        }
        if (r.HasHeader("If-None-Match") || r.HasHeader("If-Modified-Since"))
            ++c.conditional;
    }
    c.distinctPages = int(pages.size());
    int files = 0;
    QDir dir(folder);
    for (const QString& name : dir.entryList({QStringLiteral("photo*.jpg")}, QDir::Files))
        files += !name.startsWith(QLatin1String("m_"));
    // wget keeps the site's folders.
    for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const QString& album : QDir(folder + sub).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            files += int(QDir(folder + sub + QLatin1Char('/') + album + QStringLiteral("/orig"))
                             .entryList({QStringLiteral("photo*.jpg")}, QDir::Files)
                             .size());
    c.newFiles = files - filesBefore;
    return c;
}

void Print(const char* who, const char* crawl, const Count& c)
{
    std::printf(
        "%-16s %-26s %5d requests  %4d page loads for %4d pages (%.2f per page)  %4d conditional  %4d new "
        "originals\n",
        who, crawl, c.requests, c.pageLoads, c.distinctPages,
        c.distinctPages ? double(c.pageLoads) / c.distinctPages : 0.0, c.conditional, c.newFiles);
    std::fflush(stdout);
}

bool RunCrawl(crawl::CrawlEngine& engine)
{
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&engine, &crawl::CrawlEngine::CrawlFinished, &loop, &QEventLoop::quit);
    guard.start(600000);
    QTimer::singleShot(0, &engine, [&engine] { engine.Start(); });
    loop.exec();
    return guard.isActive();
}

bool RunWget(const QString& wget, const QString& folder, const QString& index)
{
    QProcess process;
    QEventLoop loop;
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    QObject::connect(&process, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
    process.start(wget,
                  {QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-l"), QStringLiteral("5"),
                   QStringLiteral("-N"), QStringLiteral("-np"), QStringLiteral("-e"),
                   QStringLiteral("robots=off"), QStringLiteral("-P"), folder, index});
    loop.exec();
    return process.exitStatus() == QProcess::NormalExit;
}

int Originals(const QString& folder)
{
    return Tally(testsupport::TestSite(), folder, 0).newFiles;
}

void Run(bool validators, int albums, int photos, int perPage)
{
    const char* kind = validators ? "(validators)" : "(no validators)";
    const QString wget = QStandardPaths::findExecutable(QStringLiteral("wget"));
    for (const bool useWget : {false, true}) {
        if (useWget && wget.isEmpty()) {
            std::printf("wget not found: its figures are left out\n");
            continue;
        }
        testsupport::TestSite site;
        testsupport::TestGallery gallery(site, QList<int>(albums, photos), perPage);
        gallery.SetValidators(validators);
        gallery.Publish();
        const QString index = site.Url(QString::fromLatin1(testsupport::TestGallery::IndexPath()));
        QTemporaryDir folder;
        const QString target = folder.path() + QLatin1Char('/');
        crawl::StaticBrowserHost host;
        crawl::CrawlSession session(&host);
        session.SetTargetFolder(target);
        session.engine->ParsePages().AddItem(index, 3, true);
        session.engine->ExcludedLikeImages().AddItem(QStringLiteral("m_*"));
        const QByteArray who = QByteArray(useWget ? "wget -r -N" : "vollmark") + " " + kind;
        const char* labels[] = {"first crawl", "after 3 photos were added", "unchanged"};
        for (int round = 0; round < 3; ++round) {
            if (round == 1) {
                gallery.AddPhotos(0, 3);
                gallery.Publish();
            }
            site.ClearRequests();
            const int before = Originals(target);
            const bool done = useWget ? RunWget(wget, target, index) : RunCrawl(*session.engine);
            if (!done)
                std::printf("%s: the crawl did not end\n", who.constData());
            Print(who.constData(), labels[round], Tally(site, target, before));
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // A private home: the bench touches none of the user's files.
    testsupport::SetUpPrivateHome();
    QCoreApplication app(argc, argv);
    const int albums = argc > 1 ? std::atoi(argv[1]) : 10;
    const int photos = argc > 2 ? std::atoi(argv[2]) : 26;
    const int perPage = argc > 3 ? std::atoi(argv[3]) : 12;
    for (const bool validators : {true, false})
        Run(validators, albums, photos, perPage);
    return 0;
}
