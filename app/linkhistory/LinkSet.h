#pragma once
// A set of link texts that remembers insertion order and compares keys
// without regard to letter case: one link stands in it only once, spelled as
// it was first added. The crawl asks about every link of every page and the
// old links list can hold millions, so lookups are hashed with a
// case-insensitive hash on the stored text itself (no folded copy is kept),
// and the index is an open-addressed table of positions.
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

class LinkSet {
public:
    // False (and nothing changes) when the set already holds the link.
    bool Add(const QString& link);
    // False when the set did not hold the link.
    bool Remove(const QString& link);
    bool Contains(const QString& link) const { return Find(link, Hash(link)) != kNone; }
    qsizetype Count() const { return m_Count; }
    bool IsEmpty() const { return m_Count == 0; }
    void Clear();
    void Reserve(qsizetype count);
    // The entries in insertion order, as first spelled.
    QStringList Entries() const;
    // The oldest entry; the set must not be empty.
    const QString& First() const;

private:
    // A slot holds the entry's position + 1 in its low half and the upper
    // half of the entry's hash above it, so most mismatches are told apart
    // without touching the entry.
    static constexpr std::uint64_t kEmpty = 0;
    static constexpr std::uint64_t kDeleted = 0xFFFFFFFFu;
    static constexpr std::size_t kNone = std::size_t(-1);

    static std::size_t Hash(const QString& link);
    // Never 0 in the upper half, so a tagged slot is neither empty nor deleted.
    static std::uint64_t Tag(std::size_t hash) { return (std::uint64_t(hash >> 32) | 0x80000000u) << 32; }
    // The slot holding `link` (whose hash is `hash`), or kNone.
    std::size_t Find(const QString& link, std::size_t hash) const;
    void Rehash(std::size_t slots);
    void Compact();

    std::vector<QString> m_Entries;     // insertion order; a removed entry is a null string
    std::vector<std::uint64_t> m_Slots; // tag and entry position + 1, kEmpty or kDeleted
    qsizetype m_Count = 0;
    std::size_t m_Removed = 0;      // removed entries still in m_Entries
    std::size_t m_DeletedSlots = 0; // kDeleted marks in m_Slots
    mutable std::size_t m_Head = 0; // no live entry before this position
};
