#include "app/crawl/TreeRollover.h"

#include "app/crawl/CrawlEngine.h"
#include "app/library/TreeJournal.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

using library::TreeJournal;

namespace crawl {

namespace {

enum class Action { Move, Copy };

// A move is a rename; across volumes, a whole copy followed by the removal
// of the source once the copy is known to be complete.
bool TransferFile(const QString& source, const QString& target, Action action, QString* error)
{
    if (action == Action::Move && QFile::rename(source, target))
        return true;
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

// The folder's files, listed once: each name leaves the list when its
// file has been moved away.
class FolderFiles {
public:
    explicit FolderFiles(const QString& folder)
    {
        for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
            m_Names.insert(name, true);
    }
    bool Has(const QString& name) const { return m_Names.value(name); }
    void Gone(const QString& name) { m_Names[name] = false; }
    // The names still here that match a wildcard pattern the way a folder's
    // name filter does (letter case ignored), sorted by name.
    QStringList Matching(const QString& pattern) const
    {
        const QRegularExpression filter(QRegularExpression::wildcardToRegularExpression(pattern),
                                        QRegularExpression::CaseInsensitiveOption);
        QStringList names;
        for (auto it = m_Names.begin(); it != m_Names.end(); ++it)
            if (it.value() && filter.match(it.key()).hasMatch())
                names << it.key();
        return names;
    }

private:
    QMap<QString, bool> m_Names;
};

bool Transfer(FolderFiles& files, const QString& from, const QString& to, const QString& pattern,
              Action action, RolloverResult& result)
{
    bool all = true;
    for (const QString& name : files.Matching(pattern)) {
        QString why;
        if (!TransferFile(from + name, to + QLatin1Char('/') + name, action, &why)) {
            Note(result, name, why);
            all = false;
        } else if (action == Action::Move) {
            files.Gone(name);
        }
    }
    return all;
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

RolloverResult RollOverTargetFolder(const QString& targetFolder, const QString& stamp,
                                    const QStringList& pictures)
{
    RolloverResult result;
    const QString dated = targetFolder + stamp;
    result.datedFolder = dated;
    if (!QDir().mkpath(dated)) {
        Note(result, stamp, QStringLiteral("the folder could not be created"));
        return result;
    }
    FolderFiles files(targetFolder);
    // The list goes first: without it the pictures would be parted from
    // the tree that names them.
    if (!Transfer(files, targetFolder, dated, QStringLiteral("Treeview.List"), Action::Move, result)) {
        QDir().rmdir(dated); // a later try makes a folder of its own; only an empty one goes
        return result;
    }
    result.treeMoved = true;
    // The pictures noted since the last save belong to the tree that goes.
    Transfer(files, targetFolder, dated, QLatin1String(TreeJournal::kFileName), Action::Move, result);
    Transfer(files, targetFolder, dated, QStringLiteral("*.List"), Action::Copy, result);
    Transfer(files, targetFolder, dated, QStringLiteral("*.gif"), Action::Move, result);
    Transfer(files, targetFolder, dated, QStringLiteral("*.jp*"), Action::Move, result);
    QSet<QString> tried;
    for (const QString& name : pictures) {
        // Gone already (moved by a pattern above, removed by the user), or
        // named by a second node: tried once.
        if (!IsPictureFileName(name) || !files.Has(name) || tried.contains(name))
            continue;
        tried.insert(name);
        QString why;
        if (TransferFile(targetFolder + name, dated + QLatin1Char('/') + name, Action::Move, &why))
            files.Gone(name);
        else
            Note(result, name, why);
    }
    return result;
}

} // namespace crawl
