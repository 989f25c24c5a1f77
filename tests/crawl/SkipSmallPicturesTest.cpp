// "Skip Pictures Smaller Than...": a spacer, a logo banner and a photo, with
// the option off and at several limits, crawled with the static host.
#include "CrawlFixture.h"
#include "TestPictures.h"

#include <QDir>
#include <QFile>

using library::TreeNode;

namespace {

class SkipSmallPicturesTest : public CrawlFixture {
protected:
    // A gallery page and the page it links, which shows the spacer and the
    // logo again; an archive whose header gives no picture size.
    void ServeSite()
    {
        m_Site.File(QStringLiteral("/spacer.gif"), crawltest::MakePicture("GIF", 1, 1), "image/gif");
        m_Site.File(QStringLiteral("/logo.png"), crawltest::MakePicture("PNG", 300, 40), "image/png");
        m_Site.File(QStringLiteral("/photo.jpg"), crawltest::MakePicture("JPEG", 640, 480), "image/jpeg");
        m_Site.File(QStringLiteral("/album.zip"), QByteArray("PK\x03\x04", 4) + QByteArray(200, 'z'),
                    "application/zip");
        Page("/g.html", {"h.html"}, {"spacer.gif", "logo.png", "photo.jpg", "album.zip"}, "Gallery");
        Page("/h.html", {}, {"spacer.gif", "logo.png"}, "More");
    }

    // The crawl of the gallery and its linked page; the addresses skipped.
    QStringList Crawl()
    {
        QStringList skipped;
        const QMetaObject::Connection skips =
            QObject::connect(m_Session->engine.get(), &crawl::CrawlEngine::PictureSkipped, m_Session.get(),
                             [&](const QString& page, const QString& address, QSize size) {
                                 EXPECT_EQ(page, Url("/g.html")) << "skipped once, on the first page";
                                 skipped << address.section(QLatin1Char('/'), -1) +
                                                QStringLiteral(" %1x%2").arg(size.width()).arg(size.height());
                             });
        const QMetaObject::Connection failures =
            QObject::connect(m_Session->engine.get(), &crawl::CrawlEngine::FetchFailed, m_Session.get(),
                             [](const QString&, const QString& address, const QString& reason) {
                                 ADD_FAILURE()
                                     << "a failure: " << address.toStdString() << " " << reason.toStdString();
                             });
        Engine().ParsePages().Clear();
        AddParsePage("/g.html", 1);
        Engine().SetURL(QString());
        EXPECT_TRUE(RunCrawl());
        QObject::disconnect(skips);
        QObject::disconnect(failures);
        return skipped;
    }

    QStringList Files() const
    {
        return QDir(m_Folder).entryList({QStringLiteral("*.gif"), QStringLiteral("*.png"),
                                         QStringLiteral("*.jpg"), QStringLiteral("*.zip")},
                                        QDir::Files | QDir::Hidden, QDir::Name);
    }

    QStringList Children(const char* page) const
    {
        QStringList texts;
        if (const TreeNode* node = m_Session->tree.Find(Url(page)))
            for (const TreeNode* child : node->ChildNodes())
                texts << child->Text();
        return texts;
    }
};

} // namespace

// A picture narrower or lower than the limit is fetched and let go: no file,
// no node, not remembered as fetched, and the page is visited all the same.
// One fetched again on a later page of the crawl is not asked for again. A
// picture at the limit is kept, as is a file no header gives a size for.
TEST_F(SkipSmallPicturesTest, PicturesBelowTheLimitInEitherSideAreNotKept)
{
    ServeSite();
    const QStringList all{"spacer.gif", "logo.png", "photo.jpg", "album.zip"};
    const struct {
        const char* label;
        bool on;
        QSize limit;
        QStringList kept;
        QStringList skipped;
    } cases[] = {
        {"off (the default)", false, QSize(100, 100), all, {}},
        {"on at 100 x 100: the banner is low",
         true,
         QSize(100, 100),
         {"photo.jpg", "album.zip"},
         {"spacer.gif 1x1", "logo.png 300x40"}},
        {"on at 10 x 10", true, QSize(10, 10), {"logo.png", "photo.jpg", "album.zip"}, {"spacer.gif 1x1"}},
        {"on at 400 x 30: the banner is narrow",
         true,
         QSize(400, 30),
         {"photo.jpg", "album.zip"},
         {"spacer.gif 1x1", "logo.png 300x40"}},
        {"on at the photo's size",
         true,
         QSize(640, 480),
         {"photo.jpg", "album.zip"},
         {"spacer.gif 1x1", "logo.png 300x40"}},
        {"on at one pixel more than the photo",
         true,
         QSize(640, 481),
         {"album.zip"},
         {"spacer.gif 1x1", "logo.png 300x40", "photo.jpg 640x480"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir folder;
        m_Folder = folder.path() + QLatin1Char('/');
        MakeSession();
        m_Site.ClearRequests();
        Engine().SkipSmallPictures = c.on;
        Engine().SmallPictureLimit = c.limit;
        EXPECT_EQ(Crawl(), c.skipped);

        QStringList files = c.kept;
        files.sort();
        EXPECT_EQ(Files(), files) << "nothing else is left in the folder, no temporary file either";
        EXPECT_EQ(Children("/g.html"), c.kept);
        QStringList second;
        for (const char* name : {"spacer.gif", "logo.png"})
            if (c.kept.contains(QLatin1String(name)))
                second << QLatin1String(name);
        EXPECT_EQ(Children("/h.html"), second);
        for (const QString& name : all)
            EXPECT_EQ(m_Session->fetchedPictures.IsFetched(Url("/") + name), c.kept.contains(name))
                << name.toStdString() << ": only a kept picture is remembered as fetched";
        EXPECT_EQ(m_Site.CountFor(QStringLiteral("/spacer.gif")), 1) << "fetched once for both pages";
        EXPECT_EQ(m_Site.CountFor(QStringLiteral("/logo.png")), 1);
        EXPECT_TRUE(m_Session->oldLinks.IsKnownLink(Url("/h.html"))) << "a skipped picture is no failure";
    }
}

// A picture skipped for its size is collected by a later crawl once the
// limit is lower, also with "Skip Pictures Already Fetched" on; the photo
// kept before is not asked for again.
TEST_F(SkipSmallPicturesTest, ALowerLimitLaterCollectsWhatWasSkipped)
{
    ServeSite();
    Engine().SkipFetchedPictures = true;
    Engine().SkipSmallPictures = true;
    EXPECT_EQ(Crawl().size(), 2);
    EXPECT_EQ(Files(), (QStringList{"album.zip", "photo.jpg"}));

    m_Site.ClearRequests();
    Engine().SmallPictureLimit = QSize(10, 10);
    EXPECT_EQ(Crawl(), QStringList{"spacer.gif 1x1"});
    EXPECT_EQ(Files(), (QStringList{"album.zip", "logo.png", "photo.jpg"}));
    EXPECT_EQ(Children("/g.html"), (QStringList{"photo.jpg", "album.zip", "logo.png"}));
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/photo.jpg")), 0);

    m_Site.ClearRequests();
    Engine().SkipSmallPictures = false;
    EXPECT_TRUE(Crawl().isEmpty());
    EXPECT_EQ(Files(), (QStringList{"album.zip", "logo.png", "photo.jpg", "spacer.gif"}));
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/spacer.gif")), 1);
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/logo.png")), 0) << "remembered once it was kept";
}
