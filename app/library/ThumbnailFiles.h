#pragma once
// The desktop's shared thumbnail cache, its names and files: where an entry
// of a picture lives, how its PNG text is read and rewritten, and how the
// entries follow a picture that is moved or deleted. Every desktop program
// that keeps thumbnails reads and writes the same folders:
//   $XDG_CACHE_HOME/thumbnails/normal/<md5 of the URI>.png   (at most 128 x 128)
//   $XDG_CACHE_HOME/thumbnails/large/<md5 of the URI>.png    (at most 256 x 256)
//   $XDG_CACHE_HOME/thumbnails/fail/vollmark-<version>/...   (pictures that cannot be decoded)
// An entry holds the picture's URI (`Thumb::URI`) and modification time in
// whole seconds (`Thumb::MTime`) as PNG text and counts only while both
// match the file. QtCore only: the pixels are read and written in
// ThumbnailCache.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace library {

enum class ThumbnailSize { Normal, Large };

// The longest side of a size class: 128 or 256.
int ThumbnailSide(ThumbnailSize size);

// $XDG_CACHE_HOME/thumbnails, with ~/.cache when the variable is unset.
QString ThumbnailRoot();
// The folder of a size class, and the folder of this program's fail entries.
QString ThumbnailFolder(ThumbnailSize size);
QString ThumbnailFailFolder();
// The program and version written as `Software`.
QByteArray ThumbnailSoftware();

// The file's absolute `file://` URI, percent-encoded.
QByteArray ThumbnailUri(const QString& path);
// The entry's file name: the URI's MD5 in lowercase hex, then ".png".
QString ThumbnailFileName(const QByteArray& uri);
QString ThumbnailPath(const QString& picture, ThumbnailSize size);
QString ThumbnailFailPath(const QString& picture);

// True for a file inside the thumbnail folders: no thumbnail is made of it.
bool InThumbnailFolders(const QString& path);

// Makes the folder and every missing one above it with mode 0700, as the
// cache's folders must be; true when it exists afterwards.
bool MakeThumbnailFolder(const QString& folder);

// Puts `bytes` in place of `path` through a temporary file in the same folder
// (mode 0600) renamed over it. No fsync: the cache can be made again, so a
// crash may cost an entry, never a half-written one under the entry's name.
bool WriteThumbnailFile(const QString& path, const QByteArray& bytes);

// The PNG's text chunks by keyword (tEXt, zTXt and iTXt); a compressed text
// longer than 64 KiB or damaged is left out.
QList<QPair<QByteArray, QByteArray>> PngTexts(const QByteArray& png);
// The PNG with every text chunk (tEXt, zTXt, iTXt) of the given keywords
// taken out and the given texts added as tEXt after the header; an empty
// array when `png` is no PNG.
QByteArray WithPngTexts(const QByteArray& png, const QList<QPair<QByteArray, QByteArray>>& texts);

// The file's modification time in whole seconds, as `Thumb::MTime` holds it;
// -1 when the file does not exist.
qint64 ThumbnailMTime(const QString& path);

// After `from` was moved or renamed to `to`: its entries (both sizes and the
// fail entry) are renamed to the new URI's names with the new URI written in
// them. An entry is moved only while it describes the file as it was
// (`fromMTime`, the modification time before the move); it then takes the
// moved file's time, which a copy between volumes may have changed.
// Other entries of `from` are deleted.
void MoveThumbnails(const QString& from, const QString& to, qint64 fromMTime);
// Deletes every entry of the picture.
void ForgetThumbnails(const QString& path);

} // namespace library
