#include "LinkSet.h"

#include <cstring>

namespace linkhistory {

namespace {

bool IsAscii(const char* bytes, qsizetype n)
{
    unsigned char any = 0;
    for (qsizetype i = 0; i < n; ++i)
        any |= static_cast<unsigned char>(bytes[i]);
    return any < 0x80;
}

inline unsigned char Lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// Mixes bytes eight at a time, ASCII capitals taken as small letters.
std::uint64_t Mix(const char* bytes, qsizetype n)
{
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ std::uint64_t(n);
    qsizetype i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, bytes + i, sizeof w);
        // Lanes holding 'A'..'Z' (only meaningful for bytes below 0x80) get 0x20.
        const std::uint64_t low = w & 0x7F7F7F7F7F7F7F7Full;
        const std::uint64_t atLeastA = (low + 0x3F3F3F3F3F3F3F3Full) & 0x8080808080808080ull;
        const std::uint64_t pastZ = (low + 0x2525252525252525ull) & 0x8080808080808080ull;
        const std::uint64_t ascii = ~w & 0x8080808080808080ull;
        w |= (atLeastA & ~pastZ & ascii) >> 2;
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    for (; i < n; ++i) {
        h = (h ^ Lower(static_cast<unsigned char>(bytes[i]))) * 0x94D049BB133111EBull;
        h ^= h >> 29;
    }
    return h;
}

} // namespace

// Equal hashes for texts that compare equal without regard to letter case:
// ASCII text is mixed with its capitals lowered on the fly, any other text is
// case folded first, as the comparison folds it, and mixed the same way.
std::size_t LinkSet::Hash(const char* utf8, qsizetype size)
{
    if (IsAscii(utf8, size))
        return std::size_t(Mix(utf8, size));
    const QByteArray folded = QString::fromUtf8(utf8, size).toCaseFolded().toUtf8();
    return std::size_t(Mix(folded.constData(), folded.size()));
}

bool LinkSet::Equal(const Entry& e, const char* utf8, qsizetype size) const
{
    const char* stored = m_Text.constData() + e.offset;
    const bool asciiBoth = IsAscii(stored, e.length) && IsAscii(utf8, size);
    if (asciiBoth) {
        if (qsizetype(e.length) != size)
            return false;
        for (qsizetype i = 0; i < size; ++i)
            if (Lower(static_cast<unsigned char>(stored[i])) != Lower(static_cast<unsigned char>(utf8[i])))
                return false;
        return true;
    }
    return QString::fromUtf8(stored, e.length).compare(QString::fromUtf8(utf8, size), Qt::CaseInsensitive) ==
           0;
}

std::size_t LinkSet::Find(const char* utf8, qsizetype size, std::size_t hash) const
{
    if (m_Slots.empty())
        return kNone;
    const std::size_t mask = m_Slots.size() - 1;
    const std::uint64_t tag = Tag(hash);
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint64_t slot = m_Slots[at];
        if (slot == kEmpty)
            return kNone;
        if (slot != kDeleted && (slot & ~0xFFFFFFFFull) == tag &&
            Equal(m_Entries[(slot & 0xFFFFFFFFu) - 1], utf8, size))
            return at;
    }
}

void LinkSet::Rehash(std::size_t slotCount)
{
    m_Slots.assign(slotCount, kEmpty);
    m_DeletedSlots = 0;
    const std::size_t mask = slotCount - 1;
    for (std::size_t i = 0; i < m_Entries.size(); ++i) {
        const Entry& e = m_Entries[i];
        if (!e.alive)
            continue;
        const std::size_t hash = Hash(m_Text.constData() + e.offset, e.length);
        std::size_t at = hash & mask;
        while (m_Slots[at] != kEmpty)
            at = (at + 1) & mask;
        m_Slots[at] = Tag(hash) | std::uint64_t(i + 1);
    }
}

void LinkSet::Compact()
{
    QByteArray text;
    text.reserve(m_Text.size());
    std::vector<Entry> live;
    live.reserve(std::size_t(m_Count));
    for (const Entry& e : m_Entries) {
        if (!e.alive)
            continue;
        live.push_back({std::uint64_t(text.size()), e.length, 1});
        text.append(m_Text.constData() + e.offset, e.length);
    }
    m_Text = std::move(text);
    m_Entries = std::move(live);
    m_Removed = 0;
    m_Head = 0;
    Rehash(m_Slots.size());
}

void LinkSet::Reserve(qsizetype count, qsizetype bytesEach)
{
    // A quarter more for the links a run adds: room that is never written
    // costs no memory, while growing past the room would copy the whole
    // list once with both copies held.
    const qsizetype room = count + count / 4;
    m_Entries.reserve(std::size_t(room));
    m_Text.reserve(room * bytesEach);
    std::size_t slotCount = 16;
    while (slotCount < std::size_t(count) * 2)
        slotCount *= 2;
    if (slotCount > m_Slots.size())
        Rehash(slotCount);
}

bool LinkSet::Contains(const QString& link) const
{
    const QByteArray utf8 = link.toUtf8();
    return Find(utf8.constData(), utf8.size(), Hash(utf8.constData(), utf8.size())) != kNone;
}

bool LinkSet::AddUtf8(QByteArrayView utf8)
{
    const std::size_t hash = Hash(utf8.constData(), utf8.size());
    if (Find(utf8.constData(), utf8.size(), hash) != kNone)
        return false;
    // Keep the table at most half full, deleted marks included.
    if ((std::size_t(m_Count) + m_DeletedSlots + 1) * 2 > m_Slots.size()) {
        std::size_t slotCount = m_Slots.empty() ? 16 : m_Slots.size();
        while ((std::size_t(m_Count) + 1) * 2 > slotCount)
            slotCount *= 2;
        Rehash(slotCount);
    }
    const std::size_t mask = m_Slots.size() - 1;
    std::size_t at = hash & mask;
    while (m_Slots[at] != kEmpty && m_Slots[at] != kDeleted)
        at = (at + 1) & mask;
    if (m_Slots[at] == kDeleted)
        --m_DeletedSlots;
    m_Entries.push_back({std::uint64_t(m_Text.size()), std::uint32_t(utf8.size()), 1});
    m_Text.append(utf8.data(), utf8.size());
    m_Slots[at] = Tag(hash) | std::uint64_t(m_Entries.size());
    ++m_Count;
    return true;
}

bool LinkSet::Remove(const QString& link)
{
    const QByteArray utf8 = link.toUtf8();
    const std::size_t at = Find(utf8.constData(), utf8.size(), Hash(utf8.constData(), utf8.size()));
    if (at == kNone)
        return false;
    m_Entries[(m_Slots[at] & 0xFFFFFFFFu) - 1].alive = 0;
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
    m_Text.clear();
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
    for (const Entry& e : m_Entries)
        if (e.alive)
            result << TextOf(e);
    return result;
}

QList<QByteArray> LinkSet::EntryBytes() const
{
    QList<QByteArray> result;
    result.reserve(m_Count);
    for (const Entry& e : m_Entries)
        if (e.alive)
            result << m_Text.mid(qsizetype(e.offset), qsizetype(e.length));
    return result;
}

QString LinkSet::First() const
{
    while (!m_Entries[m_Head].alive)
        ++m_Head;
    return TextOf(m_Entries[m_Head]);
}

} // namespace linkhistory
