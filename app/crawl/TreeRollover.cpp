#include "app/crawl/TreeRollover.h"

#include "app/crawl/CrawlEngine.h"
#include "app/library/TreeJournal.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

bool Transfer(const QString& from, const QString& to, const QString& pattern, Action action,
              RolloverResult& result)
{
    // QDir name filters ignore letter case unless told otherwise.
    const QStringList names = QDir(from).entryList({pattern}, QDir::Files | QDir::Hidden);
    bool all = true;
    for (const QString& name : names) {
        QString why;
        if (!TransferFile(from + name, to + QLatin1Char('/') + name, action, &why)) {
            Note(result, name, why);
            all = false;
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
    // The list goes first: without it the pictures would be parted from
    // the tree that names them.
    if (!Transfer(targetFolder, dated, QStringLiteral("Treeview.List"), Action::Move, result)) {
        QDir().rmdir(dated); // a later try makes a folder of its own; only an empty one goes
        return result;
    }
    result.treeMoved = true;
    // The pictures noted since the last save belong to the tree that goes.
    Transfer(targetFolder, dated, QLatin1String(TreeJournal::kFileName), Action::Move, result);
    Transfer(targetFolder, dated, QStringLiteral("*.List"), Action::Copy, result);
    Transfer(targetFolder, dated, QStringLiteral("*.gif"), Action::Move, result);
    Transfer(targetFolder, dated, QStringLiteral("*.jp*"), Action::Move, result);
    for (const QString& name : pictures) {
        if (!IsPictureFileName(name))
            continue;
        const QString source = targetFolder + name;
        // Gone already: moved by a pattern above, or removed by the user.
        if (!QFileInfo(source).isFile())
            continue;
        QString why;
        if (!TransferFile(source, dated + QLatin1Char('/') + name, Action::Move, &why))
            Note(result, name, why);
    }
    return result;
}

} // namespace crawl
