// The picture fetcher against a site served on 127.0.0.1, writing into a
// temporary folder.
#include "app/crawl/net/AsyncBitmap.h"
#include "QtPrinters.h"
#include "ScriptedPrompt.h"
#include "TestCertificate.h"
#include "TestPictures.h"
#include "TestSite.h"
#include "app/crawl/browser/StaticBrowserHost.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace crawl;
using crawltest::MakePicture;
using testsupport::SiteResponse;
using testsupport::TestSite;

namespace {

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

class AsyncBitmapTest : public ::testing::Test {
protected:
    AsyncBitmapTest()
    {
        QObject::connect(&fetcher, &AsyncBitmap::FetchDone, [this] { ++fetchDone; });
        fetcher.SetExitHook([this] { ++exits; });
        fetcher.SetTimeout(2000);
    }

    QString Target(const QString& name) const { return folder.path() + QLatin1Char('/') + name; }
    // Every entry of the target folder, hidden ones included.
    QStringList Entries() const
    {
        return QDir(folder.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    void Fetch(const QString& name, const QString& address)
    {
        fetcher.SetSaveToFileName(Target(name));
        fetcher.SetPictureFromURL(address);
    }

    QTemporaryDir folder;
    TestSite site;
    testsupport::ScriptedPrompt prompt;
    AsyncBitmap fetcher;
    int fetchDone = 0;
    int exits = 0;
};

} // namespace

TEST_F(AsyncBitmapTest, StartsCompletedAndKeepsWhatIsWrittenToIt)
{
    EXPECT_TRUE(fetcher.DownloadCompleted());
    EXPECT_TRUE(fetcher.Picture().isEmpty());
    QStringList changed;
    QObject::connect(&fetcher, &AsyncBitmap::PropertyChanged, [&](const QString& name) { changed << name; });
    fetcher.SetSaveToFileName(QStringLiteral("/some/where/pic.jpg"));
    EXPECT_EQ(fetcher.SaveToFileName(), QStringLiteral("/some/where/pic.jpg"));
    fetcher.SetPicture("bytes");
    EXPECT_EQ(fetcher.Picture(), "bytes");
    EXPECT_EQ(changed, QStringList({"SaveToFileName", "Picture"}));
    // The properties are reachable by name, as a container stores them.
    EXPECT_EQ(fetcher.property("SaveToFileName").toString(), QStringLiteral("/some/where/pic.jpg"));
    EXPECT_TRUE(fetcher.property("DownloadCompleted").toBool());
}

TEST_F(AsyncBitmapTest, PicturesOfEachFormatArriveByteForByte)
{
    const struct {
        const char* format;
        const char* contentType;
        const char* name;
    } cases[] = {{"PNG", "image/png", "one.png"},
                 {"JPEG", "image/jpeg", "two.jpg"},
                 {"GIF", "image/gif", "three.gif"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const QByteArray bytes = MakePicture(c.format, 40, 30);
        ASSERT_FALSE(bytes.isEmpty());
        const QString path = QStringLiteral("/pics/") + QString::fromLatin1(c.name);
        site.File(path, bytes, c.contentType);
        const int before = fetchDone;
        bool completedDuringFetch = true;
        QTimer::singleShot(0, [&] { completedDuringFetch = fetcher.DownloadCompleted(); });
        Fetch(QString::fromLatin1(c.name), site.Url(path));
        // The write returned only after the file was in place.
        EXPECT_EQ(fetchDone, before + 1);
        EXPECT_FALSE(completedDuringFetch);
        EXPECT_TRUE(fetcher.DownloadCompleted());
        EXPECT_EQ(fetcher.PictureFromURL(), site.Url(path));
        EXPECT_EQ(ReadFile(Target(QString::fromLatin1(c.name))), bytes);
        const QImage image = QImage::fromData(ReadFile(Target(QString::fromLatin1(c.name))));
        EXPECT_EQ(image.size(), QSize(40, 30));
        const auto requests = site.RequestsFor(path);
        ASSERT_EQ(requests.size(), 1);
        EXPECT_EQ(QString::fromUtf8(requests[0].Header("User-Agent")), fetcher.UserAgent());
    }
    EXPECT_EQ(Entries(), QStringList({"one.png", "three.gif", "two.jpg"})) << "no temporary file left";
}

TEST_F(AsyncBitmapTest, AnEmptyAddressFetchesNothing)
{
    for (bool completed : {true, false}) {
        fetcher.SetDownloadCompleted(completed);
        Fetch(QStringLiteral("x.png"), QString());
        EXPECT_EQ(fetcher.DownloadCompleted(), completed);
    }
    EXPECT_EQ(fetchDone, 0);
    EXPECT_TRUE(site.Requests().isEmpty());
    EXPECT_TRUE(Entries().isEmpty());
}

TEST_F(AsyncBitmapTest, AnExistingFileIsReplacedWhole)
{
    const QByteArray picture = MakePicture("PNG", 8, 8);
    site.File(QStringLiteral("/small.png"), picture, "image/png");
    WriteFile(Target(QStringLiteral("small.png")), QByteArray(200000, 'x'));
    Fetch(QStringLiteral("small.png"), site.Url(QStringLiteral("/small.png")));
    EXPECT_EQ(ReadFile(Target(QStringLiteral("small.png"))), picture);
    EXPECT_EQ(Entries(), QStringList({"small.png"}));
}

// A saved picture gets the mode the user's umask leaves of 0666, new or
// replacing a file, as the user's other new files do.
TEST_F(AsyncBitmapTest, PicturesGetTheModeTheUmaskAllows)
{
    const QByteArray picture = MakePicture("PNG", 8, 8);
    site.File(QStringLiteral("/mode.png"), picture, "image/png");
    const struct {
        mode_t umask;
        unsigned expected;
    } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.umask);
        const mode_t old = ::umask(c.umask);
        for (const bool replacing : {false, true}) {
            SCOPED_TRACE(replacing ? "replacing a file" : "new file");
            const QString name = QStringLiteral("mode%1.png").arg(c.umask, 0, 8);
            Fetch(name, site.Url(QStringLiteral("/mode.png")));
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(Target(name)).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.expected);
            EXPECT_EQ(ReadFile(Target(name)), picture);
        }
        ::umask(old);
    }
}

TEST_F(AsyncBitmapTest, FailuresLeaveNoFileAndRaiseFetchDone)
{
    fetcher.SetTimeout(300);
    site.Status(QStringLiteral("/missing.png"), 404, "<html>Not Found</html>");
    site.Status(QStringLiteral("/broken.png"), 500, "<html>oops</html>");
    site.Drop(QStringLiteral("/dropped.png"));
    site.Stall(QStringLiteral("/stalled.png"), QByteArray(5000, 'p'), 1000);
    site.Hang(QStringLiteral("/silent.png"));
    site.Redirect(QStringLiteral("/to-file.png"), QStringLiteral("file:///etc/hostname"));
    QString deadAddress;
    {
        TestSite dead;
        deadAddress = dead.Url(QStringLiteral("/gone.png"));
    }
    const struct {
        const char* label;
        QString address;
    } cases[] = {
        {"404", site.Url(QStringLiteral("/missing.png"))},
        {"500", site.Url(QStringLiteral("/broken.png"))},
        {"dropped connection", site.Url(QStringLiteral("/dropped.png"))},
        {"stalls mid-body", site.Url(QStringLiteral("/stalled.png"))},
        {"never answers", site.Url(QStringLiteral("/silent.png"))},
        {"no server", deadAddress},
        {"redirect to a local file", site.Url(QStringLiteral("/to-file.png"))},
        {"local file", QStringLiteral("file:///etc/hostname")},
        {"not an address", QStringLiteral("no address at all")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        for (const bool targetExists : {false, true}) {
            SCOPED_TRACE(targetExists ? "target exists" : "no target");
            if (targetExists)
                WriteFile(Target(QStringLiteral("pic.png")), "old picture");
            const int before = fetchDone;
            QElapsedTimer clock;
            clock.start();
            Fetch(QStringLiteral("pic.png"), c.address);
            EXPECT_LT(clock.elapsed(), 3000) << "a dead or stalling server does not hang the program";
            EXPECT_EQ(fetchDone, before + 1);
            EXPECT_FALSE(fetcher.DownloadCompleted());
            if (targetExists) {
                EXPECT_EQ(ReadFile(Target(QStringLiteral("pic.png"))), "old picture")
                    << "the old file stays whole";
                EXPECT_EQ(Entries(), QStringList({"pic.png"}));
                QFile::remove(Target(QStringLiteral("pic.png")));
            } else {
                EXPECT_TRUE(Entries().isEmpty()) << Entries().join(' ').toStdString();
            }
        }
    }
    EXPECT_TRUE(prompt.Messages().isEmpty());
}

TEST_F(AsyncBitmapTest, RedirectsAreFollowed)
{
    const QByteArray picture = MakePicture("JPEG", 16, 16);
    site.Redirect(QStringLiteral("/r1.jpg"), QStringLiteral("/r2.jpg"), 301);
    // A server that closes its connection after a 307.
    testsupport::SiteResponse temporary;
    temporary.status = 307;
    temporary.headers = {{"Location", site.Url(QStringLiteral("/r3.jpg")).toUtf8()}};
    temporary.closeConnection = true;
    site.Serve(QStringLiteral("/r2.jpg"), temporary);
    site.Redirect(QStringLiteral("/r3.jpg"), QStringLiteral("r4.jpg"), 302);
    site.Redirect(QStringLiteral("/r4.jpg"), QStringLiteral("/real/picture.jpg"), 308);
    site.File(QStringLiteral("/real/picture.jpg"), picture, "image/jpeg");
    Fetch(QStringLiteral("followed.jpg"), site.Url(QStringLiteral("/r1.jpg")));
    EXPECT_EQ(ReadFile(Target(QStringLiteral("followed.jpg"))), picture);
    EXPECT_TRUE(fetcher.DownloadCompleted());
    EXPECT_EQ(fetchDone, 1);
    for (const char* path : {"/r1.jpg", "/r2.jpg", "/r3.jpg", "/r4.jpg", "/real/picture.jpg"})
        EXPECT_EQ(site.CountFor(QString::fromLatin1(path)), 1) << path;

    // A redirect loop ends after a bounded number of hops.
    site.Redirect(QStringLiteral("/loop-a.jpg"), QStringLiteral("/loop-b.jpg"));
    site.Redirect(QStringLiteral("/loop-b.jpg"), QStringLiteral("/loop-a.jpg"));
    Fetch(QStringLiteral("loop.jpg"), site.Url(QStringLiteral("/loop-a.jpg")));
    EXPECT_EQ(fetchDone, 2);
    EXPECT_FALSE(fetcher.DownloadCompleted());
    EXPECT_LE(site.CountFor(QStringLiteral("/loop-a.jpg")) + site.CountFor(QStringLiteral("/loop-b.jpg")),
              21);
    EXPECT_EQ(Entries(), QStringList({"followed.jpg"}));
}

TEST_F(AsyncBitmapTest, TheWindowStaysResponsiveWhileAPictureArrives)
{
    const QByteArray picture = MakePicture("PNG", 200, 200);
    site.Trickle(QStringLiteral("/slow.png"), picture, picture.size() / 8 + 1, 40, "image/png");
    int ticks = 0;
    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [&] { ++ticks; });
    clock.start(10);
    Fetch(QStringLiteral("slow.png"), site.Url(QStringLiteral("/slow.png")));
    EXPECT_GE(ticks, 10) << "timers ran during the fetch";
    EXPECT_EQ(ReadFile(Target(QStringLiteral("slow.png"))), picture);
}

TEST_F(AsyncBitmapTest, LargePicturesArriveWhole)
{
    QByteArray big(6 * 1024 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 7919) >> 3);
    site.File(QStringLiteral("/big.bin"), big, "image/jpeg");
    Fetch(QStringLiteral("big.jpg"), site.Url(QStringLiteral("/big.bin")));
    EXPECT_TRUE(ReadFile(Target(QStringLiteral("big.jpg"))) == big);
}

TEST_F(AsyncBitmapTest, BusyServersAreRetriedAfterRetryAfter)
{
    const QByteArray picture = MakePicture("GIF", 8, 8);
    testsupport::SiteResponse ok;
    ok.body = picture;
    ok.contentType = "image/gif";
    const QString httpDate = QDateTime::currentDateTimeUtc().addSecs(-5).toString(Qt::RFC2822Date);
    const struct {
        const char* label;
        int status;
        QByteArray retryAfter;
        int busyAnswers;
        int maxRetries;
        int expectedRequests;
        bool written;
    } cases[] = {
        {"503 once", 503, "0", 1, 3, 2, true},
        {"429 three times", 429, "0", 3, 3, 4, true},
        {"an HTTP date in the past", 503, httpDate.toLatin1(), 1, 3, 2, true},
        {"more often than the retries allow", 429, "0", 10, 2, 3, false},
        {"no Retry-After", 503, "", 1, 3, 1, false},
        {"unreadable Retry-After", 503, "soon", 1, 3, 1, false},
        {"retries turned off", 503, "0", 1, 0, 1, false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const QString path = QStringLiteral("/busy%1.gif").arg(index++);
        site.Throttle(path, c.status, c.retryAfter, c.busyAnswers, ok);
        fetcher.SetRetryPolicy(c.maxRetries, 1000);
        const int before = fetchDone;
        Fetch(QStringLiteral("busy.gif"), site.Url(path));
        EXPECT_EQ(site.CountFor(path), c.expectedRequests);
        EXPECT_EQ(fetchDone, before + 1);
        EXPECT_EQ(fetcher.DownloadCompleted(), c.written);
        EXPECT_EQ(QFile::exists(Target(QStringLiteral("busy.gif"))), c.written);
        QFile::remove(Target(QStringLiteral("busy.gif")));
    }
}

TEST_F(AsyncBitmapTest, RetryAfterIsWaitedForUpToTheCap)
{
    testsupport::SiteResponse ok;
    ok.body = MakePicture("PNG", 4, 4);
    site.Throttle(QStringLiteral("/wait.png"), 503, "1", 1, ok);
    site.Throttle(QStringLiteral("/long.png"), 429, "3600", 1, ok);
    fetcher.SetRetryPolicy(3, 300);
    QElapsedTimer clock;
    clock.start();
    Fetch(QStringLiteral("long.png"), site.Url(QStringLiteral("/long.png")));
    EXPECT_TRUE(fetcher.DownloadCompleted());
    EXPECT_GE(clock.elapsed(), 280);
    EXPECT_LT(clock.elapsed(), 2000) << "an hour's Retry-After is cut to the cap";

    fetcher.SetRetryPolicy(3, 5000);
    clock.restart();
    Fetch(QStringLiteral("wait.png"), site.Url(QStringLiteral("/wait.png")));
    EXPECT_TRUE(fetcher.DownloadCompleted());
    EXPECT_GE(clock.elapsed(), 950) << "Retry-After: 1 waits a second";
}

namespace {

// A disk that runs full at a chosen step: the real temporary file is made
// and written, then the volume reports that it has no room left.
class FullDiskWriter final : public PictureWriter {
public:
    enum class At { Open, Write, Commit };
    explicit FullDiskWriter(At at) : m_At(at) {}
    Result Open(const QString& target) override
    {
        const Result result = PictureWriter::Open(target);
        return m_At == At::Open ? (PictureWriter::Discard(), Result::DiskFull) : result;
    }
    Result Write(const QByteArray& bytes) override
    {
        PictureWriter::Write(bytes.left(bytes.size() / 2));
        return m_At == At::Write ? Result::DiskFull : PictureWriter::Write(bytes.mid(bytes.size() / 2));
    }
    Result Commit() override { return m_At == At::Commit ? Result::DiskFull : PictureWriter::Commit(); }

private:
    At m_At;
};

class FullDiskFetcher final : public AsyncBitmap {
public:
    FullDiskWriter::At at = FullDiskWriter::At::Write;

protected:
    std::unique_ptr<PictureWriter> CreateWriter() override { return std::make_unique<FullDiskWriter>(at); }
};

} // namespace

TEST_F(AsyncBitmapTest, AFullDiskAsksWhetherToQuit)
{
    site.File(QStringLiteral("/p.png"), MakePicture("PNG", 64, 64), "image/png");
    FullDiskFetcher full;
    int done = 0;
    int quits = 0;
    QObject::connect(&full, &AsyncBitmap::FetchDone, [&] { ++done; });
    full.SetExitHook([&] { ++quits; });
    const QString expectedText =
        QStringLiteral("Not enough space on C: for temp files\n"
                       "\n"
                       "-2147024882\n"
                       "Not enough storage is available to complete this operation.\n"
                       "\n"
                       "Would you like to quit?");
    const struct {
        const char* label;
        FullDiskWriter::At at;
        platform::PromptAnswer answer;
    } cases[] = {
        {"full while writing, No", FullDiskWriter::At::Write, platform::PromptAnswer::No},
        {"full on opening, No", FullDiskWriter::At::Open, platform::PromptAnswer::No},
        {"full on renaming, No", FullDiskWriter::At::Commit, platform::PromptAnswer::No},
        {"full while writing, Yes", FullDiskWriter::At::Write, platform::PromptAnswer::Yes},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        prompt.Clear();
        prompt.Script({c.answer});
        const int doneBefore = done;
        const int quitsBefore = quits;
        full.at = c.at;
        full.SetSaveToFileName(Target(QStringLiteral("p.png")));
        full.SetPictureFromURL(site.Url(QStringLiteral("/p.png")));
        ASSERT_EQ(prompt.Messages().size(), 1);
        EXPECT_EQ(prompt.Messages()[0].text, expectedText);
        EXPECT_EQ(prompt.Messages()[0].title, QStringLiteral("Low Disk Space"));
        EXPECT_EQ(prompt.Messages()[0].buttons, platform::PromptButtons::YesNo);
        EXPECT_FALSE(full.DownloadCompleted());
        EXPECT_TRUE(Entries().isEmpty()) << "no temporary file left: " << Entries().join(' ').toStdString();
        if (c.answer == platform::PromptAnswer::Yes) {
            EXPECT_EQ(quits, quitsBefore + 1) << "Yes ends the program";
            EXPECT_EQ(done, doneBefore);
        } else {
            EXPECT_EQ(quits, quitsBefore);
            EXPECT_EQ(done, doneBefore + 1) << "No goes on with FetchDone";
        }
    }
    EXPECT_EQ(AsyncBitmap::LowDiskErrorCode, -2147024882LL);
}

TEST_F(AsyncBitmapTest, APictureThatCannotBeWrittenIsGivenUpSilently)
{
    site.File(QStringLiteral("/p.png"), MakePicture("PNG", 4, 4), "image/png");
    QDir(folder.path()).mkdir(QStringLiteral("a-folder"));
    const struct {
        const char* label;
        QString target;
    } cases[] = {
        {"missing folder", Target(QStringLiteral("no/such/folder/p.png"))},
        {"target is a folder", Target(QStringLiteral("a-folder"))},
        {"empty target", QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        fetcher.SetSaveToFileName(c.target);
        fetcher.SetPictureFromURL(site.Url(QStringLiteral("/p.png")));
        EXPECT_EQ(fetchDone, 0);
        EXPECT_FALSE(fetcher.DownloadCompleted());
        // No question, but the outcome says why, and that it may mend.
        EXPECT_EQ(fetcher.LastOutcome().kind, FetchOutcome::Kind::Temporary);
        EXPECT_EQ(fetcher.LastOutcome().reason,
                  QStringLiteral("the picture could not be written into the target folder"));
    }
    EXPECT_EQ(Entries(), QStringList({"a-folder"}));
    EXPECT_TRUE(QDir(Target(QStringLiteral("a-folder"))).isEmpty());
    EXPECT_TRUE(prompt.Messages().isEmpty());
}

TEST_F(AsyncBitmapTest, OneFetchAtATime)
{
    const QByteArray first = MakePicture("PNG", 100, 100, Qt::blue);
    site.Trickle(QStringLiteral("/first.png"), first, first.size() / 4 + 1, 30, "image/png");
    site.File(QStringLiteral("/second.png"), MakePicture("PNG", 4, 4), "image/png");
    int doneDuringNested = -1;
    QTimer::singleShot(20, [&] {
        // A click served during the wait asks for another picture.
        fetcher.SetSaveToFileName(Target(QStringLiteral("second.png")));
        fetcher.SetPictureFromURL(site.Url(QStringLiteral("/second.png")));
        doneDuringNested = fetchDone;
    });
    Fetch(QStringLiteral("first.png"), site.Url(QStringLiteral("/first.png")));
    EXPECT_EQ(doneDuringNested, 1) << "the nested request failed to start at once";
    EXPECT_EQ(site.CountFor(QStringLiteral("/second.png")), 0);
    EXPECT_EQ(ReadFile(Target(QStringLiteral("first.png"))), first)
        << "the running fetch keeps its own target";
    EXPECT_EQ(Entries(), QStringList({"first.png"}));
    EXPECT_EQ(fetchDone, 2);
    EXPECT_TRUE(fetcher.DownloadCompleted());
}

TEST_F(AsyncBitmapTest, CookiesOfTheBrowserAreSent)
{
    const QByteArray picture = MakePicture("JPEG", 10, 10);
    site.Page(QStringLiteral("/login.html"), "<title>in</title>", {{"Set-Cookie", "member=yes; Path=/"}});
    site.Handle(QStringLiteral("/private.jpg"), [picture](const testsupport::SiteRequest& request) {
        testsupport::SiteResponse response;
        if (request.Header("Cookie") != "member=yes") {
            response.status = 403;
            return response;
        }
        response.body = picture;
        response.contentType = "image/jpeg";
        return response;
    });
    StaticBrowserHost browser;
    int loaded = 0;
    QObject::connect(&browser, &BrowserHost::DocumentComplete, [&] { ++loaded; });
    {
        AsyncBitmap stranger;
        stranger.SetSaveToFileName(Target(QStringLiteral("private.jpg")));
        stranger.SetPictureFromURL(site.Url(QStringLiteral("/private.jpg")));
        EXPECT_FALSE(QFile::exists(Target(QStringLiteral("private.jpg")))) << "no cookie, no picture";
    }
    browser.Navigate(site.Url(QStringLiteral("/login.html")));
    ASSERT_TRUE(crawltest::WaitUntil([&] { return loaded == 1; }));
    {
        AsyncBitmap shared;
        shared.SetCookieJar(browser.CookieJar());
        shared.SetUserAgent(browser.UserAgent());
        shared.SetSaveToFileName(Target(QStringLiteral("private.jpg")));
        shared.SetPictureFromURL(site.Url(QStringLiteral("/private.jpg")));
        EXPECT_EQ(ReadFile(Target(QStringLiteral("private.jpg"))), picture);
    }
    // The jar stays the browser's after the fetcher is gone.
    QPointer<QNetworkCookieJar> jar(browser.CookieJar());
    ASSERT_FALSE(jar.isNull());
    EXPECT_EQ(jar->cookiesForUrl(QUrl(site.Url(QStringLiteral("/")))).size(), 1);
}

TEST_F(AsyncBitmapTest, AFetcherDestroyedMidFetchLeavesNothingBehind)
{
    const QByteArray picture = MakePicture("PNG", 100, 100);
    site.Trickle(QStringLiteral("/slow.png"), picture, picture.size() / 10 + 1, 30, "image/png");
    auto* doomed = new AsyncBitmap;
    QPointer<AsyncBitmap> watch(doomed);
    QTimer::singleShot(60, doomed, [doomed] { delete doomed; });
    doomed->SetSaveToFileName(Target(QStringLiteral("slow.png")));
    doomed->SetPictureFromURL(site.Url(QStringLiteral("/slow.png")));
    EXPECT_TRUE(watch.isNull());
    EXPECT_TRUE(Entries().isEmpty()) << Entries().join(' ').toStdString();
}

TEST_F(AsyncBitmapTest, PicturesOfOneServerShareOneConnection)
{
    for (int i = 0; i < 6; ++i)
        site.File(QStringLiteral("/many/%1.jpg").arg(i), MakePicture("JPEG", 8 + i, 8), "image/jpeg");
    site.Status(QStringLiteral("/many/missing.jpg"), 404, "<html>Not Found</html>");
    for (int i = 0; i < 6; ++i) {
        Fetch(QStringLiteral("%1.jpg").arg(i), site.Url(QStringLiteral("/many/%1.jpg").arg(i)));
        EXPECT_TRUE(fetcher.DownloadCompleted()) << i;
        // An error answer between pictures is read past; the connection stays.
        Fetch(QStringLiteral("missing.jpg"), site.Url(QStringLiteral("/many/missing.jpg")));
    }
    EXPECT_EQ(site.Connections(), 1);
    EXPECT_EQ(Entries().size(), 6);
}

TEST_F(AsyncBitmapTest, ARedirectSettingACookieLeadsToThePicture)
{
    const QByteArray picture = MakePicture("PNG", 12, 12);
    testsupport::SiteResponse gate;
    gate.status = 302;
    gate.headers = {{"Set-Cookie", "pass=granted; Path=/"}, {"Location", "/members/picture.png"}};
    site.Serve(QStringLiteral("/gate.png"), gate);
    site.Handle(QStringLiteral("/members/picture.png"), [picture](const testsupport::SiteRequest& request) {
        testsupport::SiteResponse response;
        if (request.Header("Cookie") != "pass=granted") {
            response.status = 403;
            return response;
        }
        response.body = picture;
        response.contentType = "image/png";
        response.framing = testsupport::SiteResponse::Framing::Chunked;
        response.chunkSize = 100;
        return response;
    });
    // Without a jar the cookie is lost on the way and the picture refused.
    Fetch(QStringLiteral("refused.png"), site.Url(QStringLiteral("/gate.png")));
    EXPECT_FALSE(fetcher.DownloadCompleted());

    QNetworkCookieJar jar;
    fetcher.SetCookieJar(&jar);
    Fetch(QStringLiteral("granted.png"), site.Url(QStringLiteral("/gate.png")));
    EXPECT_TRUE(fetcher.DownloadCompleted());
    EXPECT_EQ(ReadFile(Target(QStringLiteral("granted.png"))), picture);
    EXPECT_EQ(jar.cookiesForUrl(QUrl(site.Url(QStringLiteral("/")))).size(), 1);
    EXPECT_EQ(Entries(), QStringList({"granted.png"}));
    EXPECT_FALSE(site.RequestsFor(QStringLiteral("/gate.png")).value(0).HasHeader("Referer"));
}

// A picture that comes slower than the pace floor is given up, however
// steadily its bytes arrive; one that keeps a fair pace arrives whole.
TEST_F(AsyncBitmapTest, PicturesSlowerThanTheFloorAreGivenUp)
{
    const QByteArray picture = MakePicture("PNG", 64, 64);
    // 4 bytes every 10 ms: 400 bytes a second, never silent.
    site.Trickle(QStringLiteral("/slow.png"), picture + QByteArray(20000, '\0'), 4, 10, "image/png");
    site.Trickle(QStringLiteral("/steady.png"), picture, 4096, 10, "image/png");
    fetcher.SetRateFloor(2000, 200);
    int before = fetchDone;
    Fetch(QStringLiteral("slow.png"), site.Url(QStringLiteral("/slow.png")));
    EXPECT_EQ(fetchDone, before + 1);
    EXPECT_FALSE(fetcher.DownloadCompleted());
    EXPECT_TRUE(Entries().isEmpty()) << "nothing left of the given-up picture";

    before = fetchDone;
    Fetch(QStringLiteral("steady.png"), site.Url(QStringLiteral("/steady.png")));
    EXPECT_EQ(fetchDone, before + 1);
    EXPECT_TRUE(fetcher.DownloadCompleted());
    EXPECT_EQ(ReadFile(Target(QStringLiteral("steady.png"))), picture);
}

// A server that answers every picture with a Retry-After of days is waited
// for only within the budget of each picture and of the whole crawl.
TEST_F(AsyncBitmapTest, RetryAfterWaitsAreBoundedPerPictureAndInAll)
{
    testsupport::SiteResponse ok;
    ok.body = MakePicture("GIF", 4, 4);
    ok.contentType = "image/gif";
    for (int i = 0; i < 4; ++i)
        site.Throttle(QStringLiteral("/days%1.gif").arg(i), 429, "999999", 100, ok);
    // Each wait is cut to 100 ms; 250 ms per picture allow two; 500 ms in all allow five.
    fetcher.SetRetryPolicy(10, 100);
    fetcher.SetRetryBudget(250, 500);
    const int expectedRequests[] = {3, 3, 2, 1};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const QString path = QStringLiteral("/days%1.gif").arg(i);
        const int before = fetchDone;
        Fetch(QStringLiteral("days.gif"), site.Url(path));
        EXPECT_EQ(fetchDone, before + 1);
        EXPECT_FALSE(fetcher.DownloadCompleted());
        EXPECT_EQ(site.CountFor(path), expectedRequests[i]);
    }
    EXPECT_EQ(fetcher.RetryWaited(), 500);

    // A new crawl has its budget whole again.
    fetcher.ResetRetryBudget();
    site.Throttle(QStringLiteral("/later.gif"), 503, "999999", 1, ok);
    Fetch(QStringLiteral("later.gif"), site.Url(QStringLiteral("/later.gif")));
    EXPECT_TRUE(fetcher.DownloadCompleted());
    EXPECT_EQ(site.CountFor(QStringLiteral("/later.gif")), 2);
}

TEST_F(AsyncBitmapTest, ThePageAddressGoesAsRefererAsABrowserSendsIt)
{
    const struct {
        const char* label;
        const char* page;
        const char* picture;
        const char* referer; // empty: none is sent
    } cases[] = {
        {"http page, http picture", "http://site.test/gallery/1.html", "http://pics.test/a.png",
         "http://site.test/gallery/1.html"},
        {"https page, https picture", "https://site.test/g.html?p=2", "https://pics.test/a.png",
         "https://site.test/g.html?p=2"},
        {"http page, https picture", "http://site.test/g.html", "https://pics.test/a.png",
         "http://site.test/g.html"},
        {"https page, http picture: never sent over plain http", "https://site.test/g.html",
         "http://pics.test/a.png", ""},
        {"fragment and user name left out", "http://me:secret@site.test/g.html#photo-3",
         "http://pics.test/a.png", "http://site.test/g.html"},
        {"no page", "", "http://pics.test/a.png", ""},
        {"a page that is no web address", "file:///home/me/page.html", "http://pics.test/a.png", ""},
        {"a page without a host", "http:///g.html", "http://pics.test/a.png", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(AsyncBitmap::RefererValue(QLatin1String(c.page), QUrl(QLatin1String(c.picture))),
                  QByteArray(c.referer));
    }

    // On the wire: each request, redirects included, names the page; a
    // request after the page was cleared names none.
    const QByteArray picture = MakePicture("PNG", 8, 8);
    site.Handle(QStringLiteral("/guarded.png"), [&](const testsupport::SiteRequest& request) {
        testsupport::SiteResponse response;
        if (request.Header("Referer") != site.Url(QStringLiteral("/page.html")).toUtf8()) {
            response.status = 403;
            return response;
        }
        response.body = picture;
        response.contentType = "image/png";
        return response;
    });
    site.Redirect(QStringLiteral("/moved.png"), site.Url(QStringLiteral("/guarded.png")));
    fetcher.SetReferer(site.Url(QStringLiteral("/page.html#top")));
    Fetch(QStringLiteral("one.png"), site.Url(QStringLiteral("/moved.png")));
    EXPECT_EQ(ReadFile(Target(QStringLiteral("one.png"))), picture);
    ASSERT_EQ(site.RequestsFor(QStringLiteral("/moved.png")).size(), 1);
    EXPECT_EQ(site.RequestsFor(QStringLiteral("/moved.png"))[0].Header("Referer"),
              site.Url(QStringLiteral("/page.html")).toUtf8());
    fetcher.SetReferer(QString());
    Fetch(QStringLiteral("two.png"), site.Url(QStringLiteral("/guarded.png")));
    EXPECT_FALSE(QFile::exists(Target(QStringLiteral("two.png")))) << "refused without the page";
    EXPECT_FALSE(site.RequestsFor(QStringLiteral("/guarded.png")).last().HasHeader("Referer"));
}

// Every failure says why in the user's words, and whether trying again
// later may bring the picture.
TEST_F(AsyncBitmapTest, EachFailureSaysWhyAndWhetherItMayMend)
{
    fetcher.SetTimeout(300);
    site.Status(QStringLiteral("/missing.png"), 404);
    site.Status(QStringLiteral("/gone.png"), 410);
    site.Status(QStringLiteral("/broken.png"), 500);
    site.Throttle(QStringLiteral("/busy.png"), 503, "0", 10, SiteResponse{});
    site.Drop(QStringLiteral("/dropped.png"));
    site.Hang(QStringLiteral("/silent.png"));
    site.Page(QStringLiteral("/page.png"), "<!DOCTYPE html><html><body>hotlinking</body></html>");
    site.File(QStringLiteral("/empty.png"), QByteArray(), "image/png");
    site.File(QStringLiteral("/text.png"), "Access denied", "text/plain");
    site.File(QStringLiteral("/bad.gz.png"), "not gzip at all", "image/png", {{"Content-Encoding", "gzip"}});
    QString deadAddress;
    {
        TestSite dead;
        deadAddress = dead.Url(QStringLiteral("/gone.png"));
    }
    using Kind = FetchOutcome::Kind;
    const struct {
        QString address;
        Kind kind;
        const char* reason;
    } cases[] = {
        {site.Url(QStringLiteral("/missing.png")), Kind::Permanent, "HTTP 404"},
        {site.Url(QStringLiteral("/gone.png")), Kind::Permanent, "HTTP 410"},
        {site.Url(QStringLiteral("/broken.png")), Kind::Temporary, "HTTP 500"},
        {site.Url(QStringLiteral("/busy.png")), Kind::Temporary, "HTTP 503"},
        {site.Url(QStringLiteral("/dropped.png")), Kind::Temporary, "the server closed the connection"},
        {site.Url(QStringLiteral("/silent.png")), Kind::Temporary, "the server did not answer in time"},
        {deadAddress, Kind::Temporary, "the server refused the connection"},
        {site.Url(QStringLiteral("/page.png")), Kind::Permanent, "not a picture: the server sent a web page"},
        {site.Url(QStringLiteral("/empty.png")), Kind::Permanent, "not a picture: the server sent nothing"},
        {site.Url(QStringLiteral("/text.png")), Kind::Permanent, "not a picture: the server sent text"},
        {site.Url(QStringLiteral("/bad.gz.png")), Kind::Temporary,
         "the compressed picture could not be unpacked"},
        {QStringLiteral("file:///etc/hostname"), Kind::Permanent, "not a web address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address.toStdString());
        Fetch(QStringLiteral("pic.png"), c.address);
        EXPECT_FALSE(fetcher.DownloadCompleted());
        EXPECT_EQ(fetcher.LastOutcome().kind, c.kind);
        EXPECT_EQ(fetcher.LastOutcome().reason, QLatin1String(c.reason));
        EXPECT_TRUE(Entries().isEmpty()) << Entries().join(' ').toStdString();
    }
    site.File(QStringLiteral("/fine.png"), MakePicture("PNG", 4, 4), "image/png");
    Fetch(QStringLiteral("pic.png"), site.Url(QStringLiteral("/fine.png")));
    EXPECT_TRUE(fetcher.DownloadCompleted());
    EXPECT_FALSE(fetcher.LastOutcome().Failed());

    // A secure server whose certificate is not trusted.
    QTemporaryDir certificates;
    const testsupport::TestCertificate certificate = testsupport::MakeTestCertificate(
        certificates.path(), QStringLiteral("local"), QStringLiteral("localhost"),
        QStringLiteral("IP:127.0.0.1,DNS:localhost"));
    ASSERT_TRUE(certificate.IsValid()) << certificate.error.toStdString();
    TestSite secure(certificate.certificate, certificate.key);
    secure.File(QStringLiteral("/s.png"), MakePicture("PNG", 4, 4), "image/png");
    Fetch(QStringLiteral("secure.png"), secure.Url(QStringLiteral("/s.png")));
    EXPECT_EQ(fetcher.LastOutcome().kind, Kind::Temporary);
    EXPECT_EQ(fetcher.LastOutcome().reason, QStringLiteral("the certificate is self-signed, and untrusted"));
    {
        // Trusted, but for another name than the address's.
        testsupport::ScopedTrust trust(certificate.certificate);
        QString other = secure.Url(QStringLiteral("/s.png"));
        other.replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
        Fetch(QStringLiteral("secure.png"), other);
        EXPECT_TRUE(fetcher.DownloadCompleted()) << fetcher.LastOutcome().reason.toStdString();
    }
    const testsupport::TestCertificate wrongName =
        testsupport::MakeTestCertificate(certificates.path(), QStringLiteral("other"),
                                         QStringLiteral("other.test"), QStringLiteral("DNS:other.test"));
    ASSERT_TRUE(wrongName.IsValid()) << wrongName.error.toStdString();
    testsupport::ScopedTrust trust(wrongName.certificate);
    TestSite misnamed(wrongName.certificate, wrongName.key);
    misnamed.File(QStringLiteral("/s.png"), MakePicture("PNG", 4, 4), "image/png");
    Fetch(QStringLiteral("misnamed.png"), misnamed.Url(QStringLiteral("/s.png")));
    EXPECT_EQ(fetcher.LastOutcome().reason,
              QStringLiteral("the host name did not match any of the valid hosts for this certificate"));
}

// The fetcher hashes a picture's bytes as they arrive: the digest of what
// was written, and only of that (not of redirect or error bodies), without
// reading the file again; none when nothing was written.
TEST_F(AsyncBitmapTest, ThePictureWrittenHasTheSha256OfItsBytes)
{
    QByteArray big(3 * 1024 * 1024 + 17, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 131) >> 7);
    const QByteArray small = MakePicture("PNG", 40, 30);
    SiteResponse chunked;
    chunked.contentType = "image/png";
    chunked.body = small;
    chunked.framing = SiteResponse::Framing::Chunked;
    chunked.chunkSize = 100;
    site.File(QStringLiteral("/small.png"), small, "image/png");
    site.File(QStringLiteral("/big.bin"), big, "application/octet-stream");
    site.Serve(QStringLiteral("/chunked.png"), chunked);
    site.Redirect(QStringLiteral("/moved.png"), site.Url(QStringLiteral("/small.png")));
    SiteResponse ok;
    ok.contentType = "image/png";
    ok.body = small;
    site.Throttle(QStringLiteral("/busy.png"), 503, "0", 1, ok);
    site.Status(QStringLiteral("/missing.png"), 404, "no such picture");
    const struct {
        const char* name;
        const char* path;
        QByteArray bytes; // empty: nothing written, no digest
    } cases[] = {
        {"a small picture", "/small.png", small},
        {"a picture in many pieces", "/big.bin", big},
        {"a chunked answer", "/chunked.png", small},
        {"after a redirect", "/moved.png", small},
        {"after a retry", "/busy.png", small},
        {"an error answer", "/missing.png", {}},
        {"a refused address", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A digest from before never stays over from the last fetch.
        Fetch(QStringLiteral("before.png"), site.Url(QStringLiteral("/small.png")));
        ASSERT_FALSE(fetcher.PictureSha256().isEmpty());
        const QString address =
            *c.path ? site.Url(QLatin1String(c.path)) : QStringLiteral("file:///etc/passwd");
        Fetch(QStringLiteral("picture"), address);
        if (c.bytes.isEmpty()) {
            EXPECT_FALSE(fetcher.DownloadCompleted());
            EXPECT_TRUE(fetcher.PictureSha256().isEmpty());
        } else {
            ASSERT_TRUE(fetcher.DownloadCompleted());
            EXPECT_EQ(ReadFile(Target(QStringLiteral("picture"))), c.bytes);
            EXPECT_EQ(fetcher.PictureSha256(), QCryptographicHash::hash(c.bytes, QCryptographicHash::Sha256));
        }
        QFile::remove(Target(QStringLiteral("picture")));
    }

    // Bytes loaded already (a picture opened as a page) are hashed as they are written.
    fetcher.SetSaveToFileName(Target(QStringLiteral("loaded.png")));
    ASSERT_TRUE(fetcher.WriteLoaded(small, "image/png"));
    EXPECT_EQ(fetcher.PictureSha256(), QCryptographicHash::hash(small, QCryptographicHash::Sha256));
    EXPECT_FALSE(fetcher.WriteLoaded("<html></html>", "text/html"));
    EXPECT_TRUE(fetcher.PictureSha256().isEmpty());
}
