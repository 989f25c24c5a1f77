/*
 * Remembers which picture address was saved under which file name and with which SHA-256, in
 * memory and in a text file of one line per change. Records are packed one after another into a
 * single byte array, and two hash tables, one by address and one by digest, hold only positions in
 * it. Load replays the file through TakeLine into Note, while Record passes a new picture to Note
 * and appends a line only when that changed something. Records are not altered once written: a
 * newer one for the same address takes over its table slot.
 */
#include "app/crawl/FetchedPictures.h"

#include "platform/Sha256.h"
#include "platform/System.h"
#include "platform/WholeFile.h"

#include <QFile>
#include <QHash>

#include <algorithm>
#include <cstring>

namespace crawl {

namespace {

// Seven bits go into each byte, lowest first, and the high bit says that more follow: 300 becomes
// 0xAC 0x02, and lengths below 128 take one byte. The length must not be negative.
void PutLength(QByteArray& into, qsizetype n)
{
    while (n >= 0x80) {
        into.append(char((n & 0x7F) | 0x80));
        n >>= 7;
    }
    into.append(char(n));
}

// Reverses PutLength and leaves `at` on the first byte after the length: 0xAC 0x02 gives 44 + (2
// << 7) = 300. `at` must stand on a length that PutLength wrote, as the loop stops only at a byte
// without the high bit.
qsizetype TakeLength(const char* bytes, qsizetype& at)
{
    qsizetype n = 0;
    for (int shift = 0;; shift += 7) {
        const auto b = static_cast<unsigned char>(bytes[at++]);
        n |= qsizetype(b & 0x7F) << shift;
        if (b < 0x80)
            return n;
    }
}

// The seed is fixed because a growing table computes the hashes of its old entries again, and they
// must match those of later lookups.
std::uint64_t AddressHash(QByteArrayView address)
{
    return std::uint64_t(qHash(address, 0x2545F4914F6CDD1Du));
}

// The digest's own bytes are as good a hash as any.
std::uint64_t BytesHash(const char* sha256)
{
    // Copied rather than read through a cast pointer, since a digest inside the packed records can
    // start at any offset.
    std::uint64_t h;
    std::memcpy(&h, sha256, sizeof h);
    return h;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The 32 bytes of 64 hex digits; false for anything else.
bool FromHex(QByteArrayView hex, char* into)
{
    // Reads 64 characters without looking at the length, so the caller checks it first. On false,
    // `into` may be partly filled.
    for (int i = 0; i < 32; ++i) {
        const int high = HexValue(hex[2 * i]);
        const int low = HexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        into[i] = char(high << 4 | low);
    }
    return true;
}

bool IsAscii(QByteArrayView bytes)
{
    // All bytes are joined by OR and tested once: a single byte with its high bit set lifts the
    // result to 0x80 or more.
    unsigned char any = 0;
    for (const char c : bytes)
        any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

// Text of the file as the memory keeps it: the UTF-8 a QString gives, so
// that bytes that are not UTF-8 (a hand edit) stand for what a lookup of
// the text read from them finds.
QByteArrayView AsKept(QByteArrayView bytes, QByteArray& store)
{
    if (IsAscii(bytes))
        return bytes;
    // The view returned here points into `store`, which must live as long as the view is used. A
    // byte such as 0xFF comes out as the three bytes of the replacement character.
    store = QString::fromUtf8(bytes).toUtf8();
    return store;
}

} // namespace

// Looks from the hash's home slot onwards, around the end, until a match or an empty slot; a table
// with no empty slot would keep it going forever. The tag bits in the slot are compared first, so
// `same`, which has to read a record, runs only for likely matches. The pointer is good until an
// Insert grows the table.
template <typename Same> std::uint64_t* FetchedPictures::Table::Find(std::uint64_t hash, Same same)
{
    if (m_Slots.empty())
        return nullptr;
    const std::uint64_t tag = Make(hash, 0) & ~kPositionMask;
    const std::size_t end = m_Slots.size();
    for (std::size_t at = Home(hash);; at = at + 1 == end ? 0 : at + 1) {
        std::uint64_t& slot = m_Slots[at];
        if (slot == 0)
            return nullptr;
        if ((slot & ~kPositionMask) == tag && same(Value(slot)))
            return &slot;
    }
}

// Does not look for an equal key and needs a free slot; Insert sees to the room before it calls
// this.
void FetchedPictures::Table::Place(std::uint64_t slot, std::uint64_t hash)
{
    const std::size_t end = m_Slots.size();
    std::size_t at = Home(hash);
    while (m_Slots[at] != 0)
        at = at + 1 == end ? 0 : at + 1;
    m_Slots[at] = slot;
}

template <typename KeyHash>
void FetchedPictures::Table::Insert(std::uint64_t hash, std::uint64_t value, KeyHash hashOf)
{
    // At most three quarters full.
    if ((m_Used + 1) * 4 > m_Slots.size() * 3) {
        const std::vector<std::uint64_t> old = std::move(m_Slots);
        // With 64 slots and 48 used, one more gives 49 * 4 = 196 > 192, so the table grows to 98
        // slots, about half full. The first Insert into an empty table gives 64.
        m_Slots.assign(std::max<std::size_t>(64, (m_Used + 1) * 2), 0);
        for (const std::uint64_t slot : old)
            if (slot != 0)
                Place(slot, hashOf(Value(slot)));
    }
    // The key must not be in the table yet, as it would get a second slot; Note calls Find first.
    Place(Make(hash, value), hash);
    ++m_Used;
}

void FetchedPictures::Table::Reserve(std::size_t count)
{
    Q_ASSERT(m_Used == 0);
    // Room for `count` entries without growing: 1000 gives 1334 slots, and 1000 * 4 = 4000 does
    // not exceed 1334 * 3 = 4002.
    m_Slots.assign(std::max<std::size_t>(64, count * 4 / 3 + 1), 0);
}

void FetchedPictures::Table::Clear()
{
    // A new vector is assigned because clear() would keep the memory of the old one.
    m_Slots = std::vector<std::uint64_t>();
    m_Used = 0;
}

FetchedPictures::FetchedPictures(std::function<QString()> targetFolder)
    : m_TargetFolder(std::move(targetFolder))
{
}

// A record is 32 digest bytes, then the file name and the address, each after its length. The
// views in the result point into m_Records, so they must not be used after something is appended
// to it.
FetchedPictures::Entry FetchedPictures::At(qsizetype position) const
{
    const char* bytes = m_Records.constData();
    Entry e{};
    e.hash = bytes + position;
    qsizetype at = position + 32;
    const qsizetype fileLength = TakeLength(bytes, at);
    e.file = QByteArrayView(bytes + at, fileLength);
    at += fileLength;
    const qsizetype addressLength = TakeLength(bytes, at);
    e.address = QByteArrayView(bytes + at, addressLength);
    return e;
}

qsizetype FetchedPictures::Latest(QByteArrayView address) const
{
    const std::uint64_t* slot = m_ByAddress.Find(
        AddressHash(address), [&](std::uint64_t v) { return At(qsizetype(v)).address == address; });
    return slot ? qsizetype(Table::Value(*slot)) : -1;
}

// A value in the digest table is either a position or, with kRepeats set, an index into m_Repeats.
// All positions in one such list share the digest, so the first will do for comparing.
qsizetype FetchedPictures::FirstOf(std::uint64_t value) const
{
    return (value & kRepeats) ? m_Repeats[value & ~kRepeats].front() : qsizetype(value);
}

// Returns true when the address is new or its digest or file name has changed, which is what
// Record writes to the file. `hash` must hold 32 bytes.
bool FetchedPictures::Note(QByteArrayView address, QByteArrayView hash, QByteArrayView file)
{
    const std::uint64_t addressHash = AddressHash(address);
    std::uint64_t* latest =
        m_ByAddress.Find(addressHash, [&](std::uint64_t v) { return At(qsizetype(v)).address == address; });
    if (latest) {
        const Entry known = At(qsizetype(Table::Value(*latest)));
        if (std::memcmp(known.hash, hash.data(), 32) == 0 && known.file == file)
            return false;
    }
    const qsizetype position = m_Records.size();
    // A position that reached kRepeats would be taken for an index into m_Repeats.
    Q_ASSERT(std::uint64_t(position) < kRepeats);
    m_Records.append(hash.data(), 32);
    PutLength(m_Records, file.size());
    m_Records.append(file.data(), file.size());
    PutLength(m_Records, address.size());
    m_Records.append(address.data(), address.size());
    // `latest` points into the table, not into the records, so it has outlived the appends above.
    if (latest) {
        *latest = Table::Make(addressHash, std::uint64_t(position));
    } else {
        m_ByAddress.Insert(addressHash, std::uint64_t(position),
                           [this](std::uint64_t v) { return AddressHash(At(qsizetype(v)).address); });
        // Counts addresses, not records: a changed address adds a record but is counted once.
        ++m_Count;
    }

    // The digest table gains entries but loses none here: when an address moves on to other bytes,
    // its earlier file stays listed under the earlier digest.
    const std::uint64_t bytesHash = BytesHash(hash.data());
    std::uint64_t* first = m_ByHash.Find(
        bytesHash, [&](std::uint64_t v) { return std::memcmp(At(FirstOf(v)).hash, hash.data(), 32) == 0; });
    if (!first) {
        // A digest with one file keeps its position in the slot itself and needs no list.
        m_ByHash.Insert(bytesHash, std::uint64_t(position),
                        [this](std::uint64_t v) { return BytesHash(At(FirstOf(v)).hash); });
        return true;
    }
    const std::uint64_t value = Table::Value(*first);
    if (value & kRepeats) {
        // A file name is listed once per digest, even when several addresses led to it.
        std::vector<qsizetype>& same = m_Repeats[value & ~kRepeats];
        if (std::none_of(same.begin(), same.end(), [&](qsizetype p) { return At(p).file == file; }))
            same.push_back(position);
    } else if (At(qsizetype(value)).file != file) {
        // A second file name turns the single position into a list: with records at 0 and 59, {0,
        // 59} goes into m_Repeats and the slot gets its index with kRepeats set.
        m_Repeats.push_back({qsizetype(value), position});
        *first = Table::Make(bytesHash, kRepeats | std::uint64_t(m_Repeats.size() - 1));
    }
    return true;
}

QString FetchedPictures::FileOf(const QString& address) const
{
    const qsizetype position = Latest(address.toUtf8());
    return position < 0 ? QString() : QString::fromUtf8(At(position).file);
}

QByteArray FetchedPictures::HashOf(const QString& address) const
{
    const qsizetype position = Latest(address.toUtf8());
    // The bytes are copied, so the result stays good when the records move or are cleared.
    return position < 0 ? QByteArray() : QByteArray(At(position).hash, 32);
}

QStringList FetchedPictures::FilesWithBytes(const QByteArray& sha256) const
{
    // The comparison below reads 32 bytes, so a digest of another size is turned away here.
    if (sha256.size() != 32)
        return {};
    const std::uint64_t* first = m_ByHash.Find(BytesHash(sha256.constData()), [&](std::uint64_t v) {
        return std::memcmp(At(FirstOf(v)).hash, sha256.constData(), 32) == 0;
    });
    if (!first)
        return {};
    const std::uint64_t value = Table::Value(*first);
    if (!(value & kRepeats))
        return {QString::fromUtf8(At(qsizetype(value)).file)};
    QStringList files;
    for (const qsizetype position : m_Repeats[value & ~kRepeats])
        files << QString::fromUtf8(At(position).file);
    return files;
}

void FetchedPictures::ClearMemory()
{
    m_Records = QByteArray();
    m_ByAddress.Clear();
    m_ByHash.Clear();
    m_Repeats = std::vector<std::vector<qsizetype>>();
    m_Count = 0;
}

void FetchedPictures::Load()
{
    // The appender is let go and the memory emptied before the file is opened, so a folder without
    // a readable file starts with nothing remembered.
    m_File.reset();
    ClearMemory();
    QFile file(FilePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    // About 120 bytes a line, each kept in fewer: room for them all at once.
    const qint64 size = file.size();
    m_Records.reserve(qsizetype(size));
    // Reckoned at 100 bytes a line, a little under the usual length, so the tables seldom have to
    // grow: 12,000,000 bytes give room for 120,001 entries.
    m_ByAddress.Reserve(std::size_t(size / 100 + 1));
    m_ByHash.Reserve(std::size_t(size / 100 + 1));
    // Read a piece at a time and each line in place, with a turn for the
    // window now and then: a memory of years holds hundreds of thousands of
    // lines, and none of them is copied on its way.
    constexpr qint64 Piece = 1 << 20;
    constexpr int LinesPerTurn = 8192;
    int sinceTurn = 0;
    QByteArray carry;
    for (;;) {
        QByteArray block = file.read(Piece);
        if (block.isEmpty())
            break; // what is left in `carry` has no line end: an append cut short
        if (!carry.isEmpty()) {
            // The start of a line cut by the end of the last piece is put before its remainder, so
            // TakeLine gets whole lines only.
            block.prepend(carry);
            carry.clear();
        }
        qsizetype start = 0;
        for (qsizetype end = block.indexOf('\n'); end >= 0; end = block.indexOf('\n', start)) {
            TakeLine(QByteArrayView(block.constData() + start, end - start));
            start = end + 1;
            if (++sinceTurn == LinesPerTurn) {
                sinceTurn = 0;
                // A lookup made during this turn finds only the lines taken so far.
                platform::YieldToEventLoop();
            }
        }
        carry = block.sliced(start);
    }
}

// A line is the digest in hex, the file name and the address, with tabs between; one of another
// shape is skipped and the rest still load. Lines come in file order, so the last one for an
// address decides.
void FetchedPictures::TakeLine(QByteArrayView line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    const qsizetype first = line.indexOf('\t');
    const qsizetype second = first < 0 ? -1 : line.indexOf('\t', first + 1);
    char hash[32];
    // The first tab at 64 is what gives FromHex its 64 characters, so that test has to come before
    // the call.
    if (first != 64 || second < 0 || !FromHex(line.first(first), hash))
        return;
    QByteArray nameStore, addressStore;
    const QByteArrayView name = AsKept(line.sliced(first + 1, second - first - 1), nameStore);
    const QByteArrayView address = AsKept(line.sliced(second + 1), addressStore);
    // The name has to be a plain entry of the target folder, so one that leads elsewhere is not
    // taken in.
    if (name.isEmpty() || address.isEmpty() || name == "." || name == ".." || name.contains('/'))
        return;
    Note(address, QByteArrayView(hash, 32), name);
}

// False only when the append failed; input that is incomplete, already known or not fit for a line
// gives true. The memory is changed before the file, so the picture is known for this run even
// when the write fails.
bool FetchedPictures::Record(const QString& address, const QByteArray& sha256, const QString& file)
{
    if (address.isEmpty() || file.isEmpty() || sha256.size() != 32)
        return true;
    const QByteArray addressBytes = address.toUtf8();
    const QByteArray fileBytes = file.toUtf8();
    if (!Note(addressBytes, sha256, fileBytes))
        return true;
    if (m_TargetFolder().isEmpty())
        return true;
    // An address or a name never holds a line end or a tab: the address
    // comes escaped from the page, the name had its control characters
    // replaced. Either is checked, as a line of another shape would be lost.
    if (address.contains(QLatin1Char('\n')) || address.contains(QLatin1Char('\r')) ||
        file.contains(QLatin1Char('\t')) || file.contains(QLatin1Char('\n')) ||
        file.contains(QLatin1Char('\r')))
        return true;
    const QString path = FilePath();
    // The appender is kept from one call to the next and replaced when the target folder, and with
    // it the path, has changed.
    if (!m_File || m_File->Path() != path)
        m_File = std::make_unique<platform::LineAppender>(path);
    const bool written = m_File->Append(sha256.toHex() + '\t' + fileBytes + '\t' + addressBytes + '\n');
    m_LastError = written ? QString() : m_File->ErrorString();
    return written;
}

bool FetchedPictures::Forget()
{
    // The appender is let go before the file it writes to is replaced.
    m_File.reset();
    ClearMemory();
    if (m_TargetFolder().isEmpty() || !QFile::exists(FilePath())) {
        m_LastError.clear();
        return true;
    }
    QString error;
    // The file is replaced by an empty one, which Load reads as no pictures. When this fails the
    // memory is empty all the same, but the old lines would come back at the next Load.
    const bool written = platform::WriteWholeFile(FilePath(), QByteArray(),
                                                  platform::WholeFileWriter::Durability::Sync, &error);
    m_LastError = written ? QString() : error;
    return written;
}

QByteArray FetchedPictures::HashOfFile(const QString& path)
{
    return platform::Sha256::OfFile(path);
}

} // namespace crawl
