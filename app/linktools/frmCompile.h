#pragma once
// The old-links compiler window, "Vollmark Old Links Compile": the back
// count box, the head and tail of the first item shown, the next items, the
// progress and the Start, Go, Open List and Open New buttons. The work is
// LinkCompiler's; this window shows its state and forwards the presses.
#include "app/linkhistory/LinkCompiler.h"

#include <QWidget>
#include <memory>

namespace linkhistory {
class OldLinks;
}
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class frmCompile : public QWidget {
    Q_OBJECT
public:
    // File > Compile Old Links: saves the visited links, makes the two
    // backups and shows a new compiler window, which deletes itself when
    // closed. Connect Compiled() to disable the menu entry.
    static frmCompile* CompileOldLinks(linkhistory::OldLinks& oldLinks, const QString& targetFolder,
                                       QWidget* parent = nullptr);

    // `targetFolder` ends with the separator; `oldLinks` must outlive the window.
    frmCompile(const linkhistory::OldLinks& oldLinks, const QString& targetFolder, QWidget* parent = nullptr);
    ~frmCompile() override;

    LinkCompiler& Compiler() { return *m_Compiler; }

    // Designed client size, in twips.
    static constexpr int DesignWidth = 9000;
    static constexpr int DesignHeight = 6420;

Q_SIGNALS:
    // A run wrote "CompiledOldLinks.List".
    void Compiled();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateControls();
    void ShowState();
    void ShowList();

    std::unique_ptr<LinkCompiler> m_Compiler;
    QPushButton* Command1 = nullptr; // Start
    QPushButton* Command2 = nullptr; // Open List
    QPushButton* Command3 = nullptr; // Go
    QPushButton* Command4 = nullptr; // Open New
    QLineEdit* Text1 = nullptr;      // # Back
    QLineEdit* Text2 = nullptr;      // tail
    QLineEdit* Text3 = nullptr;      // head
    QLabel* Label1 = nullptr;        // progress
    QLabel* Label4 = nullptr;        // Stopped
    QLabel* Label5 = nullptr;        // Found
    QLabel* Label6 = nullptr;        // head being handled
    QListWidget* List1 = nullptr;    // Next Items
};
