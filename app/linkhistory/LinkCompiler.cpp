/*
 * Merges the compiled links and the old links file into one sorted list, groups the entries by
 * head and writes the result. Start drives this through SplitEntry, whose result depends on one
 * back count, kept as text in m_Text1 and carried from entry to entry. A change to it goes through
 * Text1_Change, which refreshes the shown split and the marks. For a head without a group,
 * ShowAutoSplit weighs larger counts against the shown items before AddToGroup stores the tail.
 * Turn runs the event loop during a run, so Abort or the object's destruction can end it before
 * anything is written.
 */
#include "LinkCompiler.h"

#include "OldLinks.h"
#include "platform/Desktop.h"
#include "platform/Prompt.h"
#include "platform/System.h"
#include "platform/WholeFile.h"
#include "registry/VbNumber.h"

#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QTimer>

using linkhistory::LinkSet;
using linkhistory::OldLinks;

namespace StringManipulation {

// Collects the positions of all occurrences, then counts back from the end. In "a/b/c" the slashes
// stand at 2 and 4, so n = 0 gives 4, n = 1 gives 2 and n = 2 gives 0.
int FindNthLastOccurrence(const QString& text, const QString& find, int n)
{
    if (find.isEmpty())
        return 0;
    QList<int> positions;
    for (qsizetype at = text.indexOf(find); at >= 0; at = text.indexOf(find, at + 1))
        positions << int(at) + 1;
    const qsizetype k = positions.size();
    if (k == 0 || n > k || n < 0)
        return 0;
    // Occurrence number k - n, counted from 1; n = k names none.
    return n == k ? 0 : positions[k - n - 1];
}

// The position is 1-based, so at - 1 + find.size() is the 0-based index just past the match. For
// "a/b/c" and n = 1 that is 2, which leaves "b/c".
QString TextAfterNthLast(const QString& text, const QString& find, int n)
{
    const int at = FindNthLastOccurrence(text, find, n);
    return at == 0 ? text : text.mid(at - 1 + find.size());
}

// "No such occurrence" needs its own mark, because an empty result is possible when the text
// begins with `find`. Callers compare with "0" to tell the two apart.
QString TextBeforeNthLast(const QString& text, const QString& find, int n)
{
    const int at = FindNthLastOccurrence(text, find, n);
    return at == 0 ? QStringLiteral("0") : text.left(at - 1);
}

} // namespace StringManipulation

namespace Module1 {

void QuickSortRange(QStringList& array, qsizetype low, qsizetype high)
{
    // Character codes, letter case counting.
    detail::QuickSort(array, low, high, [](const QString& a, const QString& b) {
        // Upper case sorts before lower case: "B" (66) comes before "a" (97).
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
}

void SortCollection(LinkSet& list)
{
    // The entries are copied out first, because the same set is emptied and refilled in sorted
    // order below.
    QStringList array = list.Entries();
    if (array.isEmpty())
        return;
    QuickSortRange(array, 0, array.size() - 1);
    list.Clear();
    list.Reserve(array.size());
    for (const QString& entry : std::as_const(array))
        list.Add(entry);
}

} // namespace Module1

using namespace StringManipulation;

namespace {

const QString kSlash = QStringLiteral("/");

// The lines of a text file, line ends removed; empty when it cannot be read.
QStringList ReadLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList lines;
    for (;;) {
        // readLine keeps the line end, so a blank line still has bytes and only the end of the
        // file or a read error gives an empty array. Blank lines thus come back as empty strings,
        // which the callers must handle.
        QByteArray line = file.readLine();
        if (line.isEmpty())
            break;
        while (line.endsWith('\n') || line.endsWith('\r'))
            line.chop(1);
        lines << QString::fromLocal8Bit(line);
    }
    return lines;
}

// Copies `from` to `to`, replacing `to` whole or not at all.
void CopyWhole(const QString& from, const QString& to)
{
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return;
    platform::WholeFileWriter out(to);
    if (!out.Open())
        return;
    while (!in.atEnd()) {
        const QByteArray block = in.read(1 << 20);
        // An empty block before the end of the input means a failed read. Committing then would
        // replace the previous copy with a truncated one.
        if (block.isEmpty() || !out.Write(block)) {
            out.Discard();
            return;
        }
    }
    out.Commit();
}

} // namespace

LinkCompiler::LinkCompiler(const OldLinks& oldLinks, QString targetFolder, QObject* parent)
    : QObject(parent), m_OldLinks(oldLinks), m_TargetFolder(std::move(targetFolder))
{
}

// Belongs before Start, which replaces the compiled file. Saving comes first so that the copy of
// the old links file includes the links visited up to now.
void LinkCompiler::PrepareCompile(OldLinks& oldLinks, const QString& targetFolder)
{
    oldLinks.SaveOldLinks();
    CopyWhole(targetFolder + QLatin1String(OldLinks::kCompiledFile),
              targetFolder + QLatin1String(kBackupCompiledFile));
    CopyWhole(targetFolder + QLatin1String(OldLinks::kOldLinksFile),
              targetFolder + QLatin1String(kBackupOldLinksFile));
}

bool LinkCompiler::IsUnusableHead(const QString& head)
{
    return head == QLatin1String("0") || head == QLatin1String("http:") || head == QLatin1String("http:/") ||
           head == QLatin1String("http://");
}

// The text is parsed on each call, so m_Text1 is the only place the count is kept. When rounding
// gives no value, the count is 0.
int LinkCompiler::BackCount() const
{
    return VbNumber::RoundToLong(VbNumber::Val(m_Text1)).value_or(0);
}

// The slash at the split belongs to neither part; WriteCompiledFile puts it back. If the entry has
// too few slashes for the back count, the head is "0" and the tail is the whole entry.
LinkCompiler::Split LinkCompiler::SplitEntry(const QString& entry) const
{
    const int back = BackCount();
    return {TextBeforeNthLast(entry, kSlash, back), TextAfterNthLast(entry, kSlash, back)};
}

void LinkCompiler::SetText1(const QString& text)
{
    // Because of this, setting the count it already has refreshes neither the split nor the marks.
    // ShowAutoSplit therefore sets the marks itself where it needs them.
    if (text == m_Text1)
        return; // an unchanged text is no change
    m_Text1 = text;
    Text1_Change();
}

void LinkCompiler::SetBackCount(int back)
{
    SetText1(QString::number(back));
}

void LinkCompiler::Text1_Change()
{
    // Written straight to the member, since SetText1 would call this method again.
    if (BackCount() < 0)
        m_Text1 = QStringLiteral("0");
    m_FoundVisible = false;
    m_List1Selected.fill(false);
    // With no items shown, value(0) is an empty string, so the head is "0" and both shown texts
    // end up empty.
    const Split split = SplitEntry(m_List1.value(0));
    m_Text2 = split.tail;
    m_Text3 = split.head == QLatin1String("0") ? QString() : split.head;
    if (m_GroupIndex.contains(split.head)) {
        m_FoundVisible = true;
        Q_EMIT FocusRequested(Focus::Go);
    }
    SelectItemsBeginningWith(split.head);
    Q_EMIT StateChanged();
    Q_EMIT FocusRequested(Focus::BackCount);
}

// Only adds marks, so callers clear the old ones first. This is a plain prefix test: the head
// "x/ab" also marks "x/abc/d". The current item becomes the first one whether or not it matches.
void LinkCompiler::SelectItemsBeginningWith(const QString& head)
{
    for (qsizetype i = 0; i < m_List1.size(); ++i) {
        if (m_List1[i].startsWith(head))
            m_List1Selected[i] = true;
    }
    m_List1Current = m_List1.isEmpty() ? -1 : 0;
}

void LinkCompiler::ShowItems(const QStringList& items)
{
    m_List1 = items;
    // The marks must stay as long as the item list, because both are read with the same index.
    m_List1Selected = QList<bool>(items.size(), false);
    m_List1Current = -1;
    Q_EMIT ListChanged();
    Q_EMIT StateChanged();
}

void LinkCompiler::ClearList1()
{
    ShowItems({});
}

// Starts from the back count in the box and raises it one slash at a time, judging the first shown
// item's head against all shown items. It stops at a head that already has a group, at a score of
// 0 or less, or at a bound.
bool LinkCompiler::ShowAutoSplit()
{
    bool metHttp = false; // a head "http://" with a group was met in this call
    for (;;) {
        const int back = BackCount();
        const QString first = m_List1.value(0);
        const QString tail = TextAfterNthLast(first, kSlash, back);
        const QString head = TextBeforeNthLast(first, kSlash, back);
        m_Text2 = tail;
        m_Text3 = head == QLatin1String("0") ? QString() : head;
        const bool hasGroup = m_GroupIndex.contains(head);
        Q_EMIT StateChanged();

        // At count 1 the split already falls between the two slashes of the scheme, so the last
        // slash is the only usable one and the count returns to 0.
        if (head == QLatin1String("http:/") && !hasGroup && m_Text1 == QLatin1String("1")) {
            SetBackCount(0);
            return true;
        }
        // A head that has a group is not weighed, so raising stops at the first known head and the
        // entry can join that group.
        if (!metHttp && !hasGroup && back < kMaxAutoBack) {
            const qsizetype slash = head.lastIndexOf(QLatin1Char('/'));
            if (slash < 0) {
                // The split went past the last slash of the scheme: there is no
                // parent to weigh, so the last usable back count stands.
                SetBackCount(qMax(0, back - 1));
                return true;
            }
            // The score equals P * (L / H - S), so a head shared by many items or ending in a long
            // segment tends to be kept. With L = 12 and S = 5, two items sharing head and parent
            // give 12 - 10 = 2 and the count rises; three give 12 - 15 = -3 and it stays.
            const qsizetype L = head.size();
            const qsizetype S = L - slash - 1; // the head's last segment
            const QString parent = head.left(L - S - 1);
            qsizetype H = 0;
            qsizetype P = 0;
            for (const QString& item : std::as_const(m_List1)) {
                if (item.startsWith(head))
                    ++H;
                if (item.left(L - S - 1) == parent)
                    ++P;
            }
            // The head's own item begins with it, so H is at least 1.
            const double score = (double(P) / double(qMax<qsizetype>(H, 1))) * double(L) - double(P * S);
            if (score > 0) {
                SetBackCount(back + 1);
                continue;
            }
            return true;
        }
        if (hasGroup) {
            m_FoundVisible = true;
            Q_EMIT StateChanged();
            Q_EMIT FocusRequested(Focus::Go);
            if (head == QLatin1String("http://") && !metHttp) {
                metHttp = true;
                SetBackCount(0);
                continue;
            }
            m_List1Selected.fill(false);
            SelectItemsBeginningWith(head);
            Q_EMIT StateChanged();
            return true;
        }
        SetBackCount(0);
        Q_EMIT FocusRequested(Focus::BackCount);
        m_List1Selected.fill(false);
        SelectItemsBeginningWith(head);
        Q_EMIT StateChanged();
        return true;
    }
}

// The event loop may destroy this object, so `self` must be tested before m_Abort is read. After
// false, the caller must return without touching members.
bool LinkCompiler::Turn()
{
    QPointer<LinkCompiler> self(this);
    platform::YieldToEventLoop();
    return self && !m_Abort;
}

void LinkCompiler::Fail(const QString& description)
{
    platform::MsgBox(description);
}

// Row 0 holds the head and row 1 the highest row in use, as text. A new group starts at "1", so
// its first tail lands in row 2 and the count becomes "2". With rows ending at 15000, a group
// takes at most 14999 tails.
bool LinkCompiler::AddToGroup(const QString& head, const QString& tail)
{
    auto found = m_GroupIndex.constFind(head);
    int number;
    if (found == m_GroupIndex.constEnd()) {
        number = int(m_Groups.size());
        if (number >= kMaxGroups) {
            Fail(QStringLiteral("Subscript out of range"));
            return false;
        }
        m_GroupIndex.insert(head, number);
        m_Groups.append(QStringList{head, QStringLiteral("1")});
    } else {
        number = found.value();
    }
    // Taken only after the append above, which can move the table's elements.
    QStringList& group = m_Groups[number];
    const int row = group[1].toInt() + 1;
    if (row >= kMaxRows) {
        Fail(QStringLiteral("Subscript out of range"));
        return false;
    }
    group[1] = QString::number(row);
    group.append(tail); // lands in row `row`
    return true;
}

bool LinkCompiler::Start()
{
    // Events are handled during a run, so a second Start can arrive while the first is still on
    // the stack.
    if (m_Running)
        return false;
    m_Running = true;
    m_Abort = false;
    QPointer<LinkCompiler> self(this);
    // Resets the flags on every return path. It goes through the QPointer because the object may
    // be gone by then.
    struct RunEnd {
        QPointer<LinkCompiler>& self;
        ~RunEnd()
        {
            if (self) {
                self->m_Running = false;
                self->m_Waiting = false;
            }
        }
    } runEnd{self};

    // The index stores positions in m_Groups, so the two must be cleared together.
    m_GroupIndex.clear();
    m_Groups.clear();
    m_Headless.clear();

    // The work list: the compiled links and every line of the old links file.
    LinkSet work;
    const LinkSet& compiled = m_OldLinks.CompiledList();
    work.Reserve(compiled.Count());
    for (const QString& link : compiled.Entries())
        work.Add(link);
    for (const QString& line : ReadLines(m_TargetFolder + QLatin1String(OldLinks::kOldLinksFile))) {
        if (!line.isEmpty())
            work.Add(line);
    }
    // Sorting puts links with a common beginning side by side, so the items shown at a stop
    // include the entry's neighbours, which ShowAutoSplit counts.
    Module1::SortCollection(work);
    m_WorkList = work.Entries();
    work.Clear();

    const qsizetype total = m_WorkList.size();
    for (qsizetype i = 0; i < total; ++i) {
        // Truncated, not rounded: the second of three entries shows 66%, and the last one shows
        // 100%.
        m_Label1 = QString::number(int(double(i + 1) * 100.0 / double(total))) + QLatin1Char('%');
        const QString entry = m_WorkList[i];
        // Goes into neither a group nor the headless links, so it is left out of the written file.
        if (entry == QLatin1String("about:blank")) {
            Q_EMIT StateChanged();
            continue;
        }
        Split split;
        bool headless = false;
        // The count left by the previous entry may be too high for this one. With slashes at 6, 7
        // and 9, count 1 gives "http:/", so it drops to 0 and the head is the first 8 characters.
        // The lowered count also applies to the entries that follow.
        for (;;) {
            split = SplitEntry(entry);
            m_Label6 = split.head;
            Q_EMIT StateChanged();
            if (!Turn())
                return false;
            if (!IsUnusableHead(split.head))
                break;
            if (BackCount() <= 0) {
                // Even the last slash falls inside the scheme, or there is no
                // slash: no split of this link gives a head.
                headless = true;
                break;
            }
            SetBackCount(BackCount() - 1);
        }
        if (headless) {
            m_Headless << entry;
            continue;
        }

        if (!m_GroupIndex.contains(split.head)) {
            // A new head: stop and propose a back count for it.
            ClearList1();
            m_StoppedVisible = true;
            m_GoFlag = false;
            m_GoEnabled = true;
            Q_EMIT StateChanged();
            Q_EMIT FocusRequested(Focus::BackCount);
            // The entry itself must be the first item, because the split and the score are worked
            // out from item 0. This has to precede the calls below; near the end of the list fewer
            // items are shown.
            ShowItems(m_WorkList.mid(i, kShownAfter + 1));
            SetBackCount(0);
            if (!ShowAutoSplit()) {
                m_Waiting = true;
                Q_EMIT StateChanged();
                while (!m_GoFlag) {
                    QEventLoop wait;
                    QTimer::singleShot(50, &wait, &QEventLoop::quit);
                    wait.exec();
                    if (!self || m_Abort)
                        return false;
                }
                m_Waiting = false;
            }
            m_FoundVisible = false;
            m_StoppedVisible = false;
            ClearList1();
            // The back count may have changed since the first split, so the old head and tail no
            // longer apply.
            split = SplitEntry(entry);
            // The back count as it now stands may fall inside the scheme:
            // step back towards the last slash as the loop above does.
            while (IsUnusableHead(split.head) && BackCount() > 0) {
                SetBackCount(BackCount() - 1);
                split = SplitEntry(entry);
            }
            if (IsUnusableHead(split.head)) {
                m_Headless << entry;
                continue;
            }
        }
        // A full table ends the run here, before the compiled file is touched.
        if (!AddToGroup(split.head, split.tail))
            return false;
    }

    if (!WriteCompiledFile()) {
        Fail(QStringLiteral("Cannot write ") + m_TargetFolder + QLatin1String(OldLinks::kCompiledFile) +
             (m_WriteError.isEmpty() ? QString() : QLatin1Char('\n') + m_WriteError));
        return false;
    }
    platform::Desktop().Open(m_TargetFolder + QLatin1String(OldLinks::kCompiledFile));
    Q_EMIT Compiled();
    return true;
}

bool LinkCompiler::WriteCompiledFile()
{
    // Replaced whole or not at all; a write error ends the compile's save.
    platform::WholeFileWriter file(m_TargetFolder + QLatin1String(OldLinks::kCompiledFile));
    if (!file.Open()) {
        m_WriteError = file.ErrorString();
        return false;
    }
    // Lines are gathered and handed to the writer once they exceed 1 MiB, which avoids a write per
    // line. The remainder goes out with the last Write before Commit.
    QByteArray text;
    auto line = [&](const QString& content) {
        text += content.toLocal8Bit();
        text += "\r\n";
        if (text.size() > (1 << 20)) {
            file.Write(text);
            text.clear();
        }
    };
    // These must precede the first head line: a reader of this format, such as OpenNew, joins an
    // indented line to the latest head, which is still empty here.
    for (const QString& link : std::as_const(m_Headless))
        line(QStringLiteral("  ") + link);
    for (const QStringList& group : std::as_const(m_Groups)) {
        // With the slash restored, the head line followed directly by a tail gives the full link
        // again.
        line(group[0] + kSlash);
        // Rows 0 and 1 are the head and the count, so the tails begin at 2.
        for (qsizetype row = 2; row < group.size(); ++row)
            line(QStringLiteral("  ") + group[row]);
    }
    if (file.Write(text) && file.Commit())
        return true;
    m_WriteError = file.ErrorString();
    return false;
}

void LinkCompiler::Go()
{
    m_GoFlag = true;
    m_GoEnabled = false;
    Q_EMIT StateChanged();
}

// Only raises the flag; a run under way returns when Turn next reports it. Start resets the flag,
// so an earlier abort does not stop a later run.
void LinkCompiler::Abort()
{
    m_Abort = true;
    m_GroupIndex.clear();
    m_Groups.clear();
}

void LinkCompiler::OpenList() const
{
    platform::Desktop().Open(m_TargetFolder + QLatin1String(OldLinks::kOldLinksFile));
}

void LinkCompiler::OpenNew()
{
    m_TempLinks.Clear();
    QString head;
    for (const QString& line : ReadLines(m_TargetFolder + QLatin1String(kTempLinksFile))) {
        // Two leading spaces mark a tail, and all its leading spaces are dropped before it is
        // joined to the head. Any other line, even a blank one, becomes the new head.
        if (line.startsWith(QLatin1String("  "))) {
            qsizetype start = 0;
            while (start < line.size() && line[start] == QLatin1Char(' '))
                ++start;
            m_TempLinks.Add(head + line.mid(start));
        } else {
            head = line;
        }
    }
    QPointer<LinkCompiler> self(this);
    ClearList1();
    for (const QString& entry : m_TempLinks.Entries()) {
        // Text and mark are appended together to keep both lists the same length while events are
        // handled between entries.
        m_List1 << entry;
        m_List1Selected << false;
        Q_EMIT ItemAppended(entry);
        platform::YieldToEventLoop();
        if (!self)
            return;
    }
}

// A head's position in the result is the group number that Tails expects.
QStringList LinkCompiler::Heads() const
{
    QStringList heads;
    for (const QStringList& group : m_Groups)
        heads << group[0];
    return heads;
}

QStringList LinkCompiler::Tails(int group) const
{
    return group < 0 || group >= m_Groups.size() ? QStringList() : m_Groups[group].mid(2);
}
