#pragma once
// A list box's contents as the engines see them: entries with a text, a
// whole number attached to each (the "item data": a parse page's link levels,
// a queued page's levels left) and, for check-box lists, a check mark, plus
// the selected entry. A list view shows it; the rules that change it live in
// the engines.
#include <QAbstractListModel>
#include <QList>
#include <QString>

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
    // The first entry whose text equals `text` exactly; -1 when none.
    int IndexOf(const QString& text) const;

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
    QList<Item> m_Items;
    bool m_Checkable;
    int m_ListIndex = -1;
};
