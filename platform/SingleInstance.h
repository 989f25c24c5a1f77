#pragma once
// Keeps one running copy of a program per user: a lock file in the user's
// runtime folder. A lock left by a copy that was killed is taken over, since
// the lock records the holder's process id. The copy that holds the lock
// listens on a local socket beside it, so that a second start can ask it to
// show its window before the second copy ends, and other programs can open
// a conversation of their own with it (a request line, then what the
// holder answers).
#include <QString>

#include <functional>
#include <memory>

class QByteArray;
class QLocalServer;
class QLocalSocket;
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

    // A request line other than the show request (without its line end),
    // and the connection it came on; the handler answers on it and closes
    // it when done (the connection belongs to the server until then).
    using RequestHandler = std::function<void(const QByteArray& request, QLocalSocket* peer)>;

    // The holder: from now on `showRequested` runs (on this thread, from the
    // event loop) whenever another copy asks for the window, and `other`
    // for any other request line. False when the socket cannot be opened;
    // the lock still holds.
    bool ListenForShowRequests(std::function<void()> showRequested, RequestHandler other = {});
    // A copy that did not get the lock: asks the holder to show its window.
    // Waits at most `timeoutMs` for the request to be delivered; false when
    // no holder listens.
    bool RequestShow(int timeoutMs = 2000) const;
    // A connection to the holder, for a request of another program; null
    // when no holder answers within `timeoutMs`.
    std::unique_ptr<QLocalSocket> Connect(int timeoutMs = 2000) const;
    // The longest request line a holder reads.
    static constexpr int kMaxRequest = 8192;
    // The local socket's name (a path in the runtime folder).
    QString ServerName() const;

private:
    QString m_Path;
    std::unique_ptr<QLockFile> m_Lock;
    std::unique_ptr<QLocalServer> m_Server;
};

} // namespace platform
