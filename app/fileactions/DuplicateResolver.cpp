#include "DuplicateResolver.h"

#include "app/library/ImageTree.h"
#include "platform/Prompt.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

using library::ImageTree;

namespace fileactions {

bool SameContents(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (fa.size() != fb.size() || !fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 16) != fb.read(1 << 16))
            return false;
    }
    return true;
}

DuplicateResolver::DuplicateResolver(ImageTree& tree, IComparisonView& view, QObject* parent)
    : QObject(parent), m_Tree(tree), m_View(view)
{
}

int DuplicateResolver::ShowViewer(QString& NewFilename, const QString& Filename)
{
    const QFileInfo existing(NewFilename), incoming(Filename);
    if (!existing.isFile() || !incoming.exists() || incoming.isDir())
        return Overwrite;
    // Files of equal length were once taken for the same picture; two
    // different pictures of one size must not be overwritten unasked, so
    // only equal bytes count as a duplicate.
    if (existing.size() == incoming.size() && SameContents(NewFilename, Filename)) {
        if (m_TotalDups < 32767)
            ++m_TotalDups;
        Q_EMIT DuplicatesChanged(QStringLiteral("Duplicate Files = ") + QString::number(m_TotalDups));
        platform::Prompt().Beep();
        return Overwrite;
    }
    const QString answer = m_View.Ask(NewFilename, Filename);
    if (answer == QLatin1String("Yes"))
        return Overwrite;
    if (answer != QLatin1String("Rename"))
        return Skip; // "No", or the window closed without an answer: nothing is overwritten

    const qsizetype slash = NewFilename.lastIndexOf(QLatin1Char('/'));
    const QString folder = NewFilename.left(slash + 1);
    const QString name = NewFilename.mid(slash + 1);
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("MMddHHmmss"));
    QString renamed = stamp + name;
    // A second rename of the same name within one second gets a number, so
    // it never replaces the first.
    for (int n = 2; QFile::exists(folder + renamed); ++n)
        renamed = stamp + QLatin1Char('-') + QString::number(n) + name;
    NewFilename = folder + renamed;
    if (m_Tree.Find(name))
        m_Tree.RenamePicture(name, renamed);
    return Renamed;
}

} // namespace fileactions
