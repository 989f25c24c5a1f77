#pragma once
// Stores the image tree between runs in "TreeView.List" in the target folder:
// per page a line with its title, a line with four spaces and its address,
// and a line with eight spaces and the file name for each picture. Both
// directions yield to the event loop while they run; the two flags keep a
// save from running during a load or during another save. Pictures saved
// between two saves are noted in a journal (TreeJournal) that the load folds in.
#include "TreeJournal.h"

#include <QObject>
#include <QString>
#include <functional>

namespace library {

class ImageTree;

class TreeListFile : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kFileName = "TreeView.List";

    // `targetFolder` gives the current target folder text, ending with the separator.
    TreeListFile(ImageTree& tree, std::function<QString()> targetFolder, QObject* parent = nullptr);

    // Writes the whole tree; false when refused because a save or a load runs,
    // or when the file could not be written (the old file then stays whole,
    // LastError says why and SaveFailed is emitted).
    bool SaveTreeList();
    // A picture of the page is in the target folder: noted in the journal
    // until the next save of the list, so that a run ended by a kill keeps it.
    void PictureSaved(const QString& pageKey, const QString& picture);
    TreeJournal& Journal() { return m_Journal; }
    // Why the last save failed ("" after one that worked), and whether the volume was full.
    QString LastError() const { return m_LastError; }
    bool LastSaveDiskFull() const { return m_LastSaveDiskFull; }
    // Fills the tree from the file; a missing file leaves it as it is.
    void LoadTreeList();
    // File > Save Tree List: tells the user why a save cannot run now.
    void SaveTreeListCommand();
    // File > Open Tree List: the file in the desktop's default application.
    void OpenTreeList() const;

    bool LoadingTree() const { return m_LoadingTree; }
    bool SavingTree() const { return m_SavingTree; }
    // While the program exits, saves also report to the exit window.
    void SetExiting(bool exiting) { m_Exiting = exiting; }
    // The list file of `folder` as it is spelled there ("Treeview.List" from
    // older copies included), or the standard name when there is none.
    static QString ListFilePath(const QString& folder);

Q_SIGNALS:
    // "Saving.. n%" / "Loading.. n%" for the status bar, and n for its progress bar.
    void ProgressChanged(const QString& text, int percent);
    // "Saving... n%" for the exit window.
    void ExitProgressChanged(const QString& text);
    void LoadingChanged(bool loading);
    // A save could not write the file; the old file stays as it was.
    void SaveFailed(const QString& error);

private:
    ImageTree& m_Tree;
    std::function<QString()> m_TargetFolder;
    bool m_LoadingTree = false;
    bool m_SavingTree = false;
    bool m_Exiting = false;
    TreeJournal m_Journal;
    QString m_LastError;
    bool m_LastSaveDiskFull = false;
};

} // namespace library
