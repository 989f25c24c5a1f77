#include "TreeListFile.h"

#include "ImageTree.h"
#include "platform/Desktop.h"
#include "platform/Prompt.h"
#include "platform/System.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFile>

namespace library {

namespace {

const QLatin1String kKeyIndent("    ");
const QLatin1String kPictureIndent("        ");

QString StripLeadingSpaces(const QString& line)
{
    qsizetype i = 0;
    while (i < line.size() && line[i] == QLatin1Char(' '))
        ++i;
    return line.mid(i);
}

QString Percent(const char* label, int percent)
{
    return QLatin1String(label) + QString::number(percent) + QLatin1Char('%');
}

// Clears a flag on every way out.
struct FlagGuard {
    bool& flag;
    ~FlagGuard() { flag = false; }
};

} // namespace

TreeListFile::TreeListFile(ImageTree& tree, std::function<QString()> targetFolder, QObject* parent)
    : QObject(parent), m_Tree(tree), m_TargetFolder(targetFolder), m_Journal(targetFolder)
{
}

void TreeListFile::PictureSaved(const QString& pageKey, const QString& picture)
{
    const TreeNode* page = m_Tree.Find(pageKey);
    m_Journal.Append(picture, pageKey, page ? page->Text() : pageKey);
}

QString TreeListFile::ListFilePath(const QString& folder)
{
    const QString standard = folder + QLatin1String(kFileName);
    if (QFile::exists(standard))
        return standard;
    // File names were once compared without regard to case; take any spelling.
    for (const QString& name : QDir(folder).entryList(QDir::Files))
        if (name.compare(QLatin1String(kFileName), Qt::CaseInsensitive) == 0)
            return folder + name;
    return standard;
}

bool TreeListFile::SaveTreeList()
{
    m_LastError.clear(); // a refused save is no failure
    m_LastSaveDiskFull = false;
    if (m_SavingTree)
        return false;
    m_SavingTree = true;
    FlagGuard guard{m_SavingTree};
    if (m_LoadingTree)
        return false;

    // A snapshot of the tree: changes made while this save yields do not reach its walk.
    struct Page {
        QString text, key;
        QStringList pictures;
    };
    QList<Page> pages;
    pages.reserve(m_Tree.Pages().size());
    for (const TreeNode* page : m_Tree.Pages()) {
        Page p{page->Text(), page->Key(), {}};
        for (const TreeNode* picture : page->ChildNodes())
            p.pictures << picture->Text();
        pages << p;
    }
    const int total = m_Tree.Count();
    // The journal's lines up to here are in this snapshot.
    const platform::JournalMark journalMark = m_Journal.Mark();

    // The file is replaced whole, or stays as it was; a write error ends the save.
    platform::WholeFileWriter file(ListFilePath(m_TargetFolder()));
    auto failed = [&] {
        m_LastError = file.ErrorString();
        m_LastSaveDiskFull = file.DiskFull();
        Q_EMIT SaveFailed(m_LastError);
        return false;
    };
    if (!file.Open())
        return failed();
    int counter = 0;
    int reached = 0;
    for (const Page& page : pages) {
        ++counter;
        const int percent = int(double(counter) * (100.0 / double(total)));
        Q_EMIT ProgressChanged(Percent("Saving.. ", percent), percent);
        if (m_Exiting)
            Q_EMIT ExitProgressChanged(Percent("Saving... ", percent));
        if (percent > reached)
            platform::YieldToEventLoop();
        QByteArray bytes =
            page.text.toLocal8Bit() + "\r\n" + QString(kKeyIndent + page.key).toLocal8Bit() + "\r\n";
        for (const QString& picture : page.pictures) {
            ++counter;
            bytes += QString(kPictureIndent + picture).toLocal8Bit() + "\r\n";
        }
        if (!file.Write(bytes))
            return failed();
        reached = percent;
    }
    if (!file.Commit())
        return failed();
    m_Journal.DropThrough(journalMark);
    return true;
}

void TreeListFile::LoadTreeList()
{
    m_LoadingTree = true;
    Q_EMIT LoadingChanged(true);
    const QString path = ListFilePath(m_TargetFolder());
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        // First pass: the number of lines, for the percentage.
        int total = 0;
        while (!file.atEnd()) {
            file.readLine();
            ++total;
        }
        file.seek(0);
        auto readLine = [&file] {
            QByteArray line = file.readLine();
            if (line.endsWith('\n'))
                line.chop(1);
            if (line.endsWith('\r'))
                line.chop(1);
            return QString::fromLocal8Bit(line);
        };
        int counter = 0;
        QString pageKey;
        while (!file.atEnd()) {
            const QString line = readLine();
            ++counter;
            if (total > 0) {
                const int percent = int(double(counter) * (100.0 / double(total)));
                Q_EMIT ProgressChanged(Percent("Loading.. ", percent), percent);
            }
            platform::YieldToEventLoop();
            if (!line.startsWith(kKeyIndent)) {
                if (file.atEnd())
                    break; // a page line without its key line adds nothing
                const QString key = StripLeadingSpaces(readLine());
                ++counter;
                m_Tree.AddPage(key, line);
                pageKey = key;
            } else {
                const QString name = StripLeadingSpaces(line);
                m_Tree.AddSharedPicture(pageKey, name);
            }
        }
    }
    // Pictures saved after the last save of the list (a run that ended
    // without its exit) join the tree; the journal stays until the next save.
    m_Journal.FoldInto(m_Tree);
    m_LoadingTree = false;
    Q_EMIT LoadingChanged(false);
}

void TreeListFile::SaveTreeListCommand()
{
    if (m_SavingTree)
        platform::MsgBox(QStringLiteral("Tree is currently being saved. Please wait until finished"));
    else if (m_LoadingTree)
        platform::MsgBox(QStringLiteral("Tree is currently loading. Please wait until finished"));
    else if (!SaveTreeList())
        platform::MsgBox(
            QStringLiteral("The tree list could not be saved; the file keeps its last contents.\n") +
            m_LastError);
}

void TreeListFile::OpenTreeList() const
{
    platform::Desktop().Open(ListFilePath(m_TargetFolder()));
}

} // namespace library
