/*
 * Lets the user edit the move and copy locations in a list whose items carry the folder as text
 * and the hot-key code as item data. The list widget itself is the working copy: selecting a row
 * shows its key in the box, and a key typed there is written back to that row. Entries() gathers
 * the rows when they are to be stored, and the menus are rebuilt after the registry has been
 * written or, on Cancel, after the list has been reloaded.
 */
#include "frmMnuEditer.h"

#include "app/settings/FolderPicker.h"
#include "controls/GroupFrame.h"
#include "platform/Prompt.h"

#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using fileactions::LocationEntry;
namespace LocationMenus = fileactions::LocationMenus;

namespace {

// The item's data: the hot key's character code, 0 for none yet.
constexpr int kHotKeyRole = Qt::UserRole;

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption)
{
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    return button;
}

} // namespace

// Qt::Window makes this a window of its own although it has a parent, and the parent still deletes
// it. The widgets created here belong to their Qt parents in the same way.
frmMnuEditer::frmMnuEditer(QWidget* owner, std::function<void()> buildMenus)
    : QWidget(owner, Qt::Window), m_BuildMenus(std::move(buildMenus))
{
    setObjectName(QStringLiteral("frmMnuEditer"));
    setWindowTitle(QStringLiteral("Menu Editor"));
    if (owner)
        setWindowIcon(owner->windowIcon());

    auto* frame = new controls::GroupFrame(QStringLiteral("Menus"), this);
    frame->setObjectName(QStringLiteral("Frame1"));
    List1 = new QListWidget(frame);
    List1->setObjectName(QStringLiteral("List1"));
    List1->setSelectionMode(QAbstractItemView::SingleSelection);
    Text2 = new QLineEdit(frame);
    Text2->setObjectName(QStringLiteral("Text2"));
    Text2->setMaxLength(1);
    Text2->setAlignment(Qt::AlignCenter);
    Text2->setFixedWidth(Text2->fontMetrics().horizontalAdvance(QLatin1Char('W')) * 3 + 12);
    // Only a typed hot key reaches the box: no pasting or dropping around it.
    Text2->setContextMenuPolicy(Qt::NoContextMenu);
    Text2->setAcceptDrops(false);
    Text2->installEventFilter(this);
    cmdAdd = MakeButton(frame, "cmdAdd", QStringLiteral("&Add..."));
    cmdRemove = MakeButton(frame, "cmdRemove", QStringLiteral("&Remove"));

    auto* grid = new QGridLayout(frame);
    grid->addWidget(new QLabel(QStringLiteral("Location to move files:"), frame), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Hot Key:"), frame), 0, 1);
    // The list spans rows 1 to 4. Only row 4 stretches, which keeps the key box and the two
    // buttons at the top beside it.
    grid->addWidget(List1, 1, 0, 4, 1);
    grid->addWidget(Text2, 1, 1, Qt::AlignLeft);
    grid->addWidget(cmdAdd, 2, 1);
    grid->addWidget(cmdRemove, 3, 1);
    grid->setRowStretch(4, 1);
    grid->setColumnStretch(0, 1);

    // The position in these arrays is the Index that Command1_Click switches on, so names,
    // captions and cases must stay in the same order.
    const char* const names[] = {"Command1_0", "Command1_1", "Command1_2"};
    const char* const captions[] = {"&Apply", "&Ok", "&Cancel"};
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (int i = 0; i < 3; ++i) {
        Command1[i] = MakeButton(this, names[i], QLatin1String(captions[i]));
        buttons->addWidget(Command1[i]);
        connect(Command1[i], &QPushButton::clicked, this, [this, i] { Command1_Click(i); });
    }
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frame, 1);
    layout->addLayout(buttons);

    // Bound to the current row rather than to a mouse click, so moving with the arrow keys updates
    // the box too.
    connect(List1, &QListWidget::currentRowChanged, this, &frmMnuEditer::List1_Click);
    connect(cmdAdd, &QPushButton::clicked, this, &frmMnuEditer::cmdAdd_Click);
    connect(cmdRemove, &QPushButton::clicked, this, &frmMnuEditer::cmdRemove_Click);

    resize(560, 300);
    LoadFromRegistry();
}

QList<LocationEntry> frmMnuEditer::Entries() const
{
    QList<LocationEntry> entries;
    for (int i = 0; i < List1->count(); ++i)
        entries.append({List1->item(i)->text(), List1->item(i)->data(kHotKeyRole).toInt()});
    return entries;
}

// The stored entries replace the list; with none stored the list stays as it is.
void frmMnuEditer::LoadFromRegistry()
{
    const QList<LocationEntry> entries = LocationMenus::LoadLocations();
    if (entries.isEmpty())
        return;
    List1->clear();
    for (const LocationEntry& entry : entries) {
        auto* item = new QListWidgetItem(entry.Folder, List1);
        item->setData(kHotKeyRole, entry.HotKey);
    }
    // The box may still show the key of an item that has just been deleted.
    Text2->clear();
}

void frmMnuEditer::List1_Click()
{
    const QListWidgetItem* item = List1->currentItem();
    const int code = item ? item->data(kHotKeyRole).toInt() : 0;
    // Code 65 shows "A"; 0 or a code that is no hot key leaves the box empty.
    Text2->setText(LocationMenus::IsHotKey(code) ? QString(QChar(code)) : QString());
}

bool frmMnuEditer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == Text2 && event->type() == QEvent::KeyPress) {
        const QString text = static_cast<QKeyEvent*>(event)->text();
        // Keys without a character (arrows, Home, Tab) keep their usual work.
        if (!text.isEmpty()) {
            // The key is swallowed after this call, so the line edit never inserts text itself.
            // With a maximum length of 1 it would refuse a second character, whereas
            // Text2_KeyPress replaces the first.
            Text2_KeyPress(text);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void frmMnuEditer::Text2_KeyPress(const QString& text)
{
    QListWidgetItem* item = List1->currentItem();
    if (!item || !item->isSelected()) {
        Text2->clear();
        return;
    }
    // Relies on the text being non-empty, which eventFilter checks before calling.
    const int code = LocationMenus::HotKeyCode(text.at(0));
    if (code == 0)
        return; // anything but a digit or a letter is discarded
    Text2->setText(QString(QChar(code)));
    // Changes the working copy only; the registry keeps the old key until StoreEntries runs.
    item->setData(kHotKeyRole, code);
}

void frmMnuEditer::cmdAdd_Click()
{
    QString folder = DesktopIntegration::PickFolderEx(this, QStringLiteral("Select Directory to store files"),
                                                      0x10, QCoreApplication::applicationDirPath());
    folder.remove(QChar(0));
    if (folder.isEmpty())
        return; // a cancelled picker adds nothing
    auto* item = new QListWidgetItem(QDir::toNativeSeparators(folder), List1);
    // Zero marks the entry as unfinished, and StoreEntries refuses the whole list until a key has
    // been typed for it.
    item->setData(kHotKeyRole, 0);
    // Has to come before the typing starts, because Text2_KeyPress assigns the character to the
    // current, selected item.
    List1->setCurrentItem(item);
    // The user types the new entry's hot key next.
    Text2->setFocus();
}

void frmMnuEditer::cmdRemove_Click()
{
    QListWidgetItem* item = List1->currentItem();
    if (!item || !item->isSelected()) {
        platform::MsgBox(QStringLiteral("Please select an iten to remove"));
        return;
    }
    // Deleting a QListWidgetItem also takes it out of its list, so the count below no longer
    // includes it.
    delete item;
    if (List1->count() > 0)
        List1->setCurrentRow(0);
    else
        Text2->clear();
}

// The registry's Menus key becomes the list; false when an entry still has
// no hot key, in which case nothing is stored.
bool frmMnuEditer::StoreEntries()
{
    // All entries are checked before anything is written, because SaveLocations begins by deleting
    // the stored key. The menus are rebuilt last, since they are read back from the registry.
    const QList<LocationEntry> entries = Entries();
    for (const LocationEntry& entry : entries) {
        if (entry.HotKey == 0) {
            platform::MsgBox(QStringLiteral("You must have a hotkey setup for every item"));
            return false;
        }
    }
    LocationMenus::SaveLocations(entries);
    if (m_BuildMenus)
        m_BuildMenus();
    return true;
}

void frmMnuEditer::Command1_Click(int Index)
{
    switch (Index) {
    case 0: // Apply
        StoreEntries();
        break;
    case 1: // Ok
        // With a hot key still absent the window stays open, so the user can complete the entry.
        if (StoreEntries())
            close();
        break;
    case 2: // Cancel
        // close() by itself only hides the window, so the stored entries are put back now in case
        // it is shown again.
        LoadFromRegistry();
        if (m_BuildMenus)
            m_BuildMenus();
        close();
        break;
    default:
        break;
    }
}
