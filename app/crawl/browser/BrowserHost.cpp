/*
 * Turns a block of header text into name and value pairs, kept in the order written, with repeated
 * names as separate entries.
 */
#include "app/crawl/browser/BrowserHost.h"

#include <QRegularExpression>

namespace crawl {

HeaderList ParseHeaderBlock(const QString& headers)
{
    HeaderList list;
    const QStringList lines = headers.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")));
    for (const QString& line : lines) {
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLatin1();
        if (name.isEmpty())
            continue;
        list.append({name, line.mid(colon + 1).trimmed().toUtf8()});
    }
    return list;
}

} // namespace crawl
