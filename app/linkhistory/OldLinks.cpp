#include "OldLinks.h"

#include "platform/Desktop.h"
#include "platform/LineAppender.h"
#include "platform/System.h"
#include "platform/WholeFile.h"

#include <QFile>
#include <QFileInfo>

namespace linkhistory {

namespace {

qsizetype CountLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    qsizetype lines = 0;
    bool pending = false; // a last line without its line end counts too
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 20);
        lines += chunk.count('\n');
        pending = !chunk.isEmpty() && !chunk.endsWith('\n');
        platform::YieldToEventLoop(); // a list of millions of links is tens of pieces
    }
    return lines + (pending ? 1 : 0);
}

// What to do with a last line that has no line end.
enum class LastFragment {
    Keep, // a file written whole, perhaps by hand: its last line counts
    Drop, // a file that grows by appending: such a line is a write cut short
};

// Reads the file in large blocks and calls `line` with the bytes of each of
// its lines (line end removed), then `blockEnd` once a block's lines have
// all been given: the views point into that block and last until then. A
// list of a million links loads in well under a second.
template <typename Line, typename BlockEnd>
void SplitLineBlocks(QFile& file, LastFragment last, Line line, BlockEnd blockEnd)
{
    auto stripped = [](const char* begin, qsizetype length) {
        if (length > 0 && begin[length - 1] == '\r')
            --length;
        return QByteArrayView(begin, length);
    };
    QByteArray carry;
    for (;;) {
        QByteArray block = file.read(1 << 20);
        if (block.isEmpty())
            break;
        if (!carry.isEmpty()) {
            block.prepend(carry);
            carry.clear();
        }
        const char* data = block.constData();
        qsizetype start = 0;
        for (qsizetype at = block.indexOf('\n'); at >= 0; at = block.indexOf('\n', start)) {
            line(stripped(data + start, at - start));
            start = at + 1;
        }
        blockEnd();
        carry = block.mid(start);
    }
    if (!carry.isEmpty() && last == LastFragment::Keep)
        line(stripped(carry.constData(), carry.size()));
}

// Calls `take` with the bytes of each line of the file (line end removed),
// yielding to the event loop whenever the whole percentage of lines read
// grows.
template <typename Take>
void ReadLines(const QString& path, qsizetype total, Take take, LastFragment last = LastFragment::Keep)
{
    QFile file(path);
    if (total == 0 || !file.open(QIODevice::ReadOnly))
        return;
    qsizetype done = 0;
    int shown = 0;
    SplitLineBlocks(
        file, last,
        [&](QByteArrayView bytes) {
            take(bytes);
            const int percent = int(double(++done) * (100.0 / double(total)));
            if (percent > shown) {
                shown = percent;
                platform::YieldToEventLoop();
            }
        },
        [] {});
}

// Calls `take` with the lines of each block of the file (line ends removed,
// empty lines left out), then yields to the event loop: one call for
// thousands of lines. A last line without its line end is an append that
// was cut short (the program was killed mid-write): that fragment is no link.
template <typename Take> void ReadLineBlocks(const QString& path, Take take)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    std::vector<QByteArrayView> lines;
    SplitLineBlocks(
        file, LastFragment::Drop,
        [&](QByteArrayView bytes) {
            if (!bytes.isEmpty())
                lines.push_back(bytes);
        },
        [&] {
            take(lines);
            lines.clear();
            platform::YieldToEventLoop();
        });
}

} // namespace

OldLinks::OldLinks(std::function<QString()> targetFolder, QObject* parent)
    : QObject(parent), m_TargetFolder(std::move(targetFolder))
{
}

bool OldLinks::IsKnownLink(const QString& link) const
{
    return m_Old.Contains(link) || m_New.Contains(link) || m_Compiled.Contains(link);
}

void OldLinks::NoteInJournal(char change, const QString& link)
{
    // Without a target folder there is no place for the journal yet.
    if (!m_TargetFolder().isEmpty())
        platform::AppendLines(FilePath(kJournalFile), change + link.toUtf8() + "\r\n");
}

void OldLinks::RecordVisitedLink(const QString& link)
{
    if (m_New.Add(link))
        NoteInJournal('+', link);
}

void OldLinks::ForgetLink(const QString& link)
{
    if (m_Old.Remove(link))
        m_RedoOldLinksList = true;
    if (m_New.Remove(link))
        NoteInJournal('-', link);
}

void OldLinks::DiscardJournal()
{
    QFile::remove(FilePath(kJournalFile));
}

QStringList OldLinks::ReadCompiledLinks(const QString& path)
{
    QStringList links;
    QString head;
    ReadLines(path, CountLines(path), [&](QByteArrayView bytes) {
        const QString line = QString::fromLocal8Bit(bytes);
        if (line.startsWith(QLatin1String("  ")))
            links << head + line.trimmed();
        else
            head = line.trimmed();
    });
    return links;
}

void OldLinks::LoadOldLinks()
{
    const QString compiled = FilePath(kCompiledFile);
    if (QFile::exists(compiled)) {
        for (const QString& link : ReadCompiledLinks(compiled))
            m_Compiled.Add(link);
    }
    const QString old = FilePath(kOldLinksFile);
    if (QFile::exists(old)) {
        const qsizetype total = CountLines(old);
        m_Old.Reserve(m_Old.Count() + total, QFileInfo(old).size() / qMax<qsizetype>(total, 1) + 1);
        // The file holds the links as the locale writes them, UTF-8: they go
        // into the list as they are.
        ReadLineBlocks(old, [&](const std::vector<QByteArrayView>& lines) { m_Old.AddAllUtf8(lines); });
    }
    // Links of a run that ended without saving them.
    const QString journal = FilePath(kJournalFile);
    ReadLines(
        journal, CountLines(journal),
        [&](QByteArrayView line) {
            if (line.size() < 2)
                return;
            const QString link = QString::fromUtf8(line.sliced(1));
            if (line[0] == '+' && !IsKnownLink(link))
                m_New.Add(link);
            else if (line[0] == '-')
                m_New.Remove(link);
        },
        LastFragment::Drop);
}

bool OldLinks::SaveOldLinks()
{
    if (m_Hooks.SaveTargetFolder)
        m_Hooks.SaveTargetFolder();

    // The entries this save writes, taken now: the yields below may let the
    // user select or unselect links meanwhile.
    const bool rewrite = m_RedoOldLinksList;
    // The old links are written back as the bytes they were read as: a
    // line that is not UTF-8 (an older file in another encoding) must stay
    // the link it was.
    const LinkSet::Snapshot oldEntries = rewrite ? m_Old.Snap() : LinkSet::Snapshot();
    const QStringList newEntries = m_New.Entries();
    // The journal's lines up to here are among the entries this save writes.
    const platform::JournalMark journalMark = platform::MarkJournal(FilePath(kJournalFile));
    const double total = double(oldEntries.Count() + newEntries.size());
    qsizetype done = 0;
    int shown = 0;
    auto progress = [&] {
        const int percent = int(double(++done) * (100.0 / total));
        if (percent > shown) {
            shown = percent;
            Q_EMIT ProgressChanged(
                QStringLiteral("Saving Old... ") + QString::number(percent) + QLatin1Char('%'), percent);
            platform::YieldToEventLoop();
        }
    };
    auto lineOf = [](const QString& link) { return link.toLocal8Bit() + "\r\n"; };

    QStringList moved; // new links already moved into the old list
    bool ok = true;
    m_LastError.clear();
    m_LastSaveDiskFull = false;
    if (rewrite) {
        // The whole file is replaced at once, or stays as it was.
        platform::WholeFileWriter file(FilePath(kOldLinksFile));
        ok = file.Open();
        if (ok) {
            QByteArray line;
            oldEntries.ForEach([&](QByteArrayView bytes) {
                line.resize(0);
                line.append(bytes.data(), bytes.size()).append("\r\n");
                ok = file.Write(line);
                progress();
                return ok;
            });
        }
        for (qsizetype i = 0; ok && i < newEntries.size(); ++i) {
            ok = file.Write(lineOf(newEntries[i]));
            if (ok && m_New.Remove(newEntries[i])) {
                m_Old.Add(newEntries[i]);
                moved << newEntries[i];
            }
            progress();
        }
        ok = ok && file.Commit();
        if (!ok) {
            // Nothing reached the file: the moved links are new again.
            for (const QString& link : moved) {
                m_Old.Remove(link);
                m_New.Add(link);
            }
            m_LastError = file.ErrorString();
            m_LastSaveDiskFull = file.DiskFull();
        }
    } else {
        // One whole line per link: a line that cannot be written whole is
        // taken back, and the link stays new for a later save.
        platform::LineAppender file(FilePath(kOldLinksFile));
        ok = file.Open();
        for (qsizetype i = 0; ok && i < newEntries.size(); ++i) {
            ok = file.Append(lineOf(newEntries[i]));
            if (ok && m_New.Remove(newEntries[i]))
                m_Old.Add(newEntries[i]);
            progress();
        }
        file.Close();
        if (!ok) {
            m_LastError = file.ErrorString();
            m_LastSaveDiskFull = file.DiskFull();
        }
    }
    if (!ok) {
        // No message box here; whoever shows the status says the save did not happen.
        Q_EMIT SaveFailed(m_LastError);
        return false;
    }
    platform::DropLinesThrough(FilePath(kJournalFile), journalMark);

    if (m_Hooks.SaveWindowPosition)
        m_Hooks.SaveWindowPosition();
    platform::YieldToEventLoop();
    if (m_Hooks.SaveSettings)
        m_Hooks.SaveSettings();
    Q_EMIT StatusChanged(QStringLiteral("Done"));
    return true;
}

void OldLinks::DiscardLists()
{
    m_Old.Clear();
    m_Compiled.Clear();
}

bool OldLinks::OpenOldList() const
{
    return platform::Desktop().Open(OldListPath());
}

QString OldLinks::OldListPath() const
{
    return FilePath(kOldLinksFile);
}

void OldLinks::OpenCompiledOldList() const
{
    platform::Desktop().Open(FilePath(kCompiledFile));
}

} // namespace linkhistory
