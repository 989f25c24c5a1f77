// The answer of a web server as the crawl's HTTP client reads it from the
// connection: status line, header fields, then the body by Content-Length,
// chunked or up to the close. The input's first byte chooses how the bytes
// are cut into the pieces the socket hands over; the rest is what the server
// sent. The answer read in those pieces must be the answer read at once, and
// the cookies it sets are taken as the client takes them.
#include "FuzzSupport.h"

#include "app/crawl/net/HttpFetch.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>

namespace {

struct Reading {
    crawl::HttpResponseParser::State state;
    bool headComplete;
    int status;
    crawl::HttpHeaders headers;
    bool keepAlive;
    QByteArray body;
    qsizetype used; // bytes of a complete answer; -1 for one that failed
    bool operator==(const Reading&) const = default;
};

// Feeds `bytes` in pieces of the sizes `cut` gives (0: all at once), as the
// client does, then tells the parser the connection ended when it still waits.
Reading Read(QByteArrayView bytes, std::uint8_t cut)
{
    crawl::HttpResponseParser parser;
    QByteArray body;
    const crawl::HttpResponseParser::BodySink sink = [&body](QByteArrayView piece) {
        body.append(piece);
        return true;
    };
    qsizetype pos = 0;
    qsizetype step = 0;
    using State = crawl::HttpResponseParser::State;
    while (pos < bytes.size() &&
           (parser.CurrentState() == State::Head || parser.CurrentState() == State::Body)) {
        // Piece sizes from 1 to 16 bytes in a pattern the first byte picks.
        const qsizetype length = cut == 0
                                     ? bytes.size() - pos
                                     : std::min<qsizetype>(bytes.size() - pos, 1 + (cut * (step + 1)) % 16);
        ++step;
        const qsizetype used = parser.Feed(bytes.sliced(pos, length), sink);
        fuzzsupport::Check(used >= 0 && used <= length, "a piece is taken at most whole");
        if (used < length)
            fuzzsupport::Check(parser.CurrentState() != State::Head && parser.CurrentState() != State::Body,
                               "bytes are left only after the answer ended");
        pos += used;
    }
    const bool waiting = parser.CurrentState() == State::Head || parser.CurrentState() == State::Body;
    if (waiting)
        parser.Close();
    fuzzsupport::Check(parser.CurrentState() != State::Head && parser.CurrentState() != State::Body,
                       "a closed connection ends the answer");
    if (parser.CurrentState() == State::Failed)
        fuzzsupport::Check(!parser.Error().isEmpty() && !parser.KeepAlive(), "a failed answer says why");
    fuzzsupport::Check(parser.Status() >= 0 && parser.Status() <= 999, "a status has three digits");
    fuzzsupport::Check(!parser.HeadComplete() || (parser.Status() >= 200 && parser.Status() <= 999),
                       "a complete head has a final status");
    fuzzsupport::Check(parser.Headers().size() <= crawl::HttpResponseParser::MaxHeaderCount,
                       "the number of fields is bounded");
    return {parser.CurrentState(),
            parser.HeadComplete(),
            parser.Status(),
            parser.Headers(),
            parser.KeepAlive(),
            body,
            parser.CurrentState() == State::Done ? pos : -1};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::Init();
    if (size == 0)
        return 0;
    const QByteArray bytes = fuzzsupport::Bytes(data + 1, size - 1);
    const Reading whole = Read(bytes, 0);
    const Reading pieces = Read(bytes, data[0] == 0 ? 1 : data[0]);
    fuzzsupport::Check(whole == pieces, "an answer read in pieces is the answer read at once");

    if (whole.headComplete) {
        QNetworkCookieJar jar;
        QList<QNetworkCookie> cookies;
        for (const auto& [name, value] : whole.headers)
            if (name.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
                cookies += QNetworkCookie::parseCookies(value);
        const QUrl url(QStringLiteral("http://fuzz.example/dir/page.html"));
        jar.setCookiesFromUrl(cookies, url);
        for (const QNetworkCookie& cookie : jar.cookiesForUrl(url))
            (void)cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return 0;
}
