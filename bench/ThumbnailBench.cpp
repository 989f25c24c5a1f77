// The thumbnail grid of a page with 200 pictures of about 1 MB each: the time
// from the display request until every thumbnail has its pixels, the longest
// the window's thread went without a turn meanwhile, and the memory it took.
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/thumbnail_bench
// The pictures are made once into a folder under the temporary folder.
#include "app/library/PreviewPane.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QRandomGenerator>
#include <QTimer>

#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int kPictures = 200;

// Noise compresses badly, so a 1600 x 1200 JPEG of it at quality 85 is about 1 MB.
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

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString folder = QDir::tempPath() + QStringLiteral("/vollmark-thumbnail-bench");
    MakePictures(folder);
    qint64 bytes = 0;
    QList<PreviewPane::Thumb> thumbs;
    for (int i = 0; i < kPictures; ++i) {
        const QString path = folder + QStringLiteral("/n%1.jpg").arg(i, 3, 10, QLatin1Char('0'));
        bytes += QFileInfo(path).size();
        thumbs.append({path, i + 2});
    }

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
    for (int round = 0; round < 3; ++round) {
        shown = false;
        pane.RemoveThumbs();
        app.processEvents();
        sinceTick.start();
        longestGap = 0;
        ticker.start();
        timer.start();
        pane.ShowThumbs(thumbs);
        const qint64 laidOut = timer.elapsed();
        while (!shown)
            app.processEvents(QEventLoop::WaitForMoreEvents);
        const qint64 total = timer.elapsed();
        ticker.stop();
        int withPixels = 0;
        for (int i = 0; i < pane.ImageCount(); ++i)
            withPixels += pane.Image(i)->HasPicture() ? 1 : 0;
        std::printf("round %d: %d pictures (%.1f MB on disk): grid laid out in %lld ms, all %d thumbnails "
                    "shown after %lld ms; longest wait of the window's thread %lld ms\n",
                    round + 1, kPictures, bytes / 1048576.0, static_cast<long long>(laidOut), withPixels,
                    static_cast<long long>(total), static_cast<long long>(longestGap));
    }
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("memory: resident %ld MB before the display, %ld MB after; peak %ld MB (%ld MB before the "
                "display, so the displays raised it by %ld MB)\n",
                residentBefore / 1024, ResidentKb() / 1024, usage.ru_maxrss / 1024, start.ru_maxrss / 1024,
                (usage.ru_maxrss - start.ru_maxrss) / 1024);
    return 0;
}
