// A 24-megapixel JPEG (6000 x 4000) in the preview pane: the time from the
// display request to the first paint with the picture's pixels, and, after a
// zoom with the wheel, the time until the full picture is painted. Beside it,
// the decodes themselves: the full picture, and one at the pane's size
// through QImageReader::setScaledSize (libjpeg's DCT scaling).
// Run offscreen: QT_QPA_PLATFORM=offscreen build/bench/preview_bench [rounds]
// The picture is made once into a folder under the temporary folder.
#include "app/library/PictureDecode.h"
#include "app/library/PreviewPane.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRandomGenerator>
#include <QWheelEvent>

#include <algorithm>
#include <cstdio>

namespace {

constexpr QSize kPicture(6000, 4000);

// Soft gradients with grain, lines and text: about the bytes per pixel of a
// photograph, which is what the decoder's time depends on.
QString MakePicture(const QString& folder)
{
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/big.jpg");
    if (QFile::exists(path))
        return path;
    QImage image(kPicture, QImage::Format_RGB32);
    {
        QPainter p(&image);
        QLinearGradient gradient(0, 0, kPicture.width(), kPicture.height());
        gradient.setColorAt(0, QColor(30, 90, 160));
        gradient.setColorAt(0.5, QColor(200, 120, 60));
        gradient.setColorAt(1, QColor(240, 220, 120));
        p.fillRect(image.rect(), gradient);
        p.setPen(QPen(Qt::white, 6));
        for (int x = 0; x < kPicture.width(); x += 250)
            p.drawLine(x, 0, x, kPicture.height());
        for (int y = 0; y < kPicture.height(); y += 250)
            p.drawLine(0, y, kPicture.width(), y);
        p.setFont(QFont(QStringLiteral("Sans"), 60));
        for (int y = 0; y < kPicture.height(); y += 250)
            for (int x = 0; x < kPicture.width(); x += 250)
                p.drawText(QRect(x, y, 250, 250), Qt::AlignCenter, QString::number(x / 250 + y / 250 * 24));
    }
    QRandomGenerator random(24);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grain = int(random.bounded(24u)) - 12;
            const QRgb c = line[x];
            line[x] = qRgb(std::clamp(qRed(c) + grain, 0, 255), std::clamp(qGreen(c) + grain, 0, 255),
                           std::clamp(qBlue(c) + grain, 0, 255));
        }
    }
    QImageWriter writer(path, "jpeg");
    writer.setQuality(90);
    if (!writer.write(image)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return {};
    }
    return path;
}

double Seconds(const QElapsedTimer& timer)
{
    return double(timer.nsecsElapsed()) / 1e9;
}

// Waits (running the event loop) until `done`, for at most 30 s.
template <typename Done> bool WaitFor(Done done)
{
    QElapsedTimer limit;
    limit.start();
    while (!done() && limit.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
    return done();
}

// Notes the first paint of the box once it holds a picture of at least a
// given width.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(ImageBox* box) : m_Box(box) { box->installEventFilter(this); }
    void Arm(int width)
    {
        m_Width = width;
        m_Painted = false;
    }
    bool Painted() const { return m_Painted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_Box && event->type() == QEvent::Paint && m_Box->HasPicture() &&
            m_Box->Picture().width() >= m_Width)
            m_Painted = true;
        return false;
    }

private:
    ImageBox* m_Box;
    int m_Width = 0;
    bool m_Painted = false;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const QString path = MakePicture(QDir::tempPath() + QStringLiteral("/vollmark-preview-bench"));
    if (path.isEmpty())
        return 1;
    std::printf("picture: %d x %d JPEG, %.1f MB\n", kPicture.width(), kPicture.height(),
                QFileInfo(path).size() / 1e6);

    // The decodes alone, best of the rounds.
    const QSize paneSizes[] = {{660, 580}, {1600, 1000}};
    double full = 1e9;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        const QImage image = library::DecodePicture(path);
        full = std::min(full, Seconds(t));
        if (image.size() != kPicture)
            return 1;
    }
    std::printf("decode in full:                              %.3f s\n", full);
    for (const QSize pane : paneSizes) {
        const QSize shown = kPicture.scaled(pane, Qt::KeepAspectRatio);
        double scaled = 1e9;
        double afterwards = 1e9;
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer t;
            t.start();
            const QImage image = library::DecodePicture(path, shown);
            scaled = std::min(scaled, Seconds(t));
            if (image.size() != shown)
                return 1;
            t.restart();
            const QImage late = QImage(path).scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
            afterwards = std::min(afterwards, Seconds(t));
        }
        std::printf("decode at %4d x %4d through the reader:     %.3f s (full decode, then scaled: %.3f s)\n",
                    shown.width(), shown.height(), scaled, afterwards);
    }

    // The pane: display request to the first paint with pixels, then a zoom
    // of two wheel notches to the full picture painted.
    for (const QSize paneSize : paneSizes) {
        double first = 1e9;
        double worstFirst = 0;
        double detail = 1e9;
        double detailDecoded = 1e9;
        double showCall = 1e9;
        double arrived = 1e9;
        double zoomPaint = 1e9;
        int firstWidth = 0;
        for (int i = 0; i < rounds; ++i) {
            PreviewPane pane;
            pane.resize(paneSize);
            pane.show();
            QApplication::processEvents();
            ImageBox* box = pane.Image(0);
            PaintWatch watch(box);
            watch.Arm(1);
            QElapsedTimer t;
            t.start();
            pane.ShowPicture(true, path, false);
            showCall = std::min(showCall, Seconds(t));
            if (!WaitFor([&] { return box->HasPicture(); }))
                return 1;
            arrived = std::min(arrived, Seconds(t));
            if (!WaitFor([&] { return watch.Painted(); }))
                return 1;
            first = std::min(first, Seconds(t));
            worstFirst = std::max(worstFirst, Seconds(t));
            firstWidth = box->Picture().width();
            if (!WaitFor([&] { return pane.Idle(); }))
                return 1;

            watch.Arm(kPicture.width());
            const QPointF at = pane.rect().center();
            QWheelEvent wheel(at, pane.mapToGlobal(at), QPoint(), QPoint(0, 240), Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            t.restart();
            QApplication::sendEvent(pane.Canvas(), &wheel);
            if (!WaitFor([&] { return box->Picture().width() == kPicture.width(); }))
                return 1;
            detailDecoded = std::min(detailDecoded, Seconds(t));
            if (!WaitFor([&] { return watch.Painted(); }))
                return 1;
            detail = std::min(detail, Seconds(t));

            // One more notch with the full picture: the window's thread
            // scales it for the new size at the paint.
            QWheelEvent more(at, pane.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                             Qt::NoScrollPhase, false);
            QApplication::sendEvent(pane.Canvas(), &more);
            t.restart();
            box->repaint();
            zoomPaint = std::min(zoomPaint, Seconds(t));
        }
        std::printf("pane %4d x %4d: first paint %.3f s (worst %.3f s, %d px wide; the display call itself "
                    "%.3f s, the pixels there at %.3f s); after a zoom the full picture arrives in %.3f s "
                    "and is painted at %.3f s; a "
                    "paint after one more notch %.3f s\n",
                    paneSize.width(), paneSize.height(), first, worstFirst, firstWidth, showCall, arrived,
                    detailDecoded, detail, zoomPaint);
    }
    return 0;
}
