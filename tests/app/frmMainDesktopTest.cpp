// The main window's menus, options and desktop ties: the captions, Save All
// Options, Run At Startup, Help Topics, the target folder and its picker,
// and pictures of the three tabs for a reviewer to look at.
#include "MainWindowFixture.h"
#include "app/settings/DesktopIntegration.h"
#include "platform/System.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSpinBox>
#include <QTimer>

#include <functional>

namespace {

// Drives the main window by the object names of its actions and widgets, then compares what the
// user sees, what the crawl engine holds and what is stored in the registry. Saving is tested by
// destroying the window and calling Start() again, so the new window has nothing but the stored
// values to go by; pointers and references into the old one are dead from then on. A modal dialog
// blocks the call that opens it, so its answer is queued with a helper beforehand. Message prompts
// are scripted in advance through m_Prompt in the same way.
class frmMainDesktopTest : public MainWindowFixture {};

// Answers the next folder dialog: chooses `folder`, or cancels when it is empty.
void AnswerFolderDialog(const QString& folder, QString* title)
{
    // Must be called before the click that opens the dialog. That click does not return until the
    // dialog closes, and the timer fires inside the dialog's own event loop. `title` is kept as a
    // pointer, so the string has to live until then.
    QTimer::singleShot(50, [folder, title] {
        // The cast gives null both when no modal window is open and when it is some other kind of
        // window.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no folder dialog";
            return;
        }
        *title = dialog->windowTitle();
        // The title was taken before this point, so a cancelled dialog reports it too.
        if (folder.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->setDirectory(folder); // with nothing typed, the folder shown is the answer
        // accept() is protected in QFileDialog, but as a slot it can be called by name.
        QMetaObject::invokeMethod(dialog, "accept");
    });
}

// Answers the next "Skip Pictures Smaller Than" dialog: `answer` reads and
// sets its boxes and returns whether to press OK.
void AnswerSkipSmall(std::function<bool(QCheckBox* skip, QSpinBox* width, QSpinBox* height)> answer,
                     bool* asked)
{
    *asked = false;
    // The answer is moved into the timer's closure because the function object passed in is gone
    // once this helper returns. Whatever that answer captured by reference must still live until
    // the dialog closes. `asked` stays false if the expected dialog never comes.
    QTimer::singleShot(50, [answer = std::move(answer), asked] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (!dialog || dialog->objectName() != QLatin1String("frmSkipSmall")) {
            ADD_FAILURE() << "no small pictures dialog";
            // An unexpected dialog is rejected, since otherwise the call that opened it would stay
            // blocked.
            if (dialog)
                QMetaObject::invokeMethod(dialog, "reject");
            return;
        }
        *asked = true;
        auto* skip = dialog->findChild<QCheckBox*>(QStringLiteral("chkSkip"));
        auto* width = dialog->findChild<QSpinBox*>(QStringLiteral("txtWidth"));
        auto* height = dialog->findChild<QSpinBox*>(QStringLiteral("txtHeight"));
        // If one of the boxes is missing, the answer is not called with a null pointer and the
        // dialog is rejected.
        const bool ok = skip && width && height && answer(skip, width, height);
        // The dialog is known here just as a QWidget, so its slot is called by name.
        QMetaObject::invokeMethod(dialog, ok ? "accept" : "reject");
    });
}

} // namespace

// Checks each action by object name for its text and its own visible flag, which does not depend
// on whether the menu is open.
TEST_F(frmMainDesktopTest, MenusCarryTheirCaptions)
{
    ASSERT_TRUE(Start());
    // The "&" that marks the access key is part of the comparison: "C&lose Without Saving" puts it
    // on the l, "E&xit" on the x. The two actions marked false must exist but be hidden.
    const struct {
        const char* name;
        const char* caption;
        bool visible;
    } items[] = {
        {"mnuSaveTreeList", "Save &Tree List", true},
        {"mnuOpenTreeList", "Open &Tree List", true},
        {"mnuSaveOldLinks", "Save Old Links", true},
        {"mnuCompile", "Compile Old Links", false},
        {"mnuSaveOptions", "Save All Options", true},
        {"mnuExitNow", "C&lose Without Saving", true},
        {"mnuExitW", "E&xit", true},
        {"mnuCheckAll", "Check &All Parses", true},
        {"mnuUncheckAll", "&Uncheck All Parses", true},
        {"mnuOpenOldList", "Open Old List", true},
        {"mnuOpenCompiledOldList", "Open Compiled Old List", false},
        {"mnuImagesLastPage", "&Images Only On Last Page", true},
        {"mnuSaveAlways", "&Save Always", true},
        {"mnuRunStartup", "Run At Startup", true},
        {"mnuShowPicturesWhileCrawling", "Show Pictures While Crawling", true},
        {"mnuSkipFetchedPictures", "Skip Pictures Already Fetched", true},
        {"mnuFollowViews", "Follow Views Within a Page", true},
        {"mnuSkipSmallPictures", "Skip Pictures Smaller Than...", true},
        {"mnuForgetFetchedPictures", "Forget Fetched Pictures", true},
        {"mnuFollowHttps", "Follow https Links", true},
        {"mnuSendPageAddress", "Send Page Address With Pictures", true},
        {"mnuClearBrowserData", "Clear Browser Data", true},
        {"mnuHelpTopics", "Help Topics", true},
        {"mnuShow", "&Show Vollmark", true},
        {"mnuExit", "E&xit", true},
    };
    for (const auto& item : items) {
        auto* action = window->findChild<QAction*>(QLatin1String(item.name));
        // Stops the test here, as the next lines use the pointer.
        ASSERT_NE(action, nullptr) << item.name;
        EXPECT_EQ(action->text(), QLatin1String(item.caption)) << item.name;
        EXPECT_EQ(action->isVisible(), item.visible) << item.name;
    }
    QStringList menus;
    for (QAction* a : window->menuBar()->actions())
        menus << a->text();
    // Compares the order of the menus as well as their names.
    EXPECT_EQ(menus, (QStringList{"&File", "&Edit", "&Tools", "&Options", "&Help"}));
    EXPECT_EQ(Child<QAction>("mnuHelpTopics")->shortcut(), QKeySequence(Qt::Key_F1));
    // The tray menu: show, a separator, exit.
    auto* tray = Child<QMenu>("mnuShowIDL");
    // An ASSERT, because the next line reads the entry at index 1.
    ASSERT_EQ(tray->actions().size(), 3);
    EXPECT_TRUE(tray->actions()[1]->isSeparator());
}

// Sets lists and options by hand, saves them, and checks them three times: in the engine, in the
// registry and in a fresh window.
TEST_F(frmMainDesktopTest, OptionsAndListsAreSavedAndComeBack)
{
    ASSERT_TRUE(Start());
    ShowTab(2);
    Type("ParseName", QStringLiteral("http://first.test/"));
    Type("txtParseNum", QStringLiteral("3"));
    Click("cmdSelectParse");
    Model("lstParsePages")->SetChecked(0, true);
    Type("ParseName", QStringLiteral("*banner*"));
    Click("cmdSelectExImages");
    Trigger("mnuImagesLastPage");
    Trigger("mnuSaveAlways");
    // The menu item reaches the engine at once, before anything is saved.
    EXPECT_TRUE(window->Session().engine->ImagesLastPage);
    EXPECT_TRUE(window->Session().engine->SaveAlways);
    Trigger("mnuSaveOptions");

    EXPECT_EQ(Get("\\Settings\\Parse", "0"), QStringLiteral("http://first.test/1"));
    EXPECT_EQ(Get("\\Settings\\Parse", "0Data"), QStringLiteral("3"));
    EXPECT_EQ(Get("\\Settings", "ImagesLastPage"), QStringLiteral("True"));
    EXPECT_EQ(Get("\\Settings", "SaveAlways"), QStringLiteral("True"));
    // Not touched in this test, yet written: saving also stores options that are off.
    EXPECT_EQ(Get("\\Settings", "RunAtStartup"), QStringLiteral("False"));
    EXPECT_NE(Get("\\Position", "Width"), QStringLiteral("<none>"));

    // The old window goes first, so that the values checked below can come just from what was
    // stored.
    window.reset();
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Child<QAction>("mnuImagesLastPage")->isChecked());
    EXPECT_TRUE(Child<QAction>("mnuSaveAlways")->isChecked());
    EXPECT_TRUE(window->Session().engine->ImagesLastPage);
    // An ASSERT, because the next lines read item 0.
    ASSERT_EQ(Model("lstParsePages")->ListCount(), 1);
    EXPECT_TRUE(Model("lstParsePages")->Checked(0));
    EXPECT_EQ(Model("lstParsePages")->ItemData(0), 3);
    EXPECT_EQ(Model("lstExcludedLikeImages")->Texts(), QStringList{"*banner*"});
}

// Follows the autostart file and the stored option separately, since the two may disagree.
TEST_F(frmMainDesktopTest, RunAtStartupWritesAndDeletesTheAutostartEntry)
{
    const QString entry = DesktopIntegration::RunEntryPath();
    EXPECT_EQ(entry, platform::ConfigHome() + QStringLiteral("/autostart/Vollmark.desktop"));
    // Removes an entry that may be left over, so that finding one later proves that the menu item
    // wrote it.
    QFile::remove(entry);
    ASSERT_TRUE(Start());
    Trigger("mnuRunStartup");
    EXPECT_TRUE(Child<QAction>("mnuRunStartup")->isChecked());
    ASSERT_TRUE(QFile::exists(entry));
    // The entry names the program that is running, which here is the test program itself.
    EXPECT_EQ(DesktopIntegration::RunEntryProgram(), QCoreApplication::applicationFilePath());
    Trigger("mnuSaveOptions");
    EXPECT_EQ(Get("\\Settings", "RunAtStartup"), QStringLiteral("True"));

    // A new start keeps the check mark and does not touch the entry.
    QFile::remove(entry);
    window.reset();
    ASSERT_TRUE(Start());
    // The file was deleted before this start and the mark is still set, so the mark comes from the
    // stored option and not from the file.
    EXPECT_TRUE(Child<QAction>("mnuRunStartup")->isChecked());
    EXPECT_FALSE(QFile::exists(entry));

    // Puts the file back, so that switching the option off has something to delete.
    ASSERT_TRUE(DesktopIntegration::WriteRunEntry());
    Trigger("mnuRunStartup");
    EXPECT_FALSE(Child<QAction>("mnuRunStartup")->isChecked());
    EXPECT_FALSE(QFile::exists(entry));
}

TEST_F(frmMainDesktopTest, HelpTopicsOpensTheHelpDocumentBesideTheProgram)
{
    // A desktop with an application for web pages opens the document.
    DesktopIntegration::SetHtmlHandlerProbe([] { return true; });
    // A shared_ptr runs its deleter even for a null pointer, so this line takes the probe out
    // again on any way out of the test, a failed ASSERT included. The probe is set for the whole
    // process and would otherwise reach later tests.
    const std::shared_ptr<void> restore(nullptr, [](void*) { DesktopIntegration::SetHtmlHandlerProbe({}); });
    ASSERT_TRUE(Start());
    Trigger("mnuHelpTopics");
    // Comparing with a list of one also shows that the document was opened once.
    EXPECT_EQ(m_Desktop.opened, QStringList{platform::ProgramFolder() + QStringLiteral("Vollmark-Help.htm")});
    EXPECT_EQ(DesktopIntegration::HelpDocumentPath(),
              platform::ProgramFolder() + QStringLiteral("Vollmark-Help.htm"));
}

// Picks a folder, then cancels a second pick, and checks the box, the stored value and the folders
// the window works with.
TEST_F(frmMainDesktopTest, TheTargetFolderPickerSetsTheBoxAndSavePath)
{
    ASSERT_TRUE(Start());
    ShowTab(2);
    const QString chosen = m_Dir.path() + QStringLiteral("/Chosen");
    ASSERT_TRUE(QDir().mkpath(chosen));
    QString title;
    AnswerFolderDialog(chosen, &title);
    // Returns after the dialog has been answered, so `title` is filled by the next line.
    Click("cmdDir");
    EXPECT_EQ(title, QStringLiteral("Select Directory to store files"));
    // The picker adds the closing slash: ".../Chosen" is shown and stored as ".../Chosen/".
    EXPECT_EQ(Child<QLineEdit>("txtFilePath")->text(), chosen + QLatin1Char('/'));
    // Stored by the picker itself; Save All Options was not triggered.
    EXPECT_EQ(Get("\\Folder", "SavePath"), chosen + QLatin1Char('/'));
    EXPECT_EQ(window->Session().TargetFolder(), chosen + QLatin1Char('/'));
    EXPECT_EQ(window->SaveFolder(), m_Folder) << "the save folder stays as read at start-up";

    // A cancelled choice changes nothing.
    AnswerFolderDialog(QString(), &title);
    Click("cmdDir");
    EXPECT_EQ(Child<QLineEdit>("txtFilePath")->text(), chosen + QLatin1Char('/'));
    // The box cannot be typed into, so the folder is changed through the picker.
    EXPECT_TRUE(Child<QLineEdit>("txtFilePath")->isReadOnly());
}

// Tries a chain with two missing levels, the same chain again with a closing slash, and one that
// cannot be made.
TEST_F(frmMainDesktopTest, FolderChainCreatesEveryMissingLevel)
{
    const QString base = m_Dir.path();
    EXPECT_TRUE(DesktopIntegration::CreateFolderChain(base + QStringLiteral("/one/two")));
    EXPECT_TRUE(QDir(base + QStringLiteral("/one/two")).exists());
    EXPECT_TRUE(DesktopIntegration::CreateFolderChain(base + QStringLiteral("/one/two/")))
        << "an existing folder is fine";
    // Neither success may bother the user with a message.
    EXPECT_TRUE(m_Prompt.Messages().isEmpty());

    // A plain file stands where a folder would be needed, so "/file/below" cannot be created. The
    // call must return false and show one message.
    WriteFile(base + QStringLiteral("/file"), "x");
    EXPECT_FALSE(DesktopIntegration::CreateFolderChain(base + QStringLiteral("/file/below")));
    ASSERT_EQ(m_Prompt.Messages().size(), 1);
    EXPECT_EQ(m_Prompt.Messages()[0].text, QStringLiteral("Could not Create Destination Folder."));
}

// "Clear Browser Data" with the script-less browser: the cookies the run
// gathered (the fetcher's, the fast crawl's) go on Yes and stay on No.
TEST_F(frmMainDesktopTest, ClearBrowserDataEmptiesTheJarOfEveryHost)
{
    ASSERT_TRUE(Start());
    const QUrl site(QStringLiteral("http://127.0.0.1/"));
    // Switching mnuFastCrawl changes which browser CrawlBrowser() hands out, so both are asked for
    // their cookies. Exactly one cookie in each counts as held. The switch is left on afterwards.
    const auto jarHolds = [&] {
        bool found = true;
        for (const bool fast : {false, true}) {
            Child<QAction>("mnuFastCrawl")->setChecked(fast);
            const QList<QNetworkCookie> cookies = window->CrawlBrowser()->CookieJar()->cookiesForUrl(site);
            found = found && cookies.size() == 1;
        }
        return found;
    };
    QNetworkCookie cookie("seen", "1");
    // Domain and path are set by hand because the jar matches them against the host and path of
    // the address it is asked about.
    cookie.setDomain(QStringLiteral("127.0.0.1"));
    cookie.setPath(QStringLiteral("/"));
    ASSERT_TRUE(window->CrawlBrowser()->CookieJar()->insertCookie(cookie));
    // The cookie was inserted once, through one browser. Finding it through both shows that they
    // share a jar.
    ASSERT_TRUE(jarHolds()) << "one jar for both hosts";

    // The answer has to be queued before the trigger, which asks the question while it runs.
    m_Prompt.Script({platform::PromptAnswer::No});
    Trigger("mnuClearBrowserData");
    ASSERT_EQ(m_Prompt.Messages().size(), 1);
    EXPECT_EQ(m_Prompt.Messages()[0].title, QStringLiteral("Clear Browser Data"));
    EXPECT_TRUE(jarHolds()) << "No leaves everything";

    m_Prompt.Script({platform::PromptAnswer::Yes});
    Trigger("mnuClearBrowserData");
    // The messages add up over the test: one from the No, and now a second from the Yes.
    ASSERT_EQ(m_Prompt.Messages().size(), 2);
    for (const bool fast : {false, true}) {
        Child<QAction>("mnuFastCrawl")->setChecked(fast);
        EXPECT_TRUE(window->CrawlBrowser()->CookieJar()->cookiesForUrl(site).isEmpty()) << fast;
    }
}

// Pictures of the three tabs, written into the build folder for a reviewer
// (not part of the sources). Under Xvfb they show the real look.
TEST_F(frmMainDesktopTest, PicturesOfTheThreeTabs)
{
    // Everything down to Start() is put in place first, because the window reads its lists and its
    // tree as it starts.
    m_Site.Page(QStringLiteral("/index.html"),
                "<html><head><title>Sample</title></head><body><img src=\"/a.png\"></body></html>");
    StoreParsePage(0, m_Site.Url(QStringLiteral("/index.html")), 1);
    // A list is stored as a Count and numbered values from "0", so a Count of 2 goes with "0" and
    // "1".
    Set("\\Settings\\AddLikeLinks", "Count", QStringLiteral("2"));
    Set("\\Settings\\AddLikeLinks", "0", QStringLiteral("*gallery*"));
    Set("\\Settings\\AddLikeLinks", "1", QStringLiteral("*album*"));
    Set("\\Settings\\ExLikeImages", "Count", QStringLiteral("1"));
    Set("\\Settings\\ExLikeImages", "0", QStringLiteral("*banner*"));
    // Four spaces of indent make one level: a title, its page address below it, and the pictures
    // below that.
    WriteFile(m_Folder + QStringLiteral("TreeView.List"),
              "Sample Gallery\r\n    http://one.test/\r\n        a.jpg\r\n        b.jpg\r\nAlbum\r\n"
              "    http://two.test/\r\n        c.gif\r\n");
    ASSERT_TRUE(Start());
    // These go straight into the running engine's lists, which is why they come after Start().
    window->Session().engine->Excluded().AddItem(QStringLiteral("http://x.test/logout.html"));
    window->Session().engine->Selected().AddItem(
        QStringLiteral("http://x.test/album2.html  REFERER=http://x.test/"), 0);
    const QString folder = QStringLiteral(SCREENSHOT_FOLDER);
    ASSERT_TRUE(QDir().mkpath(folder));
    const char* names[] = {"view", "get", "setup"};
    QList<QImage> pictures;
    for (int tab = 0; tab < 3; ++tab) {
        ShowTab(tab);
        // Runs the event loop for a moment, so that the tab is laid out and painted before it is
        // grabbed.
        QTest::qWait(50);
        const QPixmap picture = window->grab();
        EXPECT_FALSE(picture.isNull());
        // names[] follows the tab order, so tab 2 is written as frmMain-setup.png.
        EXPECT_TRUE(picture.save(folder + QStringLiteral("/frmMain-%1.png").arg(QLatin1String(names[tab]))));
        pictures << picture.toImage();
    }
    // Each tab shows its own page.
    EXPECT_NE(pictures[0], pictures[1]);
    // All three pairs are compared, since the first two differing would still allow the first and
    // last tab to look the same.
    EXPECT_NE(pictures[1], pictures[2]);
    EXPECT_NE(pictures[0], pictures[2]);
}

// The picture options: off at first, kept under Settings, read back at the
// next start; Tools > Forget Fetched Pictures empties the memory. Pictures
// of the Options and Tools menus go into the build folder for a reviewer.
TEST_F(frmMainDesktopTest, PictureOptionsAndForgettingFetchedPictures)
{
    // Nothing is stored yet, so this start shows the defaults.
    ASSERT_TRUE(Start());
    for (const char* name : {"mnuShowPicturesWhileCrawling", "mnuSkipFetchedPictures", "mnuFollowViews"}) {
        EXPECT_TRUE(Child<QAction>(name)->isCheckable()) << name;
        EXPECT_FALSE(Child<QAction>(name)->isChecked()) << name;
    }
    EXPECT_FALSE(window->Session().engine->ShowPicturesWhileCrawling);
    EXPECT_FALSE(window->Session().engine->SkipFetchedPictures);
    EXPECT_FALSE(window->Session().engine->FollowViews);

    const QString folder = QStringLiteral(SCREENSHOT_FOLDER);
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* menuName : {"mnuOptions", "mnuTools"}) {
        auto* menu = Child<QMenu>(menuName);
        // popup() returns at once, unlike exec(), so the test can go on to grab the menu and must
        // hide it itself.
        menu->popup(window->mapToGlobal(QPoint(40, 40)));
        QTest::qWait(50);
        EXPECT_TRUE(
            menu->grab().save(folder + QStringLiteral("/frmMain-%1.png").arg(QLatin1String(menuName))));
        menu->hide();
    }

    Trigger("mnuSkipFetchedPictures");
    EXPECT_TRUE(window->Session().engine->SkipFetchedPictures);
    Trigger("mnuFollowViews");
    EXPECT_TRUE(window->Session().engine->FollowViews);
    Trigger("mnuSaveOptions");
    EXPECT_EQ(Get("\\Settings", "SkipFetchedPictures"), QStringLiteral("True"));
    EXPECT_EQ(Get("\\Settings", "FollowViews"), QStringLiteral("True"));
    // The one option of the three that was not triggered is stored as off.
    EXPECT_EQ(Get("\\Settings", "ShowPicturesWhileCrawling"), QStringLiteral("False"));

    // A reference into the session of this window. It is dead after the reset below, so later
    // lines fetch the memory from the new window.
    crawl::FetchedPictures& memory = window->Session().fetchedPictures;
    ASSERT_TRUE(
        memory.Record(QStringLiteral("http://x.test/a.jpg"), QByteArray(32, 'h'), QStringLiteral("a.jpg")));
    window.reset();
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Child<QAction>("mnuSkipFetchedPictures")->isChecked());
    EXPECT_TRUE(Child<QAction>("mnuFollowViews")->isChecked());
    EXPECT_TRUE(window->Session().engine->FollowViews);
    EXPECT_FALSE(Child<QAction>("mnuShowPicturesWhileCrawling")->isChecked());
    EXPECT_TRUE(window->Session().engine->SkipFetchedPictures);
    // The picture was recorded after Save All Options, so the memory is kept without that command.
    EXPECT_TRUE(window->Session().fetchedPictures.IsFetched(QStringLiteral("http://x.test/a.jpg")))
        << "read at start";
    m_Prompt.Script({platform::PromptAnswer::Yes}); // the question before forgetting
    Trigger("mnuForgetFetchedPictures");
    EXPECT_EQ(window->Session().fetchedPictures.Count(), 0);
    // Forgetting leaves the file in place with nothing in it; a deleted file would fail at the
    // open.
    QFile file(window->Session().TargetFolder() + QLatin1String(crawl::FetchedPictures::kFileName));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().isEmpty());
}

// "Skip Pictures Smaller Than...": off at first; the item asks, offering the
// option on with the limit it had (100 x 100 the first time); Cancel leaves
// everything as it was; the item is checked while the option is on, and both
// are kept with the settings. A picture of the dialog goes into the build
// folder for a reviewer.
TEST_F(frmMainDesktopTest, SkipPicturesSmallerThanAsksForTheLimitAndKeepsIt)
{
    ASSERT_TRUE(Start());
    QAction* item = Child<QAction>("mnuSkipSmallPictures");
    // Valid until window.reset() near the end; from there on the engine is read through the new
    // window.
    const crawl::CrawlEngine& engine = *window->Session().engine;
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(engine.SkipSmallPictures);

    // The steps build on each other, so their order matters. The first turns the option on at 120
    // x 80. The second types 300 x 300 but cancels, so 120 x 80 must still be offered in the
    // third. The third turns the option off, and the limit must survive that too.
    const struct {
        const char* label;
        QSize shown; // the limit the dialog offers
        bool skip;   // the check box as left
        QSize typed; // what is typed, if anything
        bool ok;
        bool on; // afterwards
        QSize limit;
    } steps[] = {
        {"first time: 100 x 100 offered, 120 x 80 chosen",
         {100, 100},
         true,
         {120, 80},
         true,
         true,
         {120, 80}},
        {"cancelled while on", {120, 80}, true, {300, 300}, false, true, {120, 80}},
        {"turned off: the limit stays", {120, 80}, false, {}, true, false, {120, 80}},
        {"cancelled while off", {120, 80}, true, {}, false, false, {120, 80}},
        {"on again with the kept limit", {120, 80}, true, {}, true, true, {120, 80}},
    };
    const QString folder = QStringLiteral(SCREENSHOT_FOLDER);
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const auto& step : steps) {
        SCOPED_TRACE(step.label);
        bool asked = false;
        // Capturing by reference works because the trigger below does not return before the dialog
        // is answered, while `step` and `asked` are still alive.
        AnswerSkipSmall(
            [&](QCheckBox* skip, QSpinBox* width, QSpinBox* height) {
                EXPECT_TRUE(skip->isChecked()) << "offered on";
                EXPECT_EQ(QSize(width->value(), height->value()), step.shown);
                // True for the first row alone, so one picture is saved. It compares addresses and
                // needs the loop variable to be a reference; a copy would never match.
                if (&step == steps) {
                    EXPECT_TRUE(skip->window()->grab().save(folder + QStringLiteral("/frmSkipSmall.png")));
                }
                skip->setChecked(step.skip);
                // The width box follows the check box while the dialog is still open.
                EXPECT_EQ(width->isEnabled(), step.skip);
                // A row with {} holds a default QSize of -1 x -1, which is not valid, so nothing
                // is typed.
                if (step.typed.isValid()) {
                    width->setValue(step.typed.width());
                    height->setValue(step.typed.height());
                }
                return step.ok;
            },
            &asked);
        // A checkable action flips its own mark when triggered. After a cancel the mark must
        // therefore have been set back, which the check on step.on proves.
        item->trigger();
        EXPECT_TRUE(asked);
        EXPECT_EQ(item->isChecked(), step.on);
        EXPECT_EQ(engine.SkipSmallPictures, step.on);
        EXPECT_EQ(engine.SmallPictureLimit, step.limit);
    }

    Trigger("mnuSaveOptions");
    // The last step left the option on, with the limit typed in the first step.
    EXPECT_EQ(Get("\\Settings", "SkipSmallPictures"), QStringLiteral("True"));
    EXPECT_EQ(Get("\\Settings", "SmallPictureWidth"), QStringLiteral("120"));
    EXPECT_EQ(Get("\\Settings", "SmallPictureHeight"), QStringLiteral("80"));
    window.reset();
    ASSERT_TRUE(Start());
    EXPECT_TRUE(Child<QAction>("mnuSkipSmallPictures")->isChecked());
    EXPECT_TRUE(window->Session().engine->SkipSmallPictures);
    EXPECT_EQ(window->Session().engine->SmallPictureLimit, QSize(120, 80));
}

// Unlike the picture options, these two start on. The test takes them from on to off, through a
// restart, and back to on.
TEST_F(frmMainDesktopTest, TheOptionsForTodaysWebStartCheckedAndAreSaved)
{
    ASSERT_TRUE(Start());
    // Each row ties a menu item to its stored name and to the engine flag it controls. The flag is
    // a pointer to member, so one loop can check both.
    const struct {
        const char* action;
        const char* value;
        bool crawl::CrawlEngine::*engine;
    } options[] = {
        {"mnuFollowHttps", "FollowHttpsLinks", &crawl::CrawlEngine::FollowHttps},
        {"mnuSendPageAddress", "SendPageAddressWithPictures", &crawl::CrawlEngine::SendPageAddress},
    };
#ifdef SCREENSHOT_FOLDER
    // The two menus as the user opens them.
    QDir().mkpath(QStringLiteral(SCREENSHOT_FOLDER));
    for (const char* menu : {"mnuOptions", "mnuTools"}) {
        auto* popup = Child<QMenu>(menu);
        popup->popup(window->mapToGlobal(QPoint(40, 30)));
        EXPECT_TRUE(popup->grab().save(QStringLiteral(SCREENSHOT_FOLDER "/") + QLatin1String(menu) +
                                       QStringLiteral(".png")));
        popup->hide();
    }
#endif
    for (const auto& o : options) {
        SCOPED_TRACE(o.action);
        auto* action = Child<QAction>(o.action);
        EXPECT_TRUE(action->isCheckable());
        // An absent value has to count as on here, so "False" must really be stored for the option
        // to stay off.
        EXPECT_TRUE(action->isChecked()) << "on when nothing is stored";
        EXPECT_TRUE((*window->Session().engine).*o.engine);
        Trigger(o.action);
        EXPECT_FALSE(action->isChecked());
        EXPECT_FALSE((*window->Session().engine).*o.engine);
    }
    Trigger("mnuSaveOptions");
    for (const auto& o : options)
        EXPECT_EQ(Get("\\Settings", o.value), QStringLiteral("False")) << o.value;

    // A new start reads them back: unchecked, and the crawl follows suit.
    window.reset();
    // Actions and engine now belong to the new window, so the loop looks them up again.
    ASSERT_TRUE(Start());
    for (const auto& o : options) {
        SCOPED_TRACE(o.action);
        EXPECT_FALSE(Child<QAction>(o.action)->isChecked());
        EXPECT_FALSE((*window->Session().engine).*o.engine);
        Trigger(o.action);
        EXPECT_TRUE((*window->Session().engine).*o.engine);
    }
    // Saving once more shows that switching back on overwrites the stored "False" with "True".
    Trigger("mnuSaveOptions");
    for (const auto& o : options)
        EXPECT_EQ(Get("\\Settings", o.value), QStringLiteral("True")) << o.value;
}
