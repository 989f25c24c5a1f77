#include "FileActions.h"

#include "DuplicateResolver.h"
#include "app/library/ImageTree.h"
#include "app/library/ThumbnailFiles.h"
#include "app/library/TreeListFile.h"
#include "platform/Prompt.h"
#include "platform/System.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>
#include <sys/stat.h>

using library::ImageTree;
using library::TreeNode;

namespace fileactions {

namespace {

QString Product()
{
    return QStringLiteral("Vollmark");
}

// Copies `source` over `target` whole: written beside the target under a
// temporary name of its own (never one a file of the user's may have),
// synced to the disk with its folder, then renamed into place. A new
// target takes the source's permission bits, less the umask.
bool CopyWhole(const QString& source, const QString& target)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    struct stat sourceStat {};
    if (::fstat(in.handle(), &sourceStat) != 0)
        return false;
    platform::WholeFileWriter out(target, platform::WholeFileWriter::Durability::Sync);
    out.SetNewFileMode(sourceStat.st_mode & 07777);
    if (!out.Open())
        return false;
    for (;;) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty())
            break;
        if (!out.Write(chunk))
            return false;
    }
    return in.error() == QFile::NoError && out.Commit();
}

// Puts `source` in place of `target` whole: a rename on one volume, else a
// copy beside the target renamed into place; the source goes only once the
// copy is on the disk.
// A moved picture's thumbnails in the desktop's cache move with it, so that
// filing costs no new decode.
bool ReplaceWith(const QString& source, const QString& target, bool keepSource)
{
    const qint64 sourceTime = keepSource ? -1 : library::ThumbnailMTime(source);
    if (!keepSource &&
        std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0) {
        library::MoveThumbnails(source, target, sourceTime);
        return true;
    }
    if (!CopyWhole(source, target))
        return false;
    if (!keepSource) {
        QFile::remove(source);
        library::MoveThumbnails(source, target, sourceTime);
    } else {
        library::ForgetThumbnails(target); // the entries of the file it replaced
    }
    return true;
}

} // namespace

FileActions::FileActions(Parts parts, QObject* parent) : QObject(parent), m_Parts(std::move(parts)) {}

QString FileActions::CaptionRule(const QString& destination)
{
    // "K - Move to /folder" and " K - Copy to /folder" (less its first five
    // characters) both name the folder after the caption's "to ".
    if (!destination.mid(1, 3).contains(QLatin1Char('-')))
        return destination;
    const qsizetype to = destination.indexOf(QLatin1String(" to "));
    // In "K - Move to /pics" the " to " starts at 8, so the text from 12 on, "/pics", is the
    // folder. A path such as "/a-b/c" passes the dash test too, but has no " to " and comes back
    // whole.
    return to < 0 ? destination : destination.mid(to + 4);
}

QString FileActions::ResolveFolder(const QString& destination) const
{
    // Joined without a separator, so saveFolder has to end in a slash.
    return QDir::isAbsolutePath(destination) ? destination : m_Parts.saveFolder + destination;
}

QString FileActions::TrashFolder() const
{
    // MoveTo compares its destination with this exact string to recognise the trash.
    return m_Parts.targetFolder() + QStringLiteral("Trash");
}

bool FileActions::SameFolder(const QString& a, const QString& b) const
{
    // As the file system compares: /x/Pics and /x/pics are two folders on a
    // volume that tells letter case apart.
    return platform::SameFolder(a, b);
}

bool FileActions::EnsureFolder(const QString& folder)
{
    if (platform::MakeFolderOrAsk(folder, Product() + QStringLiteral(" was not able to create ") + folder,
                                  Product() + QStringLiteral(" Directory")))
        return true;
    // The callback is optional. False is returned even after it has run, so the caller must still
    // give up.
    if (m_Parts.endProgram)
        m_Parts.endProgram();
    return false;
}

void FileActions::SetPanels(const QString& movedTo)
{
    // Sent before m_MovedTo is overwritten: the previous action moves to the "last" panel while
    // the new one takes its place.
    Q_EMIT LastMovedChanged(QStringLiteral(" - ") + m_MovedTo);
    m_MovedTo = movedTo;
    Q_EMIT MovedToChanged(movedTo);
}

// Stop means the user refused to overwrite, and callers end the run. Skipped means nothing was
// written but the run may go on. With askOnClash false, a file of the same name is replaced
// without a question.
FileActions::FileStep FileActions::TransferFile(const QString& name, const QString& folder, bool move,
                                                bool askOnClash, QString* writtenName)
{
    const QString source = m_Parts.targetFolder() + name;
    QString target = folder + QLatin1Char('/') + name;
    if (askOnClash && QFile::exists(target)) {
        // ShowViewer may change target to a new name when the user chooses Rename, so everything
        // below must use target and not name.
        if (m_Parts.resolver->ShowViewer(target, source) == DuplicateResolver::Skip)
            return FileStep::Stop;
    }
    // Filled in before the source is checked, so a name here does not prove that a file was
    // written.
    if (writtenName)
        *writtenName = QFileInfo(target).fileName();
    // An empty name would make the source path the target folder itself; the isFile test also
    // turns away folders and missing files.
    if (name.isEmpty() || name.contains(QLatin1Char('?')) || !QFileInfo(source).isFile())
        return FileStep::Skipped;
    return ReplaceWith(source, target, !move) ? FileStep::Done : FileStep::Skipped;
}

void FileActions::MoveTo(QString Destination)
{
    ImageTree& tree = *m_Parts.tree;
    if (tree.Count() == 0)
        return;
    Destination = CaptionRule(Destination);
    const QString folder = ResolveFolder(Destination);
    // The folder is made where it will be looked up: a relative destination
    // lies under the save folder, never in the program's working folder.
    if (!EnsureFolder(folder))
        return;
    if (!QFileInfo(folder).isDir()) {
        platform::MsgBox(QStringLiteral("Location Not Found: ") + folder);
        return;
    }
    // Otherwise the file would stay in place while its node left the tree.
    if (SameFolder(folder, m_Parts.targetFolder())) {
        platform::MsgBox(QStringLiteral(
            "The Source and Destination folder cannot be the same, please change your menu location"));
        return;
    }
    TreeNode* node = tree.SelectedItem();
    if (!node)
        return;
    // Moves to the trash never ask about a clash; the newer file replaces one of the same name
    // there.
    const bool toTrash = Destination == TrashFolder();

    if (node->Children() > 0) {
        QStringList moved; // names whose files really left the target folder
        const QList<TreeNode*> children = node->ChildNodes();
        for (TreeNode* child : children) {
            const QString name = child->Text();
            const FileStep step = TransferFile(name, folder, true, !toTrash, nullptr);
            // With pictures a, b and c, where a is moved and b refused, a is journalled and leaves
            // the tree, while b and c stay in both folder and tree.
            if (step == FileStep::Stop) {
                // What was moved so far stays moved: its nodes leave the tree and
                // one journal entry can bring those files back.
                if (!moved.isEmpty()) {
                    // Journalled before the loop below takes the nodes away.
                    RecordUndo(QStringLiteral("MoveTree"), Destination, node, moved);
                    for (const QString& gone : moved)
                        tree.Remove(gone);
                    if (m_Parts.saveAlways && m_Parts.saveAlways())
                        m_Parts.treeList->SaveTreeList();
                }
                return;
            }
            // Skipped names stay out of the list, so a later Stop neither journals them nor
            // removes their nodes.
            if (step == FileStep::Done)
                moved << child->Text();
        }
        // The panel names only the last picture to stand for the whole page.
        SetPanels(QStringLiteral("MoveTree ") + children.last()->Text() + QStringLiteral(" To ") +
                  Destination);
    } else if (!node->IsPage()) {
        const QString name = node->Text();
        if (TransferFile(name, folder, true, !toTrash, nullptr) == FileStep::Stop)
            return;
        SetPanels(QStringLiteral("Move ") + node->Text() + QStringLiteral(" To ") + Destination);
    }
    // Called while the node is still in the tree, ahead of the removal below.
    AddUndo(QStringLiteral("Move"), Destination);

    // Out of the tree; a page goes with its last picture.
    TreeNode* page = node->IsPage() ? node : node->Parent();
    // For a page with a single picture the page itself is removed, so no empty page is left
    // behind.
    const bool lastPicture = !node->IsPage() && page->Children() == 1;
    TreeNode* removed = lastPicture ? page : node;
    // The neighbour must be found before the removal, while the node still has a position. The
    // next node is preferred, then the one before: of a, b and c, removing b selects c, and
    // removing c (index 2) selects b.
    TreeNode* neighbour = nullptr;
    if (removed->IsPage()) {
        neighbour = tree.Next(removed);
        if (!neighbour) {
            const int at = int(tree.Pages().indexOf(removed));
            neighbour = at > 0 ? tree.Pages()[at - 1] : nullptr;
        }
    } else {
        neighbour = tree.Next(removed);
        if (!neighbour) {
            const int at = int(page->ChildNodes().indexOf(removed));
            neighbour = at > 0 ? page->ChildNodes()[at - 1] : page;
        }
    }
    // Neither node nor removed may be used after this.
    tree.Remove(removed->Key());
    if (tree.Count() > 0 && neighbour) {
        tree.SetSelectedItem(neighbour);
        // The number tells the receiver what it gets: 2 for a node with children, 1 for one
        // without.
        Q_EMIT ShowNodeRequested(neighbour, neighbour->Children() > 0 ? 2 : 1);
    }
    if (m_Parts.saveAlways && m_Parts.saveAlways())
        m_Parts.treeList->SaveTreeList();
}

void FileActions::CopyTo(QString Destination)
{
    ImageTree& tree = *m_Parts.tree;
    Destination = CaptionRule(Destination);
    if (tree.Count() == 0)
        return;
    const QString folder = ResolveFolder(Destination);
    if (SameFolder(folder, m_Parts.targetFolder())) {
        platform::MsgBox(QStringLiteral(
            "The Source and Destination folder cannot be the same, please change your menu location"));
        return;
    }
    // Unlike MoveTo, copying does not create the folder; a missing one is reported and nothing is
    // copied.
    if (!QFileInfo(folder).isDir()) {
        platform::MsgBox(QStringLiteral("Location Not Found: ") + folder);
        return;
    }
    TreeNode* node = tree.SelectedItem();
    if (!node)
        return;
    if (node->Children() > 0) {
        QStringList copied;
        const QList<TreeNode*> children = node->ChildNodes();
        for (TreeNode* child : children) {
            const QString name = child->Text();
            // Copies always ask on a clash, even when the destination is the trash.
            const FileStep step = TransferFile(name, folder, false, true, nullptr);
            if (step == FileStep::Stop) {
                // Copies made before the refusal remain, so they get a journal entry of their own;
                // with none made there is nothing to undo.
                if (!copied.isEmpty())
                    RecordUndo(QStringLiteral("CopyTree"), Destination, node, copied);
                return;
            }
            if (step == FileStep::Done)
                copied << name;
        }
        SetPanels(QStringLiteral("CopyTree ") + children.last()->Text() + QStringLiteral(" To ") +
                  Destination);
    } else {
        if (TransferFile(node->Text(), folder, false, true, nullptr) == FileStep::Stop)
            return;
        SetPanels(QStringLiteral("Copy ") + node->Text() + QStringLiteral(" To ") + Destination);
    }
    AddUndo(QStringLiteral("Copy"), Destination);
    if (m_Parts.saveAlways && m_Parts.saveAlways())
        m_Parts.treeList->SaveTreeList();
}

void FileActions::DeleteTo()
{
    // Deleting is a move, so undo entries, panels and the choice of the next node work as for any
    // other folder.
    MoveTo(TrashFolder());
}

void FileActions::SendTo(bool CopyMe, const QString& Destination)
{
    if (CopyMe)
        CopyTo(Destination);
    else
        MoveTo(Destination);
}

} // namespace fileactions
