/*
 * Answers questions about folders, volumes and folder entries, mostly through Qt and in places
 * through plain POSIX calls where file identity or entry types are needed. The folder functions
 * store nothing between calls and build on a few helpers that clean the text and settle its
 * trailing separator. The one piece of state is the yield depth, raised while queued events run so
 * that their handlers can tell they interrupt other work. Trouble is reported by the returned
 * value: an empty list, -1 or false.
 */
#include "System.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>

#include <dirent.h>
#include <sys/stat.h>

namespace platform {

namespace {

QString EnvFolder(const char* name, const QString& fallbackUnderHome)
{
    const QString value = qEnvironmentVariable(name);
    // A relative value counts as unset, since its meaning would change with the current folder.
    // "/srv/data/" comes back as "/srv/data", while "data" leads to the fallback under the home
    // folder.
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallbackUnderHome);
}

} // namespace

QString WithSeparator(const QString& folder)
{
    QString cleaned = QDir::cleanPath(folder);
    // Cleaning strips a trailing separator except from the root, so "/a/" gets one back here and
    // "/" does not become "//".
    if (!cleaned.endsWith(QLatin1Char('/')))
        cleaned += QLatin1Char('/');
    return cleaned;
}

namespace {
int g_YieldDepth = 0;
} // namespace

void YieldToEventLoop()
{
    if (!QCoreApplication::instance())
        return;
    // A depth and not a flag, because a handler may yield again: the inner call takes it from 2
    // back to 1, and the outer yield is still reported.
    ++g_YieldDepth;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    --g_YieldDepth;
}

bool YieldingToEventLoop()
{
    return g_YieldDepth > 0;
}

QString ProgramFolder()
{
    if (QCoreApplication::instance())
        return WithSeparator(QCoreApplication::applicationDirPath());
    return WithSeparator(QDir::currentPath());
}

QString TempFolder()
{
    return WithSeparator(QDir::tempPath());
}

QString DataHome()
{
    return EnvFolder("XDG_DATA_HOME", QStringLiteral(".local/share"));
}

QString ConfigHome()
{
    return EnvFolder("XDG_CONFIG_HOME", QStringLiteral(".config"));
}

QString CacheHome()
{
    return EnvFolder("XDG_CACHE_HOME", QStringLiteral(".cache"));
}

QString SpecialFolder(SpecialFolderId id)
{
    switch (id) {
    case SpecialFolderId::Desktop: {
        // QStandardPaths reads user-dirs.dirs under XDG_CONFIG_HOME, as the desktop does.
        const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        return WithSeparator(desktop.isEmpty() ? QDir::homePath() + QStringLiteral("/Desktop") : desktop);
    }
    case SpecialFolderId::Programs:
        return WithSeparator(DataHome() + QStringLiteral("/applications"));
    case SpecialFolderId::ProgramFiles:
        return WithSeparator(QDir::homePath() + QStringLiteral("/.local/opt"));
    }
    return QString();
}

QString SystemFolder()
{
    return WithSeparator(QDir::homePath() + QStringLiteral("/.local/lib"));
}

std::int64_t FreeDiskSpace(const QString& path)
{
    QFileInfo info(path);
    // Walk up to the nearest folder that exists: a folder still to be created
    // lies on the volume of its first existing parent.
    QString probe = info.absoluteFilePath();
    // With only /data present, /data/new/sub is probed as /data/new/sub, /data/new and then /data,
    // whose volume is measured. The root is its own parent, which ends the walk even if nothing
    // was found.
    while (!probe.isEmpty() && !QFileInfo::exists(probe)) {
        const QString parent = QFileInfo(probe).absolutePath();
        if (parent == probe)
            break;
        probe = parent;
    }
    QStorageInfo storage(probe);
    if (!storage.isValid() || !storage.isReady())
        return -1;
    return storage.bytesAvailable();
}

QStringList Volumes()
{
    QStringList result;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        if (!v.isValid() || !v.isReady() || v.isReadOnly())
            continue;
        const QByteArray fs = v.fileSystemType();
        // These are kernel interfaces shown as file systems, with no room for files. Types not
        // named here, tmpfs among them, pass if they are writable.
        if (fs == "proc" || fs == "sysfs" || fs == "devtmpfs" || fs == "cgroup2" || fs == "devpts" ||
            fs == "mqueue" || fs == "securityfs" || fs == "pstore" || fs == "bpf" || fs == "debugfs" ||
            fs == "tracefs" || fs == "fusectl" || fs == "configfs")
            continue;
        result << v.rootPath();
    }
    return result;
}

bool SameFolder(const QString& a, const QString& b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    struct stat sa {
    }, sb{};
    // stat follows links, so a link to a folder matches the folder itself. A path that leads to a
    // file counts as no folder.
    const bool hasA = ::stat(QFile::encodeName(a).constData(), &sa) == 0 && S_ISDIR(sa.st_mode);
    const bool hasB = ::stat(QFile::encodeName(b).constData(), &sb) == 0 && S_ISDIR(sb.st_mode);
    if (hasA && hasB)
        return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    // One exists as a folder and the other does not, so they differ; comparing texts is left for
    // the case where neither exists.
    if (hasA || hasB)
        return false;
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

bool StartProgram(const QString& program, const QStringList& arguments, const QString& workingFolder)
{
    return QProcess::startDetached(program, arguments, workingFolder);
}

QStringList FolderEntryNames(const QString& folder, bool (*keep)(const char* name), bool filesOnly)
{
    QStringList names;
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return names;
    const int dirFd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        if (!keep(name))
            continue;
        if (filesOnly) {
            bool file = entry->d_type == DT_REG;
            // The folder read often gives the type at no extra cost. Only a link, or a file system
            // that reports no type, needs a stat; flag 0 makes it follow the link, so a dangling
            // link fails and is skipped. The name is resolved against the open folder, so no full
            // path is built.
            if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
                struct stat info {};
                file = ::fstatat(dirFd, name, &info, 0) == 0 && S_ISREG(info.st_mode);
            }
            if (!file)
                continue;
        }
        names << QFile::decodeName(name);
    }
    ::closedir(dir);
    return names;
}

} // namespace platform
