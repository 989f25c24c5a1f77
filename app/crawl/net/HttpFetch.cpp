#include "app/crawl/net/HttpFetch.h"

#include "app/crawl/net/HostPacer.h"

#include <QEventLoop>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QTcpSocket>
#include <QTimer>

#include <fcntl.h>
#include <limits>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#if QT_CONFIG(ssl)
#include <QSslSocket>
#endif

#include <algorithm>

namespace crawl {

namespace {

bool IsSpace(char c)
{
    return c == ' ' || c == '\t';
}

QByteArrayView Trimmed(QByteArrayView text)
{
    while (!text.isEmpty() && IsSpace(text.front()))
        text = text.sliced(1);
    while (!text.isEmpty() && IsSpace(text.back()))
        text.chop(1);
    return text;
}

// The comma-separated tokens of every field of that name, trimmed.
QList<QByteArrayView> Tokens(const HttpHeaders& headers, QByteArrayView name)
{
    // The tokens are views into `headers`, which must stay unchanged while they are used. A field
    // with an empty value gives one empty token, so EndOfHead can tell a blank Content-Length,
    // which fails, from an absent one.
    QList<QByteArrayView> tokens;
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        QByteArrayView rest(value);
        for (;;) {
            const qsizetype comma = rest.indexOf(',');
            tokens.append(Trimmed(comma < 0 ? rest : rest.first(comma)));
            if (comma < 0)
                break;
            rest = rest.sliced(comma + 1);
        }
    }
    return tokens;
}

QByteArray FirstOf(const HttpHeaders& headers, QByteArrayView name)
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    // To a caller that tests isEmpty, an absent field reads the same as an empty one.
    return QByteArray();
}

// A header value as it may go on the wire: line breaks would start a field
// of their own.
QByteArray FieldValue(QByteArray value)
{
    value.replace('\r', ' ').replace('\n', ' ');
    return value;
}

// Most bytes taken from the socket in one read, whatever the size of the body.
constexpr qsizetype ReadPiece = 256 * 1024;

} // namespace

QString DefaultUserAgent()
{
    return QStringLiteral("Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) "
                          "Chrome/102.0.5005.177 Safari/537.36");
}

// --- The answer's framing ---------------------------------------------------

qsizetype HttpResponseParser::Feed(QByteArrayView data, const BodySink& body)
{
    // Returns how many bytes were used. The loop ends as soon as the answer is done, failed or
    // stopped, so a result below data.size() tells ReadAnswer that bytes follow the answer.
    qsizetype pos = 0;
    while (pos < data.size() && (m_State == State::Head || m_State == State::Body)) {
        switch (m_Phase) {
        case Phase::LengthBody:
        case Phase::ChunkData:
        case Phase::UntilClose: {
            // A sized body or chunk takes no more than it is still owed: with 10 bytes remaining
            // and 25 available, 10 go to the sink and 15 are left for the next phase.
            const qsizetype available = data.size() - pos;
            const qsizetype take = m_Phase == Phase::UntilClose
                                       ? available
                                       : qsizetype(std::min<qint64>(m_Remaining, available));
            const QByteArrayView piece = data.sliced(pos, take);
            pos += take;
            m_Remaining -= take;
            // The position has already moved, so a refused piece still counts as used. The rest of
            // a stopped answer may still arrive, so the connection cannot carry another request.
            if (!body(piece)) {
                m_State = State::Stopped;
                m_KeepAlive = false;
                return pos;
            }
            if (m_Phase == Phase::LengthBody && m_Remaining == 0)
                Finish();
            else if (m_Phase == Phase::ChunkData && m_Remaining == 0)
                m_Phase = Phase::ChunkEnd;
            break;
        }
        default: {
            // Lines of the head, chunk sizes and trailers: gathered until
            // their end, never beyond the longest line allowed.
            const auto newline = std::find(data.begin() + pos, data.end(), '\n');
            const qsizetype end = newline == data.end() ? data.size() : qsizetype(newline - data.begin()) + 1;
            const qsizetype length = end - pos;
            if (m_Line.size() + length > MaxLineLength) {
                Fail(QStringLiteral("a line of the answer is too long"));
                return end;
            }
            // Chunk sizes and chunk ends stay out of the head's total, since a long body may have
            // any number of them. Trailers add to it, and so do interim heads, as EndOfHead does
            // not reset the count.
            const bool inHead =
                m_Phase == Phase::StatusLine || m_Phase == Phase::HeaderLine || m_Phase == Phase::Trailer;
            if (inHead && (m_HeadSize += length) > MaxHeadSize) {
                Fail(QStringLiteral("the head of the answer is too large"));
                return end;
            }
            m_Line.append(data.sliced(pos, length));
            pos = end;
            // An unfinished line waits in m_Line for the next call: "HTTP/1.1 2" and "00 OK"
            // arriving apart are joined before they are parsed.
            if (newline == data.end())
                break;
            // The carriage return is optional, so lines ended by a bare newline are accepted too.
            QByteArrayView line(m_Line);
            line.chop(1);
            if (line.endsWith('\r'))
                line.chop(1);
            const bool ok = TakeLine(line);
            // Cleared only after TakeLine, because `line` is a view into m_Line.
            m_Line.clear();
            if (!ok)
                return pos;
            break;
        }
        }
    }
    return pos;
}

// Hands one complete line, without its line break, to the current phase. False means that Fail has
// set the state and Feed must stop.
bool HttpResponseParser::TakeLine(QByteArrayView line)
{
    switch (m_Phase) {
    case Phase::StatusLine:
        return StatusLine(line);
    case Phase::HeaderLine:
        return HeaderLine(line);
    case Phase::ChunkSize:
        return ChunkSizeLine(line);
    case Phase::ChunkEnd:
        if (!line.isEmpty())
            return Fail(QStringLiteral("a chunk is longer than its size"));
        m_Phase = Phase::ChunkSize;
        return true;
    case Phase::Trailer:
        // Trailer fields carry nothing the fetch uses.
        if (line.isEmpty())
            Finish();
        return true;
    default:
        return Fail(QStringLiteral("unexpected line"));
    }
}

bool HttpResponseParser::StatusLine(QByteArrayView line)
{
    if (line.isEmpty())
        return true; // stray line breaks before an answer are tolerated
    // "HTTP/1.1 200 OK"; the reason phrase may be missing.
    const auto digit = [&](qsizetype i) { return line.size() > i && line[i] >= '0' && line[i] <= '9'; };
    // The minor version digit stands at 7, a space at 8, the status digits at 9 to 11 and, if the
    // line goes on, a space at 12. The length is tested before position 8 is read.
    if (!line.startsWith("HTTP/1.") || !digit(7) || line.size() < 12 || line[8] != ' ' || !digit(9) ||
        !digit(10) || !digit(11) || (line.size() > 12 && line[12] != ' '))
        return Fail(QStringLiteral("not an HTTP/1 answer"));
    const int status = (line[9] - '0') * 100 + (line[10] - '0') * 10 + (line[11] - '0');
    // Status codes run from 100 to 999; 0 is what this reader uses for "no answer".
    if (status < 100)
        return Fail(QStringLiteral("not an HTTP/1 answer: status %1").arg(line.sliced(9, 3).toByteArray()));
    m_MinorVersion = line[7] - '0';
    m_Status = status;
    m_Headers.clear();
    m_Phase = Phase::HeaderLine;
    return true;
}

bool HttpResponseParser::HeaderLine(QByteArrayView line)
{
    if (line.isEmpty())
        return EndOfHead();
    if (IsSpace(line.front())) {
        // An old-style continuation of the previous field.
        if (m_Headers.isEmpty())
            return Fail(QStringLiteral("malformed header field"));
        // Joined with a single space: "a" continued by "   b" becomes "a b". A continuation adds
        // no field to the count; MaxHeadSize bounds its length.
        m_Headers.last().second += ' ' + Trimmed(line).toByteArray();
        return true;
    }
    // A colon in first place leaves the name empty and fails just as a missing colon does. A blank
    // in or after the name fails too, so "Content-Length : 5" is not taken as a length.
    const qsizetype colon = line.indexOf(':');
    const QByteArrayView name = colon > 0 ? line.first(colon) : QByteArrayView();
    if (name.isEmpty() || std::any_of(name.begin(), name.end(), IsSpace))
        return Fail(QStringLiteral("malformed header field"));
    if (m_Headers.size() >= MaxHeaderCount)
        return Fail(QStringLiteral("too many header fields"));
    m_Headers.append({name.toByteArray(), Trimmed(line.sliced(colon + 1)).toByteArray()});
    return true;
}

// Picks the body's framing from the complete head in a fixed order: statuses without a body first,
// then Transfer-Encoding, then Content-Length and, with none of these, everything until the
// connection closes.
bool HttpResponseParser::EndOfHead()
{
    if (m_Status >= 100 && m_Status < 200) {
        // An interim answer; the real one follows. Nothing was asked that a
        // protocol switch could answer.
        if (m_Status == 101)
            return Fail(QStringLiteral("unexpected protocol switch"));
        // The interim head is forgotten, so its status and fields do not mix with those of the
        // final answer.
        m_Status = 0;
        m_Headers.clear();
        m_Phase = Phase::StatusLine;
        return true;
    }
    bool close = false;
    bool keepAlive = false;
    for (const QByteArrayView token : Tokens(m_Headers, "Connection")) {
        close = close || token.compare("close", Qt::CaseInsensitive) == 0;
        keepAlive = keepAlive || token.compare("keep-alive", Qt::CaseInsensitive) == 0;
    }
    // An HTTP/1.1 answer keeps the connection unless it says close, while an HTTP/1.0 one has to
    // ask with keep-alive. When both are named, close wins.
    m_KeepAlive = !close && (m_MinorVersion >= 1 || keepAlive);
    // From here on Complete passes on the status, headers and cookies even if the body fails
    // later.
    m_HeadComplete = true;
    m_State = State::Body;

    // These statuses have no body whatever the length fields say; waiting for one would end in the
    // silence time-out.
    if (m_Status == 204 || m_Status == 304) {
        Finish();
        return true;
    }
    const QList<QByteArrayView> codings = Tokens(m_Headers, "Transfer-Encoding");
    const QList<QByteArrayView> lengths = Tokens(m_Headers, "Content-Length");
    if (!codings.isEmpty()) {
        // A coding other than chunked last leaves the end to the connection's close.
        if (codings.last().compare("chunked", Qt::CaseInsensitive) == 0) {
            m_Phase = Phase::ChunkSize;
        } else {
            m_Phase = Phase::UntilClose;
            m_KeepAlive = false;
        }
        // Both framings given: the length is ignored and the connection not trusted further.
        if (!lengths.isEmpty())
            m_KeepAlive = false;
        return true;
    }
    if (!lengths.isEmpty()) {
        qint64 length = -1;
        for (const QByteArrayView text : lengths) {
            // Eighteen digits fit a qint64, so the conversion cannot overflow. Repeated lengths
            // must agree: "42, 42" gives 42, "42, 43" fails.
            bool ok = text.size() <= 18 &&
                      std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
            const qint64 value = ok ? text.toLongLong(&ok) : -1;
            if (!ok || (length >= 0 && value != length)) {
                m_HeadComplete = false; // a head that cannot frame its body is no head
                return Fail(QStringLiteral("unreadable Content-Length"));
            }
            length = value;
        }
        m_Remaining = length;
        m_Phase = Phase::LengthBody;
        // An empty body has to end here, since Feed would otherwise wait for a byte that need not
        // come.
        if (length == 0)
            Finish();
        return true;
    }
    m_Phase = Phase::UntilClose;
    m_KeepAlive = false;
    return true;
}

// A body sent as the lines "5", "hello", "", "0", "" passes through ChunkSize, ChunkData,
// ChunkEnd, ChunkSize and Trailer before it is done.
bool HttpResponseParser::ChunkSizeLine(QByteArrayView line)
{
    // "1a2b" with optional ";extension"s, which are ignored.
    const qsizetype semicolon = line.indexOf(';');
    const QByteArrayView digits = Trimmed(semicolon < 0 ? line : line.first(semicolon));
    // Fifteen hexadecimal digits are 60 bits and fit a qint64; "1a2b" gives 6699. The test for a
    // negative size below catches a minus sign, which the conversion accepts.
    bool ok = !digits.isEmpty() && digits.size() <= 15;
    const qint64 size = ok ? digits.toLongLong(&ok, 16) : -1;
    if (!ok || size < 0)
        return Fail(QStringLiteral("unreadable chunk size"));
    if (size == 0) {
        m_Phase = Phase::Trailer;
    } else {
        m_Remaining = size;
        m_Phase = Phase::ChunkData;
    }
    return true;
}

void HttpResponseParser::Close(bool orderly)
{
    if (RunsToClose() && orderly)
        Finish();
    else if (RunsToClose())
        Fail(QStringLiteral("the connection was reset before the end of the answer"));
    else if (m_State == State::Head || m_State == State::Body)
        Fail(QStringLiteral("the connection closed before the end of the answer"));
    m_KeepAlive = false;
}

QByteArray HttpResponseParser::Header(QByteArrayView name) const
{
    return FirstOf(m_Headers, name);
}

// The result is always false, so a line handler can fail and return in one statement.
bool HttpResponseParser::Fail(const QString& why)
{
    m_State = State::Failed;
    m_Error = why;
    m_KeepAlive = false;
    return false;
}

// Leaves m_KeepAlive as EndOfHead set it, for Complete to read.
void HttpResponseParser::Finish()
{
    m_State = State::Done;
}

// --- The client ---------------------------------------------------------------

QByteArray HttpFetch::Answer::Header(QByteArrayView name) const
{
    return FirstOf(headers, name);
}

struct HttpFetch::Exchange {
    QUrl url;
    QString key;
    QByteArray request;
    BodySink body;
    Connection connection;
    bool reused = false;
    int attempt = 0;
    HttpResponseParser parser;
    qint64 received = 0;
    bool leftover = false; // bytes came after the end of the answer
    // For a body that runs to the close: a second descriptor of the
    // connection, which keeps it readable after the socket has closed its
    // own, so that how it ended can still be asked.
    int witness = -1;

    ~Exchange() { DropWitness(); }
    void DropWitness()
    {
        if (witness >= 0)
            ::close(witness);
        witness = -1;
    }
};

namespace {

// Whether the connection was reset. The socket reports a reset by the peer
// as an orderly close, so the kernel's state of the connection is asked:
// after an orderly close by the peer it waits for this side's close
// (CLOSE_WAIT); after a reset it is closed already.
bool WasReset(int witness)
{
    if (witness < 0)
        return false; // nothing to ask: taken as orderly
    struct tcp_info info {};
    socklen_t size = sizeof info;
    if (::getsockopt(witness, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return false;
    return info.tcpi_state == TCP_CLOSE;
}

} // namespace

HttpFetch::HttpFetch(QObject* parent)
    : QObject(parent), m_Silence(new QTimer(this)), m_DeadlineTimer(new QTimer(this)),
      m_RateTimer(new QTimer(this))
{
    // Started anew by every write and read on the socket, so it measures silence and not the
    // length of the transfer.
    m_Silence->setSingleShot(true);
    connect(m_Silence, &QTimer::timeout, this,
            [this] { Complete(Error::TimedOut, QStringLiteral("the server was silent too long")); });
    m_DeadlineTimer->setSingleShot(true);
    connect(m_DeadlineTimer, &QTimer::timeout, this, [this] {
        Complete(Error::PastDeadline, QStringLiteral("the transfer took longer than %1 s")
                                          .arg(QString::number(m_DeadlineMs / 1000.0, 'g', 4)));
    });
    // This timer repeats, once per window, until Complete or Abort stops it.
    connect(m_RateTimer, &QTimer::timeout, this, &HttpFetch::CheckRate);
}

// A zero in either value keeps the rate timer from starting with the next fetch. A timer already
// running keeps its interval.
void HttpFetch::SetRateFloor(int bytesPerSecond, int windowMs)
{
    m_FloorBytesPerSecond = std::max(0, bytesPerSecond);
    m_FloorWindowMs = std::max(0, windowMs);
}

void HttpFetch::CheckRate()
{
    // Bytes of the span against the floor's share of it; the count starts
    // afresh for the next span.
    const qint64 needed = qint64(m_FloorBytesPerSecond) * m_FloorWindowMs / 1000;
    // At 1024 bytes a second over 30000 ms, 30720 bytes are needed: 30719 end the fetch, 30720 let
    // it go on.
    const qint64 got = std::exchange(m_SpanBytes, 0);
    if (got < needed)
        Complete(Error::TooSlow,
                 QStringLiteral("the server sent less than %1 bytes a second").arg(m_FloorBytesPerSecond));
}

HttpFetch::~HttpFetch()
{
    // A fetch under way ends without a word: a Get waiting for it hears of
    // the destruction instead.
    if (m_Exchange && m_Exchange->connection.socket) {
        // The handlers go first, as abort() may emit disconnected and would run ConnectionEnded
        // during the destruction. The socket is a child of this object and is deleted with it.
        m_Exchange->connection.socket->disconnect();
        m_Exchange->connection.socket->abort();
        m_Exchange.reset();
    }
    CloseConnections();
}

void HttpFetch::CloseConnections()
{
    for (const Connection& idle : std::as_const(m_Idle))
        Close(idle.socket);
    m_Idle.clear();
}

void HttpFetch::Close(QAbstractSocket* socket)
{
    if (!socket)
        return; // a fetch still waiting for its turn has no connection yet
    // With its signals cut, abort() cannot call back into this object. The deletion is left to the
    // event loop because Close may run inside one of the socket's own signals.
    socket->disconnect();
    socket->abort();
    socket->deleteLater();
}

bool HttpFetch::IsFetchable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    bool webScheme = scheme == u"http";
#if QT_CONFIG(ssl)
    webScheme = webScheme || scheme == u"https";
#endif
    return url.isValid() && webScheme && !url.host().isEmpty();
}

// Gives up a fetch under way even when the new address is then refused. False is returned only for
// an address that IsFetchable turns down; later failures arrive through Finished.
bool HttpFetch::Start(const QUrl& url, const HttpHeaders& headers, BodySink body)
{
    Abort();
    if (!IsFetchable(url))
        return false;
    const QString scheme = url.scheme().toLower();
    m_Exchange = std::make_unique<Exchange>();
    m_Exchange->url = url;
    // The default port is written out, so addresses with and without it share idle connections.
    m_Exchange->key = scheme + QStringLiteral("://") + url.host(QUrl::FullyEncoded) + QLatin1Char(':') +
                      QString::number(url.port(scheme == u"https" ? 443 : 80));
    m_Exchange->request = RequestFor(url, headers);
    m_Exchange->body = std::move(body);
    const auto go = [this] {
        // The deadline and the pace cover the whole fetch, a second attempt
        // on a fresh connection included, but not the wait for its turn.
        if (m_DeadlineMs > 0)
            m_DeadlineTimer->start(m_DeadlineMs);
        // Bytes of an earlier fetch must not count towards this one's pace.
        m_SpanBytes = 0;
        if (m_FloorBytesPerSecond > 0 && m_FloorWindowMs > 0)
            m_RateTimer->start(m_FloorWindowMs);
        Begin();
    };
    // Reserve books a turn with each call, so it is called once per fetch; the second attempt in
    // Complete goes straight to Begin.
    const qint64 wait = m_Pacer ? m_Pacer->Reserve(url.host()) : 0;
    if (wait <= 0) {
        go();
        return true;
    }
    // Abort or a new Start in the meantime counts the serial on, so the
    // turn of a fetch that was given up is not taken. A timer may fire a
    // little early: the turn is checked against the clock and waited out.
    const quint64 serial = ++m_Serial;
    WaitForTurn(QDeadlineTimer(wait, Qt::PreciseTimer), serial, go);
    return true;
}

void HttpFetch::WaitForTurn(const QDeadlineTimer& turn, quint64 serial, const std::function<void()>& go)
{
    // The timer takes an int. A longer wait is cut to it, finds the turn not yet due and waits for
    // the rest.
    const qint64 left = std::clamp<qint64>(turn.remainingTime(), 0, std::numeric_limits<int>::max());
    QTimer::singleShot(int(left), Qt::PreciseTimer, this, [this, turn, serial, go] {
        if (!m_Exchange || m_Serial != serial)
            return;
        if (turn.hasExpired())
            go();
        else
            WaitForTurn(turn, serial, go);
    });
}

QByteArray HttpFetch::ArrivingHeader(QByteArrayView name) const
{
    return m_Exchange ? m_Exchange->parser.Header(name) : QByteArray();
}

// Drops the fetch without emitting Finished. Counting the serial on turns its pending turn and
// late-failure callbacks into no-ops.
void HttpFetch::Abort()
{
    if (!m_Exchange)
        return;
    ++m_Serial;
    m_Silence->stop();
    m_DeadlineTimer->stop();
    m_RateTimer->stop();
    Close(m_Exchange->connection.socket);
    // Comes before the reset, because the host is read from the exchange.
    if (m_Pacer)
        m_Pacer->Done(m_Exchange->url.host());
    m_Exchange.reset();
}

// Runs a fetch to its end in a local event loop, so sockets, timers and other events are served
// while the caller waits. Code run by those events may destroy this object or start another fetch.
HttpFetch::Answer HttpFetch::Get(const QUrl& url, const HttpHeaders& headers, const BodySink& body)
{
    Answer answer;
    QPointer<HttpFetch> self(this);
    bool finished = false;
    QEventLoop loop;
    // With `loop` as the receiver the connections end with it, so the lambda cannot touch the
    // locals after this function returns.
    connect(this, &HttpFetch::Finished, &loop, [&](const Answer& result) {
        answer = result;
        finished = true;
        loop.quit();
    });
    // Without this the loop would go on waiting for a Finished that can no longer come.
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (!Start(url, headers, body)) {
        answer.error = Error::Refused;
        answer.errorText = QStringLiteral("not a web address: %1").arg(url.toDisplayString());
        return answer;
    }
    loop.exec();
    // From here on only locals are used, as the object may have been destroyed while the loop ran.
    if (!self || !finished) {
        // Destroyed, or the fetch was taken over by another Start meanwhile.
        answer = Answer();
        answer.error = self ? Error::Stopped : Error::Abandoned;
    }
    return answer;
}

void HttpFetch::Begin()
{
    Exchange& exchange = *m_Exchange;
    const quint64 serial = ++m_Serial;
    exchange.connection = Take(exchange.url, exchange.key, &exchange.reused);
    exchange.parser = HttpResponseParser();
    exchange.received = 0;
    exchange.leftover = false;
    exchange.DropWitness();
    QAbstractSocket* socket = exchange.connection.socket;
    connect(socket, &QIODevice::readyRead, this, &HttpFetch::ReadAnswer);
    connect(socket, &QIODevice::bytesWritten, m_Silence, qOverload<>(&QTimer::start));
    connect(socket, &QAbstractSocket::disconnected, this, &HttpFetch::ConnectionEnded);
    connect(socket, &QAbstractSocket::errorOccurred, this, &HttpFetch::ConnectionEnded);
    m_Silence->start(m_TimeoutMs);
    // The whole request in one write; on a connection still being opened
    // it goes out once the connection (and its encryption) is up.
    socket->write(exchange.request);
    if (socket->state() == QAbstractSocket::ConnectedState)
        socket->flush(); // a kept connection: out now, not on the next turn of the loop
    if (socket->state() == QAbstractSocket::UnconnectedState) {
        // Refused at once, before the signals were connected: told later,
        // never from within Start.
        QTimer::singleShot(0, this, [this, serial] {
            if (m_Exchange && m_Serial == serial)
                ConnectionEnded();
        });
    }
}

void HttpFetch::ReadAnswer()
{
    Exchange* const exchange = m_Exchange.get();
    if (!exchange)
        return;
    QAbstractSocket* socket = exchange->connection.socket;
    const HttpResponseParser::BodySink sink = [exchange](QByteArrayView piece) {
        return exchange->body(exchange->parser.Status(), piece);
    };
    while (socket->bytesAvailable() > 0) {
        m_Silence->start();
        // Asked for just what is there, the socket hands over the piece
        // its buffer holds instead of copying it (when that is one piece).
        const QByteArray data = socket->read(std::min<qint64>(socket->bytesAvailable(), ReadPiece));
        exchange->received += data.size();
        m_SpanBytes += data.size();
        const qsizetype used = exchange->parser.Feed(data, sink);
        if (exchange->parser.RunsToClose() && exchange->witness < 0 && socket->socketDescriptor() >= 0)
            exchange->witness = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
        switch (exchange->parser.CurrentState()) {
        case HttpResponseParser::State::Done:
            exchange->leftover = used < data.size() || socket->bytesAvailable() > 0;
            Complete(Error::None, QString());
            return;
        case HttpResponseParser::State::Failed:
            Complete(Error::Protocol, exchange->parser.Error());
            return;
        case HttpResponseParser::State::Stopped:
            Complete(Error::Stopped, QStringLiteral("the transfer was stopped"));
            return;
        case HttpResponseParser::State::Head:
        case HttpResponseParser::State::Body:
            break;
        }
    }
}

void HttpFetch::ConnectionEnded()
{
    Exchange* const exchange = m_Exchange.get();
    if (!exchange)
        return;
    ReadAnswer(); // what arrived before the end
    if (m_Exchange.get() != exchange)
        return;
    QAbstractSocket* socket = exchange->connection.socket;
    // Only an orderly close by the server ends a body that runs to the
    // close; a fault of the socket or a reset cuts it short.
    const bool socketFault = socket->error() != QAbstractSocket::UnknownSocketError &&
                             socket->error() != QAbstractSocket::RemoteHostClosedError;
    exchange->parser.Close(!socketFault && !WasReset(exchange->witness));
    exchange->DropWitness();
    if (exchange->parser.CurrentState() == HttpResponseParser::State::Done)
        Complete(Error::None, QString());
    else if (socketFault)
        Complete(Error::Network, socket->errorString());
    else
        Complete(Error::Network, exchange->parser.Error());
}

void HttpFetch::Complete(Error error, const QString& text)
{
    if (!m_Exchange)
        return;
    m_Silence->stop();
    std::unique_ptr<Exchange> exchange = std::move(m_Exchange);
    const Connection connection = exchange->connection;
    // Why the connection failed, read before it is closed.
    int socketError = -1;
    QString certificateProblem;
    if (error == Error::Network) {
        socketError = int(connection.socket->error());
#if QT_CONFIG(ssl)
        if (const auto* secure = qobject_cast<QSslSocket*>(connection.socket)) {
            for (const QSslError& problem : secure->sslHandshakeErrors()) {
                if (problem.error() != QSslError::NoError) {
                    certificateProblem = problem.errorString();
                    break;
                }
            }
        }
#endif
    }
    connection.socket->disconnect(this);
    connection.socket->disconnect(m_Silence);
    const bool keep = error == Error::None && exchange->parser.KeepAlive() && !exchange->leftover &&
                      connection.socket->state() == QAbstractSocket::ConnectedState;
    if (keep)
        Keep(connection);
    else
        Close(connection.socket);
    // A kept connection the server closed while it lay idle fails before
    // the first byte of the answer: the request goes once more, on a fresh
    // connection.
    if (exchange->reused && exchange->attempt == 0 && error == Error::Network && exchange->received == 0) {
        m_Exchange = std::move(exchange);
        m_Exchange->attempt = 1;
        Begin();
        return;
    }
    m_DeadlineTimer->stop();
    m_RateTimer->stop();
    if (m_Pacer)
        m_Pacer->Done(exchange->url.host());
    Answer answer;
    if (exchange->parser.HeadComplete()) {
        answer.status = exchange->parser.Status();
        answer.headers = exchange->parser.Headers();
        StoreCookies(exchange->url, answer.headers);
    }
    answer.error = error;
    answer.errorText = text;
    answer.socketError = socketError;
    answer.certificateProblem = certificateProblem;
    // Last: a receiver may start the next fetch from here.
    Q_EMIT Finished(answer);
}

HttpFetch::Connection HttpFetch::Take(const QUrl& url, const QString& key, bool* reused)
{
    for (qsizetype i = 0; i < m_Idle.size(); ++i) {
        if (m_Idle[i].key != key)
            continue;
        // Out of the list before it is checked, so a socket is never idle and in use at once.
        const Connection idle = m_Idle.takeAt(i);
        // Bytes waiting on an idle connection belong to no request: it is not trusted.
        if (idle.socket->state() == QAbstractSocket::ConnectedState && idle.socket->bytesAvailable() == 0) {
            *reused = true;
            return idle;
        }
        Close(idle.socket);
        // After one stale match a new connection is opened; others with this key stay in the list.
        break;
    }
    *reused = false;
    const QString host = url.host(QUrl::FullyEncoded);
#if QT_CONFIG(ssl)
    if (url.scheme().compare(u"https", Qt::CaseInsensitive) == 0) {
        // The peer's certificate is verified as by default; a refused
        // certificate ends the fetch with a network error.
        auto* socket = new QSslSocket(this);
        socket->connectToHostEncrypted(host, quint16(url.port(443)));
        return Connection{key, socket};
    }
#endif
    auto* socket = new QTcpSocket(this);
    socket->connectToHost(host, quint16(url.port(80)));
    return Connection{key, socket};
}

void HttpFetch::Keep(const Connection& connection)
{
    // Newest first, so Take finds the most recently used connection and the oldest is closed when
    // the list is too long.
    m_Idle.prepend(connection);
    while (m_Idle.size() > MaxIdleConnections)
        Close(m_Idle.takeLast().socket);
}

QByteArray HttpFetch::RequestFor(const QUrl& url, const HttpHeaders& headers) const
{
    // Only the path and query are sent; the fragment stays here.
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 address needs brackets, or its colons would read as the start of a port.
    if (host.contains(':'))
        host = '[' + host + ']';
    const int defaultPort = url.scheme().compare(u"https", Qt::CaseInsensitive) == 0 ? 443 : 80;
    // https on 443 sends the bare host, https on 8443 adds ":8443".
    if (url.port() >= 0 && url.port() != defaultPort)
        host += ':' + QByteArray::number(url.port());

    // The body is handed on undecoded, so no Accept-Encoding is named; a caller that adds one gets
    // the coded bytes.
    QByteArray request = "GET " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (!m_UserAgent.isEmpty())
        request += "User-Agent: " + FieldValue(m_UserAgent.toUtf8()) + "\r\n";
    if (m_CookieJar) {
        QByteArray cookies;
        // All cookies go into a single field, as in "a=1; b=2".
        for (const QNetworkCookie& cookie : m_CookieJar->cookiesForUrl(url)) {
            if (!cookies.isEmpty())
                cookies += "; ";
            cookies += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
        }
        if (!cookies.isEmpty())
            request += "Cookie: " + FieldValue(cookies) + "\r\n";
    }
    for (const auto& [name, value] : headers) {
        // A name with a colon or line break would be read as another field, so the entry is left
        // out whole, while a value only has its breaks replaced.
        if (name.isEmpty() || name.contains('\r') || name.contains('\n') || name.contains(':'))
            continue;
        request += name + ": " + FieldValue(value) + "\r\n";
    }
    // The empty line ends the request, which has no body.
    request += "\r\n";
    return request;
}

void HttpFetch::StoreCookies(const QUrl& url, const HttpHeaders& headers)
{
    if (!m_CookieJar)
        return;
    QList<QNetworkCookie> cookies;
    // Read field by field and not through Tokens, as the date in a cookie may hold a comma.
    for (const auto& [name, value] : headers)
        if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
            cookies += QNetworkCookie::parseCookies(value);
    if (!cookies.isEmpty())
        m_CookieJar->setCookiesFromUrl(cookies, url);
}

} // namespace crawl
