#include "SingleInstance.h"

#include <QDir>
#include <QLockFile>

namespace platform {

namespace {
QString RuntimeFolder()
{
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath();
    return folder;
}
} // namespace

// The lock's name carries the home folder, so that a test with a private HOME
// never collides with a copy the user is running.
SingleInstanceLock::SingleInstanceLock(const QString& programName)
    : m_Path(RuntimeFolder() + QLatin1Char('/') + programName + QLatin1Char('-') +
             QString::number(qHash(QDir::homePath()), 16) + QStringLiteral(".lock"))
{
}

SingleInstanceLock::~SingleInstanceLock() = default;

bool SingleInstanceLock::TryAcquire()
{
    if (m_Lock && m_Lock->isLocked())
        return true;
    m_Lock = std::make_unique<QLockFile>(m_Path);
    m_Lock->setStaleLockTime(0); // stale only when the holder is gone
    return m_Lock->tryLock(0);
}

} // namespace platform
