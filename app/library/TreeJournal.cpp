/*
 * Keeps a journal of pictures and their pages, one line of three tab-separated fields each, and
 * adds them to a tree when it is read back. Append() writes through an appender that stays open
 * between calls, while FoldInto() reads the file and leaves it in place. Mark() belongs before the
 * tree list is written and DropThrough() after it, so that only lines up to the mark go.
 * DropThrough() and Remove() both close the appender first, and the next Append() opens a new one.
 */
#include "TreeJournal.h"

#include "ImageTree.h"

#include <QFile>
#include <QFileInfo>

namespace library {

namespace {

QString Escape(QString field)
{
    // The percent sign goes first: replaced last, it would turn the %09 of an escaped tab into
    // %2509, which reads back as the text %09.
    field.replace(QLatin1Char('%'), QLatin1String("%25"));
    field.replace(QLatin1Char('\t'), QLatin1String("%09"));
    field.replace(QLatin1Char('\r'), QLatin1String("%0D"));
    field.replace(QLatin1Char('\n'), QLatin1String("%0A"));
    return field;
}

QString Unescape(const QString& field)
{
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A percent sign without two characters after it, or with a code Escape() does not write,
        // is kept: %41 stays %41.
        if (field[i] == QLatin1Char('%') && i + 2 < field.size()) {
            const QStringView code = QStringView(field).mid(i + 1, 2);
            if (code == u"25" || code == u"09" || code == u"0D" || code == u"0A") {
                out += QChar(code.toString().toUShort(nullptr, 16));
                // Skipping the code keeps the result from being decoded again: %2509 becomes %09,
                // not a tab.
                i += 2;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

} // namespace

TreeJournal::TreeJournal(std::function<QString()> targetFolder) : m_TargetFolder(std::move(targetFolder)) {}

QString TreeJournal::Path() const
{
    return m_TargetFolder() + QLatin1String(kFileName);
}

QByteArray TreeJournal::Line(const QString& picture, const QString& pageKey, const QString& pageText)
{
    return (Escape(picture) + QLatin1Char('\t') + Escape(pageKey) + QLatin1Char('\t') + Escape(pageText))
               .toUtf8() +
           "\r\n";
}

bool TreeJournal::ParseLine(const QByteArray& line, QString& picture, QString& pageKey, QString& pageText)
{
    QByteArray bytes = line;
    while (bytes.endsWith('\n') || bytes.endsWith('\r'))
        bytes.chop(1);
    // Tabs inside a field are escaped, so a line from Line() splits into exactly three. The page
    // key and text may be empty, the picture may not.
    const QList<QByteArray> fields = bytes.split('\t');
    if (fields.size() != 3 || fields[0].isEmpty())
        return false;
    picture = Unescape(QString::fromUtf8(fields[0]));
    pageKey = Unescape(QString::fromUtf8(fields[1]));
    pageText = Unescape(QString::fromUtf8(fields[2]));
    return true;
}

bool TreeJournal::Append(const QString& picture, const QString& pageKey, const QString& pageText)
{
    // One open file for a crawl's pictures, not one per picture; a changed
    // target folder has a journal of its own.
    const QString path = Path();
    if (!m_File || m_File->Path() != path)
        m_File = std::make_unique<platform::LineAppender>(path);
    return m_File->Append(Line(picture, pageKey, pageText));
}

platform::JournalMark TreeJournal::Mark() const
{
    return platform::MarkJournal(Path());
}

void TreeJournal::DropThrough(platform::JournalMark mark)
{
    m_File.reset();
    // Pictures noted while the tree list was written stay.
    platform::DropLinesThrough(Path(), mark);
}

int TreeJournal::FoldInto(ImageTree& tree) const
{
    QFile file(Path());
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    // Picture names are joined straight onto this below, so it has to end in a separator.
    const QString folder = m_TargetFolder();
    int added = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine();
        if (!line.endsWith('\n'))
            break; // a line cut short by a kill mid-write
        QString picture, pageKey, pageText;
        if (!ParseLine(line, picture, pageKey, pageText) || picture.contains(QLatin1Char('/')) ||
            !QFileInfo(folder + picture).isFile())
            continue; // only a file directly in the target folder is a picture of the tree
        // The journal's page text is used only when the tree has no page for the key.
        if (!tree.Find(pageKey))
            tree.AddPage(pageKey, pageText);
        if (tree.AddSharedPicture(pageKey, picture))
            ++added;
    }
    return added;
}

void TreeJournal::Remove()
{
    m_File.reset();
    QFile::remove(Path());
}

} // namespace library
