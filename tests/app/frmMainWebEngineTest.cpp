// The main window with its real QtWebEngine browser: a crawl started with
// the Get tab's Start button loads the pages in the visible browser and
// fills the tree.
#include "../crawl/TestPictures.h"
#include "LiveObjects.h"
#include "MainWindowFixture.h"
#include "app/crawl/browser/webengine/BrowserProfile.h"
#include "app/crawl/browser/webengine/WebEngineBrowserHost.h"

#include <QWebEnginePage>
#include <QWebEngineView>

namespace {

// Serves pages /page0.html ... on the site, each with pictures of its own
// (`before` stands before each img); their addresses, in order.
QStringList ServePagesOfPictures(testsupport::TestSite& site, int pages, int picturesPerPage,
                                 const QByteArray& before = {})
{
    QStringList addresses;
    for (int p = 0; p < pages; ++p) {
        QByteArray html = "<html><head><title>Page " + QByteArray::number(p) + "</title></head><body>";
        for (int i = 0; i < picturesPerPage; ++i) {
            const QString path = QStringLiteral("/pics/%1-%2.png").arg(p).arg(i);
            site.File(path, crawltest::MakePicture("PNG", 8 + i, 8 + p), "image/png");
            html += before + "<img src=\"" + path.toUtf8() + "\">";
        }
        const QString page = QStringLiteral("/page%1.html").arg(p);
        site.Page(page, html + "</body></html>");
        addresses << site.Url(page);
    }
    return addresses;
}

} // namespace

// The start page links to a second page and each holds one picture, so two.png on disk proves that
// the crawl followed the link. The pages and the start address are set up before the window is
// made.
TEST_F(MainWindowFixture, TheGetTabsBrowserDrivesTheCrawl)
{
    m_Site.Page(QStringLiteral("/index.html"),
                "<html><head><title>Index</title></head><body><a href=\"/album.html\">album</a>"
                "<img src=\"/one.png\"></body></html>");
    m_Site.Page(QStringLiteral("/album.html"),
                "<html><head><title>Album</title></head><body><img src=\"/two.png\"></body></html>");
    m_Site.File(QStringLiteral("/one.png"), crawltest::MakePicture("PNG", 30, 20), "image/png");
    m_Site.File(QStringLiteral("/two.png"), crawltest::MakePicture("PNG", 20, 30, Qt::red), "image/png");
    StoreParsePage(0, m_Site.Url(QStringLiteral("/index.html")), 1);

    window = std::make_unique<frmMain>();
    ASSERT_TRUE(window->Form_Load());
    // The lookup goes by object name and type. The pointer is used again at the end, so a missing
    // browser stops the test here.
    auto* view = window->findChild<QWebEngineView*>(QStringLiteral("WebBrowser1"));
    ASSERT_NE(view, nullptr) << "the Get tab shows a real browser";
    ShowTab(1);
    Click("cmdGo_0");
    // The crawl needs the event loop, which qWaitFor keeps turning while it polls for up to a
    // minute. The enabled Start button is the sign that the crawl is over. The condition is tested
    // at once, so the click must already have disabled the button, or the wait would end before
    // any page loads.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Child<QAbstractButton>("cmdGo_0")->isEnabled(); }, 60000));

    auto* tree = Child<QTreeWidget>("TreeView1");
    // Stops the test on a wrong count, because topLevelItem(1) would be null in a shorter tree and
    // is used below.
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Index"));
    EXPECT_EQ(tree->topLevelItem(1)->child(0)->text(0), QStringLiteral("two.png"));
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("one.png")));
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("two.png")));
    // The album is the last page of the crawl, so the browser and the address box both end there.
    EXPECT_EQ(view->url().toString(), m_Site.Url(QStringLiteral("/album.html")));
    EXPECT_EQ(Child<QLineEdit>("txtURL")->text(), m_Site.Url(QStringLiteral("/album.html")));
    const QString folder = QStringLiteral(SCREENSHOT_FOLDER);
    // Saving a picture does not create folders, so the folder has to be made first.
    QDir().mkpath(folder);
    window->grab().save(folder + QStringLiteral("/frmMain-get-webengine.png"));
}

// The window's crawl follows a link to another origin (the same server by
// the name localhost) and a second parse page on another port.
TEST_F(MainWindowFixture, TheGetTabsBrowserCrawlsPagesOnOtherOrigins)
{
    testsupport::TestSite other;
    const QString named = m_Site.Url(QStringLiteral("/named.html"))
                              .replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    m_Site.Page(QStringLiteral("/index.html"),
                "<html><body><a href=\"" + named.toUtf8() + "\">named</a></body></html>");
    m_Site.Page(QStringLiteral("/named.html"), "<html><body><img src=\"/named.png\"></body></html>");
    m_Site.File(QStringLiteral("/named.png"), crawltest::MakePicture("PNG", 30, 20), "image/png");
    other.Page(QStringLiteral("/second.html"), "<html><body><img src=\"/second.png\"></body></html>");
    other.File(QStringLiteral("/second.png"), crawltest::MakePicture("PNG", 20, 30, Qt::red), "image/png");
    StoreParsePage(0, m_Site.Url(QStringLiteral("/index.html")), 1);
    StoreParsePage(1, other.Url(QStringLiteral("/second.html")), 0);

    window = std::make_unique<frmMain>();
    ASSERT_TRUE(window->Form_Load());
    ShowTab(1);
    Click("cmdGo_0");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Child<QAbstractButton>("cmdGo_0")->isEnabled(); }, 60000));
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("named.png")));
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("second.png")));
    ASSERT_EQ(m_Site.CountFor(QStringLiteral("/named.html")), 1);
    EXPECT_EQ(m_Site.RequestsFor(QStringLiteral("/named.html"))[0].Header("Referer"),
              m_Site.Url(QStringLiteral("/")).toUtf8());
    ASSERT_EQ(other.CountFor(QStringLiteral("/second.html")), 1);
    EXPECT_FALSE(other.RequestsFor(QStringLiteral("/second.html"))[0].HasHeader("Referer"));
}

// "Fast Crawl (No Scripts)": the window's crawl loads pages without the
// embedded browser, so a picture a page adds by script is not found and the
// Get tab's browser stays where it was; unchecked, the browser finds it.
TEST_F(MainWindowFixture, FastCrawlLoadsPagesWithoutTheBrowser)
{
    // plain.png stands in the markup, while scripted.png is named only inside the script. The site
    // offers both files, so a missing scripted.png means that the crawl did not find it.
    m_Site.Page(
        QStringLiteral("/index.html"),
        "<html><head><title>Index</title></head><body><img src=\"/plain.png\"><script>"
        "var i = document.createElement('img'); i.src = '/scripted.png'; document.body.appendChild(i);"
        "</script></body></html>");
    m_Site.File(QStringLiteral("/plain.png"), crawltest::MakePicture("PNG", 30, 20), "image/png");
    m_Site.File(QStringLiteral("/scripted.png"), crawltest::MakePicture("PNG", 20, 30, Qt::red), "image/png");
    StoreParsePage(0, m_Site.Url(QStringLiteral("/index.html")), 0);

    window = std::make_unique<frmMain>();
    ASSERT_TRUE(window->Form_Load());
    auto* view = window->findChild<QWebEngineView*>(QStringLiteral("WebBrowser1"));
    ASSERT_NE(view, nullptr);
    // Used for both runs. It returns the result of the wait, since an ASSERT cannot be used in a
    // lambda that returns a value, and the caller asserts it instead.
    const auto crawl = [&] {
        Click("cmdGo_0");
        return QTest::qWaitFor([&] { return Child<QAbstractButton>("cmdGo_0")->isEnabled(); }, 60000);
    };

    // The menu item is a toggle: this trigger switches the fast crawl on and the same trigger
    // further down switches it off. The test relies on it being off at the start.
    Trigger("mnuFastCrawl");
    ASSERT_TRUE(crawl());
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("plain.png")));
    EXPECT_FALSE(QFile::exists(m_Folder + QStringLiteral("scripted.png"))) << "no script ran";
    EXPECT_NE(view->url().toString(), m_Site.Url(QStringLiteral("/index.html"))) << "nothing was rendered";
    // The address box follows the crawl even though the browser did not load the page.
    EXPECT_EQ(Child<QLineEdit>("txtURL")->text(), m_Site.Url(QStringLiteral("/index.html")));

    Trigger("mnuFastCrawl");
    ASSERT_TRUE(crawl());
    // plain.png is left over from the first run, so only scripted.png can show that this run used
    // the browser.
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("scripted.png")));
    EXPECT_EQ(view->url().toString(), m_Site.Url(QStringLiteral("/index.html")));
}

// No is tried before Yes: the pending mark is still unset then, so an unwanted clear would show.
TEST_F(MainWindowFixture, ClearBrowserDataAsksBeforeEmptyingTheKeptProfile)
{
    window = std::make_unique<frmMain>();
    ASSERT_TRUE(window->Form_Load());
    auto* view = window->findChild<QWebEngineView*>(QStringLiteral("WebBrowser1"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->page()->profile(), crawl::BrowserProfile()) << "the kept profile, not the default one";
    EXPECT_FALSE(crawl::StorageClearPending());

    // The answer has to be in place before the trigger, because the question is asked while the
    // menu command runs.
    m_Prompt.Script({platform::PromptAnswer::No});
    Trigger("mnuClearBrowserData");
    ASSERT_EQ(m_Prompt.Messages().size(), 1);
    EXPECT_EQ(m_Prompt.Messages()[0].title, QStringLiteral("Clear Browser Data"));
    EXPECT_EQ(m_Prompt.Messages()[0].buttons, platform::PromptButtons::YesNo);
    EXPECT_FALSE(crawl::StorageClearPending()) << "No leaves everything";

    m_Prompt.Script({platform::PromptAnswer::Yes});
    Trigger("mnuClearBrowserData");
    // The messages of both triggers add up, so two means that each asked exactly once.
    ASSERT_EQ(m_Prompt.Messages().size(), 2);
    EXPECT_TRUE(crawl::StorageClearPending());
}

// A crawl with pictures off blocks the page's pictures; the Get tab shows
// their places empty, not a broken-picture sign each. With pictures on, and
// a page visited after the crawl, they show.
TEST_F(MainWindowFixture, TheGetTabHidesThePicturesACrawlDoesNotLoad)
{
    m_Site.Page(QStringLiteral("/index.html"),
                "<html><head><title>Index</title></head><body><img id=\"one\" src=\"/one.png\" alt=\"one\">"
                "</body></html>");
    m_Site.File(QStringLiteral("/one.png"), crawltest::MakePicture("PNG", 30, 20), "image/png");
    StoreParsePage(0, m_Site.Url(QStringLiteral("/index.html")), 0);

    window = std::make_unique<frmMain>();
    ASSERT_TRUE(window->Form_Load());
    auto* view = window->findChild<QWebEngineView*>(QStringLiteral("WebBrowser1"));
    ASSERT_NE(view, nullptr);
    ShowTab(1);
    // How the shown page draws its picture, from the page's own world.
    auto shown = [view] {
        QString result;
        bool done = false;
        view->page()->runJavaScript(
            QStringLiteral("(function(){var e=document.getElementById('one');"
                           "return e ? getComputedStyle(e).visibility + ' ' + e.naturalWidth : 'none';})()"),
            [&](const QVariant& value) {
                result = value.toString();
                done = true;
            });
        return QTest::qWaitFor([&] { return done; }, 10000) ? result : QStringLiteral("no answer");
    };
    auto crawl = [this] {
        QFile::remove(m_Folder + QStringLiteral("one.png"));
        window->Actions(); // the window has started
        Click("cmdGo_0");
        return QTest::qWaitFor([&] { return Child<QAbstractButton>("cmdGo_0")->isEnabled(); }, 60000);
    };

    ASSERT_FALSE(Child<QAction>("mnuShowPicturesWhileCrawling")->isChecked()) << "pictures off by default";
    ASSERT_TRUE(crawl());
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("one.png")))
        << "the crawl fetched the picture itself";
    EXPECT_EQ(shown(), QStringLiteral("hidden 0")) << "blocked, and its place left empty";
    EXPECT_FALSE(window->HidesBlockedPictures()) << "only while the crawl runs";
    QDir().mkpath(QStringLiteral(SCREENSHOT_FOLDER));
    window->grab().save(QStringLiteral(SCREENSHOT_FOLDER "/frmMain-get-pictures-off.png"));

    // A page visited after the crawl shows its pictures.
    Click("cmdVisit");
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown() == QStringLiteral("visible 30"); }, 20000))
        << shown().toStdString();

    // A crawl with pictures on shows them.
    Child<QAction>("mnuShowPicturesWhileCrawling")->setChecked(true);
    window->Session().oldLinks.ForgetLink(m_Site.Url(QStringLiteral("/index.html")));
    ASSERT_TRUE(crawl());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown() == QStringLiteral("visible 30"); }, 20000))
        << shown().toStdString();
}

// A crawl of many parse pages in the window with its real browser, the Get
// tab in front: every page is loaded once, read whole and recorded visited,
// none of them ended by its deadline.
TEST_F(MainWindowFixture, TheGetTabsBrowserCrawlsManyParsePagesToTheEnd)
{
    constexpr int Pages = 40;
    constexpr int PicturesPerPage = 2;
    const QStringList addresses = ServePagesOfPictures(m_Site, Pages, PicturesPerPage, "<p>Some text</p>");
    for (int p = 0; p < Pages; ++p)
        StoreParsePage(p, addresses[p], 0);
    window = std::make_unique<frmMain>();
    ASSERT_TRUE(window->Form_Load());
    ShowTab(1);
    int pages = 0;
    QObject::connect(&window->Session().tree, &library::ImageTree::NodeAdded, [&](library::TreeNode* node) {
        if (node->IsPage())
            ++pages;
    });
    QStringList statuses;
    auto* host = qobject_cast<crawl::WebEngineBrowserHost*>(window->CrawlBrowser());
    ASSERT_NE(host, nullptr);
    QObject::connect(host, &crawl::BrowserHost::StatusTextChange,
                     [&](const QString& text) { statuses << text; });
    Click("cmdGo_0");
    // The engine's own tasks run in this thread's event loop: a wait that
    // sleeps between its rounds (QTest::qWaitFor) slows every load tenfold.
    const bool ended =
        crawltest::WaitUntil([&] { return Child<QAbstractButton>("cmdGo_0")->isEnabled(); }, 60000);
    EXPECT_TRUE(ended)
        << "the crawl stopped after " << pages << " pages; last statuses: "
        << statuses.mid(std::max<qsizetype>(0, statuses.size() - 6)).join(u" | ").toStdString();
    ASSERT_TRUE(ended);
    EXPECT_EQ(pages, Pages);
    for (int p = 0; p < Pages; ++p) {
        const QString page = QStringLiteral("/page%1.html").arg(p);
        EXPECT_EQ(m_Site.CountFor(page), 1) << page.toStdString();
        EXPECT_TRUE(window->Session().oldLinks.IsKnownLink(m_Site.Url(page))) << page.toStdString();
    }
    EXPECT_TRUE(statuses.filter(QStringLiteral("page incomplete")).isEmpty() &&
                statuses.filter(QStringLiteral("page not loaded")).isEmpty())
        << "no page waited for its deadline";
}

// A crawl of many pages in the window with its real browser: each page
// leaves only the collection's own data behind. No object outlives its page (the
// fetcher's connections and timers, the host's requests, the window's
// status texts), however many pages go by.
TEST_F(MainWindowFixture, ACrawlOfManyPagesLeavesNoObjectsBehind)
{
    constexpr int Pages = 60;
    constexpr int PicturesPerPage = 3;
    const QStringList addresses = ServePagesOfPictures(m_Site, Pages, PicturesPerPage);
    for (int p = 0; p < Pages; ++p)
        StoreParsePage(p, addresses[p], 0);
    const LiveObjects objects;
    window = std::make_unique<frmMain>();
    window->Session().bitmap.SetTimeout(5000);
    ASSERT_TRUE(window->Form_Load());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    ShowTab(1);
    // Counted as each page's node is added, at the same step of every page.
    QList<qint64> samples;
    int pages = 0;
    QObject::connect(&window->Session().tree, &library::ImageTree::NodeAdded, [&](library::TreeNode* node) {
        if (node->IsPage() && (++pages == 20 || pages == Pages))
            samples << LiveObjects::Count();
    });
    Click("cmdGo_0");
    ASSERT_TRUE(crawltest::WaitUntil([&] { return Child<QAbstractButton>("cmdGo_0")->isEnabled(); }, 60000));
    ASSERT_EQ(pages, Pages);
    ASSERT_EQ(window->Session().tree.Count(), Pages * (1 + PicturesPerPage));
    ASSERT_EQ(samples.size(), 2);
    // 40 pages (160 requests) apart: fewer objects more than pages means
    // none is left per page or per request.
    EXPECT_LT(samples[1] - samples[0], 40)
        << "objects live after page 20: " << samples[0] << ", after page " << Pages << ": " << samples[1];
}
