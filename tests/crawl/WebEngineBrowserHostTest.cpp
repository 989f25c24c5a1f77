// The QtWebEngine browser host, offscreen, against a site served on
// 127.0.0.1. The engine starts once: every case shares one host.
#include "app/crawl/browser/webengine/WebEngineBrowserHost.h"
#include "QtPrinters.h"
#include "TestPictures.h"
#include "TestSite.h"
#include "app/crawl/CrawlSession.h"
#include "app/crawl/browser/StaticBrowserHost.h"
#include "app/crawl/browser/webengine/BrowserProfile.h"
#include "app/crawl/net/AsyncBitmap.h"
#include "app/crawl/net/HostPacer.h"
#include "platform/System.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QTemporaryDir>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <gtest/gtest.h>

#include <cstdlib>
#include <malloc.h>

using library::TreeNode;

using namespace crawl;
using crawltest::WaitUntil;
using testsupport::TestSite;

namespace {

// Turns the links into one text apiece, made of tag name, protocol and address, so that two
// documents can be compared as plain lists. A null item becomes a marker instead of being skipped,
// which keeps the positions and makes the comparison fail visibly.
QStringList Links(const HtmlDocument& document)
{
    QStringList links;
    for (int i = 0; i < document.links.length(); ++i) {
        const HtmlElement* link = document.links.item(i);
        links << (link ? link->tagName + QLatin1Char(' ') + link->protocol + QLatin1Char(' ') + link->href
                       : QStringLiteral("<missing>"));
    }
    return links;
}

QStringList Sources(const HtmlDocument& document)
{
    QStringList sources;
    for (int i = 0; i < document.images.length(); ++i) {
        const HtmlElement* image = document.images.item(i);
        sources << (image && image->kind == HtmlElement::Kind::Image ? image->src
                                                                     : QStringLiteral("<other>"));
    }
    return sources;
}

// Site and host are created once and outlive the single tests. Pages stay registered and the host
// keeps its settings from one test to the next, so a test uses paths of its own and must put back
// what it changes on the host. What the signals report is gathered in static lists, which Load and
// the tests read.
class WebEngineHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        site = new TestSite;
        host = new WebEngineBrowserHost;
        // The handlers capture nothing and write to static members, so they can stay connected for
        // as long as the host lives. Busy is noted inside the handler because by the time a
        // waiting test looks, the state may have changed.
        QObject::connect(host, &BrowserHost::DocumentComplete, [](const QString& address) {
            completed << address;
            busyAtComplete = host->Busy();
        });
        QObject::connect(host, &BrowserHost::BeforeNavigate2, [](const QString& a) { navigations << a; });
        QObject::connect(host, &BrowserHost::StatusTextChange, [](const QString& t) { statusTexts << t; });
    }
    static void TearDownTestSuite()
    {
        delete host;
        host = nullptr;
        delete site;
        site = nullptr;
    }
    void SetUp() override
    {
        // The records are cleared, but the host still shows the page of the test before, so a test
        // has to load its own before it reads Document.
        completed.clear();
        navigations.clear();
        statusTexts.clear();
        site->ClearRequests();
    }

    // Navigates and waits for the page's DocumentComplete.
    static bool Load(const QString& address, const QString& headers = QString())
    {
        // The count is taken before Navigate, so a completion that comes at once is not missed.
        // Asking for Busy to be false as well keeps the next Navigate from starting into a load
        // still under way. The result is false when 20 seconds pass without both.
        const qsizetype before = completed.size();
        host->Navigate(address, headers);
        return WaitUntil([&] { return completed.size() > before && !host->Busy(); }, 20000);
    }

    static inline TestSite* site = nullptr;
    static inline WebEngineBrowserHost* host = nullptr;
    static inline QStringList completed;
    static inline QStringList navigations;
    static inline QStringList statusTexts;
    // Starts as true, so a test expecting false fails if no completion was ever seen.
    static inline bool busyAtComplete = true;
};

} // namespace

// Pictures and links come from the live document, not from the page's source: one picture is in
// the markup, one is added while the page is parsed and one by the load handler. The last of them
// shows that the document is read after the load handlers have run.
TEST_F(WebEngineHostTest, PicturesAndLinksAddedByScriptsAreInTheDocument)
{
    site->Page(QStringLiteral("/scripted/index.html"), R"HTML(<html><head><title>Scripted</title></head><body>
<img src="static.png">
<script>
  var i = document.createElement('img'); i.src = 'added/by-script.png'; document.body.appendChild(i);
  var a = document.createElement('a'); a.href = "javascript:go('sets/x.html')"; a.textContent = 's';
  document.body.appendChild(a);
  window.addEventListener('load', function () {
    var j = document.createElement('img'); j.src = '/on-load.png'; document.body.appendChild(j);
  });
</script></body></html>)HTML");
    const QString address = site->Url(QStringLiteral("/scripted/index.html"));
    host->Navigate(address);
    EXPECT_TRUE(host->Busy()) << "busy as soon as Navigate returns";
    ASSERT_TRUE(WaitUntil([] { return !completed.isEmpty(); }, 20000));
    // The flag was taken while DocumentComplete was being raised, so the host must have dropped
    // its busy state before it raised the signal.
    EXPECT_FALSE(busyAtComplete);
    EXPECT_EQ(completed, QStringList({address}));

    const auto document = host->Document();
    EXPECT_EQ(document->title, QStringLiteral("Scripted"));
    EXPECT_EQ(document->location, address);
    EXPECT_EQ(Sources(*document), QStringList({site->Url(QStringLiteral("/scripted/static.png")),
                                               site->Url(QStringLiteral("/scripted/added/by-script.png")),
                                               site->Url(QStringLiteral("/on-load.png"))}));
    EXPECT_EQ(Links(*document), QStringList({"a javascript: javascript:go('sets/x.html')"}));
    EXPECT_EQ(navigations, QStringList({address}));
    ASSERT_FALSE(statusTexts.isEmpty());
    EXPECT_EQ(statusTexts.last(), QStringLiteral("Done"));
    EXPECT_TRUE(statusTexts.first().contains(address)) << statusTexts.first().toStdString();
}

// No expected texts are written down here: the static host is the measure, and both hosts must
// give the same links, sources, title and location for the same served page. A change in how one
// of them resolves addresses has to be matched in the other.
TEST_F(WebEngineHostTest, LinksAndPicturesMatchTheStaticHost)
{
    const QByteArray root = site->Url(QString()).toUtf8();
    site->Page(QStringLiteral("/kinds/index.html"), R"HTML(<html><head><title>Kinds</title></head><body>
<a href=")HTML" + root + R"HTML(/abs.html">absolute</a>
<a href="page2.html">relative</a>
<a href="../up.html#part">up</a>
<a href="#top">fragment</a>
<a href="javascript:go('sets/x y.html')">script</a>
<a href="mailto:me@example.com">mail</a>
<a href="HTTP://127.0.0.1:1/Upper.html">upper</a>
<a href="show.php?id=5&amp;n=a b">query</a>
<a href="a%41b%7e%2Fc%28.html">escapes</a>
<a href="x|y^z{}`'.html">marks</a>
<a href="q?a='1'&b=<x>|^`{}">query marks</a>
<a href="sp ace/%7euser/%2e%2e/t.html">dots</a>
<a href="  trimmed.html  ">trimmed</a>
<a href="back\slash.html">backslash</a>
<a href="//127.0.0.1:80/proto-relative.html">scheme-relative</a>
<a href="http://User:P w@127.0.0.1:8/u">userinfo</a>
<a href="%zz-bad.html">bad escape</a>
<a href="Ã©.html?Ã©#Ã© x">non-ASCII</a>
<a href="ftp://Host/f">ftp</a>
<a href="data:text/plain,hi there">data</a>
<a href="tel:+123">tel</a>
<a href="">empty</a>
<a href="http://[bad/x">bad host</a>
<map><area href="area.html" coords="0,0,1,1"></map>
<img src="thumbs/one.jpg"><img src="/pics/two%20words.png"><img src="caf&#xe9; x.gif"><img><img src="">
<img src="get.php?id=7&amp;file=pic%20a.jpg"><img src="/a/b/../../c/./d.png">
</body></html>)HTML");
    // With a base element, relative addresses start from /assets/deep/ instead of the page's own
    // folder: x.html is /assets/deep/x.html and ../y.html is /assets/y.html.
    site->Page(QStringLiteral("/based/index.html"),
               R"HTML(<html><head><base href="/assets/deep/"></head><body>
<a href="x.html">x</a><a href="../y.html">y</a><img src="p.png"></body></html>)HTML");
    StaticBrowserHost reference;
    int referenceDone = 0;
    QObject::connect(&reference, &BrowserHost::DocumentComplete, [&] { ++referenceDone; });
    for (const char* path : {"/kinds/index.html", "/based/index.html"}) {
        SCOPED_TRACE(path);
        const QString address = site->Url(QString::fromLatin1(path));
        ASSERT_TRUE(Load(address));
        const int before = referenceDone;
        reference.Navigate(address);
        ASSERT_TRUE(WaitUntil([&] { return referenceDone > before; }));
        EXPECT_EQ(Links(*host->Document()), Links(*reference.Document()));
        EXPECT_EQ(Sources(*host->Document()), Sources(*reference.Document()));
        EXPECT_EQ(host->Document()->title, reference.Document()->title);
        EXPECT_EQ(host->Document()->location, reference.Document()->location);
    }
}

// The header block is given for the first load alone. The second load has another query, yet
// RequestsFor finds both under the bare path, in the order they came, so the two requests can be
// compared.
TEST_F(WebEngineHostTest, TheHeaderBlockArrivesAsTheReferer)
{
    site->Page(QStringLiteral("/queued.html"), "<html><body>queued</body></html>");
    const QString referer = site->Url(QStringLiteral("/from/list.html"));
    ASSERT_TRUE(Load(site->Url(QStringLiteral("/queued.html")), "REFERER: " + referer + "\r\n"));
    ASSERT_TRUE(Load(site->Url(QStringLiteral("/queued.html?again"))));
    const auto requests = site->RequestsFor(QStringLiteral("/queued.html"));
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(QString::fromUtf8(requests[0].Header("Referer")), referer);
    EXPECT_FALSE(requests[1].HasHeader("Referer")) << "a header belongs to its own load only";
    EXPECT_EQ(QString::fromUtf8(requests[0].Header("User-Agent")), host->UserAgent());
}

// A page on another origin than the one the header block names loads all
// the same; it carries as much of the referring address as the browser's
// default referrer policy lets go there: all of it on the same origin, the
// origin elsewhere, nothing from https to http or from what is no web address.
TEST_F(WebEngineHostTest, TheRefererGoesAsFarAsTheBrowserLetsItAcrossOrigins)
{
    TestSite other;
    const QString here = site->Url(QStringLiteral("/from/list.html"));
    const QString hereOrigin = site->Url(QStringLiteral("/"));
    const QString named = QString(here).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    const struct {
        const char* name;
        TestSite* target;
        bool byName; // the target as "localhost", not "127.0.0.1"
        QString referer;
        QString expected; // empty: no Referer
    } cases[] = {
        {"same origin", site, false, here + QStringLiteral("#part"), here},
        {"another port", &other, false, here, hereOrigin},
        {"localhost against 127.0.0.1", site, true, here, hereOrigin},
        {"127.0.0.1 against localhost", site, false, named,
         QString(hereOrigin).replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"))},
        {"https to http", &other, false, QStringLiteral("https://127.0.0.1:1/secure/list.html"), QString()},
        {"no web address", &other, false, QStringLiteral("not an address"), QString()},
    };
    // The crawl's host in vollmark-crawl (the default profile) and the
    // window's (the kept profile).
    WebEngineBrowserHost kept(BrowserProfile());
    int n = 0;
    for (WebEngineBrowserHost* browser : {host, &kept}) {
        SCOPED_TRACE(browser == host ? "default profile" : "kept profile");
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const QString path = QStringLiteral("/across-%1.html").arg(++n);
            c.target->Page(path, "<html><head><title>Across</title></head><body>across</body></html>");
            QString address = c.target->Url(path);
            if (c.byName)
                address.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
            bool done = false;
            const auto connection =
                QObject::connect(browser, &BrowserHost::DocumentComplete, [&done] { done = true; });
            browser->Navigate(address, "REFERER: " + c.referer + "\r\n");
            const bool loaded = WaitUntil([&] { return done && !browser->Busy(); }, 20000);
            QObject::disconnect(connection);
            ASSERT_TRUE(loaded);
            EXPECT_EQ(browser->Document()->title, QStringLiteral("Across")) << "the page loaded";
            const auto requests = c.target->RequestsFor(path);
            ASSERT_EQ(requests.size(), 1);
            if (c.expected.isEmpty())
                EXPECT_FALSE(requests[0].HasHeader("Referer")) << requests[0].Header("Referer").toStdString();
            else
                EXPECT_EQ(QString::fromUtf8(requests[0].Header("Referer")), c.expected);
        }
    }
}

TEST_F(WebEngineHostTest, FollowingALinkRaisesBeforeNavigate2)
{
    site->Page(QStringLiteral("/start.html"),
               R"HTML(<html><body><a id="next" href="next.html">next</a></body></html>)HTML");
    site->Page(QStringLiteral("/next.html"), "<html><head><title>Next</title></head><body></body></html>");
    const QString start = site->Url(QStringLiteral("/start.html"));
    const QString next = site->Url(QStringLiteral("/next.html"));
    ASSERT_TRUE(Load(start));
    // The click navigates from within the page, without a call of Navigate. runJavaScript returns
    // before the script has run, so the wait below is needed, and it looks for two completions
    // because Load has already recorded the first.
    host->Page()->runJavaScript(QStringLiteral("document.getElementById('next').click();"));
    ASSERT_TRUE(WaitUntil([] { return completed.size() == 2 && !host->Busy(); }, 20000));
    EXPECT_EQ(navigations, QStringList({start, next}));
    EXPECT_EQ(completed, QStringList({start, next}));
    EXPECT_EQ(host->Document()->title, QStringLiteral("Next"));
}

TEST_F(WebEngineHostTest, FailedLoadsStillComplete)
{
    site->Status(
        QStringLiteral("/missing.html"), 404,
        "<html><head><title>Not here</title></head><body><a href=\"/home.html\">home</a></body></html>");
    QString deadAddress;
    {
        // The inner site lives just long enough to hand out an address. Once it is destroyed
        // nothing listens there, which makes the later load fail at the connection instead of with
        // an HTTP status.
        TestSite dead;
        deadAddress = dead.Url(QStringLiteral("/gone.html"));
    }
    ASSERT_TRUE(Load(site->Url(QStringLiteral("/missing.html"))));
    EXPECT_EQ(host->Document()->title, QStringLiteral("Not here")) << "the server's own page is the document";
    EXPECT_EQ(Links(*host->Document()), QStringList({"a http: " + site->Url(QStringLiteral("/home.html"))}));

    // A load that gets no answer completes too. The document then keeps the address asked for and
    // has no links or pictures, so nothing from an error page of the engine reaches a crawl.
    ASSERT_TRUE(Load(deadAddress));
    EXPECT_EQ(host->Document()->location, deadAddress);
    EXPECT_EQ(host->Document()->links.length(), 0);
    EXPECT_EQ(host->Document()->images.length(), 0);
    EXPECT_FALSE(host->Busy());
}

TEST_F(WebEngineHostTest, TheFetcherSharesTheBrowsersCookiesAndUserAgent)
{
    const QByteArray picture = crawltest::MakePicture("PNG", 12, 12);
    site->Page(QStringLiteral("/login.html"), "<title>in</title>", {{"Set-Cookie", "visitor=web42; Path=/"}});
    // The picture is captured by value: the site keeps this handler after the test has ended and
    // the local array is gone. Without the exact cookie it answers 403, so a successful fetch
    // proves that the cookie went along.
    site->Handle(QStringLiteral("/members/p.png"), [picture](const testsupport::SiteRequest& request) {
        testsupport::SiteResponse response;
        if (request.Header("Cookie") != "visitor=web42") {
            response.status = 403;
            return response;
        }
        response.body = picture;
        response.contentType = "image/png";
        return response;
    });
    ASSERT_TRUE(Load(site->Url(QStringLiteral("/login.html"))));
    const QUrl siteUrl(site->Url(QStringLiteral("/")));
    // The cookie can reach the jar later than the page completes, so fetching at once could send
    // the request without it.
    ASSERT_TRUE(WaitUntil([&] { return !host->CookieJar()->cookiesForUrl(siteUrl).isEmpty(); }));

    QTemporaryDir folder;
    AsyncBitmap fetcher;
    // Jar, user agent and file name have to be set before SetPictureFromURL, which makes the
    // request with them. DownloadCompleted is read right after it, so the call is expected to
    // return with the download over.
    fetcher.SetCookieJar(host->CookieJar());
    fetcher.SetUserAgent(host->UserAgent());
    fetcher.SetSaveToFileName(folder.filePath(QStringLiteral("p.png")));
    fetcher.SetPictureFromURL(site->Url(QStringLiteral("/members/p.png")));
    EXPECT_TRUE(fetcher.DownloadCompleted());
    QFile written(folder.filePath(QStringLiteral("p.png")));
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll() == picture);
    const auto pictureRequests = site->RequestsFor(QStringLiteral("/members/p.png"));
    const auto pageRequests = site->RequestsFor(QStringLiteral("/login.html"));
    ASSERT_EQ(pictureRequests.size(), 1);
    ASSERT_EQ(pageRequests.size(), 1);
    EXPECT_EQ(pictureRequests[0].Header("User-Agent"), pageRequests[0].Header("User-Agent"))
        << "the fetcher introduces itself as the browser does";
}

// A page whose body never ends is stopped at the page deadline and completes
// with what its document holds by then; the status text says it is
// incomplete. The deadline is shortened only once a script after the first
// link and picture has run, so the document certainly holds them.
TEST_F(WebEngineHostTest, APageThatNeverEndsCompletesAtItsDeadline)
{
    const QByteArray start = "<html><head><title>Endless</title></head><body>"
                             "<a href=\"/first.html\">first</a><img src=\"/first.png\">"
                             "<script>document.title = 'Read so far';</script>\n";
    const QByteArray body =
        start + QByteArray(64 * 1024, ' ') + "<a href=\"/never.html\">never</a></body></html>";
    // The limit handed over is the length of start, so the padding and the /never.html link lie
    // behind the point where the site stalls.
    site->Stall(QStringLiteral("/never-ends.html"), body, int(start.size()), "text/html; charset=utf-8");
    site->File(QStringLiteral("/first.png"), crawltest::MakePicture("PNG", 4, 4), "image/png");
    const QString address = site->Url(QStringLiteral("/never-ends.html"));
    // Ten minutes, so that the deadline does not strike while the first part is still being read.
    // The change to 100 ms below takes effect on the load already running.
    host->SetPageDeadline(600000);
    host->Navigate(address);
    const bool read = WaitUntil([] { return host->Page()->title() == QLatin1String("Read so far"); }, 20000);
    host->SetPageDeadline(100);
    const bool loaded = WaitUntil([] { return !completed.isEmpty() && !host->Busy(); }, 20000);
    // Put back before the first ASSERT, which could leave the test at once and hand the shared
    // host on with a deadline of 100 ms.
    host->SetPageDeadline(WebEngineBrowserHost::DefaultPageDeadline);
    ASSERT_TRUE(read);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(completed, QStringList({address}));
    const auto document = host->Document();
    EXPECT_EQ(document->title, QStringLiteral("Read so far"));
    EXPECT_EQ(document->location, address);
    EXPECT_EQ(Links(*document), QStringList({"a http: " + site->Url(QStringLiteral("/first.html"))}));
    EXPECT_EQ(Sources(*document), QStringList({site->Url(QStringLiteral("/first.png"))}));
    ASSERT_FALSE(statusTexts.isEmpty());
    EXPECT_EQ(statusTexts.last(), QStringLiteral("Done, page incomplete: the page took longer than 0.1 s"));

    // The next page loads as ever.
    site->Page(QStringLiteral("/after-endless.html"), "<html><head><title>After</title></head></html>");
    ASSERT_TRUE(Load(site->Url(QStringLiteral("/after-endless.html"))));
    EXPECT_EQ(host->Document()->title, QStringLiteral("After"));
    EXPECT_EQ(statusTexts.last(), QStringLiteral("Done"));
}

// A page the engine never finishes is ended at its deadline all the same:
// one whose renderer is held by its script while the document arrives (the
// engine calls it loading, and its stop never ends), and one held right
// after its load (no longer loading, its document never given). Once the
// deadline's grace has passed the page completes as one that did not load,
// for now: a later crawl tries it again. The next page loads as ever.
TEST_F(WebEngineHostTest, APageTheEngineNeverFinishesEndsAtItsDeadline)
{
    // The renderer is held for 6 s, longer than the deadline and its grace.
    const QByteArray hold = "var t = Date.now(); while (Date.now() - t < 6000) {}";
    const struct {
        const char* label;
        QByteArray html;
    } cases[] = {
        {"held while the document arrives",
         "<html><body><img src=\"/held/a.png\"><script>" + hold + "</script></body></html>"},
        {"held after its load",
         "<html><body><img src=\"/held/b.png\"><script>window.addEventListener('load', function () {"
         " setTimeout(function () { " +
             hold + " }, 0); });</script></body></html>"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = QStringLiteral("/held/page-%1.html").arg(++n);
        site->Page(path, c.html);
        const QString address = site->Url(path);
        completed.clear();
        host->SetPageDeadline(300);
        host->Navigate(address);
        const bool ended = WaitUntil([] { return !completed.isEmpty() && !host->Busy(); }, 20000);
        host->SetPageDeadline(WebEngineBrowserHost::DefaultPageDeadline);
        ASSERT_TRUE(ended);
        EXPECT_EQ(completed, QStringList({address}));
        EXPECT_EQ(host->Document()->location, address);
        EXPECT_EQ(host->Document()->loadFailure, QStringLiteral("the page did not finish loading in 0.3 s"));
        EXPECT_FALSE(host->Document()->failedForGood) << "tried again by a later crawl";
        EXPECT_EQ(statusTexts.last(),
                  QStringLiteral("Done, page not loaded: the page took longer than 0.3 s"));

        // Nothing more of it completes; the next page loads as ever.
        site->Page(QStringLiteral("/held/after.html"), "<html><head><title>After</title></head></html>");
        completed.clear();
        ASSERT_TRUE(Load(site->Url(QStringLiteral("/held/after.html"))));
        EXPECT_EQ(completed, QStringList({site->Url(QStringLiteral("/held/after.html"))}));
        EXPECT_EQ(host->Document()->title, QStringLiteral("After"));
        EXPECT_TRUE(host->Document()->loadFailure.isEmpty());
        EXPECT_EQ(statusTexts.last(), QStringLiteral("Done"));
    }
}

namespace {

// A crawl through the shared engine host into a folder of its own.
class EngineCrawl {
public:
    explicit EngineCrawl(WebEngineBrowserHost* browser) : session(browser)
    {
        session.SetTargetFolder(folder.path());
        session.bitmap.SetTimeout(10000);
    }
    bool Run(const QString& page, int levels)
    {
        session.engine->ParsePages().Clear();
        session.engine->ParsePages().AddItem(page, levels, true);
        return Run();
    }
    // Crawls the parse pages already listed.
    bool Run()
    {
        bool finished = false;
        const auto connection = QObject::connect(session.engine.get(), &CrawlEngine::CrawlFinished,
                                                 [&finished] { finished = true; });
        session.engine->Start();
        const bool done = WaitUntil([&finished] { return finished; }, 60000);
        QObject::disconnect(connection);
        return done;
    }
    QByteArray Saved(const QString& name) const
    {
        QFile f(folder.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QStringList Children(const QString& page) const
    {
        QStringList names;
        if (const TreeNode* node = session.tree.Find(page))
            for (const TreeNode* child : node->ChildNodes())
                names << child->Text();
        return names;
    }

    // Declared before the session, so the folder exists when the session is given its path and is
    // removed after the session is gone.
    QTemporaryDir folder;
    CrawlSession session;
};

} // namespace

// The crawl fetches every picture itself, so the browser asks for none:
// the server sees each picture once, those added by scripts included.
// "Show Pictures While Crawling" lets the browser load them as well.
TEST_F(WebEngineHostTest, TheCrawlFetchesEachPictureOnceScriptAddedOnesIncluded)
{
    // The two passes use separate paths on the site and separate folders, so neither the request
    // counts nor the visited links of one can affect the other.
    for (const bool show : {false, true}) {
        SCOPED_TRACE(show ? "showing pictures while crawling" : "crawl alone");
        const QString dir = show ? QStringLiteral("/shown/") : QStringLiteral("/once/");
        const QStringList names{"static.png", "added.png", "late.png", "lazy.png"};
        int colour = 0;
        for (const QString& name : names)
            site->File(dir + name,
                       crawltest::MakePicture("PNG", 9, 9, QColor::fromHsv(40 * ++colour, 200, 200)),
                       "image/png");
        site->File(dir + QStringLiteral("blank.gif"), crawltest::MakePicture("GIF", 1, 1), "image/gif");
        site->Page(dir + QStringLiteral("index.html"), R"HTML(<html><head><title>Once</title></head><body>
<img src="static.png"><img src="blank.gif" data-src="lazy.png">
<script>
  var i = document.createElement('img'); i.src = 'added.png'; document.body.appendChild(i);
  window.addEventListener('load', function () {
    var j = document.createElement('img'); j.src = 'late.png'; document.body.appendChild(j);
  });
</script></body></html>)HTML");
        EngineCrawl crawl(host);
        crawl.session.engine->ShowPicturesWhileCrawling = show;
        ASSERT_TRUE(crawl.Run(site->Url(dir + QStringLiteral("index.html")), 0));
        // The children follow the document: the lazy picture stands second, where its placeholder
        // was, and carries the name from data-src; the picture of the load handler comes last.
        EXPECT_EQ(crawl.Children(site->Url(dir + QStringLiteral("index.html"))),
                  (QStringList{"static.png", "lazy.png", "added.png", "late.png"}));
        for (const QString& name : names) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_FALSE(crawl.Saved(name).isEmpty());
            // The browser knows nothing of a lazy address; the others it
            // asks for as well when it shows pictures.
            const int expected = show && name != u"lazy.png" ? 2 : 1;
            // The browser's own requests can come in after the crawl has ended. The wait goes on
            // until the expected number is reached, and the exact comparison afterwards catches
            // one too many.
            EXPECT_TRUE(WaitUntil([&] { return site->CountFor(dir + name) >= expected; }, 20000));
            EXPECT_EQ(site->CountFor(dir + name), expected);
        }
        // The crawl takes the data-src address in place of blank.gif and so does not fetch the
        // placeholder. With pictures shown the browser may ask for it itself, so that pass makes
        // no claim about it.
        if (!show) {
            EXPECT_EQ(site->CountFor(dir + QStringLiteral("blank.gif")), 0);
        }
        EXPECT_TRUE(host->LoadsPictures()) << "after the crawl the browser shows pages whole again";
    }
}

// In the embedded browser too, an img's largest srcset candidate that is
// gone gives way to the img's own src; one that arrives is the only request.
TEST_F(WebEngineHostTest, ALargerCandidateThatIsGoneGivesWayToTheImgsSrc)
{
    int colour = 0;
    for (const char* name : {"small-a.png", "small-b.png", "large-b.png"})
        site->File(QStringLiteral("/fallback/") + QLatin1String(name),
                   crawltest::MakePicture("PNG", 9, 9, QColor::fromHsv(50 * ++colour, 200, 200)),
                   "image/png");
    site->Status(QStringLiteral("/fallback/large-a.png"), 404);
    site->Page(QStringLiteral("/fallback/index.html"), R"HTML(<html><body>
<img src="small-a.png" srcset="large-a.png 2x"><img src="small-b.png" srcset="large-b.png 2x">
</body></html>)HTML");
    EngineCrawl crawl(host);
    const QString page = site->Url(QStringLiteral("/fallback/index.html"));
    ASSERT_TRUE(crawl.Run(page, 0));
    EXPECT_EQ(crawl.Children(page), (QStringList{"small-a.png", "large-b.png"}));
    EXPECT_EQ(site->CountFor(QStringLiteral("/fallback/large-a.png")), 1);
    EXPECT_EQ(site->CountFor(QStringLiteral("/fallback/small-a.png")), 1);
    EXPECT_EQ(site->CountFor(QStringLiteral("/fallback/small-b.png")), 0);
}

// Visit shows the page whole, and another page of the same profile (the
// link analyzer's) loads its pictures while the crawl's page does not.
TEST_F(WebEngineHostTest, VisitAndOtherPagesStillLoadTheirPictures)
{
    site->File(QStringLiteral("/whole/v.png"), crawltest::MakePicture("PNG", 5, 5), "image/png");
    site->File(QStringLiteral("/whole/o.png"), crawltest::MakePicture("PNG", 6, 6), "image/png");
    site->Page(QStringLiteral("/whole/visit.html"), R"(<html><body><img src="v.png"></body></html>)");
    site->Page(QStringLiteral("/whole/other.html"), R"(<html><body><img src="o.png"></body></html>)");

    // The shared host is set as during a crawl. The second host must load its picture regardless,
    // and doing so must not switch the setting of the first.
    host->SetLoadPictures(false);
    WebEngineBrowserHost other;
    bool otherDone = false;
    QObject::connect(&other, &BrowserHost::DocumentComplete, [&otherDone] { otherDone = true; });
    other.Navigate(site->Url(QStringLiteral("/whole/other.html")));
    ASSERT_TRUE(WaitUntil([&] { return otherDone; }, 20000));
    EXPECT_TRUE(WaitUntil([] { return site->CountFor(QStringLiteral("/whole/o.png")) == 1; }, 20000));
    EXPECT_FALSE(host->LoadsPictures());

    EngineCrawl crawl(host);
    crawl.session.engine->SetURL(site->Url(QStringLiteral("/whole/visit.html")));
    crawl.session.engine->Visit();
    EXPECT_TRUE(host->LoadsPictures());
    EXPECT_TRUE(WaitUntil([] { return site->CountFor(QStringLiteral("/whole/v.png")) == 1; }, 20000));
    ASSERT_TRUE(WaitUntil([] { return !host->Busy(); }, 20000));
}

// Lazy pictures in the live DOM, scripted ones included, come out as the
// static host gives them.
TEST_F(WebEngineHostTest, LazyPicturesMatchTheStaticHost)
{
    site->File(QStringLiteral("/lazy/1x1.gif"), crawltest::MakePicture("GIF", 1, 1), "image/gif");
    site->Page(QStringLiteral("/lazy/index.html"), R"HTML(<html><body>
<img src="1x1.gif" data-src="real/one.jpg"><img src="1x1.gif" data-original="/real/two.jpg">
<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" data-lazy-src="three.jpg">
<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" srcset="w/320.jpg 320w, w/1280.jpg 1280w">
<img srcset="x/1.jpg, x/3.jpg 3x, x/2.jpg 2x"><img src="thumb.jpg" data-src="full.jpg">
<img src="small.jpg" srcset="small.jpg 1x, large.jpg 2x">
<script>
  var i = document.createElement('img'); i.setAttribute('src', '1x1.gif');
  i.setAttribute('data-src', 'scripted.jpg'); document.body.appendChild(i);
  var j = document.createElement('img'); j.setAttribute('src', 'sm.jpg');
  j.setAttribute('srcset', 'sm.jpg 300w, lg.jpg 1200w'); document.body.appendChild(j);
</script></body></html>)HTML");
    const QString address = site->Url(QStringLiteral("/lazy/index.html"));
    ASSERT_TRUE(Load(address));
    const QString base = site->Url(QStringLiteral("/lazy/"));
    EXPECT_EQ(Sources(*host->Document()),
              (QStringList{base + "real/one.jpg", site->Url(QStringLiteral("/real/two.jpg")),
                           base + "three.jpg", base + "w/1280.jpg", base + "x/3.jpg", base + "thumb.jpg",
                           base + "large.jpg", base + "scripted.jpg", base + "lg.jpg"}));
    StaticBrowserHost reference;
    bool done = false;
    QObject::connect(&reference, &BrowserHost::DocumentComplete, [&done] { done = true; });
    reference.Navigate(address);
    ASSERT_TRUE(WaitUntil([&done] { return done; }));
    EXPECT_EQ(Sources(*reference.Document()), Sources(*host->Document()).mid(0, 7))
        << "the same but the scripted pictures";
}

// What the page shows without img elements follows its img elements, in
// document order: a picture's largest source, backgrounds from style sheets
// and inline styles, an inline svg image; then the pictures the page asked
// for that none of these names. A gallery built after the load from a JSON
// file is read once it has settled.
TEST_F(WebEngineHostTest, PicturesThePageShowsOtherwiseFollowItsImgElements)
{
    site->File(QStringLiteral("/shown/data.json"), R"(["t/1.jpg", "t/2.jpg"])", "application/json");
    site->Page(QStringLiteral("/shown/index.html"), R"HTML(<html><head><style>
  .tile { background-image: url("css/tile.png"); width: 10px; height: 10px; }
  .hidden { display: none; background: url(css/hidden.png); }
</style></head><body>
<img src="plain.jpg">
<picture><source srcset="p/small.webp 400w, p/large.webp 1600w"><img src="p/fallback.jpg"></picture>
<div class="tile"></div><span style="background-image: url('inline.jpg')"></span><i class="hidden"></i>
<svg width="4" height="4"><image href="svg/drawn.png" width="4" height="4"/></svg>
<div id="gallery"></div><div id="late"></div>
<script>
  new Image().src = 'preloaded.jpg';
  // A moment after the load, on a page nobody shows.
  window.addEventListener('load', function () {
    setTimeout(function () {
      var d = document.createElement('div'); d.style.backgroundImage = 'url(later.jpg)';
      document.getElementById('late').appendChild(d);
    }, 5);
  });
  window.addEventListener('load', function () {
    fetch('data.json').then(function (r) { return r.json(); }).then(function (list) {
      list.forEach(function (address) {
        var d = document.createElement('div');
        d.style.backgroundImage = 'url(' + address + ')';
        document.getElementById('gallery').appendChild(d);
        var a = document.createElement('a'); a.href = address.replace('t/', 'full/'); a.download = '';
        document.getElementById('gallery').appendChild(a);
      });
    });
  });
</script></body></html>)HTML");
    host->SetLoadPictures(false);
    const bool loaded = Load(site->Url(QStringLiteral("/shown/index.html")));
    host->SetLoadPictures(true);
    ASSERT_TRUE(loaded);
    const QString base = site->Url(QStringLiteral("/shown/"));
    QStringList expected;
    for (const char* path :
         {"plain.jpg", "p/fallback.jpg", "p/large.webp", "css/tile.png", "inline.jpg", "css/hidden.png",
          "svg/drawn.png", "t/1.jpg", "t/2.jpg", "later.jpg", "preloaded.jpg"})
        expected << base + QLatin1String(path);
    EXPECT_EQ(Sources(*host->Document()), expected);
    EXPECT_EQ(Links(*host->Document()),
              QStringList({"a http: " + base + "full/1.jpg", "a http: " + base + "full/2.jpg"}));
    EXPECT_FALSE(host->Page()->isVisible()) << "a page nobody shows stays hidden";
}

// A thumbnail linked to its full-size picture: the picture opens as a page
// one level down; its file is the full-size picture, listed under the page
// that linked it.
TEST_F(WebEngineHostTest, ALinkedFullSizePictureIsSavedUnderItsOwnName)
{
    const QByteArray big = crawltest::MakePicture("PNG", 40, 30, Qt::darkRed);
    site->File(QStringLiteral("/linked/big.png"), big, "image/png");
    site->File(QStringLiteral("/linked/thumb.png"), crawltest::MakePicture("PNG", 4, 3), "image/png");
    site->Page(QStringLiteral("/linked/index.html"),
               R"(<html><body><a href="big.png"><img src="thumb.png"></a></body></html>)");
    EngineCrawl crawl(host);
    ASSERT_TRUE(crawl.Run(site->Url(QStringLiteral("/linked/index.html")), 1));
    EXPECT_EQ(crawl.Children(site->Url(QStringLiteral("/linked/index.html"))),
              (QStringList{"thumb.png", "big.png"}));
    EXPECT_EQ(crawl.Children(site->Url(QStringLiteral("/linked/big.png"))), QStringList{});
    EXPECT_TRUE(crawl.Saved(QStringLiteral("big.png")) == big);
}

// A page that does not load completes all the same, and both hosts say why
// and whether it may mend.
TEST_F(WebEngineHostTest, BothHostsSayWhyAPageDidNotLoad)
{
    site->Page(QStringLiteral("/fails/fine.html"), "<html><body>fine</body></html>");
    site->Status(QStringLiteral("/fails/busy.html"), 503, "<html><body>busy</body></html>");
    site->Status(QStringLiteral("/fails/gone.html"), 404, "<html><body>gone</body></html>");
    QString refused;
    {
        TestSite dead;
        refused = dead.Url(QStringLiteral("/fails/refused.html"));
    }
    const struct {
        QString address;
        const char* reason;
        bool forGood;
    } cases[] = {
        {site->Url(QStringLiteral("/fails/fine.html")), "", false},
        {site->Url(QStringLiteral("/fails/busy.html")), "HTTP 503", false},
        {site->Url(QStringLiteral("/fails/gone.html")), "HTTP 404", true},
        {refused, "the server refused the connection", false},
    };
    StaticBrowserHost plain;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        ASSERT_TRUE(Load(c.address));
        EXPECT_EQ(host->Document()->loadFailure, QLatin1String(c.reason));
        EXPECT_EQ(host->Document()->failedForGood, c.forGood);
        bool done = false;
        const auto connection =
            QObject::connect(&plain, &BrowserHost::DocumentComplete, [&done] { done = true; });
        plain.Navigate(c.address);
        ASSERT_TRUE(WaitUntil([&done] { return done; }));
        QObject::disconnect(connection);
        EXPECT_EQ(plain.Document()->loadFailure, QLatin1String(c.reason));
        EXPECT_EQ(plain.Document()->failedForGood, c.forGood);
    }
}

// A crawl whose links lead to other origins (another port, the same server
// by another name) and whose second parse page is on another origin: every
// page loads and gives its pictures. A queued page carries what the browser
// lets go of its referring page; a parse page carries no referer at all.
TEST_F(WebEngineHostTest, PagesOnOtherOriginsAreCrawledWithTheirPictures)
{
    TestSite other;
    const auto named = [](QString address) {
        return address.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    };
    const QString start = site->Url(QStringLiteral("/origins/start.html"));
    const QString second = other.Url(QStringLiteral("/origins/second.html"));
    const struct {
        TestSite* server;
        QString path;
        QString address;
        QString referer; // empty: none
    } pages[] = {
        {site, QStringLiteral("/origins/same.html"), site->Url(QStringLiteral("/origins/same.html")), start},
        {&other, QStringLiteral("/origins/port.html"), other.Url(QStringLiteral("/origins/port.html")),
         site->Url(QStringLiteral("/"))},
        {site, QStringLiteral("/origins/named.html"), named(site->Url(QStringLiteral("/origins/named.html"))),
         site->Url(QStringLiteral("/"))},
        {&other, QStringLiteral("/origins/second.html"), second, QString()},
    };
    QByteArray links;
    int n = 0;
    for (const auto& page : pages) {
        const QString picture = QStringLiteral("/origins/p%1.png").arg(++n);
        page.server->File(picture, crawltest::MakePicture("PNG", 7, 7, QColor::fromHsv(50 * n, 200, 200)),
                          "image/png");
        page.server->Page(page.path, "<html><body><img src=\"" + picture.toUtf8() + "\"></body></html>");
        if (page.address != second)
            links += "<a href=\"" + page.address.toUtf8() + "\">x</a>";
    }
    site->File(QStringLiteral("/origins/p0.png"), crawltest::MakePicture("PNG", 8, 8), "image/png");
    site->Page(QStringLiteral("/origins/start.html"),
               "<html><body>" + links + "<img src=\"/origins/p0.png\"></body></html>");

    EngineCrawl crawl(host);
    crawl.session.engine->ParsePages().AddItem(start, 1, true);
    crawl.session.engine->ParsePages().AddItem(second, 0, true);
    ASSERT_TRUE(crawl.Run());
    EXPECT_FALSE(crawl.Saved(QStringLiteral("p0.png")).isEmpty());
    EXPECT_FALSE(site->RequestsFor(QStringLiteral("/origins/start.html")).value(0).HasHeader("Referer"));
    n = 0;
    for (const auto& page : pages) {
        SCOPED_TRACE(page.address.toStdString());
        const QString name = QStringLiteral("p%1.png").arg(++n);
        EXPECT_EQ(crawl.Children(page.address), QStringList{name});
        EXPECT_FALSE(crawl.Saved(name).isEmpty());
        const auto requests = page.server->RequestsFor(page.path);
        ASSERT_EQ(requests.size(), 1);
        if (page.referer.isEmpty())
            EXPECT_FALSE(requests[0].HasHeader("Referer")) << requests[0].Header("Referer").toStdString();
        else
            EXPECT_EQ(QString::fromUtf8(requests[0].Header("Referer")), page.referer);
        EXPECT_TRUE(crawl.session.oldLinks.IsKnownLink(page.address));
    }
}

// A page whose pictures are CSS backgrounds: the static host sees those of
// inline styles, the embedded browser those of style sheets as well.
TEST_F(WebEngineHostTest, BackgroundPicturesAreHarvestedAsTheHostCanSeeThem)
{
    site->File(QStringLiteral("/backgrounds/inline.jpg"), crawltest::MakePicture("JPEG", 6, 6), "image/jpeg");
    site->File(QStringLiteral("/backgrounds/sheet.png"), crawltest::MakePicture("PNG", 5, 5), "image/png");
    site->Page(QStringLiteral("/backgrounds/index.html"), R"HTML(<html><head><style>
  .cover { background: #000 url(sheet.png) center / cover; height: 20px; }
</style></head><body><div style="background-image: url(inline.jpg)"></div><div class="cover"></div></body></html>)HTML");
    const QString page = site->Url(QStringLiteral("/backgrounds/index.html"));
    EngineCrawl engine(host);
    ASSERT_TRUE(engine.Run(page, 0));
    EXPECT_EQ(engine.Children(page), (QStringList{"inline.jpg", "sheet.png"}));
    EXPECT_FALSE(engine.Saved(QStringLiteral("sheet.png")).isEmpty());

    StaticBrowserHost plain;
    EngineCrawl fast(host);
    ASSERT_TRUE(fast.session.engine->SetBrowser(&plain));
    ASSERT_TRUE(fast.Run(page, 0));
    EXPECT_EQ(fast.Children(page), QStringList{"inline.jpg"});
    EXPECT_FALSE(fast.Saved(QStringLiteral("inline.jpg")).isEmpty());
}

namespace {

// A gallery built by its script: thumbnails shown as CSS backgrounds from a
// JSON file, each linking to a view of its own by "#N"; the view shows the
// large picture and links the original for download.
void ScriptBuiltGallery(TestSite& server, const QString& dir, int count)
{
    QByteArray items;
    for (int i = 1; i <= count; ++i) {
        const QByteArray n = QByteArray::number(i);
        int size = 8;
        for (const char* kind : {"t", "v", "o"})
            server.File(dir + QLatin1String(kind) + QString::number(i) + QStringLiteral(".jpg"),
                        crawltest::MakePicture("JPEG", 8 + i, size *= 2, QColor::fromHsv(30 * i, 200, 200)),
                        "image/jpeg");
        items += QByteArray(i > 1 ? "," : "") + "{\"thumb\":\"t" + n + ".jpg\",\"view\":\"v" + n +
                 ".jpg\",\"original\":\"o" + n + ".jpg\"}";
    }
    server.File(dir + QStringLiteral("data.json"), "[" + items + "]", "application/json");
    server.Page(dir + QStringLiteral("index.html"), R"HTML(<html><head><title>Gallery</title><style>
  .thumb { display: inline-block; width: 20px; height: 20px; background-size: cover; }
</style></head><body><div id="gallery"></div><div id="view"></div><script>
fetch('data.json').then(function (r) { return r.json(); }).then(function (items) {
  var gallery = document.getElementById('gallery');
  items.forEach(function (item, i) {
    var a = document.createElement('a');
    a.href = '#' + (i + 1); a.className = 'thumb'; a.style.backgroundImage = 'url(' + item.thumb + ')';
    gallery.appendChild(a);
  });
  function show() {
    var item = items[(parseInt(location.hash.slice(1), 10) || 1) - 1], view = document.getElementById('view');
    if (!item) return;
    view.innerHTML = '';
    var img = document.createElement('img'); img.src = item.view; view.appendChild(img);
    var d = document.createElement('a'); d.href = item.original; d.download = ''; d.textContent = 'Download';
    view.appendChild(d);
  }
  window.addEventListener('hashchange', show);
  show();
});
</script></body></html>)HTML");
}

} // namespace

// The views behind "#N" are one page to the crawl: its thumbnails and the
// first view's picture and original are collected.
TEST_F(WebEngineHostTest, AGalleryBuiltByItsScriptGivesWhatItShows)
{
    const QString dir = QStringLiteral("/built/");
    ScriptBuiltGallery(*site, dir, 3);
    const QString page = site->Url(dir + QStringLiteral("index.html"));
    EngineCrawl crawl(host);
    ASSERT_TRUE(crawl.Run(page, 1));
    // The original behind the download link is a linked picture: it goes
    // under the page that links it.
    EXPECT_EQ(crawl.Children(page), (QStringList{"v1.jpg", "t1.jpg", "t2.jpg", "t3.jpg", "o1.jpg"}));
    for (const char* name : {"t1.jpg", "t2.jpg", "t3.jpg", "v1.jpg", "o1.jpg"})
        EXPECT_FALSE(crawl.Saved(QLatin1String(name)).isEmpty()) << name;
    for (const char* name : {"v2.jpg", "o2.jpg", "v3.jpg", "o3.jpg"})
        EXPECT_TRUE(crawl.Saved(QLatin1String(name)).isEmpty()) << name;
}

// With "Follow Views Within a Page" the crawl shows each view and collects
// the gallery whole: thumbnails, every view's picture and every original.
TEST_F(WebEngineHostTest, AGalleryBuiltByItsScriptIsCollectedWholeFollowingItsViews)
{
    const QString dir = QStringLiteral("/whole-gallery/");
    ScriptBuiltGallery(*site, dir, 3);
    const QString page = site->Url(dir + QStringLiteral("index.html"));
    EngineCrawl crawl(host);
    crawl.session.engine->FollowViews = true;
    ASSERT_TRUE(crawl.Run(page, 1));
    EXPECT_EQ(crawl.Children(page), (QStringList{"v1.jpg", "t1.jpg", "t2.jpg", "t3.jpg", "v2.jpg", "v3.jpg",
                                                 "o1.jpg", "o2.jpg", "o3.jpg"}));
    for (const char* kind : {"t", "v", "o"})
        for (int i = 1; i <= 3; ++i) {
            const QString name = QLatin1String(kind) + QString::number(i) + QStringLiteral(".jpg");
            EXPECT_FALSE(crawl.Saved(name).isEmpty()) << name.toStdString();
        }
    EXPECT_EQ(host->ViewLevels(), 0) << "after the crawl a page shows as it first does";
    EXPECT_EQ(crawl.session.engine->URL(), site->Url(dir + QStringLiteral("o3.jpg")));
}

// Following its views, the page's document holds what each view shows: the
// first view's pictures and links, then each other view's new ones. The
// views are the page: no navigation is announced for them.
TEST_F(WebEngineHostTest, FollowingViewsGathersWhatEachViewShows)
{
    const QString dir = QStringLiteral("/views/");
    ScriptBuiltGallery(*site, dir, 3);
    const QString page = site->Url(dir + QStringLiteral("index.html"));
    const QString base = site->Url(dir);
    host->SetViewLevels(1);
    const bool loaded = Load(page);
    host->SetViewLevels(0);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(completed, QStringList{page});
    EXPECT_EQ(navigations, QStringList{page});
    EXPECT_EQ(host->Document()->location, page);
    QStringList pictures, links;
    for (const char* name : {"v1.jpg", "t1.jpg", "t2.jpg", "t3.jpg", "v2.jpg", "v3.jpg"})
        pictures << base + QLatin1String(name);
    EXPECT_EQ(Sources(*host->Document()), pictures);
    for (const char* name : {"index.html#1", "index.html#2", "index.html#3", "o1.jpg", "o2.jpg", "o3.jpg"})
        links << "a http: " + base + QLatin1String(name);
    EXPECT_EQ(Links(*host->Document()), links);

    // Off, the page is read as it first shows.
    ASSERT_TRUE(Load(page));
    EXPECT_EQ(Sources(*host->Document()), pictures.mid(0, 4));
}

// The crawl's pages share what they load through the profile's HTTP cache
// (in memory for vollmark-crawl's default profile, on disk for the window's
// kept one), and leave out fonts and media with the pictures.
TEST_F(WebEngineHostTest, ACrawlAsksOnceForWhatItsPagesShareAndNeverForFonts)
{
    site->File(QStringLiteral("/shared/site.css"),
               "@font-face { font-family: f; src: url(/shared/f.woff2); } body { font-family: f; }",
               "text/css", {{"Cache-Control", "max-age=3600"}});
    site->File(QStringLiteral("/shared/f.woff2"), QByteArray(2000, 'f'), "font/woff2");
    site->File(QStringLiteral("/shared/clip.mp4"), QByteArray(2000, 'v'), "video/mp4");
    for (const char* path : {"/shared/a.html", "/shared/b.html"})
        site->Page(QLatin1String(path), "<html><head><link rel=stylesheet href=\"site.css\"></head>"
                                        "<body>text<video src=\"clip.mp4\" autoplay></video></body></html>");
    EXPECT_EQ(QWebEngineProfile::defaultProfile()->httpCacheType(), QWebEngineProfile::MemoryHttpCache);
    host->SetLoadPictures(false);
    const bool a = Load(site->Url(QStringLiteral("/shared/a.html")));
    const bool b = Load(site->Url(QStringLiteral("/shared/b.html")));
    host->SetLoadPictures(true);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(site->CountFor(QStringLiteral("/shared/site.css")), 1);
    EXPECT_EQ(site->CountFor(QStringLiteral("/shared/f.woff2")), 0);
    EXPECT_EQ(site->CountFor(QStringLiteral("/shared/clip.mp4")), 0);
}

TEST_F(WebEngineHostTest, TheKeptProfileLivesOnDiskInTheUsersFolders)
{
    // Across runs it is tried by browser_profile_test, a process per run.
    QWebEngineProfile* profile = BrowserProfile();
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(BrowserProfile(), profile) << "one profile for every browser";
    EXPECT_FALSE(profile->isOffTheRecord());
    EXPECT_EQ(profile->persistentStoragePath(), platform::DataHome() + QStringLiteral("/Vollmark/Browser"));
    EXPECT_EQ(profile->cachePath(), platform::CacheHome() + QStringLiteral("/Vollmark/Browser"));
    EXPECT_EQ(profile->httpCacheType(), QWebEngineProfile::DiskHttpCache);
    // This policy also stores session cookies on disk, which the ordinary persistent policy keeps
    // in memory, so a login without an expiry date outlasts the program.
    EXPECT_EQ(profile->persistentCookiesPolicy(), QWebEngineProfile::ForcePersistentCookies);
    WebEngineBrowserHost kept(profile);
    EXPECT_EQ(kept.Profile(), profile);
    EXPECT_EQ(kept.Page()->profile(), profile);
}

// With a delay between requests, the embedded browser's page loads wait their
// turn: the site sees the second page at least the delay after the first.
TEST_F(WebEngineHostTest, PageLoadsWaitTheirTurnAtThePacer)
{
    site->Page(QStringLiteral("/paced-1.html"), "<html><head><title>One</title></head></html>");
    site->Page(QStringLiteral("/paced-2.html"), "<html><head><title>Two</title></head></html>");
    crawl::HostPacer pacer;
    pacer.SetDelay(300);
    // The pacer is a local object and the host is shared, so the pointer is taken back before an
    // ASSERT can leave the test. The results of both loads are kept in variables for that reason.
    host->SetPacer(&pacer);
    const bool first = Load(site->Url(QStringLiteral("/paced-1.html")));
    const bool second = Load(site->Url(QStringLiteral("/paced-2.html")));
    host->SetPacer(nullptr);
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(host->Document()->title, QStringLiteral("Two"));
    const auto one = site->RequestsFor(QStringLiteral("/paced-1.html"));
    const auto two = site->RequestsFor(QStringLiteral("/paced-2.html"));
    ASSERT_EQ(one.size(), 1);
    ASSERT_EQ(two.size(), 1);
    // Measured by the arrival times at the site. The first page has nothing before it to wait for,
    // so the delay shows in the difference; a larger gap passes, because loading takes time as
    // well.
    EXPECT_GE(two[0].receivedMs - one[0].receivedMs, 300);
}

// A page is read once what its scripts set going has run: a picture added
// by a timer a moment after the load, by an animation frame, or once a slow
// fetch has answered, is in the document. What the page does over and over
// (a setInterval poll, a timer that sets itself again, an animation loop)
// and a timer due after the page's deadline do not keep it waiting: each
// case's page counts the poll's rounds in its title, and the page is read
// before the rounds run up and before its deadline.
TEST_F(WebEngineHostTest, APageIsReadOnceWhatItsScriptsSetGoingHasRun)
{
    site->Trickle(QStringLiteral("/settle/slow.json"), R"(["slow.jpg"])", 1, 60, "application/json");
    // Rounds of a poll every 400 ms in the title; a page waiting for the
    // poll would count many.
    const QByteArray poll = R"JS(
  var rounds = 0;
  function round() { document.title = 'rounds ' + (++rounds); }
  setInterval(function () { round(); fetch('poll.json'); setTimeout(function () {}, 10); }, 400);
  function again() { setTimeout(again, 300); } again();
  function spin() { requestAnimationFrame(spin); } requestAnimationFrame(spin);
)JS";
    site->File(QStringLiteral("/settle/poll.json"), "[]", "application/json");
    struct Case {
        const char* label;
        const char* script;
        int deadline;
        QStringList expected;
    } cases[] = {
        {"a timer 1.5 s after the load",
         "window.addEventListener('load', function () { setTimeout(function () { add('late.jpg'); }, 1500); "
         "});",
         20000,
         {"late.jpg"}},
        {"a chain of two timers",
         "setTimeout(function () { setTimeout(function () { add('second.jpg'); }, 400); add('first.jpg'); }, "
         "400);",
         20000,
         {"first.jpg", "second.jpg"}},
        {"an animation frame",
         "requestAnimationFrame(function () { add('frame.jpg'); });",
         20000,
         {"frame.jpg"}},
        {"a slow fetch",
         "fetch('slow.json').then(function (r) { return r.json(); }).then(function (l) { add(l[0]); });",
         20000,
         {"slow.jpg"}},
        {"a timer after the deadline",
         "setTimeout(function () { add('soon.jpg'); }, 300); setTimeout(function () { add('after.jpg'); }, "
         "3500);",
         3000,
         {"soon.jpg"}},
        {"a timer further off than the host waits",
         "setTimeout(function () { add('far.jpg'); }, 8000);",
         20000,
         {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = QStringLiteral("/settle/page-%1.html").arg(++n);
        site->Page(path,
                   QByteArray("<html><head><title>rounds 0</title></head><body><img src=\"first-img.jpg\">"
                              "<script>function add(name) { var i = document.createElement('img');"
                              " i.src = name; document.body.appendChild(i); }") +
                       poll + c.script + "</script></body></html>");
        host->SetPageDeadline(c.deadline);
        QElapsedTimer clock;
        clock.start();
        const bool loaded = Load(site->Url(path));
        const qint64 took = clock.elapsed();
        host->SetPageDeadline(WebEngineBrowserHost::DefaultPageDeadline);
        ASSERT_TRUE(loaded);
        QStringList expected{site->Url(QStringLiteral("/settle/first-img.jpg"))};
        for (const QString& name : c.expected)
            expected << site->Url(QStringLiteral("/settle/") + name);
        EXPECT_EQ(Sources(*host->Document()).mid(0, expected.size()), expected);
        EXPECT_EQ(Sources(*host->Document()).size(), expected.size());
        // The poll ran a few rounds at most: 1.5 s is 3 of them.
        const int rounds = host->Document()->title.mid(7).toInt();
        EXPECT_LE(rounds, 6) << host->Document()->title.toStdString();
        EXPECT_LT(took, c.deadline) << "read before the deadline";
        EXPECT_EQ(statusTexts.last(), QStringLiteral("Done"));
    }
}

// A page whose only script polls (setInterval, a timer that sets itself
// again, an animation loop) is read as soon as it is quiet, long before
// MaxSettleTime: no round of the poll, once a second, has run.
TEST_F(WebEngineHostTest, APageThatOnlyPollsIsReadAtOnce)
{
    site->Page(QStringLiteral("/settle/polling.html"), R"HTML(<html><head><title>rounds 0</title></head><body>
<img src="only.jpg"><script>
  var rounds = 0;
  setInterval(function () { document.title = 'rounds ' + (++rounds); fetch('poll.json'); }, 1000);
  function again() { setTimeout(again, 300); } again();
  function spin() { requestAnimationFrame(spin); } requestAnimationFrame(spin);
</script></body></html>)HTML");
    site->File(QStringLiteral("/settle/poll.json"), "[]", "application/json");
    ASSERT_TRUE(Load(site->Url(QStringLiteral("/settle/polling.html"))));
    EXPECT_EQ(host->Document()->title, QStringLiteral("rounds 0"));
    EXPECT_EQ(Sources(*host->Document()), QStringList{site->Url(QStringLiteral("/settle/only.jpg"))});
}

// A shown page paints into buffers of some megabytes, made and freed on
// every frame. The allocator must hand such buffers back when they are freed:
// were they carved from the heap, the heap would grow with every page shown
// and never shrink. The allocator on its own raises the size it maps
// separately to the largest block freed so far, so a 4 MB block freed makes
// every later 3 MB block come from the heap.
TEST(BrowserEngineMemory, LargeBuffersAreMappedOnTheirOwnOnceTheEngineIsPrepared)
{
    PrepareBrowserEngine();
    void* (*volatile allocate)(size_t) = std::malloc;
    void (*volatile release)(void*) = std::free;
    constexpr size_t mb = size_t(1) << 20;
    for (const size_t size : {4 * mb, 16 * mb}) {
        char* large = static_cast<char*>(allocate(size));
        ASSERT_NE(large, nullptr);
        large[0] = 1;
        release(large);
    }
    const size_t mappedBefore = mallinfo2().hblkhd;
    char* buffer = static_cast<char*>(allocate(3 * mb));
    ASSERT_NE(buffer, nullptr);
    buffer[0] = 1;
    EXPECT_GE(mallinfo2().hblkhd, mappedBefore + 3 * mb) << "a 3 MB block came from the heap";
    release(buffer);
}
