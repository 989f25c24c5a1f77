/*
 * Turns registry keys and values into text and back. ExportTree walks the store and writes a
 * header, a bracketed line for a key and a line for a value; ImportText reads the same form in two
 * passes, first turning the text into a list of steps, then carrying the steps out in one batch.
 * ExportLine and ParseValueLine are two sides of one format, as are Quote and Unquote, so a change
 * to one needs the matching change in the other. QueryLine stands apart: its output is not read
 * back here.
 */
#include "RegText.h"

#include <QtEndian>

namespace registry {

namespace {

// ImportText compares the whole first line with this text, so changing it makes existing exports
// unreadable.
const char* const kHeader = "Tarnwell Registry Export 1";

struct HiveNames {
    std::uint32_t hive;
    const char* shortName;
    const char* longName;
};
// ParseFullKey accepts both spellings, and HiveName writes the long one. A hive added here must
// also be known to RegistryStore::IsHive, or its keys parse but every store operation on them
// fails.
constexpr HiveNames kHiveNames[] = {
    {0x80000000u, "HKCR", "HKEY_CLASSES_ROOT"},   {0x80000001u, "HKCU", "HKEY_CURRENT_USER"},
    {0x80000002u, "HKLM", "HKEY_LOCAL_MACHINE"},  {0x80000003u, "HKU", "HKEY_USERS"},
    {0x80000005u, "HKCC", "HKEY_CURRENT_CONFIG"},
};

// Line breaks must be escaped because ImportText splits the text into lines before it looks at
// quotes. The backslash is doubled so that C:\new goes out as "C:\\new" and its \n is not read
// back as a line break.
QString Quote(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            out += c;
        }
    }
    return out + QLatin1Char('"');
}

// Reads a quoted text at `pos`; moves `pos` past it.
std::optional<QString> Unquote(const QString& line, qsizetype& pos)
{
    // `pos` must stand on the opening quote; on this failure it has not moved.
    if (pos >= line.size() || line[pos] != QLatin1Char('"'))
        return std::nullopt;
    QString out;
    for (++pos; pos < line.size(); ++pos) {
        const QChar c = line[pos];
        if (c == QLatin1Char('"')) {
            ++pos;
            return out;
        }
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        // A backslash as the last character has nothing to escape, so the text is refused.
        if (++pos >= line.size())
            return std::nullopt;
        switch (line[pos].unicode()) {
        case '\\':
            out += QLatin1Char('\\');
            break;
        case '"':
            out += QLatin1Char('"');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        // An escape that Quote does not write is refused, not passed through.
        default:
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// A text value is exported as quoted text only when its bytes come back the
// same from that text; other bytes (not in the locale's encoding) go out as hex.
bool IsPlainText(const RegValue& v)
{
    // The single zero byte must be the last one, since ParseValueLine appends exactly one. Empty
    // data goes out as hex too: as "" it would come back as one zero byte.
    if (v.type != REG_SZ || v.data.isEmpty() || !v.data.endsWith('\0') ||
        v.data.indexOf('\0') != v.data.size() - 1)
        return false;
    const QByteArray bytes = v.data.left(v.data.size() - 1);
    return QString::fromLocal8Bit(bytes).toLocal8Bit() == bytes;
}

QString ExportLine(const RegValue& v)
{
    // The default value is a bare @; a value really named @ is written in quotes, so the two stay
    // distinct.
    QString line = v.name.isEmpty() ? QStringLiteral("@") : Quote(v.name);
    line += QLatin1Char('=');
    if (IsPlainText(v))
        return line + Quote(QString::fromLocal8Bit(v.data.constData(), v.data.size() - 1));
    // The stored bytes 0a 00 00 00 become dword:0000000a. A number whose data is not four bytes
    // long goes out as hex below, which keeps its exact length.
    if (v.type == REG_DWORD && v.data.size() == 4)
        return line + QStringLiteral("dword:") +
               QStringLiteral("%1").arg(qFromLittleEndian<quint32>(v.data.constData()), 8, 16,
                                        QLatin1Char('0'));
    QStringList bytes;
    // The cast keeps bytes from 0x80 up from turning negative where char is signed. Type 3 with
    // the bytes 41 ff gives hex(3):41,ff.
    for (char b : v.data)
        bytes << QStringLiteral("%1").arg(quint8(b), 2, 16, QLatin1Char('0'));
    return line + QStringLiteral("hex(%1):").arg(v.type, 0, 16) + bytes.join(QLatin1Char(','));
}

std::optional<RegValue> ParseValueLine(const QString& line)
{
    RegValue v;
    qsizetype pos = 0;
    if (line.startsWith(QLatin1Char('@'))) {
        pos = 1;
    } else {
        const auto name = Unquote(line, pos);
        // A quoted empty name is refused: the default value is spelled only as @.
        if (!name || name->isEmpty())
            return std::nullopt;
        v.name = *name;
    }
    if (pos >= line.size() || line[pos] != QLatin1Char('='))
        return std::nullopt;
    const QString rest = line.mid(pos + 1);
    if (rest.startsWith(QLatin1Char('"'))) {
        qsizetype p = 0;
        const auto text = Unquote(rest, p);
        // Unquote leaves `p` after the closing quote, so anything that follows it on the line
        // makes the line invalid.
        if (!text || p != rest.size())
            return std::nullopt;
        v.type = REG_SZ;
        v.data = text->toLocal8Bit();
        v.data.append('\0');
        return v;
    }
    if (rest.startsWith(QLatin1String("dword:"))) {
        bool ok = false;
        const QString digits = rest.mid(6);
        const uint number = digits.toUInt(&ok, 16);
        if (!ok || digits.size() != 8)
            return std::nullopt;
        v.type = REG_DWORD;
        v.data.resize(4);
        qToLittleEndian<quint32>(number, v.data.data());
        return v;
    }
    if (rest.startsWith(QLatin1String("hex("))) {
        // In hex(7):41,00 the ")" is at 5, so the type is the one character from 4 and the bytes
        // begin at 7.
        const qsizetype close = rest.indexOf(QLatin1String("):"));
        bool ok = false;
        if (close < 0)
            return std::nullopt;
        v.type = rest.mid(4, close - 4).toUInt(&ok, 16);
        if (!ok)
            return std::nullopt;
        const QString bytes = rest.mid(close + 2);
        // Splitting an empty text would give one empty item, which fails the two-digit check; no
        // bytes at all is valid and means empty data.
        if (!bytes.isEmpty()) {
            for (const QString& b : bytes.split(QLatin1Char(','))) {
                const uint byte = b.toUInt(&ok, 16);
                if (!ok || b.size() != 2)
                    return std::nullopt;
                v.data.append(char(byte));
            }
        }
        return v;
    }
    return std::nullopt;
}

} // namespace

std::optional<FullKey> ParseFullKey(const QString& text)
{
    const qsizetype slash = text.indexOf(QLatin1Char('\\'));
    const QString hiveText = slash < 0 ? text : text.left(slash);
    for (const HiveNames& h : kHiveNames) {
        if (hiveText.compare(QLatin1String(h.shortName), Qt::CaseInsensitive) == 0 ||
            hiveText.compare(QLatin1String(h.longName), Qt::CaseInsensitive) == 0)
            return FullKey{h.hive, slash < 0 ? QString() : text.mid(slash + 1)};
    }
    return std::nullopt;
}

QString HiveName(std::uint32_t hive)
{
    for (const HiveNames& h : kHiveNames)
        if (h.hive == hive)
            return QLatin1String(h.longName);
    return QString();
}

// The number is shown unsigned, so ff ff ff ff reads 4294967295, while FullRegistry::GetRegValue
// gives -1 for it. Other types show their type number in decimal and their data as unseparated hex
// digits.
QString QueryLine(const RegValue& value)
{
    const QString name = value.name.isEmpty() ? QStringLiteral("*") : value.name;
    if (value.type == REG_SZ) {
        const qsizetype n = value.data.endsWith('\0') ? value.data.size() - 1 : value.data.size();
        return name + QStringLiteral("\tREG_SZ\t") + QString::fromLocal8Bit(value.data.constData(), n);
    }
    if (value.type == REG_DWORD && value.data.size() == 4)
        return name + QStringLiteral("\tREG_DWORD\t") +
               QString::number(qFromLittleEndian<quint32>(value.data.constData()));
    return name + QStringLiteral("\tREG_TYPE_%1\t").arg(value.type) + QString::fromLatin1(value.data.toHex());
}

// The depth limit matches the one ImportText enforces, so an export holds no key too deep to be
// read back.
bool ExportTree(RegistryStore& store, const FullKey& key, QTextStream& out, int* deeperLeftOut)
{
    // The header waits for the first key visited, so a missing key leaves `out` untouched.
    bool started = false;
    // Breadth first, parents before children, as import creates them; one
    // read of the store, so the export is one consistent state.
    const bool found = store.ForEachKey(
        key.hive, key.path, RegistryStore::kMaxDepth,
        [&](const QString& path, int, const QList<RegValue>& values) {
            if (!started) {
                out << kHeader << "\r\n";
                started = true;
            }
            out << "\r\n[" << HiveName(key.hive) << (path.isEmpty() ? QString() : QStringLiteral("\\") + path)
                << "]\r\n";
            for (const RegValue& v : values)
                out << ExportLine(v) << "\r\n";
        },
        deeperLeftOut);
    return found;
}

// Import merges: keys and values the text does not name stay as they are, and when a value occurs
// twice the later line wins.
bool ImportText(RegistryStore& store, const QString& text, QString* error)
{
    struct Step {
        FullKey key;
        std::optional<RegValue> value; // none: create the key
    };
    QList<Step> steps;
    // The key that value lines belong to, until the next key line.
    std::optional<FullKey> current;
    const QStringList lines = text.split(QLatin1Char('\n'));
    bool header = false;
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        // Both \r\n and plain \n line ends are accepted.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        auto fail = [&](const QString& why) {
            if (error)
                *error = QStringLiteral("line %1: %2").arg(n + 1).arg(why);
            return false;
        };
        // Skipped lines still count in the line number of an error, and may stand before the
        // header.
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (!header) {
            if (line != QLatin1String(kHeader))
                return fail(QStringLiteral("not a registry export (first line must be \"%1\")").arg(kHeader));
            header = true;
            continue;
        }
        if (line.startsWith(QLatin1Char('['))) {
            if (!line.endsWith(QLatin1Char(']')))
                return fail(QStringLiteral("a key line must end with \"]\""));
            current = ParseFullKey(line.mid(1, line.size() - 2));
            if (!current)
                return fail(QStringLiteral("unknown hive"));
            // Checked in this pass so that the error can name the line; the store itself would
            // only answer that the write failed.
            if (const QString fault = RegistryStore::KeyPathFault(current->path); !fault.isEmpty())
                return fail(fault);
            // The key gets a step of its own, so that a key without values is created too.
            steps.append({*current, std::nullopt});
            continue;
        }
        if (!current)
            return fail(QStringLiteral("a value before any key"));
        const auto value = ParseValueLine(line);
        if (!value)
            return fail(QStringLiteral("not a value line"));
        steps.append({*current, value});
    }
    // Reached without a header only when every line was blank or a comment.
    if (!header) {
        if (error)
            *error = QStringLiteral("empty file");
        return false;
    }
    // One transaction: every line is written, or none.
    QString failedKey;
    const bool written = store.Batch([&] {
        for (const Step& s : steps) {
            const bool ok = s.value ? store.SetValue(s.key.hive, s.key.path, *s.value)
                                    : bool(store.CreateKey(s.key.hive, s.key.path));
            if (!ok) {
                failedKey = HiveName(s.key.hive) + QLatin1Char('\\') + s.key.path;
                return false;
            }
        }
        return true;
    });
    // An empty `failedKey` means no step was refused: the batch could not begin or could not be
    // committed.
    if (!written && error)
        *error = failedKey.isEmpty()
                     ? QStringLiteral("cannot write to the registry; nothing was written")
                     : QStringLiteral("cannot write key %1; nothing was written").arg(failedKey);
    return written;
}

} // namespace registry
