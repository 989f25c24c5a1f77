#pragma once
// Keeps one running copy of a program per user: a lock file in the user's
// runtime folder. A lock left by a copy that was killed is taken over, since
// the lock records the holder's process id.
#include <QString>
#include <memory>

class QLockFile;

namespace platform {

class SingleInstanceLock {
public:
    explicit SingleInstanceLock(const QString& programName);
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this process now holds the lock (no other copy runs).
    bool TryAcquire();
    QString LockPath() const { return m_Path; }

private:
    QString m_Path;
    std::unique_ptr<QLockFile> m_Lock;
};

} // namespace platform
