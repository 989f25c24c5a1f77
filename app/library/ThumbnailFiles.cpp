/*
 * Names the cache's folders and files, and reads and edits the PNG text that ties an entry to its
 * picture. A path becomes a URI, the URI's hash becomes the file name, and the folder gives the
 * size class or marks a failure. Chunks splits a PNG for both PngTexts and WithPngTexts, so texts
 * can be changed without decoding pixels. MoveThumbnails combines these: it checks an entry,
 * rewrites its texts, writes it under the new name and removes the old file.
 */
#include "ThumbnailFiles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace library {

namespace {

const QByteArray kUriKey = QByteArrayLiteral("Thumb::URI");
const QByteArray kMTimeKey = QByteArrayLiteral("Thumb::MTime");
constexpr char kPngSignature[] = "\x89PNG\r\n\x1a\n";
// Given explicitly because the array above also holds the literal's terminating zero, which is not
// part of the signature.
constexpr int kSignatureLength = 8;

// The CRC-32 that PNG chunks end with, one table lookup per byte. The table is built on the first
// call, and C++ makes that initialisation safe between threads.
quint32 Crc32(const QByteArray& bytes)
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    quint32 crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = table[(crc ^ quint8(byte)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

void AppendBigEndian(QByteArray& out, quint32 value)
{
    // Each cast keeps the low eight bits, so 300 is written as 00 00 01 2C.
    out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

quint32 ReadBigEndian(const QByteArray& bytes, qsizetype at)
{
    // The casts to quint8 come first because a plain char may be signed: byte 0x80 would otherwise
    // widen to 0xFFFFFF80 and overwrite the higher bytes.
    return quint32(quint8(bytes[at])) << 24 | quint32(quint8(bytes[at + 1])) << 16 |
           quint32(quint8(bytes[at + 2])) << 8 | quint32(quint8(bytes[at + 3]));
}

QByteArray Chunk(const QByteArray& type, const QByteArray& data)
{
    QByteArray out;
    AppendBigEndian(out, quint32(data.size()));
    // The CRC covers type and data but not the length, while the length counts the data alone.
    // Twenty bytes of data therefore make a chunk of 32.
    const QByteArray body = type + data;
    out.append(body);
    AppendBigEndian(out, Crc32(body));
    return out;
}

struct PngChunk {
    QByteArray type;
    qsizetype start = 0; // of the length field
    qsizetype dataStart = 0;
    qsizetype dataLength = 0;
    qsizetype end = 0; // after the CRC
};

// The chunks in file order; empty when `png` is no complete PNG.
QList<PngChunk> Chunks(const QByteArray& png)
{
    QList<PngChunk> chunks;
    if (!png.startsWith(QByteArray(kPngSignature, kSignatureLength)))
        return {};
    qsizetype at = kSignatureLength;
    // Twelve bytes are the smallest chunk: length, type and CRC of four each, with no data.
    while (at + 12 <= png.size()) {
        PngChunk chunk;
        chunk.start = at;
        chunk.dataLength = qsizetype(ReadBigEndian(png, at));
        chunk.type = png.mid(at + 4, 4);
        chunk.dataStart = at + 8;
        // The loop condition keeps the right side at zero or more. With exactly twelve bytes left
        // it is 0, so only an empty chunk fits; a length running past the end rejects the whole
        // file.
        if (chunk.dataLength > png.size() - chunk.dataStart - 4)
            return {};
        chunk.end = chunk.dataStart + chunk.dataLength + 4;
        chunks.append(chunk);
        at = chunk.end;
        // The walk ends at IEND, so bytes behind it belong to no chunk and WithPngTexts does not
        // copy them.
        if (chunk.type == "IEND")
            return chunks;
    }
    // The bytes ran out before IEND, so the file is cut short and the chunks found so far are
    // discarded.
    return {};
}

// A zlib stream of a short text (a URI, a number) inflated; null when it is
// damaged or longer than any text an entry is read for.
QByteArray Inflate(const QByteArray& stream)
{
    constexpr int kLongest = 64 * 1024;
    QByteArray text(kLongest, Qt::Uninitialized);
    z_stream z{};
    if (inflateInit(&z) != Z_OK)
        return {};
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.constData()));
    z.avail_in = uInt(stream.size());
    z.next_out = reinterpret_cast<Bytef*>(text.data());
    z.avail_out = uInt(text.size());
    // Everything is inflated in one call into the fixed buffer, which bounds the memory a small
    // stream can claim. A longer text cannot reach Z_STREAM_END and is refused below.
    const int result = inflate(&z, Z_FINISH);
    const qsizetype length = qsizetype(z.total_out);
    inflateEnd(&z);
    if (result != Z_STREAM_END)
        return {};
    text.truncate(length);
    // Null means failure to the callers, so a valid text of no length has to be returned as empty
    // but not null.
    return text.isNull() ? QByteArray("") : text;
}

bool IsText(const QByteArray& type)
{
    return type == "tEXt" || type == "zTXt" || type == "iTXt";
}

// In all three text types the keyword runs up to the first zero byte. Without one the result is
// null, and WithPngTexts keeps the chunk unless an empty keyword was asked for.
QByteArray Keyword(const QByteArray& png, const PngChunk& chunk)
{
    const QByteArray data = png.mid(chunk.dataStart, chunk.dataLength);
    const qsizetype nul = data.indexOf('\0');
    return nul < 0 ? QByteArray() : data.left(nul);
}

// The first text with the key wins when a keyword occurs more than once.
QByteArray Text(const QList<QPair<QByteArray, QByteArray>>& texts, const QByteArray& key)
{
    for (const auto& [k, v] : texts)
        if (k == key)
            return v;
    return {};
}

// The entry describes `uri` as it was at `mtime`.
bool Describes(const QByteArray& png, const QByteArray& uri, qint64 mtime)
{
    const QList<QPair<QByteArray, QByteArray>> texts = PngTexts(png);
    // A missing or garbled time converts to 0, which would match a file dated to the epoch;
    // `number` rules that out.
    bool number = false;
    const qint64 stored = Text(texts, kMTimeKey).toLongLong(&number);
    return Text(texts, kUriKey) == uri && number && stored == mtime;
}

} // namespace

int ThumbnailSide(ThumbnailSize size)
{
    return size == ThumbnailSize::Normal ? 128 : 256;
}

QString ThumbnailRoot()
{
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    // A relative path is treated like an unset variable, since it would point to a different cache
    // for each working directory.
    if (cache.isEmpty() || !QDir::isAbsolutePath(cache))
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return QDir::cleanPath(cache) + QStringLiteral("/thumbnails");
}

QString ThumbnailFolder(ThumbnailSize size)
{
    return ThumbnailRoot() +
           (size == ThumbnailSize::Normal ? QStringLiteral("/normal") : QStringLiteral("/large"));
}

QString ThumbnailFailFolder()
{
    // The version is part of the folder, so another version does not see these entries and tries
    // the pictures again.
    return ThumbnailRoot() + QStringLiteral("/fail/vollmark-") + QStringLiteral(VOLLMARK_VERSION);
}

QByteArray ThumbnailSoftware()
{
    return QByteArrayLiteral("Vollmark " VOLLMARK_VERSION);
}

QByteArray ThumbnailUri(const QString& path)
{
    return QUrl::fromLocalFile(QDir::cleanPath(QFileInfo(path).absoluteFilePath())).toEncoded();
}

QString ThumbnailFileName(const QByteArray& uri)
{
    return QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
           QStringLiteral(".png");
}

QString ThumbnailPath(const QString& picture, ThumbnailSize size)
{
    return ThumbnailFolder(size) + QLatin1Char('/') + ThumbnailFileName(ThumbnailUri(picture));
}

QString ThumbnailFailPath(const QString& picture)
{
    return ThumbnailFailFolder() + QLatin1Char('/') + ThumbnailFileName(ThumbnailUri(picture));
}

bool InThumbnailFolders(const QString& path)
{
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // Both sides are cleaned paths, and the added slash keeps a sibling such as "thumbnails-old"
    // from matching.
    return absolute.startsWith(ThumbnailRoot() + QLatin1Char('/'));
}

bool MakeThumbnailFolder(const QString& folder)
{
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    // The recursion climbs to the first folder that exists and creates the missing ones on its way
    // back. The root is its own parent, which ends the climb.
    if (parent == folder || !MakeThumbnailFolder(parent))
        return false;
    // Another program may create the folder between the check and this call, so EEXIST is
    // accepted; the last line then makes sure that it is a folder and not a file.
    if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
        return false;
    return QFileInfo(folder).isDir();
}

bool WriteThumbnailFile(const QString& path, const QByteArray& bytes)
{
    // The temporary file sits beside its target because a rename replaces a file atomically only
    // within one file system. mkstemp fills in the X's in place, so `temp` then holds the real
    // name.
    QByteArray temp = QFile::encodeName(path) + ".vollmark-XXXXXX";
    const int fd = ::mkstemp(temp.data()); // made with mode 0600
    if (fd < 0)
        return false;
    qsizetype written = 0;
    // write may take only part of the bytes, so the loop goes on from where it stopped. An
    // interrupted call is repeated; any other failure leaves `written` short.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
    // Closed before the checks so that the descriptor is released on failure too; close can also
    // report a write error that came late.
    const bool closed = ::close(fd) == 0;
    // The rename is tried only when everything before it succeeded. On any failure an existing
    // entry stays as it was and the temporary file is removed.
    if (written != bytes.size() || !closed ||
        std::rename(temp.constData(), QFile::encodeName(path).constData()) != 0) {
        ::unlink(temp.constData());
        return false;
    }
    return true;
}

QList<QPair<QByteArray, QByteArray>> PngTexts(const QByteArray& png)
{
    QList<QPair<QByteArray, QByteArray>> texts;
    for (const PngChunk& chunk : Chunks(png)) {
        const QByteArray data = png.mid(chunk.dataStart, chunk.dataLength);
        const qsizetype nul = data.indexOf('\0');
        // Skips a chunk with no zero byte as well as one whose keyword is empty.
        if (nul <= 0)
            continue;
        if (chunk.type == "tEXt") {
            texts.append({data.left(nul), data.mid(nul + 1)});
        } else if (chunk.type == "zTXt" && nul + 1 < data.size() && data[nul + 1] == '\0') {
            // keyword, method 0 (zlib), the compressed text
            const QByteArray text = Inflate(data.mid(nul + 2));
            if (!text.isNull())
                texts.append({data.left(nul), text});
        } else if (chunk.type == "iTXt" && nul + 2 < data.size() && data[nul + 2] == '\0') {
            // keyword, compression flag, method 0, language tag, translated keyword, UTF-8 text
            const qsizetype language = data.indexOf('\0', nul + 3);
            const qsizetype translated = language < 0 ? -1 : data.indexOf('\0', language + 1);
            if (translated < 0)
                continue;
            // For a keyword "K" the zero is at 1, the flag at 2, the method at 3 and the language
            // from 4. With "en" and no translated keyword the zeros are at 6 and 7, and the text
            // starts at 8.
            const QByteArray text =
                data[nul + 1] == '\0' ? data.mid(translated + 1) : Inflate(data.mid(translated + 1));
            if (!text.isNull())
                texts.append({data.left(nul), text});
        }
    }
    return texts;
}

QByteArray WithPngTexts(const QByteArray& png, const QList<QPair<QByteArray, QByteArray>>& texts)
{
    const QList<PngChunk> chunks = Chunks(png);
    // The new texts go in after the first chunk, and a PNG must begin with its header, so any
    // other start is refused.
    if (chunks.isEmpty() || chunks.first().type != "IHDR")
        return {};
    QList<QByteArray> keys;
    for (const auto& text : texts)
        keys.append(text.first);
    QByteArray out(kPngSignature, kSignatureLength);
    for (qsizetype i = 0; i < chunks.size(); ++i) {
        const PngChunk& chunk = chunks[i];
        if (IsText(chunk.type) && keys.contains(Keyword(png, chunk)))
            continue;
        // Kept chunks are copied byte for byte with their CRC, so the pixels and other texts do
        // not change.
        out.append(png.mid(chunk.start, chunk.end - chunk.start));
        if (i == 0) // right after the header
            for (const auto& [key, value] : texts)
                out.append(Chunk(QByteArrayLiteral("tEXt"), key + '\0' + value));
    }
    return out;
}

qint64 ThumbnailMTime(const QString& path)
{
    struct stat status {};
    // stat follows symbolic links, so a link reports the time of its target.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return qint64(status.st_mtim.tv_sec);
}

void MoveThumbnails(const QString& from, const QString& to, qint64 fromMTime)
{
    const QByteArray fromUri = ThumbnailUri(from);
    const QByteArray toUri = ThumbnailUri(to);
    // Has to come before the next call, which would otherwise delete the very entries to be kept.
    if (fromUri == toUri)
        return;
    ForgetThumbnails(to); // whatever was cached under the new name described another file
    const qint64 toMTime = ThumbnailMTime(to);
    const QString toName = ThumbnailFileName(toUri);
    const QString folders[] = {ThumbnailFolder(ThumbnailSize::Normal), ThumbnailFolder(ThumbnailSize::Large),
                               ThumbnailFailFolder()};
    for (const QString& folder : folders) {
        const QString old = folder + QLatin1Char('/') + ThumbnailFileName(fromUri);
        QFile file(old);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray png = file.readAll();
        file.close();
        // An entry already stale before the move must not be given the new time, which would make
        // it look valid.
        if (toMTime >= 0 && !InThumbnailFolders(to) && Describes(png, fromUri, fromMTime)) {
            const QByteArray moved =
                WithPngTexts(png, {{kUriKey, toUri}, {kMTimeKey, QByteArray::number(toMTime)}});
            if (!moved.isEmpty())
                WriteThumbnailFile(folder + QLatin1Char('/') + toName, moved);
        }
        // Reached whether or not the entry was moved, since no file has the old name any more. A
        // failed write thus costs just the cached entry.
        QFile::remove(old);
    }
}

void ForgetThumbnails(const QString& path)
{
    QFile::remove(ThumbnailPath(path, ThumbnailSize::Normal));
    QFile::remove(ThumbnailPath(path, ThumbnailSize::Large));
    QFile::remove(ThumbnailFailPath(path));
}

} // namespace library
