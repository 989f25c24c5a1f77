#pragma once
// A small web site served on 127.0.0.1 from inside a test: HTTP/1.1 on a
// free port, with persistent connections. Paths are given answers (pages,
// pictures, redirects, error statuses) or ways to misbehave (drop the
// connection, stall, trickle, answer 429/503 with Retry-After a number of
// times first, send raw bytes); bodies go with Content-Length, chunked or up
// to the connection's close. Every other path gets 404. Every request received is
// recorded with its method, target and headers.
//
// Given a certificate and its key, the site speaks HTTPS instead: every
// connection is encrypted first, and the answers are the same.
//
// The site lives on the thread that created it: its answers go out while
// that thread's event loop runs (a test waiting in a local loop, the fetcher
// waiting for its picture, QTRY_ macros).
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>

class QSslCertificate;
class QSslKey;
class QTcpServer;
class QTcpSocket;

namespace testsupport {

using SiteHeaders = QList<QPair<QByteArray, QByteArray>>;

struct SiteRequest {
    QByteArray method;
    QByteArray target; // path and query as sent
    SiteHeaders headers;
    QByteArray body;
    // When the whole request had arrived, in milliseconds of a monotonic
    // clock (comparable between requests of one site).
    qint64 receivedMs = 0;

    // The path without the query.
    QString Path() const;
    // The first header of that name (letter case ignored); empty when none.
    QByteArray Header(const QByteArray& name) const;
    bool HasHeader(const QByteArray& name) const;
};

struct SiteResponse {
    enum class Delivery {
        Whole,   // the answer at once
        Drop,    // the connection is closed without an answer
        Hang,    // the connection stays open and nothing is ever sent
        Stall,   // the head and `stallAfter` body bytes, then silence
        Trickle, // the body in pieces of `chunkSize` bytes every `intervalMs`
        Raw,     // `body` is the whole answer, sent as it is; then the connection closes
        Endless, // `body` over and over, as fast as the client reads, until it hangs up
    };
    // How a Whole answer marks the end of its body.
    enum class Framing {
        Length,     // Content-Length
        Chunked,    // chunked transfer coding, in chunks of `chunkSize` bytes
        UntilClose, // neither: the body ends when the connection closes
    };
    int status = 200;
    QByteArray contentType = "text/html; charset=utf-8";
    SiteHeaders headers;
    QByteArray body;
    Delivery delivery = Delivery::Whole;
    Framing framing = Framing::Length;
    int stallAfter = 0;
    int chunkSize = 1024;
    int intervalMs = 50;
    // Whole answers keep the connection open for the next request unless
    // the client asks otherwise or this is set.
    bool closeConnection = false;
};

class TestSite : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<SiteResponse(const SiteRequest&)>;

    // Listens at once on 127.0.0.1 and a free port.
    explicit TestSite(QObject* parent = nullptr);
    // The same over TLS, presenting `certificate`.
    TestSite(const QSslCertificate& certificate, const QSslKey& key, QObject* parent = nullptr);
    ~TestSite() override;

    bool IsListening() const;
    quint16 Port() const;
    // "http://127.0.0.1:<port>" (https for a secure site) followed by `path` ("/a.html").
    QString Url(const QString& path) const;

    // Answers for a request target: matched on the whole target first
    // (path and query), then on the path alone.
    void Serve(const QString& target, const SiteResponse& response);
    void Handle(const QString& target, Handler handler);

    void Page(const QString& target, const QByteArray& html, const SiteHeaders& headers = {});
    void File(const QString& target, const QByteArray& bytes, const QByteArray& contentType,
              const SiteHeaders& headers = {});
    void Redirect(const QString& target, const QString& location, int status = 302);
    void Status(const QString& target, int status, const QByteArray& body = QByteArray());
    void Drop(const QString& target);
    void Hang(const QString& target);
    void Stall(const QString& target, const QByteArray& body, int bytesBeforeSilence,
               const QByteArray& contentType = "application/octet-stream");
    void Trickle(const QString& target, const QByteArray& body, int chunkSize, int intervalMs,
                 const QByteArray& contentType = "application/octet-stream");
    // An answer whose body never ends: `piece` again and again, chunked or
    // up to a close that never comes, sent as fast as the client takes it.
    void Endless(const QString& target, const QByteArray& piece,
                 SiteResponse::Framing framing = SiteResponse::Framing::Chunked,
                 const QByteArray& contentType = "text/html; charset=utf-8");
    // The first `times` requests get `status` (429 or 503) with Retry-After
    // `retryAfter` (left out when empty); later ones get `then`.
    void Throttle(const QString& target, int status, const QByteArray& retryAfter, int times,
                  const SiteResponse& then);

    // Requests for `target` get no answer until ReleaseHeld; each then gets
    // the answer the target has at that moment.
    void Hold(const QString& target);
    void ReleaseHeld();
    int HeldCount() const { return int(m_Waiting.size()); }

    QList<SiteRequest> Requests() const { return m_Requests; }
    QList<SiteRequest> RequestsFor(const QString& path) const;
    int CountFor(const QString& path) const { return int(RequestsFor(path).size()); }
    void ClearRequests() { m_Requests.clear(); }
    // How many connections clients have opened so far; on a secure site
    // those whose handshake failed count too.
    int Connections() const { return m_Connections; }
    // Closes every open connection, as a server ends idle persistent ones.
    void CloseConnections();

    static QByteArray ReasonPhrase(int status);

Q_SIGNALS:
    void RequestReceived(const testsupport::SiteRequest& request);

private:
    struct Connection;
    void Accept();
    void Read(QTcpSocket* socket);
    // False when the connection takes no further request.
    bool Answer(QTcpSocket* socket, const SiteRequest& request);
    SiteResponse ResponseFor(const SiteRequest& request);

    QTcpServer* m_Server = nullptr;
    bool m_Secure = false;
    QHash<QString, Handler> m_Handlers;
    QHash<QTcpSocket*, QByteArray> m_Buffers;
    QList<QString> m_Held;
    QList<QPair<QPointer<QTcpSocket>, SiteRequest>> m_Waiting;
    QList<SiteRequest> m_Requests;
    QElapsedTimer m_Clock;
    int m_Connections = 0;
};

} // namespace testsupport
