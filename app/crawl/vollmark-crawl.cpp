// vollmark-crawl: one whole crawl without a window. Loads the settings, the
// visited links and the image tree as the main program does at start-up,
// crawls every checked parse page with the static browser host (or, with
// --browser, the embedded browser offscreen), then saves the tree list, the
// visited links and the settings as the program's exit does. Progress goes
// to standard output: one line that redraws itself on a terminal, plain lines
// otherwise; questions take their default answer (OK, No, Cancel) and are
// printed.
//
// One program writes a collection at a time: while Vollmark's window owns
// the target folder, the crawl is handed to the window and its progress
// shown here; while another crawl writes it, the run ends at once having
// written nothing. SIGTERM and SIGINT stop the crawl as Stop does; what was
// crawled is saved.
#include "app/crawl/CrawlHandover.h"
#include "app/crawl/CrawlSession.h"
#include "app/crawl/browser/StaticBrowserHost.h"
#include "app/settings/RegistrySettings.h"
#include "platform/Prompt.h"
#include "platform/SingleInstance.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLocalSocket>
#include <QLocale>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <utility>

// The embedded browser is built into a program of its own,
// vollmark-crawl-browser beside this one, which `--browser` runs in this
// program's place: a crawl without it never loads the web engine's
// libraries, which would take more memory than the whole crawl.
#ifdef VOLLMARK_CRAWL_BROWSER
#include "app/crawl/browser/webengine/WebEngineBrowserHost.h"

#include <QGuiApplication>
#endif

using library::TreeListFile;
using linkhistory::OldLinks;

namespace {

const char* const kUsage =
    "Usage: vollmark-crawl [--browser] [--progress=auto|line|plain]\n"
    "\n"
    "Crawls every checked parse page of Vollmark's settings once, as the Start button "
    "does,\n"
    "and saves the pictures, the tree list and the visited links where Vollmark keeps "
    "them.\n"
    "\n"
    "  --browser        load pages in the embedded browser (offscreen), for sites that\n"
    "                   build their pages with scripts; slower\n"
    "  --progress=MODE  auto (the default): one self-redrawing line on a terminal,\n"
    "                   plain lines otherwise; line or plain choose one\n"
    "  -h, --help       show this text\n"
    "  -v, --version    show the version\n"
    "\n"
    "Every page that did not load and every picture that was not written is listed\n"
    "on a line of its own: \"Failed\", its address and the reason.\n"
    "\n"
    "While Vollmark runs with the same target folder, the crawl runs in its window and\n"
    "its progress is shown here. SIGTERM or SIGINT (Ctrl+C) stops the crawl as Stop\n"
    "does; what was crawled is saved.\n"
    "\n"
    "Exit status: 0 everything was done, 1 the results could not all be saved,\n"
    "2 nothing could be crawled (no parse page loaded), 3 some pages or pictures\n"
    "failed, 4 the collection is in use (another vollmark-crawl writes it, or\n"
    "Vollmark is crawling it already or cannot be reached); nothing was written.\n";

// The collection is written by another program; this run wrote nothing.
constexpr int kCollectionBusy = 4;

void Print(const QString& text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

int Fail(const QString& text, int status = 2)
{
    std::fprintf(stderr, "vollmark-crawl: %s\n", text.toLocal8Bit().constData());
    return status;
}

// SIGTERM and SIGINT reach the event loop through a pipe: the handler only
// writes a byte, the loop reads it and stops the crawl.
int g_StopPipe[2] = {-1, -1};
volatile sig_atomic_t g_StopSignal = 0;

extern "C" void OnStopSignal(int signal)
{
    g_StopSignal = signal;
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_StopPipe[1], &byte, 1);
    errno = saved;
}

// From now on the two signals run `stop` (once per signal) instead of
// ending the process.
std::unique_ptr<QSocketNotifier> CatchStopSignals(std::function<void()> stop)
{
    if (::pipe2(g_StopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return nullptr;
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    auto notifier = std::make_unique<QSocketNotifier>(g_StopPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated, notifier.get(), [stop = std::move(stop)] {
        char bytes[16];
        while (::read(g_StopPipe[0], bytes, sizeof bytes) > 0) {
        }
        stop();
    });
    return notifier;
}

QString SignalName()
{
    return g_StopSignal == SIGINT ? QStringLiteral("SIGINT") : QStringLiteral("SIGTERM");
}

// What the run has done so far, shown as one line that redraws itself (on a
// terminal) or as a plain line per event (in a log).
class Progress {
public:
    explicit Progress(bool line) : m_Line(line) { m_Clock.start(); }

    void Page(const QString& address)
    {
        ++m_Pages;
        Event(QStringLiteral("Page ") + address);
    }
    void Picture(qint64 bytes)
    {
        ++m_Pictures;
        m_Bytes += bytes;
        m_LastBytes = bytes;
        Redraw();
    }
    // The picture just counted was too small to keep ("Skip Pictures
    // Smaller Than..."): it counts as skipped instead.
    void Skipped()
    {
        if (m_Pictures > 0) {
            --m_Pictures;
            m_Bytes -= std::exchange(m_LastBytes, 0);
        }
        ++m_Skipped;
        Redraw();
    }
    void Status(const QString& text)
    {
        if (text == m_Status)
            return;
        m_Status = text;
        Event(text);
    }
    void Downloading(const QString& name)
    {
        if (!m_Line && !name.isEmpty())
            Print(QStringLiteral("Picture ") + name);
    }
    // A page or picture that failed: a line of its own, also on a terminal.
    void Failed(const QString& address, const QString& reason)
    {
        ++m_Failed;
        const QString text = QStringLiteral("Failed %1: %2").arg(address, reason);
        if (m_Line && m_Drawn) {
            std::printf("\r\x1b[K%s\n", text.toLocal8Bit().constData());
            std::fflush(stdout);
            m_Drawn = false;
            Redraw(true);
        } else {
            Print(text);
        }
    }
    int FailedCount() const { return m_Failed; }
    void SetQueue(qsizetype queued) { m_Queued = queued; }
    // Ends the line so that what follows starts on a line of its own.
    void Finish()
    {
        if (m_Line && m_Drawn) {
            Redraw(true);
            std::printf("\n");
            std::fflush(stdout);
        }
    }

    QString Line() const
    {
        const double seconds = std::max<qint64>(m_Clock.elapsed(), 1) / 1000.0;
        QString text =
            QStringLiteral("%1 pages, %2 queued, %3 pictures, %4, %5 pages/s")
                .arg(m_Pages)
                .arg(m_Queued)
                .arg(m_Pictures)
                .arg(QLocale::c().formattedDataSize(m_Bytes, 1, QLocale::DataSizeTraditionalFormat))
                .arg(m_Pages / seconds, 0, 'f', 1);
        if (m_Skipped > 0)
            text += QStringLiteral(", %1 skipped as small").arg(m_Skipped);
        if (m_Failed > 0)
            text += QStringLiteral(", %1 failed").arg(m_Failed);
        return text;
    }

private:
    void Event(const QString& text)
    {
        if (m_Line)
            Redraw();
        else
            Print(text);
    }
    // At most ten redraws a second; the last state is always drawn at the end.
    void Redraw(bool force = false)
    {
        if (!m_Line || (!force && m_Drawn && m_LastDraw.isValid() && m_LastDraw.elapsed() < 100))
            return;
        m_LastDraw.start();
        m_Drawn = true;
        QString text = Line();
        if (!m_Status.isEmpty())
            text += QStringLiteral(" - ") + m_Status;
        // Carriage return, the line, then clear what a longer line left.
        std::printf("\r%s\x1b[K", text.toLocal8Bit().constData());
        std::fflush(stdout);
    }

    bool m_Line = false;
    bool m_Drawn = false;
    QElapsedTimer m_Clock;
    QElapsedTimer m_LastDraw;
    int m_Pages = 0;
    int m_Pictures = 0;
    int m_Failed = 0;
    int m_Skipped = 0;
    qint64 m_Bytes = 0;
    qint64 m_LastBytes = 0;
    qsizetype m_Queued = 0;
    QString m_Status;
};

// The collection is written by another program. Where that is Vollmark's
// window, it is asked to run the crawl, whose progress is shown here and
// whose status is this run's; otherwise the run ends having written nothing.
int HandOver(const QString& folder, bool withBrowser, Progress& progress, std::function<void()>& stop)
{
    const QString busy =
        QStringLiteral("the collection in %1 is being written by another program (another vollmark-crawl, "
                       "or Vollmark that cannot be reached); nothing was written. Try again once it has "
                       "finished.")
            .arg(folder);
    const platform::SingleInstanceLock window(QStringLiteral("Vollmark"));
    const std::unique_ptr<QLocalSocket> peer = window.Connect();
    if (!peer)
        return Fail(busy, kCollectionBusy);
    crawl::CrawlHandoverClient client(peer.get(), {withBrowser, folder});
    int status = 1;
    QEventLoop loop;
    QObject::connect(&client, &crawl::CrawlHandoverClient::Refused, &loop,
                     [&](const QByteArray& word, const QString& text) {
                         if (word == "nothing")
                             status = Fail(text);
                         else if (word == "busy")
                             status = Fail(text + QStringLiteral(" (%1); nothing was written. Try again once "
                                                                 "it has finished.")
                                                      .arg(folder),
                                           kCollectionBusy);
                         else
                             status = Fail(busy, kCollectionBusy);
                         loop.quit();
                     });
    QObject::connect(&client, &crawl::CrawlHandoverClient::Started, &loop, [] {
        Print(QStringLiteral("Vollmark owns this collection: the crawl runs in its window"));
    });
    QObject::connect(&client, &crawl::CrawlHandoverClient::Page, &loop,
                     [&](const QString& address, qsizetype queued) {
                         progress.SetQueue(queued);
                         progress.Page(address);
                     });
    QObject::connect(&client, &crawl::CrawlHandoverClient::Status, &loop,
                     [&](const QString& text, qsizetype queued) {
                         progress.SetQueue(queued);
                         progress.Status(text);
                     });
    QObject::connect(&client, &crawl::CrawlHandoverClient::Downloading, &loop,
                     [&](const QString& name) { progress.Downloading(name); });
    QObject::connect(&client, &crawl::CrawlHandoverClient::Picture, &loop,
                     [&](qint64 bytes) { progress.Picture(bytes); });
    QObject::connect(&client, &crawl::CrawlHandoverClient::Skipped, &loop, [&] { progress.Skipped(); });
    QObject::connect(
        &client, &crawl::CrawlHandoverClient::Failed, &loop,
        [&](const QString& address, const QString& reason) { progress.Failed(address, reason); });
    QObject::connect(&client, &crawl::CrawlHandoverClient::Finished, &loop,
                     [&](int result, int pictures, int links, const QString& notSaved) {
                         progress.Finish();
                         Print(QStringLiteral("Finished: %1 pictures in the tree, %2 visited links; %3")
                                   .arg(pictures)
                                   .arg(links)
                                   .arg(progress.Line()));
                         if (!notSaved.isEmpty())
                             Fail(QStringLiteral("the results could not all be saved: ") + notSaved);
                         status = result;
                         loop.quit();
                     });
    QObject::connect(&client, &crawl::CrawlHandoverClient::Lost, &loop, [&] {
        progress.Finish();
        status = Fail(QStringLiteral("Vollmark ended before the crawl did; what it saved is kept"), 1);
        loop.quit();
    });
    stop = [&client, &progress] {
        progress.Status(QStringLiteral("Stopping (%1): Vollmark saves what was crawled").arg(SignalName()));
        client.Stop();
    };
    loop.exec();
    stop = {};
    return status;
}

bool HasArgument(int argc, char** argv, const char* name)
{
    for (int i = 1; i < argc; ++i)
        if (qstrcmp(argv[i], name) == 0)
            return true;
    return false;
}

#ifndef VOLLMARK_CRAWL_BROWSER
// Runs vollmark-crawl-browser from this program's folder with the same
// arguments; returns only when it cannot be started.
int RunWithBrowser(char** argv)
{
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string own = length > 0 ? std::string(self, size_t(length)) : std::string(argv[0]);
    const std::string program = own.substr(0, own.rfind('/') + 1) + "vollmark-crawl-browser";
    ::execv(program.c_str(), argv);
    std::fprintf(stderr, "vollmark-crawl: --browser needs %s: %s\n", program.c_str(), std::strerror(errno));
    return 2;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    // The embedded browser needs a graphical application; it draws offscreen
    // unless the caller chose a platform.
    const bool withBrowser = HasArgument(argc, argv, "--browser");
    std::unique_ptr<QCoreApplication> app;
#ifdef VOLLMARK_CRAWL_BROWSER
    if (withBrowser) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
#else
    if (withBrowser)
        return RunWithBrowser(argv);
#endif
    if (!app) {
        // Without a window the crawl needs no GLib main loop: Qt's own event
        // loop serves sockets and timers with fewer system calls (GLib wakes
        // its poll through an eventfd each time a socket notifier changes,
        // several times per picture).
        const bool userChose = !qEnvironmentVariableIsEmpty("QT_NO_GLIB");
        if (!userChose)
            qputenv("QT_NO_GLIB", "1");
        app = std::make_unique<QCoreApplication>(argc, argv);
        if (!userChose)
            qunsetenv("QT_NO_GLIB");
    }
    QCoreApplication::setApplicationName(QStringLiteral("vollmark-crawl"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VOLLMARK_VERSION));

    QCommandLineParser parser;
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QString());
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")}, QString());
    const QCommandLineOption browserOption(QStringLiteral("browser"), QString());
    const QCommandLineOption progressOption(QStringLiteral("progress"), QString(), QStringLiteral("mode"),
                                            QStringLiteral("auto"));
    parser.addOptions({help, version, browserOption, progressOption});
    const QString progressMode =
        parser.parse(QCoreApplication::arguments()) ? parser.value(progressOption) : QString();
    if (progressMode.isEmpty() || !parser.positionalArguments().isEmpty() ||
        !QStringList{QStringLiteral("auto"), QStringLiteral("line"), QStringLiteral("plain")}.contains(
            progressMode)) {
        const QString reason =
            parser.errorText().isEmpty() ? QStringLiteral("unexpected arguments") : parser.errorText();
        std::fprintf(stderr, "vollmark-crawl: %s\n\n%s", reason.toLocal8Bit().constData(), kUsage);
        return 2;
    }
    if (parser.isSet(help)) {
        std::printf("%s", kUsage);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("vollmark-crawl %s\n", VOLLMARK_VERSION);
        return 0;
    }

    // The parse pages and patterns live in the settings store: without it
    // there is nothing to crawl, and the store's own trouble is the reason.
    const QString problem = basRegistrySettings::DescribeStoreProblem();
    if (!problem.isEmpty())
        return Fail(QStringLiteral("the settings cannot be read, so there is nothing to crawl: ") + problem);

    // A stop signal from here on stops the crawl (or asks the window to);
    // one that comes before the crawl starts stops it at once.
    std::function<void()> stop;
    bool stopRequested = false;
    const std::unique_ptr<QSocketNotifier> stopSignals = CatchStopSignals([&] {
        stopRequested = true;
        if (stop)
            stop();
    });

    std::unique_ptr<crawl::BrowserHost> browser;
#ifdef VOLLMARK_CRAWL_BROWSER
    if (withBrowser)
        browser = std::make_unique<crawl::WebEngineBrowserHost>();
#endif
    if (!browser)
        browser = std::make_unique<crawl::StaticBrowserHost>();
    const bool line = progressMode == QLatin1String("line") ||
                      (progressMode == QLatin1String("auto") && ::isatty(STDOUT_FILENO));
    Progress progress(line);
    crawl::CrawlSession session(browser.get());
    if (!session.LoadAll()) {
        if (session.CollectionBusy())
            return HandOver(session.TargetFolder(), withBrowser, progress, stop);
        return Fail(QStringLiteral("the target folder %1 cannot be created").arg(session.TargetFolder()));
    }
    crawl::CrawlEngine& engine = *session.engine;
    bool anyChecked = false;
    for (int i = 0; i < engine.ParsePages().ListCount(); ++i)
        anyChecked = anyChecked || engine.ParsePages().Checked(i);
    if (!anyChecked)
        return Fail(QStringLiteral("no checked parse page in the settings; add one in Vollmark's Setup tab"));

    const auto status = [&](const QString& text) {
        progress.SetQueue(engine.colPendingPages.Count());
        progress.Status(text);
    };
    QObject::connect(&engine, &crawl::CrawlEngine::ProgramStatusChanged, status);
    QObject::connect(&engine, &crawl::CrawlEngine::URLChanged, [&](const QString& url) {
        progress.SetQueue(engine.colPendingPages.Count());
        progress.Page(url);
    });
    QObject::connect(&engine, &crawl::CrawlEngine::DownloadingChanged,
                     [&](const QString& name) { progress.Downloading(name); });
    QObject::connect(&session.bitmap, &crawl::AsyncBitmap::FetchDone, [&] {
        if (session.bitmap.DownloadCompleted())
            progress.Picture(session.bitmap.WrittenSize());
    });
    QObject::connect(&engine, &crawl::CrawlEngine::PictureSkipped, [&] { progress.Skipped(); });
    // Pages that loaded, against those that did not.
    int loaded = 0;
    QString firstFailure;
    QObject::connect(browser.get(), &crawl::BrowserHost::DocumentComplete, [&] {
        if (browser->Document()->loadFailure.isEmpty())
            ++loaded;
    });
    QObject::connect(&engine, &crawl::CrawlEngine::FetchFailed,
                     [&](const QString&, const QString& address, const QString& reason) {
                         if (firstFailure.isEmpty())
                             firstFailure = reason;
                         progress.Failed(address, reason);
                     });
    QObject::connect(&session.treeList, &TreeListFile::ProgressChanged,
                     [&](const QString& text, int) { status(text); });
    QObject::connect(&session.oldLinks, &OldLinks::ProgressChanged,
                     [&](const QString& text, int) { status(text); });

    QEventLoop loop;
    QObject::connect(&engine, &crawl::CrawlEngine::CrawlFinished, &loop, &QEventLoop::quit);
    // A crawl that stops or stalls (the Start buttons come back without the
    // end of the list) ends the run too; the check waits for the page cycle
    // that re-enables them on its way to the next load.
    QObject::connect(&engine, &crawl::CrawlEngine::ButtonsChanged, &loop, [&] {
        QTimer::singleShot(0, &loop, [&] {
            if (!engine.Crawling() && !browser->Busy())
                loop.quit();
        });
    });
    stop = [&] {
        if (!engine.Crawling())
            return;
        progress.Status(QStringLiteral("Stopping (%1): saving what was crawled").arg(SignalName()));
        engine.Stop();
    };
    engine.SetParseNum(0);
    if (!stopRequested)
        engine.Start();
    if (engine.Crawling())
        loop.exec();
    stop = {};
    // A list that cannot be written keeps its old contents; the run says
    // so and fails, it never reports a save that did not happen.
    QStringList errors;
    const bool saved = session.SaveAll(&errors);
    progress.SetQueue(engine.colPendingPages.Count());
    progress.Finish();
    Print(QStringLiteral("Finished: %1 pictures in the tree, %2 visited links; %3")
              .arg(session.tree.Count() - session.tree.Pages().size())
              .arg(session.oldLinks.OldList().Count())
              .arg(progress.Line()));
    if (!saved)
        std::fprintf(stderr, "vollmark-crawl: the results could not all be saved: %s\n",
                     errors.join(QStringLiteral("; ")).toLocal8Bit().constData());
    if (saved && loaded == 0 && progress.FailedCount() > 0)
        std::fprintf(stderr, "vollmark-crawl: nothing could be crawled: %s\n",
                     firstFailure.toLocal8Bit().constData());
    else if (saved && progress.FailedCount() > 0)
        std::fprintf(stderr,
                     "vollmark-crawl: %d pages or pictures failed; the next run tries those that may mend\n",
                     progress.FailedCount());
    return crawl::CrawlSession::RunStatus(saved, progress.FailedCount(), loaded);
}
