/*
 * Answers HTTP or HTTPS requests on the loopback address from a table of handlers keyed by request
 * target. Accept gives each connection a buffer, Read cuts complete requests out of it and logs
 * them, and Answer looks up the response and writes it in the manner its delivery asks for. The
 * socket property "occupied" ties the last two together: while it is set, Read parses nothing
 * further on that connection. All of it is driven by signals, so an event loop must turn in the
 * thread that owns the site.
 */
#include "TestSite.h"

#include <QHostAddress>
#include <QPointer>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <utility>

namespace testsupport {

// The target without its query: "/list?page=2" gives "/list", and a target without a question mark
// comes back whole.
QString SiteRequest::Path() const
{
    const qsizetype question = target.indexOf('?');
    return QString::fromUtf8(question < 0 ? target : target.left(question));
}

// Names compare without regard to case and the first match wins. An absent header and one with an
// empty value both give an empty array; HasHeader tells them apart.
QByteArray SiteRequest::Header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return QByteArray();
}

bool SiteRequest::HasHeader(const QByteArray& name) const
{
    for (const auto& header : headers)
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Port 0 lets the system pick a free port, so sites running side by side do not collide. Port and
// Url report the one that was picked.
TestSite::TestSite(QObject* parent) : QObject(parent), m_Server(new QTcpServer(this))
{
    m_Clock.start();
    connect(m_Server, &QTcpServer::newConnection, this, &TestSite::Accept);
    m_Server->listen(QHostAddress::LocalHost, 0);
}

TestSite::TestSite(const QSslCertificate& certificate, const QSslKey& key, QObject* parent)
    : QObject(parent), m_Secure(true)
{
    m_Clock.start();
    auto* server = new QSslServer(this);
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setLocalCertificate(certificate);
    configuration.setPrivateKey(key);
    configuration.setPeerVerifyMode(QSslSocket::VerifyNone); // clients show no certificate
    server->setSslConfiguration(configuration);
    // A connection is counted when its handshake starts and handed over
    // once it is encrypted; one whose handshake fails never reaches Accept.
    connect(server, &QSslServer::startedEncryptionHandshake, this, [this] { ++m_Connections; });
    connect(server, &QTcpServer::pendingConnectionAvailable, this, &TestSite::Accept);
    m_Server = server;
    m_Server->listen(QHostAddress::LocalHost, 0);
}

TestSite::~TestSite()
{
    // Work on a copy of the keys and cut the signals first: abort emits disconnected, whose
    // handler would otherwise change m_Buffers while the site is being taken down.
    const auto sockets = m_Buffers.keys();
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        socket->abort();
    }
}

bool TestSite::IsListening() const
{
    return m_Server->isListening();
}

quint16 TestSite::Port() const
{
    return m_Server->serverPort();
}

QString TestSite::Url(const QString& path) const
{
    // All three values are filled in by one arg call, so a "%20" inside the path is not taken for
    // a place marker.
    return QStringLiteral("%1://127.0.0.1:%2%3")
        .arg(m_Secure ? QStringLiteral("https") : QStringLiteral("http"), QString::number(Port()), path);
}

void TestSite::Serve(const QString& target, const SiteResponse& response)
{
    // The handler keeps its own copy of the response, so changing the caller's object later has no
    // effect on what is served.
    m_Handlers.insert(target, [response](const SiteRequest&) { return response; });
}

void TestSite::Handle(const QString& target, Handler handler)
{
    m_Handlers.insert(target, std::move(handler));
}

void TestSite::Page(const QString& target, const QByteArray& html, const SiteHeaders& headers)
{
    SiteResponse response;
    response.body = html;
    response.headers = headers;
    Serve(target, response);
}

void TestSite::File(const QString& target, const QByteArray& bytes, const QByteArray& contentType,
                    const SiteHeaders& headers)
{
    SiteResponse response;
    response.body = bytes;
    response.contentType = contentType;
    response.headers = headers;
    Serve(target, response);
}

void TestSite::Redirect(const QString& target, const QString& location, int status)
{
    SiteResponse response;
    response.status = status;
    response.headers = {{"Location", location.toUtf8()}};
    response.body = "<html><body>Moved</body></html>";
    Serve(target, response);
}

void TestSite::Status(const QString& target, int status, const QByteArray& body)
{
    SiteResponse response;
    response.status = status;
    response.body = body;
    Serve(target, response);
}

void TestSite::Drop(const QString& target)
{
    SiteResponse response;
    response.delivery = SiteResponse::Delivery::Drop;
    Serve(target, response);
}

void TestSite::Hang(const QString& target)
{
    SiteResponse response;
    response.delivery = SiteResponse::Delivery::Hang;
    Serve(target, response);
}

void TestSite::Stall(const QString& target, const QByteArray& body, int bytesBeforeSilence,
                     const QByteArray& contentType)
{
    SiteResponse response;
    response.body = body;
    response.contentType = contentType;
    response.delivery = SiteResponse::Delivery::Stall;
    response.stallAfter = bytesBeforeSilence;
    Serve(target, response);
}

void TestSite::Trickle(const QString& target, const QByteArray& body, int chunkSize, int intervalMs,
                       const QByteArray& contentType)
{
    SiteResponse response;
    response.body = body;
    response.contentType = contentType;
    response.delivery = SiteResponse::Delivery::Trickle;
    // A chunk size of zero would never move the sending position forward, and the answer would
    // never end.
    response.chunkSize = std::max(1, chunkSize);
    response.intervalMs = intervalMs;
    Serve(target, response);
}

void TestSite::Endless(const QString& target, const QByteArray& piece, SiteResponse::Framing framing,
                       const QByteArray& contentType)
{
    SiteResponse response;
    // The piece must not be empty: as a chunk it would have size zero, which ends a chunked body,
    // and unframed it would never fill the batch that Answer builds.
    response.body = piece.isEmpty() ? QByteArray(" ") : piece;
    response.contentType = contentType;
    response.delivery = SiteResponse::Delivery::Endless;
    // A body without an end has no length to announce, so Length framing turns into Chunked.
    response.framing = framing == SiteResponse::Framing::Length ? SiteResponse::Framing::Chunked : framing;
    Serve(target, response);
}

void TestSite::Throttle(const QString& target, int status, const QByteArray& retryAfter, int times,
                        const SiteResponse& then)
{
    // The count is shared because the lambda captures by value and is const. With times 2, the
    // first two requests get the busy answer and the third gets `then`; with 0, `then` comes at
    // once.
    auto left = std::make_shared<int>(times);
    Handle(target, [=](const SiteRequest&) {
        if (*left <= 0)
            return then;
        --*left;
        SiteResponse busy;
        busy.status = status;
        busy.body = "<html><body>Busy</body></html>";
        if (!retryAfter.isEmpty())
            busy.headers = {{"Retry-After", retryAfter}};
        return busy;
    });
}

QList<SiteRequest> TestSite::RequestsFor(const QString& path) const
{
    QList<SiteRequest> found;
    // A bare path finds its requests whatever their query, while "/list?page=2" finds only
    // requests with exactly that target.
    for (const SiteRequest& request : m_Requests)
        if (request.Path() == path || QString::fromUtf8(request.target) == path)
            found.append(request);
    return found;
}

QByteArray TestSite::ReasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 308:
        return "Permanent Redirect";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    // Codes not listed, such as 304, still get a well-formed status line; clients act on the
    // number.
    default:
        return "Status";
    }
}

void TestSite::CloseConnections()
{
    // The disconnected handler removes entries from m_Buffers, so the loop runs over a copy of the
    // keys. Unlike abort, disconnectFromHost lets data already written go out first.
    const auto sockets = m_Buffers.keys();
    for (QTcpSocket* socket : sockets)
        socket->disconnectFromHost();
}

void TestSite::Accept()
{
    // One signal can stand for several waiting connections, so the queue is emptied each time.
    while (QTcpSocket* socket = m_Server->nextPendingConnection()) {
        // Secure connections were already counted when their handshake started.
        if (!m_Secure)
            ++m_Connections;
        // Head and body go out as separate writes; without this a client's
        // delayed acknowledgement holds every answer back by some 40 ms.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Besides holding partial requests, this entry is how CloseConnections and the destructor
        // find the open sockets.
        m_Buffers.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { Read(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_Buffers.remove(socket);
            socket->deleteLater();
        });
        // A request that came with the end of the handshake was decrypted
        // before anyone listened for it.
        if (socket->bytesAvailable() > 0)
            Read(socket);
    }
}

// Called whenever bytes arrive, and by ReleaseHeld for those already buffered. A request may come
// in several parts or several requests in one, so incomplete input stays in the buffer until the
// next call.
void TestSite::Read(QTcpSocket* socket)
{
    // A connection busy with a stalled or trickling answer takes nothing more.
    if (socket->property("occupied").toBool()) {
        socket->readAll();
        return;
    }
    QByteArray& buffer = m_Buffers[socket];
    buffer += socket->readAll();
    // Persistent connections: every complete request in the buffer is answered in turn.
    while (!socket->property("occupied").toBool()) {
        const qsizetype headEnd = buffer.indexOf("\r\n\r\n");
        if (headEnd < 0)
            return;
        SiteRequest request;
        // Splitting at the line feed leaves a carriage return on each line, which trimmed removes.
        // The value calls give empty strings for a malformed request line instead of reading out
        // of range.
        const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
        const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
        request.method = requestLine.value(0);
        request.target = requestLine.value(1);
        qsizetype contentLength = 0;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            // Lines without a colon, or with nothing before it, are no headers and are skipped.
            if (colon <= 0)
                continue;
            request.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
            if (request.headers.last().first.compare("Content-Length", Qt::CaseInsensitive) == 0)
                contentLength = request.headers.last().second.toLongLong();
        }
        // The 4 is the blank line that ends the head. With headEnd 60 and a Content-Length of 10,
        // the request takes 74 bytes; anything past that belongs to the next one and stays in the
        // buffer.
        if (buffer.size() < headEnd + 4 + contentLength)
            return; // the body is still on its way
        request.body = buffer.mid(headEnd + 4, contentLength);
        buffer.remove(0, headEnd + 4 + contentLength);
        request.receivedMs = m_Clock.elapsed();
        // Logged and announced before it is answered, so held, dropped and hanging requests show
        // up in the log as well.
        m_Requests.append(request);
        Q_EMIT RequestReceived(request);
        // False means the connection is closing or occupied, so no further request may be taken
        // from it now.
        if (!Answer(socket, request))
            return;
    }
}

SiteResponse TestSite::ResponseFor(const SiteRequest& request)
{
    // The full target is tried before the bare path, so a handler for "/list?page=2" takes
    // precedence over one for "/list", which serves the other queries.
    auto handler = m_Handlers.constFind(QString::fromUtf8(request.target));
    if (handler == m_Handlers.constEnd())
        handler = m_Handlers.constFind(request.Path());
    if (handler != m_Handlers.constEnd())
        return (*handler)(request);
    SiteResponse missing;
    missing.status = 404;
    missing.body = "<html><head><title>Not Found</title></head><body>Not Found</body></html>";
    return missing;
}

void TestSite::Hold(const QString& target)
{
    if (!m_Held.contains(target))
        m_Held.append(target);
}

void TestSite::ReleaseHeld()
{
    // The holds must go before the answers: Answer checks m_Held again and would put every request
    // straight back. The waiting list is emptied up front, so requests held anew during the loop
    // wait for the next release.
    m_Held.clear();
    for (const auto& [socket, request] : std::exchange(m_Waiting, {})) {
        if (!socket)
            continue;
        socket->setProperty("occupied", false);
        if (Answer(socket, request))
            Read(socket); // whatever came behind it
    }
}

// Returns true only when the answer is fully written and the connection can take another request.
// False covers a request put on hold, a connection closed or closing, and an answer still under
// way.
bool TestSite::Answer(QTcpSocket* socket, const SiteRequest& request)
{
    if (m_Held.contains(QString::fromUtf8(request.target)) || m_Held.contains(request.Path())) {
        socket->setProperty("occupied", true);
        m_Waiting.append({socket, request});
        return false;
    }
    const SiteResponse response = ResponseFor(request);
    if (response.delivery == SiteResponse::Delivery::Drop) {
        socket->abort();
        return false;
    }
    // Set before anything is written, so that Read discards what the client sends while the answer
    // is under way.
    if (response.delivery != SiteResponse::Delivery::Whole)
        socket->setProperty("occupied", true);
    if (response.delivery == SiteResponse::Delivery::Hang)
        return false;
    // The body stands for the entire answer, status line included; no head is added.
    if (response.delivery == SiteResponse::Delivery::Raw) {
        socket->write(response.body);
        socket->disconnectFromHost();
        return false;
    }
    // The connection can stay open only if the client can tell where the body ends without a
    // close, and neither the response nor the client asked for one.
    const bool keepAlive = response.delivery == SiteResponse::Delivery::Whole && !response.closeConnection &&
                           response.framing != SiteResponse::Framing::UntilClose &&
                           request.Header("Connection").compare("close", Qt::CaseInsensitive) != 0;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + ReasonPhrase(response.status);
    switch (response.framing) {
    case SiteResponse::Framing::Length:
        if (response.delivery == SiteResponse::Delivery::Endless)
            break;
        head += "\r\nContent-Length: " + QByteArray::number(response.body.size());
        break;
    case SiteResponse::Framing::Chunked:
        head += "\r\nTransfer-Encoding: chunked";
        break;
    case SiteResponse::Framing::UntilClose:
        break;
    }
    head += QByteArray("\r\nConnection: ") + (keepAlive ? "keep-alive" : "close") + "\r\n";
    if (!response.contentType.isEmpty())
        head += "Content-Type: " + response.contentType + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "\r\n";
    // A HEAD request gets the same head, including the Content-Length of the body it does not
    // receive.
    const bool withBody = request.method != "HEAD";
    socket->write(head);

    switch (response.delivery) {
    // Drop, Hang and Raw have returned above; they are listed only to complete the switch.
    case SiteResponse::Delivery::Drop:
    case SiteResponse::Delivery::Hang:
    case SiteResponse::Delivery::Raw:
    case SiteResponse::Delivery::Whole:
        if (withBody && response.framing == SiteResponse::Framing::Chunked) {
            // Chunk sizes in hexadecimal, each chunk its own write; a zero
            // chunk and an empty trailer end the body.
            for (qsizetype at = 0; at < response.body.size(); at += response.chunkSize) {
                const QByteArray chunk = response.body.mid(at, response.chunkSize);
                socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
            }
            socket->write("0\r\n\r\n");
        } else if (withBody) {
            socket->write(response.body);
        }
        // With UntilClose framing this close is what marks the end of the body.
        if (!keepAlive)
            socket->disconnectFromHost();
        return keepAlive;
    case SiteResponse::Delivery::Stall:
        // The connection stays open and silent until the client gives up.
        if (withBody)
            socket->write(response.body.left(response.stallAfter));
        socket->flush();
        break;
    case SiteResponse::Delivery::Endless: {
        if (!withBody) {
            socket->disconnectFromHost();
            break;
        }
        // More goes out whenever what was written has left, so the site
        // holds no more than a few pieces however long the client reads.
        const QByteArray piece =
            response.framing == SiteResponse::Framing::Chunked
                ? QByteArray::number(response.body.size(), 16) + "\r\n" + response.body + "\r\n"
                : response.body;
        // Small pieces are gathered into batches of at least 64 KiB to keep the number of writes
        // down. A piece of 1000 bytes is repeated 66 times, giving 66000, and topUp writes until
        // at least four batches are waiting.
        QByteArray batch;
        while (batch.size() < 64 * 1024)
            batch += piece;
        const auto topUp = [socket, batch] {
            while (socket->bytesToWrite() < 4 * batch.size())
                socket->write(batch);
        };
        // The socket is also the context object, so the connection ends with it and topUp never
        // runs on a deleted socket.
        connect(socket, &QIODevice::bytesWritten, socket, topUp);
        topUp();
        break;
    }
    case SiteResponse::Delivery::Trickle: {
        if (!withBody) {
            socket->disconnectFromHost();
            break;
        }
        // As a child of the socket the timer goes with it, should the client leave before the body
        // is out.
        auto* timer = new QTimer(socket);
        auto sent = std::make_shared<qsizetype>(0);
        QPointer<QTcpSocket> guard(socket);
        connect(timer, &QTimer::timeout, socket, [guard, timer, sent, response] {
            if (!guard)
                return;
            guard->write(response.body.mid(*sent, response.chunkSize));
            *sent += response.chunkSize;
            // A body of 25 bytes in chunks of 10 goes out as 10, 10 and 5; the position is then
            // 30, so the timer stops and the connection closes. The first chunk leaves only after
            // one interval.
            if (*sent >= response.body.size()) {
                timer->stop();
                guard->disconnectFromHost();
            }
        });
        timer->start(response.intervalMs);
        break;
    }
    }
    return false;
}

} // namespace testsupport
