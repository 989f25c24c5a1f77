// The crawl's HTTP client and picture fetcher over TLS, against a site on
// 127.0.0.1 with a certificate made for this run: certificates are verified,
// bodies come through exactly, connections are kept, and redirects between
// http and https are followed.
#include "FetchChecks.h"
#include "QtPrinters.h"
#include "ScriptedPrompt.h"
#include "TestCertificate.h"
#include "TestPictures.h"
#include "TestSite.h"
#include "app/crawl/net/AsyncBitmap.h"
#include "app/crawl/net/HttpFetch.h"

#include <QDir>
#include <QFile>
#include <QSslSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace crawl;
using crawltest::MakePicture;
using fetchchecks::Fetched;
using fetchchecks::Get;
using fetchchecks::Pattern;
using testsupport::ScopedTrust;
using testsupport::SiteResponse;
using testsupport::TestCertificate;
using testsupport::TestSite;

namespace {

// A file that cannot be opened reads as empty, so comparing the result with a picture's bytes
// fails the check without a separate test for a missing file.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Keys and certificates are made once per run, into a folder of their own.
struct Certificates {
    // QTemporaryDir deletes its folder when destroyed, so the keys and certificates go when the
    // struct does.
    QTemporaryDir folder;
    TestCertificate local; // 127.0.0.1 and localhost
    TestCertificate other; // other.test only
};

// GoogleTest builds a new fixture object for each test, so the sites, client, fetcher and target
// folder start fresh, while the certificates are static and shared by the suite. Tests drive the
// client through Get and the fetcher through Fetch.
class HttpsFetchTest : public ::testing::Test {
protected:
    // Has to run before the first fixture is constructed, because the constructor already reads
    // Local() to start the TLS site. GoogleTest keeps that order.
    static void SetUpTestSuite()
    {
        s_Certificates = std::make_unique<Certificates>();
        const QString folder = s_Certificates->folder.path();
        s_Certificates->local =
            testsupport::MakeTestCertificate(folder, QStringLiteral("local"), QStringLiteral("localhost"),
                                             QStringLiteral("IP:127.0.0.1,DNS:localhost"));
        s_Certificates->other = testsupport::MakeTestCertificate(
            folder, QStringLiteral("other"), QStringLiteral("other.test"), QStringLiteral("DNS:other.test"));
    }
    static void TearDownTestSuite() { s_Certificates.reset(); }
    // Valid only between SetUpTestSuite and TearDownTestSuite, while s_Certificates holds an
    // object. The returned reference ends with it.
    static const TestCertificate& Local() { return s_Certificates->local; }
    static const TestCertificate& Other() { return s_Certificates->other; }

    // Given a certificate and key, secure serves https; plain is default-constructed and serves
    // http.
    HttpsFetchTest() : secure(Local().certificate, Local().key)
    {
        // Long enough that a refused certificate reported as a time-out
        // instead of at once is told apart.
        client.SetTimeout(10000);
        fetcher.SetTimeout(10000);
        fetcher.SetExitHook([] {});
        QObject::connect(&fetcher, &AsyncBitmap::FetchDone, [this] { ++fetchDone; });
    }

    void SetUp() override
    {
        // These checks sit in SetUp because the ASSERT macros return from the function and so
        // cannot be used in a constructor. A fatal failure here also keeps the test body from
        // running.
        ASSERT_TRUE(QSslSocket::supportsSsl()) << "no TLS backend";
        ASSERT_TRUE(Local().IsValid()) << Local().error.toStdString();
        ASSERT_TRUE(Other().IsValid()) << Other().error.toStdString();
        ASSERT_TRUE(secure.IsListening() && plain.IsListening());
    }

    QString Target(const QString& name) const { return folder.filePath(name); }
    // Hidden entries are listed too, so a partly written file left under another name shows up.
    // QDir sorts by name unless told otherwise, which lets tests compare against a fixed list.
    QStringList Entries() const
    {
        return QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // The picture fetcher's write: back when the file is written or the fetch failed.
    void Fetch(const QString& name, const QString& address)
    {
        // The target is set before the fetch starts, since the picture is written there while
        // SetPictureFromURL runs.
        fetcher.SetSaveToFileName(Target(name));
        fetcher.SetPictureFromURL(address);
    }

    static std::unique_ptr<Certificates> s_Certificates;

    // Separate from the certificates' folder, so Entries() lists only what the fetcher wrote in
    // this test.
    QTemporaryDir folder;
    // Members are destroyed in reverse order, so the client and fetcher go before the sites they
    // connect to.
    TestSite secure;
    TestSite plain;
    testsupport::ScriptedPrompt prompt;
    HttpFetch client;
    AsyncBitmap fetcher;
    // Counts FetchDone signals over the whole test and is not reset, so loops compare it with a
    // value noted before each fetch.
    int fetchDone = 0;
};

std::unique_ptr<Certificates> HttpsFetchTest::s_Certificates;

} // namespace

TEST_F(HttpsFetchTest, CertificatesThatCannotBeVerifiedEndTheFetch)
{
    const QByteArray picture = MakePicture("PNG", 20, 20);
    const struct {
        const char* label;
        // A reference into the suite's certificates, which outlive the test.
        const TestCertificate& presented;
        bool trusted;
    } cases[] = {
        {"signed by itself, not trusted", Local(), false},
        {"trusted, but made for another name", Other(), true},
        {"not trusted and for another name", Other(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A server for each case, so its connection count starts at zero and no connection kept
        // from an earlier case can be reused.
        TestSite server(c.presented.certificate, c.presented.key);
        server.File(QStringLiteral("/pic.png"), picture, "image/png");
        // The optional lets trust be added conditionally and still last to the end of the pass,
        // where it is withdrawn before the next case.
        std::optional<ScopedTrust> trust;
        if (c.trusted)
            trust.emplace(c.presented.certificate);

        HttpFetch direct;
        direct.SetTimeout(10000);
        const Fetched fetched = Get(direct, server.Url(QStringLiteral("/pic.png")));
        // Network, not TimedOut, shows that the refusal was reported at once. Status 0 below means
        // that no HTTP answer was read.
        EXPECT_EQ(fetched.answer.error, HttpFetch::Error::Network) << fetched.answer.errorText.toStdString();
        EXPECT_FALSE(fetched.answer.errorText.isEmpty());
        EXPECT_EQ(fetched.answer.status, 0);
        EXPECT_TRUE(fetched.body.isEmpty());

        const int before = fetchDone;
        Fetch(QStringLiteral("pic.png"), server.Url(QStringLiteral("/pic.png")));
        // The signal comes exactly once for a failed fetch as well; DownloadCompleted() is what
        // tells failure from success.
        EXPECT_EQ(fetchDone, before + 1);
        EXPECT_FALSE(fetcher.DownloadCompleted());
        EXPECT_TRUE(Entries().isEmpty()) << Entries().join(' ').toStdString();

        // Both reached the server, and neither sent its request.
        EXPECT_EQ(server.Connections(), 2);
        EXPECT_TRUE(server.Requests().isEmpty());
    }
    EXPECT_TRUE(prompt.Messages().isEmpty());
}

TEST_F(HttpsFetchTest, ATrustedCertificateCarriesBodiesExactlyOverKeptConnections)
{
    using Framing = SiteResponse::Framing;
    {
        ScopedTrust trust(Local().certificate);
        // Each row gives label, framing, body size, chunk size, status and whether the connection
        // can be kept. A body of 50000 bytes in chunks of 4093 makes twelve full chunks and a last
        // one of 884, and 3 MiB needs at least 192 TLS records of 16 KiB. A body that runs up to
        // the close uses up its connection, hence the one false.
        fetchchecks::CheckFramings(client, secure,
                                   {
                                       {"Content-Length", Framing::Length, 20000, 0, 200, true},
                                       {"Content-Length, larger than a TLS record many times",
                                        Framing::Length, 3 * 1024 * 1024, 0, 200, true},
                                       {"Content-Length, empty", Framing::Length, 0, 0, 200, true},
                                       {"chunked, odd sizes", Framing::Chunked, 50000, 4093, 200, true},
                                       {"chunked, one byte each", Framing::Chunked, 300, 1, 200, true},
                                       {"chunked error page", Framing::Chunked, 700, 64, 404, true},
                                       {"up to the close", Framing::UntilClose, 70000, 0, 200, false},
                                   },
                                   [this](const QString& path) {
                                       // The check expects each path to have been requested twice.
                                       // The ASSERT leaves only this lambda, and guards the
                                       // indexing below it.
                                       const auto requests = secure.RequestsFor(path);
                                       ASSERT_EQ(requests.size(), 2);
                                       // The port is not the default for https, so the Host header
                                       // has to carry it.
                                       EXPECT_EQ(requests[0].Header("Host"),
                                                 "127.0.0.1:" + QByteArray::number(secure.Port()));
                                   });

        // http and https keep a connection each, even when fetches alternate.
        secure.File(QStringLiteral("/s.bin"), Pattern(5000), "application/octet-stream");
        plain.File(QStringLiteral("/p.bin"), Pattern(6000), "application/octet-stream");
        // Drops what the framing checks left open, so the loop starts with a new TLS connection
        // and the difference from before comes to exactly 1.
        client.CloseConnections();
        const int before = secure.Connections();
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(Get(client, secure.Url(QStringLiteral("/s.bin"))).body, Pattern(5000));
            EXPECT_EQ(Get(client, plain.Url(QStringLiteral("/p.bin"))).body, Pattern(6000));
        }
        EXPECT_EQ(secure.Connections() - before, 1);
        // An absolute count will do here, because nothing in this test used the plain site before
        // the loop.
        EXPECT_EQ(plain.Connections(), 1);
    }
    // The trust ended with its scope: a new connection is refused again.
    HttpFetch fresh;
    // A new client is needed because the old one may still hold a connection whose certificate was
    // already accepted, and reusing that would involve no new check.
    EXPECT_EQ(Get(fresh, secure.Url(QStringLiteral("/s.bin"))).answer.error, HttpFetch::Error::Network);
}

TEST_F(HttpsFetchTest, AKeptTlsConnectionTheServerClosedIsReplacedOnce)
{
    ScopedTrust trust(Local().certificate);
    secure.Page(QStringLiteral("/first"), "one");
    secure.Page(QStringLiteral("/second"), "two");
    // The first pass lets the client notice the close before it sends again; the second sends at
    // once, when the connection may still look usable.
    for (const bool clientHearsTheClose : {true, false}) {
        SCOPED_TRACE(clientHearsTheClose ? "close heard while idle" : "close not yet heard");
        // Both passes use the same paths, so the requests are cleared to let CountFor see one pass
        // alone.
        secure.ClearRequests();
        client.CloseConnections();
        const int before = secure.Connections();
        EXPECT_EQ(Get(client, secure.Url(QStringLiteral("/first"))).body, "one");
        secure.CloseConnections();
        // The condition is never true, so this waits out its full limit and gives the close time
        // to reach the client.
        if (clientHearsTheClose)
            crawltest::WaitUntil([] { return false; }, 100);
        const Fetched fetched = Get(client, secure.Url(QStringLiteral("/second")));
        EXPECT_EQ(fetched.answer.error, HttpFetch::Error::None) << fetched.answer.errorText.toStdString();
        EXPECT_EQ(fetched.body, "two");
        // The request arrives once although the first connection was dead. The two connections
        // counted below are the one for /first and its single replacement.
        EXPECT_EQ(secure.CountFor(QStringLiteral("/second")), 1);
        EXPECT_EQ(secure.Connections() - before, 2);
    }
}

TEST_F(HttpsFetchTest, PicturesArriveByteForByteOverOneConnection)
{
    ScopedTrust trust(Local().certificate);
    const QByteArray png = MakePicture("PNG", 300, 200);
    const QByteArray jpeg = MakePicture("JPEG", 64, 48);
    secure.File(QStringLiteral("/a.png"), png, "image/png");
    SiteResponse chunked;
    chunked.body = jpeg;
    chunked.contentType = "image/jpeg";
    chunked.framing = SiteResponse::Framing::Chunked;
    // Far smaller than the picture, or not a divisor of its size, a chunk boundary can fall
    // anywhere in the data, and the framing must not leak into the file.
    chunked.chunkSize = 777;
    secure.Serve(QStringLiteral("/b.jpg"), chunked);
    Fetch(QStringLiteral("a.png"), secure.Url(QStringLiteral("/a.png")));
    EXPECT_TRUE(fetcher.DownloadCompleted());
    Fetch(QStringLiteral("b.jpg"), secure.Url(QStringLiteral("/b.jpg")));
    EXPECT_TRUE(fetcher.DownloadCompleted());
    EXPECT_EQ(fetchDone, 2);
    EXPECT_EQ(ReadFile(Target(QStringLiteral("a.png"))), png);
    EXPECT_EQ(ReadFile(Target(QStringLiteral("b.jpg"))), jpeg);
    // The exact list also shows that no temporary file stayed behind.
    EXPECT_EQ(Entries(), QStringList({"a.png", "b.jpg"}));
    // The chunked picture came over the connection that the first one had used.
    EXPECT_EQ(secure.Connections(), 1);
    // value(0) yields a default request when the list is empty, so a missing request fails the
    // comparison instead of reading out of range.
    EXPECT_EQ(QString::fromUtf8(secure.RequestsFor(QStringLiteral("/a.png")).value(0).Header("User-Agent")),
              fetcher.UserAgent());
}

TEST_F(HttpsFetchTest, RedirectsBetweenHttpAndHttpsAreFollowed)
{
    const QByteArray picture = MakePicture("PNG", 30, 10);
    secure.File(QStringLiteral("/pic.png"), picture, "image/png");
    plain.File(QStringLiteral("/pic.png"), picture, "image/png");
    plain.Redirect(QStringLiteral("/up.png"), secure.Url(QStringLiteral("/pic.png")), 301);
    secure.Redirect(QStringLiteral("/down.png"), plain.Url(QStringLiteral("/pic.png")), 302);
    // A round trip: https, to http, back to https.
    secure.Redirect(QStringLiteral("/there.png"), plain.Url(QStringLiteral("/back.png")), 307);
    plain.Redirect(QStringLiteral("/back.png"), secure.Url(QStringLiteral("/pic.png")), 308);
    const struct {
        const char* label;
        QString address;
        bool trusted;
        // These count requests for /pic.png only; the redirecting addresses are not included.
        int securePictureRequests;
        int plainPictureRequests;
    } cases[] = {
        // First, while the fetcher keeps no verified connection to reuse.
        {"http to an https server not trusted", plain.Url(QStringLiteral("/up.png")), false, 0, 0},
        {"http to https", plain.Url(QStringLiteral("/up.png")), true, 1, 0},
        {"https to http", secure.Url(QStringLiteral("/down.png")), true, 0, 1},
        {"https to http and back", secure.Url(QStringLiteral("/there.png")), true, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        secure.ClearRequests();
        plain.ClearRequests();
        std::optional<ScopedTrust> trust;
        if (c.trusted)
            trust.emplace(Local().certificate);
        const int before = fetchDone;
        Fetch(QStringLiteral("pic.png"), c.address);
        EXPECT_EQ(fetchDone, before + 1);
        // In this table trusted also stands for the expected outcome, as the untrusted case is the
        // only one that should fail.
        EXPECT_EQ(fetcher.DownloadCompleted(), c.trusted);
        if (c.trusted) {
            EXPECT_EQ(ReadFile(Target(QStringLiteral("pic.png"))), picture);
            EXPECT_EQ(Entries(), QStringList({"pic.png"}));
        } else {
            EXPECT_TRUE(Entries().isEmpty()) << Entries().join(' ').toStdString();
        }
        EXPECT_EQ(secure.CountFor(QStringLiteral("/pic.png")), c.securePictureRequests);
        EXPECT_EQ(plain.CountFor(QStringLiteral("/pic.png")), c.plainPictureRequests);
        // Clears the way for the next case, whose checks would otherwise pass on the file left by
        // this one. After the untrusted case there is nothing to remove and the call just returns
        // false.
        QFile::remove(Target(QStringLiteral("pic.png")));
    }
}

TEST_F(HttpsFetchTest, ASchemeTheServerDoesNotSpeakGetsNoAnswer)
{
    // With the certificate trusted, a failure here comes from the mismatched scheme and not from
    // verification.
    ScopedTrust trust(Local().certificate);
    // Overrides the fixture's 10000, because the first case has to run into the time-out to pass.
    client.SetTimeout(300);
    secure.Page(QStringLiteral("/page"), "secret");
    plain.Page(QStringLiteral("/page"), "open");
    // The addresses are put together by hand from the ports, since Url() gives each site's own
    // scheme.
    const QString plainPort = QString::number(plain.Port());
    const QString securePort = QString::number(secure.Port());
    const struct {
        const char* label;
        QString address;
        HttpFetch::Error error;
    } cases[] = {
        // The plain server waits for a request that never comes.
        {"https to a plain server", QStringLiteral("https://127.0.0.1:%1/page").arg(plainPort),
         HttpFetch::Error::TimedOut},
        // The TLS server takes the request for a broken handshake and hangs up.
        {"http to a TLS server", QStringLiteral("http://127.0.0.1:%1/page").arg(securePort),
         HttpFetch::Error::Network},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        client.CloseConnections();
        const Fetched fetched = Get(client, c.address);
        EXPECT_EQ(fetched.answer.error, c.error) << fetched.answer.errorText.toStdString();
        EXPECT_EQ(fetched.answer.status, 0);
        EXPECT_TRUE(fetched.body.isEmpty());
    }
    // Neither site saw a complete request: one received a TLS handshake where it expected HTTP,
    // the other HTTP where it expected a handshake.
    EXPECT_TRUE(plain.Requests().isEmpty());
    EXPECT_TRUE(secure.Requests().isEmpty());
}
