// The main window's location menus and keyboard commands: the tree's context
// menu with its move and copy items, the location menu editor, the View
// tab's keys (Esc, Ctrl+Z, Ctrl+M, Delete, F and the hot keys) and the tree's
// own key presses.
#include "app/window/frmMain.h"

#include "app/crawl/CrawlSession.h"
#include "app/fileactions/FileActions.h"
#include "app/fileactions/frmMnuEditer.h"
#include "app/library/PreviewPane.h"
#include "app/settings/WindowPlacement.h"
#include "platform/Desktop.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTabBar>
#include <QTimer>

#include <algorithm>

using library::TreeNode;

namespace LocationMenus = fileactions::LocationMenus;

namespace {

const QString kMovePlaceholder = QStringLiteral("Please Add Menus (Move Image)");
const QString kCopyPlaceholder = QStringLiteral("Please Add Menus (Copy Image)");

// A menu shows "&" as a mnemonic mark; a folder's "&" is shown as it is.
QString MenuText(const QString& caption)
{
    QString text = caption;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

bool IsLetterOrDigitKey(int key)
{
    return (key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z);
}

// The code of the key itself, whatever Shift makes of it: letters report
// their upper-case code already, but Shift over the digit row reports the
// symbol printed above the digit ("&" for 7 on many layouts). The digit
// row's keys carry the fixed keyboard codes 10 ('1') to 19 ('0') on X11
// and Wayland, so the digit is taken from there.
int KeyCodeOf(const QKeyEvent* event, Qt::KeyboardModifiers modifiers)
{
    const int key = event->key();
    if (IsLetterOrDigitKey(key))
        return key;
    const quint32 scan = event->nativeScanCode();
    if ((modifiers & Qt::ShiftModifier) && scan >= 10 && scan <= 19)
        return scan == 19 ? int(Qt::Key_0) : int(Qt::Key_1) + int(scan - 10);
    return key;
}

} // namespace

// ---------------------------------------------------------------- context menu

void frmMain::CreateLocationMenu()
{
    mnuRightClickCopy = new QMenu(this);
    mnuRightClickCopy->setObjectName(QStringLiteral("mnuRightClickCopy"));
    auto add = [this](const char* name, const QString& caption) {
        QAction* a = mnuRightClickCopy->addAction(caption);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    connect(add("mnuCopyKey", QStringLiteral("Copy Key To ParseText")), &QAction::triggered, this,
            &frmMain::mnuCopyKey_Click);
    connect(add("mnuCopyParse_0", QStringLiteral("Copy Name To ParseText")), &QAction::triggered, this,
            &frmMain::mnuCopyParse_Click);
    mnuRightClickCopy->addSeparator();
    connect(add("mnuEditMenuItems", QStringLiteral("Edit Menu Items")), &QAction::triggered, this,
            &frmMain::ShowMenuEditor);
    mnuRightClickCopy->addSeparator();
    QAction* move = add("mnuMoveLocation_0", kMovePlaceholder);
    m_CopyLocationSeparator = mnuRightClickCopy->addSeparator();
    QAction* copy = add("mnuCopyLocation_0", kCopyPlaceholder);
    connect(move, &QAction::triggered, this, [this] { mnuMoveLocation_Click(0); });
    connect(copy, &QAction::triggered, this, [this] { mnuCopyLocation_Click(0); });
    mnuMoveLocation = {move};
    mnuCopyLocation = {copy};
}

void frmMain::BuildLocationMenus()
{
    // 1. Every element above 0, copy items first, from the highest down.
    while (mnuCopyLocation.size() > 1)
        delete mnuCopyLocation.takeLast();
    while (mnuMoveLocation.size() > 1)
        delete mnuMoveLocation.takeLast();
    // 2. The stored entries. Without any, element 0 stands for no location:
    // it shows its placeholder again, even after the last entry was removed.
    m_Locations = LocationMenus::LoadLocations();
    if (m_Locations.isEmpty()) {
        mnuMoveLocation[0]->setText(kMovePlaceholder);
        mnuCopyLocation[0]->setText(kCopyPlaceholder);
        return;
    }
    // 3. One move and one copy item per entry, in the registry's order.
    for (int n = 0; n < m_Locations.size(); ++n) {
        if (n > 0) {
            auto* move = new QAction(mnuRightClickCopy);
            move->setObjectName(QStringLiteral("mnuMoveLocation_%1").arg(n));
            mnuRightClickCopy->insertAction(m_CopyLocationSeparator, move);
            connect(move, &QAction::triggered, this, [this, n] { mnuMoveLocation_Click(n); });
            mnuMoveLocation.append(move);

            auto* copy = new QAction(mnuRightClickCopy);
            copy->setObjectName(QStringLiteral("mnuCopyLocation_%1").arg(n));
            mnuRightClickCopy->addAction(copy);
            connect(copy, &QAction::triggered, this, [this, n] { mnuCopyLocation_Click(n); });
            mnuCopyLocation.append(copy);
        }
        mnuMoveLocation[n]->setText(MenuText(LocationMenus::MoveCaption(m_Locations[n])));
        mnuCopyLocation[n]->setText(MenuText(LocationMenus::CopyCaption(m_Locations[n])));
    }
}

// The destination handed on is the copy caption less its first five
// characters (" A - Copy to <folder>"), which the file actions cut down to
// the folder. A placeholder item stands for no location and does nothing.
void frmMain::mnuMoveLocation_Click(int Index)
{
    if (m_Actions && Index >= 0 && Index < m_Locations.size())
        m_Actions->MoveTo(LocationMenus::CopyCaption(m_Locations[Index]).mid(5));
}

void frmMain::mnuCopyLocation_Click(int Index)
{
    if (m_Actions && Index >= 0 && Index < m_Locations.size())
        m_Actions->CopyTo(LocationMenus::CopyCaption(m_Locations[Index]).mid(5));
}

void frmMain::mnuCopyKey_Click()
{
    CopyToParseText(&TreeNode::Key);
}

void frmMain::mnuCopyParse_Click()
{
    CopyToParseText(&TreeNode::Text);
}

// The selected node's key or text into the Setup tab's entry box, with that
// tab brought forward.
void frmMain::CopyToParseText(const QString& (TreeNode::*part)() const)
{
    const TreeNode* node = m_Session->tree.Count() > 0 ? m_Session->tree.SelectedItem() : nullptr;
    if (!node)
        return;
    TabStrip1->setCurrentIndex(2);
    ParseName->setText((node->*part)());
}

void frmMain::ShowMenuEditor()
{
    // A closed editor is on its way out; the next one reads the registry afresh.
    if (m_MenuEditor && !m_MenuEditor->isVisible()) {
        m_MenuEditor->deleteLater();
        m_MenuEditor = nullptr;
    }
    if (!m_MenuEditor) {
        m_MenuEditor = new frmMnuEditer(this, [this] { BuildLocationMenus(); });
        m_MenuEditor->setAttribute(Qt::WA_DeleteOnClose);
        WindowPlacement::CentreOn(m_MenuEditor, this);
    }
    m_MenuEditor->show();
    m_MenuEditor->raise();
    m_MenuEditor->activateWindow();
}

// ---------------------------------------------------------------- keyboard

bool frmMain::Form_KeyUp(QKeyEvent* event)
{
    // A held key repeats its release; only the real one counts.
    if (event->isAutoRepeat())
        return false;
    const int key = event->key();
    // Only a key that went down in this window counts: the Esc that closed a
    // menu, a message box or a folder picker arrives here with its release.
    // What was held when the key went down counts too (see m_PressedWith);
    // the record goes once this release has passed through every control.
    const auto pressed = m_PressedWith.constFind(key);
    if (pressed == m_PressedWith.constEnd())
        return false;
    const Qt::KeyboardModifiers modifiers = *pressed;
    QTimer::singleShot(0, this, [this, key] { m_PressedWith.remove(key); });
    if (key == Qt::Key_Escape) {
        HideToTray();
        return true;
    }
    if (TabStrip1->currentIndex() != 0)
        return false;

    const Qt::KeyboardModifiers held =
        modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    const bool copyMe = held == Qt::ShiftModifier;
    const bool ctrlAlone = held == Qt::ControlModifier;
    bool used = false;
    if (ctrlAlone && key == Qt::Key_Z && m_Actions) {
        m_Actions->StartUndo();
        used = true;
    }
    if (ctrlAlone && key == Qt::Key_M) {
        ShowNode(4, 0);
        used = true;
    }
    if (key == Qt::Key_Delete && m_Actions) {
        m_Actions->DeleteTo();
        used = true;
    }
    // Every entry with this hot key, in menu order. The list is copied: an
    // action may rebuild nothing, but it runs the event loop.
    // A hot key is a single key (Shift for a copy); with Alt or Ctrl held it
    // is meant for a menu, a tab or a command.
    const int code = KeyCodeOf(event, modifiers);
    const bool single = (held & ~Qt::KeyboardModifiers(Qt::ShiftModifier)) == Qt::NoModifier;
    if (single && LocationMenus::IsHotKey(code) && m_Actions) {
        const QList<fileactions::LocationEntry> entries = m_Locations;
        for (const fileactions::LocationEntry& entry : entries) {
            if (entry.HotKey != code)
                continue;
            m_Actions->SendTo(copyMe, LocationMenus::MoveCaption(entry));
            used = true;
        }
    }
    // F alone returns the preview to its fitted view, unless a location
    // entry has F as its hot key: filing with it keeps working.
    if (key == Qt::Key_F && held == Qt::NoModifier && Picture2) {
        const bool hotKeyF =
            std::any_of(m_Locations.cbegin(), m_Locations.cend(),
                        [](const fileactions::LocationEntry& e) { return e.HotKey == Qt::Key_F; });
        if (!hotKeyF && Picture2->FitPicture())
            used = true;
    }
    return used;
}

bool frmMain::TreeView1_KeyPress(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // A page's key is its address; a picture's text is its file in the
        // target folder.
        if (const TreeNode* node = m_Session->tree.SelectedItem()) {
            const QString target = node->IsPage() ? node->Key() : m_Session->TargetFolder() + node->Text();
            platform::Desktop().Open(target);
        }
        return true;
    }
    // Tab and Shift+Tab move on to the next control.
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab)
        return false;
    // Typing does nothing else in the tree (no jumping to a matching name);
    // keys without a character (arrows, Home, End, Page Up/Down) still move.
    return !event->text().isEmpty();
}
