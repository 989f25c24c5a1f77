// The undo journal: every move, copy or delete records what it did; Ctrl+Z
// brings the newest entry's files back into the target folder and puts their
// nodes back into the tree.
#include "DuplicateResolver.h"
#include "FileActions.h"
#include "app/library/ImageTree.h"
#include "app/library/ThumbnailFiles.h"
#include "app/library/TreeListFile.h"
#include "platform/Prompt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

using library::ImageTree;
using library::TreeNode;

namespace fileactions {

// Copies the page's key and title rather than pointing at the node, so the entry stays usable once
// the node is deleted. The node itself must be non-null and still in the tree during the call.
void FileActions::RecordUndo(const QString& type, const QString& locate, const TreeNode* node,
                             const QStringList& files)
{
    UndoEntry entry;
    entry.TypeOfUndo = type;
    entry.Locate = locate;
    const TreeNode* page = node->IsPage() ? node : node->Parent();
    entry.PageKey = page->Key();
    entry.PageText = page->Text();
    // A name with a question mark is dropped here, so an undo neither looks for such a file nor
    // adds a node for it.
    for (const QString& name : files)
        if (!name.contains(QLatin1Char('?')))
            entry.Files << name;
    m_Journal.append(entry);
    Q_EMIT JournalChanged();
}

void FileActions::ClearUndo()
{
    m_Journal.clear();
    Q_EMIT JournalChanged();
}

// A "CopyTree" entry with three files from page Cats and destination D:/x reads: Copied 3 pictures
// of "Cats" to D:/x. With `deleted` set, the destination is left off.
QString FileActions::UndoText(const UndoEntry& entry, bool deleted)
{
    const bool page = entry.TypeOfUndo.endsWith(QLatin1String("Tree"));
    const bool copy = entry.TypeOfUndo.startsWith(QLatin1String("Copy"));
    QString what;
    if (page)
        what = (entry.Files.size() == 1 ? QStringLiteral("1 picture")
                                        : QStringLiteral("%1 pictures").arg(entry.Files.size())) +
               QStringLiteral(" of \"%1\"").arg(entry.PageText);
    else
        what = entry.Files.isEmpty() ? QStringLiteral("a picture") : entry.Files.first();
    if (deleted)
        return QStringLiteral("Deleted ") + what;
    return (copy ? QStringLiteral("Copied ") : QStringLiteral("Moved ")) + what + QStringLiteral(" to ") +
           entry.Locate;
}

QStringList FileActions::UndoList() const
{
    QStringList lines;
    const QString trash = QDir::cleanPath(TrashFolder());
    // No entry type stands for a deletion: it is recognised as a move whose resolved destination
    // is the trash folder. Both paths are cleaned first, so a trailing separator does not spoil
    // the comparison.
    for (auto entry = m_Journal.crbegin(); entry != m_Journal.crend(); ++entry)
        lines << UndoText(*entry, !entry->TypeOfUndo.startsWith(QLatin1String("Copy")) &&
                                      QDir::cleanPath(ResolveFolder(entry->Locate)) == trash);
    return lines;
}

// Reads the selection, so it has to run before the action removes those nodes.
void FileActions::AddUndo(QString TypeOfUndo, const QString& Locate)
{
    const TreeNode* node = m_Parts.tree->SelectedItem();
    if (!node)
        return;
    QStringList files;
    if (node->IsPage()) {
        TypeOfUndo += QStringLiteral("Tree");
        // The text is the file name; the key may carry the page's key in front.
        for (const TreeNode* child : node->ChildNodes())
            files << child->Text();
    } else {
        files << node->Text();
    }
    RecordUndo(TypeOfUndo, Locate, node, files);
}

void FileActions::StartUndo()
{
    ImageTree& tree = *m_Parts.tree;
    // The checks come before the entry is taken, so a refused undo leaves the journal as it was.
    if (tree.Count() >= 32700) {
        platform::MsgBox(QStringLiteral("Too many Files for Treeview to handle"));
        return;
    }
    if (m_Journal.isEmpty()) {
        platform::MsgBox(QStringLiteral("No more Undo's"));
        return;
    }
    const QString home = m_Parts.targetFolder();
    if (!QFileInfo(home).isDir()) {
        platform::MsgBox(QStringLiteral("Location Not Found"));
        return;
    }
    // From here the entry is spent, even if some of its files cannot be brought back.
    const UndoEntry entry = m_Journal.takeLast();
    Q_EMIT JournalChanged();
    const QString folder = ResolveFolder(entry.Locate);
    for (const QString& name : entry.Files) {
        QString homePath = home + name;
        const QString awayPath = folder + QLatin1Char('/') + name;
        // Skip leaves the away file where it is, but the picture's node is still added below.
        if (QFile::exists(homePath) &&
            m_Parts.resolver->ShowViewer(homePath, awayPath) == DuplicateResolver::Skip)
            continue;
        if (!QFileInfo(awayPath).isFile())
            continue; // gone from the away folder: only its name comes back
        const QString temp = homePath + QStringLiteral(".part");
        // QFile::copy refuses to overwrite, so a leftover temporary file would block the fallback.
        QFile::remove(temp);
        // Read before the rename, after which nothing is left at the away path to ask.
        const qint64 awayTime = library::ThumbnailMTime(awayPath);
        if (std::rename(QFile::encodeName(awayPath).constData(), QFile::encodeName(homePath).constData()) ==
            0) {
            library::MoveThumbnails(awayPath, homePath, awayTime);
        } else if (QFile::copy(awayPath, temp) && std::rename(QFile::encodeName(temp).constData(),
                                                              QFile::encodeName(homePath).constData()) == 0) {
            QFile::remove(awayPath);
            library::MoveThumbnails(awayPath, homePath, awayTime);
        }
        QFile::remove(temp);
    }
    // Adding refuses keys already present, so a page or picture still in the tree is not doubled.
    // A page that had gone comes back as the last one.
    tree.AddPage(entry.PageKey, entry.PageText);
    for (const QString& name : entry.Files)
        tree.AddPicture(entry.PageKey, name, name);
    if (TreeNode* page = tree.Find(entry.PageKey)) {
        tree.SetSelectedItem(page);
        Q_EMIT ShowNodeRequested(page, 2);
    }
    // Saved last, so the stored list includes the restored nodes.
    m_Parts.treeList->SaveTreeList();
}

} // namespace fileactions
