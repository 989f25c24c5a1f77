/*
 * Stores link texts as variable-length records appended to m_Text and finds them through m_Slots,
 * whose entries pair a record position with part of the text's hash. An add hashes the text,
 * probes with Find, splits off the site through SiteOf, then appends the record and claims a slot.
 * A removal clears the record's live bit and marks its slot deleted. Rehash rebuilds the table
 * from the records alone; Compact drops dead records and must rehash because positions move. The
 * ASCII flag found while hashing travels with the text, since it picks both how to hash and how to
 * compare.
 */
#include "LinkSet.h"

#include <algorithm>
#include <cstring>

namespace linkhistory {

namespace {

bool IsAscii(const char* bytes, qsizetype n)
{
    unsigned char any = 0;
    // ORing the bytes keeps a high bit seen anywhere, so one test at the end covers them all;
    // empty text counts as ASCII.
    for (qsizetype i = 0; i < n; ++i)
        any |= static_cast<unsigned char>(bytes[i]);
    return any < 0x80;
}

inline unsigned char Lower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? c + 32 : c;
}

// Reads n bytes from both sides, so the lengths must have been matched beforehand, as Equal does.
bool SameIgnoringAsciiCase(const char* a, const char* b, qsizetype n)
{
    for (qsizetype i = 0; i < n; ++i)
        if (Lower(static_cast<unsigned char>(a[i])) != Lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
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
        // Adding 0x3F lifts 'A' (0x41) to exactly 0x80, and 0x25 below does so first for '['
        // (0x5B), the byte after 'Z'. With the high bits masked off, no lane can carry into the
        // next.
        const std::uint64_t atLeastA = (low + 0x3F3F3F3F3F3F3F3Full) & 0x8080808080808080ull;
        const std::uint64_t pastZ = (low + 0x2525252525252525ull) & 0x8080808080808080ull;
        const std::uint64_t ascii = ~w & 0x8080808080808080ull;
        // The marker bit 0x80 shifted right by two is 0x20, the difference between a capital and
        // its small letter.
        w |= (atLeastA & ~pastZ & ascii) >> 2;
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    // The last zero to seven bytes go singly; Lower must agree with the lane trick above, or equal
    // links would hash apart.
    for (; i < n; ++i) {
        h = (h ^ Lower(static_cast<unsigned char>(bytes[i]))) * 0x94D049BB133111EBull;
        h ^= h >> 29;
    }
    // Every bit of the result depends on every byte: the table takes its
    // place from the upper half and its tag from the lower.
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h;
}

// Writes seven bits a byte, lowest first, with 0x80 meaning more follow: 131 becomes 0x83 0x01.
// The low bits of a head thus sit in its first byte, where Remove clears the live bit in place.
void PutNumber(QByteArray& into, std::uint64_t n)
{
    while (n >= 0x80) {
        into.append(char((n & 0x7F) | 0x80));
        n >>= 7;
    }
    into.append(char(n));
}

// Moves `at` past the number, so consecutive calls read consecutive fields; it relies on `at`
// standing at a number written by PutNumber.
std::uint64_t TakeNumber(const char* bytes, qsizetype& at)
{
    std::uint64_t n = 0;
    for (int shift = 0;; shift += 7) {
        const auto b = static_cast<unsigned char>(bytes[at++]);
        n |= std::uint64_t(b & 0x7F) << shift;
        if (b < 0x80)
            return n;
    }
}

// The length of the link's site, its scheme and host ("http://host"), or 0
// when it has none worth keeping once.
qsizetype SiteLength(QByteArrayView link)
{
    const qsizetype scheme = link.first(std::min<qsizetype>(link.size(), 24)).indexOf("://");
    if (scheme <= 0)
        return 0;
    qsizetype end = scheme + 3;
    while (end < link.size() && link[end] != '/' && link[end] != '?' && link[end] != '#')
        ++end;
    return end >= 8 && end <= 255 ? end : 0;
}

} // namespace

// Equal hashes for texts that compare equal without regard to letter case:
// ASCII text is mixed with its capitals lowered on the fly, any other text is
// case folded first, as the comparison folds it, and mixed the same way.
std::size_t LinkSet::Hash(const char* utf8, qsizetype size, bool ascii)
{
    if (ascii)
        return std::size_t(Mix(utf8, size));
    // Folding can turn other text into ASCII: the Kelvin sign folds to "k", so it must land on the
    // hash of a plain "k".
    const QByteArray folded = QString::fromUtf8(utf8, size).toCaseFolded().toUtf8();
    return std::size_t(Mix(folded.constData(), folded.size()));
}

// The head packs length * 4, plus 2 for ASCII and 1 for alive: a live ASCII rest of 5 bytes has
// head 23. A dead record keeps its length, so walks can still step over it.
LinkSet::Record LinkSet::Read(const char* records, qsizetype at)
{
    Record r{};
    r.at = at;
    const std::uint64_t head = TakeNumber(records, at);
    r.alive = (head & 1) != 0;
    r.ascii = (head & 2) != 0;
    r.length = qsizetype(head >> 2);
    r.site = std::uint32_t(TakeNumber(records, at));
    r.text = at;
    return r;
}

void LinkSet::TextOf(const Record& r, const char* records, const std::vector<QByteArray>& sites,
                     QByteArray& into)
{
    into.clear();
    if (r.site)
        into.append(sites[r.site - 1]);
    into.append(records + r.text, r.length);
}

void LinkSet::Snapshot::ForEach(const std::function<bool(QByteArrayView)>& take) const
{
    const char* records = m_Text.constData();
    QByteArray text;
    for (qsizetype at = 0; at < m_Text.size();) {
        const Record r = Read(records, at);
        at = r.Next();
        if (!r.alive)
            continue;
        if (!r.site) {
            if (!take(QByteArrayView(records + r.text, r.length)))
                return;
            continue;
        }
        // The joined text reuses one buffer, so the view given to `take` holds only until the next
        // entry.
        TextOf(r, records, m_Sites, text);
        if (!take(text))
            return;
    }
}

QString LinkSet::StringOf(const Record& r) const
{
    if (!r.site)
        return QString::fromUtf8(m_Text.constData() + r.text, r.length);
    QByteArray text;
    TextOf(r, text);
    return QString::fromUtf8(text);
}

bool LinkSet::Equal(const Record& r, const char* utf8, qsizetype size, bool ascii) const
{
    if (r.ascii && ascii) {
        const QByteArray* site = r.site ? &m_Sites[r.site - 1] : nullptr;
        const qsizetype siteLength = site ? site->size() : 0;
        // The length test comes first and keeps both comparisons inside the given text.
        return siteLength + r.length == size &&
               (!site || SameIgnoringAsciiCase(site->constData(), utf8, siteLength)) &&
               SameIgnoringAsciiCase(m_Text.constData() + r.text, utf8 + siteLength, r.length);
    }
    return StringOf(r).compare(QString::fromUtf8(utf8, size), Qt::CaseInsensitive) == 0;
}

// Returns the slot index, not the record position. The walk ends because the load limit leaves
// empty slots in the table.
std::size_t LinkSet::Find(const char* utf8, qsizetype size, std::size_t hash, bool ascii) const
{
    if (m_Slots.empty())
        return kNone;
    const std::uint64_t tag = Tag(hash);
    const std::size_t end = m_Slots.size();
    for (std::size_t at = Home(hash);; at = at + 1 == end ? 0 : at + 1) {
        const std::uint64_t slot = m_Slots[at];
        if (slot == kEmpty)
            return kNone;
        // A deleted mark has all tag bits set and could match a real tag, so it is ruled out
        // before its position is used.
        if (slot != kDeleted && (slot & ~kPositionMask) == tag &&
            Equal(Read(qsizetype(slot & kPositionMask) - 1), utf8, size, ascii))
            return at;
    }
}

std::uint32_t LinkSet::SiteOf(QByteArrayView site)
{
    // The sites' own table, at most half full, compared byte for byte.
    std::size_t mask = m_SiteSlots.size() - 1;
    // With no table yet the mask is meaningless, but the loop tests for emptiness before indexing,
    // and the first site takes the rebuilding branch below.
    std::size_t at = Mix(site.data(), site.size()) & mask;
    for (; !m_SiteSlots.empty() && m_SiteSlots[at]; at = (at + 1) & mask)
        if (m_Sites[m_SiteSlots[at] - 1] == site)
            return m_SiteSlots[at];
    if (m_Sites.size() >= kMostSites)
        return 0;
    m_Sites.push_back(site.toByteArray());
    // Starting at 64 and doubling keeps the size a power of two, as the mask needs; the 33rd site
    // grows it to 128.
    if (m_Sites.size() * 2 > m_SiteSlots.size()) {
        m_SiteSlots.assign(std::max<std::size_t>(64, m_SiteSlots.size() * 2), 0);
        mask = m_SiteSlots.size() - 1;
        for (std::size_t i = 0; i < m_Sites.size(); ++i) {
            std::size_t slot = Mix(m_Sites[i].constData(), m_Sites[i].size()) & mask;
            while (m_SiteSlots[slot])
                slot = (slot + 1) & mask;
            m_SiteSlots[slot] = std::uint32_t(i + 1);
        }
    } else {
        m_SiteSlots[at] = std::uint32_t(m_Sites.size());
    }
    return std::uint32_t(m_Sites.size());
}

void LinkSet::Rehash(std::size_t slotCount)
{
    // The old table is let go first: the records hold all it held.
    m_Slots = std::vector<std::uint64_t>();
    // Home scales by the table's size, so the table must have its new size before any record is
    // placed.
    m_Slots.assign(slotCount, kEmpty);
    m_DeletedSlots = 0;
    QByteArray text;
    for (qsizetype at = 0; at < m_Text.size();) {
        const Record r = Read(at);
        at = r.Next();
        if (!r.alive)
            continue;
        std::size_t hash;
        if (r.site) {
            TextOf(r, text);
            hash = Hash(text.constData(), text.size(), r.ascii);
        } else {
            hash = Hash(m_Text.constData() + r.text, r.length, r.ascii);
        }
        std::size_t slot = Home(hash);
        // Live records are already distinct, so the first empty slot will do without comparing
        // texts.
        while (m_Slots[slot] != kEmpty)
            slot = slot + 1 == slotCount ? 0 : slot + 1;
        m_Slots[slot] = Tag(hash) | std::uint64_t(r.at + 1);
    }
}

void LinkSet::Compact()
{
    QByteArray text;
    text.reserve(m_Text.size());
    for (qsizetype at = 0; at < m_Text.size();) {
        const Record r = Read(at);
        at = r.Next();
        if (r.alive)
            text.append(m_Text.constData() + r.at, r.Next() - r.at);
    }
    m_Text = std::move(text);
    m_Removed = 0;
    m_Head = 0;
    Rehash(m_Slots.size());
}

void LinkSet::Reserve(qsizetype count, qsizetype bytesEach)
{
    // An eighth more for the links a run adds: room that is never written
    // costs no memory, while growing past the room would copy the whole
    // table once with both copies held.
    const std::size_t room = std::size_t(count + count / 8 + 64);
    // `count` is the total to hold, links already present included. The two extra bytes allow for
    // the head and the site number.
    m_Text.reserve(qsizetype(room) * (bytesEach + 2));
    // At most three quarters full.
    const std::size_t slotCount = room * 4 / 3 + 1;
    if (slotCount > m_Slots.size())
        Rehash(slotCount);
}

bool LinkSet::Contains(const QString& link) const
{
    const QByteArray utf8 = link.toUtf8();
    const bool ascii = IsAscii(utf8.constData(), utf8.size());
    return Find(utf8.constData(), utf8.size(), Hash(utf8.constData(), utf8.size(), ascii), ascii) != kNone;
}

LinkSet::Hashed LinkSet::Hash(QByteArrayView utf8)
{
    const bool ascii = IsAscii(utf8.data(), utf8.size());
    return {Hash(utf8.data(), utf8.size(), ascii), ascii};
}

void LinkSet::AddAllUtf8(const std::vector<QByteArrayView>& links)
{
    // A link's slot is fetched from memory a few links before it is needed:
    // in a table of millions nearly every slot is a cache miss.
    constexpr std::size_t Ahead = 8;
    Hashed hashed[Ahead];
    // The eight extra rounds drain the ring: with 3 links, rounds 8 to 10 add them. Each add comes
    // before its ring place is overwritten.
    for (std::size_t i = 0; i < links.size() + Ahead; ++i) {
        if (i >= Ahead)
            AddHashed(links[i - Ahead], hashed[i % Ahead]);
        if (i < links.size()) {
            hashed[i % Ahead] = Hash(links[i]);
            // A rehash in between makes the fetched address useless but harmless, as AddHashed
            // works out the slot afresh.
            if (!m_Slots.empty())
                __builtin_prefetch(&m_Slots[Home(hashed[i % Ahead].hash)]);
        }
    }
}

bool LinkSet::AddHashed(QByteArrayView utf8, Hashed hashed)
{
    const std::size_t hash = hashed.hash;
    const bool ascii = hashed.ascii;
    if (Find(utf8.data(), utf8.size(), hash, ascii) != kNone)
        return false;
    // Keep the table at most three quarters full, deleted marks included.
    if ((std::size_t(m_Count) + m_DeletedSlots + 1) * 4 > m_Slots.size() * 3)
        Rehash(std::max<std::size_t>({16, (std::size_t(m_Count) + 1) * 2, m_Slots.size()}));
    // The growth above must come before the slot search, as it moves slots. With 16 slots, 12
    // links fit and the 13th grows the table to 26; if deleted marks filled it, it may keep its
    // size and just lose them.
    qsizetype siteLength = SiteLength(utf8);
    const std::uint32_t site = siteLength ? SiteOf(utf8.first(siteLength)) : 0;
    if (!site)
        siteLength = 0;
    const qsizetype at = m_Text.size();
    // The position + 1 must fit in 40 bits, and staying below the mask keeps a slot from equalling
    // kDeleted.
    Q_ASSERT(std::uint64_t(at) + 1 < kPositionMask);
    PutNumber(m_Text, (std::uint64_t(utf8.size() - siteLength) << 2) | (ascii ? 2u : 0u) | 1u);
    PutNumber(m_Text, site);
    m_Text.append(utf8.data() + siteLength, utf8.size() - siteLength);
    const std::size_t end = m_Slots.size();
    std::size_t slot = Home(hash);
    // Taking a deleted slot is sound because Find has already shown the link is not further along.
    while (m_Slots[slot] != kEmpty && m_Slots[slot] != kDeleted)
        slot = slot + 1 == end ? 0 : slot + 1;
    if (m_Slots[slot] == kDeleted)
        --m_DeletedSlots;
    m_Slots[slot] = Tag(hash) | std::uint64_t(at + 1);
    ++m_Count;
    return true;
}

bool LinkSet::Remove(const QString& link)
{
    const QByteArray utf8 = link.toUtf8();
    const bool ascii = IsAscii(utf8.constData(), utf8.size());
    const std::size_t slot =
        Find(utf8.constData(), utf8.size(), Hash(utf8.constData(), utf8.size(), ascii), ascii);
    if (slot == kNone)
        return false;
    // The head's first byte holds the flag in its lowest bit.
    m_Text.data()[qsizetype(m_Slots[slot] & kPositionMask) - 1] &= char(~1);
    // An empty slot here would cut the probe path to links placed beyond it. Snapshots keep the
    // live bit, since data() above detaches a shared buffer before the write.
    m_Slots[slot] = kDeleted;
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
    m_Text = QByteArray();
    // Assigning new vectors frees the storage, which clear() would keep.
    m_Slots = std::vector<std::uint64_t>();
    m_Sites = std::vector<QByteArray>();
    m_SiteSlots = std::vector<std::uint32_t>();
    m_Count = 0;
    m_Removed = 0;
    m_DeletedSlots = 0;
    m_Head = 0;
}

QStringList LinkSet::Entries() const
{
    QStringList result;
    result.reserve(m_Count);
    for (qsizetype at = 0; at < m_Text.size();) {
        const Record r = Read(at);
        at = r.Next();
        if (r.alive)
            result << StringOf(r);
    }
    return result;
}

QList<QByteArray> LinkSet::EntryBytes() const
{
    QList<QByteArray> result;
    result.reserve(m_Count);
    for (qsizetype at = 0; at < m_Text.size();) {
        const Record r = Read(at);
        at = r.Next();
        if (!r.alive)
            continue;
        QByteArray text;
        TextOf(r, text);
        result << text;
    }
    return result;
}

QString LinkSet::First() const
{
    // Moves m_Head past dead records so later calls skip them. Dead records do not revive and new
    // ones go at the end, so it stays valid until Compact or Clear resets it. On an empty set the
    // loop would find no live record to stop at.
    Record r = Read(m_Head);
    while (!r.alive)
        r = Read(m_Head = r.Next());
    return StringOf(r);
}

} // namespace linkhistory
