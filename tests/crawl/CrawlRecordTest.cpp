// What a crawl records against what really happened: visited pages, tree
// nodes and files only for what arrived, a reason for every failure, and a
// walk that pauses, stops and starts again without losing or repeating
// pictures. Against a site on 127.0.0.1 that fails the way real ones do.
#include "CrawlFixture.h"
#include "app/crawl/net/FetchOutcome.h"
#include "app/settings/RegistrySettings.h"
#include "registry/FullRegistry.h"

#include <QDir>
#include <QFile>

#include <zlib.h>

using crawl::CrawlEngine;
using library::TreeNode;

namespace {

struct Failure {
    QString page;
    QString address;
    QString reason;
};

QStringList ChildrenOf(const TreeNode* page)
{
    QStringList names;
    if (page)
        for (const TreeNode* child : page->ChildNodes())
            names << child->Text();
    return names;
}

// The pictures of the target folder (the program's own files left out).
QStringList PictureFiles(const QString& folder)
{
    QStringList files;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
        if (!CrawlEngine::IsOwnFileName(name))
            files << name;
    return files;
}

QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray Gzip(const QByteArray& bytes, bool gzipWrapper)
{
    z_stream z{};
    deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, gzipWrapper ? 16 + MAX_WBITS : MAX_WBITS, 8,
                 Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&z, uLong(bytes.size()))), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    z.avail_in = uInt(bytes.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

QString Counter(int index)
{
    return FullRegistry::GetRegValue(FullRegistry::HKEY_CURRENT_USER,
                                     basRegistrySettings::SettingsRoot() +
                                         QStringLiteral("\\Settings\\Parse"),
                                     QStringLiteral("NoUpdate%1").arg(index), QStringLiteral("<none>"));
}

} // namespace

class CrawlRecordTest : public CrawlFixture {
protected:
    void SetUp() override
    {
        CrawlFixture::SetUp();
        Listen();
    }
    // The failures the engine reports, for the session made last.
    void Listen()
    {
        m_Failures.clear();
        QObject::connect(m_Session->engine.get(), &CrawlEngine::FetchFailed,
                         [this](const QString& page, const QString& address, const QString& reason) {
                             m_Failures.append({page, address, reason});
                         });
    }
    // A new session over the same folder, with what the last one saved.
    void NextRun()
    {
        basRegistrySettings::SaveSettings({}, m_Session->Lists());
        ASSERT_TRUE(m_Session->SaveAll());
        MakeSession();
        ASSERT_TRUE(m_Session->LoadAll());
        Listen();
    }
    QStringList FailedAddresses() const
    {
        QStringList addresses;
        for (const Failure& f : m_Failures)
            addresses << f.address;
        return addresses;
    }
    bool Visited(const char* path) const { return m_Session->oldLinks.IsKnownLink(Url(path)); }
    // Every picture node of the tree, by file name.
    QStringList TreePictures() const
    {
        QStringList names;
        for (const TreeNode* page : m_Session->tree.Pages())
            names << ChildrenOf(page);
        names.sort();
        return names;
    }

    QList<Failure> m_Failures;
};

// Each way a picture can fail: the page that holds it is recorded as visited
// only when the failure is for good; the failure is told once with its
// reason; neither a file nor a node is left for it.
TEST_F(CrawlRecordTest, APictureThatFailedForNowLeavesItsPageUnvisited)
{
    QString deadAddress;
    {
        testsupport::TestSite dead;
        deadAddress = dead.Url(QStringLiteral("/gone.gif"));
    }
    const struct {
        const char* label;
        std::function<void(testsupport::TestSite&, const QString&)> serve;
        const char* reason;
        bool forGood;
    } cases[] = {
        {"404", [](auto& site, const QString& p) { site.Status(p, 404, "<html>Not Found</html>"); },
         "HTTP 404", true},
        {"410", [](auto& site, const QString& p) { site.Status(p, 410); }, "HTTP 410", true},
        {"a web page",
         [](auto& site, const QString& p) { site.Page(p, "<!DOCTYPE html><html>hotlink</html>"); },
         "not a picture: the server sent a web page", true},
        {"a web page called a picture",
         [](auto& site, const QString& p) { site.File(p, "\n<html><body>no</body></html>", "image/gif"); },
         "not a picture: the server sent a web page", true},
        {"text", [](auto& site, const QString& p) { site.File(p, "denied", "text/plain"); },
         "not a picture: the server sent text", true},
        {"nothing", [](auto& site, const QString& p) { site.File(p, QByteArray(), "image/gif"); },
         "not a picture: the server sent nothing", true},
        {"503", [](auto& site, const QString& p) { site.Status(p, 503); }, "HTTP 503", false},
        {"500", [](auto& site, const QString& p) { site.Status(p, 500); }, "HTTP 500", false},
        {"dropped", [](auto& site, const QString& p) { site.Drop(p); }, "the server closed the connection",
         false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ++n;
        const QByteArray leaf = "/leaf" + QByteArray::number(n) + ".html";
        const QByteArray bad = "bad" + QByteArray::number(n) + ".gif";
        const QByteArray good = "good" + QByteArray::number(n) + ".gif";
        const QByteArray index = "/index" + QByteArray::number(n) + ".html";
        Page(leaf.constData(), {}, {QString::fromLatin1(good), QString::fromLatin1(bad)});
        Picture(("/" + good).constData());
        c.serve(m_Site, QString::fromLatin1("/" + bad));
        Page(index.constData(), {QString::fromLatin1(leaf.mid(1))}, {});
        MakeSession();
        Listen();
        AddParsePage(index.constData(), 1);
        ASSERT_TRUE(RunCrawl());
        ASSERT_EQ(m_Failures.size(), 1);
        EXPECT_EQ(m_Failures[0].page, Url(leaf.constData()));
        EXPECT_EQ(m_Failures[0].address, Url(("/" + bad).constData()));
        EXPECT_EQ(m_Failures[0].reason, QLatin1String(c.reason));
        EXPECT_EQ(Visited(leaf.constData()), c.forGood);
        EXPECT_EQ(ChildrenOf(m_Session->tree.Find(Url(leaf.constData()))),
                  QStringList{QString::fromLatin1(good)});
        EXPECT_FALSE(QFile::exists(m_Folder + QString::fromLatin1(bad)));
    }
    // A server that is not there at all.
    Page("/refused.html", {}, {deadAddress});
    Page("/index-refused.html", {"refused.html"}, {});
    MakeSession();
    Listen();
    AddParsePage("/index-refused.html", 1);
    ASSERT_TRUE(RunCrawl());
    ASSERT_EQ(m_Failures.size(), 1);
    EXPECT_EQ(m_Failures[0].reason, QStringLiteral("the server refused the connection"));
    EXPECT_FALSE(Visited("/refused.html"));
    EXPECT_FALSE(m_Session->tree.Find(Url("/refused.html")))
        << "a page without a written picture has no node";
}

// An img's largest srcset candidate that is gone or no picture gives way to
// the img's own src, fetched in its place; the picture's outcome is then
// the src's, for the record of the page and for what is told. A candidate
// that failed for now leaves the page to be tried again, as any picture
// does, and a candidate that arrives is the only request.
TEST_F(CrawlRecordTest, ALargerCandidateThatIsGoneGivesWayToTheImgsSrc)
{
    using Serve = std::function<void(testsupport::TestSite&, const QString&)>;
    const Serve picture = [](auto& site, const QString& p) {
        site.File(p, "GIF89a-" + p.toUtf8(), "image/gif");
    };
    const Serve gone = [](auto& site, const QString& p) { site.Status(p, 404); };
    const Serve page = [](auto& site, const QString& p) { site.Page(p, "<!DOCTYPE html><html>no</html>"); };
    const Serve busy = [](auto& site, const QString& p) { site.Status(p, 503); };
    const struct {
        const char* label;
        Serve large;
        Serve small;
        const char* saved;  // "large", "small" or ""
        const char* failed; // the address told as failed: "large", "small" or ""
        bool visited;
        int smallRequests;
    } cases[] = {
        {"the candidate arrives", picture, picture, "large", "", true, 0},
        {"the candidate is gone", gone, picture, "small", "", true, 1},
        {"the candidate is a web page", page, picture, "small", "", true, 1},
        {"the candidate fails for now", busy, picture, "", "large", false, 0},
        {"both are gone", gone, gone, "", "small", true, 1},
        {"the src fails for now", gone, busy, "", "small", false, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ++n;
        const QString large = QStringLiteral("/large%1.gif").arg(n);
        const QString small = QStringLiteral("/small%1.gif").arg(n);
        const QByteArray leaf = "/srcset" + QByteArray::number(n) + ".html";
        const QByteArray index = "/srcset-index" + QByteArray::number(n) + ".html";
        m_Site.Page(QString::fromLatin1(leaf), "<html><body><img src=\"" + small.mid(1).toUtf8() +
                                                   "\" srcset=\"" + large.mid(1).toUtf8() +
                                                   " 2x\"><img src=\"other" + QByteArray::number(n) +
                                                   ".gif\"></body></html>");
        Picture(("/other" + QByteArray::number(n) + ".gif").constData());
        c.large(m_Site, large);
        c.small(m_Site, small);
        Page(index.constData(), {QString::fromLatin1(leaf.mid(1))}, {});
        MakeSession();
        Listen();
        AddParsePage(index.constData(), 1);
        ASSERT_TRUE(RunCrawl());
        const QString saved = QString::fromLatin1(c.saved);
        QStringList expected;
        if (!saved.isEmpty())
            expected << (saved == u"large" ? large : small).mid(1);
        expected << QStringLiteral("other%1.gif").arg(n);
        EXPECT_EQ(ChildrenOf(m_Session->tree.Find(Url(leaf.constData()))), expected);
        EXPECT_EQ(PictureFiles(m_Folder).contains(large.mid(1)), saved == u"large");
        EXPECT_EQ(PictureFiles(m_Folder).contains(small.mid(1)), saved == u"small");
        const QString failed = QString::fromLatin1(c.failed);
        EXPECT_EQ(FailedAddresses(), failed.isEmpty()
                                         ? QStringList()
                                         : QStringList{m_Site.Url(failed == u"large" ? large : small)});
        EXPECT_EQ(Visited(leaf.constData()), c.visited);
        EXPECT_EQ(m_Site.CountFor(large), 1);
        EXPECT_EQ(m_Site.CountFor(small), c.smallRequests);
    }
}

// Pages that do not load: told with their reason; a page that may come
// back is tried again by the next crawl, one gone for good is not; a parse
// page that did not load does not count as a crawl without news.
TEST_F(CrawlRecordTest, APageThatDidNotLoadIsToldAndTriedAgainWhenItMayMend)
{
    Page("/index.html", {"busy.html", "gone.html", "fine.html"}, {});
    m_Site.Status(QStringLiteral("/busy.html"), 503, "<html><img src='error.gif'></html>");
    m_Site.Status(QStringLiteral("/gone.html"), 404, "<html><a href='elsewhere.html'>x</a></html>");
    Page("/fine.html", {}, {"f.gif"});
    Picture("/f.gif");
    Picture("/error.gif");
    m_Site.Status(QStringLiteral("/dead-parse.html"), 502);
    AddParsePage("/index.html", 1);
    AddParsePage("/dead-parse.html", 0);
    FullRegistry::SetRegValue(FullRegistry::HKEY_CURRENT_USER,
                              basRegistrySettings::SettingsRoot() + QStringLiteral("\\Settings\\Parse"),
                              QStringLiteral("NoUpdate1"), QStringLiteral("7"));
    ASSERT_TRUE(RunCrawl());
    EXPECT_EQ(FailedAddresses(),
              (QStringList{Url("/busy.html"), Url("/gone.html"), Url("/dead-parse.html")}));
    EXPECT_EQ(m_Failures[0].reason, QStringLiteral("HTTP 503"));
    EXPECT_EQ(m_Failures[1].reason, QStringLiteral("HTTP 404"));
    EXPECT_EQ(m_Failures[2].reason, QStringLiteral("HTTP 502"));
    EXPECT_FALSE(Visited("/busy.html"));
    EXPECT_TRUE(Visited("/gone.html"));
    EXPECT_TRUE(Visited("/fine.html"));
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/error.gif")), 0)
        << "an error page's pictures are not the site's";
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/elsewhere.html")), 0);
    EXPECT_EQ(Counter(1), QStringLiteral("7")) << "a dead parse page is no crawl without news";

    // The site is back: the next crawl loads only the page that failed for now.
    Page("/busy.html", {}, {"b.gif"});
    Picture("/b.gif");
    Page("/dead-parse.html", {}, {});
    NextRun();
    m_Site.ClearRequests();
    ASSERT_TRUE(RunCrawl());
    EXPECT_TRUE(m_Failures.isEmpty());
    EXPECT_EQ(RequestedPaths(), (QStringList{"/index.html", "/busy.html", "/b.gif", "/dead-parse.html"}));
    EXPECT_TRUE(Visited("/busy.html"));
    EXPECT_EQ(Counter(1), QStringLiteral("8"));
}

// A site that fails for a while and then recovers: after the second crawl
// every picture is in the folder and in the tree exactly once, and only what
// was missing was asked for again.
TEST_F(CrawlRecordTest, ASiteThatRecoversEndsWithEveryPictureOnce)
{
    QStringList galleries;
    QStringList all;
    for (int g = 0; g < 3; ++g) {
        QStringList pictures;
        for (int i = 0; i < 4; ++i) {
            const QString name = QStringLiteral("g%1p%2.gif").arg(g).arg(i);
            pictures << name;
            all << name;
            m_Site.File(QLatin1Char('/') + name, "GIF89a-" + name.toLatin1(), "image/gif");
        }
        const QByteArray path = "/gallery" + QByteArray::number(g) + ".html";
        Page(path.constData(), {}, pictures);
        galleries << QString::fromLatin1(path.mid(1));
    }
    Page("/index.html", galleries, {});
    all.sort();
    // While the site is in trouble: two pictures busy, one dropped, one gallery busy.
    m_Site.Status(QStringLiteral("/g0p1.gif"), 503);
    m_Site.Status(QStringLiteral("/g1p3.gif"), 500);
    m_Site.Drop(QStringLiteral("/g0p2.gif"));
    m_Site.Status(QStringLiteral("/gallery2.html"), 503);
    AddParsePage("/index.html", 1);
    ASSERT_TRUE(RunCrawl());
    EXPECT_EQ(m_Failures.size(), 4);
    EXPECT_EQ(PictureFiles(m_Folder).size(), 5);
    EXPECT_EQ(TreePictures(), PictureFiles(m_Folder)) << "a node for each written file and no other";

    for (const QString& name :
         {QStringLiteral("g0p1.gif"), QStringLiteral("g1p3.gif"), QStringLiteral("g0p2.gif")})
        m_Site.File(QLatin1Char('/') + name, "GIF89a-" + name.toLatin1(), "image/gif");
    QStringList pictures;
    for (int i = 0; i < 4; ++i)
        pictures << QStringLiteral("g2p%1.gif").arg(i);
    Page("/gallery2.html", {}, pictures);
    NextRun();
    m_Site.ClearRequests();
    ASSERT_TRUE(RunCrawl());
    EXPECT_TRUE(m_Failures.isEmpty());
    EXPECT_EQ(PictureFiles(m_Folder), all);
    EXPECT_EQ(TreePictures(), all);
    for (const QString& name : all)
        EXPECT_EQ(Read(m_Folder + name), "GIF89a-" + name.toLatin1());
    QStringList asked = RequestedPaths();
    asked.sort();
    EXPECT_EQ(asked, (QStringList{"/g0p1.gif", "/g0p2.gif", "/g1p3.gif", "/g2p0.gif", "/g2p1.gif",
                                  "/g2p2.gif", "/g2p3.gif", "/gallery0.html", "/gallery1.html",
                                  "/gallery2.html", "/index.html"}));
    for (const char* page : {"/gallery0.html", "/gallery1.html", "/gallery2.html"})
        EXPECT_TRUE(Visited(page)) << page;
}

// Pause, Resume, Stop and Start in the middle of a page's pictures.
TEST_F(CrawlRecordTest, PauseStopAndStartGoOnWhereTheWalkWas)
{
    QStringList pictures;
    for (int i = 1; i <= 12; ++i) {
        pictures << QStringLiteral("p%1.gif").arg(i, 2, 10, QLatin1Char('0'));
        Picture(("/" + pictures.last()).toLatin1().constData());
    }
    Page("/index.html", {"many.html"}, {});
    Page("/many.html", {}, pictures);
    const struct {
        const char* label;
        std::function<void(CrawlEngine&)> interrupt; // at the request of the 4th picture
        std::function<void(CrawlEngine&)> goOn;      // once the crawl rests
    } cases[] = {
        {"Pause, then Pause again", [](CrawlEngine& e) { e.Pause(); }, [](CrawlEngine& e) { e.Pause(); }},
        {"Pause, then Resume", [](CrawlEngine& e) { e.Pause(); }, [](CrawlEngine& e) { e.Resume(); }},
        {"Stop, then Start", [](CrawlEngine& e) { e.Stop(); }, [](CrawlEngine& e) { e.Start(); }},
    };
    // The page of pictures reached by a link, and the same page as the parse page.
    for (const bool linked : {true, false})
        for (const auto& c : cases) {
            SCOPED_TRACE(c.label);
            SCOPED_TRACE(linked ? "linked page" : "parse page");
            QDir(m_Folder).removeRecursively();
            QDir().mkpath(m_Folder);
            MakeSession();
            Listen();
            if (linked)
                AddParsePage("/index.html", 1);
            else
                AddParsePage("/many.html", 0);
            m_Site.ClearRequests();
            QStringList statuses;
            QObject::connect(m_Session->engine.get(), &CrawlEngine::ProgramStatusChanged,
                             [&](const QString& text) { statuses << text; });
            // A pause waits inside the walk, so it ends from a timer; a stop
            // lets the crawl rest, and the next command starts it again.
            const bool stops = QLatin1String(c.label).startsWith(QLatin1String("Stop"));
            bool interrupted = false;
            const auto connection = QObject::connect(
                &m_Site, &testsupport::TestSite::RequestReceived, [&](const testsupport::SiteRequest& r) {
                    if (r.Path() != QLatin1String("/p04.gif") || interrupted)
                        return;
                    interrupted = true;
                    c.interrupt(Engine());
                    if (!stops)
                        QTimer::singleShot(300, [&] {
                            EXPECT_EQ(m_Site.CountFor(QStringLiteral("/p05.gif")), 0) << "the pause holds";
                            c.goOn(Engine());
                        });
                });
            ASSERT_TRUE(RunCrawl());
            ASSERT_TRUE(interrupted);
            QObject::disconnect(connection);
            if (stops) {
                EXPECT_EQ(m_Site.CountFor(QStringLiteral("/p05.gif")), 0) << "Stop stops";
                EXPECT_TRUE(statuses.contains(QStringLiteral("Stopped")));
                EXPECT_FALSE(Visited("/many.html"));
                ASSERT_TRUE(RunCrawl([&] { c.goOn(Engine()); }));
            }
            EXPECT_EQ(PictureFiles(m_Folder), pictures) << "every picture once, none stamped";
            EXPECT_EQ(ChildrenOf(m_Session->tree.Find(Url("/many.html"))), pictures);
            for (const QString& p : pictures)
                EXPECT_EQ(m_Site.CountFor(QLatin1Char('/') + p), 1) << p.toStdString();
            EXPECT_TRUE(Visited("/many.html"));
            EXPECT_EQ(Engine().PauseCaption(), QStringLiteral("Pause"));
        }
}

// Start pressed twice on one parse page walks its pictures both times: a
// picture added meanwhile comes.
TEST_F(CrawlRecordTest, StartTwiceOnOneParsePageHarvestsBothTimes)
{
    Page("/g.html", {}, {"a.gif"});
    Picture("/a.gif");
    Picture("/b.gif");
    AddParsePage("/g.html", 0);
    ASSERT_TRUE(RunCrawl());
    Page("/g.html", {}, {"b.gif", "a.gif"});
    m_Site.ClearRequests();
    ASSERT_TRUE(RunCrawl());
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/b.gif")), 1);
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("b.gif")));
}

// Bodies: compressed ones are unpacked; other files the patterns accept on
// purpose are saved; pictures held in the page itself make no node.
TEST_F(CrawlRecordTest, BodiesAreSavedAsTheyAreMeant)
{
    const QByteArray picture = "GIF89a\x01\x00\x01\x00-a-small-picture-" + QByteArray(300, 'x');
    m_Site.File(QStringLiteral("/gz.gif"), Gzip(picture, true), "image/gif", {{"Content-Encoding", "gzip"}});
    m_Site.File(QStringLiteral("/zlib.gif"), Gzip(picture + "z", false), "image/gif",
                {{"Content-Encoding", "deflate"}});
    m_Site.File(QStringLiteral("/pack.zip"), QByteArray("PK\x03\x04", 4) + QByteArray(40, '\0'),
                "application/zip");
    m_Site.File(QStringLiteral("/clip.mp4"),
                QByteArray("\0\0\0\x18"
                           "ftypmp42",
                           12) +
                    QByteArray(40, '\1'),
                "video/mp4");
    // The page itself comes compressed too.
    m_Site.File(
        QStringLiteral("/p.html"),
        Gzip("<html><body><img src='gz.gif'><img src='zlib.gif'><img src='pack.zip'><img src='clip.mp4'>"
             "<img src='data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACH5BAEAAAAALAAAAAABAAEAAAICRAEAOw=='>"
             "<img src='data:,='></body></html>",
             true),
        "text/html", {{"Content-Encoding", "gzip"}});
    AddParsePage("/p.html", 0);
    ASSERT_TRUE(RunCrawl());
    EXPECT_TRUE(m_Failures.isEmpty());
    EXPECT_EQ(Read(m_Folder + QStringLiteral("gz.gif")), picture);
    EXPECT_EQ(Read(m_Folder + QStringLiteral("zlib.gif")), picture + "z");
    EXPECT_EQ(PictureFiles(m_Folder), (QStringList{"clip.mp4", "gz.gif", "pack.zip", "zlib.gif"}));
    EXPECT_EQ(ChildrenOf(m_Session->tree.Find(Url("/p.html"))),
              (QStringList{"gz.gif", "zlib.gif", "pack.zip", "clip.mp4"}));
}

TEST(NotAPictureReason, TellsPicturesFromPagesAndText)
{
    const struct {
        const char* label;
        QByteArray type;
        QByteArray body;
        const char* reason;
    } cases[] = {
        {"jpeg", "image/jpeg", QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF", 10), ""},
        {"png as text", "text/plain", QByteArray("\x89PNG\r\n\x1a\n\0\0", 10), ""},
        {"svg", "image/svg+xml", "<?xml version='1.0'?><svg/>", ""},
        {"svg as text", "text/xml", "<svg xmlns='http://www.w3.org/2000/svg'/>", ""},
        {"zip", "application/zip", QByteArray("PK\x03\x04\0\0", 6), ""},
        {"html", "text/html", "<p>hello</p>", "not a picture: the server sent a web page"},
        {"html by its bytes", "image/png", "\xEF\xBB\xBF  <!doctype HTML><p>",
         "not a picture: the server sent a web page"},
        {"text", "text/plain; charset=utf-8", "Forbidden", "not a picture: the server sent text"},
        {"empty", "image/gif", "", "not a picture: the server sent nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(crawl::NotAPictureReason(c.type, c.body, c.body.size()), QLatin1String(c.reason));
    }
}
