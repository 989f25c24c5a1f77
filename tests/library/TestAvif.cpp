/*
 * Draws a picture whose orientation can be seen and encodes pictures as AVIF in memory with
 * libavif. The pixels go from QImage to an RGB view, then to YUV, then to the encoder; turns and
 * mirroring are stored only as properties beside the unturned pixels.
 */
#include "TestAvif.h"

#include <QPainter>

#include <avif/avif.h>

namespace librarytest {

QImage MarkedPicture(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGBA8888);
    image.fill(colour);
    QPainter(&image).fillRect(QRect(0, 0, width / 2, height / 2), Qt::white);
    return image;
}

QByteArray MakeAvif(const QImage& source, int turns, int mirror)
{
    // The view below borrows these pixels, so this image must live until the conversion to YUV is
    // done.
    const QImage rgba = source.convertToFormat(QImage::Format_RGBA8888);
    avifImage* image =
        avifImageCreate(uint32_t(rgba.width()), uint32_t(rgba.height()), 8, AVIF_PIXEL_FORMAT_YUV444);
    if (!image)
        return {};
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, image);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = 8;
    rgb.pixels = const_cast<uint8_t*>(rgba.constBits());
    rgb.rowBytes = uint32_t(rgba.bytesPerLine());
    QByteArray out;
    if (avifImageRGBToYUV(image, &rgb) == AVIF_RESULT_OK) {
        // Whole rounds drop out: 5 turns are stored as 1, and 4 store no box.
        if (turns % 4 != 0) {
            image->transformFlags = avifTransformFlags(image->transformFlags | AVIF_TRANSFORM_IROT);
            image->irot.angle = uint8_t(turns % 4);
        }
        if (mirror >= 0) {
            image->transformFlags = avifTransformFlags(image->transformFlags | AVIF_TRANSFORM_IMIR);
            image->imir.mode = uint8_t(mirror);
        }
        avifEncoder* encoder = avifEncoderCreate();
        encoder->speed = AVIF_SPEED_FASTEST;
        encoder->minQuantizer = 0;
        encoder->maxQuantizer = 10;
        // Starts empty so that it can be freed even when encoding fails.
        avifRWData encoded = AVIF_DATA_EMPTY;
        if (avifEncoderWrite(encoder, image, &encoded) == AVIF_RESULT_OK)
            out = QByteArray(reinterpret_cast<const char*>(encoded.data), qsizetype(encoded.size));
        avifRWDataFree(&encoded);
        avifEncoderDestroy(encoder);
    }
    avifImageDestroy(image);
    return out;
}

} // namespace librarytest
