// The sizes picture headers give, read from the first bytes of any file a
// server sends. The input is such a file: reading must never fail hard, a
// size given has two sides above zero, and the same bytes give the same
// size from a buffer and from a file.
#include "FuzzSupport.h"

#include "app/library/PictureHeader.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Init();
    const QByteArray bytes = fuzzsupport::Bytes(data, size);
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    const QSize sides = library::PictureHeaderSize(buffer);
    fuzzsupport::Check(!sides.isValid() || (sides.width() > 0 && sides.height() > 0),
                       "a size given has two sides above zero");

    static const QString file = fuzzsupport::Folder("picture_header") + QStringLiteral("picture");
    fuzzsupport::WriteFile(file, bytes);
    fuzzsupport::Check(library::PictureHeaderSize(file) == sides, "a file gives what its bytes give");
    return 0;
}
