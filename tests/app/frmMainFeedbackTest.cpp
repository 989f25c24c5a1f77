// What the main window tells a new user: Start with no checked parse page,
// each parse page's depth in its list, the summary when a crawl ends, the
// empty preview's hints, the reason behind each excluded link, the help
// without a desktop browser, a default save folder that cannot be written,
// and a second start that brings the window back.
#include "../crawl/TestPictures.h"
#include "MainWindowFixture.h"
#include "app/crawl/FetchedPictures.h"
#include "app/crawl/ListEditing.h"
#include "app/library/ImageTree.h"
#include "app/library/PreviewPane.h"
#include "app/settings/DesktopIntegration.h"
#include "platform/System.h"

#include <QAbstractItemDelegate>
#include <QHelpEvent>
#include <QStatusBar>
#include <QStyleOptionViewItem>
#include <QSystemTrayIcon>
#include <QTextBrowser>
#include <QToolTip>

using crawl::ListModel;

namespace {

class frmMainFeedbackTest : public MainWindowFixture {
protected:
    void TearDown() override
    {
        DesktopIntegration::SetHtmlHandlerProbe({});
        MainWindowFixture::TearDown();
    }
    QLabel* Panel(int n) { return window->statusBar()->findChild<QLabel*>(QStringLiteral("Panel%1").arg(n)); }
    QLabel* Hint() { return Child<QLabel>("lblPreviewHint"); }

    // A gallery: an index page with two pictures and three links, one
    // excluded by a pattern, one the parse page itself.
    void ServeGallery()
    {
        m_Site.Page(QStringLiteral("/index.html"),
                    "<html><head><title>Index</title></head><body>"
                    "<a href=\"/album.html\">album</a><a href=\"/ads/banner.html\">ad</a>"
                    "<a href=\"/index.html\">home</a>"
                    "<img src=\"/one.gif\"><img src=\"/two.gif\"></body></html>");
        m_Site.Page(QStringLiteral("/album.html"),
                    "<html><head><title>Album</title></head><body><img src=\"/three.gif\"></body></html>");
        int shade = 0; // pictures of the same bytes would be saved once
        for (const char* name : {"/one.gif", "/two.gif", "/three.gif"})
            m_Site.File(QLatin1String(name),
                        crawltest::MakePicture("GIF", 40, 30, QColor(60 * ++shade, 90, 120)), "image/gif");
        StoreParsePage(0, m_Site.Url(QStringLiteral("/index.html")), 1);
        Set("\\Settings\\ExLikeLinks", "Count", QStringLiteral("1"));
        Set("\\Settings\\ExLikeLinks", "0", QStringLiteral("*/ads/*"));
    }
    bool Crawl()
    {
        ShowTab(2);
        Click("cmdGo_1");
        return QTest::qWaitFor([&] { return Child<QAbstractButton>("cmdGo_0")->isEnabled(); }, 20000);
    }
};

} // namespace

TEST_F(frmMainFeedbackTest, StartWithNoCheckedParsePageSaysWhatToDo)
{
    StoreParsePage(0, m_Site.Url(QStringLiteral("/index.html")), 2, false);
    ASSERT_TRUE(Start());
    ShowTab(2);
    Click("cmdGo_1");
    EXPECT_FALSE(window->Session().engine->Crawling());
    ASSERT_EQ(m_Prompt.Messages().size(), 1);
    EXPECT_EQ(m_Prompt.Messages()[0].text, QLatin1String(frmMain::kNoCheckedPageMessage));
    EXPECT_TRUE(m_Prompt.Messages()[0].text.contains(QStringLiteral("Setup tab")));
    EXPECT_TRUE(m_Prompt.Messages()[0].text.contains(QStringLiteral("check box")));
    EXPECT_EQ(Panel(4)->text(), QStringLiteral("No checked parse page"));

    // Checked, the same Start crawls and says nothing of the kind.
    window->Session().engine->ParsePages().SetChecked(0, true);
    Click("cmdGo_0");
    EXPECT_EQ(m_Prompt.Messages().size(), 1);
    EXPECT_TRUE(window->Session().engine->Crawling());
    Click("cmdStop");
}

TEST_F(frmMainFeedbackTest, AnEmptyParseListKeepsItsOwnMessage)
{
    ASSERT_TRUE(Start());
    Click("cmdGo_1");
    ASSERT_EQ(m_Prompt.Messages().size(), 1);
    EXPECT_EQ(m_Prompt.Messages()[0].text, QLatin1String(crawl::CrawlEngine::kEmptyListMessage));
}

TEST_F(frmMainFeedbackTest, EachParsePageShowsItsDepthInTheList)
{
    ASSERT_TRUE(Start());
    ShowTab(2);
    Type("ParseName", QStringLiteral("http://one.test/"));
    Type("txtParseNum", QStringLiteral("2"));
    Click("cmdSelectParse");
    Type("ParseName", QStringLiteral("http://two.test/"));
    Type("txtParseNum", QStringLiteral("1"));
    Click("cmdSelectParse");
    ListModel* pages = Model("lstParsePages");
    ASSERT_EQ(pages->ListCount(), 2);
    // The entries stay the addresses; the list shows the depth beside them.
    EXPECT_EQ(pages->Text(0), QStringLiteral("http://one.test/"));
    QListView* list = List("lstParsePages");
    const struct {
        int row;
        const char* shown;
    } rows[] = {{0, "http://one.test/   (2 link parses)"}, {1, "http://two.test/   (1 link parse)"}};
    for (const auto& row : rows) {
        EXPECT_EQ(ListEditing::ParsePageCaption(pages->Text(row.row), pages->ItemData(row.row)),
                  QLatin1String(row.shown));
        // The list paints that text: the row is as wide as the caption needs.
        QStyleOptionViewItem option;
        option.initFrom(list);
        const QModelIndex index = pages->index(row.row, 0);
        const int painted = list->itemDelegateForIndex(index)->sizeHint(option, index).width();
        const int address = list->fontMetrics().horizontalAdvance(pages->Text(row.row));
        const int caption = list->fontMetrics().horizontalAdvance(QLatin1String(row.shown));
        EXPECT_GE(painted, caption) << row.shown;
        EXPECT_GT(painted, address + (caption - address) / 2) << row.shown;
    }
}

TEST_F(frmMainFeedbackTest, AFinishedCrawlSaysDoneInTheStatusBarAndTheTray)
{
    ServeGallery();
    ASSERT_TRUE(Start());
    window->SetTrayAvailable(true);
    QStringList summaries;
    QObject::connect(window.get(), &frmMain::CrawlSummary, [&](const QString& text) { summaries << text; });
    ASSERT_TRUE(Crawl());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !summaries.isEmpty(); }, 5000));
    // Two pages read, three pictures saved, the ad and the start page itself excluded.
    const QString done = QStringLiteral("Done: 2 pages, 3 pictures, 2 excluded");
    EXPECT_EQ(summaries, QStringList{done});
    EXPECT_EQ(Panel(4)->text(), done) << "no progress text is left standing";
    EXPECT_EQ(Panel(4)->toolTip(), done);
    EXPECT_EQ(window->LastNotification(), done);
    EXPECT_TRUE(window->TrayIconShown()) << "the notification comes from the tray icon";
    QTest::qWait(50);
    EXPECT_EQ(Panel(4)->text(), done);
    if (!qEnvironmentVariableIsEmpty("VOLLMARK_SHOT"))
        window->grab().save(qEnvironmentVariable("VOLLMARK_SHOT") + QStringLiteral("/crawl-done.png"));
}

TEST_F(frmMainFeedbackTest, EachExcludedLinkNamesItsReason)
{
    ServeGallery();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(Crawl());
    QListView* excluded = List("lstExcluded");
    ListModel* model = Model("lstExcluded");
    const QString ad = m_Site.Url(QStringLiteral("/ads/banner.html"));
    const QString home = m_Site.Url(QStringLiteral("/index.html"));
    ASSERT_EQ(model->Texts(), (QStringList{ad, home}));
    EXPECT_EQ(window->ExcludedReason(ad),
              QStringLiteral("Matches the \"Exclude Links Like\" pattern */ads/*"));
    EXPECT_EQ(window->ExcludedReason(home), QStringLiteral("Matches the parse page ") + home);

    // Hovering over an entry shows the entry and its reason.
    const QRect row = excluded->visualRect(model->index(0, 0));
    QHelpEvent help(QEvent::ToolTip, row.center(), excluded->viewport()->mapToGlobal(row.center()));
    QCoreApplication::sendEvent(excluded->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), ad + QLatin1Char('\n') + window->ExcludedReason(ad));
    QToolTip::hideText();

    // A link taken out of the queue by hand says so.
    Model("lstSelected")->AddItem(QStringLiteral("http://by.hand/  REFERER=") + home, 0);
    window->Session().engine->colPendingPages.Add(QStringLiteral("http://by.hand/"));
    ClickRow(List("lstSelected"), 0);
    Click("cmdUnselect");
    ASSERT_EQ(model->ListCount(), 3);
    EXPECT_EQ(window->ExcludedReason(model->Text(2)),
              QStringLiteral("Moved here by hand from Selected Links"));
}

TEST_F(frmMainFeedbackTest, TheEmptyPreviewSaysWhatToDoNext)
{
    ServeGallery();
    ASSERT_TRUE(Start());
    // First start: no pictures, and the steps to the first ones.
    ASSERT_TRUE(Hint()->isVisible());
    for (const char* step : {"save folder", "Setup tab", "check box", "Start"})
        EXPECT_TRUE(Hint()->text().contains(QLatin1String(step))) << step;

    // With pictures in the tree the hint tells how to see a page's pictures.
    ASSERT_TRUE(Crawl());
    QTest::qWait(0);
    EXPECT_EQ(Hint()->text(), QStringLiteral("Right-click a page to see its pictures"));
    ShowTab(0);
    EXPECT_TRUE(Hint()->isVisible());

    // A left click on a page shows no picture: the hint stays. A right click
    // shows the page's thumbnails, and the hint goes.
    auto* tree = Child<QTreeWidget>("TreeView1");
    QTreeWidgetItem* page = tree->topLevelItem(0);
    const QPoint at = tree->visualItemRect(page).center();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(Child<QLabel>("Label14")->isVisible());
    EXPECT_TRUE(Hint()->isVisible());
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, at);
    EXPECT_FALSE(Hint()->isVisible());

    // "None" for a node without pictures keeps the hint, below it.
    window->ShowNode(1, 0); // the page alone, not by mouse: "None"
    ASSERT_TRUE(Child<QLabel>("Label14")->isVisible());
    EXPECT_TRUE(Hint()->isVisible());
    EXPECT_GE(Hint()->y(), Child<QLabel>("Label14")->height() / 2);
}

// Pages of one title from two hosts show their hosts; the tree list file
// keeps the titles as they are.
TEST_F(frmMainFeedbackTest, PagesOfOneTitleFromTwoHostsShowTheirHosts)
{
    WriteFile(m_Folder + QStringLiteral("TreeView.List"),
              "Gallery\r\n    http://one.test/g/\r\n        a.jpg\r\n"
              "Album\r\n    http://one.test/album/1\r\n        b.jpg\r\n"
              "Album\r\n    http://one.test/album/2\r\n        c.jpg\r\n"
              "Gallery\r\n    http://two.test/g/\r\n        d.jpg\r\n");
    ASSERT_TRUE(Start());
    auto* view = Child<QTreeWidget>("TreeView1");
    auto texts = [view] {
        QStringList shown;
        for (int i = 0; i < view->topLevelItemCount(); ++i)
            shown << view->topLevelItem(i)->text(0);
        return shown;
    };
    EXPECT_EQ(texts(), (QStringList{"Gallery (one.test)", "Album", "Album", "Gallery (two.test)"}))
        << "one host's repeated titles stay as they are";
    library::ImageTree& tree = window->Session().tree;
    tree.AddPage(QStringLiteral("http://three.test/"), QStringLiteral("Album"));
    EXPECT_EQ(texts(), (QStringList{"Gallery (one.test)", "Album (one.test)", "Album (one.test)",
                                    "Gallery (two.test)", "Album (three.test)"}));
    tree.Remove(QStringLiteral("http://two.test/g/"));
    tree.Remove(QStringLiteral("http://three.test/"));
    EXPECT_EQ(texts(), (QStringList{"Gallery", "Album", "Album"})) << "one host left";
    window->Session().treeList.SaveTreeList();
    EXPECT_EQ(ReadFile(m_Folder + QStringLiteral("TreeView.List")),
              QByteArray("Gallery\r\n    http://one.test/g/\r\n        a.jpg\r\n"
                         "Album\r\n    http://one.test/album/1\r\n        b.jpg\r\n"
                         "Album\r\n    http://one.test/album/2\r\n        c.jpg\r\n"));
    EXPECT_EQ(frmMain::PageNodeCaption(QStringLiteral("T"), QStringLiteral("file:///x"), true),
              QStringLiteral("T"))
        << "an address without a host";
}

TEST_F(frmMainFeedbackTest, HelpWithoutADesktopBrowserShowsInTheProgramsOwnWindow)
{
    ASSERT_TRUE(Start());
    DesktopIntegration::SetHtmlHandlerProbe([] { return false; });
    QTest::keyClick(window.get(), Qt::Key_F1);
    EXPECT_TRUE(m_Desktop.opened.isEmpty());
    QWidget* help = window->HelpWindow();
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisible());
    auto* browser = help->findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->source(), QUrl::fromLocalFile(DesktopIntegration::HelpDocumentPath()));
    EXPECT_TRUE(browser->toPlainText().contains(QStringLiteral("Right-click a page")));

    // With one, the desktop opens the document as before.
    DesktopIntegration::SetHtmlHandlerProbe([] { return true; });
    Trigger("mnuHelpTopics");
    EXPECT_EQ(m_Desktop.opened, QStringList{DesktopIntegration::HelpDocumentPath()});
}

TEST_F(frmMainFeedbackTest, ASecondStartBringsTheHiddenWindowBack)
{
    ASSERT_TRUE(Start());
    window->SetTrayAvailable(true);
    QTest::keyClick(Child<QTreeWidget>("TreeView1"), Qt::Key_Escape);
    ASSERT_FALSE(window->isVisible());
    window->ShowRequested();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
}

TEST(DesktopIntegrationSaveFolder, AFolderThatCannotBeWrittenGivesWayToTheFallback)
{
    QTemporaryDir dir;
    const QString plainFile = dir.path() + QStringLiteral("/program");
    {
        QFile file(plainFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const QString fallback = dir.path() + QStringLiteral("/home/Pictures/Vollmark/");
    const QString writable = dir.path() + QStringLiteral("/program-folder/Temp/");
    const struct {
        QString standard;
        QString expected;
    } rows[] = {
        {writable, writable},                             // made and written
        {plainFile + QStringLiteral("/Temp/"), fallback}, // below a plain file: cannot be made
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.standard.toStdString());
        EXPECT_EQ(DesktopIntegration::WritableSaveFolder(row.standard, fallback), row.expected);
        EXPECT_TRUE(QDir(row.expected).exists());
    }
    EXPECT_TRUE(QDir(dir.path() + QStringLiteral("/program-folder/Temp"))
                    .entryList(QDir::Files | QDir::Hidden)
                    .isEmpty())
        << "the write test leaves nothing behind";
}

// "Crawl Every...": the schedule starts a crawl of the checked parse pages on
// its own; its end is announced as the new pictures it brought, and not at
// all when it brought none.
TEST_F(frmMainFeedbackTest, AScheduledCrawlRunsOnItsOwnAndTellsOnlyWhatIsNew)
{
    ServeGallery();
    ASSERT_TRUE(Start());
    window->SetTrayAvailable(true);
    QStringList summaries;
    // Each test crawl is the schedule's last, so no second one follows it.
    QObject::connect(window.get(), &frmMain::CrawlSummary, [&](const QString& text) {
        summaries << text;
        window->SetCrawlInterval(0);
    });
    EXPECT_FALSE(window->CrawlScheduled()) << "Off unless chosen";
    window->SetCrawlInterval(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !summaries.isEmpty(); }, 20000));
    EXPECT_EQ(summaries.first(), QStringLiteral("Done: 2 pages, 3 pictures, 2 excluded"));
    EXPECT_EQ(window->LastNotification(), QStringLiteral("3 new pictures from 2 pages"));
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral("three.gif")));

    // The next scheduled crawl of a page that has no pictures left to give.
    EXPECT_FALSE(window->CrawlScheduled());
    m_Site.Page(QStringLiteral("/index.html"), "<html><head><title>Index</title></head><body></body></html>");
    summaries.clear();
    window->SetCrawlInterval(20);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !summaries.isEmpty(); }, 20000));
    EXPECT_EQ(summaries.first(), QStringLiteral("Done: 1 pages, 0 pictures, 0 excluded"));
    EXPECT_EQ(window->LastNotification(), QStringLiteral("3 new pictures from 2 pages"))
        << "nothing new, no notice";
}

// The time of the next scheduled crawl shows in the tray icon's tooltip and
// under the choices of "Crawl Every...".
TEST_F(frmMainFeedbackTest, TheNextScheduledCrawlsTimeIsShown)
{
    ASSERT_TRUE(Start());
    auto* tray = window->findChild<QSystemTrayIcon*>(QStringLiteral("TrayIcon"));
    ASSERT_NE(tray, nullptr);
    auto* info = Child<QAction>("mnuNextCrawl");
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Vollmark")) << "no schedule, no time";
    EXPECT_FALSE(info->isVisible());

    const QDateTime before = QDateTime::currentDateTime();
    Trigger("mnuCrawlEvery_6");
    const QDateTime next = window->NextCrawl();
    EXPECT_NEAR(double(before.secsTo(next)), 6 * 3600.0, 5.0);
    const QString text = frmMain::NextCrawlText(next, QDateTime::currentDateTime());
    EXPECT_TRUE(text.startsWith(QLatin1String("Next crawl "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLocale::system().toString(next.time(), QLocale::ShortFormat)))
        << text.toStdString();
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Vollmark\n") + text);
    EXPECT_TRUE(info->isVisible());
    EXPECT_EQ(info->text(), text);
    EXPECT_FALSE(info->isEnabled()) << "a note, not a choice";

    Trigger("mnuCrawlEvery_0");
    EXPECT_FALSE(window->NextCrawl().isValid());
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Vollmark"));
    EXPECT_FALSE(info->isVisible());

    // Today, tomorrow, or with its date.
    const QDateTime now(QDate(2026, 3, 10), QTime(9, 0));
    const QLocale locale = QLocale::system();
    const QTime at(14, 30);
    const struct {
        QDateTime when;
        QString expected;
    } rows[] = {
        {QDateTime(now.date(), at),
         QStringLiteral("Next crawl at ") + locale.toString(at, QLocale::ShortFormat)},
        {QDateTime(now.date().addDays(1), at),
         QStringLiteral("Next crawl tomorrow at ") + locale.toString(at, QLocale::ShortFormat)},
        {QDateTime(now.date().addDays(3), at),
         QStringLiteral("Next crawl on %1 at %2")
             .arg(locale.toString(now.date().addDays(3), QLocale::ShortFormat),
                  locale.toString(at, QLocale::ShortFormat))},
        {QDateTime(), QString()},
    };
    for (const auto& row : rows)
        EXPECT_EQ(frmMain::NextCrawlText(row.when, now), row.expected);
}

// The two crawl options of the Options menu are kept with the settings; an
// interval the menu does not offer reads as Off.
TEST_F(frmMainFeedbackTest, FastCrawlAndTheScheduleAreKeptWithTheSettings)
{
    ASSERT_TRUE(Start());
    auto* fast = Child<QAction>("mnuFastCrawl");
    EXPECT_FALSE(fast->isChecked()) << "scripts run unless the user chooses speed";
    EXPECT_TRUE(Child<QAction>("mnuCrawlEvery_0")->isChecked());
    fast->trigger();
    Trigger("mnuCrawlEvery_6");
    EXPECT_EQ(window->Session().pacer.Delay(), 0) << "no delay unless chosen";
    window->SetRequestDelay(250);
    EXPECT_TRUE(window->CrawlScheduled());
    EXPECT_FALSE(Child<QAction>("mnuCrawlEvery_0")->isChecked());
    Trigger("mnuSaveOptions");
    EXPECT_EQ(Get("\\Settings", "FastCrawl"), QStringLiteral("True"));
    EXPECT_EQ(Get("\\Settings", "CrawlEvery"), QStringLiteral("6"));
    EXPECT_EQ(Get("\\Settings", "RequestDelay"), QStringLiteral("250"));

    const struct {
        const char* stored;
        const char* checked;
        bool scheduled;
        const char* storedDelay;
        int delay;
    } rows[] = {{"6", "mnuCrawlEvery_6", true, "250", 250},
                {"5", "mnuCrawlEvery_0", false, "-5", 0},
                {"x", "mnuCrawlEvery_0", false, "999999", 60000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored);
        window.reset();
        Set("\\Settings", "CrawlEvery", QLatin1String(row.stored));
        Set("\\Settings", "RequestDelay", QLatin1String(row.storedDelay));
        ASSERT_TRUE(Start());
        EXPECT_TRUE(Child<QAction>("mnuFastCrawl")->isChecked());
        EXPECT_TRUE(Child<QAction>(row.checked)->isChecked());
        EXPECT_EQ(window->CrawlScheduled(), row.scheduled);
        EXPECT_EQ(window->Session().pacer.Delay(), row.delay);
    }
}

// With "Skip Pictures Smaller Than..." on, the summary counts the pictures
// skipped; only the large one is in the tree.
TEST_F(frmMainFeedbackTest, TheSummaryCountsSmallPicturesSkipped)
{
    m_Site.File(QStringLiteral("/spacer.gif"), crawltest::MakePicture("GIF", 1, 1), "image/gif");
    m_Site.File(QStringLiteral("/logo.png"), crawltest::MakePicture("PNG", 300, 40), "image/png");
    m_Site.File(QStringLiteral("/photo.jpg"), crawltest::MakePicture("JPEG", 640, 480), "image/jpeg");
    m_Site.Page(QStringLiteral("/g.html"),
                "<html><head><title>Gallery</title></head><body><img src=\"/spacer.gif\">"
                "<img src=\"/logo.png\"><img src=\"/photo.jpg\"></body></html>");
    StoreParsePage(0, m_Site.Url(QStringLiteral("/g.html")), 0);
    Set("\\Settings", "SkipSmallPictures", QStringLiteral("True"));
    ASSERT_TRUE(Start());
    QStringList summaries;
    QObject::connect(window.get(), &frmMain::CrawlSummary, [&](const QString& text) { summaries << text; });
    ASSERT_TRUE(Crawl());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !summaries.isEmpty(); }, 5000));
    const QString done = QStringLiteral("Done: 1 pages, 1 pictures, 0 excluded, 2 skipped as small");
    EXPECT_EQ(summaries, QStringList{done});
    EXPECT_EQ(Panel(4)->text(), done);
    const library::TreeNode* page = window->Session().tree.Find(m_Site.Url(QStringLiteral("/g.html")));
    ASSERT_TRUE(page);
    ASSERT_EQ(page->ChildNodes().size(), 1);
    EXPECT_EQ(page->ChildNodes().front()->Text(), QStringLiteral("photo.jpg"));
}

// A crawl where a page and a picture fail: the summary and the tray count
// them, and the summary opens the list of what failed and why.
TEST_F(frmMainFeedbackTest, FailuresAreCountedAndListedWithTheirReasons)
{
    ServeGallery();
    m_Site.Status(QStringLiteral("/two.gif"), 404);
    m_Site.Page(QStringLiteral("/index.html"),
                "<html><head><title>Index</title></head><body>"
                "<a href=\"/album.html\">album</a><a href=\"/busy.html\">busy</a>"
                "<img src=\"/one.gif\"><img src=\"/two.gif\"></body></html>");
    m_Site.Status(QStringLiteral("/busy.html"), 503);
    ASSERT_TRUE(Start());
    window->SetTrayAvailable(true);
    QStringList summaries;
    QObject::connect(window.get(), &frmMain::CrawlSummary, [&](const QString& text) { summaries << text; });
    ASSERT_TRUE(Crawl());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !summaries.isEmpty(); }, 5000));
    const QString done = QStringLiteral("Done: 2 pages, 2 pictures, 0 excluded, 2 failed");
    EXPECT_EQ(summaries, QStringList{done});
    EXPECT_EQ(window->LastNotification(), done);
    const QList<frmMain::CrawlFailure> failures = window->Failures();
    ASSERT_EQ(failures.size(), 2);
    EXPECT_EQ(failures[0].address, m_Site.Url(QStringLiteral("/two.gif")));
    EXPECT_EQ(failures[0].reason, QStringLiteral("HTTP 404"));
    EXPECT_EQ(failures[1].address, m_Site.Url(QStringLiteral("/busy.html")));
    EXPECT_EQ(failures[1].reason, QStringLiteral("HTTP 503"));

    // A click on the summary shows them.
    QTest::mouseClick(Panel(4), Qt::LeftButton);
    auto* list = window->findChild<QTreeWidget*>(QStringLiteral("lstFailed"));
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->window()->isVisible());
    ASSERT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(list->topLevelItem(0)->text(0), m_Site.Url(QStringLiteral("/two.gif")));
    EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("HTTP 404"));
    EXPECT_EQ(list->topLevelItem(0)->text(2), m_Site.Url(QStringLiteral("/index.html")));
    EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("HTTP 503"));
    if (!qEnvironmentVariableIsEmpty("VOLLMARK_SHOT")) {
        window->grab().save(qEnvironmentVariable("VOLLMARK_SHOT") + QStringLiteral("/crawl-failed.png"));
        list->window()->grab().save(qEnvironmentVariable("VOLLMARK_SHOT") +
                                    QStringLiteral("/failed-list.png"));
    }
    list->window()->hide();
}

// Stop says "Stopped" with what the crawl had done, never "Done".
TEST_F(frmMainFeedbackTest, AStoppedCrawlSaysStopped)
{
    ServeGallery();
    m_Site.Hang(QStringLiteral("/album.html"));
    ASSERT_TRUE(Start());
    QStringList summaries;
    QObject::connect(window.get(), &frmMain::CrawlSummary, [&](const QString& text) { summaries << text; });
    ShowTab(2);
    Click("cmdGo_1");
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_Site.CountFor(QStringLiteral("/album.html")) == 1; }, 20000));
    Click("cmdStop");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !summaries.isEmpty(); }, 5000));
    EXPECT_EQ(summaries, QStringList{QStringLiteral("Stopped: 1 pages, 2 pictures, 2 excluded")});
    QTest::qWait(100);
    EXPECT_EQ(Panel(4)->text(), summaries.first());
    EXPECT_EQ(summaries.size(), 1) << "no Done after Stop";
}

// Forgetting the fetched pictures asks first and says what it did; with
// nothing remembered there is nothing to ask.
TEST_F(frmMainFeedbackTest, ForgetFetchedPicturesAsksFirstAndSaysWhatItDid)
{
    ASSERT_TRUE(Start());
    crawl::FetchedPictures& memory = window->Session().fetchedPictures;
    for (const char* address : {"http://x.test/a.jpg", "http://x.test/b.jpg"})
        ASSERT_TRUE(memory.Record(QLatin1String(address), QByteArray(32, 'h'), QStringLiteral("a.jpg")));
    const struct {
        platform::PromptAnswer answer;
        int left;
        int messages; // the question, and the word after it
    } rows[] = {
        {platform::PromptAnswer::No, 2, 1},
        {platform::PromptAnswer::Yes, 0, 2},
    };
    for (const auto& row : rows) {
        m_Prompt.Clear();
        m_Prompt.Script({row.answer});
        Trigger("mnuForgetFetchedPictures");
        EXPECT_EQ(memory.Count(), row.left);
        ASSERT_EQ(m_Prompt.Messages().size(), row.messages);
        EXPECT_EQ(m_Prompt.Messages()[0].buttons, platform::PromptButtons::YesNoDefaultNo);
        EXPECT_TRUE(m_Prompt.Messages()[0].text.contains(QLatin1String("2 fetched pictures")))
            << m_Prompt.Messages()[0].text.toStdString();
    }
    EXPECT_EQ(m_Prompt.Messages()[1].buttons, platform::PromptButtons::Ok);
    EXPECT_TRUE(m_Prompt.Messages()[1].text.contains(QLatin1String("Forgot 2 fetched pictures")))
        << m_Prompt.Messages()[1].text.toStdString();

    m_Prompt.Clear();
    Trigger("mnuForgetFetchedPictures");
    ASSERT_EQ(m_Prompt.Messages().size(), 1);
    EXPECT_EQ(m_Prompt.Messages()[0].buttons, platform::PromptButtons::Ok);
    EXPECT_EQ(m_Prompt.Messages()[0].text, QStringLiteral("No fetched pictures are remembered."));
}

// "Open Old List" says where the list is when no program opens it.
TEST_F(frmMainFeedbackTest, OpenOldListSaysSoWhenNoProgramOpensIt)
{
    ASSERT_TRUE(Start());
    const QString path =
        window->Session().TargetFolder() + QLatin1String(linkhistory::OldLinks::kOldLinksFile);
    Trigger("mnuOpenOldList");
    EXPECT_EQ(m_Desktop.opened, QStringList{path});
    EXPECT_TRUE(m_Prompt.Messages().isEmpty()) << "opened: nothing to say";

    m_Desktop.opens = false;
    Trigger("mnuOpenOldList");
    ASSERT_EQ(m_Prompt.Messages().size(), 1);
    EXPECT_EQ(m_Prompt.Messages()[0].text,
              QStringLiteral("No program opens the list of visited links. It is the file ") + path);
}
