// vollmark-demo: shows the main job of Vollmark on any machine, without a
// window and without touching the user's settings or pictures. It serves a
// small generated gallery on 127.0.0.1, sets up a parse page and patterns
// as a user would on the Setup tab, crawls it with the program's own
// engines (the static browser host), and prints the progress and the image
// tree that results. The settings live in a registry store of their own in
// the demonstration folder, which is kept so the pictures can be looked at.
#include "DemoGallery.h"
#include "app/crawl/CrawlSession.h"
#include "app/crawl/browser/StaticBrowserHost.h"
#include "platform/Prompt.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>

using demo::DemoGallery;
using library::TreeNode;
using linkhistory::OldLinks;

namespace {

void Print(const QString& text)
{
    std::printf("%s\n", text.toLocal8Bit().constData());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    // The pictures are drawn with QtGui; no window is ever shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("vollmark-demo"));
    const QStringList args = app.arguments();
    if (args.size() > 2 || (args.size() == 2 && args[1].startsWith(QLatin1Char('-')))) {
        std::fprintf(stderr, "usage: vollmark-demo [folder]   (default: a new folder in %s)\n",
                     qPrintable(QDir::tempPath()));
        return 2;
    }
    QString folder;
    if (args.size() == 2) {
        folder = QFileInfo(args[1]).absoluteFilePath();
        if (!QDir().mkpath(folder)) {
            std::fprintf(stderr, "vollmark-demo: cannot create %s\n", qPrintable(folder));
            return 2;
        }
    } else {
        QTemporaryDir made(QDir::tempPath() + QStringLiteral("/vollmark-demo-XXXXXX"));
        made.setAutoRemove(false);
        if (!made.isValid()) {
            std::fprintf(stderr, "vollmark-demo: cannot create a folder in %s\n",
                         qPrintable(QDir::tempPath()));
            return 2;
        }
        folder = made.path();
    }
    // A registry store of the demonstration's own: the user's settings stay as they are.
    qputenv("TARNWELL_REGISTRY", QDir(folder).filePath(QStringLiteral("registry.db")).toLocal8Bit());
    const QString target = QDir(folder).filePath(QStringLiteral("Pictures")) + QLatin1Char('/');
    QDir().mkpath(target);

    DemoGallery gallery;
    if (!gallery.Listen()) {
        std::fprintf(stderr, "vollmark-demo: cannot listen on 127.0.0.1\n");
        return 2;
    }
    Print(QStringLiteral("Sample gallery: %1 (%2 pictures)")
              .arg(gallery.Url(QStringLiteral("/index.html")))
              .arg(gallery.PictureCount()));

    platform::ConsolePrompt prompt;
    platform::SetPrompt(&prompt);
    crawl::StaticBrowserHost browser;
    browser.SetTransferTimeout(10000);
    crawl::CrawlSession session(&browser);
    session.SetTargetFolder(target);
    session.bitmap.SetTimeout(10000);
    crawl::CrawlEngine& engine = *session.engine;

    // What a user would enter on the Setup tab.
    engine.ParsePages().AddItem(gallery.Url(QStringLiteral("/index.html")), 1, true);
    engine.ExcludedLikeLinks().AddItem(QStringLiteral("*logout*"));
    engine.ExcludedLikeImages().AddItem(QStringLiteral("*banner*"));
    Print(QStringLiteral("Parse page: %1 with 1 link parse").arg(engine.ParsePages().Text(0)));
    Print(QStringLiteral("Exclude Links Like: *logout*    Exclude Images Like: *banner*"));
    Print(QStringLiteral("Target folder: %1").arg(target));
    Print(QString());

    QObject::connect(&engine, &crawl::CrawlEngine::URLChanged,
                     [](const QString& url) { Print(QStringLiteral("Page     ") + url); });
    QObject::connect(&engine, &crawl::CrawlEngine::DownloadingChanged, [](const QString& name) {
        if (!name.isEmpty())
            Print(QStringLiteral("Picture  ") + name);
    });
    QString lastStatus;
    QObject::connect(&engine, &crawl::CrawlEngine::ProgramStatusChanged, [&](const QString& text) {
        if (text != lastStatus && !text.startsWith(QLatin1String("Links ")))
            Print(QStringLiteral("Status   ") + (lastStatus = text));
    });

    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&engine, &crawl::CrawlEngine::CrawlFinished, &loop, &QEventLoop::quit);
    guard.start(60000);
    QTimer::singleShot(0, &engine, &crawl::CrawlEngine::Start);
    loop.exec();
    const bool finished = guard.isActive();
    session.SaveAll();

    Print(QString());
    Print(QStringLiteral("Image tree (%1 nodes), as the View tab shows it:").arg(session.tree.Count()));
    int pictures = 0;
    for (const TreeNode* page : session.tree.Pages()) {
        Print(QStringLiteral("  %1    <%2>").arg(page->Text(), page->Key()));
        for (const TreeNode* picture : page->ChildNodes()) {
            ++pictures;
            Print(QStringLiteral("      %1  (%2 bytes)")
                      .arg(picture->Text())
                      .arg(QFileInfo(target + picture->Key()).size()));
        }
    }
    Print(QString());
    Print(QStringLiteral("Excluded Links: %1").arg(engine.Excluded().Texts().join(QStringLiteral(", "))));
    Print(QStringLiteral("%1 pictures saved in %2; %3 links remembered in OldLinks.List")
              .arg(pictures)
              .arg(target)
              .arg(session.oldLinks.OldList().Count()));
    platform::SetPrompt(nullptr);
    if (!finished) {
        std::fprintf(stderr, "vollmark-demo: the crawl did not finish within a minute\n");
        return 1;
    }
    return pictures > 0 ? 0 : 1;
}
