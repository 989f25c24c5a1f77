/*
 * Finds out a picture's size and decodes it, trying Qt's image readers first and libavif only for
 * files they cannot read. Sizes going in and out are those of the picture as shown, after its
 * stored orientation is applied. Probing stops at the header, so a file reported as readable can
 * still fail to decode, in which case DecodePicture returns a null image.
 */
#include "PictureDecode.h"

#include <QFile>
#include <QImageReader>
#include <QTransform>

#include <avif/avif.h>

#include <memory>

namespace library {

namespace {

struct DecoderDeleter {
    void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
};
using Decoder = std::unique_ptr<avifDecoder, DecoderDeleter>;

// The AVIF file parsed, its first image's header known; null when it is no
// AVIF libavif takes. The pixels stay undecoded.
Decoder ParseAvif(const QString& path)
{
    Decoder decoder(avifDecoderCreate());
    if (!decoder)
        return {};
    decoder->maxThreads = 1;
    decoder->ignoreExif = AVIF_TRUE;
    decoder->ignoreXMP = AVIF_TRUE;
    // No larger than Qt's own readers may allocate.
    const qint64 limitBytes = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
    // The limit counts pixels, at 4 bytes each: 256 MB allows 67108864 pixels. An allocation limit
    // of 0 means none, and libavif's default then stays.
    if (limitBytes > 0)
        decoder->imageSizeLimit = uint32_t(std::min<qint64>(limitBytes / 4, AVIF_DEFAULT_IMAGE_SIZE_LIMIT));
    if (avifDecoderSetIOFile(decoder.get(), QFile::encodeName(path).constData()) != AVIF_RESULT_OK)
        return {};
    if (avifDecoderParse(decoder.get()) != AVIF_RESULT_OK)
        return {};
    return decoder;
}

bool Turned(const avifImage* image)
{
    // The angle counts quarter turns, so 1 and 3 swap width and height: 4000 x 3000 is shown as
    // 3000 x 4000. Mirroring leaves the size alone.
    return (image->transformFlags & AVIF_TRANSFORM_IROT) && image->irot.angle % 2 == 1;
}

QSize AvifShownSize(const avifImage* image)
{
    const QSize size(int(image->width), int(image->height));
    return Turned(image) ? size.transposed() : size;
}

QImage DecodeAvif(const QString& path)
{
    Decoder decoder = ParseAvif(path);
    if (!decoder || avifDecoderNextImage(decoder.get()) != AVIF_RESULT_OK)
        return {};
    // This image belongs to the decoder, which therefore has to live until the last use below.
    const avifImage* decoded = decoder->image;
    QImage image(int(decoded->width), int(decoded->height), QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, decoded);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    rgb.pixels = image.bits();
    // QImage sets the row stride, and libavif writes straight into its buffer.
    rgb.rowBytes = uint32_t(image.bytesPerLine());
    if (avifImageYUVToRGB(decoded, &rgb) != AVIF_RESULT_OK)
        return {};
    // The orientation boxes, in the order they apply: rotation, then mirror.
    if ((decoded->transformFlags & AVIF_TRANSFORM_IROT) && decoded->irot.angle % 4 != 0)
        image = image.transformed(QTransform().rotate(-90.0 * (decoded->irot.angle % 4)));
    // Mode 0 swaps top and bottom, any other mode left and right.
    if (decoded->transformFlags & AVIF_TRANSFORM_IMIR)
        image = decoded->imir.mode == 0 ? image.mirrored(false, true) : image.mirrored(true, false);
    return image;
}

// The reader's size after the orientation it applies.
QSize ReaderShownSize(QImageReader& reader)
{
    // The setting stays on the reader, so a later read() returns the picture already turned.
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // The 270-degree value contains the Rotate90 bit as well, so this one test covers every
    // orientation that swaps the sides.
    if (size.isValid() && reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
        size.transpose();
    return size;
}

} // namespace

bool IsAvifFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(64);
    // Only points into head, which must outlive the check; a shorter file simply gives a smaller
    // size.
    avifROData data{reinterpret_cast<const uint8_t*>(head.constData()), size_t(head.size())};
    return avifPeekCompatibleFileType(&data) == AVIF_TRUE;
}

PictureProbe ProbePicture(const QString& path)
{
    PictureProbe probe;
    {
        // The inner block closes the reader's file before libavif opens the same path.
        QImageReader reader(path);
        probe.size = ReaderShownSize(reader);
        // Some formats give no size in advance; they count as readable with an invalid size.
        probe.readable = probe.size.isValid() || reader.canRead();
    }
    if (probe.readable || !IsAvifFile(path))
        return probe;
    if (Decoder decoder = ParseAvif(path)) {
        probe.size = AvifShownSize(decoder->image);
        probe.readable = true;
    }
    return probe;
}

QImage DecodePicture(const QString& path, QSize shown)
{
    QImageReader reader(path);
    const QSize natural = ReaderShownSize(reader);
    if (natural.isValid() || reader.canRead()) {
        // For a file stored as 4000 x 3000 and shown turned, a wanted 300 x 400 is passed on as
        // 400 x 300 and comes out as 300 x 400 after the turn. Without a known natural size the
        // picture is read unscaled.
        if (!shown.isEmpty() && natural.isValid() && shown != natural) {
            // The scaled size applies before the orientation is applied.
            if (reader.transformation().testFlag(QImageIOHandler::TransformationRotate90))
                shown.transpose();
            reader.setScaledSize(shown);
        }
        return reader.read();
    }
    if (!IsAvifFile(path))
        return {};
    QImage image = DecodeAvif(path);
    // DecodeAvif has already applied the orientation, so the wanted size is used as it is, without
    // a swap.
    if (!image.isNull() && !shown.isEmpty() && shown != image.size())
        image = image.scaled(shown, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

} // namespace library
