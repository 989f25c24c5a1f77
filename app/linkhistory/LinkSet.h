#pragma once
// A set of link texts that remembers insertion order and compares keys
// without regard to letter case: one link stands in it only once, spelled as
// it was first added. The crawl asks about every link of every page and the
// old links list can hold millions, so the links are kept as records back to
// back in one byte buffer, in the order they were added, and found through
// an open-addressed table of record positions keyed by a case-insensitive
// hash of the text. A record is a head (the length of its text, whether the
// text is ASCII, whether the link is still in the set), the number of its
// site ("http://host", kept once for all the links of that site) and the
// rest of its text as the bytes it was added with.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <vector>

namespace linkhistory {

class LinkSet {
public:
    // False (and nothing changes) when the set already holds the link.
    bool Add(const QString& link) { return AddUtf8(link.toUtf8()); }
    // The same for a link given as UTF-8 text, as the link files hold it.
    bool AddUtf8(QByteArrayView utf8) { return AddHashed(utf8, Hash(utf8)); }
    // AddUtf8 for each link in turn; faster for many (a file's worth), as
    // the table is read ahead of the links.
    void AddAllUtf8(const std::vector<QByteArrayView>& links);
    // False when the set did not hold the link.
    bool Remove(const QString& link);
    bool Contains(const QString& link) const;
    qsizetype Count() const { return m_Count; }
    bool IsEmpty() const { return m_Count == 0; }
    // Empties the set and lets its memory go.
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

    // The entries as they are now, for a walk during which the set may
    // change: the records are shared with the set until it does.
    class Snapshot {
    public:
        qsizetype Count() const { return m_Count; }
        // Calls `take` with each entry's bytes, as they were added, in
        // insertion order, while it answers true.
        void ForEach(const std::function<bool(QByteArrayView)>& take) const;

    private:
        friend class LinkSet;
        QByteArray m_Text;
        std::vector<QByteArray> m_Sites;
        qsizetype m_Count = 0;
    };
    Snapshot Snap() const
    {
        Snapshot snapshot;
        snapshot.m_Text = m_Text;
        snapshot.m_Sites = m_Sites;
        snapshot.m_Count = m_Count;
        return snapshot;
    }

private:
    // One record of m_Text, read.
    struct Record {
        qsizetype at;   // its head
        qsizetype text; // the rest of its text, after the site
        qsizetype length;
        std::uint32_t site; // 0: none, the whole text follows the head
        bool ascii;
        bool alive;
        qsizetype Next() const { return text + length; }
    };
    // A slot holds the record's position + 1 in its low 40 bits and 24 bits
    // of the text's hash above them, so most mismatches are told apart
    // without touching the record.
    static constexpr int kPositionBits = 40;
    static constexpr std::uint64_t kPositionMask = (std::uint64_t(1) << kPositionBits) - 1;
    static constexpr std::uint64_t kEmpty = 0;
    static constexpr std::uint64_t kDeleted = ~std::uint64_t(0);
    static constexpr std::size_t kNone = std::size_t(-1);
    // Sites kept once; links of further sites keep their whole text.
    static constexpr std::uint32_t kMostSites = 1u << 16;

    struct Hashed {
        std::size_t hash;
        bool ascii;
    };
    static Hashed Hash(QByteArrayView utf8);
    static std::size_t Hash(const char* utf8, qsizetype size, bool ascii);
    bool AddHashed(QByteArrayView utf8, Hashed hashed);
    static std::uint64_t Tag(std::size_t hash) { return std::uint64_t(hash & 0xFFFFFFu) << kPositionBits; }
    std::size_t Home(std::size_t hash) const
    {
        // The upper half of the hash scaled to the table: any table size will do.
        return std::size_t(((std::uint64_t(hash) >> 32) * std::uint64_t(m_Slots.size())) >> 32);
    }
    static Record Read(const char* records, qsizetype at);
    Record Read(qsizetype at) const { return Read(m_Text.constData(), at); }
    // The record's whole text, its site and the rest.
    static void TextOf(const Record& r, const char* records, const std::vector<QByteArray>& sites,
                       QByteArray& into);
    void TextOf(const Record& r, QByteArray& into) const { TextOf(r, m_Text.constData(), m_Sites, into); }
    QString StringOf(const Record& r) const;
    bool Equal(const Record& r, const char* utf8, qsizetype size, bool ascii) const;
    std::size_t Find(const char* utf8, qsizetype size, std::size_t hash, bool ascii) const;
    std::uint32_t SiteOf(QByteArrayView site);
    void Rehash(std::size_t slotCount);
    void Compact();

    QByteArray m_Text;                      // the records, in insertion order
    std::vector<std::uint64_t> m_Slots;     // tag and record position + 1, kEmpty or kDeleted
    std::vector<QByteArray> m_Sites;        // site n is m_Sites[n - 1]
    std::vector<std::uint32_t> m_SiteSlots; // site numbers by hash, 0 for none; a power of two
    qsizetype m_Count = 0;
    std::size_t m_Removed = 0;      // removed records still in m_Text
    std::size_t m_DeletedSlots = 0; // kDeleted marks in m_Slots
    mutable qsizetype m_Head = 0;   // no live record before this position
};

} // namespace linkhistory
