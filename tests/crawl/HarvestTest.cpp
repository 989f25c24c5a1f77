// Link and picture harvesting, rule by rule.
#include "CrawlFixture.h"

#include <QFile>

using crawl::CrawlEngine;

class HarvestTest : public CrawlFixture {};

struct QueueCase {
    const char* label;
    const char* link;
    bool queued;
    bool excluded;
};

TEST_F(HarvestTest, QueueLinkAppliesThePatternsTheParsePagesAndTheHistory)
{
    CrawlEngine& e = Engine();
    e.lstExcludedLikeLinks.AddItem(QStringLiteral("*.zip"));
    e.lstExcludedLikeLinks.AddItem(QStringLiteral("http://ads.test/*"));
    e.lstAddLikeLinks.AddItem(QStringLiteral("*keep*"));
    e.lstParsePages.AddItem(QStringLiteral("http://site.test/start.html"), 1, true);
    e.lstParsePages.AddItem(QStringLiteral("http://site.test/other*"), 1, false);
    m_Session->oldLinks.RecordVisitedLink(QStringLiteral("http://site.test/Seen.html"));
    e.SetURL(QStringLiteral("http://site.test/here.html"));
    e.ParseLinksNum = 2;

    const QueueCase cases[] = {
        {"plain link", "http://site.test/a.html", true, false},
        {"same link again", "http://site.test/a.html", false, false},
        {"queued already, other letter case", "HTTP://SITE.TEST/A.HTML", false, false},
        {"excluded by a pattern", "http://site.test/file.zip", false, true},
        {"excluded twice is listed once", "http://site.test/file.zip", false, true},
        {"exclude and add patterns both match", "http://site.test/keep.zip", true, false},
        {"second exclude pattern", "http://ads.test/banner", false, true},
        {"a parse page", "http://site.test/start.html", false, true},
        {"an unchecked parse page's pattern", "http://site.test/other-page.html", false, true},
        {"visited before, other letter case", "http://SITE.test/seen.html", false, false},
    };
    for (const QueueCase& c : cases) {
        SCOPED_TRACE(c.label);
        const int excludedBefore = e.lstExcluded.ListCount();
        EXPECT_EQ(e.QueueLink(QLatin1String(c.link)), c.queued);
        EXPECT_EQ(e.lstExcluded.IndexOf(QLatin1String(c.link)) >= 0, c.excluded);
        if (!c.excluded) {
            EXPECT_EQ(e.lstExcluded.ListCount(), excludedBefore);
        }
    }
    EXPECT_EQ(e.lstExcluded.Texts(),
              (QStringList{"http://site.test/file.zip", "http://ads.test/banner",
                           "http://site.test/start.html", "http://site.test/other-page.html"}));
    ASSERT_EQ(e.lstSelected.ListCount(), 2);
    EXPECT_EQ(e.lstSelected.Text(0),
              QStringLiteral("http://site.test/a.html  REFERER=http://site.test/here.html"));
    EXPECT_EQ(e.lstSelected.ItemData(0), 2);
    EXPECT_EQ(e.colPendingPages.Entries(),
              (QStringList{"http://site.test/a.html", "http://site.test/keep.zip"}));
}

TEST_F(HarvestTest, QueueEntriesDecode)
{
    struct Case {
        const char* entry;
        const char* link;
        const char* referer;
    } cases[] = {
        {"http://a/  REFERER=http://b/", "http://a/", "http://b/"},
        {"http://a/", "http://a/", ""},
        {"http://a/  REFERER=http://b/?x=  REFERER=y", "http://a/", "http://b/?x=  REFERER=y"},
        {"http://a/ REFERER=http://b/", "http://a/ REFERER=http://b/", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        EXPECT_EQ(CrawlEngine::EntryLink(QLatin1String(c.entry)), QLatin1String(c.link));
        EXPECT_EQ(CrawlEngine::EntryReferer(QLatin1String(c.entry)), QLatin1String(c.referer));
    }
    EXPECT_EQ(CrawlEngine::QueueEntry(QStringLiteral("l"), QStringLiteral("r")),
              QStringLiteral("l  REFERER=r"));
}

TEST_F(HarvestTest, DownloadLinksTakesWebAndScriptLinks)
{
    m_Site.Page(QStringLiteral("/dir/page.html"),
                "<a href='a.html#one'>1</a><a href='a.html#two'>2</a><a href='HTTP://127.0.0.1:" +
                    QByteArray::number(m_Site.Port()) +
                    "/Upper.html'>3</a><a href=\"javascript:go('sub/x.html', 'y.html')\">4</a>"
                    "<a href='javascript:void(0)'>5</a><a href='mailto:me@site.test'>6</a>"
                    "<a href='https://secure.test/'>7</a><area href='map.html'><a name='anchor'>8</a>"
                    "<a href='ftp://files.test/f'>9</a>");
    Engine().SetURL(Url("/dir/page.html"));
    QStringList status;
    QObject::connect(&Engine(), &CrawlEngine::ProgramStatusChanged, [&](const QString& t) { status << t; });
    m_Browser->Navigate(Url("/dir/page.html"));
    QEventLoop wait;
    QObject::connect(m_Browser.get(), &crawl::BrowserHost::DocumentComplete, &wait, &QEventLoop::quit);
    QTimer::singleShot(10000, &wait, &QEventLoop::quit);
    // The engine runs its own page cycle on this completion; keep it from
    // going anywhere by having no parse pages and no levels.
    wait.exec();
    // "Follow https Links" adds the https link in its place; off, the
    // links taken are the "http:" ones alone.
    for (const bool followHttps : {true, false}) {
        SCOPED_TRACE(followHttps ? "https followed" : "https not followed");
        Engine().FollowHttps = followHttps;
        Engine().colPendingPages.Clear();
        Engine().lstSelected.Clear();
        status.clear();
        Engine().DownloadLinks();
        QStringList expected{Url("/dir/a.html"), Url("/Upper.html"), Url("/dir/sub/x.html"),
                             Url("/dir/map.html")};
        if (followHttps)
            expected.insert(3, QStringLiteral("https://secure.test/"));
        EXPECT_EQ(Engine().colPendingPages.Entries(), expected);
        ASSERT_FALSE(status.isEmpty());
        EXPECT_EQ(status.first(), QStringLiteral("Links 0%"));
        EXPECT_EQ(status.last(), QStringLiteral("Done..."));
    }
}

TEST_F(HarvestTest, PictureNamesComeFromTheLastPartOfTheAddress)
{
    struct Case {
        const char* src;
        const char* name;
    } cases[] = {
        {"http://s.test/pics/photo.jpg", "photo.jpg"},
        {"http://s.test/pics/", ""},
        {"no-slash-at-all", ""},
        {"http://s.test/my%20holiday%20pic.jpg", "my holiday pic.jpg"},
        {"http://s.test/caf%C3%A9.jpg", "caf%C3%A9.jpg"}, // "%" removed only when saving
        {"http://s.test/show.php?id=7&file=big.jpg", "7&file=big.jpg"},
        {"http://s.test/show.php?file=", ""},
        {"http://s.test/get?f=..", "_.."},
        {"http://s.test/get?f=.", "_."},
        {"http://s.test/get?f=a\\b.jpg", "a_b.jpg"},
        {"http://s.test/get?f=a\x01"
         "b.jpg",
         "a_b.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        EXPECT_EQ(CrawlEngine::PictureName(QLatin1String(c.src)), QLatin1String(c.name));
    }
    const QString exactly200 = QString(196, QLatin1Char('n')) + QStringLiteral(".jpg");
    EXPECT_EQ(CrawlEngine::PictureName(QStringLiteral("http://s.test/") + exactly200), exactly200);
    const QString longer = QString(197, QLatin1Char('n')) + QStringLiteral(".jpg");
    EXPECT_EQ(CrawlEngine::PictureName(QStringLiteral("http://s.test/") + longer),
              QString(100, QLatin1Char('n')));
    EXPECT_EQ(CrawlEngine::FileNameFromAddress(QStringLiteral("http://s/a%20b%20c")),
              QStringLiteral("a b c"));
}

TEST_F(HarvestTest, PicturesAreSavedOnceEvenWhenThePageCycleRunsTwice)
{
    Page("/p.html", {}, {"one.gif", "two%28.gif", "one.gif", "sub/", "skip-me.gif"}, "P");
    for (const char* p : {"/one.gif", "/two%28.gif", "/skip-me.gif"})
        Picture(p);
    Engine().lstExcludedLikeImages.AddItem(QStringLiteral("skip*"));
    AddParsePage("/p.html", 0);
    ASSERT_TRUE(RunCrawl());
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/one.gif")), 2) << "the second one under a stamped name";
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/skip-me.gif")), 0);
    const TreeNode* page = m_Session->tree.Find(Url("/p.html"));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->Children(), 3);
    EXPECT_EQ(page->ChildNodes()[0]->Key(), QStringLiteral("one.gif"));
    EXPECT_EQ(page->ChildNodes()[1]->Key(), QStringLiteral("two28.gif")) << "escapes lose their %";
    EXPECT_TRUE(page->ChildNodes()[2]->Key().endsWith(QLatin1String("one.gif")));
    EXPECT_EQ(page->ChildNodes()[2]->Key().size(), 10 + 7);
    EXPECT_TRUE(QFile::exists(m_Folder + page->ChildNodes()[2]->Key()));
    EXPECT_EQ(Engine().ImageIndex(), 5);

    // The cycle again on the same address: no picture is taken twice.
    m_Site.ClearRequests();
    Engine().lstParsePages.Clear();
    AddParsePage("/p.html", 0);
    ASSERT_TRUE(RunCrawl([this] { Engine().Resume(); }));
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/one.gif")), 0);
    EXPECT_EQ(m_Session->oldLinks.NewList().Entries(), QStringList{Url("/p.html")}) << "recorded once";
    ASSERT_NE(m_Session->tree.Find(Url("/p.html")), nullptr) << "the page keeps the pictures it has";
    EXPECT_EQ(m_Session->tree.Find(Url("/p.html"))->Children(), 3);
}

TEST_F(HarvestTest, AClickDuringAPatternTestRunsInTheMiddleOfTheHarvest)
{
    CrawlEngine& e = Engine();
    for (int i = 0; i < 50; ++i)
        e.lstExcludedLikeLinks.AddItem(QStringLiteral("*never%1*").arg(i));
    bool clicked = false;
    int excludedSeen = -1;
    QTimer::singleShot(0, [&] {
        clicked = true;
        excludedSeen = e.lstExcludedLikeLinks.ListCount();
    });
    EXPECT_TRUE(e.QueueLink(QStringLiteral("http://site.test/x.html")));
    EXPECT_TRUE(clicked) << "the event loop ran while the link was tested";
    EXPECT_EQ(excludedSeen, 50);
}

// A page of thousands of links: each excluded link is listed once, in the
// order first met, and each new one queued once; the lists' lookups follow
// entries moved by hand between them.
TEST_F(HarvestTest, ManyLinksAreExcludedAndQueuedOnceEach)
{
    CrawlEngine& e = Engine();
    e.lstExcludedLikeLinks.AddItem(QStringLiteral("*/skip/*"));
    e.SetURL(QStringLiteral("http://site.test/many.html"));
    e.ParseLinksNum = 1;
    const int count = 3000;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < count; ++i) {
            const QString folder = i % 2 ? QStringLiteral("skip") : QStringLiteral("keep");
            EXPECT_EQ(e.QueueLink(QStringLiteral("http://site.test/%1/%2.html").arg(folder).arg(i)),
                      round == 0 && i % 2 == 0);
        }
    }
    ASSERT_EQ(e.lstExcluded.ListCount(), count / 2);
    ASSERT_EQ(e.lstSelected.ListCount(), count / 2);
    EXPECT_EQ(e.colPendingPages.Count(), count / 2);
    EXPECT_EQ(e.lstExcluded.Text(0), QStringLiteral("http://site.test/skip/1.html"));
    EXPECT_EQ(e.lstExcluded.Text(count / 2 - 1), QStringLiteral("http://site.test/skip/2999.html"));
    EXPECT_EQ(crawl::CrawlEngine::EntryLink(e.lstSelected.Text(count / 2 - 1)),
              QStringLiteral("http://site.test/keep/2998.html"));

    // An entry taken out of the excluded list (as moving it by hand does)
    // is listed again when a page excludes it once more.
    const QString moved = e.lstExcluded.Text(0);
    e.lstExcluded.RemoveItem(0);
    EXPECT_FALSE(e.lstExcluded.Contains(moved));
    EXPECT_FALSE(e.QueueLink(moved));
    EXPECT_EQ(e.lstExcluded.Text(e.lstExcluded.ListCount() - 1), moved);
    EXPECT_EQ(e.lstExcluded.ListCount(), count / 2);
}

// Each crawl may wait for busy servers again: Start makes the fetcher's
// total Retry-After budget whole.
TEST_F(HarvestTest, EachCrawlHasItsOwnRetryAfterBudget)
{
    testsupport::SiteResponse ok;
    ok.body = "GIF89a-picture";
    ok.contentType = "image/gif";
    m_Site.Throttle(QStringLiteral("/busy.gif"), 503, "1", 1, ok);
    crawl::AsyncBitmap& bitmap = m_Session->bitmap;
    bitmap.SetRetryPolicy(1, 50);
    bitmap.SetSaveToFileName(m_Folder + QStringLiteral("busy.gif"));
    bitmap.SetPictureFromURL(Url("/busy.gif"));
    EXPECT_TRUE(bitmap.DownloadCompleted());
    EXPECT_EQ(bitmap.RetryWaited(), 50);

    Page("/start.html", {}, {});
    AddParsePage("/start.html", 0);
    ASSERT_TRUE(RunCrawl());
    EXPECT_EQ(bitmap.RetryWaited(), 0);
}
