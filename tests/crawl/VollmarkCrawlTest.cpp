// The headless vollmark-crawl command, run as a user's timer would run it,
// and the crawl's handling of bad input.
#include "CrawlFixture.h"
#include "RunProgram.h"
#include "SmallVolume.h"
#include "TestCertificate.h"
#include "TestPictures.h"
#include "app/settings/RegistrySettings.h"
#include "platform/CollectionLock.h"
#include "registry/FullRegistry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <csignal>
#include <functional>
#include <sys/types.h>

using linkhistory::OldLinks;

namespace {

using CommandRun = testsupport::ProgramRun;

// Waits for `condition` while this thread's event loop runs, so that the
// site answers in the meantime.
bool WaitFor(const std::function<bool()>& condition, int ms)
{
    const QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

QStringList HiddenFiles(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".*")}, QDir::Files | QDir::Hidden, QDir::Name);
}

// The site and session live in this process, while the command reads what has been stored, so a
// test saves its settings first and calls RunCommand afterwards. The exit codes expected below are
// 0 for a finished run, 1 when the lists could not be saved and 2 when the set-up or the arguments
// are refused.
class VollmarkCrawlTest : public CrawlFixture {
protected:
    // The command runs in its own process while this one serves the site.
    CommandRun RunCommand(const QStringList& arguments = {})
    {
        return testsupport::RunProgram(QStringLiteral(VOLLMARK_CRAWL), arguments, 60000);
    }
    // Pages are added without clearing the engine's list, so a second call in one test keeps the
    // earlier ones. They have to be in the list before SaveSettings, which is handed the session's
    // lists. The folder is saved by a call of its own.
    void StoreSettings(const QStringList& parsePages, const QString& folder)
    {
        for (const QString& page : parsePages)
            Engine().ParsePages().AddItem(page, 1, true);
        basRegistrySettings::SaveSettings({}, m_Session->Lists());
        basRegistrySettings::SaveTargetFolder(folder);
    }
};

} // namespace

TEST_F(VollmarkCrawlTest, ACrawlWithoutAWindowSavesAsTheProgramDoes)
{
    Page("/start.html", {"next.html"}, {"s.gif"}, "Start");
    Page("/next.html", {}, {"n.gif"});
    Picture("/s.gif");
    Picture("/n.gif");
    StoreSettings({Url("/start.html")}, m_Folder);
    const CommandRun run = RunCommand();
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QLatin1String("Done..."))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QLatin1String("Picture n.gif")));
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("s.gif")));
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("n.gif")));

    QFile tree(m_Folder + QStringLiteral("TreeView.List"));
    ASSERT_TRUE(tree.open(QIODevice::ReadOnly));
    // Depth in the tree file is shown by four blanks a level: the page's title at the margin, its
    // address at four, its pictures at eight. The second page was given no title, so its address
    // stands in both places. Lines end in CR LF, the last one included.
    EXPECT_EQ(tree.readAll(), QByteArray("Start\r\n    ") + Url("/start.html").toUtf8() +
                                  "\r\n        s.gif\r\n" + Url("/next.html").toUtf8() + "\r\n    " +
                                  Url("/next.html").toUtf8() + "\r\n        n.gif\r\n");
    QFile old(m_Folder + QStringLiteral("OldLinks.List"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), Url("/start.html").toUtf8() + "\r\n" + Url("/next.html").toUtf8() + "\r\n");

    // Again: the known page is not fetched again.
    m_Site.ClearRequests();
    // The request log was emptied before this run, otherwise the first run's fetch of next.html
    // would still be counted. Nothing is asserted about start.html, because a parse page is loaded
    // on every run.
    const CommandRun again = RunCommand();
    ASSERT_EQ(again.code, 0);
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/next.html")), 0);
}

// Two set-up mistakes are tried in turn, and both must end with exit code 2 and a reason on the
// error stream. The first run has a folder but no page; StoreSettings then supplies a page along
// with a folder that cannot exist.
TEST_F(VollmarkCrawlTest, MissingSetupIsToldClearly)
{
    // No parse page at all.
    basRegistrySettings::SaveTargetFolder(m_Folder);
    CommandRun run = RunCommand();
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(run.err.contains(QLatin1String("no checked parse page"))) << run.err.toStdString();

    // A target folder that cannot be made (its parent is a file).
    QFile blocker(m_Folder + QStringLiteral("file"));
    // Opening for writing creates the empty file. A path that goes on below a regular file cannot
    // be made into a directory, so the failure does not depend on the user's rights.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    StoreSettings({Url("/start.html")}, m_Folder + QStringLiteral("file/sub/"));
    run = RunCommand();
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(run.err.contains(QLatin1String("cannot be created"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String("was unable to create"))) << "the question is printed";
}

// This crawl runs inside the test process through RunCrawl, not through the command. One start
// page links to a very large page, random bytes, plain text and an enormous address, and shows
// several unusable pictures beside fine.gif. A fault in one must not keep the others from being
// handled.
TEST_F(VollmarkCrawlTest, BadPagesAndPicturesNeverStopTheCrawl)
{
    QByteArray huge = "<html><body>";
    // The filler comes to 568,890 bytes, 24 for the tags and words of each paragraph plus its
    // number. The link and picture that follow are found only if the page is read to its end,
    // which huge.gif proves further down.
    for (int i = 0; i < 20000; ++i)
        huge += "<p>filler paragraph " + QByteArray::number(i) + "</p>";
    huge += "<a href='after-huge.html'>x</a><img src='huge.gif'></body></html>";
    const QByteArray longLink = "<a href='" + QByteArray(100000, 'q') + ".html'>long</a>";
    QByteArray binary(4096, '\0');
    for (char& c : binary)
        c = char(QRandomGenerator::global()->bounded(256));
    m_Site.Page(QStringLiteral("/start.html"),
                "<a href='huge.html'>1</a><a href='binary.html'>2</a><a href='text.txt'>3</a>" + longLink +
                    "<img src='missing.gif'><img src='html-instead.gif'><img src='dropped.gif'>"
                    "<img src='empty.gif'><img src='fine.gif'>");
    m_Site.Page(QStringLiteral("/huge.html"), huge);
    m_Site.File(QStringLiteral("/binary.html"), binary, "text/html");
    m_Site.File(QStringLiteral("/text.txt"), "just text", "text/plain");
    m_Site.Page(QStringLiteral("/html-instead.gif"), "<html>not a picture</html>");
    m_Site.Drop(QStringLiteral("/dropped.gif"));
    m_Site.File(QStringLiteral("/empty.gif"), QByteArray(), "image/gif");
    Picture("/fine.gif");
    Picture("/huge.gif");
    AddParsePage("/start.html", 1);
    ASSERT_TRUE(RunCrawl());
    EXPECT_TRUE(Engine().StartEnabled());
    EXPECT_FALSE(QFile::exists(m_Folder + QStringLiteral("missing.gif")));
    EXPECT_FALSE(QFile::exists(m_Folder + QStringLiteral("dropped.gif")));
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("fine.gif")));
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("huge.gif")));
    EXPECT_EQ(
        m_Site.CountFor(QStringLiteral("/") + QString(100000, QLatin1Char('q')) + QStringLiteral(".html")),
        1);
    for (const QString& name : QDir(m_Folder).entryList(QDir::Files))
        EXPECT_FALSE(name.contains(QLatin1String(".part")) || name.startsWith(QLatin1Char('.')))
            << "no temporary file left: " << name.toStdString();
}

// Random bytes stand in all three list files, so how many nodes come in cannot be known
// beforehand. The test compares one load with the next instead of with a fixed number.
TEST_F(VollmarkCrawlTest, DamagedListFilesLoadWhatTheyCanAndLoseNothingSaved)
{
    QByteArray junk(64 * 1024, '\0');
    for (char& c : junk)
        c = char(QRandomGenerator::global()->bounded(256));
    for (const char* name : {"TreeView.List", "OldLinks.List", "CompiledOldLinks.List"}) {
        QFile f(m_Folder + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(junk);
    }
    m_Session->oldLinks.LoadOldLinks();
    m_Session->treeList.LoadTreeList();
    EXPECT_FALSE(m_Session->treeList.LoadingTree());
    // Whatever came in is written back whole and reads back the same.
    const int nodes = m_Session->tree.Count();
    ASSERT_TRUE(m_Session->treeList.SaveTreeList());
    // Without this Clear, equal counts could come from nodes still in memory and would say nothing
    // about the file.
    m_Session->tree.Clear();
    m_Session->treeList.LoadTreeList();
    EXPECT_EQ(m_Session->tree.Count(), nodes);
}

// On a full volume the tree list cannot be replaced: the run keeps the old
// file whole and ends with a failure instead of reporting success.
TEST_F(VollmarkCrawlTest, ListsThatCannotBeSavedFailTheRunAndStayWhole)
{
    testsupport::SmallVolume volume(1024 * 1024);
    SKIP_WITHOUT_SMALL_VOLUME(volume);
    const QString folder = volume.Path() + QStringLiteral("/pictures/");
    ASSERT_TRUE(QDir().mkpath(folder));
    QByteArray tree;
    // Whole entries of three lines are added until the size reaches 925. An entry takes 54 bytes
    // with a one-digit number and 57 with two digits, so the loop ends after 17 entries at 939
    // bytes, and the old file is not cut off inside an entry.
    for (int i = 0; tree.size() < 925; ++i)
        tree += "Earlier " + QByteArray::number(i) + "\r\n    http://earlier.test/" + QByteArray::number(i) +
                "\r\n        e" + QByteArray::number(i) + ".jpg\r\n";
    QFile list(folder + QStringLiteral("TreeView.List"));
    ASSERT_TRUE(list.open(QIODevice::WriteOnly));
    list.write(tree);
    list.close();
    Page("/start.html", {}, {"s.gif"}, "Start");
    Picture("/s.gif");
    StoreSettings({Url("/start.html")}, folder);
    // The volume is filled last, when the old list already lies on it; filling it sooner would
    // leave no room for that list or its folder.
    ASSERT_TRUE(volume.FillLeaving(0));

    const CommandRun run = RunCommand();
    EXPECT_EQ(run.code, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String("could not all be saved"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String("Low Disk Space"))) << "the question is printed";
    ASSERT_TRUE(list.open(QIODevice::ReadOnly));
    EXPECT_EQ(list.readAll(), tree);
}

// A settings store that cannot be opened is the reason given, not the
// missing parse pages that follow from it.
TEST_F(VollmarkCrawlTest, AnUnusableSettingsStoreIsToldAsTheReason)
{
    testsupport::SmallVolume volume(1024 * 1024);
    SKIP_WITHOUT_SMALL_VOLUME(volume);
    const QString store = volume.Path() + QStringLiteral("/registry.db");
    // The store is first made usable on the small volume, so that it holds a parse page. This
    // process then moves to another store and lets go of the one on the volume, the volume is
    // filled, and the variable is pointed back for the command. In another order the set-up itself
    // would meet the full volume.
    qputenv("TARNWELL_REGISTRY", QFile::encodeName(store));
    StoreSettings({Url("/start.html")}, m_Folder);
    testsupport::UseFreshRegistry();
    FullRegistry::StoreProblem(); // the store on the volume is closed
    ASSERT_TRUE(volume.FillLeaving(0));
    qputenv("TARNWELL_REGISTRY", QFile::encodeName(store));

    const CommandRun run = RunCommand();
    EXPECT_EQ(run.code, 2);
    EXPECT_TRUE(run.err.contains(QLatin1String("settings cannot be read"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String("cannot be used"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String("is full"))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QLatin1String("no checked parse page"))) << run.err.toStdString();
    // The volume goes away with this test, so the process must not be left with a store on it.
    testsupport::UseFreshRegistry();
}

// The command's own options: help and version answer at once; anything it
// does not know is refused with the usage, before the settings are touched.
TEST_F(VollmarkCrawlTest, OptionsAreAnsweredOrRefusedWithTheUsage)
{
    const struct {
        QStringList arguments;
        int code;
        const char* out;
        const char* err;
    } cases[] = {
        {{"--help"}, 0, "Usage: vollmark-crawl", ""},
        {{"-h"}, 0, "--browser", ""},
        {{"--help"}, 0, "4 the collection is in use", ""},
        {{"--help"}, 0, "SIGTERM or SIGINT", ""},
        {{"--version"}, 0, "vollmark-crawl " VOLLMARK_VERSION "\n", ""},
        {{"-v"}, 0, "vollmark-crawl " VOLLMARK_VERSION "\n", ""},
        {{"--bogus"}, 2, "", "Unknown option 'bogus'"},
        {{"start.html"}, 2, "", "unexpected arguments"},
        {{"--progress=fancy"}, 2, "", "Usage: vollmark-crawl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const CommandRun run = RunCommand(c.arguments);
        EXPECT_EQ(run.code, c.code) << run.err.toStdString();
        EXPECT_TRUE(run.out.contains(QLatin1String(c.out))) << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.err))) << run.err.toStdString();
        if (c.code == 2) {
            EXPECT_TRUE(run.err.contains(QLatin1String("Usage: vollmark-crawl")));
        }
    }
    EXPECT_FALSE(QFile::exists(m_Folder + QStringLiteral("OldLinks.List")));
}

// On a terminal the progress is one line drawn over itself; in a log each
// event is a line of its own. Both end with the same summary.
TEST_F(VollmarkCrawlTest, ProgressIsOneRedrawnLineOrPlainLines)
{
    Page("/start.html", {"next.html"}, {"s.gif"}, "Start");
    Page("/next.html", {}, {"n.gif"});
    Picture("/s.gif");
    Picture("/n.gif");
    StoreSettings({Url("/start.html")}, m_Folder);
    const CommandRun drawn = RunCommand({QStringLiteral("--progress=line")});
    ASSERT_EQ(drawn.code, 0) << drawn.err.toStdString();
    EXPECT_TRUE(drawn.out.contains(QLatin1String("\r"))) << drawn.out.toStdString();
    EXPECT_TRUE(drawn.out.contains(QLatin1String("\x1b[K")));
    EXPECT_FALSE(drawn.out.contains(QLatin1String("Picture n.gif"))) << "no event lines under the drawn line";
    // The output ends with a line break, so the last field after splitting is empty and the
    // summary is the one before it, field -2.
    const QString summary = drawn.out.section(QLatin1Char('\n'), -2, -2);
    EXPECT_TRUE(
        summary.startsWith(QLatin1String("Finished: 2 pictures in the tree, 2 visited links; 2 pages, "
                                         "0 queued, 2 pictures,")))
        << summary.toStdString();

    // A second run finds nothing new; plain lines, no carriage return.
    const CommandRun plain = RunCommand({QStringLiteral("--progress=plain")});
    ASSERT_EQ(plain.code, 0) << plain.err.toStdString();
    EXPECT_FALSE(plain.out.contains(QLatin1String("\r")));
    EXPECT_TRUE(plain.out.contains(QStringLiteral("Page ") + Url("/start.html"))) << plain.out.toStdString();
}

// --browser renders pages in the embedded browser, so a picture a script
// adds is found, which the script-less host cannot see; one added 1.5 s
// after the load as well.
TEST_F(VollmarkCrawlTest, TheBrowserOptionRunsThePagesScripts)
{
    m_Site.Page(QStringLiteral("/scripted.html"),
                "<html><head><title>Scripted</title></head><body><script>"
                "function add(name) { var i = document.createElement('img'); i.src = name;"
                " document.body.appendChild(i); }"
                "add('late.gif');"
                "window.addEventListener('load', function () { setTimeout(function () { add('later.gif'); }, "
                "1500); });"
                "</script></body></html>");
    Picture("/late.gif");
    Picture("/later.gif");
    StoreSettings({Url("/scripted.html")}, m_Folder);
    const CommandRun plainHost = RunCommand();
    ASSERT_EQ(plainHost.code, 0) << plainHost.err.toStdString();
    EXPECT_FALSE(QFile::exists(m_Folder + QStringLiteral("late.gif")));

    // A parse page is loaded on every run, known or not.
    const CommandRun browser = RunCommand({QStringLiteral("--browser")});
    ASSERT_EQ(browser.code, 0) << browser.err.toStdString();
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("late.gif"))) << browser.out.toStdString();
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("later.gif"))) << browser.out.toStdString();
}

// In the embedded browser too, a link to another origin (another port, the
// same server by the name localhost) opens its page and brings its picture,
// and the parse page after it, on another origin, comes with no referer.
TEST_F(VollmarkCrawlTest, TheBrowserOptionCrawlsPagesOnOtherOrigins)
{
    testsupport::TestSite other;
    const QString named =
        Url("/named.html").replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    Page("/start.html", {other.Url(QStringLiteral("/port.html")), named}, {"s.gif"});
    Page("/named.html", {}, {"n.gif"});
    Picture("/s.gif");
    Picture("/n.gif");
    other.Page(QStringLiteral("/port.html"), "<html><body><img src=\"p.gif\"></body></html>");
    other.Page(QStringLiteral("/second.html"), "<html><body><img src=\"q.gif\"></body></html>");
    other.File(QStringLiteral("/p.gif"), "GIF89a-picture-p", "image/gif");
    other.File(QStringLiteral("/q.gif"), "GIF89a-picture-q", "image/gif");
    Engine().ParsePages().AddItem(Url("/start.html"), 1, true);
    Engine().ParsePages().AddItem(other.Url(QStringLiteral("/second.html")), 0, true);
    basRegistrySettings::SaveSettings({}, m_Session->Lists());
    basRegistrySettings::SaveTargetFolder(m_Folder);

    const CommandRun run = RunCommand({QStringLiteral("--browser")});
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    for (const char* name : {"s.gif", "p.gif", "n.gif", "q.gif"})
        EXPECT_TRUE(QFile::exists(m_Folder + QLatin1String(name))) << name << "\n" << run.out.toStdString();
    ASSERT_EQ(other.CountFor(QStringLiteral("/port.html")), 1);
    EXPECT_EQ(other.RequestsFor(QStringLiteral("/port.html"))[0].Header("Referer"), Url("/").toUtf8());
    ASSERT_EQ(other.CountFor(QStringLiteral("/second.html")), 1);
    EXPECT_FALSE(other.RequestsFor(QStringLiteral("/second.html"))[0].HasHeader("Referer"));
}

// "Skip Pictures Smaller Than..." as stored: off, every picture is kept; on
// at 100 x 100 only the photo, with both page hosts, and the summary counts
// the two skipped.
TEST_F(VollmarkCrawlTest, SmallPicturesAreSkippedAsTheStoredOptionSays)
{
    m_Site.File(QStringLiteral("/spacer.gif"), crawltest::MakePicture("GIF", 1, 1), "image/gif");
    m_Site.File(QStringLiteral("/logo.png"), crawltest::MakePicture("PNG", 300, 40), "image/png");
    m_Site.File(QStringLiteral("/photo.jpg"), crawltest::MakePicture("JPEG", 640, 480), "image/jpeg");
    // A script adds one more spacer, which only the embedded browser sees.
    m_Site.File(QStringLiteral("/late.gif"), crawltest::MakePicture("GIF", 2, 2), "image/gif");
    m_Site.Page(
        QStringLiteral("/g.html"),
        "<html><head><title>Gallery</title></head><body><img src=\"spacer.gif\"><img src=\"logo.png\">"
        "<img src=\"photo.jpg\"><script>var i = document.createElement('img'); i.src = 'late.gif';"
        "document.body.appendChild(i);</script></body></html>");
    Engine().ParsePages().AddItem(Url("/g.html"), 0, true);
    const struct {
        const char* label;
        bool on;
        QStringList arguments;
        QStringList kept;
        const char* counts;
        int skipped;
    } cases[] = {
        {"off", false, {}, {"logo.png", "photo.jpg", "spacer.gif"}, "3 pictures,", 0},
        {"on", true, {}, {"photo.jpg"}, "1 pictures,", 2},
        {"on, in the embedded browser", true, {QStringLiteral("--browser")}, {"photo.jpg"}, "1 pictures,", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        basRegistrySettings::Options options;
        options.skipSmallPictures = c.on;
        basRegistrySettings::SaveSettings(options, m_Session->Lists());
        const QString folder = m_Folder + QString::number(&c - cases) + QLatin1Char('/');
        basRegistrySettings::SaveTargetFolder(folder);
        const CommandRun run = RunCommand(c.arguments + QStringList{QStringLiteral("--progress=plain")});
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_EQ(QDir(folder).entryList(
                      {QStringLiteral("*.gif"), QStringLiteral("*.png"), QStringLiteral("*.jpg")},
                      QDir::Files, QDir::Name),
                  c.kept);
        const QString summary = run.out.section(QLatin1Char('\n'), -2, -2);
        EXPECT_TRUE(summary.startsWith(
            QStringLiteral("Finished: %1 pictures in the tree, 1 visited links; 1 pages, 0 "
                           "queued, %2")
                .arg(c.kept.size())
                .arg(QLatin1String(c.counts))))
            << summary.toStdString();
        const QString counted = c.skipped > 0 ? QStringLiteral(", %1 skipped as small").arg(c.skipped)
                                              : QStringLiteral("skipped");
        EXPECT_EQ(summary.contains(counted), c.skipped > 0) << summary.toStdString();
        EXPECT_FALSE(summary.contains(QLatin1String("failed"))) << summary.toStdString();
    }
}

TEST_F(VollmarkCrawlTest, HttpsLinksAreFollowedAsTheStoredOptionSays)
{
    // An https site whose certificate the command does not trust: whether
    // the command went there shows in the connections it opened.
    QTemporaryDir certificates;
    const testsupport::TestCertificate certificate = testsupport::MakeTestCertificate(
        certificates.path(), QStringLiteral("local"), QStringLiteral("localhost"),
        QStringLiteral("IP:127.0.0.1,DNS:localhost"));
    ASSERT_TRUE(certificate.IsValid()) << certificate.error.toStdString();
    testsupport::TestSite secure(certificate.certificate, certificate.key);
    secure.Page(QStringLiteral("/secure.html"), "<html><body>secure</body></html>");
    Page("/start.html", {secure.Url(QStringLiteral("/secure.html")), QStringLiteral("next.html")}, {});
    Page("/next.html", {}, {});
    for (const bool follow : {false, true}) {
        SCOPED_TRACE(follow ? "stored True" : "stored False");
        Engine().ParsePages().Clear();
        Engine().ParsePages().AddItem(Url("/start.html"), 1, true);
        basRegistrySettings::Options options;
        options.followHttps = follow;
        basRegistrySettings::SaveSettings(options, m_Session->Lists());
        const QString folder = m_Folder + (follow ? QStringLiteral("on/") : QStringLiteral("off/"));
        basRegistrySettings::SaveTargetFolder(folder);
        const int before = secure.Connections();
        m_Site.ClearRequests();
        const CommandRun run = RunCommand();
        // The untrusted site's page fails, and the run says so.
        ASSERT_EQ(run.code, follow ? 3 : 0) << run.err.toStdString();
        EXPECT_EQ(run.out.contains(QStringLiteral("Failed ") + secure.Url(QStringLiteral("/secure.html")) +
                                   QStringLiteral(": the certificate is self-signed, and untrusted")),
                  follow)
            << run.out.toStdString();
        EXPECT_EQ(m_Site.CountFor(QStringLiteral("/next.html")), 1) << "http links are followed either way";
        EXPECT_EQ(secure.Connections() > before, follow);
    }
}

// Every page or picture that failed is a line with its reason, and the exit
// status tells a run with failures (3) and one that crawled nothing (2)
// from one that did everything (0).
TEST_F(VollmarkCrawlTest, FailuresAreListedWithReasonsAndSetTheExitStatus)
{
    QString refused;
    {
        testsupport::TestSite dead;
        refused = dead.Url(QStringLiteral("/start.html"));
    }
    Page("/start.html", {"next.html", "dropped.html"}, {"s.gif", "missing.gif"});
    Page("/next.html", {}, {"n.gif"});
    m_Site.Drop(QStringLiteral("/dropped.html"));
    Picture("/s.gif");
    Picture("/n.gif");
    m_Site.Status(QStringLiteral("/busy.html"), 503);
    const struct {
        const char* label;
        QString parsePage;
        int code;
        QStringList lines;
        const char* err;
    } cases[] = {
        {"a picture and a page failed",
         Url("/start.html"),
         3,
         {QStringLiteral("Failed %1: HTTP 404").arg(Url("/missing.gif")),
          QStringLiteral("Failed %1: the server closed the connection").arg(Url("/dropped.html"))},
         "2 pages or pictures failed"},
        {"the parse page is busy",
         Url("/busy.html"),
         2,
         {QStringLiteral("Failed %1: HTTP 503").arg(Url("/busy.html"))},
         "nothing could be crawled: HTTP 503"},
        {"no server",
         refused,
         2,
         {QStringLiteral("Failed %1: the server refused the connection").arg(refused)},
         "nothing could be crawled: the server refused the connection"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Engine().ParsePages().Clear();
        StoreSettings({c.parsePage}, m_Folder + QString::number(++n) + QLatin1Char('/'));
        const CommandRun run = RunCommand({QStringLiteral("--progress=plain")});
        EXPECT_EQ(run.code, c.code) << run.err.toStdString();
        for (const QString& line : c.lines)
            EXPECT_TRUE(run.out.contains(line + QLatin1Char('\n'))) << line.toStdString() << "\n"
                                                                    << run.out.toStdString();
        EXPECT_TRUE(run.err.contains(QLatin1String(c.err))) << run.err.toStdString();
    }
    // The failed ones are tried again; with the site mended, all is done.
    Page("/dropped.html", {}, {});
    Picture("/missing.gif");
    Engine().ParsePages().Clear();
    StoreSettings({Url("/start.html")}, m_Folder + QStringLiteral("1/"));
    m_Site.ClearRequests();
    const CommandRun again = RunCommand({QStringLiteral("--progress=plain")});
    EXPECT_EQ(again.code, 0) << again.out.toStdString() << again.err.toStdString();
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/dropped.html")), 1);
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/next.html")), 0);
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("1/missing.gif")));
}

// Two commands at once on one collection: the one that came second finds
// the folder written by the other and ends at once having written nothing;
// the first crawls alone, so every picture and link is there once.
TEST_F(VollmarkCrawlTest, TwoCommandsAtOnceLeaveOneCopyOfEverything)
{
    Page("/start.html", {"later.html"}, {"a.gif", "b.gif"}, "Start");
    Page("/later.html", {}, {"c.gif"}, "Later");
    for (const char* p : {"/a.gif", "/b.gif", "/c.gif"})
        Picture(p);
    m_Site.Hold(QStringLiteral("/later.html"));
    StoreSettings({Url("/start.html")}, m_Folder);

    QProcess first;
    first.start(QStringLiteral(VOLLMARK_CRAWL), {});
    ASSERT_TRUE(WaitFor([this] { return m_Site.HeldCount() == 1; }, 30000))
        << "the first never got to its link";
    const CommandRun second = RunCommand();
    EXPECT_EQ(second.code, 4) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains(QLatin1String("being written by another program")))
        << second.err.toStdString();
    EXPECT_TRUE(second.err.contains(m_Folder)) << second.err.toStdString();
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/start.html")), 1) << "the second fetched nothing";

    m_Site.ReleaseHeld();
    ASSERT_TRUE(WaitFor([&] { return first.state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(QDir(m_Folder).entryList({QStringLiteral("*.gif")}, QDir::Files, QDir::Name),
              (QStringList{"a.gif", "b.gif", "c.gif"}));
    for (const char* p : {"/a.gif", "/b.gif", "/c.gif"})
        EXPECT_EQ(m_Site.CountFor(QLatin1String(p)), 1) << p;
    QFile tree(m_Folder + QStringLiteral("TreeView.List"));
    ASSERT_TRUE(tree.open(QIODevice::ReadOnly));
    const QByteArray treeText = tree.readAll();
    for (const char* name : {"a.gif", "b.gif", "c.gif"})
        EXPECT_EQ(treeText.count(QByteArray("        ") + name + "\r\n"), 1) << name;
    QFile old(m_Folder + QStringLiteral("OldLinks.List"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), Url("/start.html").toUtf8() + "\r\n" + Url("/later.html").toUtf8() + "\r\n");
}

// SIGTERM (a stopped systemd timer) or SIGINT (Ctrl+C) stops the crawl as
// Stop does: what was crawled is saved and the run ends with its status.
TEST_F(VollmarkCrawlTest, AStopSignalStopsTheCrawlAndSavesWhatItHas)
{
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
        QTemporaryDir folder;
        const QString target = folder.path() + QLatin1Char('/');
        testsupport::UseFreshRegistry();
        Page("/start.html", {"p1.html", "p2.html", "p3.html"}, {"s.gif"}, "Start");
        Page("/p1.html", {}, {"one.gif"}, "One");
        Page("/p2.html", {}, {"two.gif"}, "Two");
        Page("/p3.html", {}, {"three.gif"}, "Three");
        for (const char* p : {"/s.gif", "/one.gif", "/two.gif", "/three.gif"})
            Picture(p);
        m_Site.ClearRequests();
        m_Site.Hold(QStringLiteral("/p2.html"));
        Engine().ParsePages().Clear();
        StoreSettings({Url("/start.html")}, target);

        QProcess command;
        command.start(QStringLiteral(VOLLMARK_CRAWL), {QStringLiteral("--progress=plain")});
        ASSERT_TRUE(WaitFor([this] { return m_Site.HeldCount() == 1; }, 30000));
        ::kill(pid_t(command.processId()), signal);
        QByteArray out;
        ASSERT_TRUE(WaitFor(
            [&] {
                out += command.readAllStandardOutput();
                return out.contains("Stopping (");
            },
            30000))
            << out.toStdString();
        // The page asked for before the stop may come or not: the crawl
        // takes nothing after it.
        m_Site.ReleaseHeld();
        ASSERT_TRUE(WaitFor([&] { return command.state() == QProcess::NotRunning; }, 30000));
        out += command.readAllStandardOutput();
        EXPECT_EQ(command.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(command.exitCode(), 0) << command.readAllStandardError().toStdString();
        EXPECT_TRUE(out.contains("Finished: ")) << out.toStdString();
        EXPECT_EQ(m_Site.CountFor(QStringLiteral("/p3.html")), 0) << "nothing after the stop";
        EXPECT_EQ(m_Site.CountFor(QStringLiteral("/three.gif")), 0);
        QFile tree(target + QStringLiteral("TreeView.List"));
        ASSERT_TRUE(tree.open(QIODevice::ReadOnly));
        const QByteArray treeText = tree.readAll();
        EXPECT_TRUE(treeText.contains("        s.gif\r\n")) << treeText.toStdString();
        EXPECT_TRUE(treeText.contains("        one.gif\r\n")) << treeText.toStdString();
        QFile old(target + QStringLiteral("OldLinks.List"));
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_TRUE(old.readAll().contains(Url("/p1.html").toUtf8() + "\r\n"));
        EXPECT_EQ(HiddenFiles(target), QStringList{QLatin1String(platform::CollectionLock::kFileName)});
    }
}

// A run killed in the middle of a picture leaves its temporary file; the
// next run on the collection removes it (and a killed run's lock never
// blocks it), but never while another program owns the collection, whose
// temporary files look the same.
TEST_F(VollmarkCrawlTest, TemporaryFilesOfAKilledRunGoAtTheNextStartOfTheOwner)
{
    Page("/start.html", {}, {"big.gif"}, "Start");
    m_Site.Stall(QStringLiteral("/big.gif"), "GIF89a" + QByteArray(100000, 'x'), 5000, "image/gif");
    StoreSettings({Url("/start.html")}, m_Folder);
    QProcess killed;
    killed.start(QStringLiteral(VOLLMARK_CRAWL), {});
    ASSERT_TRUE(WaitFor([this] { return m_Site.CountFor(QStringLiteral("/big.gif")) > 0; }, 30000))
        << "the picture was never asked for";
    WaitFor([] { return false; }, 300); // part of its body arrives
    killed.kill();
    killed.waitForFinished(5000);
    // The body went to an unnamed file, which the kill took with it.
    EXPECT_EQ(HiddenFiles(m_Folder).filter(QStringLiteral(".part")), QStringList{});

    // What a writer that had to name its file leaves (a file system without
    // unnamed files, an earlier version), a list write's leftover, and files
    // that only look alike.
    for (const char* name : {".big.gif.Xy12zW.part", ".TreeView.List.part-Ab12Cd", "keep.part", ".keep.part",
                             ".x.jpg.toolong1.part"}) {
        QFile file(m_Folder + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QStringList before = HiddenFiles(m_Folder);

    // While another program owns the collection: nothing is touched.
    {
        platform::CollectionLock other;
        ASSERT_EQ(other.Acquire(m_Folder), platform::CollectionLock::Result::Owned);
        const CommandRun busy = RunCommand();
        EXPECT_EQ(busy.code, 4) << busy.err.toStdString();
        EXPECT_EQ(HiddenFiles(m_Folder), before);
        EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("keep.part")));
    }

    Picture("/big.gif");
    const CommandRun run = RunCommand();
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("big.gif")));
    EXPECT_EQ(HiddenFiles(m_Folder), (QStringList{".Vollmark.lock", ".keep.part", ".x.jpg.toolong1.part"}));
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("keep.part")));
}
