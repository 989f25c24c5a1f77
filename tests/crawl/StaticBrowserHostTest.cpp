// The static browser host against a site served on 127.0.0.1.
#include "app/crawl/browser/StaticBrowserHost.h"
#include "QtPrinters.h"
#include "TestPictures.h"
#include "TestSite.h"

#include <QElapsedTimer>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <gtest/gtest.h>

using namespace crawl;
using crawltest::WaitUntil;
using testsupport::TestSite;

namespace {

// A host with its events recorded in order, "Name(argument)".
class StaticHostTest : public ::testing::Test {
protected:
    StaticHostTest()
    {
        // Busy is sampled inside the handler, because the host must already be idle when it
        // announces completion: a handler that starts the next page from here relies on that.
        // Reading it after the wait would not show the difference.
        QObject::connect(&host, &BrowserHost::DocumentComplete, [this](const QString& a) {
            ++completions;
            busyAtComplete = host.Busy();
            events << QStringLiteral("DocumentComplete(%1)").arg(a);
        });
        QObject::connect(&host, &BrowserHost::BeforeNavigate2, [this](const QString& a) {
            events << QStringLiteral("BeforeNavigate2(%1)").arg(a);
        });
        // Status texts go into a list of their own, so that tests can compare the exact sequence
        // of navigation events without knowing how many progress texts came in between.
        QObject::connect(&host, &BrowserHost::StatusTextChange,
                         [this](const QString& t) { statusTexts << t; });
    }

    // Navigates and waits for the page; false when it did not come.
    bool Load(const QString& address, const QString& headers = QString(), int timeoutMs = 5000)
    {
        // The count is taken before navigating, so only a completion that arrives afterwards ends
        // the wait, and Load can be called repeatedly in one test.
        const int before = completions;
        host.Navigate(address, headers);
        return WaitUntil([&] { return completions > before; }, timeoutMs);
    }

    // Declared before the host and therefore destroyed after it, so the server is still there
    // while the host shuts down.
    TestSite site;
    StaticBrowserHost host;
    int completions = 0;
    // Starts as true, so a later check for false also proves that the completion handler has run.
    bool busyAtComplete = true;
    QStringList events;
    QStringList statusTexts;
};

// Gives each link as its protocol, a space and its resolved address, in document order, so one
// list comparison covers both properties, the order and the number of links.
QStringList Hrefs(const HtmlDocument& document)
{
    QStringList hrefs;
    for (int i = 0; i < document.links.length(); ++i)
        hrefs << document.links.item(i)->protocol + QLatin1Char(' ') + document.links.item(i)->href;
    return hrefs;
}

QStringList Sources(const HtmlDocument& document)
{
    QStringList sources;
    for (int i = 0; i < document.images.length(); ++i)
        sources << document.images.item(i)->src;
    return sources;
}

} // namespace

TEST_F(StaticHostTest, EveryLinkKindAndPictureIsResolvedAsABrowserDoes)
{
    ASSERT_TRUE(site.IsListening());
    const QString root = site.Url(QString());
    // The raw string is interrupted twice to insert the server's root, because the port is known
    // only at run time and the absolute addresses need it.
    site.Page(QStringLiteral("/gallery/index.html"), R"HTML(<html><head><title>Gallery</title></head><body>
<a href=")HTML" + root.toUtf8() + R"HTML(/abs.html">absolute</a>
<a href="page2.html">relative</a>
<a href="../up.html#part">up with fragment</a>
<a href="#top">fragment</a>
<a href="javascript:go('sets/x.html')">script</a>
<a href="mailto:me@example.com">mail</a>
<a href="HTTP://127.0.0.1:1/Upper.html">upper-case scheme</a>
<map><area href="area.html" coords="0,0,1,1"></map>
<img src="thumbs/one.jpg"><img src="/pics/two%20words.png"><img src=")HTML" +
                                                         root.toUtf8() + R"HTML(/three.gif">
</body></html>)HTML");
    const QString address = site.Url(QStringLiteral("/gallery/index.html"));

    // Navigate is called directly instead of through Load, so that the busy state can be checked
    // between the start of the load and its completion.
    host.Navigate(address);
    EXPECT_TRUE(host.Busy()) << "busy as soon as Navigate returns";
    ASSERT_TRUE(WaitUntil([&] { return completions == 1; }));
    EXPECT_FALSE(busyAtComplete);
    EXPECT_FALSE(host.Busy());

    const auto document = host.Document();
    EXPECT_EQ(document->title, QStringLiteral("Gallery"));
    EXPECT_EQ(document->location, address);
    // Relative links resolve against /gallery/index.html: page2.html becomes /gallery/page2.html,
    // ../up.html#part becomes /up.html#part, and #top is added to the page's own address. Script
    // and mail links stay as written, the upper-case scheme comes out in lower case, and the area
    // of the map counts as a link.
    EXPECT_EQ(Hrefs(*document), QStringList({
                                    "http: " + root + "/abs.html",
                                    "http: " + root + "/gallery/page2.html",
                                    "http: " + root + "/up.html#part",
                                    "http: " + address + "#top",
                                    "javascript: javascript:go('sets/x.html')",
                                    "mailto: mailto:me@example.com",
                                    "http: http://127.0.0.1:1/Upper.html",
                                    "http: " + root + "/gallery/area.html",
                                }));
    // The escaped space in two%20words.png must remain escaped, since this text is the address
    // that will be requested.
    EXPECT_EQ(Sources(*document), QStringList({root + "/gallery/thumbs/one.jpg",
                                               root + "/pics/two%20words.png", root + "/three.gif"}));
    EXPECT_EQ(events, QStringList({"BeforeNavigate2(" + address + ")", "DocumentComplete(" + address + ")"}));
    ASSERT_FALSE(statusTexts.isEmpty());
    EXPECT_TRUE(statusTexts.first().contains(address)) << statusTexts.first().toStdString();
    EXPECT_EQ(statusTexts.last(), QStringLiteral("Done"));
    // The page was fetched once, with the host's user agent and no referer.
    const auto requests = site.RequestsFor(QStringLiteral("/gallery/index.html"));
    ASSERT_EQ(requests.size(), 1);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(QString::fromUtf8(requests[0].Header("User-Agent")), host.UserAgent());
    EXPECT_FALSE(requests[0].HasHeader("Referer"));
}

TEST_F(StaticHostTest, TheHeaderBlockBecomesTheRequestsReferer)
{
    site.Page(QStringLiteral("/queued.html"), "<html><body>queued</body></html>");
    const QString referer = site.Url(QStringLiteral("/from/page.html"));
    // The block uses the form "NAME: value" with a line end, and the name is in upper case here.
    // Header names ignore case in HTTP, so the server finds it as Referer.
    ASSERT_TRUE(Load(site.Url(QStringLiteral("/queued.html")), "REFERER: " + referer + "\r\n"));
    ASSERT_TRUE(Load(site.Url(QStringLiteral("/queued.html"))));
    const auto requests = site.RequestsFor(QStringLiteral("/queued.html"));
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(QString::fromUtf8(requests[0].Header("Referer")), referer);
    EXPECT_FALSE(requests[1].HasHeader("Referer")) << "a header belongs to its own load only";

    // Another origin is told the whole address, as the link rules say; a
    // secure page's address never goes out over plain http.
    const struct {
        const char* referer;
        bool sent;
    } cases[] = {{"http://localhost:1/list.html", true},
                 {"https://127.0.0.1:1/secure/list.html", false},
                 {"HTTPS://127.0.0.1:1/upper.html", false}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.referer);
        // A new path for each case keeps the recorded requests apart, so exactly one is expected
        // each time.
        const QString path = QStringLiteral("/across-%1.html").arg(++n);
        site.Page(path, "<html><body>across</body></html>");
        ASSERT_TRUE(Load(site.Url(path), QStringLiteral("REFERER: ") + QLatin1String(c.referer) + "\r\n"));
        const auto across = site.RequestsFor(path);
        ASSERT_EQ(across.size(), 1);
        // A header that was not sent reads as an empty value, which is what the withheld cases
        // expect. The last case writes its scheme in capitals, so the test for a secure page must
        // not depend on case.
        EXPECT_EQ(across[0].Header("Referer"), c.sent ? QByteArray(c.referer) : QByteArray());
    }
}

// A page's validators come with its document; a conditional load the
// server answers "not modified" completes as an empty document marked so,
// and is no failure. An error page, or a page cut short, gives none.
TEST_F(StaticHostTest, ValidatorsAndNotModifiedAnswersReachTheDocument)
{
    const testsupport::SiteHeaders validators{{"ETag", "\"v7\""},
                                              {"Last-Modified", "Wed, 30 Dec 2026 10:00:00 GMT"}};
    site.Page(QStringLiteral("/album.html"), "<html><body><a href=\"s1.html\">1</a></body></html>",
              validators);
    // Acts as a server holding version v7: a request naming that version gets a 304 without a
    // body, and a request with another or none gets the changed page. The validators go out with
    // both answers.
    site.Handle(QStringLiteral("/conditional.html"), [&](const testsupport::SiteRequest& request) {
        testsupport::SiteResponse answer;
        answer.headers = validators;
        if (request.Header("If-None-Match") == "\"v7\"")
            answer.status = 304;
        else
            answer.body = "<html><body>changed</body></html>";
        return answer;
    });
    site.Handle(QStringLiteral("/gone.html"), [&](const testsupport::SiteRequest&) {
        testsupport::SiteResponse answer;
        answer.status = 404;
        // The error page carries validators as well, so their absence from the document shows that
        // the host dropped them, not that the server never sent them.
        answer.headers = validators;
        return answer;
    });
    const struct {
        const char* label;
        const char* path;
        // Extra request headers for this load. They pass through the same block as the referer, so
        // the host has to send on other header lines too.
        QString headers;
        bool notModified;
        bool withValidators;
        bool failed;
    } cases[] = {
        {"a whole page", "/album.html", {}, false, true, false},
        {"unchanged", "/conditional.html", QStringLiteral("If-None-Match: \"v7\"\r\n"), true, true, false},
        {"changed", "/conditional.html", QStringLiteral("If-None-Match: \"v6\"\r\n"), false, true, false},
        {"an error page", "/gone.html", {}, false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(Load(site.Url(QLatin1String(c.path)), c.headers));
        const auto document = host.Document();
        EXPECT_EQ(document->notModified, c.notModified);
        EXPECT_EQ(document->etag, c.withValidators ? QByteArray("\"v7\"") : QByteArray());
        EXPECT_EQ(document->lastModified,
                  c.withValidators ? QByteArray("Wed, 30 Dec 2026 10:00:00 GMT") : QByteArray());
        // A 304 must leave the failure text empty although the document has no content. Otherwise
        // a caller could not tell an unchanged page from one that failed to load.
        EXPECT_EQ(!document->loadFailure.isEmpty(), c.failed) << qPrintable(document->loadFailure);
        if (c.notModified) {
            // Checked only for the unchanged page, whose answer has no body to take links from.
            EXPECT_EQ(document->links.length(), 0);
        }
    }
    EXPECT_TRUE(host.LoadsConditionally());
}

TEST_F(StaticHostTest, RedirectsEndAtTheFinalAddress)
{
    site.Redirect(QStringLiteral("/old"), QStringLiteral("/moved/here/"), 301);
    testsupport::SiteResponse temporary; // a 307 from a server that closes the connection
    temporary.status = 307;
    // Relative to /moved/here/, this leads to /moved/again. Resolved against the first address,
    // /old, it would give /again, which is not served, so each hop has to be resolved against the
    // address before it.
    temporary.headers = {{"Location", "../again"}};
    // With the connection closed after the answer, the next hop cannot reuse it, so following the
    // redirect must also work over a new one.
    temporary.closeConnection = true;
    site.Serve(QStringLiteral("/moved/here/"), temporary);
    site.Redirect(QStringLiteral("/moved/again"), site.Url(QStringLiteral("/final/page.html")), 302);
    site.Page(QStringLiteral("/final/page.html"), "<a href=\"next.html\">n</a><img src=\"p.png\">");
    const QString start = site.Url(QStringLiteral("/old"));
    const QString final = site.Url(QStringLiteral("/final/page.html"));
    const QString referer = site.Url(QStringLiteral("/list.html"));
    ASSERT_TRUE(Load(start, "REFERER: " + referer + "\r\n"));
    EXPECT_EQ(host.Document()->location, final);
    ASSERT_EQ(host.Document()->links.length(), 1);
    // The page's relative link next.html is resolved against /final/page.html, where the redirects
    // ended, and not against /old, where they began.
    EXPECT_EQ(host.Document()->links.item(0)->href, site.Url(QStringLiteral("/final/next.html")));
    EXPECT_EQ(host.Document()->images.item(0)->src, site.Url(QStringLiteral("/final/p.png")));
    // One navigation: announced once with the address asked for, completed at the final one.
    EXPECT_EQ(events, QStringList({"BeforeNavigate2(" + start + ")", "DocumentComplete(" + final + ")"}));
    // Each hop once, and the referer kept to the end.
    for (const char* path : {"/old", "/moved/here/", "/moved/again", "/final/page.html"})
        EXPECT_EQ(site.CountFor(QString::fromLatin1(path)), 1) << path;
    EXPECT_EQ(
        QString::fromUtf8(site.RequestsFor(QStringLiteral("/final/page.html")).value(0).Header("Referer")),
        referer);

    // A redirect loop completes (empty) after a bounded number of hops.
    site.Redirect(QStringLiteral("/loop-a"), QStringLiteral("/loop-b"));
    site.Redirect(QStringLiteral("/loop-b"), QStringLiteral("/loop-a"));
    ASSERT_TRUE(Load(site.Url(QStringLiteral("/loop-a"))));
    EXPECT_EQ(host.Document()->links.length(), 0);
    // The two pages of the loop together may be asked for 21 times: the first request and at most
    // twenty redirects after it.
    EXPECT_LE(site.CountFor(QStringLiteral("/loop-a")) + site.CountFor(QStringLiteral("/loop-b")), 21);
}

TEST_F(StaticHostTest, FailedLoadsStillCompleteSoTheCrawlGoesOn)
{
    // Short enough that the stalled and the silent page give up well inside the three seconds
    // allowed for each case below, and inside the five seconds Load waits.
    host.SetTransferTimeout(300);
    site.Status(QStringLiteral("/missing-with-page.html"), 404,
                "<html><title>Not here</title><a href=\"/home.html\">home</a></html>");
    site.Drop(QStringLiteral("/dropped.html"));
    site.Stall(QStringLiteral("/stalled.html"), "<html><body>never ends", 10, "text/html");
    site.Hang(QStringLiteral("/silent.html"));
    site.File(QStringLiteral("/picture.png"), crawltest::MakePicture("PNG", 4, 4), "image/png");
    site.File(QStringLiteral("/notes.txt"), "<a href=\"x.html\">not a page</a>", "text/plain");
    site.Redirect(QStringLiteral("/to-file"), QStringLiteral("file:///etc/hostname"));
    QString deadAddress;
    {
        // The server exists only within this block. Its address had a real port, but nothing
        // listens there once the block ends, which gives a refused connection without guessing a
        // free port.
        TestSite dead;
        deadAddress = dead.Url(QStringLiteral("/gone.html"));
    }
    // Title, links and images are what the document must show. An error page is still read for its
    // content, a picture becomes a document with that one image, and text/plain is not searched
    // for links even when it contains markup.
    const struct {
        const char* label;
        QString address;
        const char* title;
        int links;
        int images;
    } cases[] = {
        {"404 with a page", site.Url(QStringLiteral("/missing-with-page.html")), "Not here", 1, 0},
        {"dropped connection", site.Url(QStringLiteral("/dropped.html")), "", 0, 0},
        {"stalled answer", site.Url(QStringLiteral("/stalled.html")), "", 0, 0},
        {"no answer at all", site.Url(QStringLiteral("/silent.html")), "", 0, 0},
        {"no server", deadAddress, "", 0, 0},
        {"a picture opened as a page", site.Url(QStringLiteral("/picture.png")), "", 0, 1},
        {"plain text", site.Url(QStringLiteral("/notes.txt")), "", 0, 0},
        {"redirect to a local file", site.Url(QStringLiteral("/to-file")), "", 0, 0},
        {"not a web address", QStringLiteral("file:///etc/hostname"), "", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(Load(c.address));
        EXPECT_LT(clock.elapsed(), 3000);
        EXPECT_FALSE(host.Busy());
        // The location stays at the address asked for, even when the server redirects to a local
        // file: that redirect is not followed, and the file's address must not appear as the
        // page's own.
        EXPECT_EQ(host.Document()->location, c.address);
        EXPECT_EQ(host.Document()->title, QString::fromUtf8(c.title));
        EXPECT_EQ(host.Document()->links.length(), c.links);
        EXPECT_EQ(host.Document()->images.length(), c.images);
    }
    EXPECT_EQ(host.Document()->images.length(), 0);
    // One completion for each case. A load that was given up must not report a second time while a
    // later case is running.
    EXPECT_EQ(completions, int(std::size(cases)));
}

TEST_F(StaticHostTest, StopAbandonsTheLoad)
{
    site.Page(QStringLiteral("/first.html"), "<title>First</title>");
    site.Hang(QStringLiteral("/slow.html"));
    ASSERT_TRUE(Load(site.Url(QStringLiteral("/first.html"))));
    // Kept as a shared pointer, so the check at the end can compare identity: the host must still
    // hold this very document, not a new one with the same content.
    const auto before = host.Document();

    host.Navigate(site.Url(QStringLiteral("/slow.html")));
    ASSERT_TRUE(host.Busy());
    // Waits until the server has the request, so that Stop ends a load already under way and not
    // one that has yet to go out.
    ASSERT_TRUE(WaitUntil([&] { return site.CountFor(QStringLiteral("/slow.html")) == 1; }));
    host.Stop();
    EXPECT_FALSE(host.Busy());
    // The first page accounts for one completion, so a second would mean that the stopped load
    // reported after all. The wait gives a late signal 300 ms to arrive.
    EXPECT_FALSE(WaitUntil([&] { return completions > 1; }, 300)) << "no completion for a stopped load";
    EXPECT_EQ(host.Document(), before) << "the last document stays";
    EXPECT_EQ(before->title, QStringLiteral("First"));
}

TEST_F(StaticHostTest, ANewNavigationReplacesTheOneRunning)
{
    site.Hang(QStringLiteral("/slow.html"));
    site.Page(QStringLiteral("/fast.html"), "<title>Fast</title>");
    // Started and left running: the server never answers it, so the only completion that can end
    // the Load below is that of the second page.
    host.Navigate(site.Url(QStringLiteral("/slow.html")));
    ASSERT_TRUE(Load(site.Url(QStringLiteral("/fast.html"))));
    // Watches a while longer, because a replaced load that still reported its end would raise the
    // count to two and could put its own document in place of the new one.
    EXPECT_FALSE(WaitUntil([&] { return completions > 1; }, 300));
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(host.Document()->title, QStringLiteral("Fast"));
}

TEST_F(StaticHostTest, ADocumentTakenStaysWhileTheNextLoads)
{
    site.Page(QStringLiteral("/a.html"), "<title>A</title><img src=\"a.png\">");
    site.Page(QStringLiteral("/b.html"), "<title>B</title>");
    ASSERT_TRUE(Load(site.Url(QStringLiteral("/a.html"))));
    // The host must create a new document for each load instead of refilling the old one. A caller
    // holding this pointer goes on reading page A, with its picture, after B has arrived.
    const std::shared_ptr<HtmlDocument> taken = host.Document();
    ASSERT_TRUE(Load(site.Url(QStringLiteral("/b.html"))));
    EXPECT_EQ(taken->title, QStringLiteral("A"));
    EXPECT_EQ(taken->images.length(), 1);
    EXPECT_EQ(host.Document()->title, QStringLiteral("B"));
    // The title is written when empty, as the crawl does.
    host.Document()->title = QStringLiteral("written");
    // Document() has to return the same object until the next load, or the title written through
    // one call would be lost to the next.
    EXPECT_EQ(host.Document()->title, QStringLiteral("written"));
}

TEST_F(StaticHostTest, CookiesSetByPagesAreSentAndShared)
{
    site.Page(QStringLiteral("/login.html"), "<title>in</title>", {{"Set-Cookie", "session=abc123; Path=/"}});
    site.Page(QStringLiteral("/members.html"), "<title>members</title>");
    ASSERT_TRUE(Load(site.Url(QStringLiteral("/login.html"))));
    ASSERT_TRUE(Load(site.Url(QStringLiteral("/members.html"))));
    EXPECT_EQ(site.RequestsFor(QStringLiteral("/members.html")).value(0).Header("Cookie"), "session=abc123");
    // This address was never requested. The cookie is found for it because its path is /, which
    // covers the whole site, so picture requests that use this jar can send it too.
    const auto cookies = host.CookieJar()->cookiesForUrl(QUrl(site.Url(QStringLiteral("/any.png"))));
    ASSERT_EQ(cookies.size(), 1);
    EXPECT_EQ(cookies[0].name(), "session");
}

TEST_F(StaticHostTest, AHandlerMayNavigateFromBeforeNavigate2)
{
    site.Page(QStringLiteral("/a.html"), "<title>A</title>");
    site.Page(QStringLiteral("/b.html"), "<title>B</title>");
    bool redirected = false;
    QObject::connect(&host, &BrowserHost::BeforeNavigate2, [&](const QString& address) {
        // Navigate emits the signal again for b.html while this handler is still running. The flag
        // and the test of the address keep the handler from navigating a second time.
        if (!redirected && address.endsWith(QStringLiteral("/a.html"))) {
            redirected = true;
            // This call runs inside the Navigate for a.html. When it returns, the outer call must
            // notice that it has been replaced and must not go on to load its own address.
            host.Navigate(site.Url(QStringLiteral("/b.html")));
        }
    });
    host.Navigate(site.Url(QStringLiteral("/a.html")));
    ASSERT_TRUE(WaitUntil([&] { return completions == 1; }));
    EXPECT_FALSE(WaitUntil([&] { return completions > 1; }, 200));
    EXPECT_EQ(host.Document()->title, QStringLiteral("B"));
    // The signal comes before any request is sent, so a page replaced by a handler never reaches
    // the server.
    EXPECT_EQ(site.CountFor(QStringLiteral("/a.html")), 0);
}

// Pages that never end, or that come too slowly, complete with what arrived
// up to the largest page or the deadline; the status text says so.
TEST_F(StaticHostTest, EndlessAndSlowPagesCompleteWithWhatArrived)
{
    // The title and the link stand at the very beginning, so they are there to check even when the
    // rest of the page is cut off.
    const QByteArray start =
        "<html><head><title>Endless</title></head><body><a href=\"first.html\">first</a>";
    // An endless body: chunked, and up to a close that never comes.
    site.Endless(QStringLiteral("/endless-chunked.html"), "<p>and more</p>\n");
    site.Endless(QStringLiteral("/endless-open.html"), "<p>and more</p>\n",
                 testsupport::SiteResponse::Framing::UntilClose);
    // A redirect whose own body never ends still leads to its page.
    testsupport::SiteResponse endlessRedirect;
    endlessRedirect.status = 302;
    endlessRedirect.headers = {{"Location", "/small.html"}};
    endlessRedirect.body = "<p>moved</p>";
    // The redirect's own body never finishes, so the host has to act on the status and the
    // Location header without waiting for the end of the answer.
    endlessRedirect.delivery = testsupport::SiteResponse::Delivery::Endless;
    endlessRedirect.framing = testsupport::SiteResponse::Framing::Chunked;
    site.Serve(QStringLiteral("/endless-redirect.html"), endlessRedirect);
    site.Page(QStringLiteral("/small.html"), start + "</body></html>");
    // A page sent a few bytes at a time, never silent for long.
    site.Trickle(QStringLiteral("/trickle.html"), start + QByteArray(100000, ' ') + "</body></html>", 8, 10,
                 "text/html");

    // The limit is 65,536 bytes. With the deadline at two seconds, the endless pages are expected
    // to reach the size limit first, and the status text tells which of the two applied.
    host.SetMaxPageBytes(64 * 1024);
    host.SetPageDeadline(2000);
    const struct {
        const char* label;
        const char* path;
        const char* status;
    } cases[] = {
        {"chunked without end", "/endless-chunked.html", "Done, page incomplete: larger than 64 KB"},
        {"no framing, no close", "/endless-open.html", "Done, page incomplete: larger than 64 KB"},
        {"a redirect with an endless body", "/endless-redirect.html", "Done"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Emptied before each load, so that the last text checked belongs to this case.
        statusTexts.clear();
        ASSERT_TRUE(Load(site.Url(QLatin1String(c.path))));
        EXPECT_FALSE(host.Busy());
        ASSERT_FALSE(statusTexts.isEmpty());
        EXPECT_TRUE(statusTexts.last().startsWith(QLatin1String(c.status))) << qPrintable(statusTexts.last());
    }
    // What arrived is the page: the endless one shows no link, the redirect's target its one link.
    site.Endless(QStringLiteral("/endless-linked.html"), "<a href=\"again.html\">again</a>\n");
    ASSERT_TRUE(Load(site.Url(QStringLiteral("/endless-linked.html"))));
    const int links = host.Document()->links.length();
    EXPECT_GT(links, 1000);
    // Each repeated line is 31 bytes long, so 65,536 bytes hold about 2,114 links. Dividing by 30
    // gives an upper bound of 2,184, and the lower bound of 1,000 shows that the part received was
    // kept and not thrown away.
    EXPECT_LT(links, 64 * 1024 / 30) << "no more than the largest page holds";
    ASSERT_TRUE(Load(site.Url(QStringLiteral("/endless-redirect.html"))));
    EXPECT_EQ(Hrefs(*host.Document()),
              QStringList{QStringLiteral("http: ") + site.Url(QStringLiteral("/first.html"))});

    // Past the deadline a trickling page completes with its beginning.
    host.SetPageDeadline(300);
    statusTexts.clear();
    ASSERT_TRUE(Load(site.Url(QStringLiteral("/trickle.html"))));
    EXPECT_EQ(host.Document()->title, QStringLiteral("Endless"));
    EXPECT_EQ(Hrefs(*host.Document()),
              QStringList{QStringLiteral("http: ") + site.Url(QStringLiteral("/first.html"))});
    ASSERT_FALSE(statusTexts.isEmpty());
    // The deadline of 300 ms is shown in seconds, as 0.3 s. The text is compared whole here, so a
    // change to its wording or number format breaks this test.
    EXPECT_EQ(statusTexts.last(), QStringLiteral("Done, page incomplete: the page took longer than 0.3 s"));

    // Without limits a page still loads whole.
    host.SetMaxPageBytes(0);
    // Zero switches a limit off. If it were taken as a real value, even this small page would be
    // cut short and the status would not be a plain Done.
    host.SetPageDeadline(0);
    ASSERT_TRUE(Load(site.Url(QStringLiteral("/small.html"))));
    EXPECT_EQ(statusTexts.last(), QStringLiteral("Done"));
}
