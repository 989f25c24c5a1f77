// Whole crawls against a site on 127.0.0.1.
#include "CrawlFixture.h"
#include "StartedOnDefaults.h"
#include "app/settings/RegistrySettings.h"
#include "platform/Sha256.h"
#include "registry/FullRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using library::ImageTree;
using linkhistory::OldLinks;

using crawl::CrawlEngine;

namespace {
QString Counter(int index)
{
    return FullRegistry::GetRegValue(FullRegistry::HKEY_CURRENT_USER,
                                     basRegistrySettings::SettingsRoot() +
                                         QStringLiteral("\\Settings\\Parse"),
                                     QStringLiteral("NoUpdate%1").arg(index), QStringLiteral("<none>"));
}
// Writes the text as given, without checking that it is a number, which lets a test plant a value
// such as "junk" as well as a real count.
void SetCounter(int index, const QString& value)
{
    FullRegistry::SetRegValue(FullRegistry::HKEY_CURRENT_USER,
                              basRegistrySettings::SettingsRoot() + QStringLiteral("\\Settings\\Parse"),
                              QStringLiteral("NoUpdate%1").arg(index), value);
}
} // namespace

// Adds a small site shared by the tests of a plain crawl and of a repeated one. Pages and pictures
// are served by the fixture's site, while the parse list decides what the crawl starts from.
class CrawlEngineTest : public CrawlFixture {
protected:
    // A with one link level linking a1 and a2; an unchecked C; B with none.
    void TwoParsePages()
    {
        // The same page a1 is linked twice, once with a fragment, and a2 only with one. The crawl
        // is expected to ask for each once, under the address without the fragment.
        Page("/a.html", {"a1.html", "a2.html#part", "a1.html#other"}, {"pa.gif"}, "Page A");
        // Both a1 and a2 link to deeper.html, which lies one level beyond what page a allows. It
        // is served all the same, so that a crawl that went too far would show it among the
        // requests.
        Page("/a1.html", {"deeper.html"}, {"p1.gif"});
        Page("/a2.html", {"deeper.html"}, {"p2.gif"});
        Page("/c.html", {}, {"pc.gif"});
        Page("/b.html", {}, {"pb.gif"});
        Page("/deeper.html", {}, {"deep.gif"});
        for (const char* p : {"/pa.gif", "/p1.gif", "/p2.gif", "/pc.gif", "/pb.gif", "/deep.gif"})
            Picture(p);
        // The number is how many link levels may be followed from the page, and the last argument
        // says whether the page is checked. The order matters: a, c and b get the indexes 0, 1 and
        // 2, which the counters use.
        AddParsePage("/a.html", 1);
        AddParsePage("/c.html", 0, false);
        AddParsePage("/b.html", 0);
    }
};

// Covers one plain crawl from end to end: the order of the requests, their referers, the state of
// the engine afterwards, the counters, the tree, the saved files and the visited links.
TEST_F(CrawlEngineTest, TwoParsePagesAreCrawledBreadthFirstWithTheirLevels)
{
    TwoParsePages();
    ASSERT_TRUE(RunCrawl());
    // A page's pictures come before the next page, and the links queued from page a are worked off
    // before parse page b. Page a has one level, so a1 and a2 have none left and deeper.html is
    // not asked for; c.html is unchecked and missing too.
    EXPECT_EQ(RequestedPaths(), (QStringList{"/a.html", "/pa.gif", "/a1.html", "/p1.gif", "/a2.html",
                                             "/p2.gif", "/b.html", "/pb.gif"}));
    // Queued pages carry the harvested page as referer; parse pages, the one
    // after them included, carry none.
    for (const char* path : {"/a1.html", "/a2.html"}) {
        SCOPED_TRACE(path);
        // The size is asserted before the first element is read, so a page that was not requested
        // fails the test instead of reading past the end of the list. It also shows that the
        // doubled link to a1 gave one request.
        ASSERT_EQ(m_Site.RequestsFor(QLatin1String(path)).size(), 1);
        EXPECT_EQ(m_Site.RequestsFor(QLatin1String(path))[0].Header("Referer"), Url("/a.html").toUtf8());
    }
    for (const char* path : {"/a.html", "/b.html"}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(m_Site.RequestsFor(QLatin1String(path)).size(), 1);
        EXPECT_FALSE(m_Site.RequestsFor(QLatin1String(path))[0].HasHeader("Referer"));
    }
    // At the end of a crawl the engine is back where a new one can begin: Start is offered, Stop
    // is not, and the position in the parse list is 0 again.
    EXPECT_TRUE(Engine().StartEnabled());
    EXPECT_FALSE(Engine().StopEnabled());
    EXPECT_EQ(Engine().ParseNum(), 0);
    // Pages a and b each gave an accepted picture, which puts their counters at 0. Index 2 is b,
    // since the unchecked c keeps its place in the numbering.
    EXPECT_EQ(Counter(0), QStringLiteral("0"));
    EXPECT_EQ(Counter(2), QStringLiteral("0"));
    EXPECT_EQ(Counter(1), QStringLiteral("<none>")) << "the unchecked page is skipped";

    // Pages and pictures in the tree and in the target folder.
    const ImageTree& tree = m_Session->tree;
    // The pages a, a1, a2 and b each have a node, in the order they were crawled. The size is
    // asserted first because the next lines read by index.
    ASSERT_EQ(tree.Pages().size(), 4);
    EXPECT_EQ(tree.Pages()[0]->Key(), Url("/a.html"));
    EXPECT_EQ(tree.Pages()[0]->Text(), QStringLiteral("Page A"));
    EXPECT_EQ(tree.Pages()[1]->Text(), Url("/a1.html")) << "an empty title becomes the address";
    EXPECT_EQ(tree.Pages()[0]->ChildNodes()[0]->Key(), QStringLiteral("pa.gif"));
    // The expected bytes contain the path of the picture, so this also shows that the file holds
    // the right picture and not only that a file of that name exists.
    QFile saved(m_Folder + QStringLiteral("pb.gif"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("GIF89a-picture-/pb.gif"));
    // Visited: the pages with no levels left whose walk completed.
    for (const char* path : {"/a.html", "/a1.html", "/a2.html", "/b.html"})
        EXPECT_TRUE(m_Session->oldLinks.IsKnownLink(Url(path))) << path;
    // Nothing may stay queued after a finished crawl, neither in the list shown to the user nor in
    // the engine's own list of pending pages.
    EXPECT_TRUE(Engine().Selected().ListCount() == 0 && Engine().colPendingPages.IsEmpty());
}

// A referer belongs to the queued page it was given with: the pages taken
// after it, queued or parse pages, carry only their own.
TEST_F(CrawlEngineTest, ARefererGoesOnlyWithItsOwnQueuedPage)
{
    for (const char* path : {"/start.html", "/q1.html", "/q2.html", "/q3.html", "/next.html"})
        Page(path, {}, {});
    // Two parse pages surround the queue that is filled by hand below, so a referer that leaked
    // could show up on a queued page or on a parse page.
    AddParsePage("/start.html", 0);
    AddParsePage("/next.html", 0);
    const QString from = Url("/from.html");
    // q1 without a referer, q2 with one, q3 waiting with no entry on the display side.
    for (const char* path : {"/q1.html", "/q2.html", "/q3.html"})
        Engine().colPendingPages.Add(Url(path));
    // The pending list holds bare addresses, and the referer travels only in the entry of the
    // display list, packed by QueueEntry. A pending page without such an entry, as q3 here, must
    // still load, without a referer.
    Engine().Selected().AddItem(Url("/q1.html"), 0);
    Engine().Selected().AddItem(CrawlEngine::QueueEntry(Url("/q2.html"), from), 0);
    ASSERT_TRUE(RunCrawl());
    const struct {
        const char* path;
        QString referer; // empty: none
    } cases[] = {
        {"/start.html", QString()}, {"/q1.html", QString()},   {"/q2.html", from},
        {"/q3.html", QString()},    {"/next.html", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto requests = m_Site.RequestsFor(QLatin1String(c.path));
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(QString::fromUtf8(requests[0].Header("Referer")), c.referer);
        // A header sent with an empty value would pass the comparison of the text above, so its
        // presence is checked separately.
        EXPECT_EQ(requests[0].HasHeader("Referer"), !c.referer.isEmpty());
    }
}

TEST_F(CrawlEngineTest, ASecondCrawlLoadsOnlyTheParsePagesAndRecordsNothingNew)
{
    TwoParsePages();
    ASSERT_TRUE(RunCrawl());
    // Settings and lists must be stored before MakeSession, because the second crawl starts from a
    // new session that knows only what LoadAll reads back.
    basRegistrySettings::SaveSettings({}, m_Session->Lists());
    m_Session->SaveAll();
    // Without this the requests of the first crawl would be counted in the second one's list.
    m_Site.ClearRequests();

    MakeSession();
    ASSERT_TRUE(m_Session->LoadAll());
    ASSERT_TRUE(RunCrawl());
    // Known links are not queued; the parse pages' pictures come again, under
    // stamped names since their names are taken.
    EXPECT_EQ(RequestedPaths(), (QStringList{"/a.html", "/pa.gif", "/b.html", "/pb.gif"}));
    // Pages a and b were loaded again, but they were already known from the first crawl, so the
    // list of newly visited links stays empty.
    EXPECT_TRUE(m_Session->oldLinks.NewList().IsEmpty());
    EXPECT_EQ(m_Session->tree.Pages().size(), 4) << "the tree came back from its list file";
}

TEST_F(CrawlEngineTest, ImagesOnlyOnTheLastPage)
{
    Page("/a.html", {"a1.html"}, {"pa.gif"});
    Page("/a1.html", {}, {"p1.gif"});
    Page("/z.html", {}, {"pz.gif"});
    for (const char* p : {"/pa.gif", "/p1.gif", "/pz.gif"})
        Picture(p);
    // Page a has one level left when it loads and page a1 has none, while z starts with none. That
    // gives one page of the first kind and two of the second.
    AddParsePage("/a.html", 1);
    AddParsePage("/z.html", 0);
    Engine().ImagesLastPage = true;
    ASSERT_TRUE(RunCrawl());
    EXPECT_EQ(RequestedPaths(), (QStringList{"/a.html", "/a1.html", "/p1.gif", "/z.html", "/pz.gif"}))
        << "a page with levels left gives links only; a page with none its pictures";
    // Page a was loaded, but its pictures were passed over, and a page without a picture taken
    // from it gets no node in the tree.
    EXPECT_EQ(m_Session->tree.Find(Url("/a.html")), nullptr);
}

TEST_F(CrawlEngineTest, APageWithoutAcceptedPicturesKeepsNoNodeAndCountsUnchanged)
{
    Page("/a.html", {}, {"banner1.gif", "banner2.gif"});
    Page("/b.html", {}, {"keep.gif"});
    for (const char* p : {"/banner1.gif", "/banner2.gif", "/keep.gif"})
        Picture(p);
    AddParsePage("/a.html", 0);
    AddParsePage("/b.html", 0);
    // The pattern matches banner1.gif and banner2.gif, which leaves page a without an accepted
    // picture, while keep.gif on page b still passes.
    Engine().ExcludedLikeImages().AddItem(QStringLiteral("banner*"));
    struct Case {
        const char* before;
        const char* after;
        bool message;
    } cases[] = {{"30", "31", false}, {"31", "32", true}, {"<none>", "1", false}, {"junk", "1", false}};
    // A run without a picture adds one to the stored count. From 30 it becomes 31 in silence, from
    // 31 it becomes 32 and one message appears. A missing or unreadable value counts as 0 and so
    // becomes 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        if (QLatin1String(c.before) == QLatin1String("<none>"))
            FullRegistry::DeleteRegEntry(FullRegistry::HKEY_CURRENT_USER,
                                         basRegistrySettings::SettingsRoot() +
                                             QStringLiteral("\\Settings\\Parse"),
                                         QStringLiteral("NoUpdate0"));
        else
            SetCounter(0, QLatin1String(c.before));
        // Any number but 0 would do here: it must differ from the expected result, or the reset of
        // page b's counter could not be seen.
        SetCounter(1, QStringLiteral("7"));
        // Messages and visited links left by the previous round are dropped, so that each case
        // starts alike and the count of messages below belongs to this round alone.
        m_Prompt.Clear();
        m_Session->oldLinks.ForgetLink(Url("/a.html"));
        m_Session->oldLinks.ForgetLink(Url("/b.html"));
        ASSERT_TRUE(RunCrawl());
        EXPECT_EQ(Counter(0), QLatin1String(c.after));
        EXPECT_EQ(Counter(1), QStringLiteral("0")) << "a run with a picture starts again at 0";
        ASSERT_EQ(m_Prompt.Messages().size(), c.message ? 1 : 0);
        if (c.message) {
            // The text names 30 times although the counter has reached 32 by then; the number in
            // the message does not follow the counter.
            EXPECT_EQ(m_Prompt.Messages()[0].text,
                      Url("/a.html") + QStringLiteral(" Has not changed for the last 30 times"));
        }
        EXPECT_EQ(m_Session->tree.Find(Url("/a.html")), nullptr);
    }
    // Checked after the loop, so the count of 0 covers all four crawls.
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/banner1.gif")), 0) << "excluded pictures are never fetched";
}

// The counters belong to the stored parse pages: a run on default settings
// neither counts nor warns, and the store keeps its numbers.
TEST_F(CrawlEngineTest, ARunOnDefaultsLeavesTheUnchangedCountersAlone)
{
    Page("/a.html", {}, {"banner1.gif"});
    Page("/b.html", {}, {"keep.gif"});
    for (const char* p : {"/banner1.gif", "/keep.gif"})
        Picture(p);
    AddParsePage("/a.html", 0);
    AddParsePage("/b.html", 0);
    Engine().ExcludedLikeImages().AddItem(QStringLiteral("banner*"));
    // Both values would change in an ordinary run: 31 would become 32 with a warning, and 7 would
    // go back to 0. That they stay is what the checks below rely on.
    SetCounter(0, QStringLiteral("31"));
    SetCounter(1, QStringLiteral("7"));
    // A local object, so the state it sets up lasts through the crawl and the checks. Active is
    // asserted first, since without that state the run would be an ordinary one.
    testsupport::StartedOnDefaults defaults;
    ASSERT_TRUE(defaults.Active());
    m_Prompt.Clear();
    ASSERT_TRUE(RunCrawl());
    // Shows that the crawl really ran and fetched a picture; otherwise untouched counters would
    // prove nothing.
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/keep.gif")), 1);
    EXPECT_EQ(Counter(0), QStringLiteral("31"));
    EXPECT_EQ(Counter(1), QStringLiteral("7"));
    EXPECT_TRUE(m_Prompt.Messages().isEmpty());
}

TEST_F(CrawlEngineTest, AFullTreeRollsOverIntoADatedFolder)
{
    Page("/a.html", {}, {"pa.gif"});
    Page("/b.html", {}, {"pb.gif"});
    Picture("/pa.gif");
    Picture("/pb.gif");
    AddParsePage("/a.html", 0);
    AddParsePage("/b.html", 0);
    // 9,999 nodes before the crawl; the first page brings the tree to 10,001.
    for (int p = 0; p < 9999; ++p)
        m_Session->tree.AddPage(QStringLiteral("http://old/%1").arg(p), QStringLiteral("old"));
    // Each file contains its own name, which later tells an old list file from a newly written
    // one. The names cover a second spelling of the extension, an extension in capitals, and a
    // .png that no tree node refers to and that is expected to stay.
    for (const char* name : {"TreeView.List", "OldLinks.List", "x.jpeg", "y.GIF", "keep.png"}) {
        QFile f(m_Folder + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name);
    }
    // The start value of -1 cannot be a node count, so a crawl that never reaches page b fails the
    // check instead of passing by chance.
    int nodesWhenBLoaded = -1;
    QObject::connect(&m_Site, &testsupport::TestSite::RequestReceived,
                     [&](const testsupport::SiteRequest& r) {
                         // The count is taken as the site receives the request for page b. At that
                         // moment the old tree must already be gone, so that nothing from b is
                         // added to it.
                         if (r.Path() == QLatin1String("/b.html"))
                             nodesWhenBLoaded = m_Session->tree.Count();
                     });
    ASSERT_TRUE(RunCrawl());
    EXPECT_EQ(nodesWhenBLoaded, 0);
    // The folder's name depends on the moment of the run, so it is found by its leading 2 and only
    // its length is checked. Exactly one match also shows that the tree rolled over once.
    const QStringList dated = QDir(m_Folder).entryList({QStringLiteral("2*")}, QDir::Dirs);
    ASSERT_EQ(dated.size(), 1);
    EXPECT_EQ(dated[0].size(), 14);
    const QString dir = m_Folder + dated[0] + QLatin1Char('/');
    QFile fresh(m_Folder + QStringLiteral("TreeView.List"));
    ASSERT_TRUE(fresh.open(QIODevice::ReadOnly));
    EXPECT_NE(fresh.readAll(), QByteArray("TreeView.List")) << "the list file now is the emptied tree's";
    // The picture of page a was fetched in this crawl but belongs to the tree that became full, so
    // it leaves the target folder together with the older files.
    for (const char* moved : {"x.jpeg", "y.GIF", "pa.gif"}) {
        EXPECT_TRUE(QFile::exists(dir + QLatin1String(moved))) << moved;
        EXPECT_FALSE(QFile::exists(m_Folder + QLatin1String(moved))) << moved;
    }
    // The list of visited links must be in both places: the dated folder keeps its copy, and the
    // crawl still needs its own to know which links it has seen.
    EXPECT_TRUE(QFile::exists(dir + QStringLiteral("OldLinks.List")));
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("OldLinks.List"))) << "list files are copied";
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("keep.png")));
    EXPECT_EQ(m_Session->tree.Count(), 2) << "only page b and its picture";
}

// The files of a full tree move on a worker: events posted as the move
// begins are served before the tree is started afresh, and an exit in the
// middle waits for the move before it saves.
TEST_F(CrawlEngineTest, TheWindowIsServedWhileAFullTreeMoves)
{
    Page("/a.html", {}, {"pa.gif"});
    Picture("/pa.gif");
    AddParsePage("/a.html", 0);
    // 5,000 pages with a picture each make 10,000 nodes, and page a with its picture brings the
    // tree to 10,002. Each picture has a real file, so the move has enough to do to be still
    // running when the posted event is served.
    for (int p = 0; p < 5000; ++p) {
        const QString page = QStringLiteral("http://old/%1").arg(p);
        m_Session->tree.AddPage(page, QStringLiteral("old"));
        const QString name = QStringLiteral("old%1.png").arg(p);
        m_Session->tree.AddPicture(page, name, name);
        QFile f(m_Folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    int nodesSeen = -1;
    bool rollingOver = false;
    bool saved = false;
    // The status text is the sign that the move has begun, and other status texts are ignored.
    QObject::connect(&Engine(), &crawl::CrawlEngine::ProgramStatusChanged, [&](const QString& text) {
        if (!text.startsWith(QLatin1String("Moving the full tree into ")))
            return;
        // The check is posted rather than made on the spot: it runs only when the engine lets
        // events through, which is the very thing under test.
        QTimer::singleShot(0, [&] {
            // Both values must be read before SaveAll, because SaveAll waits for the move to end
            // and leaves the tree empty.
            nodesSeen = m_Session->tree.Count();
            rollingOver = Engine().RollingOver();
            // What an exit does now: the move ends first, then the emptied tree is saved.
            saved = m_Session->SaveAll();
            // Checked right after SaveAll returns, still inside the event, so the waiting was done
            // by SaveAll and not by the rest of the crawl.
            EXPECT_FALSE(Engine().RollingOver());
            EXPECT_EQ(m_Session->tree.Count(), 0);
        });
    });
    ASSERT_TRUE(RunCrawl());
    EXPECT_EQ(nodesSeen, 10002) << "served before the tree was started afresh";
    EXPECT_TRUE(rollingOver);
    EXPECT_TRUE(saved);
    const QStringList dated = QDir(m_Folder).entryList({QStringLiteral("2*")}, QDir::Dirs);
    ASSERT_EQ(dated.size(), 1);
    EXPECT_EQ(QDir(m_Folder + dated[0]).entryList({QStringLiteral("old*.png")}, QDir::Files).size(), 5000);
    EXPECT_TRUE(QDir(m_Folder).entryList({QStringLiteral("old*.png")}, QDir::Files).isEmpty());
    // No other page follows page a, so nothing is added to the fresh tree.
    EXPECT_EQ(m_Session->tree.Count(), 0) << "page a's picture went with the full tree";
    EXPECT_TRUE(m_Prompt.Messages().isEmpty());
}

// The crawl goes on while a full tree's pictures move: the pictures of the
// next page stay in the target folder with the fresh tree, even under a name
// the old patterns take ("*.jpg"), and one whose bytes an old picture on its
// way out holds is kept as a file of its own, never shown by that picture.
TEST_F(CrawlEngineTest, PicturesFetchedWhileAFullTreeMovesStayWithTheFreshTree)
{
    Page("/a.html", {}, {"pa.gif"});
    Page("/b.html", {}, {"pb.jpg", "pc.jpg"});
    Picture("/pa.gif");
    // These bytes are shared by all the old pictures and by pb.jpg, so the new picture looks like
    // one already fetched. pc.jpg has bytes of its own and serves as the ordinary case.
    const QByteArray same = "GIF89a-the-bytes-of-five-thousand-old-pictures";
    m_Site.File(QStringLiteral("/pb.jpg"), same, "image/gif");
    Picture("/pc.jpg");
    AddParsePage("/a.html", 0);
    AddParsePage("/b.html", 0);
    const QByteArray hash = platform::Sha256::Of(same);
    for (int p = 0; p < 5000; ++p) {
        const QString page = QStringLiteral("http://old/%1").arg(p);
        const QString name = QStringLiteral("old%1.png").arg(p);
        m_Session->tree.AddPage(page, QStringLiteral("old"));
        m_Session->tree.AddPicture(page, name, name);
        QFile f(m_Folder + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(same);
        f.close();
        // Records the old file under the hash of the shared bytes. When pb.jpg arrives, a lookup
        // by content would lead to files that are just leaving the folder, and a node pointing to
        // one of them would lose its picture.
        m_Session->fetchedPictures.Record(page + QStringLiteral(".png"), hash, name);
    }
    bool movingWhileBLoaded = false;
    QObject::connect(&m_Site, &testsupport::TestSite::RequestReceived,
                     [&](const testsupport::SiteRequest& r) {
                         // Sampled when the site is asked for pb.jpg. If the move had ended by
                         // then, the rest of the test would pass without having tried the overlap.
                         if (r.Path() == QLatin1String("/pb.jpg"))
                             movingWhileBLoaded = Engine().RollingOver();
                     });
    ASSERT_TRUE(RunCrawl());
    EXPECT_FALSE(Engine().RollingOver()) << "the crawl ends once the files have moved";
    EXPECT_TRUE(movingWhileBLoaded) << "page b was crawled while the old pictures moved";
    const QStringList dated = QDir(m_Folder).entryList({QStringLiteral("2*")}, QDir::Dirs);
    ASSERT_EQ(dated.size(), 1);
    EXPECT_EQ(QDir(m_Folder + dated[0]).entryList({QStringLiteral("old*.png")}, QDir::Files).size(), 5000);
    const ImageTree& tree = m_Session->tree;
    EXPECT_EQ(tree.Count(), 3) << "page b and its two pictures";
    // Item counts from 1, so the loop runs up to and including Count. Only nodes with a parent are
    // pictures; the page's own node has no file to look for.
    for (int i = 1; i <= tree.Count(); ++i) {
        const library::TreeNode* node = tree.Item(i);
        if (node && node->Parent()) {
            EXPECT_TRUE(QFileInfo(m_Folder + node->Text()).isFile()) << node->Text().toStdString();
        }
    }
    // Each new picture needs its own node and its file in the target folder, and must be absent
    // from the dated one. The .jpg names matter because the move also takes files by pattern.
    for (const char* name : {"pb.jpg", "pc.jpg"}) {
        EXPECT_NE(tree.Find(QLatin1String(name)), nullptr) << name;
        EXPECT_TRUE(QFile::exists(m_Folder + QLatin1String(name))) << name;
        EXPECT_FALSE(QFile::exists(m_Folder + dated[0] + QLatin1Char('/') + QLatin1String(name))) << name;
    }
    EXPECT_TRUE(m_Prompt.Messages().isEmpty());
}

TEST_F(CrawlEngineTest, PauseThenPauseRunsThePageCycleOnce)
{
    Page("/a.html", {}, {"pa.gif"});
    Page("/b.html", {}, {"pb.gif"});
    Picture("/pa.gif");
    Picture("/pb.gif");
    AddParsePage("/a.html", 0);
    AddParsePage("/b.html", 0);
    // Pause while page a loads: its completion is ignored; the second click
    // runs the page cycle on it once.
    QObject::connect(&m_Site, &testsupport::TestSite::RequestReceived,
                     [&](const testsupport::SiteRequest& r) {
                         if (r.Path() != QLatin1String("/a.html"))
                             return;
                         // Posted, so the site's handler returns before the engine is paused.
                         QTimer::singleShot(0, [this] {
                             // The second click is scheduled before the first one is made a few
                             // lines down. The 300 ms between them leave page a time to finish
                             // loading while the engine is paused.
                             QTimer::singleShot(300, [this] {
                                 EXPECT_EQ(Engine().PauseCaption(), QStringLiteral("Resume"));
                                 // An idle browser together with no request for the picture shows
                                 // that the page arrived but was not harvested, so the next Pause
                                 // has a finished page to work on.
                                 EXPECT_FALSE(m_Browser->Busy()) << "page a completed during the pause";
                                 EXPECT_EQ(m_Site.CountFor(QStringLiteral("/pa.gif")), 0);
                                 Engine().Pause();
                             });
                             Engine().Pause();
                         });
                     });
    ASSERT_TRUE(RunCrawl());
    EXPECT_EQ(Engine().PauseCaption(), QStringLiteral("Pause"));
    // Each path appears once. Had both the ignored completion and the second click run the page
    // cycle, page a's picture or page b would come up twice.
    EXPECT_EQ(RequestedPaths(), (QStringList{"/a.html", "/pa.gif", "/b.html", "/pb.gif"}));
    EXPECT_EQ(Counter(0), QStringLiteral("0"));
}

TEST_F(CrawlEngineTest, StopThenResumeHarvestsLinksButNoPicturesAndMovesOn)
{
    Page("/a.html", {"a1.html", "a2.html"}, {"pa.gif"});
    Page("/a2.html", {}, {"p2.gif"});
    Page("/b.html", {}, {"pb.gif"});
    // The site takes the request for a1 and does not answer, which holds the crawl on that page
    // until Stop is called.
    m_Site.Hang(QStringLiteral("/a1.html"));
    for (const char* p : {"/pa.gif", "/p2.gif", "/pb.gif"})
        Picture(p);
    AddParsePage("/a.html", 1);
    AddParsePage("/b.html", 0);
    // Stop while the first queued page hangs, then Resume.
    QObject::connect(&m_Site, &testsupport::TestSite::RequestReceived,
                     [&](const testsupport::SiteRequest& r) {
                         if (r.Path() == QLatin1String("/a1.html"))
                             QTimer::singleShot(0, [this] {
                                 // Stop and Resume follow each other in one event, with the checks
                                 // between them, so no other event can change the state in the
                                 // meantime.
                                 Engine().Stop();
                                 EXPECT_TRUE(Engine().StopParsing());
                                 EXPECT_TRUE(Engine().StartEnabled());
                                 Engine().Resume();
                             });
                     });
    ASSERT_TRUE(RunCrawl());
    // The cycle after Resume does not follow the queue but moves on to page b;
    // the queue carries over and is followed after b.
    EXPECT_EQ(RequestedPaths(),
              (QStringList{"/a.html", "/pa.gif", "/a1.html", "/b.html", "/pb.gif", "/a2.html", "/p2.gif"}));
    EXPECT_TRUE(Engine().colPendingPages.IsEmpty());
}

TEST_F(CrawlEngineTest, VisitLoadsWithoutPicturesThenMovesOn)
{
    Page("/v.html", {}, {"pv.gif"});
    Page("/a.html", {}, {"pa.gif"});
    Page("/b.html", {}, {"pb.gif"});
    for (const char* p : {"/pv.gif", "/pa.gif", "/pb.gif"})
        Picture(p);
    // Page a is at index 0, where ParseNum stands. The visit takes the place of that page, so the
    // crawl goes on at index 1 with b, and a is not requested although the site serves it.
    AddParsePage("/a.html", 0);
    AddParsePage("/b.html", 0);
    Engine().SetURL(Url("/v.html"));
    // The crawl is begun by Visit here instead of the usual start, with the address set just
    // before.
    ASSERT_TRUE(RunCrawl([this] { Engine().Visit(); }));
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/pv.gif")), 0);
    EXPECT_EQ(RequestedPaths(), (QStringList{"/v.html", "/b.html", "/pb.gif"}))
        << "after the visit the crawl goes on with the parse page after ParseNum";
}

TEST_F(CrawlEngineTest, DeeperLevelsAreFollowedBreadthFirst)
{
    Page("/r.html", {"l1.html", "l2.html"}, {});
    Page("/l1.html", {"l11.html"}, {});
    Page("/l2.html", {"l21.html"}, {});
    Page("/l11.html", {"never.html"}, {});
    Page("/l21.html", {}, {});
    // Two levels: r has 2 left, l1 and l2 have 1, l11 and l21 have 0. The link to never.html is
    // therefore not followed, and both pages of the first level come before either of the second.
    AddParsePage("/r.html", 2);
    ASSERT_TRUE(RunCrawl());
    EXPECT_EQ(RequestedPaths(), (QStringList{"/r.html", "/l1.html", "/l2.html", "/l11.html", "/l21.html"}));
}

TEST_F(CrawlEngineTest, StartNeedsAParseListAndABrowserAtRest)
{
    Engine().Start();
    ASSERT_EQ(m_Prompt.Messages().size(), 1);
    EXPECT_EQ(m_Prompt.Messages()[0].text, QLatin1String(CrawlEngine::kEmptyListMessage));
    // With the parse list still empty, Pause and Resume must each answer with one message as well,
    // instead of starting anything.
    for (auto command : {&CrawlEngine::Pause, &CrawlEngine::Resume}) {
        m_Prompt.Clear();
        (Engine().*command)();
        EXPECT_EQ(m_Prompt.Messages().size(), 1);
    }
    // Nothing checked from ParseNum on: nothing loads, nothing fails.
    AddParsePage("/a.html", 0, false);
    // Called directly and not through RunCrawl, since no page loads: the start is over when the
    // call returns, and Start is offered again.
    Engine().Start();
    EXPECT_TRUE(Engine().StartEnabled());
    EXPECT_TRUE(m_Site.Requests().isEmpty());
}

// The start's steps run in one order, the caller's between the session's own,
// and nothing after a step that ends the start.
TEST_F(CrawlEngineTest, TheStartRunsItsStepsInOneOrderAndStopsWhereAStepEnds)
{
    const struct {
        const char* name;
        bool prepareGoes;
        bool folderCanBeMade;
        bool started;
        QStringList steps;
    } cases[] = {
        {"a whole start",
         true,
         true,
         true,
         {"prepare", "settingsRead", "beforeLinks", "beforeTree", "afterTree"}},
        {"the caller ends it", false, true, false, {"prepare"}},
        {"the target folder cannot be made", true, false, false, {"prepare", "settingsRead"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs an empty registry and a new session, or the target folder and lists of
        // the case before would still be there.
        testsupport::UseFreshRegistry();
        MakeSession();
        // The first folder lacks only its last part and can be made. The second lacks its parent
        // too, and the start is expected to end there.
        const QString target = c.folderCanBeMade ? m_Folder + QStringLiteral("pictures/")
                                                 : m_Folder + QStringLiteral("no/such/");
        basRegistrySettings::SaveTargetFolder(target);
        // A left-over entry shows whether the lists were emptied: it is still there when prepare
        // ends the start, and gone when the start fails later, at the folder.
        Engine().Selected().AddItem(QStringLiteral("http://left.over/"));
        QStringList steps;
        crawl::CrawlSession::StartSteps start;
        // The only step here with an answer: returning false ends the start before the settings
        // are read.
        start.prepare = [&] {
            steps << QStringLiteral("prepare");
            return c.prepareGoes;
        };
        start.settingsRead = [&](const basRegistrySettings::Settings& settings) {
            steps << QStringLiteral("settingsRead");
            EXPECT_EQ(settings.targetFolder, target);
        };
        start.beforeLinks = [&] { steps << QStringLiteral("beforeLinks"); };
        start.beforeTree = [&] { steps << QStringLiteral("beforeTree"); };
        start.afterTree = [&] { steps << QStringLiteral("afterTree"); };
        EXPECT_EQ(m_Session->LoadAll(start), c.started);
        EXPECT_EQ(steps, c.steps);
        // The lists are emptied only by a start that got past the caller's step.
        EXPECT_EQ(Engine().Selected().ListCount(), c.prepareGoes ? 0 : 1);
        if (c.started) {
            EXPECT_EQ(m_Session->TargetFolder(), target);
        }
    }
}

// The pacer's arithmetic on a clock the test moves: turns per host, letter
// case ignored, counted from the end of the previous request.
TEST(HostPacer, TurnsKeepTheDelayBetweenRequestsToOneHost)
{
    // The pacer reads this variable through the lambda, so the test moves time by adding to it and
    // needs no real waiting.
    qint64 now = 1000;
    crawl::HostPacer pacer([&] { return now; });
    EXPECT_EQ(pacer.Reserve(QStringLiteral("a.test")), 0) << "no delay set: never a wait";
    EXPECT_EQ(pacer.Reserve(QStringLiteral("a.test")), 0);

    pacer.SetDelay(200);
    // With the clock at 1000 the turns for a.test fall at 1000, 1200 and 1400. At 1150 the third
    // caller is told to wait 250, because each reservation moves the host's next turn on even
    // before a request has ended.
    EXPECT_EQ(pacer.Reserve(QStringLiteral("a.test")), 0) << "the first request goes at once";
    EXPECT_EQ(pacer.Reserve(QStringLiteral("A.TEST")), 200) << "a second one at once waits its turn";
    EXPECT_EQ(pacer.Reserve(QStringLiteral("b.test")), 0) << "other hosts are not held up";
    now += 150;
    EXPECT_EQ(pacer.Reserve(QStringLiteral("a.test")), 250) << "turns follow one another";
    // The last one ends late: the next waits the delay from its end.
    now += 1000;
    // The clock is at 2150, well past the last turn at 1400. Done counts the delay from now, so
    // the next turn is at 2350 and the wait is 200.
    pacer.Done(QStringLiteral("a.test"));
    EXPECT_EQ(pacer.Reserve(QStringLiteral("a.test")), 200);
    // At 2650 the turn at 2350 lies 300 back, more than the delay of 200, so nothing is left to
    // wait.
    now += 500;
    EXPECT_EQ(pacer.Reserve(QStringLiteral("a.test")), 0) << "a host left alone long enough";
    // A negative delay is kept as 0. The reservation made just before would otherwise cost the
    // next caller 200.
    pacer.SetDelay(-5);
    EXPECT_EQ(pacer.Delay(), 0);
    EXPECT_EQ(pacer.Reserve(QStringLiteral("a.test")), 0);
}

// A crawl with a delay: the site sees every two requests (pages and pictures
// alike) at least the delay apart.
TEST_F(CrawlEngineTest, ADelayKeepsEveryTwoRequestsToTheSiteApart)
{
    // The start page, its two pictures, page a with one picture and page b make six requests, so
    // gaps between page and picture, picture and picture, and page and page are all possible.
    Page("/start.html", {"a.html", "b.html"}, {"s1.gif", "s2.gif"}, "Start");
    Page("/a.html", {}, {"a1.gif"});
    Page("/b.html", {}, {});
    for (const char* picture : {"/s1.gif", "/s2.gif", "/a1.gif"})
        Picture(picture);
    AddParsePage("/start.html", 1);
    // Set on the session's own pacer before the crawl begins, so the first gap is covered too.
    // This test runs on real time.
    m_Session->pacer.SetDelay(200);
    ASSERT_TRUE(RunCrawl());
    const QList<testsupport::SiteRequest> requests = m_Site.Requests();
    // Every request with the time the site read it, for a failure to show.
    std::string all;
    for (const testsupport::SiteRequest& request : requests)
        all += std::to_string(request.receivedMs) + " ms " + request.target.toStdString() + "\n";
    ASSERT_EQ(requests.size(), 6) << all;
    // Starts at 1 because each request is compared with the one before it, which gives five gaps.
    // The times are those at which the site read the requests.
    for (qsizetype i = 1; i < requests.size(); ++i)
        EXPECT_GE(requests[i].receivedMs - requests[i - 1].receivedMs, 200)
            << requests[i - 1].target.constData() << " then " << requests[i].target.constData() << "\n"
            << all;
}
