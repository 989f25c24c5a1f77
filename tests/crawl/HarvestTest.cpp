// Link and picture harvesting, rule by rule.
#include "CrawlFixture.h"
#include "app/crawl/CrawlSession.h"
#include "app/crawl/FetchedPictures.h"
#include "platform/Sha256.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

using library::ImageTree;
using library::TreeListFile;
using library::TreeNode;

using crawl::CrawlEngine;

// Runs the crawl engine's link and picture harvesting and checks what ends up in its queue lists,
// the picture tree, the folder and the test site's request counts. Some tests call engine
// functions directly, while others put pages on m_Site, name the start page with AddParsePage and
// let RunCrawl do the work. The fixture's m_Session, m_Site and m_Folder are shared by all steps
// of one test, and gtest builds a new fixture object for each test. Within a test the order of
// steps matters, since queues, history, picture memory and request counts carry over until they
// are cleared or MakeSession sets up another session.
class HarvestTest : public CrawlFixture {};

// One QueueLink call and its outcome. queued is the value returned; excluded says whether the link
// is in the excluded list after the call, even if an earlier case put it there. Both are false for
// a link that is dropped without being listed anywhere.
struct QueueCase {
    const char* label;
    const char* link;
    bool queued;
    bool excluded;
};

// The cases run in sequence on one engine, so the refusals of repeated links depend on the cases
// before them. Reordering the table changes the expected results.
TEST_F(HarvestTest, QueueLinkAppliesThePatternsTheParsePagesAndTheHistory)
{
    CrawlEngine& e = Engine();
    e.ExcludedLikeLinks().AddItem(QStringLiteral("*.zip"));
    e.ExcludedLikeLinks().AddItem(QStringLiteral("http://ads.test/*"));
    // This pattern overrules the exclude patterns: keep.zip matches both "*.zip" and "*keep*" and
    // is still queued.
    e.AddLikeLinks().AddItem(QStringLiteral("*keep*"));
    e.ParsePages().AddItem(QStringLiteral("http://site.test/start.html"), 1, true);
    // The entry is added with false where the one above has true, yet its pattern still keeps
    // other-page.html out of the queue.
    e.ParsePages().AddItem(QStringLiteral("http://site.test/other*"), 1, false);
    // Recorded with a capital S and tested below with a lower-case one and another host spelling,
    // so the history lookup has to ignore letter case.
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
        const int excludedBefore = e.Excluded().ListCount();
        EXPECT_EQ(e.QueueLink(QLatin1String(c.link)), c.queued);
        EXPECT_EQ(e.Excluded().IndexOf(QLatin1String(c.link)) >= 0, c.excluded);
        // Refused duplicates and visited links must leave the excluded list as it was; only a
        // pattern or a parse page may add to it.
        if (!c.excluded) {
            EXPECT_EQ(e.Excluded().ListCount(), excludedBefore);
        }
    }
    // Five cases expect an excluded link but four entries remain, because file.zip comes twice and
    // is listed once, at its first place.
    EXPECT_EQ(e.Excluded().Texts(),
              (QStringList{"http://site.test/file.zip", "http://ads.test/banner",
                           "http://site.test/start.html", "http://site.test/other-page.html"}));
    ASSERT_EQ(e.Selected().ListCount(), 2);
    // A queue entry carries the address set with SetURL as its referer, so the later request can
    // name the page the link was found on.
    EXPECT_EQ(e.Selected().Text(0),
              QStringLiteral("http://site.test/a.html  REFERER=http://site.test/here.html"));
    // The item data equals the 2 given to ParseLinksNum above.
    EXPECT_EQ(e.Selected().ItemData(0), 2);
    // The pending collection holds the bare links, without the referer part that the selected list
    // has.
    EXPECT_EQ(e.colPendingPages.Entries(),
              (QStringList{"http://site.test/a.html", "http://site.test/keep.zip"}));
}

// The separator is two spaces followed by "REFERER=". The first one splits the entry, so a second
// one stays inside the referer, and with a single space the whole text counts as the link.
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

// Of the nine anchors and one area, four links remain, or five with https. The two a.html links
// differ only in their fragment and become one; the script link gives its first quoted argument,
// resolved against /dir/; void(0), mailto, ftp and the anchor without href give nothing.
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
    // Ends the wait after ten seconds if the page never completes, so that the test fails on its
    // checks instead of hanging.
    QTimer::singleShot(10000, &wait, &QEventLoop::quit);
    // The engine runs its own page cycle on this completion; keep it from
    // going anywhere by having no parse pages and no levels.
    wait.exec();
    // "Follow https Links" adds the https link in its place; off, the
    // links taken are the "http:" ones alone.
    for (const bool followHttps : {true, false}) {
        SCOPED_TRACE(followHttps ? "https followed" : "https not followed");
        Engine().FollowHttps = followHttps;
        // Both queues are emptied between the rounds, because links still queued from the first
        // round would be refused as duplicates in the second.
        Engine().colPendingPages.Clear();
        Engine().Selected().Clear();
        status.clear();
        Engine().DownloadLinks();
        QStringList expected{Url("/dir/a.html"), Url("/Upper.html"), Url("/dir/sub/x.html"),
                             Url("/dir/map.html")};
        // Index 3 lies between sub/x.html and map.html, which is where the https link stands in
        // the page: the queue keeps document order.
        if (followHttps)
            expected.insert(3, QStringLiteral("https://secure.test/"));
        EXPECT_EQ(Engine().colPendingPages.Entries(), expected);
        // Stops the test here if no status arrived, since first() and last() must not be called on
        // an empty list.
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
        {"http://s.test/get?f=..", "__"},
        {"http://s.test/get?f=.", "_"},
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

// Every saved name is one that FAT, exFAT and NTFS accept as well: their
// refused characters become "_" as the other unsafe ones do, no name ends in
// a dot or a space, and the names of Windows devices get a "_" in front.
TEST_F(HarvestTest, PictureNamesAreValidOnEveryFileSystem)
{
    struct Case {
        const char* src;
        const char* name;
    } cases[] = {
        {"http://s.test/get?f=a:b.jpg", "a_b.jpg"},
        {"http://s.test/a*b.jpg", "a_b.jpg"},
        {"http://s.test/what?.jpg", "what_.jpg"},
        {"http://s.test/say\"hi\".jpg", "say_hi_.jpg"},
        {"http://s.test/<tag>.jpg", "_tag_.jpg"},
        {"http://s.test/a|b.jpg", "a_b.jpg"},
        {"http://s.test/tab\tand\x7f.jpg", "tab_and_.jpg"},
        {"http://s.test/ends-in-dot.", "ends-in-dot_"},
        {"http://s.test/ends-in-space%20", "ends-in-space_"},
        {"http://s.test/dots%20.%20.", "dots____"},
        {"http://s.test/dot-then-escape.%", "dot-then-escape_%"}, // saved "dot-then-escape_"
        {"http://s.test/inner. dots.jpg", "inner. dots.jpg"},
        {"http://s.test/CON", "_CON"},
        {"http://s.test/con.jpg", "_con.jpg"},
        {"http://s.test/Nul%20.tar.gz", "_Nul .tar.gz"},
        {"http://s.test/prn.gif", "_prn.gif"},
        {"http://s.test/aux", "_aux"},
        {"http://s.test/COM1.png", "_COM1.png"},
        {"http://s.test/lpt9.png", "_lpt9.png"},
        {"http://s.test/CO%N.jpg", "_CO%N.jpg"}, // saved "CON.jpg" otherwise
        {"http://s.test/conout$.jpg", "_conout$.jpg"},
        {"http://s.test/COM10.png", "COM10.png"},
        {"http://s.test/console.jpg", "console.jpg"},
        {"http://s.test/icon.jpg", "icon.jpg"},
        {"http://s.test/x.con", "x.con"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.src);
        EXPECT_EQ(CrawlEngine::PictureName(QString::fromUtf8(c.src)), QString::fromUtf8(c.name));
    }
}

TEST_F(HarvestTest, PicturesAreSavedOnceEvenWhenThePageCycleRunsTwice)
{
    // Five pictures but three saves: "sub/" has no file name and skip-me.gif matches the exclude
    // pattern set below.
    Page("/p.html", {}, {"one.gif", "two%28.gif", "other/one.gif", "sub/", "skip-me.gif"}, "P");
    for (const char* p : {"/one.gif", "/two%28.gif", "/other/one.gif", "/skip-me.gif"})
        Picture(p);
    // The pattern has no leading star and still stops the picture, so it is not compared with the
    // full address, which starts with "http".
    Engine().ExcludedLikeImages().AddItem(QStringLiteral("skip*"));
    AddParsePage("/p.html", 0);
    ASSERT_TRUE(RunCrawl());
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/one.gif")), 1);
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/other/one.gif")), 1) << "other bytes, under a stamped name";
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/skip-me.gif")), 0);
    const TreeNode* page = m_Session->tree.Find(Url("/p.html"));
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(page->Children(), 3);
    EXPECT_EQ(page->ChildNodes()[0]->Key(), QStringLiteral("one.gif"));
    EXPECT_EQ(page->ChildNodes()[1]->Key(), QStringLiteral("two28.gif")) << "escapes lose their %";
    EXPECT_TRUE(page->ChildNodes()[2]->Key().endsWith(QLatin1String("one.gif")));
    // The second one.gif has other bytes, so it may not overwrite the first: its name gets a
    // ten-character stamp in front of the seven of "one.gif", 17 in all.
    EXPECT_EQ(page->ChildNodes()[2]->Key().size(), 10 + 7);
    EXPECT_TRUE(QFile::exists(m_Folder + page->ChildNodes()[2]->Key()));
    // The index counts every picture passed, including the two that were not saved.
    EXPECT_EQ(Engine().ImageIndex(), 5);

    // The cycle again on the same address: no picture is taken twice.
    m_Site.ClearRequests();
    Engine().ParsePages().Clear();
    AddParsePage("/p.html", 0);
    // SetURL is not called before this run, so the address is still the page's own and the
    // pictures already passed are not walked again.
    ASSERT_TRUE(RunCrawl([this] { Engine().Resume(); }));
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/one.gif")), 0);
    EXPECT_EQ(m_Session->oldLinks.NewList().Entries(), QStringList{Url("/p.html")}) << "recorded once";
    // Find gives a null pointer for an unknown page, so this has to hold before the next line uses
    // the result.
    ASSERT_NE(m_Session->tree.Find(Url("/p.html")), nullptr) << "the page keeps the pictures it has";
    EXPECT_EQ(m_Session->tree.Find(Url("/p.html"))->Children(), 3);
}

// QueueLink lets events through while it tests patterns. Handlers can therefore run before it
// returns, and code in it or around it must not assume that the lists stay untouched during the
// call.
TEST_F(HarvestTest, AClickDuringAPatternTestRunsInTheMiddleOfTheHarvest)
{
    CrawlEngine& e = Engine();
    for (int i = 0; i < 50; ++i)
        e.ExcludedLikeLinks().AddItem(QStringLiteral("*never%1*").arg(i));
    bool clicked = false;
    // No list count can be -1, so the value shows whether the timer's handler ran at all.
    int excludedSeen = -1;
    // The zero timer plays the part of the click. It fires only when events are processed, and the
    // test does not do that itself, so only QueueLink can have let it run.
    QTimer::singleShot(0, [&] {
        clicked = true;
        excludedSeen = e.ExcludedLikeLinks().ListCount();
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
    e.ExcludedLikeLinks().AddItem(QStringLiteral("*/skip/*"));
    e.SetURL(QStringLiteral("http://site.test/many.html"));
    e.ParseLinksNum = 1;
    const int count = 3000;
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < count; ++i) {
            const QString folder = i % 2 ? QStringLiteral("skip") : QStringLiteral("keep");
            // Even numbers go to "keep" and are queued in the first round only; odd ones go to
            // "skip" and are never queued. In the second round every call returns false.
            EXPECT_EQ(e.QueueLink(QStringLiteral("http://site.test/%1/%2.html").arg(folder).arg(i)),
                      round == 0 && i % 2 == 0);
        }
    }
    // Half of 3000 is 1500 for each list, and the second round adds nothing to either.
    ASSERT_EQ(e.Excluded().ListCount(), count / 2);
    ASSERT_EQ(e.Selected().ListCount(), count / 2);
    EXPECT_EQ(e.colPendingPages.Count(), count / 2);
    EXPECT_EQ(e.Excluded().Text(0), QStringLiteral("http://site.test/skip/1.html"));
    // Index 1499 holds the last odd number, 2999; the last selected entry likewise holds the last
    // even one, 2998.
    EXPECT_EQ(e.Excluded().Text(count / 2 - 1), QStringLiteral("http://site.test/skip/2999.html"));
    EXPECT_EQ(crawl::CrawlEngine::EntryLink(e.Selected().Text(count / 2 - 1)),
              QStringLiteral("http://site.test/keep/2998.html"));

    // An entry taken out of the excluded list (as moving it by hand does)
    // is listed again when a page excludes it once more.
    const QString moved = e.Excluded().Text(0);
    e.Excluded().RemoveItem(0);
    // The lookup behind Contains has to forget the removed text at once, or the next call would
    // take the link for listed and not add it.
    EXPECT_FALSE(e.Excluded().Contains(moved));
    EXPECT_FALSE(e.QueueLink(moved));
    // The link returns at the end of the list and not at its former place 0, and the count is 1500
    // again.
    EXPECT_EQ(e.Excluded().Text(e.Excluded().ListCount() - 1), moved);
    EXPECT_EQ(e.Excluded().ListCount(), count / 2);
}

// Each crawl may wait for busy servers again: Start makes the fetcher's
// total Retry-After budget whole.
TEST_F(HarvestTest, EachCrawlHasItsOwnRetryAfterBudget)
{
    testsupport::SiteResponse ok;
    ok.body = "GIF89a-picture";
    ok.contentType = "image/gif";
    m_Site.Throttle(QStringLiteral("/busy.gif"), 503, "1", 1, ok);
    // A reference into the current session: the crawl below has to use this same session, or
    // RetryWaited would be read from another fetcher.
    crawl::AsyncBitmap& bitmap = m_Session->bitmap;
    bitmap.SetRetryPolicy(1, 50);
    bitmap.SetSaveToFileName(m_Folder + QStringLiteral("busy.gif"));
    bitmap.SetPictureFromURL(Url("/busy.gif"));
    EXPECT_TRUE(bitmap.DownloadCompleted());
    // Shows that some of the budget is really used up; without this the zero at the end would
    // prove nothing.
    EXPECT_EQ(bitmap.RetryWaited(), 50);

    // The page has no links and no pictures, so the zero can only come from the reset at the start
    // of the crawl.
    Page("/start.html", {}, {});
    AddParsePage("/start.html", 0);
    ASSERT_TRUE(RunCrawl());
    EXPECT_EQ(bitmap.RetryWaited(), 0);
}

namespace {

// A null page gives an empty list, so a page missing from the tree shows up as a failed comparison
// instead of a crash.
QStringList Children(const TreeNode* page)
{
    QStringList texts;
    if (page)
        for (const TreeNode* child : page->ChildNodes())
            texts << child->Text();
    return texts;
}

// Lists only .jpg and .gif files, which leaves out the other files the session writes to the
// folder. The result is sorted by name, so expected lists are alphabetical and not in fetch order.
QStringList PictureFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("*.jpg"), QStringLiteral("*.gif")}, QDir::Files,
                                  QDir::Name);
}

// An empty result can mean an empty file or one that could not be opened.
QByteArray Read(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// One picture shown on two pages, and the same bytes under another address:
// one file, and each page shows it. The address is fetched once by the
// crawl, with "Skip Pictures Already Fetched" or without.
TEST_F(HarvestTest, TheSamePictureOnTwoPagesIsSavedOnce)
{
    const QByteArray bytes = "GIF89a-the-same-picture";
    m_Site.File(QStringLiteral("/pics/pic01.jpg"), bytes, "image/jpeg");
    m_Site.File(QStringLiteral("/mirror/copy.jpg"), bytes, "image/jpeg");
    Picture("/a.gif");
    Page("/p1.html", {"p2.html"}, {"pics/pic01.jpg", "a.gif"}, "One");
    Page("/p2.html", {}, {"pics/pic01.jpg", "mirror/copy.jpg"}, "Two");
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "skipping fetched pictures" : "fetching every address");
        QTemporaryDir folder;
        m_Folder = folder.path() + QLatin1Char('/');
        MakeSession();
        m_Site.ClearRequests();
        Engine().SkipFetchedPictures = skip;
        AddParsePage("/p1.html", 1);
        ASSERT_TRUE(RunCrawl());
        EXPECT_EQ(m_Site.CountFor(QStringLiteral("/pics/pic01.jpg")), 1);
        EXPECT_EQ(m_Site.CountFor(QStringLiteral("/mirror/copy.jpg")), 1);
        EXPECT_EQ(PictureFiles(m_Folder), (QStringList{"a.gif", "pic01.jpg"})) << "no second copy";
        EXPECT_EQ(Children(m_Session->tree.Find(Url("/p1.html"))), (QStringList{"pic01.jpg", "a.gif"}));
        EXPECT_EQ(Children(m_Session->tree.Find(Url("/p2.html"))), QStringList{"pic01.jpg"})
            << "the second page shows the file the first one saved";
        EXPECT_EQ(m_Session->fetchedPictures.FileOf(Url("/mirror/copy.jpg")), QStringLiteral("pic01.jpg"));

        // The tree list keeps both pages' nodes.
        ASSERT_TRUE(m_Session->treeList.SaveTreeList());
        ImageTree loaded;
        TreeListFile(loaded, [this] { return m_Folder; }).LoadTreeList();
        EXPECT_EQ(Children(loaded.Find(Url("/p2.html"))), QStringList{"pic01.jpg"});
    }
}

// A second crawl of the same pages with "Skip Pictures Already Fetched"
// asks the server for no picture, in the same run or after a restart, and
// even once the user deleted a file. Forgetting brings the fetches back,
// without second copies of pictures that are still there.
TEST_F(HarvestTest, ASecondCrawlSkippingFetchedPicturesRequestsNoPicture)
{
    Page("/g.html", {}, {"a.jpg", "b.jpg", "c.jpg"}, "Gallery");
    for (const char* p : {"/a.jpg", "/b.jpg", "/c.jpg"})
        Picture(p);
    const auto pictureRequests = [this] {
        return m_Site.CountFor(QStringLiteral("/a.jpg")) + m_Site.CountFor(QStringLiteral("/b.jpg")) +
               m_Site.CountFor(QStringLiteral("/c.jpg"));
    };
    // The lambda has the same name as the namespace, but crawl::FetchedPictures below still
    // compiles, because a name before "::" is looked up among namespaces and types only.
    const auto crawl = [this] {
        m_Site.ClearRequests();
        Engine().ParsePages().Clear();
        AddParsePage("/g.html", 0);
        // The address box moves on, as after any other page: the picture walk
        // of the page starts from its first picture.
        Engine().SetURL(QString());
        Engine().SkipFetchedPictures = true;
        return RunCrawl();
    };
    ASSERT_TRUE(crawl());
    EXPECT_EQ(pictureRequests(), 3);
    EXPECT_EQ(PictureFiles(m_Folder), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));

    ASSERT_TRUE(crawl());
    EXPECT_EQ(pictureRequests(), 0) << "the same run";
    EXPECT_EQ(Children(m_Session->tree.Find(Url("/g.html"))), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));

    // A new start reads the memory from its file.
    ASSERT_TRUE(QFile::remove(m_Folder + QStringLiteral("b.jpg")));
    MakeSession();
    m_Session->fetchedPictures.Load();
    // The memory goes by address and does not check the folder: b.jpg still counts although its
    // file was just removed.
    EXPECT_EQ(m_Session->fetchedPictures.Count(), 3);
    ASSERT_TRUE(crawl());
    EXPECT_EQ(pictureRequests(), 0) << "after a restart, and after b.jpg was deleted";
    EXPECT_EQ(PictureFiles(m_Folder), (QStringList{"a.jpg", "c.jpg"}));
    // The tree of the new session shows only pictures whose file exists, so b.jpg gets no node
    // even though its address is remembered.
    EXPECT_EQ(Children(m_Session->tree.Find(Url("/g.html"))), (QStringList{"a.jpg", "c.jpg"}));

    // Tools > Forget Fetched Pictures.
    ASSERT_TRUE(m_Session->fetchedPictures.Forget());
    EXPECT_EQ(Read(m_Folder + QLatin1String(crawl::FetchedPictures::kFileName)), QByteArray());
    ASSERT_TRUE(crawl());
    EXPECT_EQ(pictureRequests(), 3);
    EXPECT_EQ(PictureFiles(m_Folder), (QStringList{"a.jpg", "b.jpg", "c.jpg"}))
        << "b.jpg again; a.jpg and c.jpg were in the folder with the same bytes";
}

// Without the option a page crawled again in a later crawl is fetched again,
// and a picture that changed keeps both versions; the memory is kept all
// the same, so turning the option on later knows what was fetched.
TEST_F(HarvestTest, WithoutSkippingALaterCrawlFetchesAgain)
{
    Page("/g.html", {}, {"a.jpg"}, "Gallery");
    Picture("/a.jpg");
    AddParsePage("/g.html", 0);
    ASSERT_TRUE(RunCrawl());
    m_Site.File(QStringLiteral("/a.jpg"), "GIF89a-changed", "image/jpeg");
    m_Site.ClearRequests();
    // Clears the current address so that the page's pictures are walked from the first one again;
    // otherwise the changed picture would not be requested.
    Engine().SetURL(QString());
    ASSERT_TRUE(RunCrawl());
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/a.jpg")), 1);
    const QStringList files = PictureFiles(m_Folder);
    ASSERT_EQ(files.size(), 2);
    // The stamped name sorts before "a.jpg", so the last file is the old version and the first one
    // the new.
    EXPECT_EQ(files.last(), QStringLiteral("a.jpg"));
    EXPECT_EQ(Read(m_Folder + files.first()), QByteArray("GIF89a-changed"));
    EXPECT_TRUE(m_Session->fetchedPictures.IsFetched(Url("/a.jpg")));
    // After the second fetch the address points to the newer file; the older one stays in the
    // folder without being named for it.
    EXPECT_EQ(m_Session->fetchedPictures.FileOf(Url("/a.jpg")), files.first());
}

// With the default options every crawl fetches a page's pictures again; a
// picture whose bytes the collection already has (under its own name, under
// a stamped name, or under another picture's name) is not kept a second
// time, in one run or after a restart. A file the user changed or deleted
// no longer holds those bytes: the picture is saved again.
TEST_F(HarvestTest, FifteenCrawlsOfAnUnchangedGalleryLeaveOneFilePerPicture)
{
    Page("/g.html", {}, {"a.jpg", "b.jpg", "c.jpg", "sub/a.jpg", "mirror/b-again.jpg"}, "Gallery");
    for (const char* p : {"/a.jpg", "/b.jpg", "/c.jpg", "/sub/a.jpg"})
        Picture(p);
    m_Site.File(QStringLiteral("/mirror/b-again.jpg"), "GIF89a-picture-/b.jpg", "image/gif");
    const auto crawl = [this] {
        Engine().ParsePages().Clear();
        AddParsePage("/g.html", 0);
        Engine().SetURL(QString());
        EXPECT_FALSE(Engine().SkipFetchedPictures) << "the default";
        return RunCrawl();
    };
    const auto distinctBytes = [this] {
        QSet<QByteArray> seen;
        for (const QString& name : PictureFiles(m_Folder))
            seen.insert(Read(m_Folder + name));
        return int(seen.size());
    };
    for (int run = 1; run <= 15; ++run) {
        SCOPED_TRACE(run);
        if (run % 5 == 0) { // a new start now and then: the memory comes from its file
            MakeSession();
            m_Session->fetchedPictures.Load();
        }
        ASSERT_TRUE(crawl());
        const QStringList files = PictureFiles(m_Folder);
        ASSERT_EQ(files.size(), 4) << files.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(distinctBytes(), 4);
        const QStringList shown = Children(m_Session->tree.Find(Url("/g.html")));
        EXPECT_EQ(shown.size(), 4) << shown.join(QLatin1Char(' ')).toStdString();
        for (const QString& name : shown)
            EXPECT_TRUE(files.contains(name)) << name.toStdString();
    }
    EXPECT_EQ(m_Session->fetchedPictures.FileOf(Url("/mirror/b-again.jpg")), QStringLiteral("b.jpg"));

    // The user changed a.jpg (same size, other bytes) and deleted c.jpg.
    {
        QFile changed(m_Folder + QStringLiteral("a.jpg"));
        ASSERT_TRUE(changed.open(QIODevice::ReadWrite));
        QByteArray bytes = changed.readAll();
        bytes[bytes.size() - 1] = 'X';
        changed.seek(0);
        changed.write(bytes);
    }
    ASSERT_TRUE(QFile::remove(m_Folder + QStringLiteral("c.jpg")));
    ASSERT_TRUE(crawl());
    const QStringList files = PictureFiles(m_Folder);
    EXPECT_EQ(files.size(), 5) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(distinctBytes(), 5);
    EXPECT_TRUE(files.contains(QStringLiteral("c.jpg")));
}

// The memory's file: appended per picture, read back with a cut-short last
// line and lines of another shape passed over; a later line of an address wins.
TEST_F(HarvestTest, TheMemoryFileIsReadLineByLine)
{
    const QString path = m_Folder + QLatin1String(crawl::FetchedPictures::kFileName);
    // A hash is written as 64 hex digits, which decode to the 32 raw bytes that HashOf returns.
    const QByteArray h1 = QByteArray(64, 'a');
    const QByteArray h2 = QByteArray(64, 'b');
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Each line is hash, file name and address, parted by tabs and ended by a newline.
    f.write(h1 + "\tone.jpg\thttp://s.test/one.jpg\n" +                 // kept
            "garbage line\n" + h1 + "\t\thttp://s.test/no-name.jpg\n" + // no name
            "abc\tx.jpg\thttp://s.test/short-hash.jpg\n" +              // no hash
            h1 + "\ttwo.jpg\thttp://s.test/two.jpg\r\n" +               // a CR LF line
            h2 + "\tthree.jpg\thttp://s.test/one.jpg\n" +               // replaces the first
            h2 + "\tcut.jpg\thttp://s.test/cut");                       // cut short by a kill
    // Closing flushes the buffered text, so that Load sees the whole file.
    f.close();
    crawl::FetchedPictures memory([this] { return m_Folder; });
    memory.Load();
    // Only one.jpg and two.jpg remain: the address of one.jpg appears twice and counts once, and
    // the other lines are passed over.
    EXPECT_EQ(memory.Count(), 2);
    EXPECT_EQ(memory.FileOf(QStringLiteral("http://s.test/one.jpg")), QStringLiteral("three.jpg"));
    EXPECT_EQ(memory.HashOf(QStringLiteral("http://s.test/one.jpg")), QByteArray::fromHex(h2));
    EXPECT_EQ(memory.FileOf(QStringLiteral("http://s.test/two.jpg")), QStringLiteral("two.jpg"));
    // This line has all three fields but no newline at its end, so its address may be incomplete
    // and is not trusted.
    EXPECT_FALSE(memory.IsFetched(QStringLiteral("http://s.test/cut")));

    const QByteArray hash = QByteArray(32, '\x11');
    ASSERT_TRUE(memory.Record(QStringLiteral("http://s.test/new.jpg"), hash, QStringLiteral("new.jpg")));
    // A second object knows only what is in the file, so it proves that Record wrote the line to
    // disk.
    crawl::FetchedPictures again([this] { return m_Folder; });
    again.Load();
    // The two kept addresses and the new one make 3. Had the new line been appended right behind
    // the cut-short one, the two would have run together and new.jpg would be lost.
    EXPECT_EQ(again.Count(), 3) << "the cut-short line is gone, the new one follows whole lines";
    EXPECT_EQ(again.HashOf(QStringLiteral("http://s.test/new.jpg")), hash);
    EXPECT_EQ(crawl::FetchedPictures::HashOfFile(path).size(), 32);
    EXPECT_TRUE(crawl::FetchedPictures::HashOfFile(m_Folder + QStringLiteral("missing")).isEmpty());
}

// A memory of years: lines across the pieces the file is read in come
// back whole, each one, and the cut-short last line is still passed over.
TEST_F(HarvestTest, ALargeMemoryFileIsReadWhole)
{
    const QString path = m_Folder + QLatin1String(crawl::FetchedPictures::kFileName);
    QByteArray bytes;
    const int lines = 30000; // about 3.5 MB, so several lines fall across pieces
    for (int i = 0; i < lines; ++i)
        bytes += QByteArray::number(i % 16, 16).repeated(64) + "\tpicture" + QByteArray::number(i) +
                 ".jpg\thttp://s.test/gallery/" + QByteArray::number(i) + (i % 3 ? ".jpg\n" : ".jpg\r\n");
    bytes += QByteArray(64, 'c') + "\tcut.jpg\thttp://s.test/cut";
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    crawl::FetchedPictures memory([this] { return m_Folder; });
    memory.Load();
    EXPECT_EQ(memory.Count(), lines);
    for (int i = 0; i < lines; i += 997) {
        const QString address = QStringLiteral("http://s.test/gallery/%1.jpg").arg(i);
        EXPECT_EQ(memory.FileOf(address), QStringLiteral("picture%1.jpg").arg(i));
        EXPECT_EQ(memory.HashOf(address), QByteArray::fromHex(QByteArray::number(i % 16, 16).repeated(64)));
    }
    // The lines on either side of the first piece's end.
    const qsizetype boundary = bytes.lastIndexOf('\n', (1 << 20) - 1);
    const QByteArray across = bytes.mid(boundary + 1, bytes.indexOf('\n', boundary + 1) - boundary - 1);
    const QString address = QString::fromUtf8(across.split('\t').value(2)).trimmed();
    ASSERT_FALSE(address.isEmpty());
    EXPECT_TRUE(memory.IsFetched(address)) << address.toStdString();
    EXPECT_FALSE(memory.IsFetched(QStringLiteral("http://s.test/cut")));
}

// The files known by their bytes: each once, in the order noted, whether it
// came from the file or from this run, and still there when its address
// later named another file.
TEST_F(HarvestTest, TheMemoryKnowsEachFileOfTheSameBytesOnce)
{
    const QByteArray a = QByteArray(32, '\xab');
    const QByteArray b = QByteArray(32, 'b');
    const QString path = m_Folder + QLatin1String(crawl::FetchedPictures::kFileName);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(a.toHex() + "\tone.jpg\thttp://s.test/1.jpg\n" + a.toHex() + "\tone.jpg\thttp://s.test/1b.jpg\n" +
            a.toHex().toUpper() + "\ttwo.jpg\thttp://s.test/2.jpg\n" + b.toHex() +
            "\tb.jpg\thttp://s.test/1.jpg\n" + // the first address now names another file
            a.toHex() + "\tone.jpg\thttp://s.test/3.jpg\n" + "g" + a.toHex().mid(1) +
            "\tbad.jpg\thttp://s.test/bad.jpg\n"); // not a hash
    f.close();
    crawl::FetchedPictures memory([this] { return m_Folder; });
    memory.Load();
    EXPECT_EQ(memory.Count(), 4);
    EXPECT_EQ(memory.FileOf(QStringLiteral("http://s.test/1.jpg")), QStringLiteral("b.jpg"));
    EXPECT_EQ(memory.FilesWithBytes(a), (QStringList{"one.jpg", "two.jpg"}));
    EXPECT_EQ(memory.FilesWithBytes(b), QStringList{"b.jpg"});
    EXPECT_FALSE(memory.IsFetched(QStringLiteral("http://s.test/bad.jpg")));
    ASSERT_TRUE(memory.Record(QStringLiteral("http://s.test/4.jpg"), a, QStringLiteral("three.jpg")));
    ASSERT_TRUE(memory.Record(QStringLiteral("http://s.test/5.jpg"), a, QStringLiteral("two.jpg")));
    EXPECT_EQ(memory.FilesWithBytes(a), (QStringList{"one.jpg", "two.jpg", "three.jpg"}));
    ASSERT_TRUE(memory.Record(QStringLiteral("http://s.test/6.jpg"), b, QStringLiteral("b2.jpg")));
    EXPECT_EQ(memory.FilesWithBytes(b), (QStringList{"b.jpg", "b2.jpg"}));
    EXPECT_TRUE(memory.FilesWithBytes(QByteArray(32, 'c')).isEmpty());
    EXPECT_TRUE(memory.FilesWithBytes(QByteArray(31, 'a')).isEmpty());
    EXPECT_EQ(memory.Count(), 7);
}

// Names and addresses beyond ASCII are found as the crawl spells them, and
// bytes that are not UTF-8 (a hand edit) stand for the text read from them.
TEST_F(HarvestTest, TheMemoryKeepsNamesAndAddressesOfAnyScript)
{
    const QByteArray h = QByteArray(64, 'd');
    const QString path = m_Folder + QLatin1String(crawl::FetchedPictures::kFileName);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(h +
            "\t\xc3\xa4rger.jpg\thttp://b\xc3\xbc"
            "cher.test/\xe5\x9b\xbe.jpg\n" +
            h + "\tbad\xff.jpg\thttp://s.test/bad\xfe.jpg\n");
    f.close();
    crawl::FetchedPictures memory([this] { return m_Folder; });
    memory.Load();
    EXPECT_EQ(memory.FileOf(QString::fromUtf8("http://b\xc3\xbc"
                                              "cher.test/\xe5\x9b\xbe.jpg")),
              QString::fromUtf8("\xc3\xa4rger.jpg"));
    EXPECT_FALSE(memory.IsFetched(QString::fromUtf8("http://B\xc3\x9c"
                                                    "CHER.test/\xe5\x9b\xbe.jpg")))
        << "addresses are told apart by their letter case";
    EXPECT_EQ(memory.FileOf(QString::fromUtf8("http://s.test/bad\xfe.jpg")),
              QString::fromUtf8("bad\xff.jpg"));
    EXPECT_EQ(memory.FilesWithBytes(QByteArray::fromHex(h)),
              (QStringList{QString::fromUtf8("\xc3\xa4rger.jpg"), QString::fromUtf8("bad\xff.jpg")}));
}

// A memory that grows in a run well past what it was read with: every
// picture is still found by its address and by its bytes.
TEST_F(HarvestTest, AMemoryGrowingInARunFindsEveryPicture)
{
    crawl::FetchedPictures memory([] { return QString(); });
    const int pictures = 20000;
    auto hash = [](int i) { return platform::Sha256::Of(QByteArray::number(i % 5000)); };
    for (int i = 0; i < pictures; ++i)
        ASSERT_TRUE(memory.Record(QStringLiteral("http://s.test/%1.jpg").arg(i), hash(i),
                                  QStringLiteral("p%1.jpg").arg(i % 7000)));
    EXPECT_EQ(memory.Count(), pictures);
    for (int i = 0; i < pictures; i += 7) {
        const QString address = QStringLiteral("http://s.test/%1.jpg").arg(i);
        ASSERT_EQ(memory.FileOf(address), QStringLiteral("p%1.jpg").arg(i % 7000)) << i;
        ASSERT_EQ(memory.HashOf(address), hash(i)) << i;
    }
    for (int k = 0; k < 5000; k += 13) {
        QStringList files;
        for (int i = k; i < pictures; i += 5000)
            if (!files.contains(QStringLiteral("p%1.jpg").arg(i % 7000)))
                files << QStringLiteral("p%1.jpg").arg(i % 7000);
        ASSERT_EQ(memory.FilesWithBytes(hash(k)), files) << k;
    }
    EXPECT_FALSE(memory.IsFetched(QStringLiteral("http://s.test/%1.jpg").arg(pictures)));
    EXPECT_TRUE(memory.Forget());
    EXPECT_EQ(memory.Count(), 0);
    EXPECT_TRUE(memory.FilesWithBytes(hash(1)).isEmpty());
}

// The start removes the program's own temporary files from the target
// folder, and nothing else: not a folder or a link of such a name (nor what
// the link points to), not a file that only looks alike.
TEST_F(HarvestTest, OnlyTheProgramsOwnLeftoversAreRemoved)
{
    QTemporaryDir outside;
    const QString elsewhere = outside.path() + QStringLiteral("/kept.jpg");
    QFile(elsewhere).open(QIODevice::WriteOnly);
    struct Case {
        const char* name;
        enum { File, Folder, Link } kind;
        bool removed;
    } cases[] = {
        {".big.gif.Xy12zW.part", Case::File, true},
        {".TreeView.List.part-Ab12Cd", Case::File, true},
        {".\xc3\xa4rger.jpg.Ab12Cd.part", Case::File, true},
        {".dir.jpg.Ab12Cd.part", Case::Folder, false},
        {".link.jpg.Ab12Cd.part", Case::Link, false},
        {"keep.part", Case::File, false},
        {".keep.part", Case::File, false},
        {".x.jpg.toolong1.part", Case::File, false},
        {"picture.jpg", Case::File, false},
    };
    for (const Case& c : cases) {
        const QString path = m_Folder + QString::fromUtf8(c.name);
        if (c.kind == Case::Folder)
            ASSERT_TRUE(QDir().mkpath(path));
        else if (c.kind == Case::Link)
            ASSERT_TRUE(QFile::link(elsewhere, path));
        else
            ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));
    }
    EXPECT_EQ(crawl::CrawlSession::RemoveLeftovers(m_Folder), 3);
    for (const Case& c : cases)
        EXPECT_EQ(QFileInfo::exists(m_Folder + QString::fromUtf8(c.name)) ||
                      QFileInfo(m_Folder + QString::fromUtf8(c.name)).isSymLink(),
                  !c.removed)
            << c.name;
    EXPECT_TRUE(QFile::exists(elsewhere));
    EXPECT_EQ(crawl::CrawlSession::RemoveLeftovers(m_Folder + QStringLiteral("missing/")), 0);
}

// Lazy galleries: a 1x1 placeholder in src and the real address in data-src,
// or a srcset: the real pictures are fetched, the placeholder never.
TEST_F(HarvestTest, LazyPicturesAreFetchedUnderTheirRealAddress)
{
    m_Site.File(QStringLiteral("/img/blank.gif"), QByteArray::fromBase64("R0lGODlhAQABAAAAACw="),
                "image/gif");
    m_Site.Page(QStringLiteral("/lazy.html"), R"(<html><body>
<img src="/img/blank.gif" data-src="/full/one.jpg"><img src="/img/blank.gif" data-original="/full/two.jpg">
<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" data-lazy-src="/full/three.jpg">
<img src="data:image/gif;base64,R0lGODlhAQABAAAAACw=" srcset="/s/four-320.jpg 320w, /s/four-1280.jpg 1280w, /s/four-640.jpg 640w">
</body></html>)");
    // All three srcset sizes are served, so choosing the wrong one would show as another path in
    // the request list and not as a failed fetch.
    for (const char* p : {"/full/one.jpg", "/full/two.jpg", "/full/three.jpg", "/s/four-320.jpg",
                          "/s/four-640.jpg", "/s/four-1280.jpg"})
        Picture(p);
    AddParsePage("/lazy.html", 0);
    ASSERT_TRUE(RunCrawl());
    // The exact list also proves what was not asked for: blank.gif is missing, and of the srcset
    // only the 1280w picture is taken, the widest, although it stands second of three.
    EXPECT_EQ(RequestedPaths(), (QStringList{"/lazy.html", "/full/one.jpg", "/full/two.jpg",
                                             "/full/three.jpg", "/s/four-1280.jpg"}));
    EXPECT_EQ(Children(m_Session->tree.Find(Url("/lazy.html"))),
              (QStringList{"one.jpg", "two.jpg", "three.jpg", "four-1280.jpg"}));
}

// A thumbnail linked to its full-size picture: the picture is loaded as a
// page one level down, and its node and file are the full-size picture's.
TEST_F(HarvestTest, ALinkedFullSizePictureIsSavedUnderItsOwnName)
{
    m_Site.Page(QStringLiteral("/thumbs.html"),
                R"(<html><body><a href="big/photo.jpg"><img src="small/thumb.jpg"></a>
<a href="full/same.jpg"><img src="small/same.jpg"></a></body></html>)");
    m_Site.File(QStringLiteral("/small/thumb.jpg"), "GIF89a-thumb", "image/jpeg");
    m_Site.File(QStringLiteral("/big/photo.jpg"), "GIF89a-full-size", "image/jpeg");
    m_Site.File(QStringLiteral("/small/same.jpg"), "GIF89a-small-same", "image/jpeg");
    m_Site.File(QStringLiteral("/full/same.jpg"), "GIF89a-full-same", "image/jpeg");
    AddParsePage("/thumbs.html", 1);
    ASSERT_TRUE(RunCrawl());
    // The full-size pictures belong to the page that linked them, and each
    // costs the one request that loaded it.
    const QStringList pictures = Children(m_Session->tree.Find(Url("/thumbs.html")));
    ASSERT_EQ(pictures.size(), 4) << pictures.join(' ').toStdString();
    EXPECT_EQ(pictures.mid(0, 3), (QStringList{"thumb.jpg", "same.jpg", "photo.jpg"}));
    EXPECT_FALSE(m_Session->tree.Find(Url("/big/photo.jpg")));
    EXPECT_FALSE(m_Session->tree.Find(Url("/full/same.jpg")));
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/big/photo.jpg")), 1);
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/full/same.jpg")), 1);
    EXPECT_EQ(Read(m_Folder + QStringLiteral("photo.jpg")), QByteArray("GIF89a-full-size"));
    EXPECT_EQ(Read(m_Folder + QStringLiteral("same.jpg")), QByteArray("GIF89a-small-same"));
    EXPECT_TRUE(pictures[3].endsWith(QLatin1String("same.jpg"))) << "stamped beside the thumbnail's file";
    EXPECT_EQ(Read(m_Folder + pictures[3]), QByteArray("GIF89a-full-same"));
}
