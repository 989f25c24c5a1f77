#include "SingleInstance.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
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

// How old a lock file that names no holder must be to be taken over.
constexpr int kHalfMadeLockSeconds = 10;

// The one request a second copy sends.
const QByteArray kShowRequest("show\n");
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
    if (m_Lock->tryLock(0))
        return true;
    // A copy killed between making the lock file and writing its process id
    // into it leaves a file that names no holder, which the lock never takes
    // over by itself. A copy writes its id at once, so such a file that is
    // some seconds old is no copy starting up.
    qint64 pid = 0;
    QString host, application;
    if (m_Lock->error() != QLockFile::LockFailedError || m_Lock->getLockInfo(&pid, &host, &application))
        return false;
    const QFileInfo file(m_Path);
    if (!file.exists() || file.lastModified().secsTo(QDateTime::currentDateTime()) < kHalfMadeLockSeconds)
        return false;
    return m_Lock->removeStaleLockFile() && m_Lock->tryLock(0);
}

QString SingleInstanceLock::ServerName() const
{
    QString name = m_Path;
    name.chop(int(qstrlen(".lock")));
    return name + QStringLiteral(".socket");
}

bool SingleInstanceLock::ListenForShowRequests(std::function<void()> showRequested, RequestHandler other)
{
    if (!m_Lock || !m_Lock->isLocked())
        return false;
    m_Server = std::make_unique<QLocalServer>();
    // Only this user may ask; a socket left by a killed holder is ours to replace,
    // since we hold the lock now.
    m_Server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(ServerName());
    if (!m_Server->listen(ServerName())) {
        m_Server.reset();
        return false;
    }
    QLocalServer* server = m_Server.get();
    QObject::connect(server, &QLocalServer::newConnection, server, [server, showRequested, other] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            auto read = [socket, showRequested, other] {
                // One request line; a peer that sends none, or one too long,
                // gets no answer.
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() > kMaxRequest)
                        socket->disconnectFromServer();
                    return;
                }
                QObject::disconnect(socket, &QLocalSocket::readyRead, nullptr, nullptr);
                const QByteArray line = socket->readLine(kMaxRequest + 1);
                if (line == kShowRequest) {
                    socket->disconnectFromServer();
                    if (showRequested)
                        showRequested();
                    return;
                }
                if (!other || !line.endsWith('\n')) {
                    socket->disconnectFromServer();
                    return;
                }
                other(line.chopped(1), socket);
            };
            QObject::connect(socket, &QLocalSocket::readyRead, socket, read);
            read(); // the request may have come with the connection
        }
    });
    return true;
}

std::unique_ptr<QLocalSocket> SingleInstanceLock::Connect(int timeoutMs) const
{
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(ServerName());
    if (!socket->waitForConnected(timeoutMs))
        return nullptr;
    return socket;
}

bool SingleInstanceLock::RequestShow(int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(ServerName());
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(kShowRequest);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The holder closes the connection once it has read the request.
    if (socket.state() == QLocalSocket::ConnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

} // namespace platform
