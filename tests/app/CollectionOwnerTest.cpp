// One writer per collection, with the built programs in processes of their
// own: the window owns its target folder while it runs, and the headless
// command started meanwhile hands its crawl to the window. Children inherit
// the private home and the offscreen platform of the test process; the site
// is served from here while the test waits.
#include "../crawl/TestPictures.h"
#include "RunProgram.h"
#include "TestEnvironment.h"
#include "TestSite.h"
#include "app/crawl/patterns/ListModel.h"
#include "app/settings/RegistrySettings.h"
#include "platform/CollectionLock.h"
#include "platform/SingleInstance.h"
#include "registry/FullRegistry.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

#include <functional>
#include <memory>

namespace {

const QString kProgram = QStringLiteral(VOLLMARK_PROGRAM);
const QString kCommand = QStringLiteral(VOLLMARK_CRAWL);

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

// A started program that is killed when the test ends, whatever happens.
struct Running {
    std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
    ~Running()
    {
        if (process->state() != QProcess::NotRunning) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    bool Finished(int ms)
    {
        return WaitFor([this] { return process->state() == QProcess::NotRunning; }, ms);
    }
};

QByteArray Read(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class CollectionOwnerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testsupport::UseFreshRegistry();
        m_Folder = testsupport::PrivateHome() + QStringLiteral("/collection/");
        QDir(m_Folder).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(m_Folder));
    }

    QString Url(const char* path) const { return m_Site.Url(QLatin1String(path)); }
    void Page(const char* path, const QStringList& links, const QStringList& pictures, const char* title)
    {
        QByteArray html = "<html><head><title>" + QByteArray(title) + "</title></head><body>";
        for (const QString& l : links)
            html += "<a href=\"" + l.toUtf8() + "\">x</a>";
        for (const QString& p : pictures) {
            html += "<img src=\"" + p.toUtf8() + "\">";
            m_Site.File(QLatin1Char('/') + p, "GIF89a-picture-" + p.toUtf8(), "image/gif");
        }
        m_Site.Page(QLatin1String(path), html + "</body></html>");
    }
    // The parse page `path` with `levels`, checked, and the target folder.
    void StoreSettings(const char* path, int levels, const basRegistrySettings::Options& options = {})
    {
        crawl::ListModel pages, add, excludeLinks, excludeImages;
        pages.AddItem(Url(path), levels, true);
        basRegistrySettings::SaveSettings(options, {&pages, &add, &excludeLinks, &excludeImages});
        basRegistrySettings::SaveTargetFolder(m_Folder);
    }
    // The window, once it owns the collection.
    void StartWindow(Running& window)
    {
        window.process->start(kProgram, {});
        ASSERT_TRUE(window.process->waitForStarted(5000));
        ASSERT_TRUE(WaitFor([this] { return platform::CollectionLock::IsHeld(m_Folder); }, 30000))
            << "the window never took its target folder";
    }
    // Asks the window to exit as the installer does, and waits for its end.
    void CloseWindow(Running& window)
    {
        FullRegistry::SetRegValue(FullRegistry::HKEY_CURRENT_USER,
                                  basRegistrySettings::SettingsRoot() + QStringLiteral("\\Settings"),
                                  QStringLiteral("CloseNow"), QStringLiteral("True"));
        ASSERT_TRUE(window.Finished(20000)) << "still running after the close request";
        EXPECT_EQ(window.process->exitCode(), 0);
    }
    QStringList PictureFiles() const
    {
        return QDir(m_Folder).entryList({QStringLiteral("*.gif")}, QDir::Files, QDir::Name);
    }

    testsupport::TestSite m_Site;
    QString m_Folder;
};

} // namespace

// The timer's crawl while the window is open (or in the tray) with an empty
// tree: the window crawls, the command shows its progress and ends with the
// crawl's status, and the window's exit keeps every picture in its tree
// list. A second command meanwhile finds the window busy and writes nothing.
TEST_F(CollectionOwnerTest, TheWindowCrawlsForTheCommandAndItsTreeKeepsEveryPicture)
{
    Page("/g.html", {"later.html"}, {"a.gif", "b.gif"}, "Gallery");
    Page("/later.html", {}, {"c.gif"}, "Later");
    m_Site.Hold(QStringLiteral("/later.html"));
    StoreSettings("/g.html", 1);

    Running window;
    StartWindow(window);
    Running command;
    command.process->start(kCommand, {QStringLiteral("--progress=plain")});
    ASSERT_TRUE(WaitFor([this] { return m_Site.HeldCount() == 1; }, 30000))
        << "the crawl never got to its link";
    EXPECT_EQ(command.process->state(), QProcess::Running);

    const testsupport::ProgramRun second = testsupport::RunProgram(kCommand, {}, 30000);
    EXPECT_EQ(second.code, 4) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains(QLatin1String("crawling this collection already")))
        << second.err.toStdString();
    EXPECT_FALSE(second.out.contains(QLatin1String("Page "))) << second.out.toStdString();

    m_Site.ReleaseHeld();
    ASSERT_TRUE(command.Finished(30000)) << "the handed crawl never ended";
    const QString out = QString::fromLocal8Bit(command.process->readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(command.process->readAllStandardError());
    EXPECT_EQ(command.process->exitCode(), 0) << err.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("the crawl runs in its window"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("Page ") + Url("/later.html"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("Picture c.gif"))) << out.toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("Finished: 3 pictures in the tree, 2 visited links")))
        << out.toStdString();
    EXPECT_EQ(window.process->state(), QProcess::Running);
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/a.gif")), 1);

    CloseWindow(window);
    EXPECT_EQ(PictureFiles(), (QStringList{"a.gif", "b.gif", "c.gif"}));
    const QByteArray tree = Read(m_Folder + QStringLiteral("TreeView.List"));
    for (const char* name : {"a.gif", "b.gif", "c.gif"})
        EXPECT_EQ(tree.count(QByteArray("        ") + name + "\r\n"), 1) << name << "\n"
                                                                         << tree.toStdString();
    const QByteArray old = Read(m_Folder + QStringLiteral("OldLinks.List"));
    EXPECT_EQ(old.count(Url("/g.html").toUtf8() + "\r\n"), 1) << old.toStdString();
    EXPECT_EQ(old.count(Url("/later.html").toUtf8() + "\r\n"), 1) << old.toStdString();
}

// A crawl handed to the window that meets a failure: the command lists it
// with its reason and ends with the status the command itself would give.
TEST_F(CollectionOwnerTest, AHandedCrawlTellsItsFailuresAndTheirStatus)
{
    Page("/g.html", {}, {"a.gif", "missing.gif"}, "Gallery");
    m_Site.Status(QStringLiteral("/missing.gif"), 404);
    StoreSettings("/g.html", 0);

    Running window;
    StartWindow(window);
    const testsupport::ProgramRun run =
        testsupport::RunProgram(kCommand, {QStringLiteral("--progress=plain")}, 30000);
    EXPECT_EQ(run.code, 3) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QLatin1String("the crawl runs in its window"))) << run.out.toStdString();
    EXPECT_TRUE(run.out.contains(QStringLiteral("Failed %1: HTTP 404\n").arg(Url("/missing.gif"))))
        << run.out.toStdString();
    CloseWindow(window);
    EXPECT_EQ(PictureFiles(), QStringList{"a.gif"});
}

// A handed crawl skips small pictures as the window's option says, and the
// command's summary counts them.
TEST_F(CollectionOwnerTest, AHandedCrawlCountsTheSmallPicturesItSkipped)
{
    m_Site.File(QStringLiteral("/spacer.gif"), crawltest::MakePicture("GIF", 1, 1), "image/gif");
    m_Site.File(QStringLiteral("/logo.gif"), crawltest::MakePicture("GIF", 300, 40), "image/gif");
    m_Site.File(QStringLiteral("/photo.gif"), crawltest::MakePicture("GIF", 640, 480), "image/gif");
    m_Site.Page(QStringLiteral("/g.html"),
                "<html><head><title>Gallery</title></head><body><img src=\"spacer.gif\">"
                "<img src=\"logo.gif\"><img src=\"photo.gif\"></body></html>");
    basRegistrySettings::Options options;
    options.skipSmallPictures = true;
    StoreSettings("/g.html", 0, options);

    Running window;
    StartWindow(window);
    const testsupport::ProgramRun run =
        testsupport::RunProgram(kCommand, {QStringLiteral("--progress=plain")}, 30000);
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(run.out.contains(QLatin1String("the crawl runs in its window"))) << run.out.toStdString();
    const QString summary = run.out.section(QLatin1Char('\n'), -2, -2);
    EXPECT_TRUE(
        summary.startsWith(QLatin1String("Finished: 1 pictures in the tree, 1 visited links; 1 pages, "
                                         "0 queued, 1 pictures,")))
        << summary.toStdString();
    EXPECT_TRUE(summary.endsWith(QLatin1String(", 2 skipped as small"))) << summary.toStdString();
    CloseWindow(window);
    EXPECT_EQ(PictureFiles(), QStringList{"photo.gif"});
}

// The window takes no crawl over for a folder it does not own: while
// another program writes that folder the command ends having written
// nothing; once the folder is free the command crawls there itself.
TEST_F(CollectionOwnerTest, TheWindowTakesNoCrawlForAFolderItDoesNotOwn)
{
    Page("/g.html", {}, {"a.gif"}, "Gallery");
    StoreSettings("/g.html", 0);
    Running window;
    StartWindow(window);
    // The command's settings name another folder from now on; the window
    // keeps the one it started with.
    const QString other = testsupport::PrivateHome() + QStringLiteral("/other-collection/");
    QDir(other).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(other));
    basRegistrySettings::SaveTargetFolder(other);
    auto writer = std::make_unique<platform::CollectionLock>();
    ASSERT_EQ(writer->Acquire(other), platform::CollectionLock::Result::Owned);

    testsupport::ProgramRun run = testsupport::RunProgram(kCommand, {}, 30000);
    EXPECT_EQ(run.code, 4) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String("being written by another program"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String("nothing was written")));
    EXPECT_EQ(QDir(other).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QLatin1String(platform::CollectionLock::kFileName)});
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/g.html")), 0);

    writer.reset();
    run = testsupport::RunProgram(kCommand, {}, 30000);
    EXPECT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains(QLatin1String("runs in its window"))) << run.out.toStdString();
    EXPECT_TRUE(QFile::exists(other + QStringLiteral("a.gif")));
    EXPECT_TRUE(PictureFiles().isEmpty());
    EXPECT_TRUE(platform::CollectionLock::IsHeld(m_Folder)) << "the window still owns its folder";
}

// The window's exit in the middle of a handed crawl (the user's File > Exit,
// the installer's close request) saves as always and tells the command how
// the crawl ended.
TEST_F(CollectionOwnerTest, TheWindowsExitEndsAHandedCrawlAndTellsTheCommand)
{
    Page("/g.html", {"later.html"}, {"a.gif", "b.gif"}, "Gallery");
    Page("/later.html", {}, {"c.gif"}, "Later");
    m_Site.Hold(QStringLiteral("/later.html"));
    StoreSettings("/g.html", 1);
    Running window;
    StartWindow(window);
    Running command;
    command.process->start(kCommand, {QStringLiteral("--progress=plain")});
    ASSERT_TRUE(WaitFor([this] { return m_Site.HeldCount() == 1; }, 30000));

    CloseWindow(window);
    ASSERT_TRUE(command.Finished(20000));
    const QString out = QString::fromLocal8Bit(command.process->readAllStandardOutput());
    EXPECT_EQ(command.process->exitCode(), 0) << command.process->readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QLatin1String("Finished: 2 pictures in the tree"))) << out.toStdString();
    const QByteArray tree = Read(m_Folder + QStringLiteral("TreeView.List"));
    EXPECT_TRUE(tree.contains("        a.gif\r\n")) << tree.toStdString();
    EXPECT_TRUE(tree.contains("        b.gif\r\n")) << tree.toStdString();
    EXPECT_FALSE(platform::CollectionLock::IsHeld(m_Folder));
    m_Site.ReleaseHeld();
}

// A stop signal to the command (the timer's service stopped) stops the
// crawl it handed over; the window saves and the command ends with the
// crawl's status, while the window runs on.
TEST_F(CollectionOwnerTest, AStopSignalToTheCommandStopsTheCrawlItHandedOver)
{
    Page("/g.html", {"later.html", "last.html"}, {"a.gif"}, "Gallery");
    Page("/later.html", {}, {"b.gif"}, "Later");
    Page("/last.html", {}, {"c.gif"}, "Last");
    m_Site.Hold(QStringLiteral("/later.html"));
    StoreSettings("/g.html", 1);
    Running window;
    StartWindow(window);
    Running command;
    command.process->start(kCommand, {QStringLiteral("--progress=plain")});
    ASSERT_TRUE(WaitFor([this] { return m_Site.HeldCount() == 1; }, 30000));

    ::kill(pid_t(command.process->processId()), SIGTERM);
    QByteArray out;
    ASSERT_TRUE(WaitFor(
        [&] {
            out += command.process->readAllStandardOutput();
            return out.contains("Stopping (SIGTERM)");
        },
        20000))
        << out.toStdString();
    m_Site.ReleaseHeld();
    ASSERT_TRUE(command.Finished(20000));
    out += command.process->readAllStandardOutput();
    EXPECT_EQ(command.process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(command.process->exitCode(), 0) << command.process->readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains("Finished: ")) << out.toStdString();
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/last.html")), 0) << "nothing after the stop";
    EXPECT_TRUE(Read(m_Folder + QStringLiteral("TreeView.List")).contains("        a.gif\r\n"))
        << "saved when the crawl stopped, before any exit";
    EXPECT_EQ(window.process->state(), QProcess::Running);
    CloseWindow(window);
}

// A window that starts while another program writes its collection asks the
// user and owns nothing meanwhile: a command that comes then is told at once
// that the collection is in use, instead of waiting on the user's answer.
TEST_F(CollectionOwnerTest, ACommandIsNotKeptWaitingWhileTheWindowWaitsForItsCollection)
{
    Page("/g.html", {}, {"a.gif"}, "Gallery");
    StoreSettings("/g.html", 0);
    platform::CollectionLock otherProgram;
    ASSERT_EQ(otherProgram.Acquire(m_Folder), platform::CollectionLock::Result::Owned);
    Running window;
    window.process->start(kProgram, {});
    ASSERT_TRUE(window.process->waitForStarted(5000));
    const QString socket = platform::SingleInstanceLock(QStringLiteral("Vollmark")).ServerName();
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(socket); }, 30000)) << "the window never listened";

    const testsupport::ProgramRun run = testsupport::RunProgram(kCommand, {}, 30000);
    EXPECT_EQ(run.code, 4) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QLatin1String("being written by another program"))) << run.err.toStdString();
    EXPECT_EQ(m_Site.CountFor(QStringLiteral("/g.html")), 0);
    EXPECT_EQ(window.process->state(), QProcess::Running) << "the window waits for the user's answer";
    EXPECT_FALSE(QFile::exists(m_Folder + QStringLiteral("TreeView.List")));
}
