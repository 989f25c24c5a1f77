/*
 * Makes small picture files in memory and lets a test wait for asynchronous work. MakePicture
 * hands GIF to a hand-written encoder and paints the other formats into a QImage that Qt saves to
 * a byte buffer. WaitUntil turns a local event loop in short slices, so servers and downloads
 * living in the same thread go on while the test waits. The two share no state.
 */
#include "TestPictures.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>

namespace crawltest {

namespace {

// Qt reads GIF but does not write it: a small encoder with a four-colour
// table and an LZW stream that starts afresh every two pixels, so that the
// code width never grows past three bits.
QByteArray MakeGif(int width, int height, QColor colour)
{
    QByteArray gif("GIF89a");
    auto word = [&gif](int value) {
        gif.append(char(value & 0xFF));
        gif.append(char((value >> 8) & 0xFF));
    };
    word(width);
    word(height);
    gif.append(char(0x81)); // global colour table of 4 entries
    gif.append(char(0));
    gif.append(char(0));
    const QColor table[4] = {Qt::black, Qt::white, colour, Qt::red};
    for (const QColor& c : table) {
        gif.append(char(c.red()));
        gif.append(char(c.green()));
        gif.append(char(c.blue()));
    }
    gif.append(',');
    word(0);
    word(0);
    word(width);
    word(height);
    gif.append(char(0));
    gif.append(char(2)); // minimum code size

    QByteArray stream;
    quint32 bits = 0;
    int count = 0;
    // Packs three-bit codes from the low end of each byte. A 1 by 1 picture gives 4, 2, 5, which
    // is 0x154, so 0x54 leaves at once and 0x01 waits for the final flush.
    auto put = [&](int code) {
        bits |= quint32(code) << count;
        count += 3;
        while (count >= 8) {
            stream.append(char(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    const int clear = 4;
    const int end = 5;
    for (int i = 0; i < width * height; ++i) {
        if (i % 2 == 0)
            put(clear);
        const int x = i % width;
        const int y = i / width;
        put((x / 4 + y / 4) % 2 == 0 ? 2 : 1);
    }
    put(end);
    if (count > 0)
        stream.append(char(bits & 0xFF));
    // A GIF data block has a one-byte length, so 255 is the limit.
    for (qsizetype at = 0; at < stream.size(); at += 255) {
        const QByteArray block = stream.mid(at, 255);
        gif.append(char(block.size()));
        gif.append(block);
    }
    gif.append(char(0));
    gif.append(';');
    return gif;
}

} // namespace

QByteArray MakePicture(const char* format, int width, int height, QColor colour)
{
    if (QByteArray(format) == "GIF")
        return MakeGif(width, height, colour);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    for (int y = 0; y < height; y += 3)
        for (int x = 0; x < width; x += 5)
            image.setPixelColor(x, y, Qt::yellow);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that holds at the last moment still
    // counts and a timeout of 0 tests it once.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace crawltest
