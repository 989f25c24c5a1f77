/*
 * Deletes a file, an empty folder or a whole tree below a base folder without following symbolic
 * links below that base. The three public functions share one path: OpenHolder walks down from the
 * base and hands back the open parent folder and the last name, then the entry's kind is checked
 * and unlinkat removes it relative to that parent. Working on open folders instead of path texts
 * means that a parent swapped for a link midway cannot redirect the deletion. `error` may be null
 * and is set only where a failed system call is reported.
 */
#include "SafeRemove.h"

#include "InstallRecord.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace setup {

namespace {

// An open folder, closed when it goes.
class Folder {
public:
    // Takes ownership of `fd`; -1 means no folder.
    explicit Folder(int fd = -1) : m_Fd(fd) {}
    ~Folder()
    {
        if (m_Fd >= 0)
            ::close(m_Fd);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    // The source is set to -1, so that the descriptor is closed once.
    Folder(Folder&& other) noexcept : m_Fd(other.m_Fd) { other.m_Fd = -1; }
    Folder& operator=(Folder&& other) noexcept
    {
        // The old descriptor goes to `other` and is closed by its destructor. In OpenHolder this
        // closes each parent once its child is open.
        std::swap(m_Fd, other.m_Fd);
        return *this;
    }
    int Fd() const { return m_Fd; }
    bool IsOpen() const { return m_Fd >= 0; }

private:
    int m_Fd;
};

// The folder that holds `path`, opened from `base` down without following a
// link below `base`; `name` receives the last part of `path`. The base
// itself may be reached through links above it: where it lives is the
// user's choice.
RemoveOutcome OpenHolder(const QString& base, const QString& path, Folder* holder, QByteArray* name,
                         int* error)
{
    const QString b = QDir::cleanPath(base);
    const QString p = QDir::cleanPath(path);
    // The base itself is not removed through these functions, nor is a path outside it.
    if (p == b || !LiesIn(b, p))
        return RemoveOutcome::Kept;
    // For base "/opt/app" and path "/opt/app/lib/x" the first 9 characters are cut, leaving "lib"
    // and "x". For the root only its slash is cut.
    const QStringList parts = p.mid(b == QLatin1String("/") ? 1 : b.size() + 1).split(QLatin1Char('/'));
    Folder folder(::open(QFile::encodeName(b).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.IsOpen()) {
        if (error)
            *error = errno;
        return errno == ENOENT ? RemoveOutcome::Missing : RemoveOutcome::InLink;
    }
    // Stops before the last part, which is to be removed, not entered. A path directly in the base
    // skips the loop.
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        Folder next(::openat(folder.Fd(), QFile::encodeName(parts[i]).constData(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.IsOpen()) {
            if (error)
                *error = errno;
            // O_NOFOLLOW with O_DIRECTORY makes a link fail to open. Failures other than ENOENT
            // share the answer InLink; the errno in `error` tells them apart.
            return errno == ENOENT ? RemoveOutcome::Missing : RemoveOutcome::InLink;
        }
        folder = std::move(next);
    }
    *name = QFile::encodeName(parts.last());
    *holder = std::move(folder);
    // Here Removed means only that the holder is open; callers go on with this value and return
    // the others as they are.
    return RemoveOutcome::Removed;
}

// Empties the open folder `fd` of everything in it, links as links.
bool EmptyFolder(int fd)
{
    // fdopendir takes over its descriptor and closedir closes it, so it gets a duplicate and `fd`
    // stays usable for the calls below.
    const int listing = ::dup(fd);
    if (listing < 0)
        return false;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return false;
    }
    // The names are gathered first, so that deleting does not change the folder while readdir goes
    // through it.
    QList<QByteArray> names;
    while (dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names << name;
    }
    ::closedir(dir);
    bool all = true;
    for (const QByteArray& name : names) {
        struct stat info {};
        if (::fstatat(fd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            Folder inner(::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            // Depth first, because AT_REMOVEDIR takes only an empty folder. A failure is noted and
            // the loop goes on with the remaining names.
            if (!inner.IsOpen() || !EmptyFolder(inner.Fd()) ||
                ::unlinkat(fd, name.constData(), AT_REMOVEDIR) != 0)
                all = false;
        } else if (::unlinkat(fd, name.constData(), 0) != 0) {
            all = false;
        }
    }
    return all;
}

} // namespace

RemoveOutcome RemoveFileBelow(const QString& base, const QString& path, int* error)
{
    Folder holder;
    QByteArray name;
    const RemoveOutcome opened = OpenHolder(base, path, &holder, &name, error);
    if (opened != RemoveOutcome::Removed)
        return opened;
    struct stat info {};
    if (::fstatat(holder.Fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return RemoveOutcome::Missing;
    if (S_ISDIR(info.st_mode))
        return RemoveOutcome::Kept;
    // Without AT_REMOVEDIR this removes a link itself and leaves its target alone.
    if (::unlinkat(holder.Fd(), name.constData(), 0) == 0)
        return RemoveOutcome::Removed;
    if (error)
        *error = errno;
    return errno == ENOENT ? RemoveOutcome::Missing : RemoveOutcome::Failed;
}

RemoveOutcome RemoveEmptyFolderBelow(const QString& base, const QString& path, int* error)
{
    Folder holder;
    QByteArray name;
    const RemoveOutcome opened = OpenHolder(base, path, &holder, &name, error);
    if (opened != RemoveOutcome::Removed)
        return opened;
    struct stat info {};
    if (::fstatat(holder.Fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return RemoveOutcome::Missing;
    if (!S_ISDIR(info.st_mode))
        return RemoveOutcome::Kept; // a link (or a file) where the folder was
    if (::unlinkat(holder.Fd(), name.constData(), AT_REMOVEDIR) == 0)
        return RemoveOutcome::Removed;
    if (error)
        *error = errno;
    if (errno == ENOENT)
        return RemoveOutcome::Missing;
    // A folder that still holds something is Kept, not Failed; POSIX allows either errno for it.
    return errno == ENOTEMPTY || errno == EEXIST ? RemoveOutcome::Kept : RemoveOutcome::Failed;
}

RemoveOutcome RemoveTreeBelow(const QString& base, const QString& path, int* error)
{
    Folder holder;
    QByteArray name;
    const RemoveOutcome opened = OpenHolder(base, path, &holder, &name, error);
    if (opened != RemoveOutcome::Removed)
        return opened;
    struct stat info {};
    if (::fstatat(holder.Fd(), name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return RemoveOutcome::Missing;
    if (!S_ISDIR(info.st_mode))
        return RemoveOutcome::Kept;
    Folder tree(::openat(holder.Fd(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // Open, empty, remove: the first step that fails ends the chain. After Failed the tree may
    // already be partly emptied.
    if (!tree.IsOpen() || !EmptyFolder(tree.Fd()) ||
        ::unlinkat(holder.Fd(), name.constData(), AT_REMOVEDIR) != 0) {
        if (error)
            *error = errno;
        return RemoveOutcome::Failed;
    }
    return RemoveOutcome::Removed;
}

} // namespace setup
