#pragma once
// A list box's contents as the engines see them: entries with a text, a
// whole number attached to each (the "item data": a parse page's link levels,
// a queued page's levels left) and, for check-box lists, a check mark, plus
// the selected entry. A list view shows it; the rules that change it live in
// the engines.
//
// Beside the entries the list keeps a hashed count of each text, so asking
// whether a text is there costs the same for a list of ten entries as for
// one of a million: a crawl asks that for every link of every page.
//
// A pattern list (the lists of wildcard patterns a link or a picture name is
// tested against) reads each entry as a pattern once, when it is first asked
// for a match, and keeps what it read until the entry goes.
#include "app/crawl/patterns/Wildcard.h"

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QString>

namespace crawl {

class ListModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The role that carries the item data.
    static constexpr int ItemDataRole = Qt::UserRole + 1;

    explicit ListModel(bool checkable = false, QObject* parent = nullptr);

    int ListCount() const { return int(m_Items.size()); }
    // Appends an entry; returns its index.
    int AddItem(const QString& text, int itemData = 0, bool checked = false);
    void RemoveItem(int index);
    void Clear();

    QString Text(int index) const { return m_Items.value(index).text; }
    int ItemData(int index) const { return m_Items.value(index).itemData; }
    void SetItemData(int index, int value);
    bool Checked(int index) const { return m_Items.value(index).checked; }
    void SetChecked(int index, bool checked);
    QStringList Texts() const;
    // The first entry whose text equals `text` exactly; -1 when none. A text
    // that is not in the list is answered without a search.
    int IndexOf(const QString& text) const;
    // Whether an entry's text equals `text` exactly (letter case counts).
    bool Contains(const QString& text) const { return m_TextCounts.contains(text); }
    // The first entry whose text, read as a wildcard pattern, matches the
    // whole of `text`; -1 when none does.
    int FirstMatch(const QString& text) const;
    // How many entries this list has read as patterns so far.
    int PatternsCompiled() const { return m_PatternsCompiled; }

    // The selected entry; -1 for none.
    int ListIndex() const { return m_ListIndex; }
    void SetListIndex(int index);

    // QAbstractListModel
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    void ListIndexChanged(int index);

private:
    struct Item {
        QString text;
        int itemData = 0;
        bool checked = false;
    };
    void Counted(const QString& text);
    void Uncounted(const QString& text);
    void PatternAdded(int row) const;
    void IndexPatterns() const;

    QList<Item> m_Items;
    // How many entries carry each text; a text with no entry has no key.
    QHash<QString, int> m_TextCounts;
    // The entries read as patterns (built on the first FirstMatch, then kept
    // up as entries come and go), the first entry of each plain text, and the
    // entries with wildcards in the order of the list.
    mutable std::vector<CompiledPattern> m_Patterns;
    mutable bool m_PatternsBuilt = false;
    mutable QHash<QString, int> m_PlainPatterns;
    mutable std::vector<int> m_WildPatterns;
    mutable bool m_PatternsIndexed = false;
    mutable int m_PatternsCompiled = 0;
    bool m_Checkable;
    int m_ListIndex = -1;
};

} // namespace crawl
