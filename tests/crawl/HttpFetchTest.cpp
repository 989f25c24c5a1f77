// The crawl's HTTP client against a site served on 127.0.0.1: framings,
// kept connections, refused answers, cookies and the request it sends.
#include "app/crawl/net/HttpFetch.h"
#include "FetchChecks.h"
#include "QtPrinters.h"
#include "TestPictures.h"
#include "TestSite.h"

#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <gtest/gtest.h>

#include <sys/socket.h>

using namespace crawl;
using fetchchecks::Fetched;
using fetchchecks::Get;
using fetchchecks::Pattern;
using testsupport::SiteResponse;
using testsupport::TestSite;

namespace {

// Wraps a complete answer, from the status line to the last body byte, for delivery as raw bytes.
// The site adds no head of its own, so a case can spell out malformed heads and framings.
SiteResponse Raw(const QByteArray& bytes)
{
    SiteResponse response;
    response.delivery = SiteResponse::Delivery::Raw;
    response.body = bytes;
    return response;
}

// A server on 127.0.0.1 that sends `answer` for every request and then
// ends the connection, in order (FIN) or by a reset (RST: a close with a
// zero linger time).
class EndingServer : public QObject {
public:
    // No port is given, so the system picks a free one and Url() is valid only once the
    // constructor has run. The server shares the test's thread: it accepts and answers only while
    // the client, waiting for its answer, lets events run.
    EndingServer(QByteArray answer, bool reset) : m_Answer(std::move(answer)), m_Reset(reset)
    {
        m_Server.listen(QHostAddress::LocalHost);
        connect(&m_Server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several pending connections, so the loop
            // takes them until none is left.
            while (QTcpSocket* socket = m_Server.nextPendingConnection())
                connect(socket, &QIODevice::readyRead, this, [this, socket] { Answer(socket); });
        });
    }
    QString Url() const { return QStringLiteral("http://127.0.0.1:%1/picture").arg(m_Server.serverPort()); }

private:
    // Runs on each arrival of bytes and answers once the blank line that ends a request head is
    // there. A head that comes in two pieces is gathered in m_Request over two calls. That buffer
    // is shared by the sockets, so requests must come one after another.
    void Answer(QTcpSocket* socket)
    {
        m_Request += socket->readAll();
        if (!m_Request.contains("\r\n\r\n"))
            return;
        m_Request.clear();
        socket->write(m_Answer);
        // Hands the answer to the system now, because abort() below throws away whatever still
        // sits in the socket's own write buffer.
        socket->flush();
        if (m_Reset) {
            // The first value turns lingering on, the second gives it zero seconds. The option
            // must be set before abort(), which closes the descriptor it applies to.
            const struct linger now {
                1, 0
            };
            ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
            socket->abort();
        } else {
            // Unlike abort(), this closes only after the pending bytes are written, so the client
            // gets the whole answer and then the end of the stream.
            socket->disconnectFromHost();
        }
        // This code runs inside the socket's own readyRead signal, so the socket may only be
        // deleted once control is back in the event loop.
        socket->deleteLater();
    }

    QTcpServer m_Server;
    QByteArray m_Answer;
    QByteArray m_Request;
    bool m_Reset;
};

// Each test gets a new fixture, hence a client without kept connections and a site whose
// connection count starts afresh. The site is declared first, so it is destroyed after the client
// that talks to it.
class HttpFetchTest : public ::testing::Test {
protected:
    HttpFetchTest() { client.SetTimeout(2000); }

    TestSite site;
    HttpFetch client;
};

} // namespace

TEST_F(HttpFetchTest, BodiesArriveWholeInEveryFraming)
{
    using Framing = SiteResponse::Framing;
    // Each row gives the framing, the body size, the chunk size, the status and a flag that is
    // false only for the body that ends with its connection. With 50000 bytes in chunks of 4093,
    // twelve full chunks are followed by one of 884, so chunk borders fall at uneven places. A
    // chunk size of 100000 for 1000 bytes puts the body into a single chunk.
    fetchchecks::CheckFramings(client, site,
                               {
                                   {"Content-Length", Framing::Length, 20000, 0, 200, true},
                                   {"Content-Length, large", Framing::Length, 3 * 1024 * 1024, 0, 200, true},
                                   {"Content-Length, empty", Framing::Length, 0, 0, 200, true},
                                   {"chunked, one byte each", Framing::Chunked, 300, 1, 200, true},
                                   {"chunked, odd sizes", Framing::Chunked, 50000, 4093, 200, true},
                                   {"chunked, one chunk", Framing::Chunked, 1000, 100000, 200, true},
                                   {"chunked, empty", Framing::Chunked, 0, 16, 200, true},
                                   {"chunked error page", Framing::Chunked, 700, 64, 404, true},
                                   {"up to the close", Framing::UntilClose, 70000, 0, 200, false},
                                   {"no content", Framing::Length, 0, 0, 204, true},
                               });
}

TEST_F(HttpFetchTest, OneConnectionServesManyFetchesPerServer)
{
    // Both servers have the same host address and differ only in their port, so kept connections
    // must be told apart by port as well.
    TestSite other;
    for (int i = 0; i < 5; ++i) {
        // Sizes differ by server and by picture (1000 to 1004 here, 2000 to 2004 there), so a body
        // taken from the wrong answer cannot pass as the right one.
        site.File(QStringLiteral("/p%1.jpg").arg(i), Pattern(1000 + i), "image/jpeg");
        other.File(QStringLiteral("/q%1.jpg").arg(i), Pattern(2000 + i), "image/jpeg");
    }
    // Fetches alternate between the two servers; each keeps its own connection.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(Get(client, site.Url(QStringLiteral("/p%1.jpg").arg(i))).body, Pattern(1000 + i));
        EXPECT_EQ(Get(client, other.Url(QStringLiteral("/q%1.jpg").arg(i))).body, Pattern(2000 + i));
    }
    // Five fetches over one connection work only if each body is read exactly to its end; a
    // leftover byte would be taken for the start of the next answer.
    EXPECT_EQ(site.Connections(), 1);
    EXPECT_EQ(other.Connections(), 1);
    EXPECT_EQ(site.Requests().size(), 5);
}

TEST_F(HttpFetchTest, ConnectionsTheServerEndsAreNotReused)
{
    SiteResponse closing;
    closing.body = "last words";
    closing.closeConnection = true; // "Connection: close"
    site.Serve(QStringLiteral("/closing"), closing);
    site.Page(QStringLiteral("/page"), "<html>page</html>");
    for (int i = 0; i < 3; ++i) {
        const Fetched fetched = Get(client, site.Url(QStringLiteral("/closing")));
        EXPECT_EQ(fetched.answer.error, HttpFetch::Error::None);
        EXPECT_EQ(fetched.body, "last words");
    }
    EXPECT_EQ(Get(client, site.Url(QStringLiteral("/page"))).body, "<html>page</html>");
    // Three connections for the closing answers, as none of them may be kept, and a fourth for the
    // page.
    EXPECT_EQ(site.Connections(), 4);
    EXPECT_EQ(site.CountFor(QStringLiteral("/closing")), 3) << "each request went out once";
}

TEST_F(HttpFetchTest, AKeptConnectionFoundClosedIsReplacedOnce)
{
    site.Page(QStringLiteral("/first"), "one");
    site.Page(QStringLiteral("/second"), "two");
    site.Drop(QStringLiteral("/dropped"));
    // A kept connection can die before or after the next request reaches the server. In the first
    // two cases the server closes it while idle, so it sees the request once, on the new
    // connection. In the third it reads the request and hangs up: the request is sent again on a
    // new connection, is dropped there too, and the fetch then fails, which makes two requests.
    const struct {
        const char* label;
        bool clientHearsTheClose; // the close arrives while the client waits in its event loop
        const char* then;
        int expectedRequests;
        bool ok;
    } cases[] = {
        {"closed while idle, heard", true, "/second", 1, true},
        {"closed while idle, not yet heard", false, "/second", 1, true},
        {"a kept connection dropped without answer: one retry", false, "/dropped", 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        site.ClearRequests();
        // Without this, a connection kept from the case before could serve "/first", and the count
        // of two new connections below would be off.
        client.CloseConnections();
        const int before = site.Connections();
        EXPECT_EQ(Get(client, site.Url(QStringLiteral("/first"))).body, "one");
        // Only the "/second" cases lose their connection here. For "/dropped" it stays open, and
        // the server ends it when the request comes.
        if (QString::fromLatin1(c.then) == u"/second")
            site.CloseConnections();
        // The condition is never met, so this merely lets events run for the given time, and the
        // client learns of the close before it sends anything.
        if (c.clientHearsTheClose)
            crawltest::WaitUntil([] { return false; }, 100);
        const Fetched fetched = Get(client, site.Url(QString::fromLatin1(c.then)));
        EXPECT_EQ(fetched.answer.error == HttpFetch::Error::None, c.ok);
        if (c.ok)
            EXPECT_EQ(fetched.body, "two");
        else
            EXPECT_EQ(fetched.answer.error, HttpFetch::Error::Network);
        EXPECT_EQ(site.CountFor(QString::fromLatin1(c.then)), c.expectedRequests);
        // One connection for "/first" and one for its replacement. A second retry would make it
        // three.
        EXPECT_EQ(site.Connections() - before, 2);
    }
    // On a fresh connection a dropped request is not sent again.
    HttpFetch fresh;
    // The last case left two requests for "/dropped" behind, which would otherwise count towards
    // the single one expected here.
    site.ClearRequests();
    EXPECT_EQ(Get(fresh, site.Url(QStringLiteral("/dropped"))).answer.error, HttpFetch::Error::Network);
    EXPECT_EQ(site.CountFor(QStringLiteral("/dropped")), 1);
}

TEST_F(HttpFetchTest, AnswersAreReadByTheirFraming)
{
    using E = HttpFetch::Error;
    // 102400 bytes, more than a whole head may have. One case ends the line properly, the other
    // never does, and there the client has to give up without having seen a line end.
    const QByteArray longValue(100 * 1024, 'v');
    // 101 short fields come to about 1.5 KB, so it is their number and not their size that gets
    // the head refused.
    QByteArray manyFields;
    for (int i = 0; i < 101; ++i)
        manyFields += "X-Field-" + QByteArray::number(i) + ": x\r\n";
    // 70 fields of a little over 1010 bytes make about 70800 bytes, above 64 KB (65536). Each line
    // is short and there are fewer fields than in manyFields, so only the total is too large.
    QByteArray largeHead;
    for (int i = 0; i < 70; ++i)
        largeHead += "X-Big-" + QByteArray::number(i) + ": " + QByteArray(1000, 'b') + "\r\n";
    // A head that is refused or incomplete leaves the status at 0 and the body empty. Once the
    // head is accepted, a later failure keeps the status and the bytes already handed on: a chunk
    // announced as 2 bytes but holding "abc" yields "ab" and then a Protocol error. Protocol means
    // bytes that break the rules, Network a connection that ended too early, such as 9 of 100
    // promised bytes.
    const struct {
        const char* label;
        QByteArray raw;
        E error;
        int status;
        QByteArray body;
    } cases[] = {
        {"interim answer first",
         "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok", E::None, 200, "ok"},
        {"HTTP/1.0 up to the close", "HTTP/1.0 200 OK\r\n\r\nold style", E::None, 200, "old style"},
        {"no reason phrase, bare line feeds", "HTTP/1.1 200\nContent-Length: 3\n\nabc", E::None, 200, "abc"},
        {"chunk extensions and trailers",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;name=x\r\nabc\r\n2\r\nde\r\n0\r\nX-Sum: "
         "5\r\n\r\n",
         E::None, 200, "abcde"},
        {"chunked wins over Content-Length",
         "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n",
         E::None, 200, "hi"},
        {"continued header line", "HTTP/1.1 200 OK\r\nX-Long: a\r\n b\r\nContent-Length: 1\r\n\r\nz", E::None,
         200, "z"},
        {"not HTTP", "SSH-2.0-OpenSomething\r\n\r\n", E::Protocol, 0, ""},
        {"status 000", "HTTP/1.1 000 Zero\r\nContent-Length: 2\r\n\r\nok", E::Protocol, 0, ""},
        {"status 099", "HTTP/1.1 099\r\nContent-Length: 2\r\n\r\nok", E::Protocol, 0, ""},
        {"status 999", "HTTP/1.1 999 Odd\r\nContent-Length: 2\r\n\r\nok", E::None, 999, "ok"},
        {"header value of 100 KB", "HTTP/1.1 200 OK\r\nX-Huge: " + longValue + "\r\n\r\n", E::Protocol, 0,
         ""},
        {"endless line", "HTTP/1.1 200 OK\r\nX-Endless: " + longValue, E::Protocol, 0, ""},
        {"head over 64 KB", "HTTP/1.1 200 OK\r\n" + largeHead + "\r\n", E::Protocol, 0, ""},
        {"too many fields", "HTTP/1.1 200 OK\r\n" + manyFields + "\r\n", E::Protocol, 0, ""},
        {"field without a name", "HTTP/1.1 200 OK\r\n: nameless\r\n\r\n", E::Protocol, 0, ""},
        {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd",
         E::Protocol, 0, ""},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", E::Protocol, 0, ""},
        {"unreadable chunk size",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nab\r\n0\r\n\r\n", E::Protocol, 200, ""},
        {"chunk longer than its size",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", E::Protocol, 200,
         "ab"},
        {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly this", E::Network, 200,
         "only this"},
        {"chunked body cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nab", E::Network,
         200, "ab"},
        {"closed without a byte", "", E::Network, 0, ""},
        {"closed mid-head", "HTTP/1.1 200 OK\r\nContent-Le", E::Network, 0, ""},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case has its own path, but the client is shared, so nothing left over from a
        // refused answer may leak into the next case.
        const QString path = QStringLiteral("/raw%1").arg(index++);
        site.Serve(path, Raw(c.raw));
        const Fetched fetched = Get(client, site.Url(path));
        EXPECT_EQ(fetched.answer.error, c.error) << fetched.answer.errorText.toStdString();
        EXPECT_EQ(fetched.answer.status, c.status);
        EXPECT_EQ(fetched.body, c.body);
    }
}

TEST_F(HttpFetchTest, FetchesThatCannotCompleteFailWithTheirReason)
{
    // Shorter than the fixture's limit, as two of the cases have to wait until it runs out.
    client.SetTimeout(300);
    site.Hang(QStringLiteral("/silent"));
    site.Stall(QStringLiteral("/stalled"), QByteArray(5000, 'p'), 1000);
    QString deadAddress;
    {
        // The address is taken while the server lives. The end of the block destroys it, so
        // nothing listens on that port any more and connecting fails.
        TestSite dead;
        deadAddress = dead.Url(QStringLiteral("/gone"));
    }
    // TimedOut needs a server that accepted the connection and went silent, Network one that could
    // not be reached. Refused is for addresses the client does not fetch at all: another scheme,
    // or no host.
    const struct {
        const char* label;
        QString address;
        HttpFetch::Error error;
    } cases[] = {
        {"never answers", site.Url(QStringLiteral("/silent")), HttpFetch::Error::TimedOut},
        {"stalls mid-body", site.Url(QStringLiteral("/stalled")), HttpFetch::Error::TimedOut},
        {"no server", deadAddress, HttpFetch::Error::Network},
        {"local file", QStringLiteral("file:///etc/hostname"), HttpFetch::Error::Refused},
        {"other scheme", QStringLiteral("ftp://127.0.0.1/x"), HttpFetch::Error::Refused},
        {"no host", QStringLiteral("http:///x"), HttpFetch::Error::Refused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(Get(client, c.address).answer.error, c.error);
    }
}

TEST_F(HttpFetchTest, AReceiverThatStopsEndsTheTransferAndTheConnection)
{
    // Two megabytes do not arrive in one piece, so much of the body is still on its way when the
    // receiver stops.
    site.File(QStringLiteral("/big.bin"), Pattern(2 * 1024 * 1024), "application/octet-stream");
    site.Page(QStringLiteral("/after"), "after");
    int pieces = 0;
    // The receiver is called with the status and each piece of the body; returning false ends the
    // fetch with Stopped, and it must not be called again after that.
    const HttpFetch::Answer answer =
        client.Get(QUrl(site.Url(QStringLiteral("/big.bin"))), {}, [&](int status, QByteArrayView) {
            EXPECT_EQ(status, 200);
            ++pieces;
            return false;
        });
    EXPECT_EQ(answer.error, HttpFetch::Error::Stopped);
    EXPECT_EQ(pieces, 1);
    EXPECT_EQ(Get(client, site.Url(QStringLiteral("/after"))).body, "after");
    // The first connection still carries the rest of the big body, so it has to be given up, and
    // "/after" gets a second one.
    EXPECT_EQ(site.Connections(), 2) << "the rest of the body is not read from a reused connection";
}

TEST_F(HttpFetchTest, TheRequestCarriesHostAgentCookiesAndGivenHeaders)
{
    // The two Set-Cookie fields must stay separate on their way to the jar, which then holds two
    // cookies.
    site.Page(QStringLiteral("/login"), "in", {{"Set-Cookie", "member=yes; Path=/"}, {"Set-Cookie", "id=7"}});
    site.Page(QStringLiteral("/look"), "seen");
    // The jar is a local of the test while the client belongs to the fixture, so the client
    // outlives it and must not own it.
    QNetworkCookieJar jar;
    client.SetCookieJar(&jar);
    client.SetUserAgent(QStringLiteral("Vollmark-Test/1.0"));
    EXPECT_EQ(Get(client, site.Url(QStringLiteral("/login"))).body, "in");
    EXPECT_EQ(jar.cookiesForUrl(QUrl(site.Url(QStringLiteral("/")))).size(), 2)
        << "Set-Cookie went to the jar";

    // The query holds an escaped space that has to reach the server as written, neither decoded
    // nor escaped twice. The second header value contains a line break that would start a field of
    // its own if it were sent unchanged.
    const Fetched fetched = Get(client, site.Url(QStringLiteral("/look?a=1&b=%20x")),
                                {{"Referer", "http://elsewhere/"}, {"X-Injected", "a\r\nEvil: yes"}});
    EXPECT_EQ(fetched.body, "seen");
    const auto requests = site.RequestsFor(QStringLiteral("/look"));
    // Stops the test here if no request came, as the next line takes the first element.
    ASSERT_EQ(requests.size(), 1);
    const auto& request = requests[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/look?a=1&b=%20x");
    // The port belongs in Host because it is not the default one for http.
    EXPECT_EQ(request.Header("Host"), "127.0.0.1:" + QByteArray::number(site.Port()));
    EXPECT_EQ(request.Header("User-Agent"), "Vollmark-Test/1.0");
    EXPECT_EQ(request.Header("Referer"), "http://elsewhere/");
    const QByteArray cookie = request.Header("Cookie");
    // The jar decides the order of the cookies, so either one is accepted.
    EXPECT_TRUE(cookie == "member=yes; id=7" || cookie == "id=7; member=yes") << cookie.toStdString();
    EXPECT_FALSE(request.HasHeader("Evil")) << "a line break in a value starts no field";
    EXPECT_FALSE(request.HasHeader("Accept-Encoding")) << "bodies come as they are";

    // Without a jar no cookie goes out; a jar gone meanwhile is not used.
    HttpFetch bare;
    {
        // The jar is deleted after it was handed over and without telling the client, which has to
        // notice by itself before its next request.
        auto* gone = new QNetworkCookieJar;
        bare.SetCookieJar(gone);
        delete gone;
    }
    site.ClearRequests();
    EXPECT_EQ(Get(bare, site.Url(QStringLiteral("/look"))).body, "seen");
    // value(0) gives an empty request if there is none, in which case the header would be missing
    // too. The body check above shows that a request was in fact answered.
    EXPECT_FALSE(site.Requests().value(0).HasHeader("Cookie"));
}

TEST_F(HttpFetchTest, AClientDestroyedWhileItWaitsReturnsAbandoned)
{
    // 5000 bytes in pieces of 500 every 30 ms take ten pieces and about 300 ms, so the deletion
    // after 50 ms falls well within the body.
    site.Trickle(QStringLiteral("/slow"), Pattern(5000), 500, 30);
    auto* doomed = new HttpFetch;
    // The timer fires in the event loop that Get() runs while it waits, so the client is destroyed
    // with its own Get() still on the stack. After that Get() may not touch its members; the
    // answer is returned by value and stays valid.
    QTimer::singleShot(50, [doomed] { delete doomed; });
    int pieces = 0;
    const HttpFetch::Answer answer = doomed->Get(QUrl(site.Url(QStringLiteral("/slow"))), {},
                                                 [&](int, QByteArrayView) { return ++pieces > 0; });
    EXPECT_EQ(answer.error, HttpFetch::Error::Abandoned);
    EXPECT_LT(pieces, 10) << "the body stopped with the client";
}

TEST_F(HttpFetchTest, StartedFetchesReportOnceAndNeverFromWithinStart)
{
    site.Page(QStringLiteral("/a"), "page a");
    // Ten pieces, one every 30 ms, keep this fetch under way for about 300 ms, long enough to be
    // replaced or aborted below.
    site.Trickle(QStringLiteral("/slow"), Pattern(4000), 400, 30);
    QString deadAddress;
    {
        TestSite dead;
        deadAddress = dead.Url(QStringLiteral("/gone"));
    }
    QList<HttpFetch::Answer> answers;
    bool inStart = false;
    bool reportedInStart = false;
    QObject::connect(&client, &HttpFetch::Finished, [&](const HttpFetch::Answer& answer) {
        // Once set, the flag stays set, so a single report from within any Start() is still
        // visible at the end of the test.
        reportedInStart = reportedInStart || inStart;
        answers.append(answer);
    });
    // Marks the time spent inside Start(). A Finished signal emitted then would reach a caller
    // that does not yet know whether its fetch began.
    const auto start = [&](const QString& address) {
        inStart = true;
        const bool started = client.Start(QUrl(address), {}, [](int, QByteArrayView) { return true; });
        inStart = false;
        return started;
    };

    EXPECT_FALSE(start(QStringLiteral("file:///etc/hostname"))) << "nothing to fetch, nothing reported";
    // A refused connection may be known at once, which makes this the likeliest fetch to report
    // too early; its failure still has to come through the event loop.
    ASSERT_TRUE(start(deadAddress));
    ASSERT_TRUE(crawltest::WaitUntil([&] { return answers.size() == 1; }));
    EXPECT_EQ(answers[0].error, HttpFetch::Error::Network);

    // A fetch replaced by the next one, or aborted, is not reported.
    ASSERT_TRUE(start(site.Url(QStringLiteral("/slow"))));
    ASSERT_TRUE(start(site.Url(QStringLiteral("/a"))));
    ASSERT_TRUE(crawltest::WaitUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers[1].status, 200);
    ASSERT_TRUE(start(site.Url(QStringLiteral("/slow"))));
    client.Abort();
    ASSERT_TRUE(start(site.Url(QStringLiteral("/a"))));
    ASSERT_TRUE(crawltest::WaitUntil([&] { return answers.size() == 3; }));
    // Reaching three answers does not rule out a fourth, so events run a little longer to let a
    // late report of the replaced or aborted fetch show up.
    crawltest::WaitUntil([] { return false; }, 200);
    EXPECT_EQ(answers.size(), 3);
    EXPECT_EQ(answers[2].status, 200);
    EXPECT_FALSE(reportedInStart);
}

// A server that keeps sending, only slowly, keeps the silence timer from
// ever running out; the deadline and the pace floor end such fetches. The
// head and what arrived are kept.
TEST_F(HttpFetchTest, SlowServersMeetTheDeadlineAndThePaceFloor)
{
    // A byte every 20 ms: 50 bytes a second, for about 80 s.
    site.Trickle(QStringLiteral("/slow"), Pattern(4000), 1, 20);
    site.Endless(QStringLiteral("/endless"), "<p>more</p>");
    site.Page(QStringLiteral("/quick"), Pattern(50000));
    // A zero leaves that limit out. A floor of 1000 bytes a second over a window of 200 ms asks
    // for about 200 bytes; the trickle brings about 10 in that time and is ended as too slow.
    const struct {
        const char* label;
        const char* path;
        int deadlineMs;
        int floorBytesPerSecond;
        int floorWindowMs;
        HttpFetch::Error error;
    } cases[] = {
        {"a deadline ends a trickle", "/slow", 300, 0, 0, HttpFetch::Error::PastDeadline},
        {"a pace floor ends a trickle", "/slow", 0, 1000, 200, HttpFetch::Error::TooSlow},
        {"a deadline ends an endless body", "/endless", 300, 0, 0, HttpFetch::Error::PastDeadline},
        {"a fast answer meets both", "/quick", 2000, 1000, 200, HttpFetch::Error::None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Both limits are set in every case, so none carries over from the case before.
        client.SetDeadline(c.deadlineMs);
        client.SetRateFloor(c.floorBytesPerSecond, c.floorWindowMs);
        const Fetched fetched = Get(client, site.Url(QLatin1String(c.path)));
        EXPECT_EQ(fetched.answer.error, c.error) << qPrintable(fetched.answer.errorText);
        EXPECT_EQ(fetched.answer.status, 200) << "the head is kept";
        if (c.error == HttpFetch::Error::None) {
            EXPECT_EQ(fetched.body, Pattern(50000));
        } else {
            // The fetch failed, yet the pieces that came before the limit must have been passed on
            // as they arrived.
            EXPECT_FALSE(fetched.body.isEmpty()) << "what arrived went to the receiver";
        }
    }
    // Limits apply to the fetch under way only: the next one starts afresh.
    client.SetDeadline(0);
    client.SetRateFloor(0, 0);
    EXPECT_EQ(Get(client, site.Url(QStringLiteral("/quick"))).answer.error, HttpFetch::Error::None);
}

// A body without a length ends with the connection: only an orderly close
// completes it. A reset cuts it short, and the fetch fails instead of
// handing on a truncated body as whole. Bodies with a length or chunks are
// not made whole by either kind of end.
TEST_F(HttpFetchTest, OnlyAnOrderlyCloseCompletesABodyThatRunsToTheClose)
{
    using E = HttpFetch::Error;
    // Neither a length nor chunks are announced, so only the end of the connection can mark the
    // end of the body.
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: image/jpeg\r\n\r\n";
    // "whole" is exactly the 5 bytes announced, so the answer is complete before the reset and the
    // reset does no harm. "short" is 5 of 50 bytes, and the fetch fails. With the bare head, even
    // an empty body is not taken as complete after a reset.
    const struct {
        const char* label;
        QByteArray answer;
        bool reset;
        E error;
    } cases[] = {
        {"up to the close, closed", head + Pattern(3000), false, E::None},
        {"up to the close, reset", head + Pattern(3000), true, E::Network},
        {"head only, reset", head, true, E::Network},
        {"with a length, reset after it", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nwhole", true, E::None},
        {"with a length, reset before its end", "HTTP/1.1 200 OK\r\nContent-Length: 50\r\n\r\nshort", true,
         E::Network},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Whether the reset is noticed together with the last bytes or after them depends on
        // timing, so each case runs several times.
        for (int round = 0; round < 5; ++round) {
            // A new server for each round means a new connection, so no round depends on how the
            // one before ended.
            EndingServer server(c.answer, c.reset);
            const Fetched fetched = Get(client, server.Url());
            EXPECT_EQ(fetched.answer.error, c.error) << fetched.answer.errorText.toStdString();
        }
    }
}
