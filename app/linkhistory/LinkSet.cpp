#include "LinkSet.h"

bool LinkSet::Add(const QString& link)
{
    const QString key = Key(link);
    if (m_Index.contains(key))
        return false;
    m_Order.push_back(link);
    m_Index.insert(key, std::prev(m_Order.end()));
    return true;
}

bool LinkSet::Remove(const QString& link)
{
    const auto it = m_Index.find(Key(link));
    if (it == m_Index.end())
        return false;
    m_Order.erase(it.value());
    m_Index.erase(it);
    return true;
}

void LinkSet::Clear()
{
    m_Index.clear();
    m_Order.clear();
}
