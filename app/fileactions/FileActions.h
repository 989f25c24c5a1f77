#pragma once
// Filing pictures: moving, copying and deleting the selected tree node's
// picture files into folders of the user's, and the undo journal that takes
// those actions back one after another. A picture node acts on its one file,
// a page node on the files of all its pictures.
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

namespace library {
class ImageTree;
class TreeListFile;
class TreeNode;
} // namespace library

namespace fileactions {

class DuplicateResolver;

struct UndoEntry {
    QString Locate;     // the destination the action received
    QString TypeOfUndo; // "Move", "Copy", "MoveTree" or "CopyTree"
    QString PageKey;
    QString PageText;
    QStringList Files; // picture file names, in tree order
};

class FileActions : public QObject {
    Q_OBJECT
public:
    struct Parts {
        library::ImageTree* tree = nullptr;
        library::TreeListFile* treeList = nullptr;
        DuplicateResolver* resolver = nullptr;
        std::function<QString()> targetFolder; // the Target Path box, ending with the separator
        QString saveFolder;                    // "SavePath" as read at start-up, ending with the separator
        std::function<bool()> saveAlways;      // the "&Save Always" option
        // What Cancel on the folder question does: the program ends at once.
        std::function<void()> endProgram;
    };

    explicit FileActions(Parts parts, QObject* parent = nullptr);

    void MoveTo(QString Destination);
    void CopyTo(QString Destination);
    void DeleteTo();
    void SendTo(bool CopyMe, const QString& Destination);

    void AddUndo(QString TypeOfUndo, const QString& Locate);
    void StartUndo();
    void ClearUndo();
    const QList<UndoEntry>& Journal() const { return m_Journal; }
    // The journal as the user reads it, newest first (the one Ctrl+Z takes
    // back), one line per entry: what was moved, copied or deleted, and where.
    QStringList UndoList() const;
    static QString UndoText(const UndoEntry& entry, bool deleted);

    // A location menu caption (or a folder) reduced to its folder.
    static QString CaptionRule(const QString& destination);
    // The folder a destination names: absolute as it is, else under the save folder.
    QString ResolveFolder(const QString& destination) const;
    QString TrashFolder() const;

Q_SIGNALS:
    // Status bar panels 5 ("Last Moved") and 6 ("Moved To").
    void LastMovedChanged(const QString& text);
    void MovedToChanged(const QString& text);
    // The preview should show `node` as a mouse release with `button` would (1 picture, 2 page).
    void ShowNodeRequested(library::TreeNode* node, int button);
    // An entry was recorded or undone, or the journal was cleared.
    void JournalChanged();

private:
    enum class FileStep { Done, Skipped, Stop };
    // One picture file from the target folder to `folder` (or a copy of it).
    FileStep TransferFile(const QString& name, const QString& folder, bool move, bool askOnClash,
                          QString* writtenName);
    bool SameFolder(const QString& a, const QString& b) const;
    bool EnsureFolder(const QString& folder);
    void SetPanels(const QString& movedTo);
    void RecordUndo(const QString& type, const QString& locate, const library::TreeNode* node,
                    const QStringList& files);

    Parts m_Parts;
    QString m_MovedTo; // panel 6 as last set
    QList<UndoEntry> m_Journal;
};

} // namespace fileactions
