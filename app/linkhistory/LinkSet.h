#pragma once
// A set of link texts that remembers insertion order and compares keys
// without regard to letter case: one link stands in it only once, spelled as
// it was first added. The crawl asks about every link of every page and the
// old links list can hold millions, so the texts are kept back to back in one
// UTF-8 buffer (no allocation per link) and found through an open-addressed
// table keyed by a case-insensitive hash of the text itself.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace linkhistory {

class LinkSet {
public:
    // False (and nothing changes) when the set already holds the link.
    bool Add(const QString& link) { return AddUtf8(link.toUtf8()); }
    // The same for a link given as UTF-8 text, as the link files hold it.
    bool AddUtf8(QByteArrayView utf8);
    // False when the set did not hold the link.
    bool Remove(const QString& link);
    bool Contains(const QString& link) const;
    qsizetype Count() const { return m_Count; }
    bool IsEmpty() const { return m_Count == 0; }
    void Clear();
    // Room for `count` links of about `bytesEach` bytes.
    void Reserve(qsizetype count, qsizetype bytesEach = 64);
    // The entries in insertion order, as first spelled.
    QStringList Entries() const;
    // The same as the bytes they were added with: an entry read from a file
    // in another encoding goes back to it unchanged.
    QList<QByteArray> EntryBytes() const;
    // The oldest entry; the set must not be empty.
    QString First() const;

private:
    struct Entry {
        std::uint64_t offset; // in m_Text
        std::uint32_t length;
        std::uint32_t alive;
    };
    // A slot holds the entry's position + 1 in its low half and the upper
    // half of the entry's hash above it, so most mismatches are told apart
    // without touching the entry.
    static constexpr std::uint64_t kEmpty = 0;
    static constexpr std::uint64_t kDeleted = 0xFFFFFFFFu;
    static constexpr std::size_t kNone = std::size_t(-1);

    static std::size_t Hash(const char* utf8, qsizetype size);
    static std::uint64_t Tag(std::size_t hash) { return (std::uint64_t(hash >> 32) | 0x80000000u) << 32; }
    bool Equal(const Entry& e, const char* utf8, qsizetype size) const;
    std::size_t Find(const char* utf8, qsizetype size, std::size_t hash) const;
    void Rehash(std::size_t slotCount);
    void Compact();
    QString TextOf(const Entry& e) const
    {
        return QString::fromUtf8(m_Text.constData() + e.offset, e.length);
    }

    QByteArray m_Text;
    std::vector<Entry> m_Entries;       // insertion order
    std::vector<std::uint64_t> m_Slots; // tag and entry position + 1, kEmpty or kDeleted
    qsizetype m_Count = 0;
    std::size_t m_Removed = 0;      // removed entries still in m_Entries
    std::size_t m_DeletedSlots = 0; // kDeleted marks in m_Slots
    mutable std::size_t m_Head = 0; // no live entry before this position
};

} // namespace linkhistory
