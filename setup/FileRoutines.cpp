#include "FileRoutines.h"

#include "ReplaceAtRestart.h"
#include "platform/DesktopEntry.h"
#include "platform/PeVersion.h"
#include "platform/System.h"
#include "platform/WindowsRestart.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool g_RestartNeeded = false;

constexpr int kBlocks = 50;

bool SameBytes(const QString& a, const QString& b)
{
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly) || fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        const QByteArray x = fa.read(1 << 20);
        if (x.isEmpty() || x != fb.read(x.size()))
            return false;
    }
    return true;
}

// Writes all of `bytes`; false with errno set when the system refused.
bool WriteAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

int Round32(double value)
{
    return int(std::nearbyint(value)); // half to even
}

bool IsImageFile(const QString& path)
{
    static const QStringList endings = {QStringLiteral(".png"), QStringLiteral(".svg"),
                                        QStringLiteral(".xpm"), QStringLiteral(".ico"),
                                        QStringLiteral(".jpg")};
    for (const QString& ending : endings)
        if (path.endsWith(ending, Qt::CaseInsensitive))
            return QFileInfo(path).isFile();
    return false;
}

QString WithoutTrailingSeparator(QString folder)
{
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    return folder;
}

} // namespace

bool RestartNeeded()
{
    return g_RestartNeeded;
}

void ResetRestartNeeded()
{
    g_RestartNeeded = false;
}

CopyResult CopyFileWithProgress(const QString& source, const QString& destination, int progressStart,
                                int progressEnd, ICopyProgress* progress)
{
    platform::YieldToEventLoop();
    const double step = double(std::int16_t(progressEnd - progressStart)) / kBlocks;

    const QFileInfo target(destination);
    if (target.exists()) {
        const QString version = GetFileVersionText(source);
        // Without a version the size says little: a rebuilt file often keeps
        // its size, so only equal bytes make it the same file.
        if (version == GetFileVersionText(destination) && QFileInfo(source).size() == target.size() &&
            (!version.isEmpty() || SameBytes(source, destination)))
            return CopyResult::Identical;
    }

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly) || !QFileInfo(source).isFile())
        return CopyResult::Failed;
    struct stat sourceStat {};
    if (::fstat(in.handle(), &sourceStat) != 0)
        return CopyResult::Failed;
    const int fd = ::open(QFile::encodeName(destination).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A running program cannot be opened for writing.
        if (errno != ETXTBSY)
            return CopyResult::Failed;
        in.close();
        if (!ReplaceFileAtRestart(source, destination))
            return CopyResult::Failed;
        g_RestartNeeded = true;
        return CopyResult::Deferred;
    }

    const qint64 length = in.size();
    const qint64 block = length / kBlocks;
    const qint64 rest = length - kBlocks * block;
    bool ok = true;
    for (int i = 0; i < kBlocks && ok; ++i) {
        if (progress) {
            progress->SetTotalProgress(progressStart + Round32(step * i));
            progress->SetFileProgress(i, kBlocks - 1);
        }
        if (block > 0) {
            const QByteArray bytes = in.read(block);
            ok = bytes.size() == block && WriteAll(fd, bytes);
        }
        platform::YieldToEventLoop();
    }
    if (ok && rest > 0) {
        const QByteArray bytes = in.read(rest);
        ok = bytes.size() == rest && WriteAll(fd, bytes);
        platform::YieldToEventLoop();
    }
    // An earlier, longer file loses its tail; the file takes the source's
    // permissions (a program stays runnable).
    ok = ok && ::ftruncate(fd, length) == 0 && ::fchmod(fd, sourceStat.st_mode & 07777) == 0;
    ok = ::close(fd) == 0 && ok;
    return ok ? CopyResult::Copied : CopyResult::Failed;
}

QString GetFileVersionText(const QString& path)
{
    const QString shortPath = GetShortPath(path);
    return shortPath.isEmpty() ? QString() : platform::PeFileVersionText(shortPath);
}

QString GetShortPath(const QString& path)
{
    if (const platform::IWindowsRestart* windows = platform::WindowsRestart())
        return windows->ShortPathName(path);
    return QFileInfo::exists(path) ? path : QString();
}

bool CreateFolderPath(const QString& path)
{
    if (QFileInfo(path).isDir())
        return true;
    // Every folder along the path, the root excepted, then the whole path.
    QDir dir;
    for (qsizetype at = path.indexOf(QLatin1Char('/'), 1); at > 0;
         at = path.indexOf(QLatin1Char('/'), at + 1)) {
        const QString folder = path.left(at);
        if (!QFileInfo(folder).isDir() && !dir.mkdir(folder) && !QFileInfo(folder).isDir())
            return false;
    }
    if (!path.endsWith(QLatin1Char('/')) && !dir.mkdir(path) && !QFileInfo(path).isDir())
        return false;
    return QFileInfo(path).isDir();
}

void DeleteFileQuietly(const QString& path)
{
    if (!QFileInfo(path).isDir())
        QFile::remove(path);
}

QString ShortcutFilePath(const QString& shortcutPath)
{
    const QString lower = shortcutPath.toLower();
    if (lower.endsWith(QLatin1String(".lnk")) || lower.endsWith(QLatin1String(".url")))
        return shortcutPath.chopped(4) + QStringLiteral(".desktop");
    return shortcutPath + QStringLiteral(".desktop");
}

bool MakeShortcut(const QString& shortcutPath, const QString& description, const QString& targetPath,
                  const QString& arguments, const QString& workingFolder, const QString& hotKey,
                  const QString& iconLocation, int windowStyle)
{
    using platform::DesktopStringValue;
    const QString file = ShortcutFilePath(shortcutPath);
    const bool link = shortcutPath.toLower().endsWith(QLatin1String(".url"));
    QList<QPair<QString, QString>> keys;
    keys.append({QStringLiteral("Type"), link ? QStringLiteral("Link") : QStringLiteral("Application")});
    keys.append({QStringLiteral("Name"), DesktopStringValue(QFileInfo(file).completeBaseName())});
    if (!description.isEmpty())
        keys.append({QStringLiteral("Comment"), DesktopStringValue(description)});
    if (link) {
        keys.append({QStringLiteral("URL"), DesktopStringValue(targetPath)});
    } else {
        const QFileInfo target(targetPath);
        // A program is started itself; a document through its default application.
        if (target.isFile() && target.isExecutable())
            keys.append({QStringLiteral("Exec"),
                         platform::DesktopExecLine(targetPath, QProcess::splitCommand(arguments))});
        else
            keys.append({QStringLiteral("Exec"),
                         platform::DesktopExecLine(QStringLiteral("xdg-open"), {targetPath})});
        if (!workingFolder.isEmpty())
            keys.append({QStringLiteral("Path"), DesktopStringValue(workingFolder)});
        keys.append({QStringLiteral("Terminal"), QStringLiteral("false")});
    }
    // "program,index" names an icon inside a program; only a picture file
    // can serve a desktop as an icon.
    const QString iconFile = iconLocation.section(QLatin1Char(','), 0, 0);
    if (IsImageFile(iconFile))
        keys.append({QStringLiteral("Icon"), DesktopStringValue(iconFile)});
    keys.append({QStringLiteral("X-Tarnwell-Target"), DesktopStringValue(targetPath)});
    keys.append({QStringLiteral("X-Tarnwell-Arguments"), DesktopStringValue(arguments)});
    keys.append({QStringLiteral("X-Tarnwell-IconLocation"), DesktopStringValue(iconLocation)});
    keys.append({QStringLiteral("X-Tarnwell-Hotkey"), DesktopStringValue(hotKey)});
    keys.append({QStringLiteral("X-Tarnwell-WindowStyle"), QString::number(windowStyle)});
    return platform::WriteDesktopEntry(file, keys);
}

QString GetSpecialFolder(int csidl)
{
    switch (csidl) {
    case 0:
        return WithoutTrailingSeparator(platform::SpecialFolder(platform::SpecialFolderId::Desktop));
    case 2:
        return WithoutTrailingSeparator(platform::SpecialFolder(platform::SpecialFolderId::Programs));
    case 38:
        return WithoutTrailingSeparator(platform::SpecialFolder(platform::SpecialFolderId::ProgramFiles));
    default:
        return QString();
    }
}

QString GetTempFolder()
{
    return platform::TempFolder();
}
