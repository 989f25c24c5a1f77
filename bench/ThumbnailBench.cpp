// The thumbnail grid of a page with 200 pictures of about 1.4 MB each, beside
// a plain decoder over the same files in the same run. Each round starts with
// an empty thumbnail cache and measures:
//   - the plain decoder: Qt's reader at the normal thumbnail size (libjpeg
//     scales while it decodes) on as many threads as the pane uses, and
//     `djpeg -scale 1/8` in two processes when djpeg is installed;
//   - the first display (every thumbnail decoded and written to the cache);
//   - the second and third display of the same page (read from the cache).
// For each display: the time until the grid is laid out, until every
// thumbnail has its pixels, the longest the window's thread went without a
// turn (a 1 ms timer), and how many pictures were decoded.
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/thumbnail_bench [rounds]
// The pictures are made once into a folder under the temporary folder; the
// cache lives in a folder of its own there (XDG_CACHE_HOME is set to it).
#include "app/library/PictureDecode.h"
#include "app/library/PreviewPane.h"
#include "app/library/ThumbnailCache.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

constexpr int kPictures = 200;

// Noise compresses badly, so a 1600 x 1200 JPEG of it at quality 85 is about 1.4 MB.
void MakePictures(const QString& folder)
{
    QDir().mkpath(folder);
    QRandomGenerator random(2024);
    for (int i = 0; i < kPictures; ++i) {
        const QString path = folder + QStringLiteral("/n%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        if (QFile::exists(path))
            continue;
        QImage image(1600, 1200, QImage::Format_RGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = 0xFF000000u | (random.generate() & 0xFFFFFF);
        }
        image.save(path, "JPEG", 85);
    }
}

long ResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Qt's reader over every file at 128 x 96 on `threads` threads; milliseconds.
qint64 PlainDecode(const QStringList& files, int threads)
{
    QElapsedTimer timer;
    timer.start();
    std::atomic<int> next{0};
    std::atomic<int> decoded{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = next++; i < files.size(); i = next++) {
                QImageReader reader(files[i]);
                reader.setScaledSize(QSize(128, 96));
                if (!reader.read().isNull())
                    ++decoded;
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    if (decoded != files.size())
        std::printf("  (the plain decoder read only %d of %lld files)\n", decoded.load(),
                    static_cast<long long>(files.size()));
    return timer.elapsed();
}

// `djpeg -scale 1/8` over every file, two processes at a time; -1 without djpeg.
qint64 Djpeg(const QStringList& files)
{
    const QString djpeg = QStandardPaths::findExecutable(QStringLiteral("djpeg"));
    if (djpeg.isEmpty())
        return -1;
    QElapsedTimer timer;
    timer.start();
    QProcess xargs;
    xargs.start(QStringLiteral("xargs"), {QStringLiteral("-0"), QStringLiteral("-n1"), QStringLiteral("-P2"),
                                          djpeg, QStringLiteral("-scale"), QStringLiteral("1/8"),
                                          QStringLiteral("-outfile"), QStringLiteral("/dev/null")});
    if (!xargs.waitForStarted())
        return -1;
    for (const QString& file : files)
        xargs.write(QFile::encodeName(file) + '\0');
    xargs.closeWriteChannel();
    xargs.waitForFinished(-1);
    return timer.elapsed();
}

} // namespace

int main(int argc, char** argv)
{
    const QString cache = QDir::tempPath() + QStringLiteral("/vollmark-thumbnail-bench-cache");
    qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const QString folder = QDir::tempPath() + QStringLiteral("/vollmark-thumbnail-bench");
    MakePictures(folder);
    qint64 bytes = 0;
    QList<PreviewPane::Thumb> thumbs;
    QStringList files;
    for (int i = 0; i < kPictures; ++i) {
        const QString path = folder + QStringLiteral("/n%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        bytes += QFileInfo(path).size();
        thumbs.append({path, i + 2});
        files.append(path);
    }
    const int threads = std::max(1, QThread::idealThreadCount());
    std::printf("%d pictures of 1600 x 1200 (%.1f MB on disk), %d decoding threads\n", kPictures,
                bytes / 1048576.0, threads);

    // The pane at the size it has in the window's designed size.
    PreviewPane pane;
    pane.resize(660, 580);
    pane.show();
    app.processEvents();

    // The window thread's turns: the longest gap between two ticks.
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout,
                     [&] { longestGap = std::max(longestGap, sinceTick.restart()); });

    const long residentBefore = ResidentKb();
    struct rusage start {};
    getrusage(RUSAGE_SELF, &start);
    QElapsedTimer timer;
    bool shown = false;
    QObject::connect(&pane, &PreviewPane::PicturesShown, [&] { shown = true; });
    auto display = [&](const char* name) {
        shown = false;
        pane.RemoveThumbs();
        app.processEvents();
        const int decodes = library::ThumbnailDecodes();
        sinceTick.start();
        longestGap = 0;
        ticker.start();
        timer.start();
        pane.ShowThumbs(thumbs);
        const qint64 laidOut = timer.elapsed();
        while (!shown)
            app.processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 total = timer.elapsed();
        // The thumbnails it decoded are written to the cache once all are shown.
        while (!pane.Idle())
            app.processEvents(QEventLoop::WaitForMoreEvents, 5);
        const qint64 written = timer.elapsed();
        ticker.stop();
        int withPixels = 0;
        for (int i = 0; i < pane.ImageCount(); ++i)
            withPixels += pane.Image(i)->HasPicture() ? 1 : 0;
        std::printf(
            "  %-15s laid out in %3lld ms, all %d thumbnails shown after %5lld ms (cache written after "
            "%5lld ms), longest wait of the window's thread %3lld ms, %3d pictures decoded\n",
            name, static_cast<long long>(laidOut), withPixels, static_cast<long long>(total),
            static_cast<long long>(written), static_cast<long long>(longestGap),
            library::ThumbnailDecodes() - decodes);
        return total;
    };
    for (int round = 0; round < rounds; ++round) {
        QDir(cache).removeRecursively();
        std::printf("round %d (empty cache):\n", round + 1);
        const qint64 plain = PlainDecode(files, threads);
        std::printf("  plain decoder   Qt's reader at 128 x 96 on %d threads: %lld ms\n", threads,
                    static_cast<long long>(plain));
        const qint64 djpeg = Djpeg(files);
        if (djpeg >= 0)
            std::printf("  plain decoder   djpeg -scale 1/8, two processes: %lld ms\n",
                        static_cast<long long>(djpeg));
        else
            std::printf("  plain decoder   djpeg is not installed\n");
        // The part of laying out the grid that reads the files: their headers.
        QElapsedTimer probing;
        probing.start();
        for (const QString& file : files)
            (void)library::ProbePicture(file);
        std::printf("  header probes   of all %lld files on the window's thread: %lld ms\n",
                    static_cast<long long>(files.size()), static_cast<long long>(probing.elapsed()));
        const qint64 first = display("first display");
        display("second display");
        display("third display");
        // Once more after the displays: the machine's load drifts, so the
        // first display is compared with the mean of both.
        const qint64 plainAfter = PlainDecode(files, threads);
        std::printf("  plain decoder   Qt's reader again: %lld ms\n", static_cast<long long>(plainAfter));
        const qint64 djpegAfter = Djpeg(files);
        if (djpegAfter >= 0)
            std::printf("  plain decoder   djpeg again: %lld ms\n", static_cast<long long>(djpegAfter));
        const double plainMean = std::max(1.0, (plain + plainAfter) / 2.0);
        const double djpegMean = (djpeg + djpegAfter) / 2.0;
        std::printf(
            "  first display / Qt's reader: %.2f%s\n", double(first) / plainMean,
            djpeg > 0 ? qPrintable(QStringLiteral(", / djpeg: %1").arg(double(first) / djpegMean, 0, 'f', 2))
                      : "");
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("memory: resident %ld MB before the displays, %ld MB after; peak %ld MB (%ld MB before the "
                "displays, so they raised it by %ld MB)\n",
                residentBefore / 1024, ResidentKb() / 1024, usage.ru_maxrss / 1024, start.ru_maxrss / 1024,
                (usage.ru_maxrss - start.ru_maxrss) / 1024);
    QDir(cache).removeRecursively();
    return 0;
}
