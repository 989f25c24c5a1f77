/*
 * Turns programs and key lists into desktop-entry text and reads them back. An Exec value passes
 * through two layers: QuoteExecArgument quotes each part, then DesktopStringValue escapes the
 * joined line. Reading undoes them in reverse order, ReadDesktopEntry removing the string layer
 * and SplitDesktopExec the quoting, so SplitDesktopExec must not be given the raw text of the
 * file. WriteDesktopEntry does no escaping of its own, which leaves that to its callers.
 */
#include "DesktopEntry.h"

#include "platform/WholeFile.h"

#include <QFile>

namespace platform {

namespace {

// One Exec argument in double quotes; inside them the desktop-entry rules
// escape '"', '`', '$' and '\' with a backslash, and a literal '%' is doubled
// so that it is no field code.
QString QuoteExecArgument(const QString& argument)
{
    QString quoted = QStringLiteral("\"");
    for (QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\');
        if (c == QLatin1Char('%'))
            quoted += QLatin1Char('%');
        quoted += c;
    }
    return quoted + QLatin1Char('"');
}

QString UnescapeString(const QString& value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\') || i + 1 == value.size()) {
            out += c;
            continue;
        }
        const QChar next = value[++i];
        switch (next.unicode()) {
        case 's':
            out += QLatin1Char(' ');
            break;
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        default:
            // An unknown escape loses its backslash; this is also how a doubled backslash becomes
            // one.
            out += next;
        }
    }
    return out;
}

} // namespace

QString DesktopStringValue(const QString& value)
{
    QString out;
    for (QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        default:
            out += c;
        }
    }
    // ReadDesktopEntry trims values before unescaping, so a leading space survives only as \s. One
    // is enough: the backslash then stands first and shields any spaces after it.
    if (out.startsWith(QLatin1Char(' ')))
        out.replace(0, 1, QStringLiteral("\\s"));
    return out;
}

QString DesktopExecLine(const QString& program, const QStringList& arguments)
{
    QStringList parts{QuoteExecArgument(program)};
    for (const QString& argument : arguments)
        parts << QuoteExecArgument(argument);
    // The argument a$b is quoted as "a\$b" here, and the string layer then doubles the backslash,
    // giving "a\\$b" in the file.
    return DesktopStringValue(parts.join(QLatin1Char(' ')));
}

bool WriteDesktopEntry(const QString& path, const QList<QPair<QString, QString>>& keys)
{
    QByteArray text = "[Desktop Entry]\n";
    for (const auto& [key, value] : keys)
        text += key.toUtf8() + '=' + value.toUtf8() + '\n';
    // Executable from the start: there is no moment at which the entry is
    // in place but not yet trusted.
    WholeFileWriter file(path);
    file.SetNewFileMode(0755);
    if (!file.Open() || !file.Write(text) || !file.Commit())
        return false;
    QFile::setPermissions(path, QFile::permissions(path) | QFile::ExeOwner | QFile::ExeUser);
    return true;
}

QList<QPair<QString, QString>> ReadDesktopEntry(const QString& path)
{
    QList<QPair<QString, QString>> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return keys;
    bool inGroup = false;
    for (const QByteArray& raw : file.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            // Each group header sets this anew, so keys of other groups are skipped wherever they
            // stand.
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // The test on equals drops lines without '=' or with nothing before it. Only the first '='
        // splits, so a value may hold more.
        if (!inGroup || line.startsWith(QLatin1Char('#')) || equals <= 0)
            continue;
        keys.append({line.left(equals).trimmed(), UnescapeString(line.mid(equals + 1).trimmed())});
    }
    return keys;
}

QStringList SplitDesktopExec(const QString& exec)
{
    QStringList parts;
    QString current;
    bool quoted = false;
    // Remembers that a quoted part was opened, so that an empty argument written as "" still
    // counts; runs of spaces add nothing.
    bool any = false;
    for (qsizetype i = 0; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (quoted) {
            if (c == QLatin1Char('\\') && i + 1 < exec.size()) {
                current += exec[++i];
            } else if (c == QLatin1Char('"')) {
                quoted = false;
            } else if (c == QLatin1Char('%') && i + 1 < exec.size() && exec[i + 1] == QLatin1Char('%')) {
                // Only the doubled percent sign is reduced; a single one stays, so 50%% reads as
                // 50% while %f is unchanged.
                current += c;
                ++i;
            } else {
                current += c;
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
            any = true;
        } else if (c == QLatin1Char(' ')) {
            if (any || !current.isEmpty())
                parts << current;
            current.clear();
            any = false;
        } else {
            current += c;
        }
    }
    if (any || !current.isEmpty())
        parts << current;
    return parts;
}

} // namespace platform
