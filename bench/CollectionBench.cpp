// The window and the headless command on a collection of years of use.
//
//   collection_bench make FOLDER   writes such a collection into FOLDER: a tree
//       of 9,880 nodes (520 pages of 18 pictures, each picture a file), 90,000
//       older pictures in nine dated folders, 1,000,000 visited links in
//       "OldLinks.List" and 100,000 lines in "FetchedPictures.List"
//   collection_bench view [N ...]  the View tab (offscreen main window) with one
//       page of N pictures (2,000 and 10,000 unless given): how long the
//       window's thread is held by the click, when the first thumbnails are
//       on screen, when all are, the longest the window's thread went without
//       a turn (a 1 ms timer), and the memory; first on an empty thumbnail
//       cache, then from the cache
//   collection_bench getcrawl [N] [view]  a crawl of N pages (500 unless given)
//       with the embedded browser while the Get tab (or the View tab) is in
//       front: the memory of the program and its web engine processes every
//       100 pages, and its growth a page. Under a display server the engine
//       paints as it does on a desktop:
//       xvfb-run -a env QT_QPA_PLATFORM=xcb build/bench/collection_bench getcrawl 400
//   collection_bench exit          the program's exit on a generated collection
//       after five pages shown in the Get tab's browser, with the View tab and then the Get tab in
//       front: when the window is hidden, when it is gone, when the browser's
//       profile is, and when the process has ended (timed from outside)
//   collection_bench rollover      a crawl in the window that takes a tree of
//       10,000 nodes (and its 10,000 files) into a dated folder: the longest
//       wait of the window's thread, and the crawl's time
//   collection_bench start         on a generated collection: the window's
//       start until it answers, its exit, and a one-page `vollmark-crawl`
//       (two new pictures) with its time and peak memory (COLLECTION_BENCH_ROUNDS=N
//       runs it N times); COLLECTION_BENCH_WRAP names a program to run the
//       command under (a profiler);
//       COLLECTION_BENCH_BROWSER=1 also exits once the Get tab's browser was shown
//
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/collection_bench view
// Settings, caches and folders live in a temporary home; the user's stay untouched.
#include "TestSite.h"
#include "app/crawl/CrawlSession.h"
#include "app/crawl/browser/webengine/BrowserProfile.h"
#include "app/library/ImageTree.h"
#include "app/library/PreviewPane.h"
#include "app/library/ThumbnailCache.h"
#include "app/library/TreeListFile.h"
#include "app/settings/RegistrySettings.h"
#include "app/window/frmMain.h"
#include "registry/FullRegistry.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QPointF>
#include <QProcess>
#include <QRandomGenerator>
#include <QTabBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWebEngineHistory>
#include <QWebEngineView>

#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

long ResidentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong() / 1024;
    return 0;
}

// The memory of this process and every process it started (the web
// engine's), from /proc: resident and proportional (shared pages split
// between the processes that map them), the proportional part also per
// kind of process.
struct FamilyMemory {
    long residentMb = 0;
    long proportionalMb = 0;
    long mainMb = 0;
    long rendererMb = 0;
    long gpuMb = 0;
    long otherMb = 0;
    int processes = 0;
};

long FieldKb(const QByteArray& text, const char* name)
{
    const qsizetype at = text.indexOf(QByteArray("\n") + name);
    if (at < 0)
        return 0;
    const qsizetype start = at + 1 + qstrlen(name);
    return text.mid(start, text.indexOf('\n', start) - start).trimmed().split(' ').value(0).toLong();
}

FamilyMemory Family()
{
    QHash<qint64, qint64> parentOf;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (status.open(QIODevice::ReadOnly))
            parentOf.insert(pid, FieldKb("\n" + status.readAll(), "PPid:"));
    }
    const qint64 self = getpid();
    FamilyMemory memory;
    long residentKb = 0;
    long proportionalKb[4] = {};
    for (auto it = parentOf.begin(); it != parentOf.end(); ++it) {
        qint64 p = it.key();
        while (p > 1 && p != self)
            p = parentOf.value(p, 0);
        if (p != self)
            continue;
        QFile rollup(QStringLiteral("/proc/%1/smaps_rollup").arg(it.key()));
        if (!rollup.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = "\n" + rollup.readAll();
        QFile command(QStringLiteral("/proc/%1/cmdline").arg(it.key()));
        const QByteArray line = command.open(QIODevice::ReadOnly) ? command.readAll() : QByteArray();
        // Renderers are started by the engine's zygote, not by this process.
        const int kind = it.key() == self                      ? 0
                         : line.contains("--type=gpu-process") ? 2
                         : parentOf.value(it.key()) != self    ? 1
                                                               : 3;
        residentKb += FieldKb(text, "Rss:");
        proportionalKb[kind] += FieldKb(text, "Pss:");
        ++memory.processes;
    }
    memory.residentMb = residentKb / 1024;
    memory.mainMb = proportionalKb[0] / 1024;
    memory.rendererMb = proportionalKb[1] / 1024;
    memory.gpuMb = proportionalKb[2] / 1024;
    memory.otherMb = proportionalKb[3] / 1024;
    memory.proportionalMb =
        (proportionalKb[0] + proportionalKb[1] + proportionalKb[2] + proportionalKb[3]) / 1024;
    return memory;
}

long PeakMb(int who = RUSAGE_SELF)
{
    struct rusage usage {};
    getrusage(who, &usage);
    return usage.ru_maxrss / 1024;
}

void WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// The window thread's turns: the longest gap between two ticks of a 1 ms timer.
class Ticker {
public:
    Ticker()
    {
        m_Timer.setInterval(1);
        QObject::connect(&m_Timer, &QTimer::timeout, [this] {
            m_Longest = std::max(m_Longest, m_Since.restart());
            if (m_Tick)
                m_Tick();
        });
    }
    void Start(std::function<void()> tick = {})
    {
        m_Tick = std::move(tick);
        m_Longest = 0;
        m_Since.start();
        m_Timer.start();
    }
    qint64 Stop()
    {
        m_Timer.stop();
        return m_Longest;
    }

private:
    QTimer m_Timer;
    QElapsedTimer m_Since;
    qint64 m_Longest = 0;
    std::function<void()> m_Tick;
};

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

QByteArray SmallPng(int n)
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((n * 37) % 360, 200, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// ---------------------------------------------------------------- the collection

void MakeCollection(const QString& folder)
{
    QDir().mkpath(folder);
    const QString target = QDir(folder).absolutePath() + QLatin1Char('/');
    QElapsedTimer clock;
    clock.start();
    // The tree, just under its rollover limit, with a file for each picture.
    library::ImageTree tree;
    const QByteArray bytes = SmallPng(1);
    for (int p = 0; p < 520; ++p) {
        const QString page = QStringLiteral("http://site%1.test/gallery/%2.html").arg(p % 37).arg(p);
        tree.AddPage(page, QStringLiteral("Gallery %1").arg(p));
        for (int i = 0; i < 18; ++i) {
            const QString name = QStringLiteral("picture_%1_%2.png").arg(p).arg(i);
            tree.AddPicture(page, name, name);
            WriteBytes(target + name, bytes);
        }
    }
    library::TreeListFile(tree, [target] { return target; }).SaveTreeList();
    // Older pictures in dated folders, as earlier rollovers left them.
    for (int d = 0; d < 9; ++d) {
        const QString dated = target + QStringLiteral("2025%1010101010").arg(d + 1, 2, 10, QLatin1Char('0'));
        QDir().mkpath(dated);
        for (int i = 0; i < 10000; ++i)
            WriteBytes(dated + QStringLiteral("/old_%1.png").arg(i), bytes);
    }
    // Visited links and the memory of fetched pictures.
    QFile links(target + QStringLiteral("OldLinks.List"));
    links.open(QIODevice::WriteOnly);
    QByteArray chunk;
    for (int i = 0; i < 1000000; ++i) {
        chunk += "http://site" + QByteArray::number(i % 97) + ".test/gallery/" + QByteArray::number(i) +
                 "/page.html\r\n";
        if (chunk.size() > (1 << 20)) {
            links.write(chunk);
            chunk.clear();
        }
    }
    links.write(chunk);
    chunk.clear();
    QFile fetched(target + QStringLiteral("FetchedPictures.List"));
    fetched.open(QIODevice::WriteOnly);
    for (int i = 0; i < 100000; ++i) {
        const QByteArray name = "old_" + QByteArray::number(i) + ".png";
        chunk += QCryptographicHash::hash(name, QCryptographicHash::Sha256).toHex() + '\t' + name +
                 "\thttp://pictures.test/" + QByteArray::number(i) + ".png\r\n";
    }
    fetched.write(chunk);
    std::printf("collection written to %s in %.1f s: %d tree nodes, 90,000 older pictures, 1,000,000 "
                "visited links, 100,000 fetched pictures\n",
                qPrintable(target), clock.elapsed() / 1000.0, tree.Count());
}

// ---------------------------------------------------------------- the View tab

// Pictures of 160 x 120: a gradient with a little noise, a few KB each.
QStringList MakePictures(const QString& folder, int count)
{
    QDir().mkpath(folder);
    QStringList names;
    QRandomGenerator random(7);
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("v%1.jpg").arg(i, 5, 10, QLatin1Char('0'));
        names << name;
        if (QFile::exists(folder + name))
            continue;
        QImage image(160, 120, QImage::Format_RGB32);
        QPainter painter(&image);
        QLinearGradient gradient(0, 0, 160, 120);
        gradient.setColorAt(0, QColor::fromHsv((i * 13) % 360, 180, 220));
        gradient.setColorAt(1, QColor::fromHsv((i * 29 + 90) % 360, 200, 120));
        painter.fillRect(image.rect(), gradient);
        for (int k = 0; k < 200; ++k)
            image.setPixel(int(random.bounded(160)), int(random.bounded(120)), random.generate());
        painter.end();
        image.save(folder + name, "JPEG", 85);
    }
    return names;
}

// How many thumbnails have their pixels, whichever way the pane shows them.
template <class Pane> int ThumbnailsShown(Pane* pane)
{
    int shown = 0;
    if constexpr (requires { pane->Grid(); }) {
        if (pane->Grid()->isVisible())
            for (int i = 0; i < pane->Grid()->Count(); ++i)
                shown += pane->Grid()->At(i).image.isNull() ? 0 : 1;
    }
    for (int i = 0; i < pane->ImageCount(); ++i)
        shown += pane->Image(i)->HasPicture() ? 1 : 0;
    return shown;
}

void View(const QString& home, const QList<int>& sizes)
{
    const int most = *std::max_element(sizes.begin(), sizes.end());
    const QString folder = QDir::tempPath() + QStringLiteral("/vollmark-collection-bench-pictures/");
    QElapsedTimer making;
    making.start();
    const QStringList names = MakePictures(folder, most);
    std::printf("%d pictures of 160 x 120 ready in %.1f s\n", most, making.elapsed() / 1000.0);
    StoreSettings({}, folder);
    const QString cache = home + QStringLiteral("/XDG_CACHE_HOME");

    frmMain window;
    if (!window.Form_Load())
        return;
    window.resize(1024, 768);
    window.show();
    window.findChild<QTabBar*>(QStringLiteral("TabStrip1"))->setCurrentIndex(0);
    QApplication::processEvents();
    auto* pane = window.findChild<PreviewPane*>(QStringLiteral("Picture2"));
    library::ImageTree& tree = window.Session().tree;
    Ticker ticker;

    for (const int n : sizes) {
        const QString key = QStringLiteral("http://site.test/page%1.html").arg(n);
        tree.AddPage(key, QStringLiteral("Page of %1").arg(n));
        for (int i = 0; i < n; ++i)
            tree.AddPicture(key, key + QLatin1Char('\\') + names[i], names[i]);
        QDir(cache).removeRecursively();
        for (const char* round : {"empty cache", "from the cache"}) {
            const long residentBefore = ResidentMb();
            const long peakBefore = PeakMb();
            const int decodes = library::ThumbnailDecodes();
            QElapsedTimer clock;
            qint64 first = -1;
            ticker.Start([&] {
                if (first < 0 && ThumbnailsShown(pane) > 0)
                    first = clock.elapsed();
            });
            clock.start();
            tree.SetSelectedItem(tree.Find(key));
            window.ShowNode(2, 0);
            const qint64 held = clock.elapsed();
            while (!pane->Idle())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            const qint64 all = clock.elapsed();
            const qint64 longest = ticker.Stop();
            const int shown = ThumbnailsShown(pane);
            // COLLECTION_BENCH_SHOT=FOLDER keeps a picture of the window with each page shown.
            if (const QString shots = qEnvironmentVariable("COLLECTION_BENCH_SHOT"); !shots.isEmpty())
                window.grab().save(QStringLiteral("%1/view-%2.png").arg(shots).arg(n));
            // The page is left for a single picture: what stays held?
            tree.SetSelectedItem(tree.Item(tree.Index(tree.Find(key)) + 1));
            window.ShowNode(1, 0);
            while (!pane->Idle())
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            QApplication::processEvents();
            std::printf(
                "%5d pictures, %-14s click held the window %4lld ms, first thumbnails %4lld ms, all %d "
                "after %5lld ms, longest wait %4lld ms, %5d decoded; resident %4ld -> %4ld MB after "
                "leaving, peak +%ld MB\n",
                n, round, static_cast<long long>(held), static_cast<long long>(first), shown,
                static_cast<long long>(all), static_cast<long long>(longest),
                library::ThumbnailDecodes() - decodes, residentBefore, ResidentMb(), PeakMb() - peakBefore);
        }
    }
    window.Session().tree.Clear();
}

// ---------------------------------------------------------------- rollover and start

struct Site {
    testsupport::TestSite* site = new testsupport::TestSite;
    QThread server;
    Site()
    {
        QByteArray html = "<html><head><title>New</title></head><body>";
        for (int i = 0; i < 2; ++i) {
            const QString path = QStringLiteral("/new/%1.png").arg(i);
            site->File(path, SmallPng(1000 + i), "image/png");
            html += "<img src=\"" + path.toUtf8() + "\">";
        }
        site->Page(QStringLiteral("/new.html"), html + "</body></html>");
        site->moveToThread(&server);
        QObject::connect(&server, &QThread::finished, site, &QObject::deleteLater);
        server.start();
    }
    ~Site()
    {
        server.quit();
        server.wait();
    }
    QString Url() const { return site->Url(QStringLiteral("/new.html")); }
};

double Crawl(frmMain& window, Ticker& ticker, qint64* longest, bool fast = true)
{
    auto* start = window.findChild<QAbstractButton*>(QStringLiteral("cmdGo_0"));
    window.findChild<QAction*>(QStringLiteral("mnuFastCrawl"))->setChecked(fast);
    QEventLoop loop;
    QObject::connect(&window, &frmMain::CrawlSummary, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    ticker.Start();
    QTimer::singleShot(0, start, &QAbstractButton::click);
    loop.exec();
    *longest = ticker.Stop();
    return clock.elapsed() / 1000.0;
}

// A crawl with the embedded browser while the Get tab is in front: the
// memory of the program and its web engine processes as the pages go by.
void GetCrawl(const QString& home, int pages, int tab)
{
    auto* siteObject = new testsupport::TestSite;
    QStringList parsePages;
    for (int p = 0; p < pages; ++p) {
        QByteArray html = "<html><head><title>Page " + QByteArray::number(p) + "</title></head><body>";
        for (int i = 0; i < 18; ++i) {
            const QString path = QStringLiteral("/pics/%1.png").arg(p * 18 + i);
            siteObject->File(path, SmallPng(p * 18 + i), "image/png");
            html += "<p>Some text of the page to lay out and paint.</p><img src=\"" + path.toUtf8() + "\">";
        }
        const QString page = QStringLiteral("/page%1.html").arg(p);
        siteObject->Page(page, html + "</body></html>");
        parsePages << siteObject->Url(page);
    }
    QThread server;
    siteObject->moveToThread(&server);
    QObject::connect(&server, &QThread::finished, siteObject, &QObject::deleteLater);
    server.start();
    StoreSettings(parsePages, home + QStringLiteral("/getcrawl/"));
    {
        frmMain window;
        if (!window.Form_Load())
            return;
        window.resize(1024, 768);
        window.show();
        window.findChild<QTabBar*>(QStringLiteral("TabStrip1"))->setCurrentIndex(tab);
        window.findChild<QAction*>(QStringLiteral("mnuFastCrawl"))->setChecked(false);
        // The pictures are shown in the browser as the crawl goes.
        if (auto* show = window.findChild<QAction*>(QStringLiteral("mnuShowPicturesWhileCrawling"));
            !show->isChecked())
            show->trigger();
        QApplication::processEvents();
        const FamilyMemory before = Family();
        std::printf("embedded browser, %s tab in front, %d pages (proportional memory, MB)\n",
                    tab == 1 ? "Get" : "View", pages);
        auto* view = window.findChild<QWebEngineView*>(QStringLiteral("WebBrowser1"));
        const auto line = [&window, view](const char* when, const FamilyMemory& m) {
            // The heap of this process (all its arenas): what is in use, and
            // what it holds; the tree's nodes, which a rollover empties; and
            // the entries of the browser's page history.
            const struct mallinfo2 heap = mallinfo2();
            std::printf("  %-16s %5ld in all %d processes (main %4ld, renderers %4ld, gpu %4ld, other %3ld); "
                        "resident %5ld; heap %.1f in use of %zu; tree %d nodes; history %d\n",
                        when, m.proportionalMb, m.processes, m.mainMb, m.rendererMb, m.gpuMb, m.otherMb,
                        m.residentMb, double(heap.uordblks) / (1 << 20), heap.arena >> 20,
                        window.Session().tree.Count(), view ? view->history()->count() : -1);
            std::fflush(stdout);
        };
        line("before", before);
        // The slope of all processes' memory over the pages, fitted from the
        // 100th page on (the first pages fill the engine's caches).
        QList<QPointF> samples;
        int seen = 0;
        QObject::connect(
            &window.Session().tree, &library::ImageTree::NodeAdded, [&](library::TreeNode* node) {
                if (!node->IsPage() || ++seen % 50 != 0)
                    return;
                // The site's log of requests is the benchmark's, not the program's.
                QMetaObject::invokeMethod(siteObject, [siteObject] { siteObject->ClearRequests(); });
                const FamilyMemory now = Family();
                if (seen >= 100)
                    samples << QPointF(seen, double(now.proportionalMb));
                if (seen % 100 == 0)
                    line(qPrintable(QStringLiteral("after %1 pages").arg(seen)), now);
            });
        Ticker ticker;
        qint64 longest = 0;
        const double seconds = Crawl(window, ticker, &longest, false);
        const FamilyMemory after = Family();
        line("after the crawl", after);
        double slope = 0;
        if (samples.size() >= 2) {
            double sx = 0, sy = 0, sxx = 0, sxy = 0;
            for (const QPointF& p : samples) {
                sx += p.x();
                sy += p.y();
                sxx += p.x() * p.x();
                sxy += p.x() * p.y();
            }
            const double n = double(samples.size());
            slope = (n * sxy - sx * sy) / std::max(1e-9, n * sxx - sx * sx);
        }
        std::printf("  %.1f s; %+ld MB over the crawl; slope %.3f MB a page (%+.0f MB over 10,000 pages)\n",
                    seconds, after.proportionalMb - before.proportionalMb, slope, slope * 10000);
        // COLLECTION_BENCH_END_HERE=1 ends the process with all the crawl
        // left in memory, for a heap profiler to list what is still held.
        if (qEnvironmentVariableIntValue("COLLECTION_BENCH_END_HERE") == 1) {
            std::fflush(stdout);
            _exit(0);
        }
        window.Session().DiscardUnsaved();
    }
    server.quit();
    server.wait();
}

void Rollover(const QString& home)
{
    Site site;
    const QString target = home + QStringLiteral("/rollover/");
    StoreSettings({site.Url()}, target);
    // 9,999 nodes with their files: the crawl's page brings the tree past the limit.
    {
        library::ImageTree tree;
        const QByteArray bytes = SmallPng(1);
        for (int p = 0; p < 9999 / 9; ++p) {
            const QString page = QStringLiteral("http://old.test/%1.html").arg(p);
            tree.AddPage(page, page);
            for (int i = 0; i < 8; ++i) {
                const QString name = QStringLiteral("old_%1_%2.png").arg(p).arg(i);
                tree.AddPicture(page, name, name);
                WriteBytes(target + name, bytes);
            }
        }
        library::TreeListFile(tree, [target] { return target; }).SaveTreeList();
        std::printf("tree of %d nodes before the crawl\n", tree.Count());
    }
    frmMain window;
    if (!window.Form_Load())
        return;
    window.show();
    Ticker ticker;
    qint64 longest = 0;
    const double seconds = Crawl(window, ticker, &longest);
    const QStringList dated = QDir(target).entryList({QStringLiteral("2*")}, QDir::Dirs);
    std::printf("rollover crawl: %.2f s, longest wait of the window's thread %lld ms, %lld dated folder(s), "
                "tree now %d nodes\n",
                seconds, static_cast<long long>(longest), static_cast<long long>(dated.size()),
                window.Session().tree.Count());
    window.Session().DiscardUnsaved();
}

// The exit by the menu: when the window is gone, and when all of it is.
void Exit(frmMain* window, const char* what)
{
    QElapsedTimer exiting;
    exiting.start();
    window->findChild<QAction*>(QStringLiteral("mnuExitW"))->trigger();
    const qint64 closed = exiting.elapsed();
    const bool hidden = !window->isVisible();
    delete window;
    std::printf("window exit%s: closed (%s) after %lld ms, gone after %lld ms\n", what,
                hidden ? "hidden" : "still shown", static_cast<long long>(closed),
                static_cast<long long>(exiting.elapsed()));
}

void Start(const QString& home)
{
    Site site;
    const QString target = home + QStringLiteral("/collection/");
    MakeCollection(target);
    // The collection reaches the disk before anything is timed: else the
    // first save that syncs its file waits for the writing of all of it.
    ::sync();
    StoreSettings({site.Url()}, target);

    // The headless command: one page, two new pictures (the first round; a
    // later one finds them there). COLLECTION_BENCH_ROUNDS=N runs it N times.
    const int rounds = std::max(1, qEnvironmentVariableIntValue("COLLECTION_BENCH_ROUNDS"));
    for (int round = 0; round < rounds; ++round) {
        QProcess process;
        QElapsedTimer clock;
        clock.start();
        // COLLECTION_BENCH_WRAP runs the command under a profiler, e.g. "heaptrack -o /tmp/crawl".
        QStringList command =
            qEnvironmentVariable("COLLECTION_BENCH_WRAP").split(QLatin1Char(' '), Qt::SkipEmptyParts);
        command << QStringLiteral(VOLLMARK_CRAWL) << QStringLiteral("--progress=plain");
        process.start(command.takeFirst(), command);
        process.waitForFinished(-1);
        // The peak is the largest of the rounds so far.
        std::printf("vollmark-crawl of one page: %.2f s, peak %ld MB (exit code %d)\n",
                    clock.elapsed() / 1000.0, PeakMb(RUSAGE_CHILDREN), process.exitCode());
    }
    // The window: from its start until it answers a timer, then its exit.
    QElapsedTimer clock;
    clock.start();
    auto* window = new frmMain;
    Ticker ticker;
    ticker.Start();
    qint64 answered = -1;
    QTimer::singleShot(0, [&] { answered = clock.elapsed(); });
    if (!window->Form_Load())
        return;
    while (answered < 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const qint64 loaded = clock.elapsed();
    // The tree may fill in after the window answers.
    QTimer settle;
    settle.setSingleShot(true);
    QEventLoop wait;
    QObject::connect(&settle, &QTimer::timeout, &wait, &QEventLoop::quit);
    settle.start(1500);
    wait.exec();
    const qint64 longest = ticker.Stop();
    std::printf("window start: answers after %lld ms (start-up returned after %lld ms), longest wait %lld "
                "ms, tree %d nodes, resident %ld MB\n",
                static_cast<long long>(answered), static_cast<long long>(loaded),
                static_cast<long long>(longest), window->Session().tree.Count(), ResidentMb());
    Exit(window, "");
    if (qEnvironmentVariableIsSet("COLLECTION_BENCH_BROWSER")) {
        // Once more with the Get tab's browser shown before the exit.
        window = new frmMain;
        if (!window->Form_Load())
            return;
        window->show();
        window->findChild<QTabBar*>(QStringLiteral("TabStrip1"))->setCurrentIndex(1);
        QTimer::singleShot(2000, &wait, &QEventLoop::quit);
        wait.exec();
        Exit(window, " with the Get tab's browser shown");
    }
}

// The program's exit once the Get tab's browser has shown a few pages, as
// the program's own start does it: File > Exit, the window goes, then the
// browser's profile. Run in a process of its own, whose end is timed from the
// outside.
void ExitAfterBrowser(const QString& target, bool shown)
{
    Site site;
    MakeCollection(target);
    StoreSettings({site.Url()}, target);
    QElapsedTimer clock;
    {
        frmMain window;
        if (!window.Form_Load())
            return;
        window.resize(1024, 768);
        window.show();
        window.findChild<QTabBar*>(QStringLiteral("TabStrip1"))->setCurrentIndex(shown ? 1 : 0);
        auto* address = window.findChild<QLineEdit*>(QStringLiteral("txtURL"));
        auto* visit = window.findChild<QAbstractButton*>(QStringLiteral("cmdVisit"));
        for (int i = 0; i < 5; ++i) {
            address->setText(site.Url() + QStringLiteral("?%1").arg(i));
            visit->click();
            QEventLoop wait;
            QTimer::singleShot(600, &wait, &QEventLoop::quit);
            wait.exec();
        }
        QEventLoop ended;
        QObject::connect(&window, &frmMain::ProgramEnded, &ended, &QEventLoop::quit, Qt::QueuedConnection);
        std::printf("exiting\n");
        std::fflush(stdout);
        clock.start();
        QTimer::singleShot(0, window.findChild<QAction*>(QStringLiteral("mnuExitW")), &QAction::trigger);
        // When the window was last seen while the exit told its progress.
        qint64 hidden = -1;
        QObject::connect(&window, &frmMain::ExitProgress, [&] {
            if (window.isVisible())
                hidden = -1;
            else if (hidden < 0)
                hidden = clock.elapsed();
        });
        ended.exec();
        std::printf("  window hidden after %lld ms (or before the saving), closed after %lld ms\n",
                    static_cast<long long>(hidden), static_cast<long long>(clock.elapsed()));
        window.Session().DiscardUnsaved();
    }
    std::printf("  window gone after %lld ms\n", static_cast<long long>(clock.elapsed()));
    crawl::ReleaseBrowserProfile();
    std::printf("  browser profile gone after %lld ms\n", static_cast<long long>(clock.elapsed()));
    std::fflush(stdout);
}

void Exit(const QString& program)
{
    for (const bool shown : {false, true}) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The collection is the caller's to remove, after the process has ended.
        QTemporaryDir collection;
        process.start(program,
                      {QStringLiteral("exit-child"), shown ? QStringLiteral("get") : QStringLiteral("view"),
                       collection.path() + QStringLiteral("/exit/")});
        QElapsedTimer clock;
        QByteArray output;
        while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
            process.waitForReadyRead(10);
            const QByteArray more = process.readAll();
            if (!clock.isValid() && (output + more).contains("exiting\n"))
                clock.start();
            output += more;
        }
        std::printf("exit with the %s tab in front after five pages shown in the browser: the process ended "
                    "%lld ms after File > Exit\n%s",
                    shown ? "Get" : "View", clock.isValid() ? static_cast<long long>(clock.elapsed()) : -1LL,
                    output.mid(output.indexOf("exiting\n") + 8).constData());
    }
}

} // namespace

int main(int argc, char** argv)
{
    const QStringList args = [&] {
        QStringList list;
        for (int i = 1; i < argc; ++i)
            list << QString::fromLocal8Bit(argv[i]);
        return list;
    }();
    if (args.value(0) == QLatin1String("make") && args.size() == 2) {
        QCoreApplication app(argc, argv);
        MakeCollection(args[1]);
        return 0;
    }
    QTemporaryDir home;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
        qputenv(name, home.path().toLocal8Bit() + (qstrcmp(name, "HOME") == 0 ? "" : "/" + QByteArray(name)));
    qputenv("TARNWELL_REGISTRY", home.path().toLocal8Bit() + "/registry.db");
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const QString mode = args.value(0, QStringLiteral("view"));
    if (mode == QLatin1String("view")) {
        QList<int> sizes;
        for (int i = 1; i < args.size(); ++i)
            sizes << std::max(1, args[i].toInt());
        View(home.path(), sizes.isEmpty() ? QList<int>{2000, 10000} : sizes);
    } else if (mode == QLatin1String("getcrawl")) {
        GetCrawl(home.path(), std::max(1, args.value(1, QStringLiteral("500")).toInt()),
                 args.value(2) == QLatin1String("view") ? 0 : 1);
    } else if (mode == QLatin1String("exit")) {
        Exit(QCoreApplication::applicationFilePath());
    } else if (mode == QLatin1String("exit-child")) {
        ExitAfterBrowser(args.value(2), args.value(1) == QLatin1String("get"));
    } else if (mode == QLatin1String("rollover")) {
        Rollover(home.path());
    } else if (mode == QLatin1String("start")) {
        Start(home.path());
    } else {
        std::fprintf(stderr, "usage: collection_bench make FOLDER | view [N ...] | getcrawl [N] [view] | "
                             "exit | rollover | start\n");
        return 2;
    }
    return 0;
}
