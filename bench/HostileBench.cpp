// Hostile pages, measured: run by hand, one measurement per run so each
// peak memory figure is its own process's.
//   hostile_bench memory [text|links]  peak memory of a crawl whose pages include an endless body
//   hostile_bench links [queued|excluded|queries] [COUNT]  time to crawl a page of COUNT (200000) links
//                                                   (queries: each address with "?a=1&b=N", queued)
//   hostile_bench nesting [COUNT] [BOUND]  time to parse COUNT (500000) nested elements
#include "TestSite.h"
#include "app/crawl/CrawlSession.h"
#include "app/crawl/browser/HtmlScan.h"
#include "app/crawl/browser/HtmlSnapshot.h"
#include "app/crawl/browser/StaticBrowserHost.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace {

// Processor time of this process so far, in milliseconds: on a busy
// machine it tells the work apart from the waiting.
long long CpuMs()
{
    // User and system time of all the process's threads. The microseconds are added before the
    // division, so their fractions are cut off only once: 1.6 s user and 0.7 s system give 1000 +
    // 1300 = 2300.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000LL +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

// This is a high-water mark that never falls while the process lives, so a later reading can't
// show memory given back. Linux counts it in kilobytes.
long PeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One crawl with its own site, browser and folder. The order of the members matters: the session
// is declared last and so destroyed first, while the browser it was given a pointer to, the site
// and the folder still exist.
struct Crawl {
    QTemporaryDir dir;
    testsupport::TestSite site;
    crawl::StaticBrowserHost browser;
    // Held by pointer so that the constructor can set the environment variable before the session
    // is built.
    std::unique_ptr<crawl::CrawlSession> session;

    Crawl()
    {
        qputenv("TARNWELL_REGISTRY", (dir.path() + QStringLiteral("/registry.db")).toLocal8Bit());
        session = std::make_unique<crawl::CrawlSession>(&browser);
        session->SetTargetFolder(dir.path() + QLatin1Char('/'));
    }
    crawl::CrawlEngine& Engine() { return *session->engine; }
    // Starts the crawl and runs until it ends or `done` says so.
    void Run(const std::function<bool()>& done = {})
    {
        QEventLoop loop;
        // Without `done`, this signal is the only thing that ends the loop, so Run then waits for
        // as long as the crawl lasts.
        QObject::connect(session->engine.get(), &crawl::CrawlEngine::CrawlFinished, &loop, &QEventLoop::quit);
        QTimer poll;
        // `done` is asked about every millisecond, between the crawl's own events. Ending the loop
        // this way does not stop the crawl; the caller has to do that, as Links does.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done && done())
                loop.quit();
        });
        poll.start(1);
        // Started from inside the loop: a quit that came before exec would be lost, and a crawl
        // that ended within Start would leave the loop running for good.
        QTimer::singleShot(0, &loop, [this] { Engine().Start(); });
        loop.exec();
    }
};

int Memory(const char* kind)
{
    Crawl crawl;
    const bool links = kind && std::strcmp(kind, "links") == 0;
    // The link text repeats one single address, so the page grows without end while the number of
    // different links in it stays at one.
    const QByteArray piece =
        links ? QByteArray("<a href=\"/same.html\">the same link</a>\n")
              : QByteArray("<p>Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do "
                           "eiusmod tempor incididunt ut labore et dolore magna aliqua.</p>\n");
    crawl.site.Endless(QStringLiteral("/endless.html"), piece);
    crawl.site.Endless(QStringLiteral("/endless-open.html"), piece,
                       testsupport::SiteResponse::Framing::UntilClose);
    crawl.site.Page(QStringLiteral("/plain.html"),
                    "<html><head><title>Plain</title></head><body>plain</body></html>");
    crawl.site.Page(QStringLiteral("/index.html"),
                    "<html><body><a href=\"/endless.html\">1</a><a href=\"/plain.html\">2</a>"
                    "<a href=\"/endless-open.html\">3</a></body></html>");
    // The 1 is the entry's number of link parses, and true its check mark.
    crawl.Engine().ParsePages().AddItem(crawl.site.Url(QStringLiteral("/index.html")), 1, true);
    // Read after the site is set up, so that a rise over it comes from the crawl. When the crawl
    // stays below the earlier peak, the two figures are equal.
    const long before = PeakKilobytes();
    QElapsedTimer clock;
    clock.start();
    crawl.Run();
    std::printf("memory (%s endless bodies, cap %lld MB): peak %ld KB (%ld KB before the crawl), %lld ms\n",
                links ? "link" : "text", crawl::StaticBrowserHost::DefaultMaxPageBytes / (1024 * 1024),
                PeakKilobytes(), before, clock.elapsed());
    return 0;
}

int Links(const char* kind, int count)
{
    Crawl crawl;
    const bool excluded = kind && std::strcmp(kind, "excluded") == 0;
    const bool queries = kind && std::strcmp(kind, "queries") == 0;
    QByteArray page = "<html><head><title>Links</title></head><body>\n";
    // A link with a six-digit number takes 36 bytes, so 40 leaves some room. With queries it takes
    // 49, and the array grows beyond the reserve.
    page.reserve(count * 40);
    for (int i = 0; i < count; ++i)
        page += "<a href=\"/l/" + QByteArray::number(i) +
                (queries ? ".html?a=1&b=" + QByteArray::number(i) : QByteArray(".html")) + "\">" +
                QByteArray::number(i) + "</a>\n";
    page += "</body></html>";
    crawl.site.Page(QStringLiteral("/links.html"), page);
    // The pattern covers every generated link but not the start page, whose address has
    // "/links.html" and no "/l/".
    if (excluded)
        crawl.Engine().ExcludedLikeLinks().AddItem(QStringLiteral("*/l/*"));
    const QString start = crawl.site.Url(QStringLiteral("/links.html"));
    crawl.Engine().ParsePages().AddItem(start, 1, true);
    {
        // Measured before the crawl and apart from it, so that the crawl's time can be set against
        // the cost of parsing alone.
        QElapsedTimer parse;
        parse.start();
        long long cpu = CpuMs();
        const crawl::HtmlDocument document = crawl::ParseHtmlDocument(page, start);
        std::printf("  the page alone parses in %lld ms (%lld ms processor), %d links\n", parse.elapsed(),
                    CpuMs() - cpu, document.links.length());
        cpu = CpuMs();
        crawl::PageElements elements;
        // The scan runs a second time by itself here; its time is a separate measurement, not a
        // part cut out of the one above.
        crawl::ScanHtml(page, elements);
        std::printf("    of which the scan: %lld ms processor, %zu links\n", CpuMs() - cpu,
                    elements.links.size());
        cpu = CpuMs();
        // The limit of -1 has the tree built however large the page is, for comparison with the
        // default way above.
        const crawl::HtmlDocument tree =
            crawl::ParseHtmlDocument(page, start, {}, crawl::DefaultMaxNesting, -1);
        std::printf("  built into a tree instead: %lld ms processor, %d links\n", CpuMs() - cpu,
                    tree.links.length());
    }
    const long long cpu = CpuMs();
    QElapsedTimer clock;
    clock.start();
    // Queued: until the crawl moves on to its first queued page; excluded: to its end.
    qint64 ms = -1;
    int queued = 0;
    // The clock is read in the signal itself, so the wait for the next poll is not counted. Only
    // the first address other than the start page sets the figures, since `ms` is no longer
    // negative afterwards.
    QObject::connect(&crawl.browser, &crawl::BrowserHost::BeforeNavigate2, [&](const QString& address) {
        if (ms < 0 && address != start) {
            ms = clock.elapsed();
            queued = int(crawl.Engine().colPendingPages.Count()) + 1; // the one taken now
        }
    });
    // The harvest alone: from the first progress text of the links to "Done...".
    qint64 harvestStart = -1, harvestMs = -1;
    long long harvestCpu = 0;
    // `harvestCpu` first holds the reading at the start and becomes the difference at the end.
    // `harvestMs` stays -1 when either text was not seen.
    QObject::connect(&crawl.Engine(), &crawl::CrawlEngine::ProgramStatusChanged, [&](const QString& text) {
        if (harvestStart < 0 && text.startsWith(QLatin1String("Links "))) {
            harvestStart = clock.elapsed();
            harvestCpu = CpuMs();
        } else if (harvestStart >= 0 && harvestMs < 0 && text == QLatin1String("Done...")) {
            harvestMs = clock.elapsed() - harvestStart;
            harvestCpu = CpuMs() - harvestCpu;
        }
    });
    crawl.Run([&] { return ms >= 0; });
    // No second page was opened, as when all links are excluded: the crawl ran to its end, and the
    // whole time counts.
    if (ms < 0)
        ms = clock.elapsed();
    // With links queued, Run returns at the first of them, while the crawl still has the rest
    // before it.
    crawl.Engine().Stop();
    std::printf("links (%d %s, %.1f MB page): %lld ms (%lld ms processor); %d excluded, %d queued\n", count,
                excluded  ? "excluded"
                : queries ? "queued, with queries"
                          : "queued",
                page.size() / 1048576.0, ms, CpuMs() - cpu, crawl.Engine().Excluded().ListCount(), queued);
    std::printf("  of which the harvest of the links: %lld ms (%lld ms processor)\n", harvestMs, harvestCpu);
    return 0;
}

int Nesting(int count, int bound)
{
    // In the HTML standard "i" is a formatting element, which parsers track in a list of its own,
    // and "div" is not, so the two can cost very different time at the same depth.
    for (const char* tag : {"i", "div"}) {
        QByteArray page;
        const QByteArray open = "<" + QByteArray(tag) + ">", close = "</" + QByteArray(tag) + ">";
        // For "i" this is 500,000 * (3 + 4) + 64 bytes; the 64 leave room for the 28 bytes of the
        // link in the middle.
        page.reserve(count * (open.size() + close.size()) + 64);
        for (int i = 0; i < count; ++i)
            page += open;
        // The link sits inside all the open elements, so the printed count tells whether it is
        // still found at a depth beyond the bound.
        page += "<a href=\"deep.html\">deep</a>";
        for (int i = 0; i < count; ++i)
            page += close;
        // Built into a tree whatever its size (the nesting bound at work),
        // then as the crawl reads it (scanned when over the tree limit).
        for (const qsizetype limit : {qsizetype(-1), crawl::DefaultTreeLimit}) {
            QElapsedTimer clock;
            clock.start();
            const long long cpu = CpuMs();
            const crawl::HtmlDocument document =
                crawl::ParseHtmlDocument(page, QStringLiteral("http://h/"), {}, bound, limit);
            std::printf("nesting (%d <%s>, %.2f MB, bound %d, %s): %lld ms (%lld ms processor), %d link(s)\n",
                        count, tag, page.size() / 1048576.0, bound, limit < 0 ? "tree" : "as crawled",
                        clock.elapsed(), CpuMs() - cpu, document.links.length());
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Without arguments the mode is empty, matches none of the tests below and ends in the usage
    // text with exit code 2. An unknown kind is not refused: Memory takes it as "text" and Links
    // as "queued".
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "memory") == 0)
        return Memory(argc > 2 ? argv[2] : "text");
    // A COUNT that is not a number is read by atoi as 0, which gives a page without links.
    if (std::strcmp(mode, "links") == 0)
        return Links(argc > 2 ? argv[2] : "queued", argc > 3 ? std::atoi(argv[3]) : 200000);
    if (std::strcmp(mode, "nesting") == 0)
        return Nesting(argc > 2 ? std::atoi(argv[2]) : 500000,
                       argc > 3 ? std::atoi(argv[3]) : crawl::DefaultMaxNesting);
    std::fprintf(stderr,
                 "usage: hostile_bench memory [text|links] | links [queued|excluded|queries] [COUNT] | "
                 "nesting [COUNT] [BOUND]\n");
    return 2;
}
