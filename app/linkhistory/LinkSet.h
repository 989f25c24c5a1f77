#pragma once
// A set of link texts that remembers insertion order and compares keys
// without regard to letter case: one link stands in it only once, spelled as
// it was first added. Lookups are hashed, since the crawl asks about every
// link of every page.
#include <QHash>
#include <QString>
#include <QStringList>
#include <list>

class LinkSet {
public:
    // False (and nothing changes) when the set already holds the link.
    bool Add(const QString& link);
    // False when the set did not hold the link.
    bool Remove(const QString& link);
    bool Contains(const QString& link) const { return m_Index.contains(Key(link)); }
    qsizetype Count() const { return m_Index.size(); }
    bool IsEmpty() const { return m_Index.isEmpty(); }
    void Clear();
    // The entries in insertion order, as first spelled.
    QStringList Entries() const { return QStringList(m_Order.begin(), m_Order.end()); }
    const QString& First() const { return m_Order.front(); }

private:
    static QString Key(const QString& link) { return link.toCaseFolded(); }

    std::list<QString> m_Order;
    QHash<QString, std::list<QString>::iterator> m_Index;
};
