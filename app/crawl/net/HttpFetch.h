#pragma once
// The crawl's own HTTP/1.1 client for fetching one resource at a time with
// GET. A connection per scheme, host and port is kept open between fetches
// and reused; the answer is read from the socket in large pieces, its head
// parsed from that buffer and its body handed on as it arrives. Head lines
// and the whole head are bounded, so a hostile server cannot make the client
// hold more than a few dozen kilobytes besides the body piece at hand.
// Besides the silence of a server, a fetch can be bounded in its whole
// duration and in its pace, so a server that sends a byte now and then
// cannot hold it for ever.
//
// Why a client of our own: QtNetwork 6.4 reads a response head one byte per
// read() (about 105 system calls per picture) and hands each transfer between
// threads; on the loopback benchmark site (200 pages x 20 pictures) this
// client halved the crawl's time (1.99-2.49 s -> 0.81-0.97 s) and cut its
// processor time from 3.0 s to 0.6 s. It stays small on purpose: proxies,
// compressed bodies or HTTP/2 would come from libcurl's multi interface behind
// this same interface, not by growing this client.
#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QList>
#include <QNetworkCookieJar>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <memory>

class QAbstractSocket;

namespace crawl {
class HostPacer;
}

namespace crawl {

// The user agent of the static host and the picture fetcher when no
// browser's own is given: the engine's Chromium on Linux.
QString DefaultUserAgent();

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// Reads one answer from the bytes of a connection as they come: status line
// and header fields, then the body by Content-Length, by chunked transfer
// coding or up to the end of the connection. Interim 1xx answers are skipped.
class HttpResponseParser {
public:
    static constexpr qsizetype MaxLineLength = 8 * 1024;
    static constexpr qsizetype MaxHeadSize = 64 * 1024;
    static constexpr int MaxHeaderCount = 100;

    enum class State {
        Head,
        Body,
        Done,
        Failed,  // malformed or oversized answer
        Stopped, // the body's receiver wanted no more
    };
    // Takes a piece of the body; false stops the answer.
    using BodySink = std::function<bool(QByteArrayView piece)>;

    // Consumes bytes up to the end of the answer and returns how many were
    // taken; bytes after the answer are left to the caller.
    qsizetype Feed(QByteArrayView data, const BodySink& body);
    // The connection has ended: completes a body that runs up to the end
    // when the end was orderly, fails any other unfinished answer.
    void Close(bool orderly = true);
    // The head is read and the body runs until the connection closes.
    bool RunsToClose() const { return m_State == State::Body && m_Phase == Phase::UntilClose; }

    State CurrentState() const { return m_State; }
    bool HeadComplete() const { return m_HeadComplete; }
    int Status() const { return m_Status; }
    const HttpHeaders& Headers() const { return m_Headers; }
    // The first field of that name (letter case ignored); empty when none.
    QByteArray Header(QByteArrayView name) const;
    // Whether the connection may carry another request after this answer.
    bool KeepAlive() const { return m_KeepAlive; }
    QString Error() const { return m_Error; }

private:
    enum class Phase {
        StatusLine,
        HeaderLine,
        LengthBody,
        ChunkSize,
        ChunkData,
        ChunkEnd,
        Trailer,
        UntilClose
    };
    bool TakeLine(QByteArrayView line);
    bool StatusLine(QByteArrayView line);
    bool HeaderLine(QByteArrayView line);
    bool EndOfHead();
    bool ChunkSizeLine(QByteArrayView line);
    bool Fail(const QString& why);
    void Finish();

    State m_State = State::Head;
    Phase m_Phase = Phase::StatusLine;
    QByteArray m_Line;
    qsizetype m_HeadSize = 0;
    qint64 m_Remaining = 0;
    int m_Status = 0;
    int m_MinorVersion = 1;
    HttpHeaders m_Headers;
    bool m_KeepAlive = true;
    bool m_HeadComplete = false;
    QString m_Error;
};

class HttpFetch : public QObject {
    Q_OBJECT
public:
    enum class Error {
        None,
        Refused,      // not an http or https address
        Network,      // no connection, broken connection, certificate refused
        TimedOut,     // the server was silent too long
        PastDeadline, // the fetch ran past its deadline
        TooSlow,      // the server sent more slowly than the pace floor
        Protocol,     // malformed or oversized answer
        Stopped,      // the body's receiver stopped the transfer
        Abandoned,    // the client was destroyed while it waited
    };
    struct Answer {
        Error error = Error::None;
        int status = 0; // 0 when no head arrived
        HttpHeaders headers;
        QString errorText;
        // For a Network error: the socket's error (a QAbstractSocket::SocketError),
        // -1 when unknown, and the first reason a secure connection's
        // certificate was refused, as the TLS library words it.
        int socketError = -1;
        QString certificateProblem;
        QByteArray Header(QByteArrayView name) const;
    };
    // Takes a piece of the body of an answer with that status; false stops
    // the transfer.
    using BodySink = std::function<bool(int status, QByteArrayView piece)>;

    explicit HttpFetch(QObject* parent = nullptr);
    ~HttpFetch() override;

    // Cookies for the requests come from this jar, and those set by answers
    // go back to it. Not taken over: its owner keeps it alive.
    void SetCookieJar(QNetworkCookieJar* jar) { m_CookieJar = jar; }
    QNetworkCookieJar* CookieJar() const { return m_CookieJar; }
    void SetUserAgent(const QString& userAgent) { m_UserAgent = userAgent; }
    // Longest silence of a server, in milliseconds, before a fetch fails.
    void SetTimeout(int milliseconds) { m_TimeoutMs = milliseconds; }
    // Longest time, in milliseconds, from the start of a fetch to its end,
    // reconnection included; 0 for no limit (the default).
    void SetDeadline(int milliseconds) { m_DeadlineMs = std::max(0, milliseconds); }
    int Deadline() const { return m_DeadlineMs; }
    // The slowest pace a fetch may keep: fewer than `bytesPerSecond` bytes a
    // second on average over a span of `windowMs` ends it. A fetch is judged
    // at the end of each span from its start, so a large answer that keeps
    // coming at a fair pace takes as long as it needs. 0 for no floor (the
    // default).
    void SetRateFloor(int bytesPerSecond, int windowMs);

    // Requests wait for their turn at `pacer` (shared by the clients of one
    // crawl; not taken over) before they go out; null sends them at once.
    void SetPacer(HostPacer* pacer) { m_Pacer = pacer; }

    static bool IsFetchable(const QUrl& url);

    // Starts a GET of `url`, with `headers` added to the request, in place
    // of any fetch under way (which then ends without Finished). Body pieces
    // go to `body` as they arrive; Finished follows, never from within this
    // call. False, and no Finished, for an address that cannot be fetched.
    // Redirects are not followed: they are answers like others.
    bool Start(const QUrl& url, const HttpHeaders& headers, BodySink body);
    // Ends the fetch under way, if any, without Finished.
    void Abort();
    // A header field of the answer arriving now (for a body sink, which is
    // called once its head is in); empty when none.
    QByteArray ArrivingHeader(QByteArrayView name) const;
    // Start, then wait for the end of the fetch while the event loop runs.
    Answer Get(const QUrl& url, const HttpHeaders& headers, const BodySink& body);
    // Closes the kept connections.
    void CloseConnections();

    // How many idle connections are kept, the most recently used first.
    static constexpr int MaxIdleConnections = 4;

Q_SIGNALS:
    void Finished(const crawl::HttpFetch::Answer& answer);

private:
    struct Connection {
        QString key; // scheme://host:port
        QAbstractSocket* socket = nullptr;
    };
    struct Exchange;
    QByteArray RequestFor(const QUrl& url, const HttpHeaders& headers) const;
    // The idle connection for `key` if one is still usable, else a new one.
    Connection Take(const QUrl& url, const QString& key, bool* reused);
    void Keep(const Connection& connection);
    static void Close(QAbstractSocket* socket);
    void Begin();
    void WaitForTurn(const QDeadlineTimer& turn, quint64 serial, const std::function<void()>& go);
    void ReadAnswer();
    void ConnectionEnded();
    void Complete(Error error, const QString& text);
    void CheckRate();
    void StoreCookies(const QUrl& url, const HttpHeaders& headers);

    QPointer<QNetworkCookieJar> m_CookieJar;
    HostPacer* m_Pacer = nullptr;
    std::unique_ptr<Exchange> m_Exchange; // the fetch under way
    QList<Connection> m_Idle;
    QTimer* m_Silence = nullptr;
    QTimer* m_DeadlineTimer = nullptr;
    QTimer* m_RateTimer = nullptr;
    qint64 m_SpanBytes = 0; // received in the current span of the rate floor
    quint64 m_Serial = 0;   // counts attempts, so a late call for an old one is recognised
    QString m_UserAgent;
    int m_TimeoutMs = 30000;
    int m_DeadlineMs = 0;
    int m_FloorBytesPerSecond = 0;
    int m_FloorWindowMs = 0;
};

} // namespace crawl
