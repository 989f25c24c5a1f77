// Crawls of a site that grows: a later crawl finds what was added, and one
// crawl loads each page and fetches each picture once. Against a generated
// gallery and small sites on 127.0.0.1.
#include "CrawlFixture.h"
#include "TestGallery.h"
#include "app/crawl/HubPages.h"
#include "app/settings/RegistrySettings.h"

#include <QDir>
#include <QFile>
#include <QSet>

using crawl::CrawlEngine;
using library::TreeNode;
using testsupport::TestGallery;

namespace {

// The pictures of the target folder (the program's own files left out).
QStringList PictureFiles(const QString& folder)
{
    QStringList files;
    for (const QString& name : QDir(folder).entryList(QDir::Files, QDir::Name))
        if (!CrawlEngine::IsOwnFileName(name))
            files << name;
    return files;
}

} // namespace

class LaterCrawlTest : public CrawlFixture {
protected:
    // A new session over the same folder, with what the last one saved.
    void NextRun()
    {
        basRegistrySettings::SaveSettings({}, m_Session->Lists());
        ASSERT_TRUE(m_Session->SaveAll());
        MakeSession();
        ASSERT_TRUE(m_Session->LoadAll());
        m_Site.ClearRequests();
    }
    // The gallery's index as the parse page, deep enough to reach every
    // original (index, album page, slide, original); medium copies left out.
    void CrawlGallery()
    {
        Engine().ParsePages().AddItem(m_Site.Url(QString::fromLatin1(TestGallery::IndexPath())), 3, true);
        Engine().ExcludedLikeImages().AddItem(QStringLiteral("m_*"));
    }
    // How often each path was asked for.
    QHash<QString, int> RequestCounts() const
    {
        QHash<QString, int> counts;
        for (const auto& r : m_Site.Requests())
            ++counts[r.Path()];
        return counts;
    }
};

// The first crawl takes every original and loads each page once, although
// album pages, slides and the index all link each other; the second, after
// three photos were added to an album, loads the index and album pages again
// and saves exactly the new originals; a third, of the unchanged gallery,
// loads only those pages. A server that gives validators is asked
// conditionally for them, and only the changed album page comes whole.
TEST_F(LaterCrawlTest, ALaterCrawlFindsThePhotosAddedToAnAlbum)
{
    for (const bool validators : {false, true}) {
        SCOPED_TRACE(validators ? "with validators" : "without validators");
        m_Site.ClearRequests();
        m_Folder = m_Dir.path() + (validators ? QStringLiteral("/validators/") : QStringLiteral("/plain/"));
        QDir().mkpath(m_Folder);
        MakeSession();
        TestGallery gallery(m_Site, {9, 4});
        gallery.SetValidators(validators);
        gallery.Publish();
        CrawlGallery();
        ASSERT_TRUE(RunCrawl());

        QStringList originals;
        for (int a = 0; a < gallery.Albums(); ++a)
            for (int i = 0; i < gallery.Photos(a); ++i)
                originals << QString::fromLatin1(TestGallery::OriginalName(a, i));
        originals.sort();
        EXPECT_EQ(PictureFiles(m_Folder), originals);

        const QHash<QString, int> counts = RequestCounts();
        int pageLoads = 0;
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            EXPECT_FALSE(it.key().contains(QLatin1String("/med/"))) << "an excluded picture was fetched";
            EXPECT_EQ(it.value(), 1) << qPrintable(it.key()) << " was asked for more than once";
            if (it.key().endsWith(QLatin1String(".html")))
                pageLoads += it.value();
        }
        EXPECT_EQ(pageLoads, gallery.PageCount());

        // The album pages led to the slides: a later crawl loads them again.
        QStringList hubs{QString::fromLatin1(TestGallery::IndexPath())};
        for (int a = 0; a < gallery.Albums(); ++a)
            for (int p = 1; p <= gallery.PagesOf(a); ++p)
                hubs << QString::fromLatin1(TestGallery::AlbumPage(a, p));
        for (const QString& hub : hubs)
            EXPECT_FALSE(m_Session->oldLinks.IsKnownLink(m_Site.Url(hub))) << qPrintable(hub);
        EXPECT_TRUE(
            m_Session->oldLinks.IsKnownLink(m_Site.Url(QString::fromLatin1(TestGallery::Slide(0, 0)))));

        NextRun();
        gallery.AddPhotos(0, 3);
        gallery.Publish();
        ASSERT_TRUE(RunCrawl());

        QStringList added;
        QStringList expected = hubs;
        for (int i = 9; i < 12; ++i) {
            expected << QString::fromLatin1(TestGallery::Slide(0, i))
                     << QString::fromLatin1(TestGallery::Original(0, i));
            added << QString::fromLatin1(TestGallery::OriginalName(0, i));
        }
        QStringList requested = RequestedPaths();
        requested.sort();
        expected.sort();
        EXPECT_EQ(requested, expected);
        QStringList now = originals + added;
        now.sort();
        EXPECT_EQ(PictureFiles(m_Folder), now) << "exactly the new photos are saved";
        for (const QString& name : added)
            EXPECT_TRUE(m_Session->tree.Find(name)) << qPrintable(name);
        for (const auto& r : m_Site.Requests())
            EXPECT_EQ(r.HasHeader("If-None-Match"), validators && hubs.contains(r.Path()))
                << qPrintable(r.Path());

        // Nothing changed since: the hubs alone are asked for, and with
        // validators only if they changed.
        NextRun();
        ASSERT_TRUE(RunCrawl());
        requested = RequestedPaths();
        requested.sort();
        QStringList sortedHubs = hubs;
        sortedHubs.sort();
        EXPECT_EQ(requested, sortedHubs);
        for (const auto& r : m_Site.Requests())
            EXPECT_EQ(r.HasHeader("If-None-Match"), validators) << qPrintable(r.Path());
        EXPECT_EQ(PictureFiles(m_Folder), now);
    }
}

// A page reached again with no more levels than it was loaded with is not
// loaded again; reached with more, it is, and its links are followed deeper.
// A page whose links led on is not recorded as visited, whichever way it was
// reached first.
TEST_F(LaterCrawlTest, APageIsLoadedAgainOnlyWhenReachedWithMoreLevels)
{
    const struct {
        const char* label;
        // The parse pages and their levels, in order.
        QList<QPair<const char*, int>> parsePages;
        // Loads of /hub.html, /deep.html (which it links) and /deeper.html
        // (which that links).
        int hubLoads;
        int deepLoads;
        int deeperLoads;
        bool hubVisited;
    } cases[] = {
        // The hub is loaded with 1 level from /start.html; /side.html's
        // link comes with none.
        {"fewer levels later", {{"/start.html", 2}}, 1, 1, 0, true},
        // Loaded with none from /a.html, reached with 1 from /b.html.
        {"more levels later", {{"/a.html", 1}, {"/b.html", 2}}, 2, 1, 0, true},
        // Loaded with none, then with 2 from /c.html: its links lead on.
        {"leaf first, then hub", {{"/a.html", 1}, {"/c.html", 3}}, 2, 1, 1, false},
        // Loaded with 2 first, then reached with none: it stays a hub.
        {"hub first, then leaf", {{"/c.html", 3}, {"/a.html", 1}}, 1, 1, 1, false},
        // Loaded with 2, then reached with 3 from /d.html: its links are
        // followed deeper without loading it again.
        {"hub, then deeper", {{"/c.html", 3}, {"/d.html", 4}}, 1, 2, 2, false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        m_Site.ClearRequests();
        Page("/start.html", {"hub.html", "side.html"}, {});
        Page("/side.html", {"hub.html"}, {});
        for (const char* p : {"/a.html", "/b.html", "/c.html", "/d.html"})
            Page(p, {"hub.html"}, {});
        Page("/hub.html", {"deep.html"}, {});
        Page("/deep.html", {"deeper.html"}, {"deep.gif"});
        Page("/deeper.html", {}, {"deeper.gif"});
        Picture("/deep.gif");
        Picture("/deeper.gif");
        m_Folder = m_Dir.path() + QStringLiteral("/run%1/").arg(++n);
        QDir().mkpath(m_Folder);
        MakeSession();
        for (const auto& [path, levels] : c.parsePages)
            AddParsePage(path, levels);
        ASSERT_TRUE(RunCrawl());
        EXPECT_EQ(m_Site.CountFor(QStringLiteral("/hub.html")), c.hubLoads);
        EXPECT_EQ(m_Site.CountFor(QStringLiteral("/deep.html")), c.deepLoads);
        EXPECT_EQ(m_Site.CountFor(QStringLiteral("/deeper.html")), c.deeperLoads);
        EXPECT_EQ(m_Site.CountFor(QStringLiteral("/deep.gif")), 1) << "a picture is fetched once a crawl";
        EXPECT_EQ(m_Session->oldLinks.IsKnownLink(Url("/hub.html")), c.hubVisited);
    }
}

// A picture shown on many pages is fetched once by a crawl, also with "Skip
// Pictures Already Fetched" off; every page's node shows the one file.
TEST_F(LaterCrawlTest, APictureOnManyPagesIsFetchedOncePerCrawl)
{
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "skipping fetched pictures" : "not skipping");
        m_Site.ClearRequests();
        Page("/site.html", {"p1.html", "p2.html", "p3.html"}, {});
        for (const char* p : {"/p1.html", "/p2.html", "/p3.html"})
            Page(p, {}, {"logo.gif", QString::fromLatin1(QByteArray(p).mid(1).replace(".html", ".gif"))});
        for (const char* p : {"/logo.gif", "/p1.gif", "/p2.gif", "/p3.gif"})
            Picture(p);
        m_Folder = m_Dir.path() + (skip ? QStringLiteral("/skip/") : QStringLiteral("/all/"));
        QDir().mkpath(m_Folder);
        MakeSession();
        Engine().SkipFetchedPictures = skip;
        AddParsePage("/site.html", 1);
        ASSERT_TRUE(RunCrawl());
        EXPECT_EQ(m_Site.CountFor(QStringLiteral("/logo.gif")), 1);
        EXPECT_EQ(PictureFiles(m_Folder), (QStringList{"logo.gif", "p1.gif", "p2.gif", "p3.gif"}));
        for (const char* p : {"/p1.html", "/p2.html", "/p3.html"}) {
            const TreeNode* page = m_Session->tree.Find(Url(p));
            ASSERT_TRUE(page) << p;
            QStringList shown;
            for (const TreeNode* child : page->ChildNodes())
                shown << child->Text();
            EXPECT_TRUE(shown.contains(QStringLiteral("logo.gif"))) << p;
        }
    }
}

// The kept pages come back from their file as they were kept; a damaged
// file, or validators that would break a header line, give no conditional
// load (the page is then loaded whole).
TEST(HubPages, KeptPagesComeBackAndOnlyUsableValidatorsAreSent)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    crawl::HubPages kept([&] { return folder; });
    kept.Keep(QStringLiteral("http://127.0.0.1/Album.html"),
              {"\"v1\"", "Wed, 30 Dec 2026 10:00:00 GMT", {QStringLiteral("http://127.0.0.1/s1.html")}});
    kept.Keep(QStringLiteral("http://127.0.0.1/etag-only.html"), {"\"v2\"", {}, {}});
    kept.Keep(QStringLiteral("http://127.0.0.1/broken.html"), {"\"v3\"\r\nX-Evil: 1", {}, {}});
    kept.Keep(QStringLiteral("http://127.0.0.1/none.html"), {{}, {}, {QStringLiteral("x")}});
    ASSERT_TRUE(kept.Save());

    crawl::HubPages read([&] { return folder; });
    read.Load();
    const struct {
        const char* address;
        const char* headers;
    } cases[] = {
        {"http://127.0.0.1/album.html",
         "If-None-Match: \"v1\"\r\nIf-Modified-Since: Wed, 30 Dec 2026 10:00:00 GMT\r\n"},
        {"http://127.0.0.1/etag-only.html", "If-None-Match: \"v2\"\r\n"},
        {"http://127.0.0.1/broken.html", ""},
        {"http://127.0.0.1/none.html", ""},
        {"http://127.0.0.1/never.html", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(read.ConditionalHeaders(QLatin1String(c.address)), QLatin1String(c.headers)) << c.address;
    ASSERT_TRUE(read.Find(QStringLiteral("http://127.0.0.1/ALBUM.html")));
    EXPECT_EQ(read.Find(QStringLiteral("http://127.0.0.1/album.html"))->links,
              QStringList{QStringLiteral("http://127.0.0.1/s1.html")});

    for (const QByteArray& damaged :
         {QByteArray("{\"pages\": [{\"address\": 3"), QByteArray("\xff\xfe"), QByteArray("[1, 2]")}) {
        QFile file(folder + QLatin1String(crawl::HubPages::kFileName));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(damaged);
        file.close();
        read.Load();
        EXPECT_EQ(read.Count(), 0) << damaged.constData();
    }
}
