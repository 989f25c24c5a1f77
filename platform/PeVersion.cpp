/*
 * Finds the four-part file version of a Windows program without loading it, by following offsets
 * through the image: DOS header, PE header, section table, then the resource tree down to the
 * version block. Two kinds of address occur on the way. Offsets inside the resource tree count
 * from its root, while the resource directory and the data leaf give virtual addresses, which
 * RvaToOffset maps to file positions through the section table. Any missing or unexpected piece
 * ends the search with a null string.
 */
#include "PeVersion.h"

#include <QFile>

#include <cstdint>
#include <optional>

namespace platform {

namespace {

constexpr std::uint32_t kResourceTypeVersion = 16;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr int kMaxDirectoryEntries = 4096;

// Reads little-endian numbers out of an untrusted image; every read is
// bounds-checked, so a damaged file gives "no version" and nothing worse.
class Reader {
public:
    explicit Reader(const QByteArray& bytes) : m_Bytes(bytes) {}
    std::optional<std::uint32_t> U16(std::int64_t at) const { return Read(at, 2); }
    std::optional<std::uint32_t> U32(std::int64_t at) const { return Read(at, 4); }

private:
    std::optional<std::uint32_t> Read(std::int64_t at, int width) const
    {
        // The position is 64 bits wide, so adding up offsets taken from the file cannot wrap round
        // and slip past this test.
        if (at < 0 || at + width > m_Bytes.size())
            return std::nullopt;
        std::uint32_t value = 0;
        for (int i = width - 1; i >= 0; --i)
            value = (value << 8) | std::uint8_t(m_Bytes[qsizetype(at + i)]);
        return value;
    }
    // Only a reference is held, so the byte array must outlive the reader.
    const QByteArray& m_Bytes;
};

struct Section {
    std::uint32_t virtualAddress, virtualSize, rawSize, rawOffset;
};

std::optional<std::int64_t> RvaToOffset(const QList<Section>& sections, std::uint32_t rva)
{
    for (const Section& s : sections) {
        const std::uint32_t extent = std::max(s.virtualSize, s.rawSize);
        // The first comparison keeps the unsigned subtraction from wrapping, and the last rejects
        // addresses past the bytes stored in the file. With a section at 0x3000 stored at 0x1200,
        // address 0x3010 gives 0x1210.
        if (rva >= s.virtualAddress && rva - s.virtualAddress < extent && rva - s.virtualAddress < s.rawSize)
            return std::int64_t(s.rawOffset) + (rva - s.virtualAddress);
    }
    return std::nullopt;
}

// The offset (from the resource section's start) that entry `index` of the
// directory at `directory` points to, with its subdirectory bit.
std::optional<std::uint32_t> EntryTarget(const Reader& r, std::int64_t directory, int index)
{
    return r.U32(directory + 16 + std::int64_t(index) * 8 + 4);
}

} // namespace

QString PeFileVersionText(const QByteArray& image)
{
    const Reader r(image);
    if (image.size() < 64 || image[0] != 'M' || image[1] != 'Z')
        return QString();
    const auto peAt = r.U32(0x3C);
    // An empty optional is unequal to any number, so a read past the end fails here like a wrong
    // signature; later comparisons rely on this too.
    if (!peAt || r.U32(*peAt) != 0x00004550u) // "PE\0\0"
        return QString();
    const std::int64_t coff = std::int64_t(*peAt) + 4;
    const auto sectionCount = r.U16(coff + 2);
    const auto optionalSize = r.U16(coff + 16);
    const std::int64_t optional = coff + 20;
    const auto magic = r.U16(optional);
    if (!sectionCount || !optionalSize || !magic)
        return QString();
    std::int64_t directories;
    std::int64_t directoryCountAt;
    if (*magic == 0x10b) { // PE32
        directoryCountAt = optional + 92;
        directories = optional + 96;
    } else if (*magic == 0x20b) { // PE32+
        directoryCountAt = optional + 108;
        directories = optional + 112;
    } else {
        return QString();
    }
    const auto directoryCount = r.U32(directoryCountAt);
    // Resources are the third data directory, index 2, so at least three must be present.
    if (!directoryCount || *directoryCount < 3)
        return QString();
    const auto resourceRva = r.U32(directories + 2 * 8);
    if (!resourceRva || *resourceRva == 0)
        return QString();

    QList<Section> sections;
    const std::int64_t table = optional + *optionalSize;
    for (std::uint32_t i = 0; i < *sectionCount; ++i) {
        const std::int64_t at = table + std::int64_t(i) * 40;
        const auto vsize = r.U32(at + 8), vaddr = r.U32(at + 12), rsize = r.U32(at + 16),
                   roff = r.U32(at + 20);
        if (!vsize || !vaddr || !rsize || !roff)
            return QString();
        sections.append({*vaddr, *vsize, *rsize, *roff});
    }
    const auto root = RvaToOffset(sections, *resourceRva);
    if (!root)
        return QString();

    // Type directory: the version resource's entry; then the first name and
    // the first language below it.
    std::int64_t directory = *root;
    const auto named = r.U16(directory + 12), ids = r.U16(directory + 14);
    if (!named || !ids || *named + *ids > kMaxDirectoryEntries)
        return QString();
    std::optional<std::uint32_t> target;
    // Named entries come first in a directory; the version type is a numeric one, so the search
    // starts after them.
    for (std::uint32_t i = *named; i < *named + *ids; ++i) {
        if (r.U32(directory + 16 + std::int64_t(i) * 8) == kResourceTypeVersion) {
            target = EntryTarget(r, directory, int(i));
            break;
        }
    }
    // Each pass needs the high bit, which marks a subdirectory, and steps into its first entry:
    // name, then language. The target left after both must be a leaf.
    for (int level = 0; level < 2; ++level) {
        if (!target || !(*target & 0x80000000u))
            return QString();
        directory = *root + (*target & 0x7FFFFFFFu);
        const auto n = r.U16(directory + 12), m = r.U16(directory + 14);
        if (!n || !m || *n + *m == 0)
            return QString();
        target = EntryTarget(r, directory, 0);
    }
    if (!target || (*target & 0x80000000u))
        return QString();
    const auto dataRva = r.U32(*root + *target);
    const auto dataSize = r.U32(*root + *target + 4);
    if (!dataRva || !dataSize)
        return QString();
    const auto block = RvaToOffset(sections, *dataRva);
    if (!block)
        return QString();

    // VS_VERSIONINFO: three words, the key "VS_VERSION_INFO" in UTF-16 with
    // its terminator, padding to 32 bits, then the fixed file information.
    const auto valueLength = r.U16(*block + 2);
    // 40 is where the fixed information starts and 52 is its size, so a smaller block cannot hold
    // it.
    if (!valueLength || *valueLength < 52 || *dataSize < 40 + 52)
        return QString();
    static const QString key = QStringLiteral("VS_VERSION_INFO");
    for (int i = 0; i < key.size(); ++i)
        if (r.U16(*block + 6 + 2 * i) != key[i].unicode())
            return QString();
    // With 15 characters in the key this is 6 + 32 + 3 = 41, rounded down to 40, the next multiple
    // of four after 38.
    const std::int64_t fixed = *block + ((6 + 2 * (key.size() + 1) + 3) & ~3);
    if (r.U32(fixed) != kFixedInfoSignature)
        return QString();
    const auto ms = r.U32(fixed + 8), ls = r.U32(fixed + 12);
    if (!ms || !ls)
        return QString();
    // The high word comes first: 0x000A0002 and 0x00010005 give 10.2.1.5.
    return QStringLiteral("%1.%2.%3.%4").arg(*ms >> 16).arg(*ms & 0xFFFF).arg(*ls >> 16).arg(*ls & 0xFFFF);
}

QString PeFileVersionText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // Only a file that starts like a Windows program is read whole.
    if (file.peek(2) != QByteArrayLiteral("MZ"))
        return QString();
    return PeFileVersionText(file.readAll());
}

} // namespace platform
