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
//
// A memory of years holds hundreds of thousands of pictures, so each line is
// kept as one record in one byte buffer (the hash as its 32 bytes, the name
// and the address as UTF-8) and found through two open-addressed tables of
// record positions: by address (the latest record of each), and by hash (the
// first record of those bytes, or a short list when other files hold the same
// bytes).
#include "platform/LineAppender.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace crawl {

class FetchedPictures {
public:
    static constexpr const char* kFileName = "FetchedPictures.List";

    // `targetFolder` gives the current target folder text, ending with the separator.
    explicit FetchedPictures(std::function<QString()> targetFolder);

    // Reads the file of the target folder in place of what is held; a
    // missing file gives an empty memory.
    void Load();
    bool IsFetched(const QString& address) const { return Latest(address.toUtf8()) >= 0; }
    // The file the picture of `address` was saved as; empty when unknown.
    QString FileOf(const QString& address) const;
    QByteArray HashOf(const QString& address) const;
    int Count() const { return m_Count; }
    // The files pictures of these bytes were saved as (or found in), in the
    // order they were noted; whether each is still there as it was is for
    // the caller to check.
    QStringList FilesWithBytes(const QByteArray& sha256) const;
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
    // An open-addressed table of record positions: a slot holds a
    // position + 1 in its low 40 bits and 24 bits of the key's hash above them.
    class Table {
    public:
        // The slot of the value that `same` accepts (asked only about values
        // whose tag matches), or null.
        template <typename Same> std::uint64_t* Find(std::uint64_t hash, Same same);
        template <typename Same> const std::uint64_t* Find(std::uint64_t hash, Same same) const
        {
            return const_cast<Table*>(this)->Find(hash, same);
        }
        // A value not held yet; `hashOf` gives the hash of each value held,
        // for when the table grows.
        template <typename KeyHash> void Insert(std::uint64_t hash, std::uint64_t value, KeyHash hashOf);
        // Room for `count` values in an empty table.
        void Reserve(std::size_t count);
        void Clear();
        static std::uint64_t Make(std::uint64_t hash, std::uint64_t value)
        {
            return ((hash & 0xFFFFFFu) << 40) | (value + 1);
        }
        static std::uint64_t Value(std::uint64_t slot) { return (slot & kPositionMask) - 1; }

    private:
        static constexpr std::uint64_t kPositionMask = (std::uint64_t(1) << 40) - 1;
        std::size_t Home(std::uint64_t hash) const
        {
            // The upper half of the hash scaled to the table: any size will do.
            return std::size_t(((hash >> 32) * std::uint64_t(m_Slots.size())) >> 32);
        }
        void Place(std::uint64_t slot, std::uint64_t hash);
        std::vector<std::uint64_t> m_Slots; // 0 for an empty slot
        std::size_t m_Used = 0;
    };

    // One record of m_Records, read.
    struct Entry {
        const char* hash; // 32 bytes
        QByteArrayView file;
        QByteArrayView address;
    };
    Entry At(qsizetype position) const;
    // The position of the latest record of the address; -1 when there is none.
    qsizetype Latest(QByteArrayView address) const;
    // False when the address's latest record says the same already.
    bool Note(QByteArrayView address, QByteArrayView hash, QByteArrayView file);
    // The first record of a value of m_ByHash.
    qsizetype FirstOf(std::uint64_t value) const;
    QString FilePath() const { return m_TargetFolder() + QLatin1String(kFileName); }
    // One line of the file, without its line end; a line of another shape is passed over.
    void TakeLine(QByteArrayView line);
    void ClearMemory();

    std::function<QString()> m_TargetFolder;
    std::unique_ptr<platform::LineAppender> m_File;
    // Each record: the 32 bytes of the hash, the name's length and bytes, the
    // address's length and bytes (lengths in 7-bit groups).
    QByteArray m_Records;
    Table m_ByAddress; // the latest record of each address
    // The first record of each hash, or (with kRepeats set) 1 + the index
    // of its list in m_Repeats: records of the same bytes in other files.
    Table m_ByHash;
    static constexpr std::uint64_t kRepeats = std::uint64_t(1) << 39;
    std::vector<std::vector<qsizetype>> m_Repeats;
    int m_Count = 0;
    QString m_LastError;
};

} // namespace crawl
