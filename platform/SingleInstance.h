#pragma once
// Keeps one running copy of a program per user: a lock file in the user's
// runtime folder. A lock left by a copy that was killed is taken over, since
// the lock records the holder's process id. The copy that holds the lock
// listens on a local socket beside it, so that a second start can ask it to
// show its window before the second copy ends.
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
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

    // The holder: from now on `showRequested` runs (on this thread, from the
    // event loop) whenever another copy asks for the window. False when the
    // socket cannot be opened; the lock still holds.
    bool ListenForShowRequests(std::function<void()> showRequested);
    // A copy that did not get the lock: asks the holder to show its window.
    // Waits at most `timeoutMs` for the request to be delivered; false when
    // no holder listens.
    bool RequestShow(int timeoutMs = 2000) const;
    // The local socket's name (a path in the runtime folder).
    QString ServerName() const;

private:
    QString m_Path;
    std::unique_ptr<QLockFile> m_Lock;
    std::unique_ptr<QLocalServer> m_Server;
};

} // namespace platform
