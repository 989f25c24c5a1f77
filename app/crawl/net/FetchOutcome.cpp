/*
 * Turns the result of a request into a verdict with a reason for the user, and undoes the
 * compression of bodies. A failure is told from the status, from the transfer's error or from the
 * first bytes of the body. BodyDecoder wraps one zlib stream: Start picks the format, Feed takes
 * the pieces in order, and Finished tells whether the stream reached its end. A body cut short
 * gives no error in Feed, so Finished has to be asked after the last piece.
 */
#include "app/crawl/net/FetchOutcome.h"

#include <QAbstractSocket>

#include <zlib.h>

namespace crawl {

namespace {

// A message of a library, made to follow "failed: " in a sentence.
QString AsClause(QString text)
{
    text = text.trimmed();
    // Only a capital followed by a small letter is lowered: "Connection refused" becomes
    // "connection refused", while "SSL error" keeps its abbreviation.
    if (text.size() > 1 && text[0].isUpper() && text[1].isLower())
        text[0] = text[0].toLower();
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text;
}

QByteArray SkipBlanks(QByteArrayView head)
{
    // A byte-order mark and leading white space say nothing of the kind.
    if (head.startsWith("\xEF\xBB\xBF"))
        head = head.sliced(3);
    qsizetype i = 0;
    while (i < head.size() && (head[i] == ' ' || head[i] == '\t' || head[i] == '\r' || head[i] == '\n'))
        ++i;
    return head.sliced(i).toByteArray().toLower();
}

bool LooksLikeWebPage(QByteArrayView head)
{
    const QByteArray text = SkipBlanks(head);
    for (const char* start : {"<!doctype html", "<html", "<head", "<body", "<title", "<meta", "<script"})
        if (text.startsWith(start))
            return true;
    return false;
}

// Control bytes that text never holds but every binary format soon does.
bool LooksBinary(QByteArrayView head)
{
    for (const char c : head) {
        // Plain char may be signed, and a byte such as 0x89 would then count as below 0x20. As
        // unsigned, bytes from 0x80 up pass, so UTF-8 text is not taken for binary.
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 && b != '\t' && b != '\n' && b != '\r' && b != '\f' && b != 0x1b)
            return true;
    }
    return false;
}

} // namespace

FetchOutcome FetchOutcome::OfStatus(int status)
{
    const QString why = QStringLiteral("HTTP %1").arg(status);
    return status == 404 || status == 410 ? ForGood(why) : ForNow(why);
}

FetchOutcome FetchOutcome::OfTransfer(const HttpFetch::Answer& answer)
{
    using Error = HttpFetch::Error;
    switch (answer.error) {
    case Error::None:
        return Ok();
    case Error::Refused:
        return ForGood(QStringLiteral("not a web address"));
    case Error::TimedOut:
        return ForNow(QStringLiteral("the server did not answer in time"));
    case Error::PastDeadline:
    case Error::TooSlow:
        return ForNow(AsClause(answer.errorText));
    case Error::Protocol:
        return ForNow(QStringLiteral("the server's answer could not be read"));
    case Error::Stopped:
    case Error::Abandoned:
        return ForNow(QStringLiteral("the transfer was stopped"));
    case Error::Network:
        break;
    }
    // Asked before the socket error, which would give only the general words about the secure
    // connection.
    if (!answer.certificateProblem.isEmpty())
        return ForNow(AsClause(answer.certificateProblem));
    switch (answer.socketError) {
    case QAbstractSocket::ConnectionRefusedError:
        return ForNow(QStringLiteral("the server refused the connection"));
    case QAbstractSocket::RemoteHostClosedError:
        return ForNow(QStringLiteral("the server closed the connection"));
    case QAbstractSocket::HostNotFoundError:
        return ForNow(QStringLiteral("the server's name was not found"));
    case QAbstractSocket::SocketTimeoutError:
        return ForNow(QStringLiteral("the server did not answer in time"));
    case QAbstractSocket::SslHandshakeFailedError:
        return ForNow(QStringLiteral("the secure connection could not be made"));
    default:
        break;
    }
    if (answer.socketError == -1 || answer.errorText.isEmpty())
        return ForNow(QStringLiteral("the server closed the connection"));
    return ForNow(AsClause(answer.errorText));
}

QString NotAPictureReason(const QByteArray& contentType, QByteArrayView head, qint64 size)
{
    if (size <= 0)
        return QStringLiteral("not a picture: the server sent nothing");
    const QByteArray mime = contentType.split(';').first().trimmed().toLower();
    const bool binary = LooksBinary(head);
    if (!binary && LooksLikeWebPage(head))
        return QStringLiteral("not a picture: the server sent a web page");
    // Control bytes outweigh the declared type: a JPEG sent as text/html passes here, since its
    // first bytes include a zero.
    if (binary)
        return QString();
    if (mime == "text/html" || mime == "application/xhtml+xml")
        return QStringLiteral("not a picture: the server sent a web page");
    // A drawing in XML is text that is a picture.
    if (mime.startsWith("text/") && !SkipBlanks(head).contains("<svg"))
        return QStringLiteral("not a picture: the server sent text");
    return QString();
}

// The stream must stay at one address while it is in use, because zlib's inner state points back
// to it.
struct BodyDecoder::State {
    z_stream stream{};
};

BodyDecoder::BodyDecoder() = default;

BodyDecoder::~BodyDecoder()
{
    if (m_State)
        inflateEnd(&m_State->stream);
}

bool BodyDecoder::Start(const QByteArray& contentEncoding)
{
    if (m_State) {
        inflateEnd(&m_State->stream);
        m_State.reset();
    }
    m_Ended = false;
    m_Deflate = false;
    const QByteArray coding = contentEncoding.trimmed().toLower();
    if (coding.isEmpty() || coding == "identity")
        return true;
    int windowBits = 0;
    if (coding == "gzip" || coding == "x-gzip") {
        // Adding 16 makes zlib expect a gzip header and trailer instead of its own.
        windowBits = 16 + MAX_WBITS;
    } else if (coding == "deflate") {
        m_Deflate = true; // zlib or raw: told by the first two bytes
        windowBits = MAX_WBITS;
    } else {
        // m_State is empty here, so Passing() is true and Feed would hand the coded bytes through:
        // the caller must heed the false.
        return false;
    }
    m_State = std::make_unique<State>();
    if (inflateInit2(&m_State->stream, windowBits) != Z_OK) {
        m_State.reset();
        return false;
    }
    return true;
}

bool BodyDecoder::Finished() const
{
    return !m_State || m_Ended;
}

bool BodyDecoder::Feed(QByteArrayView piece, QByteArray* out)
{
    if (!m_State) {
        out->append(piece);
        return true;
    }
    if (m_Deflate && !piece.isEmpty()) {
        m_Deflate = false;
        const auto b0 = static_cast<unsigned char>(piece[0]);
        // A zlib header has 8 in the low four bits of its first byte, and its two bytes, read as
        // one big-endian number, divide by 31: 0x78 0x9C passes, as 0x789C is 30876, or 996 times
        // 31.
        const bool zlib = piece.size() >= 2 && (b0 & 0x0F) == 8 &&
                          ((b0 << 8) | static_cast<unsigned char>(piece[1])) % 31 == 0;
        if (!zlib) {
            // No input has been consumed yet, so the stream can be set up anew; negative window
            // bits mean raw deflate, without header or checksum.
            inflateEnd(&m_State->stream);
            m_State->stream = z_stream{};
            if (inflateInit2(&m_State->stream, -MAX_WBITS) != Z_OK)
                return false;
        }
    }
    return Inflate(piece, out);
}

bool BodyDecoder::Inflate(QByteArrayView piece, QByteArray* out)
{
    if (m_Ended)
        return true; // bytes after the end of the stream are not part of the body
    z_stream& z = m_State->stream;
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
    z.avail_in = uInt(piece.size());
    char buffer[64 * 1024];
    do {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        const int result = inflate(&z, Z_NO_FLUSH);
        // Z_BUF_ERROR only means that no progress was possible. If a piece yields exactly 65536
        // bytes without ending the stream, the full buffer forces another round, which finds no
        // input, adds nothing and leaves the loop without failing.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR)
            return false;
        out->append(buffer, qsizetype(sizeof buffer - z.avail_out));
        if (result == Z_STREAM_END) {
            m_Ended = true;
            break;
        }
        if (result == Z_BUF_ERROR)
            break;
    } while (z.avail_out == 0 || z.avail_in > 0);
    return true;
}

bool BodyDecoder::DecodeWhole(const QByteArray& contentEncoding, const QByteArray& body, QByteArray* out)
{
    BodyDecoder decoder;
    // Feed only appends, so old contents go first; after a false, the part decoded before the
    // damage may remain.
    out->clear();
    return decoder.Start(contentEncoding) && decoder.Feed(body, out) && decoder.Finished();
}

} // namespace crawl
