#include "LinkSet.h"

#include <cstring>

namespace {

// Mixes UTF-16 code units of ASCII text four at a time, upper case letters
// taken as lower case. `units` holds only code units below 0x80.
std::uint64_t MixAscii(const char16_t* units, qsizetype n)
{
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ std::uint64_t(n);
    qsizetype i = 0;
    for (; i + 4 <= n; i += 4) {
        std::uint64_t w;
        std::memcpy(&w, units + i, sizeof w);
        // Each 16-bit lane holds 0..127: mark the lanes from 'A' to 'Z' and add 0x20 to them.
        const std::uint64_t atLeastA = (w + 0x003F003F003F003Full) & 0x0080008000800080ull;
        const std::uint64_t pastZ = (w + 0x0025002500250025ull) & 0x0080008000800080ull;
        w |= (atLeastA & ~pastZ) >> 2;
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    for (; i < n; ++i) {
        std::uint64_t c = units[i];
        if (c >= 'A' && c <= 'Z')
            c += 32;
        h = (h ^ c) * 0x94D049BB133111EBull;
        h ^= h >> 29;
    }
    return h;
}

bool IsAscii(const char16_t* units, qsizetype n)
{
    char16_t any = 0;
    for (qsizetype i = 0; i < n; ++i)
        any |= units[i];
    return any < 0x80;
}

} // namespace

// Equal hashes for texts that compare equal without regard to letter case:
// ASCII text is lower-cased on the fly, any other text is case folded first
// (as the comparison folds it) and mixed the same way.
std::size_t LinkSet::Hash(const QString& link)
{
    const auto* units = reinterpret_cast<const char16_t*>(link.constData());
    if (IsAscii(units, link.size()))
        return std::size_t(MixAscii(units, link.size()));
    const QString folded = link.toCaseFolded();
    const auto* f = reinterpret_cast<const char16_t*>(folded.constData());
    if (IsAscii(f, folded.size()))
        return std::size_t(MixAscii(f, folded.size()));
    std::uint64_t h = 0xC2B2AE3D27D4EB4Full ^ std::uint64_t(folded.size());
    for (qsizetype i = 0; i < folded.size(); ++i) {
        h = (h ^ f[i]) * 0x94D049BB133111EBull;
        h ^= h >> 29;
    }
    return std::size_t(h);
}

std::size_t LinkSet::Find(const QString& link, std::size_t hash) const
{
    if (m_Slots.empty())
        return kNone;
    const std::size_t mask = m_Slots.size() - 1;
    const std::uint64_t tag = Tag(hash);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint64_t slot = m_Slots[at];
        if (slot == kEmpty)
            return kNone;
        if (slot != kDeleted && (slot & ~0xFFFFFFFFull) == tag) {
            const QString& entry = m_Entries[(slot & 0xFFFFFFFFu) - 1];
            if (entry.size() == link.size() && entry.compare(link, Qt::CaseInsensitive) == 0)
                return at;
        }
    }
}

void LinkSet::Rehash(std::size_t slotCount)
{
    m_Slots.assign(slotCount, kEmpty);
    m_DeletedSlots = 0;
    const std::size_t mask = slotCount - 1;
    for (std::size_t i = 0; i < m_Entries.size(); ++i) {
        if (m_Entries[i].isNull())
            continue;
        const std::size_t hash = Hash(m_Entries[i]);
        std::size_t at = hash & mask;
        while (m_Slots[at] != kEmpty)
            at = (at + 1) & mask;
        m_Slots[at] = Tag(hash) | std::uint64_t(i + 1);
    }
}

void LinkSet::Compact()
{
    std::vector<QString> live;
    live.reserve(std::size_t(m_Count));
    for (QString& e : m_Entries)
        if (!e.isNull())
            live.push_back(std::move(e));
    m_Entries = std::move(live);
    m_Removed = 0;
    m_Head = 0;
    Rehash(m_Slots.size());
}

void LinkSet::Reserve(qsizetype count)
{
    m_Entries.reserve(std::size_t(count));
    std::size_t slotCount = 16;
    while (slotCount < std::size_t(count) * 2)
        slotCount *= 2;
    if (slotCount > m_Slots.size())
        Rehash(slotCount);
}

bool LinkSet::Add(const QString& link)
{
    const std::size_t hash = Hash(link);
    if (Find(link, hash) != kNone)
        return false;
    // Keep the table at most half full, deleted marks included.
    if ((std::size_t(m_Count) + m_DeletedSlots + 1) * 2 > m_Slots.size())
        Rehash(m_Slots.empty()
                   ? 16
                   : (std::size_t(m_Count + 1) * 2 > m_Slots.size() ? m_Slots.size() * 2 : m_Slots.size()));
    const std::size_t mask = m_Slots.size() - 1;
    std::size_t at = hash & mask;
    while (m_Slots[at] != kEmpty && m_Slots[at] != kDeleted)
        at = (at + 1) & mask;
    if (m_Slots[at] == kDeleted)
        --m_DeletedSlots;
    // A null text marks a removed entry, so an empty link is kept as empty, not null.
    m_Entries.push_back(link.isNull() ? QString(QLatin1String("")) : link);
    m_Slots[at] = Tag(hash) | std::uint64_t(m_Entries.size());
    ++m_Count;
    return true;
}

bool LinkSet::Remove(const QString& link)
{
    const std::size_t at = Find(link, Hash(link));
    if (at == kNone)
        return false;
    m_Entries[(m_Slots[at] & 0xFFFFFFFFu) - 1] = QString();
    m_Slots[at] = kDeleted;
    ++m_DeletedSlots;
    ++m_Removed;
    --m_Count;
    if (m_Count == 0)
        Clear();
    else if (m_Removed > 1024 && m_Removed > std::size_t(m_Count))
        Compact();
    return true;
}

void LinkSet::Clear()
{
    m_Entries.clear();
    m_Slots.clear();
    m_Count = 0;
    m_Removed = 0;
    m_DeletedSlots = 0;
    m_Head = 0;
}

QStringList LinkSet::Entries() const
{
    QStringList result;
    result.reserve(m_Count);
    for (const QString& e : m_Entries)
        if (!e.isNull())
            result << e;
    return result;
}

const QString& LinkSet::First() const
{
    while (m_Entries[m_Head].isNull())
        ++m_Head;
    return m_Entries[m_Head];
}
