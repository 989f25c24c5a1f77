// The crawl's hot paths: queueing links against the pattern lists, the
// visited-link lookups, and the tree list file.
#include "app/crawl/CrawlSession.h"
#include "app/crawl/browser/StaticBrowserHost.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using library::ImageTree;
using library::TreeListFile;
using linkhistory::OldLinks;

namespace {

// Times link queueing, the visited-link store and the tree list file, with all their files in one
// temporary folder. main owns that folder and sets this pointer before the benchmarks start, so
// Folder() may be called only while they run. Work placed before a state loop is setup and goes
// untimed, while anything inside it counts unless timing is paused. The load benchmarks write
// their own input first, so each can be run alone through a filter.
QTemporaryDir* g_Dir = nullptr;
QString Folder()
{
    // The trailing slash matters, because callers append a bare file name to the result.
    return g_Dir->path() + QLatin1Char('/');
}

// 1,000 new links against 100 exclude patterns (none matching), with the
// yield before every pattern test.
void BM_QueueLink1000Links100Patterns(benchmark::State& state)
{
    crawl::StaticBrowserHost browser;
    for (auto _ : state) {
        // Building the session and adding its 100 patterns happen inside the timed loop here, so
        // they are part of the reported figure.
        crawl::CrawlSession session(&browser);
        session.SetTargetFolder(Folder());
        crawl::CrawlEngine& e = *session.engine;
        for (int p = 0; p < 100; ++p)
            e.ExcludedLikeLinks().AddItem(QStringLiteral("*excluded-%1*").arg(p));
        e.SetURL(QStringLiteral("http://site.test/index.html"));
        for (int i = 0; i < 1000; ++i)
            benchmark::DoNotOptimize(
                e.QueueLink(QStringLiteral("http://site.test/gallery/page%1.html").arg(i)));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
// UseRealTime bases the pass count and the item rate on wall-clock time instead of CPU time.
BENCHMARK(BM_QueueLink1000Links100Patterns)->Unit(benchmark::kMillisecond)->UseRealTime();

// The link harvest with the pattern lists of years of use: 1,000 parse
// pages (page addresses, a tenth of them with wildcards), 200 patterns in
// each of the link lists, and 50 section pages of 100 links each.
void BM_Harvest50SectionPagesLargeLists(benchmark::State& state)
{
    crawl::StaticBrowserHost browser;
    for (auto _ : state) {
        // Keeps the session setup and its 1,400 patterns out of the figure; the session's
        // destruction at the end of the pass is still timed.
        state.PauseTiming();
        crawl::CrawlSession session(&browser);
        session.SetTargetFolder(Folder());
        crawl::CrawlEngine& e = *session.engine;
        for (int p = 0; p < 1000; ++p)
            e.ParsePages().AddItem(p % 10 ? QStringLiteral("http://site%1.test/gallery/index.html").arg(p)
                                          : QStringLiteral("http://site%1.test/*/index?.html").arg(p));
        for (int p = 0; p < 200; ++p) {
            e.ExcludedLikeLinks().AddItem(QStringLiteral("*/banner-%1/*").arg(p));
            e.AddLikeLinks().AddItem(QStringLiteral("http://site%1.test/keep/*").arg(p));
        }
        state.ResumeTiming();
        for (int page = 0; page < 50; ++page) {
            e.SetURL(QStringLiteral("http://site.test/section%1.html").arg(page));
            for (int i = 0; i < 100; ++i)
                benchmark::DoNotOptimize(e.QueueLink(
                    QStringLiteral("http://site.test/section%1/gallery%2.html").arg(page).arg(i)));
        }
    }
    // 50 pages of 100 links make the 5,000 items of one pass.
    state.SetItemsProcessed(state.iterations() * 5000);
}
BENCHMARK(BM_Harvest50SectionPagesLargeLists)->Unit(benchmark::kMillisecond)->UseRealTime();

void WriteOldLinks(int count)
{
    QFile f(Folder() + QStringLiteral("OldLinks.List"));
    f.open(QIODevice::WriteOnly);
    QByteArray chunk;
    for (int i = 0; i < count; ++i) {
        chunk += "http://site" + QByteArray::number(i % 97) + ".test/gallery/" + QByteArray::number(i) +
                 "/page.html\r\n";
        // Writes in pieces of just over 1 MiB, so the whole list is never held in memory; the
        // write after the loop puts out the remainder.
        if (chunk.size() > (1 << 20)) {
            f.write(chunk);
            chunk.clear();
        }
    }
    f.write(chunk);
}

void BM_LoadOldLinks1M(benchmark::State& state)
{
    WriteOldLinks(1000000);
    for (auto _ : state) {
        // A new object each pass, so no load starts with the links of the one before.
        OldLinks links([] { return Folder(); });
        links.LoadOldLinks();
        benchmark::DoNotOptimize(links.OldList().Count());
    }
    state.SetItemsProcessed(state.iterations() * 1000000);
}
// Fixes the run at three passes instead of letting the library choose a count.
BENCHMARK(BM_LoadOldLinks1M)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_IsKnownLink(benchmark::State& state)
{
    OldLinks links([] { return Folder(); });
    for (int i = 0; i < 100000; ++i)
        links.RecordVisitedLink(QStringLiteral("http://site.test/gallery/%1/page.html").arg(i));
    int i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(links.IsKnownLink(
            QStringLiteral("http://SITE.test/gallery/%1/page.html").arg((i++ * 7919) % 200000)));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IsKnownLink);

void FillTree(ImageTree& tree)
{
    // 500 pages with 19 pictures each add 10,000 entries, the number in the benchmark names.
    for (int p = 0; p < 500; ++p) {
        const QString key = QStringLiteral("http://site.test/gallery/%1.html").arg(p);
        tree.AddPage(key, QStringLiteral("Gallery page %1").arg(p));
        for (int i = 0; i < 19; ++i) {
            // Both numbers go into the name, so no two pictures share one across pages.
            const QString name = QStringLiteral("picture_%1_%2.jpg").arg(p).arg(i);
            tree.AddPicture(key, name, name);
        }
    }
}

void BM_SaveTreeList10000(benchmark::State& state)
{
    ImageTree tree;
    FillTree(tree);
    TreeListFile file(tree, [] { return Folder(); });
    for (auto _ : state)
        benchmark::DoNotOptimize(file.SaveTreeList());
    state.SetItemsProcessed(state.iterations() * tree.Count());
}
BENCHMARK(BM_SaveTreeList10000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadTreeList10000(benchmark::State& state)
{
    {
        // The inner scope destroys the source tree before timing begins; only the saved file is
        // carried over to the loads.
        ImageTree tree;
        FillTree(tree);
        TreeListFile(tree, [] { return Folder(); }).SaveTreeList();
    }
    for (auto _ : state) {
        ImageTree tree;
        TreeListFile file(tree, [] { return Folder(); });
        file.LoadTreeList();
        benchmark::DoNotOptimize(tree.Count());
    }
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_LoadTreeList10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Must outlive RunSpecifiedBenchmarks, since g_Dir points at this local; the folder is deleted
    // when main returns.
    QTemporaryDir dir;
    g_Dir = &dir;
    // Set before any benchmark builds a session, and placed inside the temporary folder so that it
    // is removed along with it.
    qputenv("TARNWELL_REGISTRY", (dir.path() + QStringLiteral("/registry.db")).toLocal8Bit());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
