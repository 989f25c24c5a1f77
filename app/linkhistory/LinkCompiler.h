#pragma once
// The old-links compiler: folds every known link into "CompiledOldLinks.List",
// sorted, each link split at a chosen slash into a head and a tail, each head
// written once followed by its tails. Its window, frmCompile, only shows the
// state kept here (the back count box, the shown items, the progress) and
// forwards the button presses.
#include "LinkSet.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace linkhistory {
class OldLinks;
}

namespace StringManipulation {

// The 1-based position of the occurrence of `find` in `text` that is `n`
// places before the last one (n = 0: the last). 0 when there is no such
// occurrence (none at all, n above the count, or an empty `find`).
// Occurrences may overlap: each search starts one character after the last find.
int FindNthLastOccurrence(const QString& text, const QString& find, int n);
// The text right of that occurrence; the whole text when there is none.
QString TextAfterNthLast(const QString& text, const QString& find, int n);
// The text left of that occurrence; "0" when there is none.
QString TextBeforeNthLast(const QString& text, const QString& find, int n);

} // namespace StringManipulation

namespace Module1 {

// Sorts the keyed list by character codes (letter case counts) and rebuilds
// it in that order, each entry its own key.
void SortCollection(linkhistory::LinkSet& list);
// Quicksort of array[low..high] around the middle element (index
// (low + high) / 2, a half rounded to the even index). Only the smaller part
// is sorted by recursion and the larger one by the loop, so the stack stays
// shallow whatever the order of the input.
void QuickSortRange(QStringList& array, qsizetype low, qsizetype high);

namespace detail {

// (low + high) / 2 rounded to the nearest index, a half to the even one.
inline qsizetype MiddleIndex(qsizetype low, qsizetype high)
{
    const qsizetype sum = low + high;
    qsizetype middle = sum / 2;
    if (sum % 2 != 0 && middle % 2 != 0)
        ++middle;
    return middle;
}

// The sort of QuickSortRange for any element type and order.
template <typename T, typename Below>
void QuickSort(QList<T>& array, qsizetype low, qsizetype high, Below below)
{
    while (low < high) {
        const T pivot = array[MiddleIndex(low, high)];
        qsizetype i = low;
        qsizetype j = high;
        while (i <= j) {
            while (below(array[i], pivot) && i < high)
                ++i;
            while (below(pivot, array[j]) && j > low)
                --j;
            if (i <= j) {
                array.swapItemsAt(i, j);
                ++i;
                --j;
            }
        }
        // Both parts are sorted; the smaller by recursion, the larger here.
        if (j - low < high - i) {
            if (low < j)
                QuickSort(array, low, j, below);
            low = i;
        } else {
            if (i < high)
                QuickSort(array, i, high, below);
            high = j;
        }
    }
}

} // namespace detail

} // namespace Module1

class LinkCompiler : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kTempLinksFile = "TempLinks.List";
    static constexpr const char* kBackupOldLinksFile = "Backup_OldLinks.List";
    static constexpr const char* kBackupCompiledFile = "Backup_CompiledOldLinks.List";
    // The group table: groups 0 to 5000, rows 0 to 15000 (head, count, tails).
    static constexpr int kMaxGroups = 5001;
    static constexpr int kMaxRows = 15001;
    // A stop shows the entry and the 50 after it.
    static constexpr int kShownAfter = 50;
    // The back count is raised by the automatic split up to this bound.
    static constexpr int kMaxAutoBack = 10;

    enum class Focus { BackCount, Go };

    // `oldLinks` gives the compiled links the work list starts from; both
    // it and the target folder (ending with the separator) stay fixed for
    // the compiler's life.
    LinkCompiler(const linkhistory::OldLinks& oldLinks, QString targetFolder, QObject* parent = nullptr);

    // File > Compile Old Links before the window opens: the visited links are
    // saved, then both list files are copied to their "Backup_" names. A
    // missing file or a failed copy is ignored; a backup is replaced whole or
    // not at all.
    static void PrepareCompile(linkhistory::OldLinks& oldLinks, const QString& targetFolder);

    // Start: builds the work list, splits every link, stops for new heads,
    // and writes "CompiledOldLinks.List". True when the file was written.
    // Ignored (false) while a run is under way.
    bool Start();
    // Go: lets a stopped run go on.
    void Go();
    // Open List: "OldLinks.List" in the desktop's text editor.
    void OpenList() const;
    // Open New: reads "TempLinks.List" of the target folder (compiled
    // format) into the temporary list and shows its entries.
    void OpenNew();
    // The window closes: a run under way ends without writing, and the
    // group table is let go.
    void Abort();

    // Proposes a back count for the items shown; false when it failed.
    bool ShowAutoSplit();

    // The "# Back" box. Setting its text runs the box's change handling.
    QString Text1() const { return m_Text1; }
    void SetText1(const QString& text);
    int BackCount() const;

    // What the window shows.
    QString Text2() const { return m_Text2; }   // tail of the first shown item
    QString Text3() const { return m_Text3; }   // head of the first shown item
    QString Label1() const { return m_Label1; } // progress
    QString Label6() const { return m_Label6; } // head being handled
    bool FoundVisible() const { return m_FoundVisible; }
    bool StoppedVisible() const { return m_StoppedVisible; }
    bool GoEnabled() const { return m_GoEnabled; }
    bool Running() const { return m_Running; }
    bool Waiting() const { return m_Waiting; }
    // List1, "Next Items": texts, selection marks and the current item.
    const QStringList& List1() const { return m_List1; }
    const QList<bool>& List1Selected() const { return m_List1Selected; }
    int List1Current() const { return m_List1Current; }
    // Shows `items` in List1 (for the tests of ShowAutoSplit and the window).
    void ShowItems(const QStringList& items);

    // The results, readable for the tests.
    QStringList WorkList() const { return m_WorkList; }
    const linkhistory::LinkSet& TempLinks() const { return m_TempLinks; }
    // Heads in order of creation, and the tails of each.
    QStringList Heads() const;
    QStringList Tails(int group) const;
    // Links that never gave a usable head; written at the top of the file,
    // before any head line, where each stands for its own text.
    QStringList HeadlessLinks() const { return m_Headless; }
    bool HasGroup(const QString& head) const { return m_GroupIndex.contains(head); }

    // A head the split must not use: it falls inside the scheme ("http:",
    // "http:/", "http://") or no slash was found ("0").
    static bool IsUnusableHead(const QString& head);

Q_SIGNALS:
    // Any of the shown texts or flags changed.
    void StateChanged();
    // The texts of List1 changed (its selection is part of StateChanged).
    void ListChanged();
    // Open New appended one entry to List1.
    void ItemAppended(const QString& text);
    void FocusRequested(LinkCompiler::Focus focus);
    // A run wrote "CompiledOldLinks.List": the menu entry is to be disabled.
    void Compiled();

private:
    struct Split {
        QString head;
        QString tail;
    };
    Split SplitEntry(const QString& entry) const;
    void SetBackCount(int back);
    void Text1_Change();
    void SelectItemsBeginningWith(const QString& head);
    void ClearList1();
    // One turn for the event loop; false when the run was aborted meanwhile.
    bool Turn();
    // Adds `tail` to the group of `head`, creating it when `create`; false
    // (after the message) when the group table is full.
    bool AddToGroup(const QString& head, const QString& tail);
    bool WriteCompiledFile();
    void Fail(const QString& description);
    QString m_WriteError; // why the compiled file could not be written

    const linkhistory::OldLinks& m_OldLinks;
    QString m_TargetFolder;

    QString m_Text1 = QStringLiteral("0");
    QString m_Text2;
    QString m_Text3;
    QString m_Label1 = QStringLiteral("0%");
    QString m_Label6;
    bool m_FoundVisible = false;
    bool m_StoppedVisible = false;
    bool m_GoEnabled = true;
    QStringList m_List1;
    QList<bool> m_List1Selected;
    int m_List1Current = -1;

    QStringList m_WorkList;
    linkhistory::LinkSet m_TempLinks;
    // Group index (head → number) and table (head, then tails).
    QHash<QString, int> m_GroupIndex;
    QList<QStringList> m_Groups;
    QStringList m_Headless;

    bool m_GoFlag = false;
    bool m_Running = false;
    bool m_Waiting = false;
    bool m_Abort = false;
};
