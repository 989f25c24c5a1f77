// The text chunks of thumbnail PNGs in the desktop's shared cache, which any
// program may have written. The input is an entry's bytes: reading its texts
// must never fail hard, and rewriting them must give a PNG whose texts are
// the new ones, once each, the same when rewritten again.
#include "FuzzSupport.h"

#include "app/library/ThumbnailFiles.h"

namespace {

int Count(const QList<QPair<QByteArray, QByteArray>>& texts, const QByteArray& key, const QByteArray& value)
{
    int n = 0;
    for (const auto& [k, v] : texts) {
        if (k == key) {
            fuzzsupport::Check(v == value, "a rewritten text holds the new value");
            ++n;
        }
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Init();
    const QByteArray png = fuzzsupport::Bytes(data, size);
    (void)library::PngTexts(png);

    const QList<QPair<QByteArray, QByteArray>> texts = {{"Thumb::URI", "file:///moved/picture%20one.jpg"},
                                                        {"Thumb::MTime", "1700000000"}};
    const QByteArray rewritten = library::WithPngTexts(png, texts);
    if (rewritten.isEmpty())
        return 0;
    const QList<QPair<QByteArray, QByteArray>> read = library::PngTexts(rewritten);
    for (const auto& [key, value] : texts)
        fuzzsupport::Check(Count(read, key, value) == 1, "each rewritten text is there once");
    fuzzsupport::Check(library::WithPngTexts(rewritten, texts) == rewritten,
                       "a second rewrite changes nothing");
    return 0;
}
