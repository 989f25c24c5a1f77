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
// arrives complete or stays where it was.
#include <QString>
#include <QStringList>

namespace crawl {

struct RolloverResult {
    // The dated folder was made and the tree list file went into it (or
    // there was none to move): the tree in memory now belongs to that folder.
    bool treeMoved = false;
    QString datedFolder;
    // One line per file that did not arrive in the dated folder: its name and why.
    QStringList failures;
};

// `targetFolder` ends with the separator. `pictures` are the file names of
// the tree's picture nodes; a name that is not a plain file name of that
// folder, or names one of the program's own files, is left alone. When the
// dated folder cannot be made or the tree list file cannot be moved, nothing
// else is moved.
RolloverResult RollOverTargetFolder(const QString& targetFolder, const QString& stamp,
                                    const QStringList& pictures = {});

// Copies `source` to `target` whole: the target is replaced only once every
// byte has been written and synced and the length matches the source's.
// False, with the reason in `error`, when it was not.
bool CopyWholeFile(const QString& source, const QString& target, QString* error = nullptr);

} // namespace crawl
