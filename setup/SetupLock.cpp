#include "SetupLock.h"

#include "platform/SingleInstance.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace setup {

namespace {

QString RuntimeFolder()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath();
    return folder;
}

} // namespace

// The name carries the product and the home folder (a test's private home
// never meets the user's Setup), hashed so any product name makes a file name.
SetupLock::SetupLock(const QString& product)
{
    const QByteArray key = (QDir::homePath() + QLatin1Char('\n') + product).toUtf8();
    m_Path = RuntimeFolder() + QStringLiteral("/Tarnwell-Setup-") +
             QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex().left(16)) +
             QStringLiteral(".lock");
}

SetupLock::~SetupLock()
{
    if (m_Fd >= 0)
        ::close(m_Fd); // drops the lock; the file stays for the next Setup
}

bool SetupLock::TryAcquire()
{
    if (m_Fd >= 0)
        return true;
    const int fd =
        ::open(QFile::encodeName(m_Path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return true; // no place for a lock: Setup runs without one rather than never

    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_Fd = fd;
    return true;
}

bool SetupLock::ProductRunning(const QString& product)
{
    // Taking the lock for a moment would tell too, but a Setup killed in
    // that moment would leave a lock file no one could take again.
    const platform::SingleInstanceLock lock(product);
    if (!QFileInfo::exists(lock.LockPath()))
        return false;
    QLockFile file(lock.LockPath());
    qint64 pid = 0;
    QString host, application;
    if (!file.getLockInfo(&pid, &host, &application) || pid <= 0)
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

QString SetupLock::BusyMessage(const QString& product)
{
    return QStringLiteral("Another Setup of ") + product +
           QStringLiteral(" is running. Please let it finish, then start Setup again.");
}

} // namespace setup
