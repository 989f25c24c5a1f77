#pragma once
// Moves a full image tree's files out of the target folder into a folder
// named by a date stamp inside it, in this order: the tree list file and
// the journal of pictures saved since its last save are moved, the link list
// files ("*.List") are copied, the GIF and JPEG pictures ("*.gif", "*.jp*")
// and every file named by a picture node of the tree are moved. Pattern
// names match without regard to letter case, as they always have.
//
// A copy (and the copy a move falls back to across volumes) is written whole
// and checked before anything else happens to its source: a file either
// arrives complete or stays where it was. A list file is copied while its
// lock is held, so a line appended meanwhile goes in whole or not at all.
#include <QHash>
#include <QString>
#include <QStringList>

#include <atomic>

namespace crawl {

struct RolloverResult {
    // The dated folder was made and the tree list file went into it (or
    // there was none to move): the tree in memory now belongs to that folder.
    bool treeMoved = false;
    QString datedFolder;
    // One line per file that did not arrive in the dated folder: its name and why.
    QStringList failures;
};

// A rollover in two steps, so that a crawl need not wait for thousands of
// moves:
// - TakeTree lists the folder and moves the tree list file and its journal.
//   Nothing else may write into the folder while it runs; once it has, the
//   tree in memory is started afresh (when the list went) and new pictures
//   may arrive.
// - MoveFiles copies and moves the files that TakeTree listed, and only
//   those, so a picture written into the folder meanwhile stays there. It
//   may run on a worker while the crawl goes on; Leaving tells the crawl
//   which files are still on their way out, which it must not show again.
class FolderRollover {
public:
    // `targetFolder` ends with the separator. `pictures` are the file names
    // of the tree's picture nodes; a name that is not a plain file name of
    // that folder, or names one of the program's own files, is left alone.
    FolderRollover(QString targetFolder, QString stamp, QStringList pictures);
    FolderRollover(const FolderRollover&) = delete;
    FolderRollover& operator=(const FolderRollover&) = delete;

    // The first step. False when the dated folder cannot be made or the
    // tree list file cannot be moved: then nothing else is moved, and
    // MoveFiles does nothing.
    bool TakeTree();
    // The second step.
    void MoveFiles();
    // `name` is a file of the full tree that MoveFiles has not dealt with
    // yet (any name, while TakeTree still lists the folder). Safe to ask
    // from any thread while the steps run.
    bool Leaving(const QString& name) const;
    // After the step or steps that ran (read it once MoveFiles has ended).
    const RolloverResult& Result() const { return m_Result; }

private:
    QString m_Folder;
    QString m_Stamp;
    QStringList m_Pictures;
    RolloverResult m_Result;
    bool m_TreeTaken = false;
    QStringList m_Copies; // list files, copied in this order
    QStringList m_Moves;  // then these files are moved, in this order
    // Each name of m_Moves by its place there, and how many of them have
    // been dealt with.
    QHash<QString, qsizetype> m_Place;
    std::atomic<qsizetype> m_Done{0};
    std::atomic<bool> m_Listed{false}; // m_Place is complete
};

// Both steps, one after the other.
RolloverResult RollOverTargetFolder(const QString& targetFolder, const QString& stamp,
                                    const QStringList& pictures = {});

// Copies `source` to `target` whole: the target is replaced only once every
// byte has been written and synced and the length matches the source's.
// The source's lock (flock, shared) is held while it is read, so the lines
// of a list that another writer appends to arrive whole. False, with the
// reason in `error`, when it was not.
bool CopyWholeFile(const QString& source, const QString& target, QString* error = nullptr);

} // namespace crawl
