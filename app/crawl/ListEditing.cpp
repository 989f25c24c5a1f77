#include "app/crawl/ListEditing.h"

#include "app/crawl/CrawlEngine.h"
#include "app/crawl/patterns/ListModel.h"
#include "app/linkhistory/OldLinks.h"
#include "platform/Prompt.h"
#include "registry/VbNumber.h"

#include <QAbstractItemModel>
#include <algorithm>

using crawl::ListModel;
using linkhistory::OldLinks;

using crawl::CrawlEngine;

namespace ListEditing {

namespace {

// The entry number of the number box: its leading number, rounded, held
// to what a stored entry reads back as (0 to 32767).
int EntryNumber(const QString& text)
{
    const auto value = VbNumber::RoundToLong(VbNumber::Val(text));
    return value ? qBound(0, int(*value), 32767) : 0;
}

// Raises PauseParsing for the life of a transfer, or refuses it during a crawl.
class TransferScope {
public:
    explicit TransferScope(CrawlEngine& engine) : m_Engine(engine)
    {
        if (engine.Crawling()) {
            platform::MsgBox(QLatin1String(kPauseFirstMessage));
            return;
        }
        m_Allowed = true;
        engine.PauseParsing = true;
    }
    ~TransferScope()
    {
        if (m_Allowed)
            m_Engine.PauseParsing = false;
    }
    bool Allowed() const { return m_Allowed; }

private:
    CrawlEngine& m_Engine;
    bool m_Allowed = false;
};

// ">" for one Excluded entry: its link is queued (and forgotten as visited),
// the entry moves to Selected with depth 0. A link already queued keeps its
// one Selected entry, so the queue and its display stay in step.
void SelectOne(CrawlEngine& engine, OldLinks& oldLinks, const QString& entry)
{
    const QString link = CrawlEngine::EntryLink(entry);
    const bool queued = engine.colPendingPages.Add(link);
    oldLinks.ForgetLink(link);
    if (queued)
        engine.Selected().AddItem(entry, 0);
}

// "<" for one Selected entry: its link leaves the queue, counts as visited
// when nothing knows it and no link levels remain, and the entry moves to
// Excluded.
void UnselectOne(CrawlEngine& engine, OldLinks& oldLinks, const QString& entry)
{
    const QString link = CrawlEngine::EntryLink(entry);
    engine.colPendingPages.Remove(link);
    if (!oldLinks.IsKnownLink(link) && engine.ParseLinksNum == 0)
        oldLinks.RecordVisitedLink(link);
    engine.Excluded().AddItem(entry);
}

QList<int> Sorted(QList<int> rows)
{
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

} // namespace

bool SelectParse(ListModel& list, EntryBoxes& boxes)
{
    if (boxes.ParseName.isEmpty() || list.IndexOf(boxes.ParseName) >= 0)
        return false;
    list.AddItem(boxes.ParseName, EntryNumber(boxes.txtParseNum), false);
    boxes.ParseName.clear();
    boxes.txtParseNum = QStringLiteral("0");
    return true;
}

bool UnSelectParse(ListModel& list, EntryBoxes& boxes)
{
    const int index = list.ListIndex();
    if (list.ListCount() == 0 || index < 0 || index >= list.ListCount())
        return false;
    boxes.ParseName = list.Text(index);
    boxes.txtParseNum = QString::number(list.ItemData(index));
    list.RemoveItem(index);
    return true;
}

bool cmdSelect(CrawlEngine& engine, OldLinks& oldLinks, const QList<int>& rows)
{
    TransferScope scope(engine);
    if (!scope.Allowed())
        return false;
    const QList<int> order = Sorted(rows);
    QStringList entries;
    for (int row : order)
        if (row >= 0 && row < engine.Excluded().ListCount())
            entries << engine.Excluded().Text(row);
    for (const QString& entry : entries)
        SelectOne(engine, oldLinks, entry);
    // The moved entries leave Excluded, the last row first so the others keep their places.
    for (auto it = order.crbegin(); it != order.crend(); ++it)
        engine.Excluded().RemoveItem(*it);
    return true;
}

bool cmdSelectAll(CrawlEngine& engine, OldLinks& oldLinks)
{
    TransferScope scope(engine);
    if (!scope.Allowed())
        return false;
    const QStringList entries = engine.Excluded().Texts();
    for (const QString& entry : entries)
        SelectOne(engine, oldLinks, entry);
    engine.Excluded().Clear();
    return true;
}

bool cmdUnselect(CrawlEngine& engine, OldLinks& oldLinks, const QList<int>& rows)
{
    TransferScope scope(engine);
    if (!scope.Allowed())
        return false;
    const QList<int> order = Sorted(rows);
    for (auto it = order.crbegin(); it != order.crend(); ++it) {
        if (*it < 0 || *it >= engine.Selected().ListCount())
            continue;
        UnselectOne(engine, oldLinks, engine.Selected().Text(*it));
        engine.Selected().RemoveItem(*it);
    }
    return true;
}

bool cmdUnselectAll(CrawlEngine& engine, OldLinks& oldLinks)
{
    TransferScope scope(engine);
    if (!scope.Allowed())
        return false;
    const QStringList entries = engine.Selected().Texts();
    for (const QString& entry : entries)
        UnselectOne(engine, oldLinks, entry);
    engine.Selected().Clear();
    return true;
}

void CheckAll(ListModel& parsePages, bool checked)
{
    for (int i = 0; i < parsePages.ListCount(); ++i)
        parsePages.SetChecked(i, checked);
}

int FindListItem(const QAbstractItemModel& model, const QString& text, bool exact, int start)
{
    const int count = model.rowCount();
    if (count == 0)
        return -1;
    const int first = (start < -1 || start >= count) ? 0 : start + 1;
    for (int n = 0; n < count; ++n) {
        const int row = (first + n) % count;
        const QString entry = model.data(model.index(row, 0), Qt::DisplayRole).toString();
        const bool hit = exact ? entry.compare(text, Qt::CaseInsensitive) == 0
                               : entry.startsWith(text, Qt::CaseInsensitive);
        if (hit)
            return row;
    }
    return -1;
}

QString ParsePageCaption(const QString& address, int depth)
{
    return address + QStringLiteral("   (") + QString::number(depth) +
           (depth == 1 ? QStringLiteral(" link parse)") : QStringLiteral(" link parses)"));
}

bool HasCheckedPageFrom(const ListModel& parsePages, int from)
{
    for (int i = qMax(from, 0); i < parsePages.ListCount(); ++i)
        if (parsePages.Checked(i))
            return true;
    return false;
}

} // namespace ListEditing
