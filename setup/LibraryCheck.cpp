/*
 * Finds out which shared libraries an ELF file needs, whether they are present, and how to tell
 * the user about missing ones. NeededLibraries parses the file's bytes itself, with each header
 * field read through the bounds check in ReadNumber. LibraryPresent looks a name up in the
 * ldconfig listing, then in a list of folders. That listing is read once per process and kept, so
 * a library installed later is found only by the folder search. MissingLibrariesMessage maps names
 * to packages through DebianPackageFor.
 */
#include "LibraryCheck.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <cstdint>
#include <cstring>

namespace setup {

namespace {

// Reads a little- or big-endian unsigned number of `size` bytes at `at`;
// false when it lies outside `bytes`.
bool ReadNumber(const QByteArray& bytes, quint64 at, int size, bool little, quint64* value)
{
    // Compared by subtraction, because `at` comes from the file and at + size could wrap round to
    // a small number and pass. The first test keeps the subtraction itself from wrapping.
    if (at > quint64(bytes.size()) || quint64(bytes.size()) - at < quint64(size))
        return false;
    quint64 v = 0;
    for (int i = 0; i < size; ++i) {
        // Takes the most significant byte first in either order. The little-endian bytes 34 12
        // (hex) are read as 12, then 34, and give 0x1234.
        const quint64 byte = quint8(bytes[qsizetype(at + (little ? size - 1 - i : i))]);
        v = (v << 8) | byte;
    }
    *value = v;
    return true;
}

// The program header fields used here, widened to 64 bits so that the code below serves both ELF
// classes.
struct Segment {
    quint64 type, offset, vaddr, filesz;
};

} // namespace

QStringList NeededLibraries(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Programs are read whole, but no more than a generous bound.
    if (file.size() > (qint64(1) << 30))
        return {};
    const QByteArray bytes = file.readAll();
    // 52 bytes is the size of the 32-bit ELF header, so the identification bytes read next exist.
    // The literal is split because "\x7fE" would take the E as another hex digit.
    if (bytes.size() < 52 || !bytes.startsWith("\x7f"
                                               "ELF"))
        return {};
    // Byte 4 is the class (1 for 32-bit, 2 for 64-bit) and byte 5 the byte order (1 little, 2
    // big). Other values are turned away just below.
    const bool wide = bytes[4] == 2;
    const bool little = bytes[5] == 1;
    if ((bytes[4] != 1 && bytes[4] != 2) || (bytes[5] != 1 && bytes[5] != 2))
        return {};
    const int word = wide ? 8 : 4;
    quint64 phoff = 0, phentsize = 0, phnum = 0;
    // Where the program header table starts, the size of one entry and their number, at the
    // offsets of each class. Entries smaller than the standard header are refused; larger ones are
    // accepted, since the loop steps by the file's own size.
    if (!ReadNumber(bytes, wide ? 32 : 28, word, little, &phoff) ||
        !ReadNumber(bytes, wide ? 54 : 42, 2, little, &phentsize) ||
        !ReadNumber(bytes, wide ? 56 : 44, 2, little, &phnum) || phentsize < quint64(wide ? 56 : 32))
        return {};
    QList<Segment> segments;
    for (quint64 i = 0; i < phnum; ++i) {
        const quint64 at = phoff + i * phentsize;
        Segment s{};
        // Elf64_Phdr: type, flags, offset, vaddr, paddr, filesz; Elf32_Phdr:
        // type, offset, vaddr, paddr, filesz.
        if (!ReadNumber(bytes, at, 4, little, &s.type) ||
            !ReadNumber(bytes, at + (wide ? 8 : 4), word, little, &s.offset) ||
            !ReadNumber(bytes, at + (wide ? 16 : 8), word, little, &s.vaddr) ||
            !ReadNumber(bytes, at + (wide ? 32 : 16), word, little, &s.filesz))
            return {};
        segments << s;
    }
    // DT_STRTAB holds an address in memory, while the names are read from the file. With a segment
    // at offset 0x1000, vaddr 0x401000 and filesz 0x500, address 0x401200 becomes offset 0x1200.
    // Addresses past filesz have no bytes in the file and are not found.
    const auto fileOffset = [&](quint64 vaddr, quint64* offset) {
        for (const Segment& s : segments)
            if (s.type == 1 /* PT_LOAD */ && vaddr >= s.vaddr && vaddr - s.vaddr < s.filesz) {
                *offset = s.offset + (vaddr - s.vaddr);
                return true;
            }
        return false;
    };
    // Offsets into the string table, resolved after the loop because DT_STRTAB and DT_STRSZ may
    // come after the DT_NEEDED entries.
    QList<quint64> needed;
    quint64 strtab = 0, strsz = 0;
    bool haveStrtab = false;
    for (const Segment& s : segments) {
        if (s.type != 2 /* PT_DYNAMIC */)
            continue;
        // Each entry is a tag and a value of one word each: 16 bytes in a 64-bit file, 8 in a
        // 32-bit one.
        for (quint64 at = s.offset; at + 2 * word <= s.offset + s.filesz; at += 2 * word) {
            quint64 tag = 0, value = 0;
            if (!ReadNumber(bytes, at, word, little, &tag) ||
                !ReadNumber(bytes, at + word, word, little, &value))
                return {};
            if (tag == 0 /* DT_NULL */)
                break;
            if (tag == 1 /* DT_NEEDED */)
                needed << value;
            else if (tag == 5 /* DT_STRTAB */)
                haveStrtab = fileOffset(value, &strtab);
            else if (tag == 10 /* DT_STRSZ */)
                strsz = value;
        }
    }
    // A program without a dynamic section ends here too, so an empty answer does not tell "needs
    // nothing" from "could not be read".
    if (!haveStrtab)
        return {};
    QStringList names;
    for (const quint64 name : needed) {
        // A bad offset costs this one name, not the whole list.
        if (name >= strsz || strtab + name >= quint64(bytes.size()))
            continue;
        const qsizetype start = qsizetype(strtab + name);
        // Without a closing NUL indexOf gives -1, so the test below drops an unterminated name as
        // well as an empty one.
        const qsizetype end = bytes.indexOf('\0', start);
        if (end > start)
            names << QString::fromUtf8(bytes.mid(start, end - start));
    }
    return names;
}

bool LibraryPresent(const QString& soname)
{
    // A name with a slash is a path and is not searched for: an absolute one must exist, a
    // relative one counts as absent, as does an empty name.
    if (soname.isEmpty() || soname.contains(QLatin1Char('/')))
        return soname.startsWith(QLatin1Char('/')) && QFileInfo::exists(soname);
    static QSet<QString> cached;
    static bool cacheRead = false;
    // Marked as read before the attempt, so a missing or slow ldconfig is not tried again on each
    // call; the folder search then decides alone.
    if (!cacheRead) {
        cacheRead = true;
        // The loader's own cache, as "ldconfig -p" lists it: "\tname (...) => path".
        QString ldconfig = QStandardPaths::findExecutable(QStringLiteral("ldconfig"));
        // The PATH of an ordinary user often lacks the sbin folders.
        if (ldconfig.isEmpty())
            ldconfig = QStandardPaths::findExecutable(QStringLiteral("ldconfig"),
                                                      {QStringLiteral("/sbin"), QStringLiteral("/usr/sbin")});
        if (!ldconfig.isEmpty()) {
            QProcess list;
            list.start(ldconfig, {QStringLiteral("-p")});
            if (list.waitForFinished(10000))
                for (const QByteArray& line : list.readAllStandardOutput().split('\n')) {
                    const QByteArray name = line.trimmed().split(' ').value(0);
                    if (!name.isEmpty())
                        cached.insert(QString::fromUtf8(name));
                }
        }
    }
    if (cached.contains(soname))
        return true;
    // Empty parts are skipped, since one would make the search look for "/" + soname in the root
    // folder.
    QStringList folders = qEnvironmentVariable("LD_LIBRARY_PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts);
    folders << QStringLiteral("/lib") << QStringLiteral("/usr/lib") << QStringLiteral("/usr/local/lib")
            << QStringLiteral("/lib64") << QStringLiteral("/usr/lib64");
    // The multiarch folders, such as /usr/lib/x86_64-linux-gnu.
    for (const QString& base : {QStringLiteral("/lib"), QStringLiteral("/usr/lib")})
        for (const QString& triplet : QDir(base).entryList({QStringLiteral("*-linux-gnu*")}, QDir::Dirs))
            folders << base + QLatin1Char('/') + triplet;
    for (const QString& folder : folders)
        if (QFileInfo::exists(folder + QLatin1Char('/') + soname))
            return true;
    return false;
}

QString DebianPackageFor(const QString& soname)
{
    // Debian names a library's package after its soname: the name without
    // "lib" and ".so", lower case, the version appended ("-" between two
    // digits): libQt6WebEngineCore.so.6 -> libqt6webenginecore6.
    static const QRegularExpression pattern(QStringLiteral("^lib(.+)\\.so\\.([0-9][0-9.]*)$"));
    // A name without a version after ".so." does not match and has no package here. The exceptions
    // below are reached only by names that match.
    const QRegularExpressionMatch match = pattern.match(soname);
    if (!match.hasMatch())
        return QString();
    // A few whose packages are named otherwise.
    if (soname == QLatin1String("libz.so.1"))
        return QStringLiteral("zlib1g");
    if (soname.startsWith(QLatin1String("libstdc++.so.")))
        return QStringLiteral("libstdc++6");
    if (soname.startsWith(QLatin1String("libc.so.")) || soname.startsWith(QLatin1String("libm.so.")))
        return QStringLiteral("libc6");
    if (soname.startsWith(QLatin1String("libgcc_s.so.")))
        return QStringLiteral("libgcc-s1");
    const QString name = match.captured(1).toLower();
    const QString version = match.captured(2);
    // libglib-2.0.so.0 gives the name "glib-2.0" and version "0"; two digits meet, so the result
    // is "libglib-2.0-0". The pattern captures at least one character, so back() has one to read.
    const bool digitMeetsDigit = name.back().isDigit();
    return QStringLiteral("lib") + name + (digitMeetsDigit ? QStringLiteral("-") : QString()) + version;
}

QString MissingLibrariesMessage(const QString& product, const QStringList& missing)
{
    QStringList packages;
    QStringList unknown;
    // Several libraries can share a package: libc.so.6 and libm.so.6 both give libc6, which the
    // command names once. `missing` should hold at least one name, as the first sentence is built
    // round it.
    for (const QString& soname : missing) {
        const QString package = DebianPackageFor(soname);
        if (package.isEmpty())
            unknown << soname;
        else if (!packages.contains(package))
            packages << package;
    }
    QString text = product + QStringLiteral(" cannot start on this system: it needs ") +
                   missing.join(QStringLiteral(", ")) + QStringLiteral(", which ") +
                   (missing.size() == 1 ? QStringLiteral("is") : QStringLiteral("are")) +
                   QStringLiteral(" not installed. Nothing was installed.");
    if (!packages.isEmpty())
        text += QStringLiteral("\n\nInstall ") +
                (packages.size() == 1 ? QStringLiteral("its package") : QStringLiteral("their packages")) +
                QStringLiteral(" with:\n\n    sudo apt install ") + packages.join(QLatin1Char(' '));
    if (!unknown.isEmpty())
        text += QStringLiteral("\n\nThe packages that hold ") + unknown.join(QStringLiteral(", ")) +
                QStringLiteral(" are named by \"apt-file search\".");
    return text + QStringLiteral("\n\nThen run Setup again.");
}

} // namespace setup
