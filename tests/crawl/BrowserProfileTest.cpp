// The kept browser profile across runs of the program: each run is a
// process of its own (the helper browser-profile-worker) in the test's
// private home, against a site this test serves on 127.0.0.1. A login made
// in one run is known to the browser and to the picture fetcher in the next,
// until "Clear Browser Data".
#include "app/crawl/browser/webengine/BrowserProfile.h"
#include "RunProgram.h"
#include "TestEnvironment.h"
#include "TestSite.h"
#include "platform/System.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTimer>
#include <gtest/gtest.h>

using testsupport::SiteRequest;
using testsupport::SiteResponse;
using testsupport::TestSite;

namespace {

using BrowserRun = testsupport::ProgramRun;

// The helper runs while this process serves the site.
BrowserRun RunBrowser(const QStringList& arguments)
{
    return testsupport::RunProgram(QStringLiteral(BROWSER_PROFILE_WORKER), arguments, 120000);
}

QByteArray CookieOf(const TestSite& site, const QString& path)
{
    const QList<SiteRequest> requests = site.RequestsFor(path);
    return requests.isEmpty() ? QByteArray("<no request>") : requests.last().Header("Cookie");
}

} // namespace

TEST(BrowserProfileTest, ALoginOutlivesTheProgramUntilItsDataIsCleared)
{
    TestSite site;
    // A login kept "for this session" only, as many sites set it.
    site.Page(QStringLiteral("/login.html"), "<title>in</title>",
              {{"Set-Cookie", "member=ok; Path=/; HttpOnly"}});
    site.Page(QStringLiteral("/check.html"), "<title>check</title>");
    site.Handle(QStringLiteral("/members/only.png"), [](const SiteRequest& request) {
        SiteResponse response;
        if (!request.Header("Cookie").contains("member=ok")) {
            response.status = 403;
            return response;
        }
        response.body = "PNG-picture";
        response.contentType = "image/png";
        return response;
    });
    const QString login = site.Url(QStringLiteral("/login.html"));
    const QString check = site.Url(QStringLiteral("/check.html"));
    const QString picture = site.Url(QStringLiteral("/members/only.png"));

    // First run: the user logs in.
    BrowserRun run = RunBrowser({login, QStringLiteral("member"), QStringLiteral("--wait-cookie")});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QLatin1String("jar=yes")));
    const QString storage = platform::DataHome() + QStringLiteral("/Vollmark/Browser");
    EXPECT_TRUE(QDir(storage).exists());
    EXPECT_TRUE(QDir(platform::CacheHome() + QStringLiteral("/Vollmark/Browser")).exists());
    // Cookies are the user's alone.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(storage) & others, QFile::Permissions());
    ASSERT_TRUE(QFile::exists(storage + QStringLiteral("/Picture Cookies")));
    EXPECT_EQ(QFile::permissions(storage + QStringLiteral("/Picture Cookies")) & others,
              QFile::Permissions());

    // Next run: the browser sends the login, the fetcher has it too.
    run = RunBrowser({check, QStringLiteral("member"), QStringLiteral("--fetch"), picture});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(CookieOf(site, QStringLiteral("/check.html")), "member=ok");
    EXPECT_TRUE(run.out.contains(QLatin1String("jar=yes"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QLatin1String("picture=yes"))) << run.out.toStdString();

    // A run that clears the browser's data: its cookies go at once, the
    // site storage waits for the next start.
    QFile sentinel(storage + QStringLiteral("/left-by-a-site"));
    ASSERT_TRUE(sentinel.open(QIODevice::WriteOnly));
    sentinel.close();
    run = RunBrowser({check, QStringLiteral("member"), QStringLiteral("--clear")});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(crawl::StorageClearPending());
    EXPECT_TRUE(QFile::exists(storage + QStringLiteral("/left-by-a-site")));

    // And the run after it starts with nothing.
    run = RunBrowser({check, QStringLiteral("member"), QStringLiteral("--fetch"), picture});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_FALSE(CookieOf(site, QStringLiteral("/check.html")).contains("member="));
    EXPECT_TRUE(run.out.contains(QLatin1String("jar=no"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QLatin1String("picture=no"))) << run.out.toStdString();
    EXPECT_FALSE(crawl::StorageClearPending());
    EXPECT_FALSE(QFile::exists(storage + QStringLiteral("/left-by-a-site")));
}

// The engine writes its cookies to disk in its own time, so a run that ends
// soon after a login may leave them unwritten. The copy the program keeps
// at the end of every run brings the login back all the same: here the
// engine's own cookie files are gone before the next run, as after a lost
// write, and the browser still sends the login.
TEST(BrowserProfileTest, ALoginOutlivesARunWhoseEngineDidNotWriteItsCookies)
{
    TestSite site;
    site.Page(QStringLiteral("/login.html"), "<title>in</title>",
              {{"Set-Cookie", "member=ok; Path=/; HttpOnly"}});
    site.Page(QStringLiteral("/check.html"), "<title>check</title>");
    BrowserRun run = RunBrowser(
        {site.Url(QStringLiteral("/login.html")), QStringLiteral("member"), QStringLiteral("--wait-cookie")});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const QString storage = crawl::BrowserStorageFolder();
    ASSERT_TRUE(QFile::exists(storage + QStringLiteral("/Picture Cookies")));
    for (const QString& name : QDir(storage).entryList({QStringLiteral("Cookies*")}, QDir::Files))
        ASSERT_TRUE(QFile::remove(storage + QLatin1Char('/') + name)) << name.toStdString();

    run = RunBrowser({site.Url(QStringLiteral("/check.html")), QStringLiteral("member")});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_EQ(CookieOf(site, QStringLiteral("/check.html")), "member=ok");
    EXPECT_TRUE(run.out.contains(QLatin1String("jar=yes"))) << run.out.toStdString();
}

// A cookie set on a picture answer lives only in the picture fetcher's jar,
// the browser never hears of it: "Clear Browser Data" empties that jar too,
// the next picture goes without it, and the end of the run does not write
// it back.
TEST(BrowserProfileTest, ClearingForgetsTheCookiesOfPictureAnswersToo)
{
    TestSite site;
    site.Page(QStringLiteral("/check.html"), "<title>check</title>");
    site.Handle(QStringLiteral("/counter.png"), [](const SiteRequest&) {
        SiteResponse response;
        response.body = "PNG-counter";
        response.contentType = "image/png";
        response.headers = {{"Set-Cookie", "seen=1; Path=/; Max-Age=86400"}};
        return response;
    });
    site.File(QStringLiteral("/after.png"), "PNG-after", "image/png");
    site.File(QStringLiteral("/next.png"), "PNG-next", "image/png");
    const QString check = site.Url(QStringLiteral("/check.html"));

    BrowserRun run =
        RunBrowser({check, QStringLiteral("seen"), QStringLiteral("--fetch"),
                    site.Url(QStringLiteral("/counter.png")), QStringLiteral("--clear"),
                    QStringLiteral("--fetch-after-clear"), site.Url(QStringLiteral("/after.png"))});
    EXPECT_EQ(run.code, 0) << "the jar still held the cookie: " << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QLatin1String("after=yes"))) << run.out.toStdString();
    EXPECT_FALSE(CookieOf(site, QStringLiteral("/after.png")).contains("seen=")) << "sent after the clear";
    QFile kept(crawl::BrowserStorageFolder() + QStringLiteral("/Picture Cookies"));
    if (kept.open(QIODevice::ReadOnly)) {
        EXPECT_FALSE(kept.readAll().contains("seen=")) << "written back at the end of the run";
    }

    run = RunBrowser(
        {check, QStringLiteral("seen"), QStringLiteral("--fetch"), site.Url(QStringLiteral("/next.png"))});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QLatin1String("jar=no"))) << run.out.toStdString();
    EXPECT_FALSE(CookieOf(site, QStringLiteral("/next.png")).contains("seen="));
}
