/*
 * Keeps a write lock on one file per folder through a descriptor that stays open while the lock is
 * owned. Acquire locks the new folder's file on a second descriptor before Release closes the old
 * one, so Busy leaves an earlier lock in place, while Unavailable gives it up. IsHeld probes
 * through a short-lived descriptor of its own.
 */
#include "CollectionLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

QByteArray LockPath(const QString& folder)
{
    return QFile::encodeName(QDir(folder).filePath(QLatin1String(CollectionLock::kFileName)));
}

struct flock WholeFile(short type)
{
    // The braces also zero l_pid, which the F_OFD commands require.
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0; // to the end, whatever the file's length
    return lock;
}

int OpenLockFile(const QString& folder)
{
    int fd;
    do
        fd = ::open(LockPath(folder).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    while (fd < 0 && errno == EINTR);
    return fd;
}

} // namespace

CollectionLock::~CollectionLock()
{
    Release();
}

CollectionLock::Result CollectionLock::Acquire(const QString& folder)
{
    // Without this check, a second descriptor on the same file would conflict with our own lock
    // and give Busy.
    if (Owns() && SameFolder(folder, m_Folder))
        return Result::Owned;
    const int fd = OpenLockFile(folder);
    if (fd < 0) {
        Release();
        return Result::Unavailable;
    }
    struct flock lock = WholeFile(F_WRLCK);
    int done;
    do
        done = ::fcntl(fd, F_OFD_SETLK, &lock);
    while (done < 0 && errno == EINTR);
    if (done < 0) {
        // Saved first, since close may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (error == EAGAIN || error == EACCES)
            return Result::Busy;
        Release();
        return Result::Unavailable; // a file system without locks
    }
    Release();
    m_Fd = fd;
    m_Folder = folder;
    return Result::Owned;
}

void CollectionLock::Release()
{
    // Closing the only descriptor of the description ends its lock. The
    // file stays: removing it could let two programs lock two files.
    if (m_Fd >= 0)
        ::close(m_Fd);
    m_Fd = -1;
    m_Folder.clear();
}

bool CollectionLock::IsHeld(const QString& folder)
{
    // Opened without O_CREAT, so asking leaves no file behind; a missing file counts as not held.
    int fd;
    do
        fd = ::open(LockPath(folder).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    struct flock lock = WholeFile(F_WRLCK);
    // F_OFD_GETLK sets l_type to F_UNLCK when nothing conflicts.
    const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close(fd);
    return held;
}

bool CollectionLock::SameFolder(const QString& a, const QString& b)
{
    const QString first = QFileInfo(a).canonicalFilePath();
    const QString second = QFileInfo(b).canonicalFilePath();
    // A missing path has an empty canonical form, so it never equals an existing one; two missing
    // paths are compared as cleaned text.
    if (!first.isEmpty() || !second.isEmpty())
        return first == second;
    return QDir::cleanPath(a) == QDir::cleanPath(b);
}

} // namespace platform
