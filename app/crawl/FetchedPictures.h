#pragma once
// The memory of fetched pictures: every picture address the crawl fetched,
// with the SHA-256 of its bytes and the file it was saved as (or found in),
// kept in "FetchedPictures.List" in the target folder beside the visited-link
// lists. Each picture is appended as it is fetched, so a run that ends
// without its exit loses none; the file is read at start-up and emptied only
// when the user asks (Tools > Forget Fetched Pictures).
//
// A line is "<hash in hex> TAB <file name> TAB <address>"; a later line for
// the same address replaces an earlier one, and lines of another shape are
// passed over, as are names that would not name a file directly in the
// target folder.
#include "platform/LineAppender.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace crawl {

class FetchedPictures {
public:
    static constexpr const char* kFileName = "FetchedPictures.List";

    // `targetFolder` gives the current target folder text, ending with the separator.
    explicit FetchedPictures(std::function<QString()> targetFolder);

    // Reads the file of the target folder in place of what is held; a
    // missing file gives an empty memory.
    void Load();
    bool IsFetched(const QString& address) const { return m_ByAddress.contains(address); }
    // The file the picture of `address` was saved as; empty when unknown.
    QString FileOf(const QString& address) const { return m_ByAddress.value(address).file; }
    QByteArray HashOf(const QString& address) const { return m_ByAddress.value(address).hash; }
    int Count() const { return int(m_ByAddress.size()); }
    // The files pictures of these bytes were saved as (or found in), in the
    // order they were noted; whether each is still there as it was is for
    // the caller to check.
    QStringList FilesWithBytes(const QByteArray& sha256) const { return m_FilesByHash.value(sha256); }
    // Notes a fetched picture and appends it to the file, which stays open
    // for the next picture until Close. False when the file could not be
    // written (LastError says why); the memory holds it for this run all the same.
    bool Record(const QString& address, const QByteArray& sha256, const QString& file);
    // Lets the file go until the next Record (the end of a crawl): the
    // target folder's volume is not kept busy between crawls.
    void Close() { m_File.reset(); }
    // Empties the memory and replaces the file whole with an empty one.
    bool Forget();
    QString LastError() const { return m_LastError; }

    // The SHA-256 of a file's bytes; empty when it cannot be read.
    static QByteArray HashOfFile(const QString& path);

private:
    struct Entry {
        QByteArray hash;
        QString file;
    };
    void Note(const QString& address, const QByteArray& hash, const QString& file);
    QString FilePath() const { return m_TargetFolder() + QLatin1String(kFileName); }
    // One line of the file, without its line end; a line of another shape is passed over.
    void TakeLine(QByteArrayView line);

    std::function<QString()> m_TargetFolder;
    std::unique_ptr<platform::LineAppender> m_File;
    QHash<QString, Entry> m_ByAddress;
    QHash<QByteArray, QStringList> m_FilesByHash;
    QString m_LastError;
};

} // namespace crawl
