// The crawl on sites as they are served today: pages over https, picture
// hosts that refuse a request without the address of the page it came from,
// and pictures in formats beyond GIF and JPEG when a full tree rolls over.
#include "CrawlFixture.h"
#include "TestCertificate.h"
#include "app/crawl/TreeRollover.h"
#include "app/library/ImageTree.h"
#include "platform/LineAppender.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <memory>
#include <optional>

using linkhistory::OldLinks;

using crawl::CrawlEngine;
using testsupport::SiteRequest;
using testsupport::SiteResponse;
using testsupport::TestCertificate;
using testsupport::TestSite;

namespace {

// Links are written before pictures, in list order, and each address goes in exactly as given,
// with no escaping. A relative address therefore stays relative for the crawl to resolve, and an
// address holding a double quote would end its attribute early.
QByteArray PageHtml(const QStringList& links, const QStringList& pictures)
{
    QByteArray html = "<html><body>";
    for (const QString& l : links)
        html += "<a href=\"" + l.toUtf8() + "\">x</a>";
    for (const QString& p : pictures)
        html += "<img src=\"" + p.toUtf8() + "\">";
    return html + "</body></html>";
}

// A file that is missing or cannot be opened reads as empty bytes, the same as an empty file.
// Comparing the result with non-empty content therefore proves both that the file exists and what
// it holds.
QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns void because the ASSERT macros need that, and a failure leaves only this helper, not the
// test that called it. An existing file is replaced, but the folder must already be there, since
// QFile creates none.
void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

class ModernWebCrawlTest : public CrawlFixture {
protected:
    static void SetUpTestSuite()
    {
        s_CertificateFolder = std::make_unique<QTemporaryDir>();
        s_Certificate = std::make_unique<TestCertificate>(testsupport::MakeTestCertificate(
            s_CertificateFolder->path(), QStringLiteral("local"), QStringLiteral("localhost"),
            QStringLiteral("IP:127.0.0.1,DNS:localhost")));
    }
    // Releases in the reverse order of creation, and does so here because static members would
    // otherwise live on until the process ends.
    static void TearDownTestSuite()
    {
        s_Certificate.reset();
        s_CertificateFolder.reset();
    }

    // An https site on 127.0.0.1 whose certificate this process trusts
    // while the test runs.
    void StartSecureSite()
    {
        ASSERT_TRUE(s_Certificate->IsValid()) << s_Certificate->error.toStdString();
        // Trust is installed before the site starts, so it already holds when the first request
        // checks the certificate.
        m_Trust.emplace(s_Certificate->certificate);
        m_Secure = std::make_unique<TestSite>(s_Certificate->certificate, s_Certificate->key);
        ASSERT_TRUE(m_Secure->IsListening());
    }
    // Undoes StartSecureSite backwards: the site stops while its certificate is still trusted,
    // then the trust ends. A test that never started the secure site has both members empty, and
    // resetting them does nothing.
    void TearDown() override
    {
        m_Secure.reset();
        m_Trust.reset();
    }

    // Keeps the recorded order and any repeats, so comparing this list with an expected one checks
    // the order of the crawl and also that no address was asked for twice.
    QStringList PathsOf(const TestSite& site) const
    {
        QStringList paths;
        for (const SiteRequest& r : site.Requests())
            paths << r.Path();
        return paths;
    }

    static inline std::unique_ptr<QTemporaryDir> s_CertificateFolder;
    // Made in SetUpTestSuite: a certificate needs the application object.
    static inline std::unique_ptr<TestCertificate> s_Certificate;
    // Empty until StartSecureSite fills it, so the tests that stay on plain http run without the
    // extra trust.
    std::optional<testsupport::ScopedTrust> m_Trust;
    std::unique_ptr<TestSite> m_Secure;
};

} // namespace

TEST_F(ModernWebCrawlTest, ACrawlStartedOnAnHttpsPageFollowsItsLinksTwoLevelsDeep)
{
    StartSecureSite();
    struct Case {
        const char* label;
        bool followHttps;
        QStringList securePaths; // in the order of their requests
        QStringList plainPaths;
        QStringList pictures; // in the target folder afterwards
    } cases[] = {
        {"https followed",
         true,
         {"/r.html", "/r.png", "/l1.html", "/l1.webp", "/l2.html", "/l11.html", "/l11.avif"},
         {"/plain.html", "/plain.gif"},
         {"l1.webp", "l11.avif", "plain.gif", "r.png"}},
        // Only "http:" links are queued, as they always were: the http page
        // linked from the start page is, the https ones are not.
        {"https not followed",
         false,
         {"/r.html", "/r.png"},
         {"/plain.html", "/plain.gif"},
         {"plain.gif", "r.png"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Both cases run against the same two servers and the same folder. Without clearing the
        // request records and deleting the files, l1.webp from the first case would still be found
        // in the second, where it must be absent.
        m_Secure->ClearRequests();
        m_Site.ClearRequests();
        MakeSession();
        for (const QString& name : QDir(m_Folder).entryList(QDir::Files))
            QFile::remove(m_Folder + name);
        // The two sites differ in scheme and port, so a link from one to the other has to be
        // absolute. These two make the crawl cross from https to http and back again.
        const QString plain = m_Site.Url(QStringLiteral("/plain.html"));
        const QString secureBack = m_Secure->Url(QStringLiteral("/l2.html"));
        // Relative links of an https page are https links.
        m_Secure->Page(QStringLiteral("/r.html"), PageHtml({"l1.html", plain, "l2.html"}, {"r.png"}));
        m_Secure->Page(QStringLiteral("/l1.html"), PageHtml({"l11.html"}, {"l1.webp"}));
        m_Secure->Page(QStringLiteral("/l2.html"), PageHtml({}, {}));
        // This page is already two levels below the start, so its picture is still fetched but its
        // link is not. A request for never.html would show up as an extra entry in the secure
        // paths.
        m_Secure->Page(QStringLiteral("/l11.html"), PageHtml({"never.html"}, {"l11.avif"}));
        m_Site.Page(QStringLiteral("/plain.html"), PageHtml({secureBack}, {"plain.gif"}));
        // Each body names its own path, which lets a saved file be matched to its address. All
        // three are served as image/png, yet the expected files keep their webp and avif endings,
        // so the name follows the address and not the content type.
        for (const char* picture : {"/r.png", "/l1.webp", "/l11.avif"})
            m_Secure->File(QLatin1String(picture), "picture " + QByteArray(picture), "image/png");
        m_Site.File(QStringLiteral("/plain.gif"), "GIF89a", "image/gif");

        Engine().FollowHttps = c.followHttps;
        // The 2 is the depth left below the start page: r.html has 2, l1.html, plain.html and
        // l2.html have 1, and l11.html has 0. The start page is https in both cases, so
        // FollowHttps decides about links found on pages, not about the page the crawl begins
        // with.
        Engine().ParsePages().AddItem(m_Secure->Url(QStringLiteral("/r.html")), 2, true);
        ASSERT_TRUE(RunCrawl());
        QStringList secure = PathsOf(*m_Secure);
        // The order shows the crawl going level by level: l2.html is requested before l11.html,
        // although l11.html was found on the earlier page l1.html. l2.html is linked from both
        // r.html and plain.html but appears once.
        EXPECT_EQ(secure, c.securePaths);
        EXPECT_EQ(PathsOf(m_Site), c.plainPaths);
        // The filter leaves out whatever else the crawl writes into the folder. entryList sorts by
        // name, so the expected lists are alphabetical, with l1.webp ahead of l11.avif because the
        // dot sorts before the digit.
        EXPECT_EQ(QDir(m_Folder).entryList(QDir::Files).filter(QRegularExpression("\\.(png|webp|avif|gif)$")),
                  c.pictures);
        EXPECT_EQ(ReadFile(m_Folder + QStringLiteral("r.png")), QByteArray("picture /r.png"));
    }
    EXPECT_TRUE(m_Prompt.Messages().isEmpty());
}

TEST_F(ModernWebCrawlTest, PicturesGoOutWithTheAddressOfTheirPage)
{
    // A picture host that answers with its picture only when the request
    // names the gallery page it belongs to, as hot-link protection does.
    const QByteArray picture = "PNG-real-picture";
    // The handler captures the test's locals by reference, so it may only be called while this
    // test body runs, which holds because the requests come from RunCrawl below.
    m_Site.Handle(QStringLiteral("/guarded.png"), [&](const SiteRequest& r) {
        SiteResponse answer;
        // The redirect leads to an address ending in #top, but the comparison is with the address
        // without it: a Referer carries no fragment, so sending the redirect target unchanged
        // would be refused here.
        if (r.Header("Referer") == Url("/gallery/index.html").toUtf8()) {
            answer.contentType = "image/png";
            answer.body = picture;
        } else {
            answer.status = 403;
            answer.body = "hot-linking refused";
        }
        return answer;
    });
    // The page is reached through a redirect: the address it ends at is the one sent.
    m_Site.Redirect(QStringLiteral("/gallery"), Url("/gallery/index.html#top"));
    m_Site.Page(QStringLiteral("/gallery/index.html"), PageHtml({}, {"../guarded.png"}));
    for (const bool send : {true, false}) {
        SCOPED_TRACE(send ? "page address sent" : "page address not sent");
        MakeSession();
        // The first pass saves the picture, and the second pass expects it to be absent, so the
        // file must go before each crawl.
        QFile::remove(m_Folder + QStringLiteral("guarded.png"));
        m_Site.ClearRequests();
        Engine().SendPageAddress = send;
        AddParsePage("/gallery", 0);
        ASSERT_TRUE(RunCrawl());
        const auto requests = m_Site.RequestsFor(QStringLiteral("/guarded.png"));
        // Exactly one request in both passes means that a refusal is not followed by another
        // attempt, with or without the header.
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(requests[0].HasHeader("Referer"), send);
        // When the host answers 403, its text must not be stored under the picture's name, so the
        // file exists only in the pass that sent the address.
        EXPECT_EQ(QFile::exists(m_Folder + QStringLiteral("guarded.png")), send);
        if (send) {
            EXPECT_EQ(ReadFile(m_Folder + QStringLiteral("guarded.png")), picture);
        }
        // The browser's user agent goes with every picture as before.
        EXPECT_EQ(requests[0].Header("User-Agent"), m_Browser->UserAgent().toUtf8());
    }
}

TEST_F(ModernWebCrawlTest, ARolloverTakesEveryPictureOfTheTreeAlong)
{
    const QString target = m_Folder + QStringLiteral("target/");
    ASSERT_TRUE(QDir().mkpath(target + QStringLiteral("sub")));
    WriteFile(target + QStringLiteral("Treeview.List"), "the tree list");
    WriteFile(target + QStringLiteral("OldLinks.List"), "visited links");
    // The mixed endings, one of them in upper case, show that a picture goes because the tree
    // names it, whatever its format. Each file holds its own name, so a mix-up between files would
    // be noticed.
    const QStringList treePictures{"a.png", "b.WEBP", "c.avif", "d.bmp", "e.svg", "f.jpeg", "g.gif"};
    for (const QString& name : treePictures)
        WriteFile(target + name, name.toUtf8());
    // Pictures of no node stay, unless the old patterns take them.
    WriteFile(target + QStringLiteral("stray.png"), "stray");
    WriteFile(target + QStringLiteral("stray.jpg"), "stray");
    // Names a tree list file may hold that are no pictures of this folder.
    WriteFile(target + QStringLiteral("sub/inner.png"), "inner");
    WriteFile(m_Folder + QStringLiteral("outside.png"), "outside");
    // In turn: a path leading out of the folder, a path into a subfolder, a folder, a list file,
    // an empty name, the parent folder and a file that does not exist. The rollover has to pass
    // over them all without reporting a failure.
    const QStringList odd{"../outside.png", "sub/inner.png", "sub", "OldLinks.List", "", "..", "missing.png"};

    const crawl::RolloverResult result =
        crawl::RollOverTargetFolder(target, QStringLiteral("20260101120000"), treePictures + odd);
    EXPECT_TRUE(result.treeMoved);
    EXPECT_TRUE(result.failures.isEmpty()) << result.failures.join('\n').toStdString();
    const QString dated = target + QStringLiteral("20260101120000/");
    // The result names the dated folder without a trailing slash, so one is added before
    // comparing.
    EXPECT_EQ(result.datedFolder + QLatin1Char('/'), dated);
    for (const QString& name : treePictures) {
        EXPECT_EQ(ReadFile(dated + name), name.toUtf8()) << name.toStdString();
        // Pictures are moved, not copied: each must be gone from the target once it is in the
        // dated folder.
        EXPECT_FALSE(QFile::exists(target + name)) << name.toStdString();
    }
    EXPECT_EQ(ReadFile(dated + QStringLiteral("Treeview.List")), "the tree list");
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("Treeview.List")));
    EXPECT_EQ(ReadFile(dated + QStringLiteral("OldLinks.List")), "visited links");
    EXPECT_EQ(ReadFile(target + QStringLiteral("OldLinks.List")), "visited links") << "list files are copied";
    EXPECT_TRUE(QFile::exists(dated + QStringLiteral("stray.jpg")));
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("stray.png")));
    EXPECT_EQ(ReadFile(target + QStringLiteral("sub/inner.png")), "inner");
    EXPECT_EQ(ReadFile(m_Folder + QStringLiteral("outside.png")), "outside");
    // Seven tree pictures plus Treeview.List, OldLinks.List and stray.jpg make ten entries. The
    // count catches anything else that slipped in, such as the folder sub from the odd names.
    EXPECT_EQ(QDir(dated).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), treePictures.size() + 3);
}

// The second step moves only what the first listed: files written into the
// folder in between (a picture the old patterns would take, the fresh
// tree's list) stay, and a file counts as leaving until it has moved.
TEST_F(ModernWebCrawlTest, ARolloverMovesOnlyTheFilesItListedFirst)
{
    const QString target = m_Folder + QStringLiteral("target/");
    ASSERT_TRUE(QDir().mkpath(target));
    WriteFile(target + QStringLiteral("Treeview.List"), "the full tree");
    WriteFile(target + QStringLiteral("OldLinks.List"), "visited links\r\n");
    WriteFile(target + QStringLiteral("old.jpg"), "old");
    WriteFile(target + QStringLiteral("node.png"), "node");
    WriteFile(target + QStringLiteral("stray.png"), "stray");
    const QString stamp = QStringLiteral("20260101120000");
    // The tree names gone.png, but no such file was written, so it must not count as a file on its
    // way out.
    crawl::FolderRollover rollover(target, stamp, {"node.png", "gone.png"});
    ASSERT_TRUE(rollover.TakeTree());
    const QString dated = target + stamp + QLatin1Char('/');
    EXPECT_EQ(ReadFile(dated + QStringLiteral("Treeview.List")), "the full tree");
    // One file qualifies through the old patterns and the other because the tree names it. Leaving
    // already answers yes although neither has been moved yet.
    for (const char* name : {"old.jpg", "node.png"})
        EXPECT_TRUE(rollover.Leaving(QLatin1String(name))) << name;
    for (const char* name : {"stray.png", "gone.png", "new.jpg", "OldLinks.List"})
        EXPECT_FALSE(rollover.Leaving(QLatin1String(name))) << name;

    // What the crawl writes meanwhile.
    WriteFile(target + QStringLiteral("new.jpg"), "new");
    // TakeTree has moved the full tree's list away, which frees the name for the new one.
    // MoveFiles must neither take this file along nor write it over the list in the dated folder.
    WriteFile(target + QStringLiteral("Treeview.List"), "the fresh tree");
    ASSERT_TRUE(platform::AppendLines(target + QStringLiteral("OldLinks.List"), "one more\r\n"));
    rollover.MoveFiles();
    EXPECT_TRUE(rollover.Result().failures.isEmpty()) << rollover.Result().failures.join('\n').toStdString();
    for (const char* name : {"old.jpg", "node.png"}) {
        EXPECT_FALSE(rollover.Leaving(QLatin1String(name))) << name;
        EXPECT_TRUE(QFile::exists(dated + QLatin1String(name))) << name;
        EXPECT_FALSE(QFile::exists(target + QLatin1String(name))) << name;
    }
    EXPECT_EQ(ReadFile(target + QStringLiteral("new.jpg")), "new");
    EXPECT_EQ(ReadFile(target + QStringLiteral("stray.png")), "stray");
    EXPECT_EQ(ReadFile(target + QStringLiteral("Treeview.List")), "the fresh tree");
    EXPECT_EQ(ReadFile(dated + QStringLiteral("Treeview.List")), "the full tree");
    // The line appended after TakeTree is in the dated copy too, so the copy has to reflect the
    // file as it stands when MoveFiles runs, not as it was when the rollover began.
    EXPECT_EQ(ReadFile(dated + QStringLiteral("OldLinks.List")), "visited links\r\none more\r\n");
}

TEST_F(ModernWebCrawlTest, WholeCopiesArriveCompleteOrNotAtAll)
{
    const QString source = m_Folder + QStringLiteral("big.List");
    // Three megabytes plus 17 bytes: the odd remainder forces a short last piece when the copy
    // works in blocks of a round size. The buffer starts uninitialized, and the loop below fills
    // every byte before it is read.
    QByteArray bytes(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 + i / 4096);
    WriteFile(source, bytes);
    QString error;
    EXPECT_TRUE(crawl::CopyWholeFile(source, m_Folder + QStringLiteral("copy.List"), &error))
        << error.toStdString();
    EXPECT_EQ(ReadFile(m_Folder + QStringLiteral("copy.List")), bytes)
        << "larger than one piece, byte for byte";

    // A source that cannot be read, and a target folder that is missing.
    struct Case {
        const char* label;
        QString from;
        QString to;
    } cases[] = {
        {"no source", m_Folder + QStringLiteral("missing.List"), m_Folder + QStringLiteral("never.List")},
        {"a folder as source", m_Folder, m_Folder + QStringLiteral("never.List")},
        {"no target folder", source, m_Folder + QStringLiteral("no/such/folder/never.List")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared for each case, so that a message left by the case before cannot satisfy the
        // check for a reason.
        error.clear();
        EXPECT_FALSE(crawl::CopyWholeFile(c.from, c.to, &error));
        EXPECT_FALSE(error.isEmpty());
        // A failed copy must leave nothing under the target name, not even an empty or partial
        // file.
        EXPECT_FALSE(QFile::exists(c.to));
    }
    EXPECT_EQ(ReadFile(source), bytes);
}

TEST_F(ModernWebCrawlTest, ARolloverThatCannotMoveTheTreeListMovesNothingAndSaysWhy)
{
    const QString target = m_Folder + QStringLiteral("target/");
    ASSERT_TRUE(QDir().mkpath(target));
    // A folder where the tree list file should be: it can be neither
    // renamed into place over nothing nor copied.
    const QString stamp = QStringLiteral("20260101120000");
    ASSERT_TRUE(QDir().mkpath(target + stamp + QStringLiteral("/Treeview.List")));
    WriteFile(target + QStringLiteral("Treeview.List"), "the tree list");
    WriteFile(target + QStringLiteral("a.webp"), "a");
    const crawl::RolloverResult result = crawl::RollOverTargetFolder(target, stamp, {"a.webp"});
    EXPECT_FALSE(result.treeMoved);
    // A single failure shows that the rollover stopped at the tree list. Had it gone on, a.webp
    // would have left the folder while the list naming it stayed behind.
    ASSERT_EQ(result.failures.size(), 1);
    EXPECT_TRUE(result.failures[0].startsWith(QStringLiteral("Treeview.List: ")))
        << result.failures[0].toStdString();
    EXPECT_EQ(ReadFile(target + QStringLiteral("Treeview.List")), "the tree list");
    EXPECT_EQ(ReadFile(target + QStringLiteral("a.webp")), "a") << "the pictures stay with their list";

    // A dated folder that cannot be made at all.
    WriteFile(target + QStringLiteral("blocked"), "a file, not a folder");
    // The stamp given here is the name of an ordinary file in the target, so no folder can be
    // created under that name, and the rollover fails before anything moves.
    const crawl::RolloverResult blocked =
        crawl::RollOverTargetFolder(target, QStringLiteral("blocked"), {"a.webp"});
    EXPECT_FALSE(blocked.treeMoved);
    EXPECT_EQ(blocked.failures.size(), 1);
    EXPECT_EQ(ReadFile(target + QStringLiteral("a.webp")), "a");
}

TEST_F(ModernWebCrawlTest, AFullTreeTakesItsPicturesOfEveryFormatIntoTheDatedFolder)
{
    Page("/a.html", {}, {"pa.webp", "pa.avif"});
    Page("/b.html", {}, {"pb.png"});
    for (const char* path : {"/pa.webp", "/pa.avif", "/pb.png"})
        m_Site.File(QLatin1String(path), "picture " + QByteArray(path), "image/png");
    // The order of the two pages matters: page a has to fill the old tree before page b is
    // reached, so that b and its picture land in the new one.
    AddParsePage("/a.html", 0);
    AddParsePage("/b.html", 0);
    // 9,997 nodes before the crawl; page a and its two pictures bring the tree past 9,999.
    m_Session->tree.AddPage(QStringLiteral("http://old/page"), QStringLiteral("old"));
    m_Session->tree.AddPicture(QStringLiteral("http://old/page"), QStringLiteral("old.png"),
                               QStringLiteral("old.png"));
    // One page, one picture and these 9,995 pages give 9,997 nodes. The addresses are all
    // different, so each adds a node. Page a with two pictures makes 10,000, one more than 9,999.
    for (int p = 0; p < 9995; ++p)
        m_Session->tree.AddPage(QStringLiteral("http://old/%1").arg(p), QStringLiteral("old"));
    WriteFile(m_Folder + QStringLiteral("old.png"), "old");
    WriteFile(m_Folder + QStringLiteral("keep.png"), "keep");
    ASSERT_TRUE(RunCrawl());
    // The dated folder's name begins with the year, so the pattern finds it without knowing the
    // time of the rollover.
    const QStringList dated = QDir(m_Folder).entryList({QStringLiteral("2*")}, QDir::Dirs);
    ASSERT_EQ(dated.size(), 1);
    const QString dir = m_Folder + dated[0] + QLatin1Char('/');
    for (const char* moved : {"old.png", "pa.webp", "pa.avif"}) {
        EXPECT_TRUE(QFile::exists(dir + QLatin1String(moved))) << moved;
        EXPECT_FALSE(QFile::exists(m_Folder + QLatin1String(moved))) << moved;
    }
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("keep.png"))) << "no node names it";
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("pb.png"))) << "the new tree's picture";
    // The new tree holds just page b and pb.png; the old nodes and those of page a went with the
    // full tree.
    EXPECT_EQ(m_Session->tree.Count(), 2);
    EXPECT_TRUE(m_Prompt.Messages().isEmpty());
}
