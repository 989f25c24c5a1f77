#include "ReplaceAtRestart.h"

#include "FileRoutines.h"
#include "platform/Prompt.h"
#include "platform/System.h"
#include "platform/WholeFile.h"
#include "platform/WindowsRestart.h"
#include "registry/FullRegistry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace setup {

using FullRegistry::HKEY_CURRENT_USER;

namespace {

// Written beside the destination and renamed into place: the busy file itself
// is never opened for writing.
bool ReplaceNatively(const QString& source, const QString& destination)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    platform::WholeFileWriter out(destination);
    // A new file takes the source's permissions, so a program stays runnable.
    struct stat sourceStat {};
    if (::fstat(in.handle(), &sourceStat) != 0)
        return false;
    out.SetNewFileMode(sourceStat.st_mode & 07777);
    if (!out.Open())
        return false;
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFile::NoError)
            return false;
        if (!out.Write(chunk))
            return false;
    }
    return out.Commit();
}

bool IsNtFamily(const platform::IWindowsRestart& windows)
{
    return windows.Environment(QStringLiteral("OS")) == QLatin1String("Windows_NT");
}

// Appends one "[Rename]" line to WinInit.ini, creating the file with the
// section when there is none. An existing file is kept whole, however long,
// up to a NUL that would end it for the system.
bool AppendInitLine(const QString& initFile, const QByteArray& line)
{
    QByteArray content;
    if (QFileInfo::exists(initFile)) {
        QFile old(initFile);
        if (!old.open(QIODevice::ReadOnly))
            return false;
        content = old.readAll();
        const qsizetype nul = content.indexOf('\0');
        if (nul >= 0)
            content.truncate(nul);
        if (!content.endsWith("\r\n"))
            content += "\r\n";
    } else {
        content = "[Rename]\r\n";
    }
    content += line + "\r\n";
    return platform::WriteWholeFile(initFile, content);
}

bool ReplaceAtWindowsRestart(platform::IWindowsRestart& windows, const QString& source,
                             const QString& destination)
{
    const QString shortSource = GetShortPath(source);
    const QString shortDestination = destination.isEmpty() ? QString() : GetShortPath(destination);

    if (IsNtFamily(windows)) {
        if (shortSource.isEmpty())
            return false;
        return windows.MoveFileEx(shortSource, destination,
                                  platform::MOVEFILE_REPLACE_EXISTING |
                                      platform::MOVEFILE_DELAY_UNTIL_REBOOT);
    }

    // The 95 family leaves the file under its short name; the fix-up at the
    // next logon gives it back its long one.
    if (destination != shortDestination) {
        const QString list = FullRegistry::GetRegValue(HKEY_CURRENT_USER, RestartText::RenameListKey,
                                                       RestartText::RenameListValue, QString());
        FullRegistry::SetRegValue(HKEY_CURRENT_USER, RestartText::RenameListKey, RestartText::RenameListValue,
                                  list + QLatin1Char('|') + shortDestination + QLatin1Char('=') +
                                      destination);
        FullRegistry::SetRegValue(HKEY_CURRENT_USER, RestartText::RunKey, RestartText::RunValue,
                                  RestartFixUpCommand());
    }
    const QString initFile =
        windows.Environment(QStringLiteral("WinDir")) + QLatin1Char('/') + RestartText::InitFileName;
    const QString target = shortDestination.isEmpty() ? QStringLiteral("NUL") : shortDestination;
    return AppendInitLine(initFile, (target + QLatin1Char('=') + shortSource).toLocal8Bit());
}

// A copy that replaces whatever `to` held.
bool CopyOver(const QString& from, const QString& to)
{
    if (!QFileInfo(from).isFile())
        return false;
    QFile::remove(to);
    return QFile::copy(from, to);
}

} // namespace

bool ReplaceFileAtRestart(const QString& source, const QString& destination)
{
    if (platform::IWindowsRestart* windows = platform::WindowsRestart())
        return ReplaceAtWindowsRestart(*windows, source, destination);
    if (destination.isEmpty())
        return false;
    return ReplaceNatively(source, destination);
}

QString RestartFixUpCommand()
{
    return QLatin1Char('"') + platform::ProgramFolder() + QStringLiteral("Setup.exe\" /Rename");
}

bool RunRestartFixUp()
{
    const platform::IWindowsRestart* windows = platform::WindowsRestart();
    const QString scratch = (windows ? windows->CurrentFolder() : QDir::currentPath()) + QLatin1Char('/') +
                            RestartText::ScratchFileName;
    const QString list = FullRegistry::GetRegValue(HKEY_CURRENT_USER, RestartText::RenameListKey,
                                                   RestartText::RenameListValue, QString());
    bool ok = true;
    if (!list.isEmpty()) {
        for (const QString& item : list.split(QLatin1Char('|'))) {
            const qsizetype equals = item.indexOf(QLatin1Char('='));
            if (equals <= 0)
                continue; // the empty part before the first "|"
            const QString shortName = item.left(equals);
            const QString longName = item.mid(equals + 1);
            // Only a file that is safely in the scratch copy may be deleted:
            // a missing short name would otherwise cost the long one.
            if (!CopyOver(shortName, scratch))
                continue;
            DeleteFileQuietly(shortName);
            DeleteFileQuietly(longName);
            if (!CopyOver(scratch, longName)) {
                // The scratch copy is all that is left of the file: it stays,
                // and no later item may use the scratch name over it.
                platform::MsgBox(QStringLiteral("The file ") + QDir::toNativeSeparators(longName) +
                                     QStringLiteral(" could not be written; its new contents are kept in ") +
                                     QDir::toNativeSeparators(scratch) + QStringLiteral("."),
                                 QStringLiteral("Setup"));
                ok = false;
                break;
            }
            DeleteFileQuietly(scratch);
        }
    }
    FullRegistry::DeleteRegEntry(HKEY_CURRENT_USER, RestartText::RenameListKey, RestartText::RenameListValue);
    FullRegistry::DeleteRegEntry(HKEY_CURRENT_USER, RestartText::RunKey, RestartText::RunValue);
    return ok;
}

} // namespace setup
