#pragma once
// The location menu editor: a working copy of the location entries (folder
// and hot key) that reaches the registry and the menus only through Apply
// or Ok. Cancel throws the working copy away. The window is not modal.
#include "LocationMenus.h"

#include <QWidget>

#include <array>
#include <functional>

class QLineEdit;
class QListWidget;
class QPushButton;

class frmMnuEditer : public QWidget {
    Q_OBJECT
public:
    // `buildMenus` rebuilds the owner's menus from the registry (its
    // BuildLocationMenus); the editor calls it after each bottom button.
    frmMnuEditer(QWidget* owner, std::function<void()> buildMenus);

    // The list as the editor holds it: folder and hot-key code per item.
    QList<fileactions::LocationEntry> Entries() const;

    // The list and the hot-key box.
    QListWidget* List1 = nullptr;
    QLineEdit* Text2 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LoadFromRegistry();
    void List1_Click();
    // A character typed in the hot-key box.
    void Text2_KeyPress(const QString& text);
    void cmdAdd_Click();
    void cmdRemove_Click();
    // 0 Apply, 1 Ok, 2 Cancel.
    void Command1_Click(int Index);
    bool StoreEntries();

    std::function<void()> m_BuildMenus;
    QPushButton* cmdAdd = nullptr;
    QPushButton* cmdRemove = nullptr;
    std::array<QPushButton*, 3> Command1{};
};
