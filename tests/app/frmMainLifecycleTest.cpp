// The main window from its start-up to its end: the order of the start-up
// steps, the save folder, a crawl started from the Setup tab, hiding
// instead of closing, the close request of another program, the exit
// sequence and its Trash folder, and the stored window place.
#include "../crawl/TestPictures.h"
#include "MainWindowFixture.h"
#include "SmallVolume.h"
#include "app/crawl/MainLifecycle.h"
#include "app/fileactions/FileActions.h"
#include "app/library/ImageTree.h"
#include "app/library/PreviewPane.h"
#include "app/library/ThumbnailFiles.h"
#include "app/library/TreeJournal.h"
#include "app/linktools/LinkAnalyzer.h"
#include "app/linktools/frmLink.h"
#include "platform/CollectionLock.h"
#include "platform/System.h"

#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>

using library::ImageTree;
using library::TreeJournal;
using library::TreeListFile;
using linkhistory::OldLinks;

namespace Twips = controls::Twips;

namespace {

// The list file's layout: a page's title at the margin, its address four blanks in, its pictures
// eight blanks in, each line ended by CR LF. These seven lines make five tree entries, two pages
// and three pictures.
const QByteArray kTwoPageTree = "Page One\r\n    http://one.test/\r\n        a.jpg\r\n        b.jpg\r\n"
                                "Page Two\r\n    http://two.test/\r\n        c.gif\r\n";

class frmMainLifecycleTest : public MainWindowFixture {};

} // namespace

// The order is seen from inside the load: a handler on the tree list's progress signal notes the
// window's state while Form_Load is still running, and the checks on those notes follow once it
// has returned.
TEST_F(frmMainLifecycleTest, StartUpRunsItsStepsInOrder)
{
    // Written before the window exists, so it stands for a request left over from an earlier run.
    Set("\\Settings", "CloseNow", QStringLiteral("True"));
    StoreParsePage(0, QStringLiteral("http://one.test/"), 2);
    Set("\\Settings\\AddLikeLinks", "Count", QStringLiteral("1"));
    Set("\\Settings\\AddLikeLinks", "0", QStringLiteral("*gallery*"));
    WriteFile(m_Folder + QStringLiteral("TreeView.List"), kTwoPageTree);
    WriteFile(m_Folder + QStringLiteral("OldLinks.List"), "http://seen.test/\r\n");

    // The window is made here and loaded further down, because the handler has to be connected
    // before the tree starts to load.
    MakeWindow();
    // Each field starts with a value that fails its check below, such as crawling with true, so a
    // note that was never taken cannot pass as a good one.
    struct Seen {
        bool called = false, visible = false, label = false, treeHidden = false, loading = false;
        qsizetype oldLinks = 0;
        int parsePages = 0, beepsBefore = 0, beepsAfter = 0;
        bool crawling = true;
        QString labelText;
    } seen;
    // Without a receiver object the lambda runs directly inside the signal, in the middle of the
    // load. A queued call would come too late and see the finished window.
    QObject::connect(&window->Session().treeList, &TreeListFile::ProgressChanged, [&](const QString&, int) {
        // Only the first report counts. Later ones would overwrite the notes and click Start
        // again, which would spoil the count of beeps.
        if (seen.called)
            return;
        seen.called = true;
        seen.visible = window->isVisible();
        auto* label = window->findChild<QLabel*>(QStringLiteral("Label1"));
        seen.label = label->isVisible();
        seen.labelText = label->text();
        seen.treeHidden = !window->findChild<QTreeWidget*>(QStringLiteral("TreeView1"))->isVisible();
        seen.loading = window->LoadingTree();
        seen.oldLinks = window->Session().oldLinks.OldList().Count();
        seen.parsePages = window->Session().engine->ParsePages().ListCount();
        // Start while the tree loads only beeps.
        seen.beepsBefore = m_Prompt.Beeps();
        window->findChild<QAbstractButton*>(QStringLiteral("cmdGo_1"))->click();
        seen.beepsAfter = m_Prompt.Beeps();
        seen.crawling = window->Session().engine->Crawling();
    });
    ASSERT_TRUE(window->Form_Load());

    EXPECT_EQ(Get("\\Settings", "CloseNow"), QStringLiteral("<none>")) << "the old close request is deleted";
    EXPECT_EQ(window->SaveFolder(), m_Folder);
    ASSERT_TRUE(seen.called);
    EXPECT_TRUE(seen.visible) << "the window shows before the tree loads";
    EXPECT_TRUE(seen.label);
    EXPECT_EQ(seen.labelText, QStringLiteral("Loading\nImage Tree List\nPlease wait..."));
    EXPECT_TRUE(seen.treeHidden);
    EXPECT_TRUE(seen.loading);
    // The one address in OldLinks.List and the one stored parse page are both there by the tree's
    // first progress report, so each count is 1.
    EXPECT_EQ(seen.oldLinks, 1) << "visited links load before the tree";
    EXPECT_EQ(seen.parsePages, 1) << "settings load before the tree";
    EXPECT_EQ(seen.beepsAfter, seen.beepsBefore + 1);
    EXPECT_FALSE(seen.crawling);

    auto* tree = Child<QTreeWidget>("TreeView1");
    EXPECT_TRUE(tree->isVisible());
    EXPECT_FALSE(Child<QLabel>("Label1")->isVisible());
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Page One"));
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 2);
    EXPECT_FALSE(window->LoadingTree());
    EXPECT_EQ(Model("lstAddLikeLinks")->Texts(), QStringList{"*gallery*"});
    EXPECT_EQ(Child<QLineEdit>("txtFilePath")->text(), m_Folder);

    // The close request left from earlier does not close this copy.
    auto* closeTimer = Child<QTimer>("CloseTimer");
    ASSERT_TRUE(closeTimer->isActive());
    EXPECT_EQ(closeTimer->interval(), 2000);
    // Longer than one interval of 2000 ms, so the timer comes due at least once during the wait.
    // Had the old request survived the start, the window would have ended here.
    QTest::qWait(2300);
    EXPECT_FALSE(window->MnuExit());
    EXPECT_TRUE(window->isVisible());
}

// Retry leads to a second attempt that fails in the same way and asks again. Cancel then makes
// Form_Load return false, so the two scripted answers match two messages.
TEST_F(frmMainLifecycleTest, ASaveFolderThatCannotBeMadeAsksRetryOrCancel)
{
    // Neither "no" nor "such" exists, so the folder's parent is missing as well. A missing folder
    // alone is no error: the crawl test below has its save folder made at start-up.
    const QString deep = m_Dir.path() + QStringLiteral("/no/such/");
    Set("\\Folder", "SavePath", deep);
    m_Prompt.Script({platform::PromptAnswer::Retry, platform::PromptAnswer::Cancel});
    MakeWindow();
    EXPECT_FALSE(window->Form_Load());
    ASSERT_EQ(m_Prompt.Messages().size(), 2);
    EXPECT_EQ(m_Prompt.Messages()[0].text,
              QStringLiteral("Vollmark cannot create a Temp Folder under ") + deep);
    EXPECT_EQ(m_Prompt.Messages()[0].title, QStringLiteral("Vollmark Temp Directory"));
    EXPECT_EQ(m_Prompt.Messages()[0].buttons, platform::PromptButtons::RetryCancel);
    EXPECT_FALSE(window->isVisible()) << "Cancel ends the program before anything shows";
}

// The window is its collection's one writer: a folder another program
// writes is neither read nor touched at start-up (the user chooses Retry or
// Cancel), a free one is taken with its leftovers cleared, and the Target
// Path box moves the ownership along, but never onto a folder in use.
TEST_F(frmMainLifecycleTest, TheWindowOwnsItsCollectionAndNeverOneInUse)
{
    WriteFile(m_Folder + QStringLiteral("TreeView.List"), kTwoPageTree);
    // A leftover of an unfinished save. It has to survive as long as the other owner holds the
    // folder, and it goes once this window has taken it.
    WriteFile(m_Folder + QStringLiteral(".a.jpg.Ab12Cd.part"), "half a picture");
    // Held by pointer, so that resetting it can let the folder go in the middle of the test. The
    // lock counts as a foreign owner although it lives in the same process.
    auto otherProgram = std::make_unique<platform::CollectionLock>();
    ASSERT_EQ(otherProgram->Acquire(m_Folder), platform::CollectionLock::Result::Owned);

    m_Prompt.Script({platform::PromptAnswer::Retry, platform::PromptAnswer::Cancel});
    MakeWindow();
    EXPECT_FALSE(window->Form_Load());
    ASSERT_EQ(m_Prompt.Messages().size(), 2);
    EXPECT_TRUE(m_Prompt.Messages()[0].text.startsWith(
        QStringLiteral("Another program is writing the collection in ") + m_Folder))
        << m_Prompt.Messages()[0].text.toStdString();
    EXPECT_EQ(m_Prompt.Messages()[0].buttons, platform::PromptButtons::RetryCancel);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(window->Session().tree.Count(), 0) << "nothing of the collection was read";
    EXPECT_TRUE(QFile::exists(m_Folder + QStringLiteral(".a.jpg.Ab12Cd.part")));
    // The refused window goes first, so that Start below works on a new one and nothing of the
    // first attempt is carried over.
    window.reset();

    // This gives the folder free. Start then has to succeed without a prompt, and the cleared
    // message list makes even one visible.
    otherProgram.reset();
    m_Prompt.Clear();
    ASSERT_TRUE(Start());
    EXPECT_TRUE(m_Prompt.Messages().isEmpty());
    // Two pages and three pictures from the list file, now that it may be read.
    EXPECT_EQ(window->Session().tree.Count(), 5);
    EXPECT_FALSE(QFile::exists(m_Folder + QStringLiteral(".a.jpg.Ab12Cd.part")));
    EXPECT_TRUE(platform::CollectionLock::IsHeld(m_Folder));
    EXPECT_TRUE(window->Session().OwnsTargetFolder());

    // A folder in use: the box goes back and the window keeps its own.
    const QString inUse = m_Dir.path() + QStringLiteral("/in-use/");
    const QString free = m_Dir.path() + QStringLiteral("/free/");
    ASSERT_TRUE(QDir().mkpath(inUse));
    ASSERT_TRUE(QDir().mkpath(free));
    otherProgram = std::make_unique<platform::CollectionLock>();
    ASSERT_EQ(otherProgram->Acquire(inUse), platform::CollectionLock::Result::Owned);
    auto* path = Child<QLineEdit>("txtFilePath");
    // Setting the text is enough, no Enter is needed. The refusal has already happened when
    // setText returns, so the box, the session and the stored path can be checked at once.
    path->setText(inUse);
    ASSERT_EQ(m_Prompt.Messages().size(), 1);
    EXPECT_TRUE(m_Prompt.Messages()[0].text.contains(QStringLiteral("The target folder stays ") + m_Folder))
        << m_Prompt.Messages()[0].text.toStdString();
    EXPECT_EQ(path->text(), m_Folder);
    EXPECT_EQ(window->Session().TargetFolder(), m_Folder);
    EXPECT_EQ(Get("\\Folder", "SavePath"), m_Folder);
    EXPECT_TRUE(window->Session().OwnsTargetFolder());

    // A free folder: taken, and the one before let go.
    path->setText(free);
    // Still the one message from the refused folder: moving to a free one asks nothing.
    EXPECT_EQ(m_Prompt.Messages().size(), 1);
    EXPECT_EQ(window->Session().TargetFolder(), free);
    EXPECT_TRUE(platform::CollectionLock::IsHeld(free));
    EXPECT_FALSE(platform::CollectionLock::IsHeld(m_Folder));
}

// A whole crawl against the test's own web site: the index page holds two pictures and a link to
// an album with a third, so the tree must end with two pages, and the three files must lie in the
// save folder.
TEST_F(frmMainLifecycleTest, StartOnTheSetupTabCrawlsAndFillsTheTree)
{
    m_Site.Page(QStringLiteral("/index.html"),
                "<html><head><title>Index</title></head><body><a href=\"/album.html\">a</a>"
                "<img src=\"/one.gif\"><img src=\"/two.gif\"></body></html>");
    m_Site.Page(QStringLiteral("/album.html"),
                "<html><head><title>Album</title></head><body><img src=\"/three.gif\"></body></html>");
    int shade = 0; // pictures of the same bytes would be saved once
    // The shade is raised before it is multiplied, so the red parts are 60, 120 and 180 and the
    // three files differ in their bytes.
    for (const char* name : {"/one.gif", "/two.gif", "/three.gif"})
        m_Site.File(QLatin1String(name), crawltest::MakePicture("GIF", 40, 30, QColor(60 * ++shade, 90, 120)),
                    "image/gif");
    StoreParsePage(0, m_Site.Url(QStringLiteral("/index.html")), 1);
    // Checked before the start, as otherwise the next check on the folder would prove nothing
    // about who made it.
    ASSERT_FALSE(QDir(m_Folder).exists());
    ASSERT_TRUE(Start());
    EXPECT_TRUE(QDir(m_Folder).exists()) << "the save folder is made at start-up";

    ShowTab(2);
    Click("cmdGo_1");
    EXPECT_FALSE(Child<QAbstractButton>("cmdGo_0")->isEnabled()) << "both Start buttons go off";
    EXPECT_TRUE(Child<QAbstractButton>("cmdStop")->isEnabled());
    // The end of the crawl is read from the Start button coming back on. The wait runs the event
    // loop, which the crawl needs to get on, and gives up after 20 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Child<QAbstractButton>("cmdGo_0")->isEnabled(); }, 20000));

    auto* tree = Child<QTreeWidget>("TreeView1");
    ASSERT_EQ(tree->topLevelItemCount(), 2);
    EXPECT_EQ(tree->topLevelItem(0)->text(0), QStringLiteral("Index"));
    EXPECT_EQ(tree->topLevelItem(0)->childCount(), 2);
    EXPECT_EQ(tree->topLevelItem(1)->text(0), QStringLiteral("Album"));
    EXPECT_EQ(tree->topLevelItem(1)->child(0)->text(0), QStringLiteral("three.gif"));
    for (const char* name : {"one.gif", "two.gif", "three.gif"})
        EXPECT_TRUE(QFile::exists(m_Folder + QLatin1String(name))) << name;
    EXPECT_FALSE(Child<QAbstractButton>("cmdStop")->isEnabled());
    // The address box is left showing the last page loaded, the album, and not the page the crawl
    // began with.
    EXPECT_EQ(Child<QLineEdit>("txtURL")->text(), m_Site.Url(QStringLiteral("/album.html")));

    // Selecting a picture shows it in the preview.
    ShowTab(0);
    tree->setCurrentItem(tree->topLevelItem(1)->child(0));
    auto* picture = Child<ImageBox>("Image1_0");
    ASSERT_NE(picture, nullptr);
    // The picture need not be there as soon as the row is selected, so the check polls for up to
    // five seconds.
    EXPECT_TRUE(QTest::qWaitFor([picture] { return picture->HasPicture(); }, 5000));
    EXPECT_FALSE(Child<QLabel>("Label14")->isVisible());
}

// Closing never ends the program here. With a notification area the window hides behind its icon;
// without one it is only minimised, as a hidden window could not be reached again.
TEST_F(frmMainLifecycleTest, TheCloseBoxHidesTheWindowAndTheProgramRunsOn)
{
    struct Case {
        bool tray;
    };
    for (const Case c : {Case{true}, Case{false}}) {
        SCOPED_TRACE(c.tray ? "with a notification area" : "without one");
        ASSERT_TRUE(Start());
        window->SetTrayAvailable(c.tray);
        // close() returns false when the window's close event was refused. The window may still be
        // hidden by then, which is why the two are checked apart.
        EXPECT_FALSE(window->close()) << "the close is refused";
        // Leaves time for an ending that was merely queued to arrive before the count is checked.
        QTest::qWait(50);
        EXPECT_EQ(m_Ended, 0);
        EXPECT_FALSE(window->MnuExit());
        if (c.tray) {
            EXPECT_FALSE(window->isVisible());
            EXPECT_TRUE(window->TrayIconShown());
        } else {
            EXPECT_TRUE(window->isMinimized()) << "minimised, so that it cannot be lost";
        }
        // The timer must run on while the window is out of sight, because it is what notices
        // another program's request to close.
        EXPECT_TRUE(Child<QTimer>("CloseTimer")->isActive());
        window.reset();
    }
}

TEST_F(frmMainLifecycleTest, MinimisingAndEscapeHideIntoTheTray)
{
    ASSERT_TRUE(Start());
    window->SetTrayAvailable(true);
    window->showMinimized();
    // The hiding follows the change of state through the event loop and is not done when
    // showMinimized returns.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 2000));
    EXPECT_TRUE(window->TrayIconShown());
    EXPECT_FALSE(window->isMinimized()) << "set back to the normal state";

    // The tray's "&Show Vollmark" shows the window and takes the icon away.
    Trigger("mnuShow");
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->TrayIconShown());

    // Escape in any control hides the window.
    QTest::keyClick(Child<QLineEdit>("ParseName"), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->TrayIconShown());
}

// On X11 a window that leaves the minimised state is mapped again, shown or
// not; one hidden first and set back to normal after is mapped and never
// painted: a black frame on the screen. So the state goes back to normal
// while the window is still shown, and nothing changes it once it is hidden.
TEST_F(frmMainLifecycleTest, AMinimisedWindowIsNormalAgainBeforeItHides)
{
    ASSERT_TRUE(Start());
    window->SetTrayAvailable(true);
    // Writes down, in order, each hide and each change of state the program itself causes,
    // together with how the window stood at that moment.
    struct Watch final : QObject {
        QStringList seen;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            // The cast holds because the filter is installed on the window and on nothing else.
            auto* widget = static_cast<QWidget*>(watched);
            const QString state =
                widget->isMinimized() ? QStringLiteral("minimised") : QStringLiteral("normal");
            // What the program does; the platform's own reports of the state
            // (spontaneous events) follow in their own time.
            if (event->spontaneous())
                return false;
            if (event->type() == QEvent::Hide)
                seen << QStringLiteral("hidden while ") + state;
            else if (event->type() == QEvent::WindowStateChange)
                seen << (widget->isVisible() ? QStringLiteral("shown, ") : QStringLiteral("hidden, ")) +
                            state;
            // False passes the event on. The filter only watches, and swallowing an event would
            // change the very order it is there to record.
            return false;
        }
    } watch;
    window->installEventFilter(&watch);
    // The second round starts from a window brought back from the tray, so it shows that the first
    // left no state behind that changes the order.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        watch.seen.clear();
        window->showMinimized();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isVisible(); }, 2000));
        // A change of state that comes after the hiding would be caught in this time and appear as
        // a fourth entry in the list.
        QTest::qWait(20);
        EXPECT_EQ(watch.seen,
                  QStringList({QStringLiteral("shown, minimised"), QStringLiteral("shown, normal"),
                               QStringLiteral("hidden while normal")}));
        EXPECT_TRUE(window->TrayIconShown());
        // Back from the tray: a normal window, shown.
        Trigger("mnuShow");
        EXPECT_TRUE(window->isVisible());
        EXPECT_FALSE(window->isMinimized());
    }
    // The filter is local to this test while the window belongs to the fixture and outlives it.
    window->removeEventFilter(&watch);
}

// The request is a value in the settings store that the running window finds on its timer. The
// ending then does the same work as a saving exit: tree, visited links, settings and Trash, even
// from a window hidden in the tray.
TEST_F(frmMainLifecycleTest, CloseNowFromAnotherProgramEndsWithTheSaves)
{
    WriteFile(m_Folder + QStringLiteral("TreeView.List"), kTwoPageTree);
    // Four files make even steps: after the first, 1 of 4 gives 25 %, and the last gives 100 %.
    for (int i = 0; i < 4; ++i)
        WriteFile(m_Folder + QStringLiteral("Trash/t%1.jpg").arg(i), "x");
    ASSERT_TRUE(Start());
    window->SetTrayAvailable(true);
    window->close(); // hidden in the tray
    window->Session().tree.AddPage(QStringLiteral("http://three.test/"), QStringLiteral("Page Three"));
    window->Session().oldLinks.RecordVisitedLink(QStringLiteral("http://visited.test/"));
    ShowTab(2);
    Type("ParseName", QStringLiteral("http://kept.test/"));
    Click("cmdSelectParse");

    Set("\\Settings", "CloseNow", QStringLiteral("True"));
    ASSERT_TRUE(WaitEnded()) << "ended within two ticks of the close timer";
    EXPECT_TRUE(window->MnuExit());
    // The page added during the run stands at the end, without pictures, so the file closes with
    // its address line.
    EXPECT_TRUE(ReadFile(m_Folder + QStringLiteral("TreeView.List"))
                    .endsWith("Page Three\r\n    http://three.test/\r\n"));
    EXPECT_EQ(ReadFile(m_Folder + QStringLiteral("OldLinks.List")), QByteArray("http://visited.test/\r\n"));
    EXPECT_TRUE(QDir(m_Folder + QStringLiteral("Trash")).isEmpty());
    EXPECT_EQ(TrashTexts(), (QStringList{"Trash... 25%", "Trash... 50%", "Trash... 75%", "Trash... 100%"}));
    EXPECT_TRUE(m_ExitTexts.contains(QStringLiteral("Saving... 100%")));
    EXPECT_EQ(Get("\\Settings\\Parse", "0"), QStringLiteral("http://kept.test/0")) << "settings saved";
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->TrayIconShown());
}

TEST_F(frmMainLifecycleTest, FileExitSavesAndCloseWithoutSavingLeavesTheFiles)
{
    struct Case {
        const char* action;
        bool saves;
    };
    // The exit without saving has to come first. The saving one leaves an OldLinks.List behind,
    // and nothing deletes it between the rounds, so in the other order the check that the file is
    // missing would fail.
    for (const Case c : {Case{"mnuExitNow", false}, Case{"mnuExitW", true}}) {
        SCOPED_TRACE(c.action);
        // Both notes are kept by the fixture across the rounds. An old count could let the next
        // WaitEnded pass at once, and old Trash texts would spoil the check on an exit that
        // empties nothing.
        m_Ended = 0;
        m_ExitTexts.clear();
        WriteFile(m_Folder + QStringLiteral("TreeView.List"), kTwoPageTree);
        WriteFile(m_Folder + QStringLiteral("Trash/old.jpg"), "x");
        ASSERT_TRUE(Start());
        window->Session().tree.AddPage(QStringLiteral("http://new.test/"), QStringLiteral("New"));
        window->Session().oldLinks.RecordVisitedLink(QStringLiteral("http://visited.test/"));
        Trigger(c.action);
        ASSERT_TRUE(WaitEnded());
        EXPECT_FALSE(window->isVisible());
        // Each check compares a finding with the kind of exit. Without saving, the list still
        // equals its first bytes, so true meets !false; with saving, the added page makes it
        // differ, and false meets !true.
        EXPECT_EQ(ReadFile(m_Folder + QStringLiteral("TreeView.List")) == kTwoPageTree, !c.saves);
        EXPECT_EQ(QFile::exists(m_Folder + QStringLiteral("OldLinks.List")), c.saves);
        EXPECT_EQ(QFile::exists(m_Folder + QStringLiteral("Trash/old.jpg")), !c.saves);
        EXPECT_EQ(TrashTexts().isEmpty(), !c.saves);
        window.reset();
    }
}

TEST_F(frmMainLifecycleTest, TheWindowIsGoneBeforeTheExitSaves)
{
    ASSERT_TRUE(Start());
    window->Session().tree.AddPage(QStringLiteral("http://new.test/"), QStringLiteral("New"));
    // Whether the window still showed at each word of the exit's progress.
    QList<bool> shown;
    // The lambda runs inside the signal, so it sees the window as it is at that step of the exit
    // and not as it is after the end.
    QObject::connect(window.get(), &frmMain::ExitProgress,
                     [this, &shown](const QString&) { shown << window->isVisible(); });
    Trigger("mnuExitW");
    ASSERT_TRUE(WaitEnded());
    // An exit that reported nothing would leave the list empty, and the check below would then
    // pass without having seen anything.
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_FALSE(shown.contains(true)) << "the window showed while the exit saved";
}

TEST_F(frmMainLifecycleTest, TheTrayMenuExitEndsOnceTheMenuHasClosed)
{
    ASSERT_TRUE(Start());
    window->SetTrayAvailable(true);
    window->close();
    Trigger("mnuExit");
    // The decision to end is noted at once, but the end itself waits for the event loop. Ending
    // inside the handler would take the window down while its menu is still at work.
    EXPECT_TRUE(window->MnuExit());
    EXPECT_EQ(m_Ended, 0) << "not inside the menu's handler";
    ASSERT_TRUE(WaitEnded());
}

// The stored place is in twips and wrong in three ways: too far right, too far down and wider than
// the screen. Only the height fits, so it alone is kept.
TEST_F(frmMainLifecycleTest, AStoredPlaceOffTheScreenIsPulledBack)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const int screenWidth = Twips::FromPixels(screen.width());
    Set("\\Position", "Left", QString::number(screenWidth + 3000));
    Set("\\Position", "Top", QString::number(Twips::FromPixels(screen.height()) + 3000));
    Set("\\Position", "Width", QString::number(screenWidth + 5000));
    Set("\\Position", "Height", QStringLiteral("6000"));
    ASSERT_TRUE(Start());
    EXPECT_EQ(window->pos(), QPoint(0, 0));
    // As wide as the screen, its frame included, so that all of it can be seen.
    EXPECT_EQ(window->frameGeometry().width(), screen.width());
    EXPECT_EQ(window->height(), Twips::ToPixels(6000));
    // The corrected place is what is stored now.
    EXPECT_EQ(Get("\\Position", "Left"), QStringLiteral("0"));
    // State 0 is a normal window; the next test stores 2 for a maximised one.
    EXPECT_EQ(Get("\\Position", "State"), QStringLiteral("0"));
}

// While the window is maximised, the stored left and width stay those of the normal window.
// Storing the maximised size instead would lose the place to go back to.
TEST_F(frmMainLifecycleTest, AMaximisedWindowKeepsItsNormalPlaceStored)
{
    Set("\\Position", "Left", QStringLiteral("1500"));
    Set("\\Position", "Top", QStringLiteral("1200"));
    Set("\\Position", "Width", QStringLiteral("9000"));
    Set("\\Position", "Height", QStringLiteral("7000"));
    Set("\\Position", "State", QStringLiteral("2"));
    ASSERT_TRUE(Start());
    EXPECT_TRUE(window->isMaximized());
    EXPECT_EQ(Get("\\Position", "State"), QStringLiteral("2"));
    EXPECT_EQ(Get("\\Position", "Width"), QStringLiteral("9000"));
    EXPECT_EQ(Get("\\Position", "Left"), QStringLiteral("1500"));

    window->showNormal();
    window->resize(Twips::ToPixels(9600), Twips::ToPixels(6000));
    // Lets the events of the change of state and of the new size arrive, as the place is stored in
    // answer to them.
    QTest::qWait(20);
    EXPECT_EQ(Get("\\Position", "State"), QStringLiteral("0"));
    // The size passes through whole pixels on its way to the window and back, so the stored width
    // can be off by a rounding.
    EXPECT_NEAR(Get("\\Position", "Width").toInt(), 9600, 20);
}

// The word "true" counts in whatever case, but only as the whole text, so "Truely" does not. A
// number counts when it is not zero, blanks around it allowed: "0.5" is not cut down to 0 first,
// while "0.0" is zero.
TEST(MainLifecycle, CloseRequestTexts)
{
    const struct {
        const char* text;
        bool closes;
    } cases[] = {{"True", true}, {"true", true},    {"TRUE", true},   {"1", true},  {"-1", true},
                 {" 2 ", true},  {"0.5", true},     {"False", false}, {"0", false}, {"", false},
                 {"yes", false}, {"Truely", false}, {"0.0", false}};
    for (const auto& c : cases)
        EXPECT_EQ(MainLifecycle::ReadsAsTrue(QLatin1String(c.text)), c.closes) << c.text;
}

// EmptyTrash returns how many files it removed and reports its progress through the callback. With
// nothing to remove it still reports 100 % once, so a text on the screen does not stop short.
TEST(MainLifecycle, TrashPercentagesAndAnEmptyTrash)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    QStringList texts;
    auto record = [&](const QString& t) { texts << t; };
    EXPECT_EQ(MainLifecycle::EmptyTrash(folder, record), 0);
    EXPECT_EQ(texts, QStringList{"Trash... 100%"}) << "no Trash folder at all";

    QDir().mkpath(folder + QStringLiteral("Trash"));
    texts.clear();
    EXPECT_EQ(MainLifecycle::EmptyTrash(folder, record), 0);
    EXPECT_EQ(texts, QStringList{"Trash... 100%"});

    for (int i = 0; i < 3; ++i) {
        QFile f(folder + QStringLiteral("Trash/%1.gif").arg(i));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QDir().mkpath(folder + QStringLiteral("Trash/sub")); // folders are left alone
    // A deleted picture's thumbnail in the desktop's cache goes with it.
    const QString entry =
        library::ThumbnailPath(folder + QStringLiteral("Trash/1.gif"), library::ThumbnailSize::Normal);
    // The cache folder for this size may not exist yet, and opening a file does not make its
    // folder.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(entry).absolutePath()));
    // Opening for writing creates the file, and the temporary closes it at the end of the
    // statement. An empty entry is enough, since only its path ties it to the picture.
    ASSERT_TRUE(QFile(entry).open(QIODevice::WriteOnly));
    texts.clear();
    // Three and not four, because the folder "sub" is neither removed nor counted.
    EXPECT_EQ(MainLifecycle::EmptyTrash(folder, record), 3);
    // The percentages are cut and not rounded: 2 of 3 is 66.7 and reads 66.
    EXPECT_EQ(texts, (QStringList{"Trash... 33%", "Trash... 66%", "Trash... 100%"}));
    EXPECT_TRUE(QDir(folder + QStringLiteral("Trash/sub")).exists());
    EXPECT_FALSE(QFileInfo::exists(entry));
}

TEST_F(frmMainLifecycleTest, TheLinkAnalyzerButtonOpensTheAnalyzerOnTheWindowsLists)
{
    m_Site.Page(QStringLiteral("/index.html"), "<html><body><a href=\"/a.html\">a</a></body></html>");
    StoreParsePage(0, m_Site.Url(QStringLiteral("/index.html")), 1);
    ASSERT_TRUE(Start());
    ShowTab(2);
    Click("Command1");
    frmLink* analyzer = frmLink::Current();
    ASSERT_NE(analyzer, nullptr);
    EXPECT_EQ(analyzer->Analyzer().List3.Texts(), QStringList{m_Site.Url(QStringLiteral("/index.html"))})
        << "a copy of the parse pages";
    analyzer->close();
    // The window may need the event loop to go after close(), so the check is repeated for a
    // while.
    QTRY_VERIFY(frmLink::Current() == nullptr);
}

TEST_F(frmMainLifecycleTest, DeleteAndCtrlZOnTheTreeFileAPictureAndTakeItBack)
{
    ASSERT_TRUE(Start());
    const QString target = window->Session().TargetFolder();
    ImageTree& tree = window->Session().tree;
    tree.AddPage(QStringLiteral("http://p/"), QStringLiteral("Page"));
    // The pictures need real files beside their tree entries, because Delete moves the file into
    // the Trash folder as well as taking the entry out.
    for (const char* name : {"a.gif", "b.gif"}) {
        tree.AddPicture(QStringLiteral("http://p/"), QLatin1String(name), QLatin1String(name));
        QFile f(target + QLatin1String(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(name);
    }
    ShowTab(0);
    auto* view = Child<QTreeWidget>("TreeView1");
    view->setFocus();
    view->setCurrentItem(view->topLevelItem(0)->child(0));
    EXPECT_EQ(tree.SelectedItem(), tree.Find(QStringLiteral("a.gif"))) << "the view's choice is the model's";

    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_FALSE(QFile::exists(target + QStringLiteral("a.gif")));
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("Trash/a.gif")));
    // The entry is looked up afresh by its key each time, as a pointer from before the delete
    // could not be relied on.
    EXPECT_EQ(tree.Find(QStringLiteral("a.gif")), nullptr);
    EXPECT_EQ(Child<QLabel>("Panel6")->text(),
              QStringLiteral("Move a.gif To ") + target + QStringLiteral("Trash"));

    QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("a.gif")));
    ASSERT_NE(tree.Find(QStringLiteral("a.gif")), nullptr);
    // Taking the move back also removes it from the journal, so there is nothing left for another
    // Ctrl+Z.
    EXPECT_TRUE(window->Actions()->Journal().isEmpty());
}

// Pictures noted since the last tree save are folded in at the start; an
// exit that saves takes them into the list, one without saving leaves the
// list as it was and drops the note.
TEST_F(frmMainLifecycleTest, TheJournalOfSavedPicturesFollowsTheExitChosen)
{
    struct Case {
        const char* action;
        bool saves;
    };
    for (const Case c : {Case{"mnuExitNow", false}, Case{"mnuExitW", true}}) {
        SCOPED_TRACE(c.action);
        m_Ended = 0;
        WriteFile(m_Folder + QStringLiteral("TreeView.List"), kTwoPageTree);
        WriteFile(m_Folder + QStringLiteral("late.jpg"), "picture");
        // The note is written with the program's own Line, so the test does not depend on the
        // layout of the journal file.
        WriteFile(m_Folder + QLatin1String(TreeJournal::kFileName),
                  TreeJournal::Line(QStringLiteral("late.jpg"), QStringLiteral("http://two.test/"),
                                    QStringLiteral("Page Two")));
        ASSERT_TRUE(Start());
        // The list file does not name late.jpg, so the entry can only have come from the journal.
        EXPECT_TRUE(window->Session().tree.Find(QStringLiteral("late.jpg")));
        Trigger(c.action);
        ASSERT_TRUE(WaitEnded());
        EXPECT_FALSE(QFile::exists(m_Folder + QLatin1String(TreeJournal::kFileName)));
        // The blanks and the line end are part of the search: they match a picture's line in the
        // list file and not just the name somewhere in it.
        EXPECT_EQ(ReadFile(m_Folder + QStringLiteral("TreeView.List")).contains("        late.jpg\r\n"),
                  c.saves);
        window.reset();
    }
}

// The settings store cannot be used when the program starts (its volume is
// full), so the program runs on defaults. Space comes back during the run:
// neither the exit nor Save All Options (answered No) writes those defaults
// over the stored parse pages and target folder.
TEST_F(frmMainLifecycleTest, AStoreUnusableAtStartKeepsItsSettingsThroughTheRun)
{
    // A volume of 1 MiB is small enough to be filled up on purpose. The macro below skips the test
    // where such a volume cannot be had.
    testsupport::SmallVolume volume(1024 * 1024);
    SKIP_WITHOUT_SMALL_VOLUME(volume);
    const QString store = volume.Path() + QStringLiteral("/registry.db");
    qputenv("TARNWELL_REGISTRY", QFile::encodeName(store));
    // The settings to be kept are written while there is still room. Only then is the store closed
    // and the volume filled, so the start finds a store that holds settings but cannot be used.
    StoreParsePage(0, QStringLiteral("http://kept.test/"), 2);
    Set("\\Folder", "SavePath", m_Folder);
    testsupport::UseFreshRegistry();
    FullRegistry::StoreProblem(); // the store on the volume is closed
    ASSERT_TRUE(volume.FillLeaving(0));
    // Fresh registry, above, turned the program to another store, so the path is set back to the
    // full volume before the start.
    qputenv("TARNWELL_REGISTRY", QFile::encodeName(store));
    // The default target folder is the program folder's "Temp".
    const QString defaultFolder = platform::ProgramFolder() + QStringLiteral("Temp");
    // Noted before the start, so that the clean-up removes the folder only if this run made it.
    const bool defaultExisted = QDir(defaultFolder).exists();

    ASSERT_TRUE(Start());
    EXPECT_EQ(window->Session().engine->ParsePages().ListCount(), 0) << "defaults";
    volume.FreeFiller();
    // The store works again from here, so a save would go through. What keeps the old settings is
    // that the program remembers having started on defaults.
    ASSERT_TRUE(FullRegistry::StoreProblem().isEmpty());

    Trigger("mnuSaveOptions");
    ASSERT_EQ(m_Prompt.Messages().size(), 1);
    EXPECT_TRUE(m_Prompt.Messages()[0].text.contains(QLatin1String("default settings")));
    EXPECT_EQ(m_Prompt.Messages()[0].buttons, platform::PromptButtons::YesNo);
    // The entry as StoreParsePage wrote it, the address with a digit behind it: the 2 given above
    // is stored as 1.
    EXPECT_EQ(Get("\\Settings\\Parse", "0"), QStringLiteral("http://kept.test/1"));

    Trigger("mnuExitNow"); // the tree and links stay out of the program folder
    ASSERT_TRUE(WaitEnded());
    // The window goes before the store is read, so that a write on its way out would show up in
    // the checks as well.
    window.reset();
    EXPECT_EQ(Get("\\Settings\\Parse", "Count"), QStringLiteral("1"));
    EXPECT_EQ(Get("\\Settings\\Parse", "0"), QStringLiteral("http://kept.test/1"));
    EXPECT_EQ(Get("\\Folder", "SavePath"), m_Folder);
    if (!defaultExisted)
        QDir(defaultFolder).removeRecursively();

    // The next start, with a usable store, has them all.
    ASSERT_TRUE(Start());
    EXPECT_EQ(window->Session().engine->ParsePages().ListCount(), 1);
    // The volume is local to this test, so the registry is moved off it before the volume goes.
    testsupport::UseFreshRegistry();
}

// While paused the Pause button reads "Resume"; the separate Resume button,
// which only recovers a stalled crawl, is not shown beside it.
TEST_F(frmMainLifecycleTest, WhilePausedOneButtonReadsResume)
{
    StoreParsePage(0, QStringLiteral("http://127.0.0.1:1/"), 0);
    ASSERT_TRUE(Start());
    ShowTab(2);
    QPushButton* pause = Child<QPushButton>("cmdPause");
    QPushButton* resume = Child<QPushButton>("cmdResume");
    EXPECT_TRUE(resume->isVisible());
    bool seen = false;
    // Queued before the click, so that it fires within the pause. Its own click on the same button
    // ends the pause; without it the outer click would not come back.
    QTimer::singleShot(0, [&] {
        EXPECT_EQ(pause->text(), QStringLiteral("Resume"));
        EXPECT_FALSE(resume->isVisible());
        seen = true;
        pause->click(); // ends the pause
    });
    pause->click();
    // Shows that the checks inside the timer did run and were not just passed over.
    EXPECT_TRUE(seen);
    EXPECT_EQ(pause->text(), QStringLiteral("Pause"));
    EXPECT_TRUE(resume->isVisible());
}
