#include "app/crawl/TreeRollover.h"

#include "app/library/TreeJournal.h"

#include <QDir>
#include <QFile>

namespace crawl {

namespace {

enum class Action { Move, Copy };

void Transfer(const QString& from, const QString& to, const QString& pattern, Action action)
{
    // QDir name filters ignore letter case unless told otherwise.
    const QStringList names = QDir(from).entryList({pattern}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QString source = from + name;
        const QString target = to + QLatin1Char('/') + name;
        if (action == Action::Move) {
            if (!QFile::rename(source, target) && QFile::copy(source, target))
                QFile::remove(source); // another volume: copy, then remove
        } else {
            QFile::copy(source, target);
        }
    }
}

} // namespace

bool RollOverTargetFolder(const QString& targetFolder, const QString& stamp)
{
    const QString dated = targetFolder + stamp;
    if (!QDir().mkpath(dated))
        return false;
    Transfer(targetFolder, dated, QStringLiteral("Treeview.List"), Action::Move);
    // The pictures noted since the last save belong to the tree that goes.
    Transfer(targetFolder, dated, QLatin1String(TreeJournal::kFileName), Action::Move);
    Transfer(targetFolder, dated, QStringLiteral("*.List"), Action::Copy);
    Transfer(targetFolder, dated, QStringLiteral("*.gif"), Action::Move);
    Transfer(targetFolder, dated, QStringLiteral("*.jp*"), Action::Move);
    return true;
}

} // namespace crawl
