// The tree's context menu with its location items, the View tab's keyboard
// commands and hot keys, and the tree's own key presses, on the real window
// with real picture files in its target folder and the real registry.
#include "LocationsFixture.h"
#include "app/fileactions/FileActions.h"
#include "app/fileactions/LocationMenus.h"
#include "app/fileactions/frmMnuEditer.h"
#include "app/library/ImageTree.h"
#include "app/library/PreviewPane.h"
#include "controls/GroupFrame.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>

using library::ImageTree;
using library::TreeNode;

namespace {

class frmMainMenusTest : public LocationsFixture {
protected:
    // Starts the window with a page of two pictures, the first selected on the View tab.
    void StartWithPictures()
    {
        ASSERT_TRUE(Start());
        ImageTree& tree = window->Session().tree;
        tree.AddPage(QStringLiteral("http://p.test/gallery"), QStringLiteral("Gallery"));
        for (const char* name : {"a.gif", "b.gif"}) {
            tree.AddPicture(QStringLiteral("http://p.test/gallery"), QLatin1String(name),
                            QLatin1String(name));
            WriteFile(Target() + QLatin1String(name), name);
        }
        ShowTab(0);
        m_View = Child<QTreeWidget>("TreeView1");
        m_View->setFocus();
        m_View->setCurrentItem(m_View->topLevelItem(0)->child(0));
    }
    QString Target() const { return window->Session().TargetFolder(); }
    // Every item of the context menu, separators as "-".
    QStringList MenuTexts()
    {
        QStringList texts;
        for (QAction* a : Child<QMenu>("mnuRightClickCopy")->actions())
            texts << (a->isSeparator() ? QStringLiteral("-")
                                       : a->objectName() + QLatin1Char('=') + a->text());
        return texts;
    }
    QString Selected() const
    {
        const TreeNode* node = window->Session().tree.SelectedItem();
        return node ? node->Key() : QString();
    }
    static QStringList Files(const QString& folder)
    {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }

    // Starts the window with a page of two real pictures and shows the first
    // alone, zoomed by a click; returns the preview's picture.
    ImageBox* StartWithZoomedPicture()
    {
        if (!Start())
            return nullptr;
        ImageTree& tree = window->Session().tree;
        tree.AddPage(QStringLiteral("http://p.test/gallery"), QStringLiteral("Gallery"));
        for (const char* name : {"a.png", "b.png"}) {
            tree.AddPicture(QStringLiteral("http://p.test/gallery"), QLatin1String(name),
                            QLatin1String(name));
            QImage picture(400, 300, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            if (!picture.save(Target() + QLatin1String(name)))
                return nullptr;
        }
        ShowTab(0);
        m_View = Child<QTreeWidget>("TreeView1");
        m_View->expandAll();
        m_View->setFocus();
        m_View->setCurrentItem(m_View->topLevelItem(0)->child(0));
        m_Pane = Child<PreviewPane>("Picture2");
        auto* box = m_Pane->findChild<ImageBox*>(QStringLiteral("Image1_0"));
        if (!box || !box->isVisible() || !m_Pane->Fitted())
            return nullptr;
        Zoom(box);
        return box;
    }
    void Zoom(ImageBox* box)
    {
        const QPoint at(box->width() / 3, box->height() / 3);
        QMouseEvent move(QEvent::MouseMove, at, box->mapToGlobal(at), Qt::NoButton, {}, {});
        QApplication::sendEvent(box, &move);
        QTest::mouseClick(box, Qt::LeftButton, {}, at);
    }

    QTreeWidget* m_View = nullptr;
    PreviewPane* m_Pane = nullptr;
};

} // namespace

TEST_F(frmMainMenusTest, ContextMenuListsTheEntriesInTheRegistrysOrder)
{
    StoreLocation(m_X, 'A');
    StoreLocation(m_Y, '7');
    ASSERT_TRUE(Start());
    EXPECT_EQ(MenuTexts(),
              (QStringList{"mnuCopyKey=Copy Key To ParseText", "mnuCopyParse_0=Copy Name To ParseText", "-",
                           "mnuEditMenuItems=Edit Menu Items", "-", "mnuMoveLocation_0=A - Move to " + m_X,
                           "mnuMoveLocation_1=7 - Move to " + m_Y, "-",
                           "mnuCopyLocation_0=Shift A - Copy to " + m_X,
                           "mnuCopyLocation_1=Shift 7 - Copy to " + m_Y}));

    // Rebuilt from a changed key: elements above 0 go, the rest follow the key.
    FullRegistry::DeleteRegEntry(FullRegistry::HKEY_CURRENT_USER, fileactions::LocationMenus::MenusKey(),
                                 QString());
    StoreLocation(m_Y, 'K');
    window->BuildLocationMenus();
    EXPECT_EQ(MenuTexts().mid(5), (QStringList{"mnuMoveLocation_0=K - Move to " + m_Y, "-",
                                               "mnuCopyLocation_0=Shift K - Copy to " + m_Y}));

    // With no entries left, the first items stand for no location again.
    FullRegistry::DeleteRegEntry(FullRegistry::HKEY_CURRENT_USER, fileactions::LocationMenus::MenusKey(),
                                 QString());
    window->BuildLocationMenus();
    EXPECT_EQ(MenuTexts().mid(5), (QStringList{"mnuMoveLocation_0=Please Add Menus (Move Image)", "-",
                                               "mnuCopyLocation_0=Please Add Menus (Copy Image)"}));
}

TEST_F(frmMainMenusTest, AFolderWithAnAmpersandShowsItAndStillFilesThere)
{
    const QString folder = m_Dir.path() + QStringLiteral("/Cats & Dogs");
    QDir().mkpath(folder);
    StoreLocation(folder, 'C');
    StartWithPictures();
    EXPECT_EQ(Child<QAction>("mnuMoveLocation_0")->text(), "C - Move to " + m_Dir.path() + "/Cats && Dogs");
    Trigger("mnuMoveLocation_0");
    EXPECT_EQ(Files(folder), QStringList{"a.gif"});
}

TEST_F(frmMainMenusTest, HotKeyMovesTheSelectedPictureAndShiftCopies)
{
    StoreLocation(m_X, 'A');
    StoreLocation(m_Y, '7');
    StartWithPictures();

    QTest::keyClick(m_View, Qt::Key_A);
    EXPECT_EQ(Files(m_X), QStringList{"a.gif"});
    EXPECT_EQ(ReadFile(m_X + "/a.gif"), "a.gif");
    EXPECT_FALSE(QFile::exists(Target() + "a.gif"));
    EXPECT_EQ(window->Session().tree.Find(QStringLiteral("a.gif")), nullptr);
    EXPECT_EQ(Selected(), QStringLiteral("b.gif")) << "the tree selects the neighbour";
    EXPECT_EQ(Child<QLabel>("Panel6")->text(), "Move a.gif To " + m_X);

    QTest::keyClick(m_View, Qt::Key_A, Qt::ShiftModifier);
    EXPECT_EQ(Files(m_X), (QStringList{"a.gif", "b.gif"}));
    EXPECT_TRUE(QFile::exists(Target() + "b.gif")) << "a copy leaves the picture where it is";
    EXPECT_EQ(Selected(), QStringLiteral("b.gif"));

    // A digit with Shift copies to its folder.
    QTest::keyClick(m_View, Qt::Key_7, Qt::ShiftModifier);
    EXPECT_EQ(Files(m_Y), QStringList{"b.gif"});
    EXPECT_TRUE(QFile::exists(Target() + "b.gif"));
    // Alt and Ctrl belong to the menus, the tabs and the window's commands:
    // with either held a hot key files nothing.
    ASSERT_TRUE(QFile::remove(m_Y + "/b.gif")); // no name clash to resolve
    for (Qt::KeyboardModifiers held :
         {Qt::KeyboardModifiers(Qt::AltModifier), Qt::KeyboardModifiers(Qt::ControlModifier),
          Qt::AltModifier | Qt::ShiftModifier, Qt::ControlModifier | Qt::ShiftModifier}) {
        QTest::keyClick(m_View, Qt::Key_7, held);
        EXPECT_TRUE(Files(m_Y).isEmpty()) << int(held);
        EXPECT_TRUE(QFile::exists(Target() + "b.gif")) << int(held);
    }
    QTest::keyClick(m_View, Qt::Key_7);
    EXPECT_EQ(Files(m_Y), QStringList{"b.gif"});
    EXPECT_FALSE(QFile::exists(Target() + "b.gif"));
    EXPECT_EQ(window->Session().tree.Count(), 0) << "the page went with its last picture";

    const QList<fileactions::UndoEntry>& journal = window->Actions()->Journal();
    ASSERT_EQ(journal.size(), 4);
    EXPECT_EQ(journal[0].TypeOfUndo, QStringLiteral("Move"));
    EXPECT_EQ(journal[0].Locate, m_X);
    EXPECT_EQ(journal[1].TypeOfUndo, QStringLiteral("Copy"));
    EXPECT_TRUE(m_Prompt.Messages().isEmpty());
}

// The Setup tab's undo list shows what Ctrl+Z would take back, newest first.
TEST_F(frmMainMenusTest, TheUndoListShowsTheJournalNewestFirst)
{
    StoreLocation(m_X, 'A');
    StartWithPictures();
    auto* undo = Child<QPlainTextEdit>("UndoShow");
    EXPECT_EQ(undo->toPlainText(), QString());
    EXPECT_FALSE(undo->placeholderText().isEmpty()) << "an empty list says what it is for";
    QTest::keyClick(m_View, Qt::Key_A, Qt::ShiftModifier);
    QTest::keyClick(m_View, Qt::Key_Delete);
    EXPECT_EQ(undo->toPlainText(), QStringLiteral("Deleted a.gif\nCopied a.gif to ") + m_X);
    QTest::keyClick(m_View, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(undo->toPlainText(), QStringLiteral("Copied a.gif to ") + m_X);
    Trigger("mnuClearUndo");
    EXPECT_EQ(undo->toPlainText(), QString());
}

// Shift or Ctrl let go a moment before the key itself: what was held when
// the key went down decides, so a copy never turns into a move.
TEST_F(frmMainMenusTest, ModifiersHeldAtTheKeysPressCountAtItsRelease)
{
    StoreLocation(m_X, 'A');
    StartWithPictures();
    QTest::keyPress(m_View, Qt::Key_A, Qt::ShiftModifier);
    QTest::keyRelease(m_View, Qt::Key_A, Qt::NoModifier);
    EXPECT_EQ(Files(m_X), QStringList{"a.gif"});
    EXPECT_TRUE(QFile::exists(Target() + "a.gif")) << "Shift+A copies";

    QTest::keyPress(m_View, Qt::Key_Delete);
    QTest::keyRelease(m_View, Qt::Key_Delete);
    ASSERT_EQ(Files(Target() + "Trash"), QStringList{"a.gif"});
    QTest::keyPress(m_View, Qt::Key_Z, Qt::ControlModifier);
    QTest::keyRelease(m_View, Qt::Key_Z, Qt::NoModifier);
    EXPECT_TRUE(Files(Target() + "Trash").isEmpty()) << "Ctrl+Z undid the delete";
    EXPECT_TRUE(QFile::exists(Target() + "a.gif"));

    // The next plain A is a move again: the record of a press does not stay.
    QCoreApplication::processEvents();
    ASSERT_TRUE(QFile::remove(m_X + "/a.gif"));
    window->Session().tree.SetSelectedItem(window->Session().tree.Find(QStringLiteral("a.gif")));
    QTest::keyClick(m_View, Qt::Key_A);
    EXPECT_EQ(Files(m_X), QStringList{"a.gif"});
    EXPECT_FALSE(QFile::exists(Target() + "a.gif")) << "A moves";
}

// The caption over the preview names the node shown; a delete that takes
// that node leaves it naming the node selected in its place.
TEST_F(frmMainMenusTest, TheCaptionFollowsTheSelectionAfterADelete)
{
    StartWithPictures();
    auto* frame = Child<controls::GroupFrame>("Frame1_0");
    window->ShowNode(2, 0);
    ASSERT_EQ(frame->Caption(), QStringLiteral("a.gif"));
    QTest::keyClick(m_View, Qt::Key_Delete);
    EXPECT_TRUE(QTest::qWaitFor([&] { return frame->Caption() == QLatin1String("b.gif"); }, 1000))
        << frame->Caption().toStdString();
    EXPECT_EQ(Selected(), QStringLiteral("b.gif"));
}

TEST_F(frmMainMenusTest, HotKeysActOnlyOnTheViewTabWhileEscHidesFromAnyTab)
{
    StoreLocation(m_X, 'A');
    StartWithPictures();
    window->SetTrayAvailable(true);
    const struct {
        int tab;
        const char* control; // a control of that tab that has the keys
    } tabs[] = {{1, "txtURL"}, {2, "txtParseNum"}};
    for (const auto& row : tabs) {
        ShowTab(row.tab);
        QWidget* control = Child<QWidget>(row.control);
        control->setFocus();
        for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(), Qt::KeyboardModifiers(Qt::ShiftModifier)})
            QTest::keyClick(control, Qt::Key_A, mods);
        QTest::keyClick(control, Qt::Key_Delete);
        EXPECT_TRUE(Files(m_X).isEmpty()) << "tab " << row.tab;
        EXPECT_TRUE(QFile::exists(Target() + "a.gif")) << "tab " << row.tab;
        EXPECT_EQ(window->Session().tree.Count(), 3);
    }
    for (int tab : {0, 1, 2}) {
        ShowTab(tab);
        window->show();
        QTest::keyClick(Child<QTabBar>("TabStrip1"), Qt::Key_Escape);
        EXPECT_FALSE(window->isVisible()) << "tab " << tab;
    }
}

// An Esc that closed something else (a menu, a message box, a folder picker)
// reaches the window only with its release: the window stays.
TEST_F(frmMainMenusTest, EscThatClosedSomethingElseKeepsTheWindow)
{
    StartWithPictures();
    window->SetTrayAvailable(true);
    window->show();
    QMenu* file = Child<QMenu>("mnuFile");
    const struct {
        const char* label;
        QWidget* pressedIn; // where the key went down, nullptr: elsewhere (a dialog)
    } rows[] = {{"File menu", file}, {"message box or picker", nullptr}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        if (row.pressedIn) {
            file->popup(window->mapToGlobal(QPoint(10, 10)));
            QTest::keyPress(row.pressedIn, Qt::Key_Escape);
            EXPECT_FALSE(file->isVisible()) << "Esc closed the menu";
        }
        QTest::keyRelease(m_View, Qt::Key_Escape);
        QCoreApplication::processEvents();
        EXPECT_TRUE(window->isVisible());
    }
    // Pressed and released in the window itself, Esc still hides it.
    QTest::keyClick(m_View, Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
}

// Ctrl+Z and Ctrl+M are the window's commands: a location with Z or M as its
// hot key stays out of them.
TEST_F(frmMainMenusTest, CtrlZUndoesAndAZHotKeyStaysOutOfIt)
{
    StoreLocation(m_X, 'Z');
    StartWithPictures();
    QTest::keyClick(m_View, Qt::Key_Delete);
    EXPECT_EQ(Files(Target() + "Trash"), QStringList{"a.gif"});
    ASSERT_EQ(window->Actions()->Journal().size(), 1);

    QTest::keyClick(m_View, Qt::Key_Z, Qt::ControlModifier);
    // The undo brought a.gif back and selected its page; nothing moved to X.
    EXPECT_TRUE(Files(Target() + "Trash").isEmpty());
    EXPECT_TRUE(Files(m_X).isEmpty());
    EXPECT_TRUE(QFile::exists(Target() + "a.gif"));
    EXPECT_TRUE(window->Actions()->Journal().isEmpty()) << "the delete's entry was taken back";
    EXPECT_EQ(window->Session().tree.Count(), 3);

    // Z alone still files.
    QTest::keyClick(m_View, Qt::Key_Z);
    EXPECT_EQ(Files(m_X), (QStringList{"a.gif", "b.gif"}));
}

TEST_F(frmMainMenusTest, CtrlMShowsTheContextMenuAndAnMHotKeyStaysOutOfIt)
{
    StoreLocation(m_X, 'M');
    StartWithPictures();
    auto* menu = Child<QMenu>("mnuRightClickCopy");
    EXPECT_FALSE(menu->isVisible());
    QTest::keyClick(m_View, Qt::Key_M, Qt::ControlModifier);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_TRUE(Files(m_X).isEmpty());
    menu->hide();
    QTest::keyClick(m_View, Qt::Key_M);
    EXPECT_EQ(Files(m_X), QStringList{"a.gif"});
}

TEST_F(frmMainMenusTest, KeysWithoutACommandAreLeftAlone)
{
    StoreLocation(m_X, 'A');
    StartWithPictures();
    for (Qt::Key key : {Qt::Key_B, Qt::Key_Space, Qt::Key_Comma, Qt::Key_F5})
        QTest::keyClick(m_View, key);
    // An auto-repeated release of a hot key is not a new key.
    QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"), true);
    QApplication::sendEvent(m_View, &repeat);
    EXPECT_TRUE(Files(m_X).isEmpty());
    EXPECT_EQ(window->Session().tree.Count(), 3);
    EXPECT_TRUE(window->Actions()->Journal().isEmpty());
}

TEST_F(frmMainMenusTest, MenuItemsMoveAndCopyToTheirEntry)
{
    StoreLocation(m_X, 'A');
    StoreLocation(m_Y, '7');
    StartWithPictures();
    Trigger("mnuCopyLocation_1");
    EXPECT_EQ(Files(m_Y), QStringList{"a.gif"});
    EXPECT_TRUE(QFile::exists(Target() + "a.gif"));
    Trigger("mnuMoveLocation_0");
    EXPECT_EQ(Files(m_X), QStringList{"a.gif"});
    EXPECT_FALSE(QFile::exists(Target() + "a.gif"));
    EXPECT_EQ(Child<QLabel>("Panel6")->text(), "Move a.gif To " + m_X);
}

TEST_F(frmMainMenusTest, PlaceholderItemsAndTheirPDoNothing)
{
    StartWithPictures();
    Trigger("mnuMoveLocation_0");
    Trigger("mnuCopyLocation_0");
    QTest::keyClick(m_View, Qt::Key_P);
    QTest::keyClick(m_View, Qt::Key_P, Qt::ShiftModifier);
    EXPECT_TRUE(QFile::exists(Target() + "a.gif"));
    EXPECT_EQ(window->Session().tree.Count(), 3);
    EXPECT_TRUE(window->Actions()->Journal().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(window->SaveFolder() + "Please Add Menus (Move Image)"));
    EXPECT_TRUE(m_Prompt.Messages().isEmpty());
}

TEST_F(frmMainMenusTest, CopyKeyAndNameGoToTheSetupTabsEntryBox)
{
    StartWithPictures();
    const struct {
        const char* action;
        const char* node;
        const char* expected;
    } rows[] = {{"mnuCopyKey", "http://p.test/gallery", "http://p.test/gallery"},
                {"mnuCopyParse_0", "http://p.test/gallery", "Gallery"},
                {"mnuCopyKey", "b.gif", "b.gif"},
                {"mnuCopyParse_0", "a.gif", "a.gif"}};
    for (const auto& row : rows) {
        ShowTab(0);
        Type("ParseName", QString());
        ImageTree& tree = window->Session().tree;
        tree.SetSelectedItem(tree.Find(QLatin1String(row.node)));
        Trigger(row.action);
        EXPECT_EQ(Child<QTabBar>("TabStrip1")->currentIndex(), 2) << row.action << " " << row.node;
        EXPECT_EQ(Child<QLineEdit>("ParseName")->text(), QLatin1String(row.expected));
    }
    // An empty tree gives nothing and keeps the tab.
    window->Session().tree.Clear();
    ShowTab(0);
    Trigger("mnuCopyKey");
    EXPECT_EQ(Child<QTabBar>("TabStrip1")->currentIndex(), 0);
    EXPECT_EQ(Child<QLineEdit>("ParseName")->text(), QStringLiteral("a.gif"));
}

TEST_F(frmMainMenusTest, EnterOpensTheNodesKeyAndTypingDoesNotJumpInTheTree)
{
    StartWithPictures();
    QTest::keyClick(m_View, Qt::Key_Return);
    ImageTree& tree = window->Session().tree;
    tree.SetSelectedItem(tree.Find(QStringLiteral("http://p.test/gallery")));
    QTest::keyClick(m_View, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(m_Desktop.opened, (QStringList{Target() + "a.gif", "http://p.test/gallery"}));

    // Typing a picture's first letter does not select it.
    m_View->setCurrentItem(m_View->topLevelItem(0)->child(0));
    QTest::keyClicks(m_View, "bg");
    EXPECT_EQ(Selected(), QStringLiteral("a.gif"));
    // The arrows still move.
    QTest::keyClick(m_View, Qt::Key_Down);
    EXPECT_EQ(Selected(), QStringLiteral("b.gif"));
    QTest::keyClick(m_View, Qt::Key_Home);
    EXPECT_EQ(Selected(), QStringLiteral("http://p.test/gallery"));
}

TEST_F(frmMainMenusTest, BothMenuItemsShowOneEditorWithTheWindowsIcon)
{
    ASSERT_TRUE(Start());
    auto* item = Child<QAction>("mnuEditMenuEditor");
    EXPECT_TRUE(item->isEnabled());
    item->trigger();
    auto* editor = window->findChild<frmMnuEditer*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(editor->isVisible());
    EXPECT_FALSE(editor->isModal());
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Menu Editor"));
    EXPECT_EQ(editor->windowIcon().cacheKey(), window->windowIcon().cacheKey());
    Trigger("mnuEditMenuItems");
    EXPECT_EQ(window->findChildren<frmMnuEditer*>().size(), 1);
}

TEST_F(frmMainMenusTest, TheMenuEditorOpensCentredOnTheMainWindow)
{
    ASSERT_TRUE(Start());
    window->move(40, 30);
    Trigger("mnuEditMenuEditor");
    auto* editor = window->findChild<frmMnuEditer*>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    EXPECT_LE((editor->frameGeometry().center() - window->frameGeometry().center()).manhattanLength(), 4);
}

// F alone returns the preview to its fitted view; with Shift, Ctrl or Alt it
// does nothing of the kind, and other tabs leave it alone.
TEST_F(frmMainMenusTest, FFitsTheZoomedPreviewWhenNoLocationHasItAsHotKey)
{
    StoreLocation(m_X, 'A');
    ImageBox* box = StartWithZoomedPicture();
    ASSERT_NE(box, nullptr);
    ASSERT_FALSE(m_Pane->Fitted());
    const QRectF zoomed = box->Place();
    for (Qt::KeyboardModifier held : {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier}) {
        QTest::keyClick(m_View, Qt::Key_F, held);
        EXPECT_EQ(box->Place(), zoomed) << int(held);
    }
    ShowTab(1);
    QTest::keyClick(Child<QTabBar>("TabStrip1"), Qt::Key_F);
    EXPECT_EQ(box->Place(), zoomed) << "another tab";
    ShowTab(0);
    m_View->setFocus();

    QTest::keyClick(m_View, Qt::Key_F);
    EXPECT_TRUE(m_Pane->Fitted());
    const QSizeF pane = m_Pane->Canvas()->size();
    const double scale = std::min(pane.width() / 400, pane.height() / 300);
    EXPECT_EQ(box->Place(), QRectF(0, 0, 400 * scale, 300 * scale));
    EXPECT_EQ(Files(m_X), QStringList{}) << "nothing filed";
    EXPECT_EQ(window->Session().tree.Count(), 3);
    EXPECT_EQ(Selected(), QStringLiteral("a.png"));
}

// A location whose hot key is F keeps filing with it: the picture moves and
// the preview shows the neighbour.
TEST_F(frmMainMenusTest, AnFHotKeyStillFilesInsteadOfFitting)
{
    StoreLocation(m_X, 'F');
    ImageBox* box = StartWithZoomedPicture();
    ASSERT_NE(box, nullptr);
    QTest::keyClick(m_View, Qt::Key_F);
    EXPECT_EQ(Files(m_X), QStringList{"a.png"});
    EXPECT_FALSE(QFile::exists(Target() + "a.png"));
    EXPECT_EQ(Selected(), QStringLiteral("b.png"));
    // Zoomed again, Shift+F copies and still does not fit.
    Zoom(box);
    const QRectF zoomed = box->Place();
    ASSERT_FALSE(m_Pane->Fitted());
    QTest::keyClick(m_View, Qt::Key_F, Qt::ShiftModifier);
    EXPECT_EQ(Files(m_X), (QStringList{"a.png", "b.png"}));
    EXPECT_EQ(box->Place(), zoomed);
}
