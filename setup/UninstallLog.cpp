#include "UninstallLog.h"

#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>

namespace setup {

namespace {

const QByteArray kTempStep = QByteArrayLiteral(".tmp\\..\\");
const QByteArray kDriveRoot = QByteArrayLiteral(":\\");

// The text from `from` up to and including the third character after the
// first "." at or after it; empty when there is no ".".
QByteArray CutName(const QByteArray& text, qsizetype from)
{
    const qsizetype dot = text.indexOf('.', from);
    if (dot < 0)
        return QByteArray();
    return text.mid(from, dot + 4 - from);
}

} // namespace

QString InstalledFolders::ForKind(const QString& kind) const
{
    if (kind == QLatin1String("SYSTEM"))
        return system;
    if (kind == QLatin1String("LOCAL"))
        return local;
    if (kind == QLatin1String("LOCALHELP"))
        return localHelp;
    if (kind == QLatin1String("START"))
        return start;
    return QString();
}

QByteArray FixUninstallLog(const QByteArray& log, const QList<SetupFileEntry>& files,
                           const InstalledFolders& folders)
{
    QByteArray text = log;
    qsizetype from = 0;
    for (qsizetype p = text.indexOf(kTempStep, from); p >= 0; p = text.indexOf(kTempStep, from)) {
        from = p + 1;
        const QByteArray name = CutName(text, p + kTempStep.size());
        const qsizetype drive = text.lastIndexOf(kDriveRoot, p) - 1;
        if (name.isEmpty() || drive < 0)
            continue;
        for (const SetupFileEntry& entry : files) {
            const QByteArray folder = folders.ForKind(entry.kind).toLocal8Bit();
            if (folder.isEmpty())
                continue;
            const QByteArray fileName = entry.fileName.toLocal8Bit();
            if (CutName(fileName, 0) != name)
                continue;
            text.replace(drive, p + kTempStep.size() - drive, folder);
            // Go on after the inserted folder, so none of its text is searched.
            from = drive + folder.size();
            break;
        }
    }
    return text;
}

void FixUninstallLogs(const QString& folder, const QList<SetupFileEntry>& files,
                      const InstalledFolders& folders)
{
    const QDir dir(folder);
    const QStringList logs =
        dir.entryList({QStringLiteral("unins???.dat")}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : logs) {
        QFile in(dir.filePath(name));
        if (!in.open(QIODevice::ReadOnly))
            continue;
        const QByteArray fixed = FixUninstallLog(in.readAll(), files, folders);
        in.close();
        // Replaced whole: a failed write leaves the old log, not half of a new one.
        platform::WriteWholeFile(dir.filePath(name), fixed);
    }
}

} // namespace setup
