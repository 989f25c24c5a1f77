#pragma once
// Editing the Setup tab's lists by hand: adding and taking back entries of
// the parse page and pattern lists through the entry boxes, moving links
// between "Excluded Links" and "Selected Links" (the display side of the
// link queue), checking all parse pages, and the find request of a list.
// The window passes the boxes' texts and the selected rows; the rules and
// the crawl state they touch live here.
#include <QList>
#include <QString>

namespace crawl {
class ListModel;
}
namespace linkhistory {
class OldLinks;
}
class QAbstractItemModel;

namespace crawl {
class CrawlEngine;
}

namespace ListEditing {

inline constexpr const char* kPauseFirstMessage =
    "Please pause parsing before you make changes to these lists";

// The two entry boxes: `ParseName` ("Item adding to a list") and
// `txtParseNum` ("# of link parses").
struct EntryBoxes {
    QString ParseName;
    QString txtParseNum = QStringLiteral("0");
};

// ">" beside a list: appends the entry box's text unless it is empty or
// already an entry (letter case counts), with the number box's leading
// number, rounded, as its number; then empties the boxes. A new parse page
// is not checked. True when an entry was added.
bool SelectParse(crawl::ListModel& list, EntryBoxes& boxes);
// "<" beside a list: the selected entry goes back into the boxes and leaves
// the list. True when an entry was taken.
bool UnSelectParse(crawl::ListModel& list, EntryBoxes& boxes);

// The four link transfers. Each is refused with the pause-first message
// while a crawl runs (the first Start button disabled); otherwise it raises
// PauseParsing for its duration. `rows` are the selected rows of the list
// the transfer takes from. False when refused.
bool cmdSelect(crawl::CrawlEngine& engine, linkhistory::OldLinks& oldLinks, const QList<int>& rows);
bool cmdSelectAll(crawl::CrawlEngine& engine, linkhistory::OldLinks& oldLinks);
bool cmdUnselect(crawl::CrawlEngine& engine, linkhistory::OldLinks& oldLinks, const QList<int>& rows);
bool cmdUnselectAll(crawl::CrawlEngine& engine, linkhistory::OldLinks& oldLinks);

// How a parse page stands in its list: its address and its number of link
// parses, so that the depth can be read without selecting the page.
QString ParsePageCaption(const QString& address, int depth);
// True when a checked parse page stands at `from` or after it: Start has a
// page to begin with.
bool HasCheckedPageFrom(const crawl::ListModel& parsePages, int from);

// Tools > Check All Parses / Uncheck All Parses.
void CheckAll(crawl::ListModel& parsePages, bool checked);

// The find request of a list or combo box: the first entry, after `start`
// (-1: from the top) and wrapping round to the top, whose text equals
// `text` (`exact`) or begins with it, letter case ignored. -1 when none.
int FindListItem(const QAbstractItemModel& model, const QString& text, bool exact, int start);

} // namespace ListEditing
