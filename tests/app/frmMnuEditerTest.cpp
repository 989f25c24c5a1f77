// The location menu editor on the running main window: opening from the
// registry, the hot-key box, Add with the folder picker, Remove, and what
// Apply, Ok and Cancel leave in the registry and in the context menu.
#include "app/fileactions/frmMnuEditer.h"
#include "LocationsFixture.h"
#include "app/fileactions/LocationMenus.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QTimer>

using fileactions::LocationEntry;
namespace LocationMenus = fileactions::LocationMenus;

namespace {

// Tests store locations, open the editor and work it through its widgets. They then compare three
// places: Entries() for the editor's own list, Stored() for the registry, and MoveCaption() for
// the context menu.
class frmMnuEditerTest : public LocationsFixture {
protected:
    // Reads the registry anew at each call. The table maps a folder to its hot key's character
    // code as decimal text, so 'A' is stored as "65" and '7' as "55".
    static FullRegistry::ValueTable Stored()
    {
        return FullRegistry::GetRegStrings(FullRegistry::HKEY_CURRENT_USER, LocationMenus::MenusKey());
    }
    // Starts the window and opens the editor from the Edit menu.
    void OpenEditor()
    {
        // The window stays between calls, so a test can close the editor and open it again on the
        // same running window.
        if (!window) {
            ASSERT_TRUE(Start());
        }
        Trigger("mnuEditMenuEditor");
        // Looked up at each opening, as an earlier editor may have been deleted. A closed editor
        // that still exists could be found here instead of the new one, so tests that reopen first
        // let it be deleted.
        editor = window->findChild<frmMnuEditer*>();
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor));
    }
    QPushButton* Button(const char* name) { return editor->findChild<QPushButton*>(QLatin1String(name)); }
    void Press(const char* name)
    {
        QPushButton* button = Button(name);
        ASSERT_NE(button, nullptr) << name;
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // Chooses a row by a real click. Item rectangles are in the viewport's coordinates, so the
    // click goes to the viewport and not to the list itself. The row must exist.
    void SelectRow(int row)
    {
        QListWidget* list = editor->List1;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualItemRect(list->item(row)).center());
    }
    // Add... answered by the folder picker with `folder` (cancelled when empty).
    void AddFolder(const QString& folder)
    {
        // Queued before the button is pressed, because the picker is modal and Press() does not
        // return until it closes. The timer fires inside the picker's own event loop and answers
        // it from there.
        QTimer::singleShot(0, [this, folder] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) {
                ADD_FAILURE() << "no folder picker";
                return;
            }
            // Title and start folder are noted while the dialog still exists, and before
            // setDirectory() changes the folder.
            m_PickerTitle = dialog->windowTitle();
            m_PickerStart = dialog->directory().absolutePath();
            if (folder.isEmpty())
                dialog->reject();
            else {
                dialog->setDirectory(folder);
                // QFileDialog's accept() is protected, so it is called by name through the
                // meta-object system.
                QMetaObject::invokeMethod(dialog, "accept");
            }
        });
        Press("cmdAdd");
    }
    // The actions are numbered from 0 in the order of the menu, so MoveCaption(0) is the first
    // location.
    QString MoveCaption(int i)
    {
        return Child<QAction>(qPrintable(QStringLiteral("mnuMoveLocation_%1").arg(i)))->text();
    }
    QStringList Messages() const
    {
        QStringList texts;
        for (const testsupport::PromptRecord& r : m_Prompt.Messages())
            texts << r.text;
        return texts;
    }

    QString m_PickerTitle, m_PickerStart;
    // Not owned. It is no longer valid once a closed editor has been deleted, which is why tests
    // that close it watch it through a QPointer.
    frmMnuEditer* editor = nullptr;
};

} // namespace

TEST_F(frmMnuEditerTest, OpensWithTheStoredEntriesAndShowsTheChosenHotKey)
{
    StoreLocation(m_X, 'A');
    StoreLocation(m_Y, '7');
    OpenEditor();
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Menu Editor"));
    EXPECT_EQ(editor->Entries(), (QList<LocationEntry>{{m_X, 'A'}, {m_Y, '7'}}));
    // Labels and buttons carry their caption in "text", group boxes in "title". A widget without
    // such a property gives an empty string, so all children can be asked alike.
    for (const char* caption : {"Menus", "Location to move files:", "Hot Key:"}) {
        bool found = false;
        for (QWidget* w : editor->findChildren<QWidget*>())
            found = found || w->property("text").toString() == QLatin1String(caption) ||
                    w->property("title").toString() == QLatin1String(caption);
        EXPECT_TRUE(found) << caption;
    }
    // The & marks the shortcut letter and is part of what text() returns.
    const struct {
        const char* name;
        const char* caption;
    } buttons[] = {{"cmdAdd", "&Add..."},
                   {"cmdRemove", "&Remove"},
                   {"Command1_0", "&Apply"},
                   {"Command1_1", "&Ok"},
                   {"Command1_2", "&Cancel"}};
    for (const auto& b : buttons) {
        ASSERT_NE(Button(b.name), nullptr) << b.name;
        EXPECT_EQ(Button(b.name)->text(), QLatin1String(b.caption));
    }
    // The second row is chosen before the first, so the box has to change with each choice.
    SelectRow(1);
    EXPECT_EQ(editor->Text2->text(), QStringLiteral("7"));
    SelectRow(0);
    EXPECT_EQ(editor->Text2->text(), QStringLiteral("A"));
}

TEST_F(frmMnuEditerTest, TheHotKeyBoxTakesDigitsAndLettersInUpperCaseOnly)
{
    StoreLocation(m_X, 'A');
    OpenEditor();
    // Without a chosen entry the box stays empty.
    QTest::keyClick(editor->Text2, Qt::Key_B, Qt::NoModifier);
    EXPECT_EQ(editor->Text2->text(), QString());
    EXPECT_EQ(editor->Entries().value(0).HotKey, 'A');

    SelectRow(0);
    // The rows build on each other: a refused key must leave the last accepted one. After '5' the
    // comma changes nothing, so "5" and its code are expected again, and the same goes for '-'
    // after 'Q'.
    const struct {
        char typed;
        const char* shown;
        int code;
    } rows[] = {{'k', "K", 'K'}, {'5', "5", '5'}, {',', "5", '5'},
                {' ', "5", '5'}, {'Q', "Q", 'Q'}, {'-', "Q", 'Q'}};
    for (const auto& row : rows) {
        QTest::keyClick(editor->Text2, row.typed);
        EXPECT_EQ(editor->Text2->text(), QLatin1String(row.shown)) << row.typed;
        EXPECT_EQ(editor->Entries().value(0).HotKey, row.code) << row.typed;
    }
    QTest::keyClick(editor->Text2, Qt::Key_Backspace);
    EXPECT_EQ(editor->Text2->text(), QStringLiteral("Q")) << "the key cannot be taken away";
    // The editor's list already holds 'Q', but the registry still has 65, the code of 'A'.
    EXPECT_EQ(Stored(), (FullRegistry::ValueTable{{m_X, "65"}})) << "nothing stored before Apply";
}

TEST_F(frmMnuEditerTest, AddPicksAFolderAndWaitsForItsHotKey)
{
    OpenEditor();
    // An empty folder makes the helper reject the picker.
    AddFolder(QString());
    EXPECT_EQ(m_PickerTitle, QStringLiteral("Select Directory to store files"));
    EXPECT_EQ(m_PickerStart, QDir(QCoreApplication::applicationDirPath()).absolutePath());
    EXPECT_EQ(editor->List1->count(), 0) << "a cancelled picker adds nothing";

    AddFolder(m_X);
    // A hot key of 0 marks an entry that has none yet.
    ASSERT_EQ(editor->Entries(), (QList<LocationEntry>{{m_X, 0}}));
    EXPECT_EQ(editor->List1->currentRow(), 0);
    // keyClick sends its key straight to the given widget, so the focus a user would need for
    // typing is checked by itself.
    EXPECT_EQ(editor->focusWidget(), editor->Text2);
    QTest::keyClick(editor->Text2, 'c');
    EXPECT_EQ(editor->Entries(), (QList<LocationEntry>{{m_X, 'C'}}));
}

// One entry is complete and the new one has hot key 0. The whole save is refused, not just the new
// entry, so registry and menu keep only the old location.
TEST_F(frmMnuEditerTest, AnEntryWithoutAHotKeyBlocksApplyAndOk)
{
    StoreLocation(m_Y, '7');
    OpenEditor();
    AddFolder(m_X);
    for (const char* button : {"Command1_0", "Command1_1"}) {
        // Emptied for each button, so that one message per press is expected. The editor stays
        // open after the first refusal and serves the second button too.
        m_Prompt.Clear();
        Press(button);
        EXPECT_EQ(Messages(), QStringList{"You must have a hotkey setup for every item"}) << button;
        EXPECT_EQ(Stored(), (FullRegistry::ValueTable{{m_Y, "55"}})) << button;
        EXPECT_TRUE(editor->isVisible()) << button;
    }
    EXPECT_EQ(MoveCaption(0), "7 - Move to " + m_Y);
}

TEST_F(frmMnuEditerTest, RemoveNeedsAChosenEntryAndThenChoosesTheFirst)
{
    StoreLocation(m_X, 'A');
    StoreLocation(m_Y, '7');
    StoreLocation(m_Dir.path(), 'D');
    OpenEditor();
    // Nothing is chosen right after opening, so this press only brings the message.
    Press("cmdRemove");
    EXPECT_EQ(Messages(), QStringList{"Please select an iten to remove"});
    EXPECT_EQ(editor->List1->count(), 3);

    SelectRow(2);
    Press("cmdRemove");
    EXPECT_EQ(editor->Entries(), (QList<LocationEntry>{{m_X, 'A'}, {m_Y, '7'}}));
    EXPECT_EQ(editor->List1->currentRow(), 0);
    EXPECT_EQ(editor->Text2->text(), QStringLiteral("A"));
    // The first entry is chosen after a removal, so these two presses need no click in between and
    // empty the list. The message count stays at 1, as neither of them complained.
    Press("cmdRemove");
    Press("cmdRemove");
    EXPECT_EQ(editor->List1->count(), 0);
    EXPECT_EQ(Messages().size(), 1);
}

TEST_F(frmMnuEditerTest, ApplyWritesTheListAsGivenAndRebuildsTheMenus)
{
    // This entry is in the registry before the editor opens. Apply must therefore delete its value
    // as well as write the new ones.
    StoreLocation(m_Dir.path(), 'D');
    OpenEditor();
    SelectRow(0);
    Press("cmdRemove");
    AddFolder(m_X);
    // AddFolder leaves the new entry chosen, so the typed key goes to it without a click on the
    // list.
    QTest::keyClick(editor->Text2, 'a');
    AddFolder(m_Y);
    QTest::keyClick(editor->Text2, '7');
    Press("Command1_0");
    EXPECT_EQ(Stored(), (FullRegistry::ValueTable{{m_X, "65"}, {m_Y, "55"}}));
    EXPECT_TRUE(editor->isVisible()) << "Apply leaves the editor open";
    EXPECT_EQ(MoveCaption(0), "A - Move to " + m_X);
    EXPECT_EQ(MoveCaption(1), "7 - Move to " + m_Y);
    // The copy entry shares the hot key of the move entry and adds Shift.
    EXPECT_EQ(Child<QAction>("mnuCopyLocation_1")->text(), "Shift 7 - Copy to " + m_Y);
    EXPECT_TRUE(m_Prompt.Messages().isEmpty());
}

// The registry holds one value per folder. m_X is added with 'A' and later with 'B', so 66
// replaces 65, yet it keeps its first place in the menu.
TEST_F(frmMnuEditerTest, TheSameFolderTwiceKeepsOneEntryWithTheLaterHotKey)
{
    OpenEditor();
    AddFolder(m_X);
    QTest::keyClick(editor->Text2, 'a');
    AddFolder(m_Y);
    QTest::keyClick(editor->Text2, 'y');
    AddFolder(m_X);
    QTest::keyClick(editor->Text2, 'b');
    Press("Command1_1");
    EXPECT_EQ(Stored(), (FullRegistry::ValueTable{{m_X, "66"}, {m_Y, "89"}}));
    EXPECT_EQ(MoveCaption(0), "B - Move to " + m_X);
    // Two locations use the numbers 0 and 1, so an action numbered 2 would be a duplicate.
    EXPECT_EQ(window->findChildren<QAction*>(QStringLiteral("mnuMoveLocation_2")).size(), 0);
}

TEST_F(frmMnuEditerTest, OkStoresAndClosesCancelForgetsAndCloses)
{
    StoreLocation(m_X, 'A');
    OpenEditor();
    SelectRow(0);
    QTest::keyClick(editor->Text2, 'q');
    // A QPointer turns null when its object is deleted, so it can be asked after the editor has
    // closed.
    QPointer<frmMnuEditer> first = editor;
    Press("Command1_1");
    EXPECT_EQ(Stored(), (FullRegistry::ValueTable{{m_X, "81"}}));
    // Closing may delete the editor at once or only hide it until the event loop runs; both count
    // as closed here.
    EXPECT_TRUE(first.isNull() || !first->isVisible());
    EXPECT_EQ(MoveCaption(0), "Q - Move to " + m_X);

    // Cancel: the changes go, the registry and the menus stay.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "a closed editor is gone";
    OpenEditor();
    EXPECT_EQ(editor->Entries(), (QList<LocationEntry>{{m_X, 'Q'}}));
    // Adds one entry and removes the stored one, so Cancel has to drop both kinds of change.
    AddFolder(m_Y);
    QTest::keyClick(editor->Text2, '7');
    SelectRow(0);
    Press("cmdRemove");
    QPointer<frmMnuEditer> second = editor;
    Press("Command1_2");
    EXPECT_EQ(Stored(), (FullRegistry::ValueTable{{m_X, "81"}}));
    EXPECT_TRUE(second.isNull() || !second->isVisible());
    EXPECT_EQ(MoveCaption(0), "Q - Move to " + m_X);
    // Deferred deletes wait for the event loop, so they are carried out by hand. Otherwise
    // OpenEditor() could find the closed editor.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(second.isNull());
    OpenEditor();
    EXPECT_EQ(editor->Entries(), (QList<LocationEntry>{{m_X, 'Q'}}));
}

TEST_F(frmMnuEditerTest, RemovingTheLastEntryEmptiesTheKeyAndTheMenus)
{
    StoreLocation(m_X, 'A');
    OpenEditor();
    SelectRow(0);
    Press("cmdRemove");
    // An empty list has no entry without a hot key, so Apply accepts it.
    Press("Command1_0");
    EXPECT_TRUE(Stored().isEmpty());
    // The first action stays as a placeholder when there are no locations, so number 0 can still
    // be looked up.
    EXPECT_EQ(MoveCaption(0), QStringLiteral("Please Add Menus (Move Image)"));
    EXPECT_EQ(Child<QAction>("mnuCopyLocation_0")->text(), QStringLiteral("Please Add Menus (Copy Image)"));
}

#ifdef SCREENSHOT_FOLDER
TEST_F(frmMnuEditerTest, PicturesOfTheEditorAndTheContextMenu)
{
    StoreLocation(m_X, 'A');
    StoreLocation(m_Y, '7');
    OpenEditor();
    SelectRow(0);
    QDir().mkpath(QStringLiteral(SCREENSHOT_FOLDER));
    const QImage editorPicture = editor->grab().toImage();
    EXPECT_TRUE(editorPicture.save(QStringLiteral(SCREENSHOT_FOLDER "/menus-editor.png")));
    auto* menu = Child<QMenu>("mnuRightClickCopy");
    // popup() returns at once, unlike exec(), so the test can wait for the menu and take its
    // picture.
    menu->popup(window->mapToGlobal(QPoint(40, 80)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    const QImage menuPicture = menu->grab().toImage();
    EXPECT_TRUE(menuPicture.save(QStringLiteral(SCREENSHOT_FOLDER "/menus-contextmenu.png")));
    // Both show their entries: text drawn on them, not one flat colour.
    const auto colours = [](const QImage& picture) {
        QSet<QRgb> seen;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                seen.insert(picture.pixel(x, y));
        return seen.size();
    };
    // A blank picture has one colour, and a plain line on a plain ground has two.
    EXPECT_GT(colours(editorPicture), 2);
    EXPECT_GT(colours(menuPicture), 2);
    // An open popup holds mouse and keyboard, so it is hidden before the test ends.
    menu->hide();
}
#endif
