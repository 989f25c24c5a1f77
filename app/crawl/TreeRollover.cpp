#include "app/crawl/TreeRollover.h"

#include "app/crawl/CrawlEngine.h"
#include "app/library/TreeJournal.h"
#include "platform/System.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>

using library::TreeJournal;

namespace crawl {

namespace {

enum class Action { Move, Copy };

// A move is a rename; across volumes, a whole copy followed by the removal
// of the source once the copy is known to be complete.
bool TransferFile(const QString& source, const QString& target, Action action, QString* error)
{
    if (action == Action::Move) {
        // One system call where the file system can rename without replacing.
        if (::renameat2(AT_FDCWD, QFile::encodeName(source).constData(), AT_FDCWD,
                        QFile::encodeName(target).constData(), RENAME_NOREPLACE) == 0)
            return true;
        if ((errno == EINVAL || errno == ENOSYS) && QFile::rename(source, target))
            return true;
    }
    if (!CopyWholeFile(source, target, error))
        return false;
    if (action == Action::Move && !QFile::remove(source)) {
        *error = QStringLiteral("copied, but the original could not be removed");
        return false;
    }
    return true;
}

void Note(RolloverResult& result, const QString& name, const QString& why)
{
    result.failures << name + QStringLiteral(": ") + why;
}

// The names of the folder's files and links to files, hidden ones too, in
// the folder's own order (renames in that order are a little faster).
QStringList ListFiles(const QString& folder)
{
    return platform::FolderEntryNames(
        folder, [](const char*) { return true; }, true);
}

// The patterns of the rollover, as a folder's name filter matches them
// (letter case ignored).
bool IsTreeListName(const QString& name) // "Treeview.List"
{
    return name.compare(QLatin1String("Treeview.List"), Qt::CaseInsensitive) == 0;
}
bool IsListName(const QString& name) // "*.List"
{
    return name.endsWith(QLatin1String(".List"), Qt::CaseInsensitive);
}
bool IsOldPictureName(const QString& name) // "*.gif" and "*.jp*"
{
    return name.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive) ||
           name.contains(QLatin1String(".jp"), Qt::CaseInsensitive);
}

// A picture node's text names a file directly inside the target folder, and
// never one of the files the folder's tree and link lists live in.
bool IsPictureFileName(const QString& name)
{
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(QLatin1Char('/')))
        return false;
    return !CrawlEngine::IsOwnFileName(name) && !name.endsWith(QLatin1String(".List"), Qt::CaseInsensitive);
}

} // namespace

bool CopyWholeFile(const QString& source, const QString& target, QString* error)
{
    QString ignored;
    QString& why = error ? *error : ignored;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        why = in.errorString();
        return false;
    }
    // Appenders hold the lock exclusively for each line they add.
    const int fd = in.handle();
    while (::flock(fd, LOCK_SH) != 0 && errno == EINTR) {
    }
    const qint64 expected = in.size();
    platform::WholeFileWriter out(target);
    if (!out.Open()) {
        why = out.ErrorString();
        return false;
    }
    constexpr qint64 Piece = 1 << 20;
    qint64 copied = 0;
    QByteArray buffer(Piece, Qt::Uninitialized);
    for (;;) {
        const qint64 got = in.read(buffer.data(), Piece);
        if (got < 0) {
            why = in.errorString();
            out.Discard();
            return false;
        }
        if (got == 0)
            break;
        if (!out.Write(buffer.constData(), got)) {
            why = out.ErrorString();
            return false;
        }
        copied += got;
    }
    ::flock(fd, LOCK_UN);
    if (copied != expected) {
        why = QStringLiteral("read %1 of %2 bytes").arg(copied).arg(expected);
        out.Discard();
        return false;
    }
    if (!out.Commit()) {
        why = out.ErrorString();
        return false;
    }
    return true;
}

FolderRollover::FolderRollover(QString targetFolder, QString stamp, QStringList pictures)
    : m_Folder(std::move(targetFolder)), m_Stamp(std::move(stamp)), m_Pictures(std::move(pictures))
{
}

bool FolderRollover::TakeTree()
{
    // Leaving may be asked from another thread once this is stored.
    const auto listed = qScopeGuard([this] { m_Listed.store(true, std::memory_order_release); });
    const QString dated = m_Folder + m_Stamp;
    m_Result.datedFolder = dated;
    if (!QDir().mkpath(dated)) {
        Note(m_Result, m_Stamp, QStringLiteral("the folder could not be created"));
        return false;
    }
    const QStringList files = ListFiles(m_Folder);
    // The list goes first: without it the pictures would be parted from
    // the tree that names them.
    for (const QString& name : files) {
        if (!IsTreeListName(name))
            continue;
        QString why;
        if (!TransferFile(m_Folder + name, dated + QLatin1Char('/') + name, Action::Move, &why)) {
            Note(m_Result, name, why);
            QDir().rmdir(dated); // a later try makes a folder of its own; only an empty one goes
            return false;
        }
    }
    m_Result.treeMoved = true;
    m_TreeTaken = true;
    // The pictures noted since the last save belong to the tree that goes.
    const QLatin1String journal(TreeJournal::kFileName);
    for (const QString& name : files) {
        if (name.compare(journal, Qt::CaseInsensitive) != 0)
            continue;
        QString why;
        if (!TransferFile(m_Folder + name, dated + QLatin1Char('/') + name, Action::Move, &why))
            Note(m_Result, name, why);
    }
    // The list files are copied; the pictures the old patterns take and
    // those the tree's nodes name are moved, each file once.
    QSet<QString> nodes;
    nodes.reserve(m_Pictures.size());
    for (const QString& name : std::as_const(m_Pictures))
        if (IsPictureFileName(name))
            nodes.insert(name);
    m_Pictures.clear();
    for (const QString& name : files) {
        if (IsTreeListName(name) || name.compare(journal, Qt::CaseInsensitive) == 0)
            continue;
        if (IsListName(name)) {
            m_Copies << name;
        } else if (IsOldPictureName(name) || nodes.contains(name)) {
            m_Place.insert(name, m_Moves.size());
            m_Moves << name;
        }
    }
    return true;
}

void FolderRollover::MoveFiles()
{
    if (!m_TreeTaken)
        return;
    const QString dated = m_Result.datedFolder + QLatin1Char('/');
    for (const QString& name : std::as_const(m_Copies)) {
        QString why;
        if (!TransferFile(m_Folder + name, dated + name, Action::Copy, &why))
            Note(m_Result, name, why);
    }
    for (qsizetype i = 0; i < m_Moves.size(); ++i) {
        const QString& name = m_Moves.at(i);
        QString why;
        // Gone already (removed by the user meanwhile): nothing to say.
        if (!TransferFile(m_Folder + name, dated + name, Action::Move, &why) &&
            QFile::exists(m_Folder + name))
            Note(m_Result, name, why);
        m_Done.store(i + 1, std::memory_order_release);
    }
}

bool FolderRollover::Leaving(const QString& name) const
{
    // Until the list is made, every file may be on its way.
    if (!m_Listed.load(std::memory_order_acquire))
        return true;
    const auto place = m_Place.constFind(name);
    return place != m_Place.cend() && *place >= m_Done.load(std::memory_order_acquire);
}

RolloverResult RollOverTargetFolder(const QString& targetFolder, const QString& stamp,
                                    const QStringList& pictures)
{
    FolderRollover rollover(targetFolder, stamp, pictures);
    if (rollover.TakeTree())
        rollover.MoveFiles();
    return rollover.Result();
}

} // namespace crawl
