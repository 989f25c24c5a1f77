/*
 * Keeps a flat list of entries and, in step with it, a count per text and lazily compiled patterns
 * for exact and wildcard lookups. AddItem and RemoveItem update these caches between the model's
 * begin and end calls. The first FirstMatch compiles the patterns; later additions are compiled as
 * they arrive, while a removal only marks the row lookups for rebuilding. An entry's text is set
 * when it is added and not changed afterwards, which the counts and patterns depend on.
 */
#include "app/crawl/patterns/ListModel.h"

namespace crawl {

ListModel::ListModel(bool checkable, QObject* parent) : QAbstractListModel(parent), m_Checkable(checkable) {}

int ListModel::AddItem(const QString& text, int itemData, bool checked)
{
    const int row = ListCount();
    beginInsertRows(QModelIndex(), row, row);
    m_Items.append({text, itemData, checked});
    Counted(text);
    // Must follow the append, as PatternAdded reads m_Items[row]. Before the first FirstMatch
    // nothing is compiled here, since that call reads the whole list.
    if (m_PatternsBuilt)
        PatternAdded(row);
    endInsertRows();
    return row;
}

void ListModel::RemoveItem(int index)
{
    if (index < 0 || index >= ListCount())
        return;
    beginRemoveRows(QModelIndex(), index, index);
    // Runs before removeAt, because the text is read from the entry itself.
    Uncounted(m_Items[index].text);
    m_Items.removeAt(index);
    if (m_PatternsBuilt) {
        // m_Patterns[i] belongs to m_Items[i], so both must lose the same position.
        m_Patterns.erase(m_Patterns.begin() + index);
        m_PatternsIndexed = false; // the rows after it move up
    }
    endRemoveRows();
    if (m_ListIndex >= ListCount() || m_ListIndex == index)
        SetListIndex(-1);
    else if (m_ListIndex > index)
        SetListIndex(m_ListIndex - 1);
}

void ListModel::Clear()
{
    beginResetModel();
    m_Items.clear();
    m_TextCounts.clear();
    m_Patterns.clear();
    // Entries added after this stay uncompiled until the next FirstMatch; m_PatternsCompiled is a
    // running total and is not reset.
    m_PatternsBuilt = false;
    m_PlainPatterns.clear();
    m_WildPatterns.clear();
    m_PatternsIndexed = false;
    endResetModel();
    SetListIndex(-1);
}

void ListModel::SetItemData(int index, int value)
{
    if (index < 0 || index >= ListCount())
        return;
    m_Items[index].itemData = value;
    Q_EMIT dataChanged(this->index(index), this->index(index), {ItemDataRole});
}

void ListModel::SetChecked(int index, bool checked)
{
    if (index < 0 || index >= ListCount() || m_Items[index].checked == checked)
        return;
    m_Items[index].checked = checked;
    Q_EMIT dataChanged(this->index(index), this->index(index), {Qt::CheckStateRole});
}

QStringList ListModel::Texts() const
{
    QStringList texts;
    texts.reserve(m_Items.size());
    for (const Item& item : m_Items)
        texts << item.text;
    return texts;
}

void ListModel::Counted(const QString& text)
{
    ++m_TextCounts[text];
}

void ListModel::Uncounted(const QString& text)
{
    const auto it = m_TextCounts.find(text);
    // Contains tests only for the key, so a count that reaches zero must go: two entries "a" count
    // 2, and the key leaves with the second.
    if (it != m_TextCounts.end() && --*it <= 0)
        m_TextCounts.erase(it);
}

void ListModel::PatternAdded(int row) const
{
    m_Patterns.emplace_back(m_Items[row].text);
    ++m_PatternsCompiled;
    if (!m_PatternsIndexed)
        return;
    const CompiledPattern& pattern = m_Patterns.back();
    // QHash::emplace replaces the value of an existing key, so the row already stored is written
    // back: with "a" at rows 2 and 5, 2 stays.
    if (pattern.IsLiteral())
        m_PlainPatterns.emplace(
            pattern.Literal(),
            m_PlainPatterns.value(pattern.Literal(), row)); // an earlier entry of the same text comes first
    else if (!pattern.Malformed())
        m_WildPatterns.push_back(row);
}

// Rebuilds both lookups from the compiled patterns without parsing again; malformed patterns go
// into neither.
void ListModel::IndexPatterns() const
{
    m_PlainPatterns.clear();
    m_WildPatterns.clear();
    for (int row = 0; row < int(m_Patterns.size()); ++row) {
        const CompiledPattern& pattern = m_Patterns[size_t(row)];
        if (pattern.IsLiteral())
            m_PlainPatterns.emplace(pattern.Literal(), m_PlainPatterns.value(pattern.Literal(), row));
        else if (!pattern.Malformed())
            m_WildPatterns.push_back(row);
    }
    m_PatternsIndexed = true;
}

int ListModel::FirstMatch(const QString& text) const
{
    if (!m_PatternsBuilt) {
        m_Patterns.clear();
        m_Patterns.reserve(size_t(m_Items.size()));
        m_PatternsBuilt = true;
        // While this is false PatternAdded only compiles, and IndexPatterns files all rows once
        // afterwards.
        m_PatternsIndexed = false;
        for (int row = 0; row < ListCount(); ++row)
            PatternAdded(row);
    }
    if (!m_PatternsIndexed)
        IndexPatterns();
    // A plain entry matches only its own text: one lookup answers for all of
    // them, and only the wildcard entries before it are walked.
    const int plain = m_PlainPatterns.value(text, -1);
    // With wildcards at rows 1 and 7 and the plain text at 4, row 1 is tested first; if it fails,
    // row 7 ends the loop and 4 is returned.
    for (const int row : m_WildPatterns) {
        if (plain >= 0 && row > plain)
            break;
        if (m_Patterns[size_t(row)].Matches(text))
            return row;
    }
    return plain;
}

int ListModel::IndexOf(const QString& text) const
{
    if (!Contains(text))
        return -1;
    for (int i = 0; i < ListCount(); ++i)
        if (m_Items[i].text == text)
            return i;
    return -1;
}

void ListModel::SetListIndex(int index)
{
    // An index out of range clears the selection instead of being ignored.
    if (index < -1 || index >= ListCount())
        index = -1;
    if (index == m_ListIndex)
        return;
    m_ListIndex = index;
    Q_EMIT ListIndexChanged(index);
}

int ListModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent is an entry, and entries have no children.
    return parent.isValid() ? 0 : ListCount();
}

QVariant ListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= ListCount())
        return {};
    const Item& item = m_Items[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return item.text;
    case Qt::CheckStateRole:
        return m_Checkable ? QVariant(item.checked ? Qt::Checked : Qt::Unchecked) : QVariant();
    case ItemDataRole:
        return item.itemData;
    default:
        return {};
    }
}

bool ListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::CheckStateRole || !m_Checkable)
        return false;
    // A partially checked value counts as unchecked.
    SetChecked(index.row(), value.toInt() == Qt::Checked);
    return true;
}

Qt::ItemFlags ListModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractListModel::flags(index);
    if (m_Checkable)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

} // namespace crawl
