// vollmark-crawl: one whole crawl without a window. Loads the settings, the
// visited links and the image tree as the main program does at start-up,
// crawls every checked parse page with the static browser host, then saves
// the tree list, the visited links and the settings as the program's exit
// does. Progress goes to standard output; questions take their default
// answer (OK, No, Cancel) and are printed.
#include "app/crawl/CrawlSession.h"
#include "app/crawl/browser/StaticBrowserHost.h"
#include "app/settings/RegistrySettings.h"
#include "platform/Prompt.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

namespace {
void Print(const QString& text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}
int Fail(const QString& text)
{
    std::fprintf(stderr, "vollmark-crawl: %s\n", text.toLocal8Bit().constData());
    return 2;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vollmark-crawl"));
    if (app.arguments().size() > 1) {
        std::fprintf(stderr,
                     "usage: vollmark-crawl   (settings come from the registry, as Vollmark keeps them)\n");
        return 2;
    }
    // The parse pages and patterns live in the settings store: without it
    // there is nothing to crawl, and the store's own trouble is the reason.
    const QString problem = basRegistrySettings::DescribeStoreProblem();
    if (!problem.isEmpty())
        return Fail(QStringLiteral("the settings cannot be read, so there is nothing to crawl: ") + problem);

    crawl::StaticBrowserHost browser;
    crawl::CrawlSession session(&browser);
    if (!session.LoadAll())
        return Fail(QStringLiteral("the target folder %1 cannot be created").arg(session.TargetFolder()));
    crawl::CrawlEngine& engine = *session.engine;
    bool anyChecked = false;
    for (int i = 0; i < engine.ParsePages().ListCount(); ++i)
        anyChecked = anyChecked || engine.ParsePages().Checked(i);
    if (!anyChecked)
        return Fail(QStringLiteral("no checked parse page in the settings; add one in Vollmark's Setup tab"));

    QString lastStatus;
    QObject::connect(&engine, &crawl::CrawlEngine::ProgramStatusChanged, [&](const QString& text) {
        if (text != lastStatus)
            Print(lastStatus = text);
    });
    QObject::connect(&engine, &crawl::CrawlEngine::URLChanged,
                     [](const QString& url) { Print(QStringLiteral("Page ") + url); });
    QObject::connect(&engine, &crawl::CrawlEngine::DownloadingChanged, [](const QString& name) {
        if (!name.isEmpty())
            Print(QStringLiteral("Picture ") + name);
    });
    QObject::connect(&session.treeList, &TreeListFile::ProgressChanged, [&](const QString& text, int) {
        if (text != lastStatus)
            Print(lastStatus = text);
    });
    QObject::connect(&session.oldLinks, &OldLinks::ProgressChanged, [&](const QString& text, int) {
        if (text != lastStatus)
            Print(lastStatus = text);
    });

    QEventLoop loop;
    QObject::connect(&engine, &crawl::CrawlEngine::CrawlFinished, &loop, &QEventLoop::quit);
    // A crawl that stops or stalls (the Start buttons come back without the
    // end of the list) ends the run too; the check waits for the page cycle
    // that re-enables them on its way to the next load.
    QObject::connect(&engine, &crawl::CrawlEngine::ButtonsChanged, &loop, [&] {
        QTimer::singleShot(0, &loop, [&] {
            if (!engine.Crawling() && !browser.Busy())
                loop.quit();
        });
    });
    engine.SetParseNum(0);
    engine.Start();
    if (engine.Crawling())
        loop.exec();
    // A list that cannot be written keeps its old contents; the run says
    // so and fails, it never reports a save that did not happen.
    const bool saved = session.SaveAll();
    Print(QStringLiteral("Finished: %1 pictures in the tree, %2 visited links")
              .arg(session.tree.Count() - session.tree.Pages().size())
              .arg(session.oldLinks.OldList().Count()));
    if (!saved) {
        QStringList errors;
        for (const QString& error : {session.treeList.LastError(), session.oldLinks.LastError()})
            if (!error.isEmpty())
                errors << error;
        std::fprintf(stderr, "vollmark-crawl: the results could not all be saved: %s\n",
                     errors.join(QStringLiteral("; ")).toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
